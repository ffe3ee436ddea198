#pragma once

#include "NrpControlAccess.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <QtGlobal>

// Who keeps the server's one link when another peer connects: the rule over
// plain values, apart from the sockets.
//
// A link that holds control is never displaced (one controlling client). A
// link without control gives way to a newcomer that may take control, once
// the link has had its grace to take control itself (a client connects,
// then asks for control), or at once when its peer may never take control.
// A newcomer that may never take control displaces nobody. Only while the
// device is idle: a link dropped during a test would end the test.
//
// The grace is counted for the one who waits as well as for the link: a
// newcomer refused while the link had its grace has waited from that first
// refusal on, and once it has waited a grace every link without control
// gives way to it, however young the link is. A peer that reconnects over
// and over renews its own link, never the other's wait.
//
// Whether a peer may ever take control comes from the inputs that
// REQUEST_CONTROL judges it by (nrpMayTakeControl), the lost key included,
// so that the slot and the command never disagree about a peer.
//
// On a keyed device any peer may prove the key, so the order of arrival
// decides nothing there: the slot goes by proof (nrpPlaceLink), and this rule
// never gives a link away.
struct NrpSlotInputs
{
    bool deviceIdle = false;      // Idle or TestFinished, as the server sees it
    bool holderControls = false;  // the link in the slot holds control
    NrpControlInputs holder;      // its peer, as REQUEST_CONTROL would judge it
    NrpControlInputs newcomer;    // the connecting peer, likewise
    qint64 holderAgeMs = 0;       // how long the link in the slot has been open
    qint64 newcomerWaitedMs = -1; // how long the newcomer has waited for the slot; -1 not waiting
    int graceMs = 0;              // a new link's time to take control
};

bool nrpLinkGivesWay(const NrpSlotInputs &inputs);

// The peer that waits for the slot: the first newcomer refused while a link
// without control had its grace, for as long as it keeps trying (it lapses
// kLapseGraces graces after its last try). One at a time: a second peer
// refused meanwhile is not remembered; it becomes the one waiting at its
// first refusal after the first has taken the slot or given up. Times are the
// caller's clock in ms.
class NrpSlotWaiter
{
public:
    static constexpr int kLapseGraces = 3;

    // The peer (its address) was refused at nowMs although it may take control.
    void refused(const QString &peer, qint64 nowMs, int graceMs);
    // How long the peer has waited at nowMs; -1 when it is not the one waiting.
    qint64 waitedMs(const QString &peer, qint64 nowMs, int graceMs) const;
    // The peer took the slot: its wait is over.
    void admitted(const QString &peer);
    QString peer() const { return m_peer; }

private:
    bool lapsed(qint64 nowMs, int graceMs) const;

    QString m_peer; // empty: nobody waits
    qint64 m_since = 0;
    qint64 m_lastTry = 0;
};

// Where a new connection goes. On a keyed device a connection that finds the
// slot held by a link without control is taken as a contender: it may only
// read (the state, the parameters, the log), ask for a challenge and prove
// the key; the first contender that proves it displaces the link in the slot
// at once and holds control. A link that holds control keeps the slot, and
// nobody contends for it while a test runs.
//
// The places of the contenders are bounded (contenderLimit), yet a link that
// proves the key always gets in: a newcomer finds a place, if need be the
// place of another link that has yet to prove the key (nrpLinkToDisplace).
// What keeps strangers from pushing the owner out again before it proves is
// the hold-back of addresses whose links close without proof (a
// NrpKeyGuard of their own), not a refusal of the newcomer.
enum class NrpLinkPlace {
    Slot,      // the link in the slot (as on every device)
    Contender, // a keyed device's link that must prove the key first
    Refused,
};

struct NrpPlaceInputs
{
    bool deviceIdle = false;    // Idle or TestFinished, as the server sees it
    bool keyConfigured = false; // a control key is provisioned
    bool slotTaken = false;     // a link holds the slot
    bool slotControls = false;  // that link holds control
};

NrpLinkPlace nrpPlaceLink(const NrpPlaceInputs &inputs);

// A contender as the choice of the one to displace sees it.
struct NrpUnprovenLink
{
    quint64 id = 0;
    QString peer;            // its address
    qint64 ageMs = 0;        // open this long
    bool challenged = false; // it holds a challenge: it is proving the key now
};

// Which contender a newcomer from newcomerPeer displaces; 0: none. The
// newcomer's own address's link first (one place per address: a client that
// connects again replaces its older link); else, with every place taken
// (limit), the link open longest among those not proving the key, and only
// when all of them are proving, the one open longest.
quint64 nrpLinkToDisplace(const QVector<NrpUnprovenLink> &contenders, const QString &newcomerPeer,
                          int limit);

// Whether a link of a keyed device is closed for not proving the key in its
// window (the age of the link, ms). A link that proved the key or holds
// control stays, and so does a reader (a link that asked for what a client
// without control may read: it keeps its link until a newcomer needs its
// place); the link in the slot is closed only while the device is idle (a
// link dropped during a test ends the test), a contender whenever.
bool nrpUnprovenLinkExpired(bool keyConfigured, bool proven, bool controls, bool inSlot,
                            bool deviceIdle, qint64 ageMs, int windowMs, bool reader = false);

// Whether a link of a keyed device that closes counts against its address's
// hold-back: it never proved the key and was closed within its window, or
// by the window's end. A reader that kept its link longer counts nothing.
bool nrpUnprovenCloseCounts(bool keyConfigured, bool proven, bool expired, qint64 ageMs,
                            int windowMs);

// Whether a link pushed out of its place by a newcomer counts against its
// own address's hold-back. A newcomer of the same address replacing its own
// older link is that address's churn; a link of another address counts only
// once it had a fair chance to ask for a challenge and did not. Otherwise a
// flood of strangers would hold the owner back for the links they pushed
// out before its challenge could come back (a busy device answers late).
bool nrpDisplacedCloseCounts(bool sameAddress, bool challenged, qint64 ageMs, int fairChanceMs);

// Wrong keys, counted per address and overall. Every kWrongKeysPerEpisode-th
// wrong key of an address, on whichever of its links, ends an episode: the
// link is closed and the address refused for a time that doubles with every
// episode (firstBarMs, 2 x, 4 x ... up to maxBarMs). An address that proves
// the key starts afresh, and so does one quiet for forgetMs and no longer
// refused. Other addresses are never refused for one address's
// keys: the owner still gets in. Times are the caller's clock in ms.
//
// The device's own budget: once overallLimit wrong keys came within
// overallWindowMs, from whichever addresses, every address is slowed: a
// single wrong key ends an episode, and a challenge (the one try at a key)
// is handed out at most once per paceMs to all of them together. Addresses
// that proved the key lately (the last kTrustedPeers) are not slowed by the
// budget.
//
// At most maxPeers addresses are remembered, a refused one as long as it is
// refused: when the table is full of refused addresses, a newcomer gets no
// challenge, and a newcomer's wrong key refuses it until a place is free.
//
// The same counting, with options of its own, holds back addresses whose
// links close without proving the key (strike() for each such link).
class NrpKeyGuard
{
public:
    static constexpr int kTrustedPeers = 16;

    struct Options
    {
        int wrongKeysPerEpisode = 3;
        qint64 firstBarMs = 5000;
        qint64 maxBarMs = 15 * 60 * 1000;
        qint64 forgetMs = 60 * 60 * 1000;
        int overallLimit = 30;
        qint64 overallWindowMs = 60 * 1000;
        qint64 paceMs = 2000;
        int maxPeers = 256;
    };

    // The hold-back of links closed without proof: every third such link of
    // an address refuses it for 1 s, 2 s, 4 s ... up to 5 min; every one,
    // while 30 of them closed within 10 s.
    static Options holdBackOptions();

    NrpKeyGuard() = default;
    explicit NrpKeyGuard(const Options &options)
        : m_options(options)
    { }

    // A wrong key from the peer at nowMs. Returns the time the address is
    // now refused for when this key ended an episode, else 0.
    qint64 wrongKey(const QString &peer, qint64 nowMs);
    // The same for a link closed without proof (the hold-back's count).
    qint64 strike(const QString &peer, qint64 nowMs);
    // How much longer the address is refused at nowMs; 0: not refused.
    qint64 barredForMs(const QString &peer, qint64 nowMs) const;
    // Whether the peer may have a challenge at nowMs (see the budget); a
    // challenge handed out takes the budget's next turn.
    bool mayChallenge(const QString &peer, qint64 nowMs);
    // The peer proved the key: its count starts afresh.
    void proven(const QString &peer);
    // The peer is one of the last kTrustedPeers that proved the key.
    bool trusted(const QString &peer) const { return m_trusted.contains(peer); }

    int episodes(const QString &peer) const;
    qint64 wrongKeysOverall() const { return m_overall; }
    int wrongKeysOf(const QString &peer) const;
    // The budget is spent: wrong keys came from many.
    bool overBudget(qint64 nowMs) const;

private:
    struct Peer
    {
        int wrongKeys = 0; // in all, since the last proof or quiet spell
        int strikes = 0;   // towards the next episode
        int episodes = 0;
        qint64 lastWrongKey = 0;
        qint64 barredUntil = 0;
    };
    void forgetQuiet(qint64 nowMs);
    // Room for one more address at nowMs (a quiet one, not refused, goes);
    // false when every remembered address is refused.
    bool makeRoom(qint64 nowMs);
    // Until when the table is full of refused addresses; 0 when it has room.
    qint64 fullUntil(qint64 nowMs) const;

    Options m_options;
    QHash<QString, Peer> m_peers;
    QHash<QString, qint64> m_trusted; // proved the key, when
    qint64 m_overall = 0;             // every wrong key of the run
    QVector<qint64> m_recent;         // the times of the last overallLimit wrong keys
    int m_recentNext = 0;             // where the next one goes
    qint64 m_lastPacedChallenge = -1;
    qint64 m_proofs = 0; // orders m_trusted
};
