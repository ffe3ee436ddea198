#pragma once

#include "TestBoostRecords.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// What the main screen shows of the HV unit, the safety circuit and the test
// boost, as free functions over the values the data model reports: the
// configuration bits of the service menu, the rows of the HV-source status
// list, the top-bar safety messages and the device-name line.
namespace HVUnitStatus {

// The data model's value of a parameter it has not read yet.
constexpr quint64 UnknownValue = ~quint64(0);

// The HV unit's configuration bits (parameter 20) as the service menu
// offers them, in bit order.
struct ConfigBit
{
    quint64 mask;
    const char *action; // also the menu entry's name
    const char *icon;
    // The entry's toggle state is 1 while the bit is set (else while clear).
    bool onWhenSet;
};
QVector<ConfigBit> configBits();
// The order in which the entries' states are set from a reported value.
QStringList configBitDisplayOrder();
// The entry of an action name; nullopt for any other name.
std::optional<ConfigBit> configBitOf(const QString &action);

// The value to write when the operator toggles the bit of `mask`: the cached
// value with the bit flipped, only bits 0 to 3 kept. nullopt while the value
// is unknown: the HV unit's other bits would be overwritten by guesses.
std::optional<quint64> toggledConfigBits(quint64 cached, quint64 mask);
// The entry's toggle state for a reported value.
int configBitToggleState(const ConfigBit &bit, quint64 value);
// Whether the calibration entry may be chosen: only while bit 3 (tan-delta
// calibration) is clear; nullopt while the value is unknown (left as it is).
std::optional<bool> calibrationModeEnabled(quint64 value);

// Rows of the HV-source status list (keys 0, 1 and 2), not translated.
QString hvUnitStatusRow(quint64 status);
QString hvUnitErrorRow(quint64 status);
QString ignitionPulseRow(quint64 type);

// One message text of the top bar.
struct TextKey
{
    QString context;
    QString key;
    bool operator==(const TextKey &o) const { return context == o.context && key == o.key; }
};

struct SafetyMessages
{
    int slot = 0; // 2 or 3; 0: no message
    QVector<TextKey> texts;
};

struct SafetyInputs
{
    int elements = 0;          // bit n set: element n closed
    stTBState testBoost;       // state and input bits
    int mode = 0;              // the current operating mode
    bool modeIsGroup = false;  // a mode group with a visible child
    int ignitionPulseType = 0; // of the attached test boost
};
// The messages of top-bar slots 2 to 4 (the caller has cleared them and
// skips this while the operating mode changes).
SafetyMessages safetyCircuitMessages(const SafetyInputs &in);

// The flags of the device-name line, in the order they are shown.
struct DeviceNameFlags
{
    bool remote = false;
    bool development = false;
    bool cosRectType = false;
    bool tanDelta = false;
    bool stateWord = false;
    bool reboot = false;
    bool debug = false;
};
// The HV unit's type, " (VLF Booster)" with a test boost, and a second line
// with the flags when at least one is set.
QString deviceNameText(const QString &unitType, int testBoostState, const DeviceNameFlags &flags);

// Rows of the hardware information: "major.minor" and the maximum peak
// voltage in kV with one decimal.
QString hardwareVersionText(quint16 major, quint16 minor);
QString peakVoltageText(quint32 millivolts);

} // namespace HVUnitStatus
