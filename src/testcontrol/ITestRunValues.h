#pragma once

#include "TestSettingsTypes.h"

// What the running test reports back into the test settings: the test time
// and frequency the HV unit actually uses, the length of a period and the
// phase under test. They are no operator's change (nothing is stored as a
// default, nothing announced), so they do not go through the settings editor;
// the test sequence, the demonstration emulator and the tan-delta phases write
// them here. TestSettings implements it; callable from any thread.
class ITestRunValues
{
public:
    virtual ~ITestRunValues() = default;

    virtual void setEffectiveTestTime(const stTestTime &time) = 0;
    // Also marks the frequency modified when it differs from the selected one.
    virtual void setEffectiveFrequency(long frequency) = 0;
    virtual void setPeriodDuration(double seconds) = 0;
    // Index 0..2 of the phase under test in a tan-delta step test, -1 none.
    virtual void setCurrentPhase(int phase) = 0;
};
