#pragma once

#include <QString>

// What the HV application update needs of the device data model. Called from
// the GUI thread; an implementation guards its own data.
class IHVUpdateModel
{
public:
    virtual ~IHVUpdateModel() = default;

    // While a remote client is in control no update reboots the device.
    virtual bool isRemoteControlled() const = 0;
    // The HV unit's application version, as its identification reported it.
    virtual QString getHVApplicationVersion() const = 0;
};
