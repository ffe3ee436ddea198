/*
 * Fetches the IGUI singleton and registers it through setGUI.
 */
#include "DeviceGui.h"

#include "GlobalInstances.h"
#include "IGUI.h"

void createDeviceGui()
{
    setGUI(IGUI::instance());
}
