#pragma once

#include <QString>

// Numbers as the operator sees and sets them: test voltages as multiples of
// U0 in tenths, peak and RMS values of the sine-wave modes, engineering
// notation with SI prefixes, and the state of the USB stick.

// (value * factor + 5) / 10, truncated toward zero: the product rounded to the
// nearest whole (halves up) for non-negative products. Computed without
// overflow; a result beyond the int range is clamped to it.
int scaleTenths(int value, int factorTenths);

// (value * 10) / reference, truncated toward zero: the factor in tenths
// between two values. 0 for a reference of 0; clamped to the int range.
int ratioTenths(int value, int reference);

// Peak and RMS differ by the factor sqrt(2) in the sine-wave operating modes
// (21 VlfWavor, 22 TanDeltaStepTest, 23 VWDTest) and are equal in all other
// modes. Computed in single precision, so values above 2^24 lose their last
// digits; rounded to the nearest integer, exact halves upward.
int peakToRms(int operatingMode, int value);
int rmsToPeak(int operatingMode, int value);

// mantissa * 10^exponent
struct EngineeringValue
{
    qint64 mantissa = 0;
    qint8 exponent = 0;
};

// Multiply the value's own mantissa by factor and show it with prefix.
struct EngineeringScale
{
    float factor = 1.0f;
    char prefix = ' ';
};

// Rounded to three significant digits (positive mantissas only; negative ones
// are returned unchanged).
EngineeringValue normalizeEngineering(const EngineeringValue &value);
// 3 * ceil(exponent / 3)
qint8 engineeringExponent(qint8 exponent);
// The SI prefix of a power of ten in steps of 3 from -24 ("y") to 24 ("Y"):
// micro is "u", 0 is a blank, anything out of range "?".
char siPrefixLetter(int exponent);
// The prefix as the screen shows it: the letter, but micro as the sign µ.
QString siPrefixSymbol(int exponent);
EngineeringScale engineeringScale(const EngineeringValue &value);
// Three significant digits, a blank and the prefix letter, e.g. "1.23 k",
// "47.0 n", "5.00  ".
QString formatEngineering(const EngineeringValue &value);

// The state of the USB stick.
enum eUSBState {
    USB_Mounted = 0,   // a stick is present and mounted at /USB
    USB_None = 1,      // no USB storage device
    USB_NotMounted = 2 // a USB storage device is present but not mounted at /USB
};

// Reads the kernel's usb-storage driver directory and the mount table.
eUSBState usbStickState();
