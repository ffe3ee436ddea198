#include "NrpLinkAdmission.h"

bool nrpLinkGivesWay(const NrpSlotInputs &inputs)
{
    if (!inputs.deviceIdle || inputs.holderControls || inputs.newcomerBarred)
        return false;
    return inputs.holderBarred || inputs.holderAgeMs >= inputs.graceMs;
}
