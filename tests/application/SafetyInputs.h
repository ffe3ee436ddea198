#pragma once

// The device's safety inputs on a fake GPIO tree, for the programs that bring
// up the whole application.

#include "FakeGpioTree.h"
#include "GPIOAccess.h"

namespace SafetyInputs {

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

} // namespace SafetyInputs
