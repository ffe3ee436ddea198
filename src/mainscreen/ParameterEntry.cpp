/*
 * Turns data-model values into jog-dial editors, field texts and voltage bar ends. Each editor
 * function starts from one EntryInputs, does its limit arithmetic in mV, converts to RMS where the
 * voltage type asks for it, and only then rounds to the dial's grid in V. List parameters travel
 * as indexes: a value becomes a position when the editor opens, and the chosen position becomes a
 * value again afterwards. Nothing here changes state, so the functions can be called in any order.
 */
#include "ParameterEntry.h"

#include "NumberHelpers.h"
#include "OperatingModes.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace ParameterEntry {

namespace {

// The order is part of the interface: the dial delivers a position in this list, so the texts
// offered for it must follow the same order.
const QVector<unsigned long> kDutyCycles = {667, 333, 250, 200, 500};
const QVector<eVoltageType> kVoltageTypes = {eVoltageType::RMS, eVoltageType::PEAK,
                                             eVoltageType::FACTOR, eVoltageType::PEAKRMS};
const QVector<int> kCosRectTypes = {0, 1, 2};
const QVector<eVoltageRampMode> kRampModes = {eVoltageRampMode::RampAuto,
                                              eVoltageRampMode::RampManual};

// FACTOR counts as RMS here, so editors and parameter fields show a voltage set through U0 and a
// factor as an RMS value.
bool showsRms(eVoltageType type)
{
    return type == eVoltageType::RMS || type == eVoltageType::FACTOR;
}

// The fallback 0 gives the dial a start entry for an unknown value; callers cannot tell it from a
// real match at the first position.
template<typename T>
int indexOr0(const QVector<T> &list, const T &value)
{
    const int i = list.indexOf(value);
    return i < 0 ? 0 : i;
}

// The reverse of indexOr0, but strict: an index outside the list yields nullopt instead of the
// first entry, so a stray index sets no value.
template<typename T>
std::optional<T> at(const QVector<T> &list, int index)
{
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.at(index);
}

// Takes mV and fills the record in V. With scale 1000 the dial shows kV: 12345678 mV becomes 12300
// and appears as 12.3, and a step of 100 moves the last decimal by one.
NumericEditor voltageSteps(int minimum, int maximum, int value)
{
    NumericEditor e;
    e.minimum = voltageGrid(minimum);
    e.maximum = voltageGrid(maximum);
    e.value = voltageGrid(value);
    e.step = 100;
    e.scale = 1000;
    e.decimals = 1;
    e.valueType = VT_Voltage;
    return e;
}

} // namespace

int voltageGrid(qint64 millivolts)
{
    // Adding 0.5 before floor sends halves upward for both signs: 150000 mV gives 200 V, -150000
    // mV gives -100 V.
    const float hundreds = std::floor(static_cast<float>(millivolts) / 100000.0f + 0.5f);
    return static_cast<int>(hundreds) * 100;
}

QPair<int, int> clampRangeMinimum(const QPair<int, int> &limits)
{
    return {limits.first <= 1000000 ? 1000000 : limits.first, limits.second};
}

// Works on the unconverted limits first and converts low, high and start together at the end, so
// that all three stay comparable. For FACTOR the edited quantity is U0, and the factor goes along
// as the base value.
NumericEditor voltageEditor(const EntryInputs &in)
{
    const int min = in.limits.first;
    const int max = in.limits.second;
    int low = min;
    int high = max;
    int start = int(in.voltage);
    const bool factorType = in.type == eVoltageType::FACTOR;
    if (factorType) {
        const int f = int(in.factor);
        // The dial edits U0; its bounds keep U0 * factor inside the limits,
        // but U0 itself between half and twice the limits.
        const int u0 = ratioTenths(int(in.voltage), f);
        // With a maximum of 40000000 mV and a factor of 4 tenths the ratio alone would allow 100
        // kV; twice the limit, 80 kV, is smaller and wins. The doubling runs in 64 bits and is
        // capped at INT_MAX, so it cannot overflow int.
        low = std::max(ratioTenths(min, f), min / 2);
        high = std::min(ratioTenths(max, f), int(std::min<qint64>(2LL * max, INT_MAX)));
        // std::clamp requires an upper bound not below the lower one; the inner max keeps that
        // true when the two bounds cross, and start is then low.
        start = std::clamp(u0, low, std::max(low, high));
    }
    if (factorType || in.type == eVoltageType::RMS) {
        low = peakToRms(in.mode, low);
        high = peakToRms(in.mode, high);
        start = peakToRms(in.mode, start);
    }
    NumericEditor e = voltageSteps(low, high, start);
    e.function = FnVoltage;
    e.u0Suffix = factorType || in.mode == OperatingModes::OM_TanDeltaStepTest;
    if (factorType) {
        e.valueType = VT_VoltageU0;
        e.baseValue = int(in.factor);
    }
    e.followKnob = in.mode == OperatingModes::OM_SheathTest ||
                   in.mode == OperatingModes::OM_SheathPinpointing;
    return e;
}

// Edits the upper voltage limit: the dial starts at the current one and moves within the mode's
// limits. The minimum is raised before the RMS conversion, so the floor applies to the unconverted
// value.
NumericEditor voltageRangeEditor(const EntryInputs &in)
{
    const QPair<int, int> range = clampRangeMinimum(in.modeLimits);
    int low = range.first;
    int high = range.second;
    int start = in.limits.second;
    if (showsRms(in.type)) {
        low = peakToRms(in.mode, low);
        high = peakToRms(in.mode, high);
        start = peakToRms(in.mode, start);
    }
    NumericEditor e = voltageSteps(low, high, start);
    e.function = FnVoltageRange;
    return e;
}

NumericEditor voltageFactorEditor(const EntryInputs &in)
{
    const int f = int(in.factor);
    const int min = in.modeLimits.first;
    const int max = in.modeLimits.second;
    // Only in type FACTOR does the stored voltage already contain the factor and has to be divided
    // by it; otherwise the voltage itself serves as U0.
    const int u0 =
            in.type == eVoltageType::FACTOR ? ratioTenths(int(in.voltage), f) : int(in.voltage);
    // The factors whose voltage still lies inside the mode's limits.
    int fmin = ratioTenths(min, u0);
    // The ratio is in whole tenths and may land just outside the limit, so it is multiplied back
    // and moved one tenth inward. With U0 at 12 kV and a minimum of 10 kV, a ratio of 8 gives 9.6
    // kV, so fmin becomes 9.
    if (scaleTenths(u0, fmin) < min)
        ++fmin;
    int fmax = ratioTenths(max, u0);
    if (scaleTenths(u0, fmax) > max)
        --fmax;

    NumericEditor e;
    // Whatever the limits allow, the factor stays between 0.1 and 6.0.
    e.minimum = std::max(1, fmin);
    e.maximum = std::min(60, fmax);
    e.step = 1;
    e.scale = 10;
    e.decimals = 1;
    e.value = f;
    e.valueType = VT_VoltageFactor;
    e.function = FnFactor;
    e.unit = QString();
    e.baseValue = voltageGrid(showsRms(in.type) ? peakToRms(in.mode, u0) : u0);
    return e;
}

NumericEditor testTimeEditor(const EntryInputs &in)
{
    NumericEditor e;
    e.minimum = 0;
    e.maximum = TestSettings::MaxTestTimeMinutes;
    e.value = in.testTimeMinutes;
    e.function = FnTestTime;
    e.zeroText = ZeroText::Infinity;
    e.unit = QStringLiteral("min");
    return e;
}

// Works in mHz: a step of 10 is 0.01 Hz on the dial. The value 0 is a setting of its own, shown as
// Auto, hence the minimum of 0.
NumericEditor frequencyEditor(const EntryInputs &in)
{
    NumericEditor e;
    e.minimum = 0;
    e.maximum = in.maxFrequency;
    e.step = 10;
    e.scale = 1000;
    e.decimals = 2;
    e.value = int(in.frequency);
    e.function = FnFrequency;
    e.zeroText = ZeroText::Auto;
    e.unit = QStringLiteral("Hz");
    e.resetTanDelta = in.mode == OperatingModes::OM_TanDeltaStepTest;
    return e;
}

NumericEditor numberOfLevelsEditor(const EntryInputs &in)
{
    NumericEditor e;
    e.minimum = 1;
    e.maximum = in.maxVoltageSteps;
    e.value = in.voltageSteps;
    e.wheelKey = QStringLiteral("NumberOfLevels");
    e.unit = QString();
    return e;
}

NumericEditor valuesPerLevelEditor(const EntryInputs &in)
{
    NumericEditor e;
    e.minimum = 5;
    e.maximum = 20;
    e.value = in.valuesPerStep;
    e.wheelKey = QStringLiteral("ValuesPerLevel");
    e.unit = QString();
    return e;
}

QVector<unsigned long> dutyCycleCodes()
{
    return kDutyCycles;
}

QVector<int> cosRectTypes()
{
    return kCosRectTypes;
}

QVector<eVoltageRampMode> rampModes()
{
    return kRampModes;
}

int dutyCycleIndex(unsigned long code)
{
    return indexOr0(kDutyCycles, code);
}

int cosRectTypeIndex(int type)
{
    return indexOr0(kCosRectTypes, type);
}

int rampModeIndex(eVoltageRampMode mode)
{
    return indexOr0(kRampModes, mode);
}

std::optional<unsigned long> dutyCycleAt(int index)
{
    return at(kDutyCycles, index);
}

std::optional<int> cosRectTypeAt(int index)
{
    return at(kCosRectTypes, index);
}

std::optional<eVoltageRampMode> rampModeAt(int index)
{
    return at(kRampModes, index);
}

// The result follows the order of kVoltageTypes, not that of the mask bits, and bits without a
// type in that list are ignored.
QVector<eVoltageType> offeredVoltageTypes(int typeMask)
{
    QVector<eVoltageType> offered;
    for (eVoltageType type : kVoltageTypes) {
        if (typeMask & int(type))
            offered << type;
    }
    return offered;
}

int voltageTypeIndex(const QStringList &entries, const QString &currentText)
{
    const int i = entries.indexOf(currentText);
    return i < 0 ? 0 : i;
}

// Compares the text with what typeText yields for each type, so both must come from the same
// translation. An empty function is skipped rather than called, and the result is then NONE, as
// for an unknown text.
eVoltageType voltageTypeOfText(const QString &text,
                               const std::function<QString(eVoltageType)> &typeText)
{
    for (eVoltageType type : kVoltageTypes) {
        if (typeText && typeText(type) == text)
            return type;
    }
    return eVoltageType::NONE;
}

// The interval that just ran tells the two phases apart. After 1000 ms of rest the value is
// applied and the timer restarts with 10000 ms; when that runs out, the editor closes and the
// timer stays stopped.
KnobTimeout voltageKnobTimeout(int intervalMs)
{
    if (intervalMs == KnobRestMs)
        return {false, KnobCloseMs};
    return {true, 0};
}

// A polarity other than Positive turns into Positive.
eVoltagePolarity toggledPolarity(eVoltagePolarity polarity)
{
    return polarity == eVoltagePolarity::Positive ? eVoltagePolarity::Negative
                                                  : eVoltagePolarity::Positive;
}

int polarityToggleState(eVoltagePolarity polarity)
{
    return polarity == eVoltagePolarity::Positive ? 1 : 0;
}

int burnModeToggleState(bool on)
{
    return on ? 0 : 1;
}

QString kiloVoltText(long millivolts)
{
    return QStringLiteral("%1 kV").arg(double(millivolts) / 1000000.0, 0, 'f', 1);
}

QString testTimeText(int minutes)
{
    if (minutes == 0)
        return QString(QChar(0x221E));
    return QStringLiteral("%1 min").arg(minutes);
}

QString frequencyText(unsigned long millihertz, const QString &autoText)
{
    if (millihertz == 0)
        return autoText;
    return QStringLiteral("%1 Hz").arg(double(millihertz) / 1000.0, 0, 'f', 2);
}

QString voltageRangeText(long millivolts)
{
    // The exponent -3 marks the number as thousandths of a volt; the formatter's text then needs
    // only the unit appended.
    return formatEngineering(EngineeringValue {millivolts, -3}) + QLatin1Char('V');
}

QString polaritySuffix(eVoltagePolarity polarity)
{
    return polarity == eVoltagePolarity::Positive ? QStringLiteral("+") : QStringLiteral("-");
}

RangeField rangeFieldContent(int mode)
{
    if (mode == OperatingModes::OM_DAC || mode == OperatingModes::OM_SheathTest ||
        mode == OperatingModes::OM_SheathPinpointing)
        return RangeField::Keep; // the field shows the voltage range there
    if (mode == OperatingModes::OM_VlfWavor || mode == OperatingModes::OM_TanDeltaStepTest ||
        mode == OperatingModes::OM_VWDTest)
        return RangeField::VoltageType;
    return RangeField::Clear;
}

eVoltageType shownVoltageType(eVoltageType type)
{
    return type == eVoltageType::FACTOR ? eVoltageType::RMS : type;
}

long shownVoltage(int mode, eVoltageType type, long millivolts)
{
    return showsRms(type) ? peakToRms(mode, int(millivolts)) : millivolts;
}

std::optional<QPair<int, int>> voltageBarRange(int mode, eVoltagePolarity polarity, long voltage,
                                               long maxVoltage)
{
    // Both voltages are cut to whole volts before the signs are applied, so the negative and
    // positive ends mirror each other.
    const int u = int(voltage / 1000);
    const int umax = int(maxVoltage / 1000);
    const bool negative = polarity == eVoltagePolarity::Negative;
    switch (mode) {
    case OperatingModes::OM_VlfRect:
    case OperatingModes::OM_VlfCosRect:
    case OperatingModes::OM_VlfWavor:
    case OperatingModes::OM_VWDTest:
        return QPair<int, int>(-u, u);
    case OperatingModes::OM_DC:
        return negative ? QPair<int, int>(-u, 0) : QPair<int, int>(0, u);
    case OperatingModes::OM_DAC: {
        // Min and max with 0 keep the pair ascending for both polarities: 30000 V gives (-30000,
        // 0) when negative and (0, 30000) otherwise.
        const int end = negative ? -umax : umax;
        return QPair<int, int>(std::min(0, end), std::max(0, end));
    }
    case OperatingModes::OM_SheathTest:
    case OperatingModes::OM_Decay:
    case OperatingModes::OM_SheathPinpointing:
        // These modes span the maximum voltage on the negative side, whatever the polarity
        // argument says.
        return QPair<int, int>(-umax, 0);
    case OperatingModes::OM_TanDeltaStepTest:
        return std::nullopt;
    default:
        return QPair<int, int>(0, u);
    }
}

QPair<int, int> actualVoltageBarRange(long millivolts)
{
    return {int(-millivolts / 1000), int(millivolts / 1000)};
}

} // namespace ParameterEntry
