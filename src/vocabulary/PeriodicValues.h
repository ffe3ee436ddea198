#pragma once

#include "OperatingModeIds.h"

// Which per-period values an operating mode delivers while its test runs:
// tan-delta records (with RMS voltage and current), leakage-current records,
// or none.
namespace periodic {

enum ePeriodicKind : int {
    None = 0,
    SheathPulses = 1, // the pulsed sheath modes: no records are read
    TanDelta = 2,
    LeakageCurrent = 3
};

constexpr ePeriodicKind kindOfMode(int mode)
{
    switch (mode) {
    case OperatingModeIds::OM_VlfRect:
    case OperatingModeIds::OM_VlfCosRect:
        return LeakageCurrent;
    case OperatingModeIds::OM_VlfWavor:
    case OperatingModeIds::OM_TanDeltaStepTest:
    case OperatingModeIds::OM_VWDTest:
        return TanDelta;
    case OperatingModeIds::OM_SheathPinpointing:
        return SheathPulses;
    default:
        return None;
    }
}

} // namespace periodic
