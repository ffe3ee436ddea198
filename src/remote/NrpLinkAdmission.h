#pragma once

#include "NrpControlAccess.h"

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
