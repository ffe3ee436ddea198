#include "NrpLinkAdmission.h"

bool nrpLinkGivesWay(const NrpSlotInputs &inputs)
{
    if (!inputs.deviceIdle || inputs.holderControls || !nrpMayTakeControl(inputs.newcomer))
        return false;
    // Keyed: the slot goes by proof (nrpPlaceLink), never by order.
    if (inputs.newcomer.keyConfigured)
        return false;
    if (!nrpMayTakeControl(inputs.holder))
        return true;
    return inputs.holderAgeMs >= inputs.graceMs || inputs.newcomerWaitedMs >= inputs.graceMs;
}

bool NrpSlotWaiter::lapsed(qint64 nowMs, int graceMs) const
{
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
    if (peer == m_peer)
        m_peer.clear();
}

NrpLinkPlace nrpPlaceLink(const NrpPlaceInputs &inputs)
{
    if (!inputs.deviceIdle)
        return NrpLinkPlace::Refused;
    if (!inputs.slotTaken)
        return NrpLinkPlace::Slot;
    if (!inputs.keyConfigured || inputs.slotControls)
        return NrpLinkPlace::Refused;
    if (inputs.contendersOfPeer > 0 || inputs.contenders >= inputs.contenderLimit)
        return NrpLinkPlace::Refused;
    return NrpLinkPlace::Contender;
}

bool nrpUnprovenLinkExpired(bool keyConfigured, bool proven, bool controls, bool inSlot,
                            bool deviceIdle, qint64 ageMs, int windowMs)
{
    if (!keyConfigured || proven || controls || ageMs < windowMs)
        return false;
    return !inSlot || deviceIdle;
}

void NrpKeyGuard::forgetQuiet(qint64 nowMs)
{
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (nowMs - it->lastWrongKey >= m_options.forgetMs && nowMs >= it->barredUntil)
            it = m_peers.erase(it);
        else
            ++it;
    }
}

qint64 NrpKeyGuard::wrongKey(const QString &peer, qint64 nowMs)
{
    ++m_overall;
    if (nowMs - m_windowStart >= m_options.overallWindowMs) {
        m_windowStart = nowMs;
        m_windowWrongKeys = 0;
    }
    ++m_windowWrongKeys;
    forgetQuiet(nowMs);
    if (!m_peers.contains(peer) && m_peers.size() >= qMax(1, m_options.maxPeers)) {
        // The address quiet the longest (and not refused now) makes room.
        auto quietest = m_peers.end();
        for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
            if (it->barredUntil > nowMs)
                continue;
            if (quietest == m_peers.end() || it->lastWrongKey < quietest->lastWrongKey)
                quietest = it;
        }
        if (quietest == m_peers.end()) {
            // Every one of them is refused now: the newcomer ends its episode
            // at once, uncounted, with the first time.
            return m_options.firstBarMs;
        }
        m_peers.erase(quietest);
    }
    Peer &entry = m_peers[peer];
    ++entry.wrongKeys;
    ++entry.strikes;
    entry.lastWrongKey = nowMs;
    const int allowed =
            m_windowWrongKeys > m_options.overallLimit ? 1 : qMax(1, m_options.wrongKeysPerEpisode);
    if (entry.strikes < allowed)
        return 0;
    entry.strikes = 0;
    ++entry.episodes;
    qint64 bar = m_options.firstBarMs;
    for (int i = 1; i < entry.episodes && bar < m_options.maxBarMs; ++i)
        bar *= 2;
    bar = qMin(bar, m_options.maxBarMs);
    entry.barredUntil = nowMs + bar;
    return bar;
}

qint64 NrpKeyGuard::barredForMs(const QString &peer, qint64 nowMs) const
{
    const auto it = m_peers.constFind(peer);
    if (it == m_peers.constEnd() || it->barredUntil <= nowMs)
        return 0;
    return it->barredUntil - nowMs;
}

void NrpKeyGuard::proven(const QString &peer)
{
    m_peers.remove(peer);
}

int NrpKeyGuard::episodes(const QString &peer) const
{
    return m_peers.value(peer).episodes;
}

int NrpKeyGuard::wrongKeysOf(const QString &peer) const
{
    return m_peers.value(peer).wrongKeys;
}
