/*
 * Turns the data model's current values into one text line per report part and writes it to the
 * measurement log. Each createLog method holds the mutex while its line method gathers the fields
 * and logLine passes the result on. Nothing is remembered between parts, so the test sequence must
 * call each one when its data is in place: Part1 after the set-up time is stored, Part2 after the
 * load values are read, Part3 once the result is closed.
 */
#include "TLog.h"

#include "DataModell.h"
#include "HVIdentification.h"
#include "Logging.h"
#include "TestData.h"
#include "TestResultCode.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QStringList>

namespace {

const QString kSeparator = QStringLiteral("; ");

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString hexWord(quint32 word, int digits)
{
    // The digit count is a minimum width: 0x1a with 4 digits gives "0x001a", while a longer word
    // is not cut.
    return QStringLiteral("0x%1").arg(word, digits, 16, QLatin1Char('0'));
}

QString voltageTypeText(eVoltageType type)
{
    switch (type) {
    case eVoltageType::NONE:
        return QStringLiteral("NONE");
    case eVoltageType::RMS:
        return QStringLiteral("RMS");
    case eVoltageType::PEAK:
        return QStringLiteral("PEAK");
    case eVoltageType::FACTOR:
        return QStringLiteral("FACTOR");
    case eVoltageType::PEAKRMS:
        return QStringLiteral("PEAKRMS");
    }
    // Reached only by a value outside the enumeration; the field is then empty but keeps its place
    // in the line.
    return QString();
}

QString durationOfMs(qint64 ms)
{
    // Rounds halves up before splitting, so 59500 ms becomes 60 s and prints "00:01:00", not
    // "00:00:60".
    const qint64 seconds = (ms + 500) / 1000;
    return TLog::formatDuration(int(seconds / 3600), int(seconds % 3600 / 60), int(seconds % 60));
}

void logLine(const QString &line, const char *method)
{
    logRecord(LL_Measurement, "MEAS", line, -1, "TLog", method);
}

} // namespace

TLog::TLog(DataModell *model)
    : m_model(model)
{ }

QString TLog::formatDuration(int hours, int minutes, int seconds)
{
    return QStringLiteral("%1:%2:%3")
            .arg(hours, 2, 10, QLatin1Char('0'))
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString TLog::resistanceText(quint64 milliohms)
{
    // Exactly 100000000000 still prints "100M"; only values above it are capped.
    if (milliohms > 100000000000ull)
        return QStringLiteral(">100M");
    if (milliohms < 1000000000ull)
        return QStringLiteral("<1M");
    // Integer division drops the fraction: 2999999999 gives "2M".
    return QStringLiteral("%1M").arg(milliohms / 1000000000ull);
}

QString TLog::part1Line() const
{
    const DataModell *dm = m_model;
    const QDateTime setUp = dm->getTestData()->getTestDateTime(0);
    QStringList f;
    f << QStringLiteral("Part1") << setUp.toString(QStringLiteral("dd'/'MM'/'yyyy"))
      << setUp.toString(QStringLiteral("hh':'mm':'ss"));
    for (int code = 4; code <= 9; ++code)
        f << dm->getVersionByCode(code, code == 7 ? 1 : 0);
    const stHVIdentification id = dm->getSystemInfoVLF()->getHVIdentification();
    f << QStringLiteral("%1.%2")
                    .arg(id.fwVersionMajor)
                    .arg(id.fwVersionMinor, 2, 10, QLatin1Char('0'));
    f << dm->getSerialNumber();
    f << fixed(dm->settingsView()->getVoltage() / 1000000.0, 1);
    f << voltageTypeText(dm->settingsView()->getVoltageType());
    const unsigned long frequency = dm->settingsView()->getFrequency();
    // A chosen frequency of 0 stands for the automatic choice; 100 prints "0.10".
    f << (frequency != 0 ? fixed(frequency / 1000.0, 2) : QStringLiteral("AUTO"));
    const stTestTime time = dm->settingsView()->getEffectiveTestTime();
    // The minutes carry the hours too: 90 minutes 15 seconds prints "01:30:15".
    f << formatDuration(time.minutes / 60, time.minutes % 60, time.seconds);
    QString mode = dm->getOperatingModeName();
    const int modeNumber = dm->getOperatingMode();
    // Only these two modes carry a sign, and a polarity other than Positive counts as minus.
    if (modeNumber == OperatingModes::OM_DC || modeNumber == OperatingModes::OM_DAC)
        mode += dm->settingsView()->getVoltagePolarity() != eVoltagePolarity::Positive
                        ? QLatin1Char('-')
                        : QLatin1Char('+');
    f << mode;
    f << (dm->configSwitches()->isDevelopmentMode() ? QStringLiteral("ON") : QStringLiteral("OFF"));
    f << fixed(quint64(dm->getHVUnitParam(HVP_CalibrationGainU)) / 10000.0, 3);
    f << fixed(quint64(dm->getHVUnitParam(HVP_CalibrationGainI)) / 10000.0, 3);
    return f.join(kSeparator);
}

QString TLog::part2Line() const
{
    const DataModell *dm = m_model;
    const QDateTime start = dm->getTestData()->getTestDateTime(2);
    QStringList f;
    // The sequence logs this part after the load detection, before startRun stores time stamp 2,
    // so the current time is used while that stamp is not valid.
    f << QStringLiteral("Part2")
      << (start.isValid() ? start.toString(QStringLiteral("hh:mm:ss"))
                          : QTime::currentTime().toString(QStringLiteral("hh':'mm':'ss")));
    f << hexWord(dm->hvUnitStateHolder()->getHVUnitState().stateWord, 8);
    // Without load detection both fields are left out, not left empty: the line then has four
    // fields instead of six, and the frequency moves up to fourth place.
    if (dm->settingsView()->hasLoadDetection()) {
        // A negative resistance would wrap to a huge unsigned value here and print ">100M".
        f << resistanceText(quint64(dm->getCableResistance()));
        f << fixed(float(unsigned(dm->getCableCapacitance())) / 1000.0, 3);
    }
    f << fixed(dm->settingsView()->getEffectiveFrequency() / 1000.0, 2);
    return f.join(kSeparator);
}

QString TLog::part3Line() const
{
    const DataModell *dm = m_model;
    const QDateTime end = dm->getTestData()->getTestDateTime(3);
    const int result = dm->getTestResult();

    stTestErrorInfo info;
    info.result = result;
    info.operatingMode = dm->getOperatingMode();
    info.safetyCircuitBits = unsigned(dm->safetyCircuitHolder()->getSafetyCircuitErrorState());
    info.hasLoadDetection = dm->settingsView()->hasLoadDetection();
    info.cableResistance = dm->getCableResistance();
    info.cableCapacitance = dm->getCableCapacitance();
    info.is62kVUnit = hasHvSource62kV(dm->getHVUnitMaxVoltageKV());
    // Other units get 0 here; for a 62 kV unit only the low 16 bits of the parameter are used.
    info.hvSourceStatus =
            info.is62kVUnit ? quint16(dm->getHVUnitParam(HVP_HvSourceStatus) & 0xFFFF) : 0;

    const stFaultValues fault = dm->getTestData()->getFaultValues();
    // Time from the start to the end of the test. A breakdown uses the fault time, where -1 marks
    // a failed read of the fault values; other failures use the elapsed time of the last stored
    // sample, and success is written as zero.
    QString toEnd;
    if (result == testresult::FinishedSuccess)
        toEnd = QStringLiteral("00:00:00");
    else if (result == testresult::Breakdown)
        toEnd = fault.faultTime == -1 ? QStringLiteral("Unknown.") : durationOfMs(fault.faultTime);
    else
        toEnd = durationOfMs(dm->getTestData()->getLastMeasurementValues().elapsedTime);

    // A cause stored with the result (a client's release, the loss of its
    // link) says what ended the test where the result's text would name the
    // operator.
    const QString cause = dm->getTestData()->getTestResultCause();
    // Six fields whatever the outcome, so positions stay fixed: a missing end time leaves an empty
    // field, and the voltage is "0" unless a breakdown or overcurrent ended the test. A stored
    // cause replaces the message but keeps the result number in front, as in "[#07] cause" for
    // result 7.
    QStringList f;
    f << QStringLiteral("Part3")
      << (end.isValid() ? end.toString(QStringLiteral("hh:mm:ss")) : QString())
      << (cause.isEmpty()
                  ? TestData::testErrorMessage(info, true)
                  : QStringLiteral("[#%1] %2").arg(result, 2, 10, QLatin1Char('0')).arg(cause))
      << toEnd
      << (result == testresult::Breakdown || result == testresult::Overcurrent
                  ? fixed(fault.faultVoltage / 1000000.0, 1)
                  : QStringLiteral("0"))
      << hexWord(dm->hvUnitStateHolder()->getLatchedHVUnitState().stateWord, 4);
    return f.join(kSeparator);
}

bool TLog::createLogPart1()
{
    // The lock spans building and logging; part1Line takes none itself, so it can be called on its
    // own.
    QMutexLocker lock(&m_mutex);
    logLine(part1Line(), "createLogPart1");
    return true;
}

bool TLog::createLogPart2()
{
    QMutexLocker lock(&m_mutex);
    logLine(part2Line(), "createLogPart2");
    return true;
}

bool TLog::createLogPart3()
{
    // Logs a line on every call. StopTest limits it to one per test by keeping the returned true
    // in its reportPart3Written flag, and calls it only once the result can no longer change.
    QMutexLocker lock(&m_mutex);
    logLine(part3Line(), "createLogPart3");
    return true;
}
