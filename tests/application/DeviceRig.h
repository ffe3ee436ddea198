#pragma once

// The device's safety inputs on a fake GPIO tree, and the start-up options
// of a device with an HV unit on its serial line, for the programs that
// bring up the whole application.

#include "Application.h"
#include "FakeGpioTree.h"
#include "GPIOAccess.h"
#include "NRPServer.h"
#include "TPOF.h"

namespace DeviceRig {

// In element order; 52, 53 and 54 double as the display's brightness lines on
// other boards.
constexpr int kPins[] = {BoardPins::SafetyCircuitInput0, BoardPins::SafetyCircuitInput1,
                         BoardPins::SafetyCircuitInput2, BoardPins::SafetyCircuitInput3,
                         BoardPins::SafetyCircuitInput4, BoardPins::SafetyCircuitInput5,
                         BoardPins::SafetyCircuitInput6, BoardPins::SafetyCircuitInput7,
                         BoardPins::SafetyCircuitInput8, BoardPins::SafetyCircuitInput9};

// Every safety element closed, and the driver's line there.
inline void closeAll(const FakeGpioTree &gpio)
{
    for (int pin : kPins) {
        gpio.addLine(pin);
        gpio.setInput(pin, true);
    }
    gpio.addLine(BoardPins::SafetyCircuitDriver);
}

// The HV-unit link's windows, generous for a loaded machine; the remote
// server listening at once.
inline Application::Options deviceOptions()
{
    Application::Options options;
    TPOF::Timing timing;
    timing.line.echoTimeoutMs = 1000;
    timing.shortWindowMs = 600;
    timing.longWindowMs = 1000;
    timing.latePollMs = 3000;
    options.linkTiming = timing;
    NRPServer::Options remote;
    remote.listenDelayMs = 0;
    options.remote = remote;
    return options;
}

} // namespace DeviceRig
