/*
 * Pure functions that turn measured values into label texts, scale limits and the choice of a
 * picture. They keep no state, so callers may use them in any order. Range arithmetic runs in long
 * long, so values near the int limits do not overflow on the way.
 */
#include "LiveValueFormat.h"

#include "CableDischarge.h"

#include <QLatin1Char>
#include <QLocale>

#include <cstdlib>

namespace LiveValueFormat {

QString timeLabel(double ms)
{
    // Fractions of a second are cut off, not rounded: 5999999 ms still reads 99:59. The time must
    // fit an int in milliseconds, as the cast precedes the division.
    const int s = static_cast<int>(ms) / 1000;
    const int m = s / 60;
    const int sec = s % 60;
    if (m < 100)
        return QStringLiteral("%1:%2")
                .arg(m, 2, 10, QLatin1Char('0'))
                .arg(sec, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
            .arg(m / 60)
            .arg(m % 60, 2, 10, QLatin1Char('0'))
            .arg(sec, 2, 10, QLatin1Char('0'));
}

QString dataLabel(double value, double divisor, int precision)
{
    return QString::number(value / divisor, 'f', precision);
}

QString tanDeltaLabel(double value, int precision)
{
    return QString::number(value, 'e', precision);
}

QString barValueText(int tenths, const QString &unit)
{
    return QStringLiteral("%L1 %2").arg(tenths / 10.0, 0, 'f', 1).arg(unit).trimmed();
}

bool rangeCrossesZero(int minimum, int maximum)
{
    return (minimum < 0 && maximum > 0) || (minimum > 0 && maximum < 0);
}

int barShownValue(int value, int minimum, int maximum)
{
    // A scale of 0 to 250 lets the bar reach 300 but not go below 0; one of -100 to 100 ends at
    // -110 and 110.
    const int divisor = rangeCrossesZero(minimum, maximum) ? 10 : 5;
    const long long upper = static_cast<long long>(maximum) + std::llabs(maximum) / divisor;
    const long long lower = static_cast<long long>(minimum) - std::llabs(minimum) / divisor;
    long long shown = value;
    if (shown > upper)
        shown = upper;
    if (shown < lower)
        shown = lower;
    // Fits an int again: a limit replaces the value only when it lies between the value and the
    // scale's end, or at that end.
    return static_cast<int>(shown);
}

int voltsToBarUnits(int volts)
{
    // Division truncates towards zero, so half a unit is added away from zero first: -149 becomes
    // -199 and gives -1.
    const long long v = volts;
    return static_cast<int>(v >= 0 ? (v + 50) / 100 : (v - 50) / 100);
}

namespace {
// 125 % of the reference in single precision, truncated, and its distance to
// the multiple of 5000 below its magnitude.
void scaled(int volts, long long &a, long long &r)
{
    a = static_cast<long long>(static_cast<float>(volts) * 1.25f);
    r = std::llabs(a % 5000);
}
} // namespace

int referenceLowerEnd(int volts)
{
    long long a = 0;
    long long r = 0;
    scaled(volts, a, r);
    // For a negative reference a + r is the multiple nearer zero, and 5000 less is the outer one:
    // -30000 gives a = -37500, r = 2500, then -40000. An exact multiple stays.
    return static_cast<int>(r == 0 ? a : a + r - 5000);
}

int referenceUpperEnd(int volts)
{
    long long a = 0;
    long long r = 0;
    scaled(volts, a, r);
    // The mirror case for a positive reference: 9600 gives a = 12000, r = 2000, then 15000. 40000
    // gives exactly 50000 and is kept.
    return static_cast<int>(r == 0 ? a : a - r + 5000);
}

QString residVoltageText(int volts, const QString &unit)
{
    if (std::abs(volts) < 100)
        return QString();
    // The choice looks at the volts, not the rounded text: 9999 reads 10.0, while 10000 reads 10.
    const int decimals = std::abs(volts) <= 9999 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(volts / 1000.0, 5, 'f', decimals).arg(unit);
}

ResidualPicture residualPicture(const ResidualInputs &in)
{
    // Alert is the starting value, so an unknown grounding mode warns instead of showing ground.
    ResidualPicture picture = ResidualPicture::Alert;
    if (in.hvEnabled)
        return ResidualPicture::None;
    if (in.groundingMode == 2) {
        picture = CableDischarge::isDischarged(false, in.measuredSinceHVOff, in.volts,
                                               in.thresholdVolts)
                          ? ResidualPicture::Ground
                          : ResidualPicture::Alert;
    } else if (in.groundingMode == 1) {
        picture = ResidualPicture::Ground;
    }
    // Only the ground symbol can be switched off; an alert shows regardless of that setting.
    if (picture == ResidualPicture::Ground && !in.groundSymbolWanted)
        return ResidualPicture::None;
    return picture;
}

} // namespace LiveValueFormat
