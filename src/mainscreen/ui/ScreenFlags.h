#pragma once

// The main screen's flags that its helpers read (and the test-state screens
// write): what the window is doing right now. Owned by the window, handed to
// the helpers by reference; GUI thread only.
struct ScreenFlags
{
    // The value entries that follow a mode change run (finishValueEntry
    // clears it).
    bool setupRunning = false;
    // operatingModeChanged() runs.
    bool modeChanging = false;
    // The application state is TestSoftStop or TestFinalizing.
    bool stopping = false;
    // The device is in its HV-unit error state: the top bar says so, and no
    // test can be started.
    bool hvUnitErrorState = false;
};
