#pragma once

#include "TestSettings.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

// The knob's value editors of the test parameters as data: ranges, start
// values, steps, scales, units and wheel texts, worked out from the data
// model's values by free functions, so that the main window only copies a
// record onto the jog dial. Also the texts of the parameter fields and the
// ends of the voltage bar. Voltages are in mV unless a name says V.
namespace ParameterEntry {

// The dial's value types used here (the same numbers as the jog dial's
// ValueModel::ValueTypes; the widget library checks that at compile time).
enum ValueType { VT_Voltage = 4, VT_VoltageFactor = 7, VT_User = 8, VT_VoltageU0 = 9 };

// Menu-model functions whose names are the wheel texts.
enum Function {
    FnVoltage = 2,
    FnFrequency = 3,
    FnTestTime = 4,
    FnVoltageType = 5,
    FnPolarity = 6,
    FnDutyCycle = 7,
    FnFactor = 8,
    FnVoltageRange = 9,
    FnRamp = 14,
    FnBurnMode = 19
};

// What the dial shows for the value 0: its current text, "∞" (an endless
// test) or the translation of ("TestParameters", "Auto").
enum class ZeroText { Unchanged, Infinity, Auto };

// One numeric editor. The dial shows value / scale with `decimals` decimals
// and delivers value * scale.
struct NumericEditor
{
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int scale = 1;
    int decimals = 0;
    int value = 0;
    int valueType = VT_User;
    // The wheel text is the name of this menu function; -1: the editor names
    // its own text (wheelKey, context "Menu").
    int function = -1;
    QString wheelKey;
    // The wheel text is followed by " " and "U₀".
    bool u0Suffix = false;
    ZeroText zeroText = ZeroText::Unchanged;
    // nullopt: the unit text stays as it is.
    std::optional<QString> unit;
    // The dial's base value (the factor for U₀, U₀ for the factor).
    std::optional<int> baseValue;
    // The dial's value changes also restart the voltage knob timer.
    bool followKnob = false;
    // The tan-delta state is reset before the editor opens.
    bool resetTanDelta = false;
};

// 100 V steps: round_half_up(float(mV) / 100000) * 100, in V, computed in
// single precision as the dial's own arithmetic does.
int voltageGrid(qint64 millivolts);

// (min, max) with min raised to 1000000 mV when it is 1000000 or less.
QPair<int, int> clampRangeMinimum(const QPair<int, int> &limits);

// The data model's values an editor starts from.
struct EntryInputs
{
    int mode = 0;
    eVoltageType type = eVoltageType::PEAK;
    long voltage = 0;            // DataModell::getVoltage
    unsigned int factor = 10;    // tenths (DataModell::getVoltageFactor)
    QPair<int, int> limits;      // DataModell::getVoltageLimits
    QPair<int, int> modeLimits;  // DataModell::getModeVoltageLimits of the mode
    int testTimeMinutes = 0;     // DataModell::getTestTimeMinutes
    unsigned long frequency = 0; // mHz (DataModell::getFrequency)
    int maxFrequency = 0;        // mHz: maximum of DataModell::getFrequencyLimits
    int voltageSteps = 0;        // levels of the step test
    int maxVoltageSteps = 0;     // length of the voltage factor list
    int valuesPerStep = 0;       // values per level
};

NumericEditor voltageEditor(const EntryInputs &in);
NumericEditor voltageRangeEditor(const EntryInputs &in);
NumericEditor voltageFactorEditor(const EntryInputs &in);
NumericEditor testTimeEditor(const EntryInputs &in);
NumericEditor frequencyEditor(const EntryInputs &in);
NumericEditor numberOfLevelsEditor(const EntryInputs &in);
NumericEditor valuesPerLevelEditor(const EntryInputs &in);

// --- list editors (the dial delivers the index of the chosen text) ---------
// Duty cycles by their codes in mHz: "0.5:1", "1:2", "1:3", "1:4", "1.5:0.5".
QVector<unsigned long> dutyCycleCodes();
// Cosine-rectangular types: "Synth", "Real", "Auto".
QVector<int> cosRectTypes();
// Ramp modes offered: RampAuto and RampManual (RampOff is never offered).
QVector<eVoltageRampMode> rampModes();
// The position of a value in its list; 0 when it is not there.
int dutyCycleIndex(unsigned long code);
int cosRectTypeIndex(int type);
int rampModeIndex(eVoltageRampMode mode);
// The value of a chosen index; nullopt for an index outside the list.
std::optional<unsigned long> dutyCycleAt(int index);
std::optional<int> cosRectTypeAt(int index);
std::optional<eVoltageRampMode> rampModeAt(int index);

// --- voltage knob timer (modes 20 and 44) ------------------------------------
constexpr int KnobRestMs = 1000;   // the knob rests: apply, keep the editor open
constexpr int KnobCloseMs = 10000; // no further change: apply finally and close

struct KnobTimeout
{
    bool final = false; // apply and close the editor
    int restartMs = 0;  // restart the timer with this interval; 0: leave it stopped
};
// What the timer's timeout does, from the interval it ran with.
KnobTimeout voltageKnobTimeout(int intervalMs);

// --- toggles --------------------------------------------------------------
eVoltagePolarity toggledPolarity(eVoltagePolarity polarity);
// The Polarity segment's toggle state: 1 for positive, 0 otherwise.
int polarityToggleState(eVoltagePolarity polarity);
// The BurnMode segment's toggle state: 0 while the limiter is on.
int burnModeToggleState(bool on);

// --- parameter field texts -------------------------------------------------
// mV / 1000000, one decimal, no fill: 10000000 is "10.0 kV".
QString kiloVoltText(long millivolts);
// "%1 min", or "∞" for 0 (an endless test).
QString testTimeText(int minutes);
// "%1 Hz" with mHz / 1000 and two decimals (100 is "0.10 Hz"); 0 gives
// autoText.
QString frequencyText(unsigned long millihertz, const QString &autoText);
// Engineering notation and "V": 25000000 is "25.0 kV".
QString voltageRangeText(long millivolts);
// The mode title's polarity sign, for modes whose Pre page has Polarity.
QString polaritySuffix(eVoltagePolarity polarity);

// What the range field shows after a voltage change.
enum class RangeField { Keep, VoltageType, Clear };
RangeField rangeFieldContent(int mode);
// The type whose text the range field shows: FACTOR is shown as RMS.
eVoltageType shownVoltageType(eVoltageType type);
// The voltage shown in the parameter fields: RMS in types RMS and FACTOR.
long shownVoltage(int mode, eVoltageType type, long millivolts);

// --- voltage bar ---------------------------------------------------------------
// (from, to) in V of the main screen's voltage bar; nullopt: leave it (mode
// 22). voltage and maxVoltage in mV, divided by 1000 toward zero.
std::optional<QPair<int, int>> voltageBarRange(int mode, eVoltagePolarity polarity, long voltage,
                                               long maxVoltage);
// The bar of the actual voltage: -mV / 1000 .. mV / 1000 V.
QPair<int, int> actualVoltageBarRange(long millivolts);

} // namespace ParameterEntry
