/*
 * Turns raw values of the HV unit, safety circuit and test boost into what the screen shows,
 * without keeping state between calls. One group maps configuration bits to menu entries through
 * the table kConfigBits and computes the value to write for a toggle. Another,
 * safetyCircuitMessages, reports the first open safety element in a fixed order and consults the
 * test boost helpers last. The remaining functions format status rows, the device name and
 * hardware data.
 */
#include "HVUnitStatus.h"

#include "OperatingModeIds.h"
#include "TestData.h"

namespace HVUnitStatus {

namespace {

const QVector<ConfigBit> kConfigBits = {
        {1, "LoadDetection", "ld_off.png", false},
        {2, "H-Bridge", "hb_off.png", false},
        {4, "LimitPwm", "limit_pwm.png", false},
        {8, "TanDeltaCalibration", "tand_calib.png", true},
};

// Covers the four masks of kConfigBits (1 + 2 + 4 + 8 = 15); a new entry with a higher mask needs
// this widened, or its bit is dropped on writing.
constexpr quint64 kWritableBits = 0xF;
constexpr quint64 kTanDeltaCalibrationBit = 8;

TextKey safety(const char *key)
{
    return {QStringLiteral("SafetyCircuit"), QString::fromLatin1(key)};
}

bool testBoostReady(const stTBState &tb)
{
    // The inputs must equal AllInputs exactly; the Ready state alone is not enough.
    return tb.state == stTBState::Ready && tb.inputBits == stTBState::AllInputs;
}

// Why the test boost is not ready, when the inputs tell.
std::optional<TextKey> testBoostDetail(const SafetyInputs &in)
{
    const stTBState &tb = in.testBoost;
    if (tb.state == stTBState::NoTestBoost || testBoostReady(tb))
        return std::nullopt;
    // The order sets the priority: the first missing input gives the text, so a missing FOhm hides
    // a missing Ground.
    if (!(tb.inputBits & stTBState::FOhm))
        return safety("HVConnector");
    if (!(tb.inputBits & stTBState::Ground))
        return safety("CableShieldNotConnected");
    // With FOhm, Ground and HVEnable all set the inputs give no reason, and only the general
    // message remains.
    if (tb.inputBits & stTBState::HVEnable)
        return std::nullopt;
    if (in.mode == OperatingModeIds::OM_DAC && in.ignitionPulseType != 1)
        return TextKey {QStringLiteral("ErrorMessages"), QStringLiteral("DACNotSupported")};
    return TextKey {QStringLiteral("ErrorMessages"), QStringLiteral("InternalSWError")};
}

} // namespace

QVector<ConfigBit> configBits()
{
    return kConfigBits;
}

QStringList configBitDisplayOrder()
{
    return {QStringLiteral("LimitPwm"), QStringLiteral("LoadDetection"), QStringLiteral("H-Bridge"),
            QStringLiteral("TanDeltaCalibration")};
}

std::optional<ConfigBit> configBitOf(const QString &action)
{
    for (const ConfigBit &bit : kConfigBits) {
        if (action == QLatin1String(bit.action))
            return bit;
    }
    return std::nullopt;
}

std::optional<quint64> toggledConfigBits(quint64 cached, quint64 mask)
{
    if (cached == UnknownValue)
        return std::nullopt;
    // Flips the bit and drops everything above bit 3: cached 0x13 with mask 1 gives 0x12, and 2 is
    // returned.
    return (cached ^ mask) & kWritableBits;
}

int configBitToggleState(const ConfigBit &bit, quint64 value)
{
    const bool set = (value & bit.mask) != 0;
    // For entries with onWhenSet false the state is inverted: LoadDetection shows 1 while its bit
    // is clear, TanDeltaCalibration shows 1 while its bit is set.
    return set == bit.onWhenSet ? 1 : 0;
}

std::optional<bool> calibrationModeEnabled(quint64 value)
{
    // UnknownValue has bit 3 set like all others and would otherwise read as calibration switched
    // on.
    if (value == UnknownValue)
        return std::nullopt;
    return (value & kTanDeltaCalibrationBit) == 0;
}

QString hvUnitStatusRow(quint64 status)
{
    // The number is shown in hexadecimal with at least three digits, 0x1A as 01a; the text is
    // looked up from the low 32 bits only.
    return QStringLiteral("Hv Unit Status\n[#%1] %2")
            .arg(status, 3, 16, QLatin1Char('0'))
            .arg(TestData::hvSourceStateText(quint32(status)));
}

QString hvUnitErrorRow(quint64 status)
{
    return QStringLiteral("Hv Unit Error\n[#%1] %2")
            .arg(status, 3, 16, QLatin1Char('0'))
            .arg(TestData::hvSourceErrorText(quint32(status)));
}

QString ignitionPulseRow(quint64 type)
{
    return QStringLiteral("Ignition Pulse Type\n%1").arg(type);
}

SafetyMessages safetyCircuitMessages(const SafetyInputs &in)
{
    SafetyMessages out;
    // Without a selected single mode there is nothing to report, and the empty result has slot 0.
    if (in.mode == OperatingModeIds::OM_NoMode || in.mode == OperatingModeIds::OM_Root ||
        in.modeIsGroup)
        return out;
    // A cleared bit means open, so elements 0x3F has all six closed. The chain below stops at the
    // first open one: 0x3B has element 2 open and gives HVConnector in slot 3.
    const auto open = [&in](int element) { return !(in.elements & (1 << element)); };
    if (open(0)) {
        out = {3, {safety("HvUnitDisabledInterlockKey")}};
    } else if (open(1)) {
        out = {3, {safety("SystemDisabledEmergencyOff")}};
    } else if (open(2)) {
        out = {3, {safety("HVConnector")}};
    } else if (open(3)) {
        out = {2, {safety("CableShieldNotConnected")}};
    } else if (open(4)) {
        out = {3, {safety("OvertemperatureVlfWavor")}};
    } else if (!open(5) &&
               (in.testBoost.state == stTBState::NoTestBoost || testBoostReady(in.testBoost))) {
        // No message needs both: element 5 closed, and a test boost that is either absent or
        // ready.
        return out;
    } else {
        // Reached with element 5 open or with an attached test boost that is not ready. The
        // general text comes first, and a detail follows if the inputs give one.
        out = {3, {safety("TestboostNotReady")}};
        if (const std::optional<TextKey> detail = testBoostDetail(in))
            out.texts.append(*detail);
    }
    return out;
}

QString deviceNameText(const QString &unitType, int testBoostState, const DeviceNameFlags &flags)
{
    QStringList set;
    const QPair<bool, const char *> named[] = {
            {flags.remote, "Remote"}, {flags.development, "Dev"}, {flags.cosRectType, "CR"},
            {flags.tanDelta, "tanD"}, {flags.stateWord, "POF"},   {flags.reboot, "Reboot"},
            {flags.debug, "Dbg"},
    };
    for (const auto &flag : named) {
        if (flag.first)
            set << QString::fromLatin1(flag.second);
    }
    const bool booster = testBoostState == stTBState::Present || testBoostState == stTBState::Ready;
    // All four parts are inserted in a single arg call, so a percent sign with a digit in the unit
    // type is not taken for a placeholder. With remote and tanDelta set the second line reads
    // "Remote tanD".
    return QStringLiteral("%1%2%3%4")
            .arg(unitType.trimmed(), booster ? QStringLiteral(" (VLF Booster)") : QString(),
                 set.isEmpty() ? QString() : QStringLiteral("\n"), set.join(QLatin1Char(' ')));
}

QString hardwareVersionText(quint16 major, quint16 minor)
{
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

QString peakVoltageText(quint32 millivolts)
{
    // Millivolts to kilovolts is a factor of one million; dividing as double keeps the decimal, so
    // 62500000 gives "62.5 kV".
    return QStringLiteral("%1 kV").arg(double(millivolts) / 1000000.0, 0, 'f', 1);
}

} // namespace HVUnitStatus
