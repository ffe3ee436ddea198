#pragma once

// Creates the device's GUI object with its main window and registers it as
// the GUI object.
void createDeviceGui();
