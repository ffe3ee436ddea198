/*
 * Judges links and key attempts on values handed in, the time included, so nothing here reads a
 * clock or closes a link. The free functions keep no state: they choose a place, a link to
 * displace, or whether a close counts. NrpSlotWaiter remembers one waiting address, and its
 * waitedMs() has the form that newcomerWaitedMs takes. NrpKeyGuard counts failures per address and
 * in a ring of recent times shared by all addresses; strike() feeds both, mayChallenge() consults
 * both, and proven() clears the address's entry.
 */
#include "NrpLinkAdmission.h"

bool nrpLinkGivesWay(const NrpSlotInputs &inputs)
{
    // These vetoes come first, so that neither age nor waiting below can override them.
    if (!inputs.deviceIdle || inputs.holderControls || !nrpMayTakeControl(inputs.newcomer))
        return false;
    // Keyed: the slot goes by proof (nrpPlaceLink), never by order.
    if (inputs.newcomer.keyConfigured)
        return false;
    if (!nrpMayTakeControl(inputs.holder))
        return true;
    // With a grace of 5000, a link 1200 ms old gives way to a newcomer that has waited 5000 ms.
    // The -1 of a peer that is not waiting never reaches a grace of 0 or more.
    return inputs.holderAgeMs >= inputs.graceMs || inputs.newcomerWaitedMs >= inputs.graceMs;
}

bool NrpSlotWaiter::lapsed(qint64 nowMs, int graceMs) const
{
    // With a grace of 5000 the wait still stands 15000 ms after the last try and lapses beyond
    // that. The product is formed in 64 bits, so a long grace cannot overflow an int.
    return nowMs - m_lastTry > qint64(kLapseGraces) * qMax(graceMs, 1);
}

void NrpSlotWaiter::refused(const QString &peer, qint64 nowMs, int graceMs)
{
    if (m_peer.isEmpty() || (m_peer != peer && lapsed(nowMs, graceMs))) {
        m_peer = peer;
        m_since = nowMs;
    } else if (m_peer == peer && lapsed(nowMs, graceMs)) {
        // Back after giving up: a new wait.
        m_since = nowMs;
    }
    // Set last, since lapsed() above must still see the previous try. A second peer refused during
    // a live wait changes nothing, so it cannot prolong that wait.
    if (m_peer == peer)
        m_lastTry = nowMs;
}

qint64 NrpSlotWaiter::waitedMs(const QString &peer, qint64 nowMs, int graceMs) const
{
    if (m_peer.isEmpty() || m_peer != peer || lapsed(nowMs, graceMs))
        return -1;
    return nowMs - m_since;
}

void NrpSlotWaiter::admitted(const QString &peer)
{
    // m_since and m_lastTry may stay stale: they are not read while m_peer is empty.
    if (peer == m_peer)
        m_peer.clear();
}

NrpLinkPlace nrpPlaceLink(const NrpPlaceInputs &inputs)
{
    if (!inputs.deviceIdle)
        return NrpLinkPlace::Refused;
    if (!inputs.slotTaken)
        return NrpLinkPlace::Slot;
    // Without a key a taken slot means refusal here; whether its link gives way is for
    // nrpLinkGivesWay to say.
    if (!inputs.keyConfigured || inputs.slotControls)
        return NrpLinkPlace::Refused;
    return NrpLinkPlace::Contender;
}

quint64 nrpLinkToDisplace(const QVector<NrpUnprovenLink> &contenders, const QString &newcomerPeer,
                          int limit)
{
    for (const NrpUnprovenLink &link : contenders) {
        if (link.peer == newcomerPeer)
            return link.id;
    }
    if (contenders.size() < qMax(1, limit))
        return 0;
    const NrpUnprovenLink *oldest = nullptr;
    for (const NrpUnprovenLink &link : contenders) {
        // A link without a challenge goes before one with a challenge, whatever their ages: of
        // 9000 ms challenged, 200 and 700 ms unchallenged, the 700 goes. On equal ages the earlier
        // entry stays chosen.
        if (!oldest || (oldest->challenged && !link.challenged) ||
            (oldest->challenged == link.challenged && link.ageMs > oldest->ageMs))
            oldest = &link;
    }
    return oldest ? oldest->id : 0;
}

bool nrpUnprovenLinkExpired(bool keyConfigured, bool proven, bool controls, bool inSlot,
                            bool deviceIdle, qint64 ageMs, int windowMs, bool reader)
{
    if (!keyConfigured || proven || controls || reader || ageMs < windowMs)
        return false;
    return !inSlot || deviceIdle;
}

bool nrpUnprovenCloseCounts(bool keyConfigured, bool proven, bool expired, qint64 ageMs,
                            int windowMs)
{
    // Joins nrpUnprovenLinkExpired without a gap: with a window of 10000, a close at 9999 counts
    // by its age, and from 10000 on only if the link expired.
    return keyConfigured && !proven && (expired || ageMs < windowMs);
}

bool nrpDisplacedCloseCounts(bool sameAddress, bool challenged, qint64 ageMs, int fairChanceMs)
{
    return sameAddress || (!challenged && ageMs >= fairChanceMs);
}

NrpKeyGuard::Options NrpKeyGuard::holdBackOptions()
{
    Options options;
    options.wrongKeysPerEpisode = 3;
    // The bar reaches 256 s at the ninth episode; the tenth would give 512 s and is cut to 300 s.
    options.firstBarMs = 1000;
    options.maxBarMs = 5 * 60 * 1000;
    // Longer than the longest bar, so an address is still remembered when its bar ends, and its
    // next episode goes on doubling.
    options.forgetMs = 10 * 60 * 1000;
    // Links closed without proof from many addresses (a flood): every one
    // ends an episode.
    options.overallLimit = 30;
    options.overallWindowMs = 10 * 1000;
    options.maxPeers = 1024;
    return options;
}

void NrpKeyGuard::forgetQuiet(qint64 nowMs)
{
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        // Both tests are needed: with a forgetMs shorter than the bar, the first alone would end a
        // refusal early.
        if (nowMs - it->lastWrongKey >= m_options.forgetMs && nowMs >= it->barredUntil)
            it = m_peers.erase(it);
        else
            ++it;
    }
}

bool NrpKeyGuard::makeRoom(qint64 nowMs)
{
    if (m_peers.size() < qMax(1, m_options.maxPeers))
        return true;
    // The address quiet the longest, and not refused now, makes room.
    auto quietest = m_peers.end();
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        if (it->barredUntil > nowMs)
            continue;
        if (quietest == m_peers.end() || it->lastWrongKey < quietest->lastWrongKey)
            quietest = it;
    }
    if (quietest == m_peers.end())
        return false;
    m_peers.erase(quietest);
    return true;
}

qint64 NrpKeyGuard::fullUntil(qint64 nowMs) const
{
    if (m_peers.size() < qMax(1, m_options.maxPeers))
        return 0;
    qint64 until = 0;
    for (const Peer &peer : m_peers) {
        // One address that is not refused now is enough, because makeRoom() can evict it.
        if (peer.barredUntil <= nowMs)
            return 0;
        until = until == 0 ? peer.barredUntil : qMin(until, peer.barredUntil);
    }
    return until;
}

bool NrpKeyGuard::overBudget(qint64 nowMs) const
{
    const int limit = qMax(1, m_options.overallLimit);
    if (m_recent.size() < limit)
        return false;
    // m_recentNext points at the oldest of the last `limit` wrong keys.
    return nowMs - m_recent.at(m_recentNext) < m_options.overallWindowMs;
}

qint64 NrpKeyGuard::wrongKey(const QString &peer, qint64 nowMs)
{
    return strike(peer, nowMs);
}

qint64 NrpKeyGuard::strike(const QString &peer, qint64 nowMs)
{
    // Counted before the table is consulted, so failures of an address that finds no room still
    // spend the budget.
    ++m_overall;
    const int limit = qMax(1, m_options.overallLimit);
    if (m_recent.size() < limit) {
        m_recent.append(nowMs);
    } else {
        m_recent[m_recentNext] = nowMs;
        // With a limit of 3 and times 10, 20, 30, a fourth at 40 overwrites the 10 and moves the
        // index to the 20, now the oldest.
        m_recentNext = (m_recentNext + 1) % limit;
    }
    forgetQuiet(nowMs);
    if (!m_peers.contains(peer) && !makeRoom(nowMs)) {
        // Every remembered address is refused: the newcomer is refused too,
        // until the first of them has served its time.
        return fullUntil(nowMs) - nowMs;
    }
    // Fetched only after forgetQuiet() and makeRoom() have done their erasing, which could leave
    // the reference dangling.
    Peer &entry = m_peers[peer];
    ++entry.wrongKeys;
    ++entry.strikes;
    entry.lastWrongKey = nowMs;
    // The ring already holds this failure, so the one that fills the budget is itself judged by
    // the stricter count.
    const int allowed = overBudget(nowMs) ? 1 : qMax(1, m_options.wrongKeysPerEpisode);
    if (entry.strikes < allowed)
        return 0;
    entry.strikes = 0;
    ++entry.episodes;
    qint64 bar = m_options.firstBarMs;
    // With firstBarMs 5000 the fourth episode gives 40000. Stopping at maxBarMs keeps a large
    // episode count from overflowing the product.
    for (int i = 1; i < entry.episodes && bar < m_options.maxBarMs; ++i)
        bar *= 2;
    bar = qMin(bar, m_options.maxBarMs);
    entry.barredUntil = nowMs + bar;
    return bar;
}

qint64 NrpKeyGuard::barredForMs(const QString &peer, qint64 nowMs) const
{
    const auto it = m_peers.constFind(peer);
    if (it == m_peers.constEnd()) {
        const qint64 until = m_trusted.contains(peer) ? 0 : fullUntil(nowMs);
        return until > nowMs ? until - nowMs : 0;
    }
    return it->barredUntil > nowMs ? it->barredUntil - nowMs : 0;
}

bool NrpKeyGuard::mayChallenge(const QString &peer, qint64 nowMs)
{
    if (m_trusted.contains(peer))
        return true;
    if (barredForMs(peer, nowMs) > 0)
        return false;
    if (!overBudget(nowMs))
        return true;
    // Only challenges handed out while over budget set this time, and -1 means there was none yet.
    // The turn is shared by all addresses that are not trusted.
    if (m_lastPacedChallenge >= 0 && nowMs - m_lastPacedChallenge < m_options.paceMs)
        return false;
    m_lastPacedChallenge = nowMs;
    return true;
}

void NrpKeyGuard::proven(const QString &peer)
{
    m_peers.remove(peer);
    // An address already in the table only gets a newer number, so proving again evicts nobody.
    if (!m_trusted.contains(peer) && m_trusted.size() >= kTrustedPeers) {
        auto oldest = m_trusted.begin();
        for (auto it = m_trusted.begin(); it != m_trusted.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        m_trusted.erase(oldest);
    }
    m_trusted.insert(peer, ++m_proofs);
}

int NrpKeyGuard::episodes(const QString &peer) const
{
    // An address without an entry yields a default Peer, hence 0, also after a proof or a quiet
    // spell.
    return m_peers.value(peer).episodes;
}

int NrpKeyGuard::wrongKeysOf(const QString &peer) const
{
    return m_peers.value(peer).wrongKeys;
}
