/*
 * Turns the data model's integers into the texts and chart numbers shown to the user. The
 * functions share no state and each can be called alone; the only common steps are the fallback
 * text for unknown codes and the engineering notation behind capacitance and resistance. Values
 * outside a display range are capped and marked with ">" or "<", not rejected. Wording goes
 * through the translator at each call, while symbols and most units are fixed.
 */
#include "ValueTexts.h"

#include "CableDischarge.h"
#include "NumberHelpers.h"

#include <QCoreApplication>
#include <QTime>

#include <cmath>

namespace {

QString unknownText()
{
    return QStringLiteral("Unknown");
}

// Engineering notation of the value in its unit, with the prefix letter; on
// the screen micro is the sign µ, not the "u" of plain text.
QString engineering(qint64 mantissa, int exponent)
{
    EngineeringValue v;
    v.mantissa = mantissa;
    v.exponent = static_cast<qint8>(exponent);
    QString text = formatEngineering(v);
    // The prefix is the last character only because the callers append the unit afterwards; with
    // the unit already in the text this test would not match.
    if (text.endsWith(QLatin1Char('u')))
        text.back() = QChar(0x00B5);
    return text;
}

} // namespace

// The two words are translated; the factor and |U| signs are the same in every language.
QString voltageTypeText(eVoltageType type)
{
    switch (type) {
    case eVoltageType::RMS:
        return QCoreApplication::translate("TestParameters", "RMS");
    case eVoltageType::PEAK:
        return QCoreApplication::translate("TestParameters", "PEAK");
    case eVoltageType::FACTOR:
        return QStringLiteral("x\u00B7U\u2080");
    case eVoltageType::PEAKRMS:
        return QStringLiteral("|U|");
    default:
        return unknownText();
    }
}

// Codes must match exactly: 333 is known, 334 is not.
QString dutyCycleText(int code)
{
    switch (code) {
    case 200:
        return QStringLiteral("1:4");
    case 250:
        return QStringLiteral("1:3");
    case 333:
        return QStringLiteral("1:2");
    case 500:
        return QStringLiteral("1.5:0.5");
    case 667:
        return QStringLiteral("0.5:1");
    default:
        return unknownText();
    }
}

QString cosRectTypeText(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("Synth");
    case 1:
        return QStringLiteral("Real");
    case 2:
        return QStringLiteral("Auto");
    default:
        return unknownText();
    }
}

QString rampModeText(eVoltageRampMode mode)
{
    switch (mode) {
    case eVoltageRampMode::RampAuto:
        return QCoreApplication::translate("TestParameters", "RampAuto", "voltage ramp mode");
    case eVoltageRampMode::RampManual:
        return QCoreApplication::translate("TestParameters", "RampManual", "voltage ramp mode");
    case eVoltageRampMode::RampOff:
        return QCoreApplication::translate("TestParameters", "RampOff",
                                           "voltage ramp mode disabled");
    default:
        return unknownText();
    }
}

// With two significant digits, larger values turn scientific: 120000 mHz reads "1.2e+02 Hz".
QString formatFrequency(quint32 mHz)
{
    const float hz = static_cast<float>(mHz) / 1000.0f;
    return QStringLiteral("%1 Hz").arg(QString::number(double(hz), 'g', 2));
}

QString formatCapacitance(quint64 nF)
{
    constexpr quint64 kMax = 100000000000ull; // 100 F
    QString text;
    // From 100 nF the engineering form is used; 1 to 99 nF stay whole numbers without decimals.
    if (nF > 99) {
        if (nF > kMax) {
            text = QStringLiteral(">");
            // Capped before the cast below, so even the largest quint64 fits into qint64. The
            // limit itself, exactly 100 F, gets no ">".
            nF = kMax;
        }
        text += engineering(static_cast<qint64>(nF), -9);
    } else if (nF >= 1) {
        text = QString::number(nF) + QStringLiteral(" n");
    } else {
        text = QStringLiteral("<1 n");
    }
    return text + QCoreApplication::translate("Units", "F", "farad");
}

QString formatResistance(qint64 mOhm)
{
    constexpr qint64 kMax = 100000000000ll; // 100 MΩ
    constexpr qint64 kMin = 1000000000ll;   // 1 MΩ
    QString text;
    if (mOhm > kMax) {
        text = QStringLiteral(">");
        mOhm = kMax;
    } else if (mOhm < kMin) {
        text = QStringLiteral("<");
        mOhm = kMin;
    }
    return text + engineering(mOhm, -3) + QStringLiteral("\u2126");
}

bool hasTanDeltaValue(const stPeriodicMeasurementValues *values)
{
    return values && values->hasTanDelta();
}

QString formatKilovolts(qint64 mV)
{
    // A million millivolts make one kilovolt. The width of five is a minimum that includes the
    // sign: "-62.0" fills it, and a longer number widens the text.
    return QStringLiteral("%1 kV").arg(double(mV) / 1000000.0, 5, 'f', 1);
}

QString formatMilliamperes(qint64 nA)
{
    return QStringLiteral("%1 mA").arg(double(nA) / 1000000.0, 5, 'f', 2);
}

// Minutes are not carried into hours. Rounding comes before the split, so 59500 ms becomes 60 s
// and reads "01:00", never "00:60".
QString formatTestClock(quint32 ms)
{
    // 64 bits: the rounding must not wrap for the largest times.
    const quint64 s = (quint64(ms) + 500) / 1000;
    return QStringLiteral("%1:%2")
            .arg(s / 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
}

quint32 shownTestTime(quint32 effectiveTestTimeMs, quint32 elapsedMs)
{
    if (effectiveTestTimeMs == 0)
        return elapsedMs;
    // The smaller of the two is subtracted because the type is unsigned: at 61000 of 60000 ms the
    // result is 0 instead of a wrap to a huge time.
    return effectiveTestTimeMs - qMin(effectiveTestTimeMs, elapsedMs);
}

qint32 chartVolts(qint32 mV)
{
    return static_cast<qint32>(CableDischarge::millivoltsToVolts(mV));
}

qint64 chartMicroamperes(qint64 nA)
{
    // 1499 nA gives 1 and 1500 gives 2. Below zero the added 500 works the other way: -1500 gives
    // -1 and -1499 gives 0.
    return (nA + 500) / 1000;
}

QString countdownText(quint32 ms)
{
    // Only exactly 0 is empty; 1 to 499 ms still show "0 s".
    if (ms == 0)
        return QString();
    const long seconds = std::lround(static_cast<float>(ms) / 1000.0f);
    return QStringLiteral("%1 s").arg(seconds);
}

QString testPrepareStatusText(eAppState state)
{
    const char *context = nullptr;
    const char *key = nullptr;
    switch (state) {
    case eAppState::InitTest:
        context = "Statemachine";
        key = "Initialisation";
        break;
    case eAppState::WaitHVFree:
        context = "SafetyCircuit";
        key = "AwaitingHvClearance";
        break;
    case eAppState::WaitExtEmergOff:
        context = "SafetyCircuit";
        key = "HvUnitDisabledExternalEmergencyOff";
        break;
    case eAppState::WaitConfirmOn:
        context = "SafetyCircuit";
        key = "PressHvOn";
        break;
    case eAppState::WaitHVOn:
        context = "Statemachine";
        key = "PreparingMeasurement";
        break;
    case eAppState::WaitLoadDetect:
    case eAppState::WaitForEffTestParameters:
    case eAppState::WaitForConfirmation:
        // What runs, not its failure: ("ErrorMessages", "LoadDetection") is
        // the detail line of a failed load detection.
        context = "Statemachine";
        key = "LoadDetection";
        break;
    // Returning here keeps the null context and key from reaching translate; a new state needs a
    // case that sets both.
    default:
        return QStringLiteral("Prepare test: wrong state...");
    }
    return QCoreApplication::translate(context, key) + QStringLiteral("...");
}

QString proposedFrequencyArgument(int mHz)
{
    // The number alone, without a unit, for insertion into another text: 667 gives "0.67".
    return QString::number(mHz * 0.001, 'f', 2);
}

QString faultTimeText(int ms)
{
    // Milliseconds are cut, not rounded as in formatTestClock: 59999 gives "00:00:59". QTime wraps
    // at midnight, so 24 hours read "00:00:00" and -1 reads "23:59:59".
    return QTime(0, 0).addMSecs(ms).toString(QStringLiteral("hh:mm:ss"));
}

QString faultVoltageText(int mV)
{
    // Unlike formatKilovolts this does not pad, so the text can stand within a sentence.
    return QStringLiteral("%1 kV").arg(QString::number(mV / 1000000.0, 'f', 1));
}

QString hexRegisterText(quint32 value)
{
    // The width counts the digits after "0x": 26 gives "0x001a", while 0x12345 keeps its five
    // digits.
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}
