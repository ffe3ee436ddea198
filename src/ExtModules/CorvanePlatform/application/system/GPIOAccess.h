#pragma once

// Direction given to GPIOAccess::cfg_io_pin.
enum eIOType { IOTYPE_INPUT = 0, IOTYPE_OUTPUT = 1 };

// The board's GPIO lines by role (the kernel's GPIO numbers). Lines 52, 53
// and 54 serve two roles: brightness outputs of the display manager and
// safety-circuit inputs; on this device the display manager leaves them alone.
namespace BoardPins {
constexpr int DisplayBacklight = 97; // 1 = on
constexpr int BrightnessBit0 = 54;   // driven inverted
constexpr int BrightnessBit1 = 53;   // driven inverted
constexpr int BrightnessBit2 = 52;   // driven inverted

constexpr int SafetyCircuitDriver = 110;
constexpr int SafetyCircuitInput0 = 49;
constexpr int SafetyCircuitInput1 = 50;
constexpr int SafetyCircuitInput2 = 46;
constexpr int SafetyCircuitInput3 = 51;
constexpr int SafetyCircuitInput4 = 53;
constexpr int SafetyCircuitInput5 = 111;
constexpr int SafetyCircuitInput6 = 54;
constexpr int SafetyCircuitInput7 = 105;
constexpr int SafetyCircuitInput8 = 52;
constexpr int SafetyCircuitInput9 = 58;
} // namespace BoardPins

// One way of reaching the board's GPIO lines. A line is configured with
// cfg_io_pin() before it is read or driven.
class GPIOAccess
{
public:
    virtual ~GPIOAccess() = default;

    // 1 high, 0 low, -1 on any failure.
    virtual int get_pin(int pin) = 0;
    // True when the line was driven.
    virtual bool set_pin(int pin, bool value) = 0;
    // True when the line was configured.
    virtual bool cfg_io_pin(int pin, eIOType type) = 0;
};
