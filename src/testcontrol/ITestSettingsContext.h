#pragma once

#include <QPair>

// What the test settings ask of the device's data model: whether a remote
// client has control (then no defaults are stored or loaded), which operating
// modes are forced or available, the configuration switch for the
// cosine-rectangular frequency, the attached test boost's voltage limits, and
// where a new phase selection goes. The data model implements it; the test
// settings hold a pointer they do not own. Called from whatever thread calls
// the test settings, never with the settings' lock held.
class ITestSettingsContext
{
public:
    virtual ~ITestSettingsContext() = default;

    virtual bool isRemoteControlled() const = 0;
    virtual bool isOperatingModeForced(int mode) = 0;
    virtual bool isOperatingModeAvailable(int mode, bool testBoostPresent) = 0;
    // The configuration flag that lets mode 17 take the HV unit's frequency
    // limits instead of its fixed 100 mHz.
    virtual bool getDevelCosRectType() = 0;
    // (minimum, maximum) test voltage of the attached test boost, mV.
    virtual QPair<int, int> testBoostVoltageLimits() const = 0;
    // Hands a phase selection to the phase selection of the screens.
    virtual void selectPhases(int phases) = 0;
};
