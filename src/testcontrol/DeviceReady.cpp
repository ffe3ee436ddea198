/*
 * Turns four readings passed in by the caller into one refusal, keeping no state of its own.
 */
#include "DeviceReady.h"

StartRefusal readyRefusal(eAppState state, bool hvOffConfirmed, bool cableDischarged,
                          bool installAwaitingReboot)
{
    // In TestRunning with a charged cable the answer is NotIdle; CableCharged shows only once all
    // else passes.
    if (state != eAppState::Idle && state != eAppState::WaitForPhaseConnect)
        return StartRefusal::NotIdle;
    if (installAwaitingReboot)
        return StartRefusal::RebootPending;
    if (!hvOffConfirmed)
        return StartRefusal::HVOffUnconfirmed;
    if (!cableDischarged)
        return StartRefusal::CableCharged;
    return StartRefusal::None;
}
