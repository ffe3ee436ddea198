#pragma once

#include "NrpControlAccess.h"

#include <QHash>
#include <QString>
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
// ask for a challenge and prove the key (and read the state); the first
// contender that proves it displaces the link in the slot at once and holds
// control. One contender per address (a peer cannot crowd out the others
// from one address), a bounded number in all. A link that holds control
// keeps the slot, and nobody contends for it while a test runs.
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
    int contenders = 0;         // contenders open now
    int contendersOfPeer = 0;   // of them, from the newcomer's address
    int contenderLimit = 0;
};

NrpLinkPlace nrpPlaceLink(const NrpPlaceInputs &inputs);

// Whether a link of a keyed device is closed for not proving the key in its
// window (the age of the link, ms). A link that proved the key or holds
// control stays; the link in the slot is closed only while the device is
// idle (a link dropped during a test ends the test), a contender whenever.
bool nrpUnprovenLinkExpired(bool keyConfigured, bool proven, bool controls, bool inSlot,
                            bool deviceIdle, qint64 ageMs, int windowMs);

// Wrong keys, counted per address and overall. Every kWrongKeysPerEpisode-th
// wrong key of an address, on whichever of its links, ends an episode: the
// link is closed and the address refused for a time that doubles with every
// episode (firstBarMs, 2 x, 4 x ... up to maxBarMs). While many wrong keys
// arrive overall (overallLimit within overallWindowMs, from whichever
// addresses), a single wrong key ends an episode. An address that proves the
// key, or stays quiet for forgetMs, starts afresh. Other addresses are never
// refused for one address's keys: the owner still gets in. Times are the
// caller's clock in ms; at most maxPeers addresses are remembered (the
// quietest go first).
class NrpKeyGuard
{
public:
    struct Options
    {
        int wrongKeysPerEpisode = 3;
        qint64 firstBarMs = 5000;
        qint64 maxBarMs = 15 * 60 * 1000;
        qint64 forgetMs = 60 * 60 * 1000;
        int overallLimit = 30;
        qint64 overallWindowMs = 60 * 1000;
        int maxPeers = 256;
    };

    NrpKeyGuard() = default;
    explicit NrpKeyGuard(const Options &options)
        : m_options(options)
    { }

    // A wrong key from the peer at nowMs. Returns the time the address is
    // now refused for when this key ended an episode, else 0.
    qint64 wrongKey(const QString &peer, qint64 nowMs);
    // How much longer the address is refused at nowMs; 0: not refused.
    qint64 barredForMs(const QString &peer, qint64 nowMs) const;
    // The peer proved the key: its count starts afresh.
    void proven(const QString &peer);

    int episodes(const QString &peer) const;
    qint64 wrongKeysOverall() const { return m_overall; }
    int wrongKeysOf(const QString &peer) const;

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

    Options m_options;
    QHash<QString, Peer> m_peers;
    qint64 m_overall = 0;      // every wrong key of the run
    qint64 m_windowStart = 0;  // of the overall count's window
    int m_windowWrongKeys = 0; // within it
};
