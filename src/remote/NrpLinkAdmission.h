#pragma once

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
struct NrpSlotInputs
{
    bool deviceIdle = false;     // Idle or TestFinished, as the server sees it
    bool holderControls = false; // the link in the slot holds control
    bool holderBarred = false;   // its peer may never take control
    qint64 holderAgeMs = 0;      // how long the link in the slot has been open
    int graceMs = 0;             // a new link's time to take control
    bool newcomerBarred = false; // the connecting peer may never take control
};

bool nrpLinkGivesWay(const NrpSlotInputs &inputs);
