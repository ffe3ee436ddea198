#pragma once

// Whether an entry of the system menu is enabled. The system menu belongs to
// the application frame, a layer above this one; the frame's data model
// implements this interface, and components here find it by cross-casting the
// data model taken from the instance registry (see systemFunctionSwitches()).
class ISystemFunctionSwitches
{
public:
    // Ids of the system-menu entries consulted by this layer.
    enum SystemFunction { SysFuncBrightness = 25, SysFuncBacklight = 26 };

    virtual ~ISystemFunctionSwitches() = default;

    // True when the id is a known entry and that entry is enabled.
    virtual bool isSystemFunctionEnabled(int function) const = 0;
};

// The registered data model's switches, asked anew at every call; null when no
// data model is registered or it does not implement the interface.
ISystemFunctionSwitches *systemFunctionSwitches();
