#include "DeviceReady.h"

StartRefusal readyRefusal(eAppState state, bool hvOffConfirmed, bool cableDischarged)
{
    if (state != eAppState::Idle && state != eAppState::WaitForPhaseConnect)
        return StartRefusal::NotIdle;
    if (!hvOffConfirmed)
        return StartRefusal::HVOffUnconfirmed;
    if (!cableDischarged)
        return StartRefusal::CableCharged;
    return StartRefusal::None;
}
