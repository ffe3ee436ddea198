#pragma once

#include "DischargeThreshold.h"

#include <QString>

// Number rules of the live-value widgets (chart, voltage bar, voltage
// display), kept apart from the widgets so they can be checked in tables.
namespace LiveValueFormat {

// A time-axis tick, v in milliseconds: "mm:ss" below 100 minutes, else
// "h:mm:ss" (00:15, 99:59, 1:40:00).
QString timeLabel(double ms);
// v / divisor in fixed notation with the given decimals.
QString dataLabel(double value, double divisor, int precision);
// Exponent notation (0.001 with precision 0 reads "1e-03").
QString tanDeltaLabel(double value, int precision);

// Tenths of a unit as "%L1 %2" with one decimal in the default locale and the
// unit (or none), blanks trimmed: 250 and "kV" read "25.0 kV".
QString barValueText(int tenths, const QString &unit);

// True when the range runs from below zero to above zero, told by the signs
// of its ends (no product that could overflow).
bool rangeCrossesZero(int minimum, int maximum);
// The value limited to the scale plus its overshoot zone (a fifth of each
// end's magnitude, a tenth for a range crossing zero).
int barShownValue(int value, int minimum, int maximum);

// Volts to 0.1 kV, rounded half away from zero (149 -> 1, 150 -> 2, -150 -> -2).
int voltsToBarUnits(int volts);
// Scale ends for a reference: 125 % of it, moved outward to the next
// multiple of 5000 V (9600 -> 15000, -30000 -> -40000).
int referenceLowerEnd(int volts);
int referenceUpperEnd(int volts);
// The voltage text of the text display: empty below 100 V, else the kV value
// right-aligned in five characters with one decimal up to 9999 V and none
// above, a blank and the unit.
QString residVoltageText(int volts, const QString &unit);

// What the voltage display shows beside the value.
enum class ResidualPicture { None, Alert, Ground };

struct ResidualInputs
{
    // The test's high voltage is on: the live value alone.
    bool hvEnabled = false;
    // As the display's: 1 the ground symbol, 2 by the threshold, any other
    // the alert.
    int groundingMode = 2;
    // A measurement has come since the high voltage went off. The value
    // measured before tells nothing of what the cable still carries.
    bool measuredSinceHVOff = true;
    int volts = 0; // the last measurement
    int thresholdVolts = kDischargedBelowVolts;
    bool groundSymbolWanted = true;
};

// With the high voltage off and the picture chosen by the threshold, the
// ground symbol shows only for a measurement below the threshold taken since
// the high voltage went off; until one comes the alert shows.
ResidualPicture residualPicture(const ResidualInputs &in);

} // namespace LiveValueFormat
