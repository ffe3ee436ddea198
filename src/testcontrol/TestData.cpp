/*
 * Collects what a running test measures and hands copies of it to readers in other threads. Live
 * samples enter through addMeasurementValues, which derives their time stamps and the peaks;
 * per-period records enter through addPeriodicMeasurementValues, which also keeps the mean and
 * deviation of the current voltage level. Both store under m_mutex and emit their signal after
 * unlocking. Time stamp 2 has to be set before the first sample, because the stamps of a test are
 * stepped on from it, and resetTanDeltaValues has to be called between two levels. resetTestData
 * empties the lists and counters for the next test.
 */
#include "TestData.h"

#include "HVIdentification.h"
#include "ITestDataContext.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QStringBuilder>
#include "TestControlMetaTypes.h"

#include <algorithm>
#include <cmath>

namespace {

// The floor of a mean tan delta: the HV unit's precision in units of 1e-6. The
// single-precision precision is widened before scaling, so 1e-4 gives 99.
quint64 tanDeltaFloor(float precision)
{
    // The cast cuts the fraction off. The 1e-3f used when there is no context gives 1000, a tan
    // delta of 0.001.
    return static_cast<quint64>(static_cast<double>(precision) * 1e6);
}

// Unsigned, so that the most negative current from the HV unit has a
// magnitude too instead of overflowing.
quint64 magnitude(qint64 value)
{
    return value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
}

} // namespace

// The difference is reduced modulo 2^32, so a step is never negative: elapsed times 4294967290 and
// then 4 are 10 ms apart. An invalid stamp stays invalid, so without a start time no sample of the
// test gets a time.
QDateTime TestData::steppedStamp(const QDateTime &stamp, const stMeasurementSample &earlier,
                                 const stMeasurementSample &later)
{
    return stamp.addMSecs(quint32(later.elapsedTime - earlier.elapsedTime));
}

// Rebuilds the full record from a stored sample, which carries no time itself. The callers pass
// references into m_samples and so must hold m_mutex.
stMeasurementValues TestData::toValues(const stMeasurementSample &stored, const QDateTime &stamp)
{
    stMeasurementValues values;
    values.elapsedTime = stored.elapsedTime;
    values.timeStamp = stamp;
    values.voltage = stored.voltage;
    values.current = stored.current;
    return values;
}

TestData::TestData(const ITestDataContext *context, QObject *parent)
    : QObject(parent)
    , m_pContext(context)
{
    // Has to come before the first emit, or a queued connection could not copy the records.
    registerTestControlMetaTypes();
    resetTestData();
}

TestData::~TestData() = default;

// A call that has already loaded the former pointer goes on using it, so the former context must
// outlive such calls.
void TestData::setContext(const ITestDataContext *context)
{
    m_pContext.store(context);
}

// The sample's own time stamp is ignored. With a test start of 12:00:00.000 and elapsed times of 5
// and 105 ms, the stamps are 12:00:00.000 and 12:00:00.100: the first sample marks the start
// itself, whatever its elapsed time.
void TestData::addMeasurementValues(const stMeasurementValues &sample, bool resetPeaksOnSignChange)
{
    stMeasurementValues stamped = sample;
    {
        QMutexLocker lock(&m_mutex);
        // Each stamp is the one before plus the step of elapsed time; the
        // readers repeat the same steps from the oldest sample's stamp, so
        // they see the stamps this gives exactly.
        const stMeasurementSample added {stamped.elapsedTime, stamped.voltage, stamped.current};
        if (m_samples.empty()) {
            stamped.timeStamp = m_testDateTime[2];
            m_frontStamp = stamped.timeStamp;
        } else {
            stamped.timeStamp = steppedStamp(m_backStamp, m_samples.back(), added);
        }
        m_backStamp = stamped.timeStamp;

        m_samples.push_back(added);
        if (m_samples.size() > std::size_t(MaxRecords)) {
            // Read before the front stamp moves on. The first drop freezes the periodic list at
            // its present length: with 1200 records held when sample 60001 arrives, 1200 stays the
            // cap until the next reset. Without a valid start time the cap stays at MaxRecords.
            const bool droppedHadTime = m_frontStamp.isValid();
            // Must precede pop_front, as the step needs both the sample being dropped and its
            // successor.
            m_frontStamp = steppedStamp(m_frontStamp, m_samples[0], m_samples[1]);
            m_samples.pop_front();
            if (droppedHadTime)
                m_periodicMax = m_periodic.size();
        }

        // Only the previous sample is compared, so the first one never resets. The 64-bit product
        // cannot overflow, and a zero counts as a crossing: -5 and 3 give -15, 0 and 3 give 0, and
        // both clear the peaks. The new sample then sets them below.
        if (resetPeaksOnSignChange && m_samples.size() >= 2) {
            const qint64 before = m_samples[m_samples.size() - 2].voltage;
            if (before * qint64(stamped.voltage) <= 0) {
                m_peakVoltage = 0;
                m_peakCurrent = 0;
            }
        }
        // Magnitudes are compared but the signed value is stored: after -5000, a 5000 changes
        // nothing and a 5001 replaces it.
        if (magnitude(stamped.voltage) > magnitude(m_peakVoltage))
            m_peakVoltage = stamped.voltage;
        if (magnitude(stamped.current) > magnitude(m_peakCurrent))
            m_peakCurrent = stamped.current;
    }
    // Emitted without the lock, so a directly connected receiver may read back.
    emit updateMeasurementValues(stamped);
}

// A record without a tan delta only joins the list; one with a tan delta also updates the running
// sums, from which the last entry of m_levels is rewritten. The statistics never read m_periodic,
// so records dropped at the cap still count.
void TestData::addPeriodicMeasurementValues(const stPeriodicMeasurementValues &record)
{
    // Asked before locking: the context must never be called under our lock.
    const ITestDataContext *context = m_pContext.load();
    const quint64 floor = record.hasTanDelta()
                                  ? tanDeltaFloor(context ? context->getTanDeltaPrecision() : 1e-3f)
                                  : 0;

    bool levelStats = false;
    quint64 sum = 0;
    quint64 count = 0;
    quint64 mean = 0;
    qint64 deviation = 0;
    int tanDeltaCount = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_periodic.push_back(record);
        // Counts dropped records too, which keeps the positions of
        // getPeriodicMeasurementValuesSince stable while the list is cut at its front.
        ++m_periodicAdded;
        if (record.hasTanDelta())
            ++m_tanDeltaAdded;
        // Copied under the lock, so that the signal carries the count belonging to this record
        // even if another one is added before the emit.
        tanDeltaCount = m_tanDeltaAdded;
        while (m_periodic.size() > m_periodicMax)
            m_periodic.pop_front();

        if (record.hasTanDelta()) {
            const quint32 value = record.tanDelta;
            ++m_levelCount;
            // The first value opens the level. It is stored as the mean unchanged, without the
            // floor, and becomes the base for the shifted sums.
            if (m_levelCount <= 1) {
                stTanDeltaStep step;
                step.voltage = record.voltage; // sign-extended
                step.mean = value;
                step.stdDev = 0;
                m_levels.push_back(step);
                m_levelSum = value;
                m_levelBase = value;
                m_levelShiftedSum = 0;
                m_levelShiftedSquares = 0;
            } else {
                m_levelSum += value;
                // Widened to signed 64 bits first, because a value below the base gives a negative
                // shift.
                const qint64 shifted = qint64(value) - qint64(m_levelBase);
                m_levelShiftedSum += shifted;
                m_levelShiftedSquares += static_cast<long double>(shifted) * shifted;

                // The division cuts off: 2000 and 2003 give 2001. A mean raised to the floor is
                // also the one the deviation is taken around: 400 and 600 with a floor of 1000
                // give mean 1000 and deviation 721, not the spread around 500.
                mean = m_levelSum / m_levelCount;
                if (mean < floor)
                    mean = floor;

                // Sum of (tan delta - mean)^2 over the level, from the running
                // sums of the values taken relative to the level's first one.
                const long double c = static_cast<long double>(qint64(mean) - qint64(m_levelBase));
                // Values 2000, 2004 and 2008 have base 2000, shifted sum 12 and squares 80. Their
                // mean 2004 makes c 4, so this is 80 - 96 + 48 = 32; divided by 2 that is a
                // variance of 16 and a deviation of 4.
                long double squares =
                        m_levelShiftedSquares - 2 * c * m_levelShiftedSum + c * c * m_levelCount;
                // Rounding may leave a value just below zero, whose root would be NaN and could
                // not be converted to an integer.
                if (squares < 0)
                    squares = 0;
                // The count is at least 2 in this branch, so the divisor is never zero.
                const float variance = static_cast<float>(squares / (m_levelCount - 1));
                deviation = static_cast<qint64>(std::pow(variance, 0.5f));

                // back() exists here: a count above 1 means that this level was pushed, and
                // m_levels is only cleared together with the count.
                m_levels.back().mean = static_cast<quint32>(mean);
                m_levels.back().stdDev = deviation;
                levelStats = true;
                sum = m_levelSum;
                count = m_levelCount;
            }
        }
    }

    // The two lines are only built when a sink takes them, each in one
    // piece (the numbers as "%g" prints them).
    if (levelStats && logLevelEnabled(LL_Debug)) {
        logRecord(LL_Debug, "DBG",
                  QLatin1String("AvgTanDelta = ") % QString::number(sum) % QLatin1String(" / ") %
                          QString::number(count) % QLatin1String(" = ") %
                          QString::number(double(mean) / 1e6, 'g', 6),
                  -1, "TestData", "calcTanDeltaValues");
        logRecord(LL_Debug, "DBG",
                  QLatin1String("m_fStdDevTanDelta = ") %
                          QString::number(double(deviation) / 1e6, 'g', 6),
                  -1, "TestData", "calcTanDeltaValues");
    }
    emit updatePeriodicMeasurementValues(record, tanDeltaCount);
}

// Replays the steps from the oldest stamp under one lock, so the list and its times fit together
// even while samples are being added or dropped.
QVector<stMeasurementValues> TestData::getMeasurementValues() const
{
    QMutexLocker lock(&m_mutex);
    QVector<stMeasurementValues> samples;
    samples.reserve(int(m_samples.size()));
    QDateTime stamp = m_frontStamp;
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        if (i > 0)
            stamp = steppedStamp(stamp, m_samples[i - 1], m_samples[i]);
        samples.append(toValues(m_samples[i], stamp));
    }
    return samples;
}

// Negative arguments count as 0. With 100 samples held, from 90 and count 20 return the last ten;
// comparing count with what is left avoids an overflowing from + count. Indexes refer to the held
// list, so each dropped sample moves the others down by one.
QVector<stMeasurementSample> TestData::getMeasurementSamples(int from, int count) const
{
    QMutexLocker lock(&m_mutex);
    const std::size_t first = std::min(std::size_t(std::max(from, 0)), m_samples.size());
    const std::size_t last =
            first + std::min(std::size_t(std::max(count, 0)), m_samples.size() - first);
    return QVector<stMeasurementSample>(m_samples.begin() + std::ptrdiff_t(first),
                                        m_samples.begin() + std::ptrdiff_t(last));
}

QVector<stPeriodicMeasurementValues> TestData::getPeriodicMeasurementValues() const
{
    QMutexLocker lock(&m_mutex);
    return QVector<stPeriodicMeasurementValues>(m_periodic.begin(), m_periodic.end());
}

// With 70000 records added and 60000 held, the oldest held one has position 10000. Position 500
// then starts there, and a maxCount of 1000 sets *next to 11000. A reader that has caught up gets
// an empty list and its own position back.
QVector<stPeriodicMeasurementValues> TestData::getPeriodicMeasurementValuesSince(qint64 position,
                                                                                 qint64 *next,
                                                                                 int maxCount) const
{
    QMutexLocker lock(&m_mutex);
    const qint64 firstHeld = m_periodicAdded - qint64(m_periodic.size());
    if (position < 0 || position > m_periodicAdded)
        position = 0;
    const qint64 from = std::max(position, firstHeld) - firstHeld;
    qint64 to = qint64(m_periodic.size());
    if (maxCount >= 0)
        to = std::min(to, from + maxCount);
    if (next)
        *next = firstHeld + to;
    return QVector<stPeriodicMeasurementValues>(m_periodic.begin() + from, m_periodic.begin() + to);
}

int TestData::measurementValuesCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_samples.size());
}

int TestData::periodicMeasurementValuesCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_periodic.size());
}

// Uses the kept back stamp, so the steps need not be replayed.
stMeasurementValues TestData::getLastMeasurementValues() const
{
    QMutexLocker lock(&m_mutex);
    return m_samples.empty() ? stMeasurementValues() : toValues(m_samples.back(), m_backStamp);
}

bool TestData::hasMeasurementValues() const
{
    QMutexLocker lock(&m_mutex);
    return !m_samples.empty();
}

// The two peaks are tracked separately and may come from different samples.
QPair<qint32, qint64> TestData::getPeakValues() const
{
    QMutexLocker lock(&m_mutex);
    return qMakePair(m_peakVoltage, m_peakCurrent);
}

QVector<stTanDeltaStep> TestData::getTanDeltaSteps() const
{
    QMutexLocker lock(&m_mutex);
    return QVector<stTanDeltaStep>(m_levels.begin(), m_levels.end());
}

// After resetTanDeltaValues this still answers the finished level's mean, until the next tan delta
// opens a new one.
quint32 TestData::getLastTanDeltaMean() const
{
    QMutexLocker lock(&m_mutex);
    return m_levels.empty() ? 0 : m_levels.back().mean;
}

qint64 TestData::getLastTanDeltaStdDev() const
{
    QMutexLocker lock(&m_mutex);
    return m_levels.empty() ? 0 : m_levels.back().stdDev;
}

// Keeps the finished steps in m_levels. Calling it twice adds no empty level, since a step is only
// pushed with its first value.
void TestData::resetTanDeltaValues()
{
    QMutexLocker lock(&m_mutex);
    resetLevelLocked();
}

// The caller holds m_mutex. It is not recursive, so locking here would deadlock.
void TestData::resetLevelLocked()
{
    m_levelCount = 0;
    m_levelSum = 0;
    m_levelBase = 0;
    m_levelShiftedSum = 0;
    m_levelShiftedSquares = 0;
}

void TestData::setFaultValues(const stFaultValues &values)
{
    QMutexLocker lock(&m_mutex);
    m_faultValues = values;
}

stFaultValues TestData::getFaultValues() const
{
    QMutexLocker lock(&m_mutex);
    return m_faultValues;
}

// Both parts are stored under one lock, so a reader never gets a new name with an old directory.
void TestData::setExportFileLocation(const QString &fileName, const QString &directory)
{
    QMutexLocker lock(&m_mutex);
    m_exportLocation = qMakePair(fileName, directory);
}

QPair<QString, QString> TestData::getExportFileLocation() const
{
    QMutexLocker lock(&m_mutex);
    return m_exportLocation;
}

void TestData::setHistoryFileLocation(const QString &fileName, const QString &directory)
{
    QMutexLocker lock(&m_mutex);
    m_historyLocation = qMakePair(fileName, directory);
}

QPair<QString, QString> TestData::getHistoryFileLocation() const
{
    QMutexLocker lock(&m_mutex);
    return m_historyLocation;
}

// Index 2 is only read for the first sample; setting it later does not move the stamps of samples
// already held or still to come in this test.
void TestData::setTestDateTime(int index, const QDateTime &time)
{
    if (index < 0 || index >= TimeStampCount)
        return;
    QMutexLocker lock(&m_mutex);
    m_testDateTime[index] = time;
}

QDateTime TestData::getTestDateTime(int index) const
{
    if (index < 0 || index >= TimeStampCount)
        return QDateTime();
    QMutexLocker lock(&m_mutex);
    return m_testDateTime[index];
}

// 0 means not known: testErrorMessage picks the sub-code of an overload by whether resistance and
// capacitance are both non-zero.
void TestData::setCableResistance(qint64 resistance)
{
    QMutexLocker lock(&m_mutex);
    m_cableResistance = resistance;
}

qint64 TestData::getCableResistance() const
{
    QMutexLocker lock(&m_mutex);
    return m_cableResistance;
}

void TestData::setCableCapacitance(int capacitance)
{
    QMutexLocker lock(&m_mutex);
    m_cableCapacitance = capacitance;
}

int TestData::getCableCapacitance() const
{
    QMutexLocker lock(&m_mutex);
    return m_cableCapacitance;
}

void TestData::setTestDescription(const QString &text)
{
    // Padding by the full length before cutting covers every case: "Cable A" has 7 characters and
    // gets 23 blanks, an empty text becomes 30 blanks.
    const QString description =
            (text.trimmed() + QString(DescriptionLength, QLatin1Char(' '))).left(DescriptionLength);
    QMutexLocker lock(&m_mutex);
    m_testDescription = description;
}

QString TestData::getTestDescription() const
{
    QMutexLocker lock(&m_mutex);
    return m_testDescription;
}

int TestData::getTestResult() const
{
    QMutexLocker lock(&m_mutex);
    return m_testResult;
}

QString TestData::getTestResultCause() const
{
    QMutexLocker lock(&m_mutex);
    return m_testResultCause;
}

void TestData::setTestResult(int result, int operatingMode, int safetyBits, bool hasLoadDetection)
{
    setTestResultUnless(result, nullptr, nullptr, operatingMode, safetyBits, hasLoadDetection);
}

// Works in two stages: the check, the store and the copy of the cable values happen under the
// lock, the logging and the questions to the context after it. refuses runs with m_mutex held, so
// it must not call back into this object. A null refuses stores unconditionally.
bool TestData::setTestResultUnless(int result, bool (*refuses)(int current, int next), int *current,
                                   int operatingMode, int safetyBits, bool hasLoadDetection,
                                   const QString &cause)
{
    int old;
    stTestErrorInfo info;
    {
        QMutexLocker lock(&m_mutex);
        // Filled before the check, so a refused caller also learns which result stood in its way.
        if (current)
            *current = m_testResult;
        if (refuses && refuses(m_testResult, result))
            return false;
        // The first cause wins: repeating the held result neither replaces its cause nor logs
        // again.
        if (result == m_testResult)
            return true;
        old = m_testResult;
        m_testResult = result;
        m_testResultCause = result == 0 ? QString() : cause;
        info.cableResistance = m_cableResistance;
        info.cableCapacitance = m_cableCapacitance;
    }

    logRecord(LL_Method, "METHOD", QStringLiteral("old: %1 new: %2").arg(old).arg(result), -1,
              "TestData", "setTestResult");
    // Result 0 clears the stored result and has no error text to log.
    if (result == 0)
        return true;
    if (!cause.isEmpty()) {
        logRecord(LL_Info, "INF", cause, -1, "TestData", "setTestResult");
        return true;
    }

    info.result = result;
    info.operatingMode = operatingMode;
    info.safetyCircuitBits = static_cast<unsigned int>(safetyBits);
    info.hasLoadDetection = hasLoadDetection;
    const ITestDataContext *context = m_pContext.load();
    info.is62kVUnit = context && hasHvSource62kV(context->getHVUnitMaxVoltageKV());
    // is62kVUnit is only true with a context, so the pointer is not null here. The mask keeps the
    // error byte and the state byte that hvSourceLines decodes.
    info.hvSourceStatus =
            info.is62kVUnit
                    ? static_cast<quint16>(context->getHVUnitParam(HVP_HvSourceStatus) & 0xFFFF)
                    : 0;
    logByLevel(resultCategory(result), testErrorMessage(info, true));
    return true;
}

// The parts that belong together are cleared under one lock, so a reader sees either the old test
// or an empty one.
void TestData::resetTestData()
{
    QMutexLocker lock(&m_mutex);
    m_faultValues = stFaultValues();
    m_testDateTime[0] = QDateTime();
    m_testDateTime[2] = QDateTime();
    m_testDateTime[3] = QDateTime();

    // Swapping with empty containers hands the memory back at once.
    std::deque<stMeasurementSample>().swap(m_samples);
    m_frontStamp = QDateTime();
    m_backStamp = QDateTime();
    std::deque<stPeriodicMeasurementValues>().swap(m_periodic);
    // Without this the next test would inherit the shorter cap frozen when samples were dropped.
    m_periodicMax = MaxRecords;
    m_periodicAdded = 0;
    m_tanDeltaAdded = 0;

    m_peakVoltage = 0;
    m_peakCurrent = 0;
    m_cableResistance = 0;
    m_cableCapacitance = 0;
    m_exportLocation = QPair<QString, QString>();

    m_testDescription = QString(DescriptionLength, QLatin1Char(' '));
    m_levels.clear();
    // Must go with clearing m_levels: a count left above zero would make the next tan delta write
    // to back() of an empty list.
    resetLevelLocked();
}
