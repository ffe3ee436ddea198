#pragma once

#include "AppState.h"
#include "SafetyCircuitState.h"

// The device's one "ready" for a test: what the remote state 1 tells a
// client, and what the panel's Start, the remote START_TEST, the start of a
// step test's next phase and every StartTest event need before a test may
// begin. The device is idle (or between the phases of a step test), no
// install waits for its reboot (the device would test on what is no longer
// installed), the HV unit has confirmed HV off (the link's one rule), and the
// cable is known to be discharged (read below the threshold since the high
// voltage went off). None when ready; else the first thing missing, in that
// order.
StartRefusal readyRefusal(eAppState state, bool hvOffConfirmed, bool cableDischarged,
                          bool installAwaitingReboot = false);
