#pragma once

#include "DeviceSecrets.h"

#include <QString>

// Configuration values of remote control that more than the remote server
// reads (the main window warns when the operator opens the device to the
// network).
namespace RemoteControlSettings {

// Remote control from the network without a control key (bool, off as
// shipped): on, any host on the network may take control, unless a key was
// lost. Set by the device alone (DeviceSecrets).
inline QString networkControlPath()
{
    return DeviceSecrets::networkControlPath();
}
// The name the configuration editor reports for it.
inline QString networkControlName()
{
    return QStringLiteral("NRPNetworkControl");
}

} // namespace RemoteControlSettings
