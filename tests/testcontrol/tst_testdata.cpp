/*
 * Checks TestData, which keeps what one test run produces: samples, periodic records, peaks, tan
 * delta levels, fault values, the result and file locations. Samples and periods come in through
 * two add calls, which append to capped lists, bring the peaks or the level statistics up to date
 * and emit a signal with a copy. Lists, statistics and record numbers behave differently once the
 * cap is reached, and several tests hold them against each other. resetTanDeltaValues() closes a
 * level and resetTestData() clears the run. The last test does this from several threads at once.
 */
#include "ITestDataContext.h"
#include "LogCapture.h"
#include "TestData.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Gives TestData its precision, the unit's voltage class and the source status without a real
// unit. TestData gets a pointer to it, so the tests declare the context before the data, which
// makes it outlive them. The fields are public so that a test can change them between two calls.
class FakeContext : public ITestDataContext
{
public:
    float precision = 1e-3f;
    int maxVoltageKV = 44;
    qint64 sourceStatus = -1;

    float getTanDeltaPrecision() const override { return precision; }
    int getHVUnitMaxVoltageKV() const override { return maxVoltageKV; }
    qint64 getHVUnitParam(eHVUnitParamType type) const override
    {
        // -1 stands for a parameter that has not been read; types other than the source status
        // give it at all times.
        return type == HVP_HvSourceStatus ? sourceStatus : -1;
    }
};

stMeasurementValues sample(quint32 elapsed, qint32 voltage = 0, qint64 current = 0)
{
    stMeasurementValues s;
    s.elapsedTime = elapsed;
    s.voltage = voltage;
    s.current = current;
    return s;
}

// The default voltage is the 10000000 that turns up in the expected level texts. A record without
// a tan delta is made by passing NoTanDelta.
stPeriodicMeasurementValues period(quint32 tanDelta, qint32 voltage = 10000000, quint32 time = 0)
{
    stPeriodicMeasurementValues p;
    p.voltage = voltage;
    p.current = 1234;
    p.tanDelta = tanDelta;
    p.time = time;
    return p;
}

// Elapsed times rise by 100 per sample, so the first one still held tells how many have been
// dropped: a first time of 100 means one.
void fillSamples(TestData &data, int count, quint32 firstElapsed = 0)
{
    for (int i = 0; i < count; ++i)
        data.addMeasurementValues(sample(firstElapsed + quint32(i) * 100), false);
}

// Writes the levels as voltage/mean/deviation with a blank between them, so that one string
// comparison covers number, order and contents: two levels give a text such as 10000000/2000/0
// 15000000/4500/0.
QString steps(const QVector<stTanDeltaStep> &levels)
{
    QStringList parts;
    for (const stTanDeltaStep &s : levels)
        parts << QStringLiteral("%1/%2/%3").arg(s.voltage).arg(s.mean).arg(s.stdDev);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestTestData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void initialState();
    void sampleTimeStamps();
    void sampleListIsCapped();
    void keptSamplesReadBackWhole_data();
    void keptSamplesReadBackWhole();
    void samplesInPieces_data();
    void samplesInPieces();
    void periodicListFollowsSamples_data();
    void periodicListFollowsSamples();
    void periodicListIsCapped();
    void periodicRecordsBySequence();
    void peaks_data();
    void peaks();
    void tanDeltaLevel_data();
    void tanDeltaLevel();
    void tanDeltaMatchesPerPeriodSum();
    void tanDeltaLogLines();
    void tanDeltaLevelsInOrder();
    void overflowLeavesStatisticsAlone();
    void signalsCarryCopies();
    void directReceiverMayReadBack();
    void timeStampIndexes();
    void description_data();
    void description();
    void faultValues();
    void fileLocations();
    void testResultLogsOnce();
    void testResultOf62kVUnit();
    void resetTestData();
    void stressFromSeveralThreads();
};

void TestTestData::initTestCase()
{
    LogCapture::instance();
}

void TestTestData::init()
{
    LogCapture::instance().clear();
}

void TestTestData::initialState()
{
    TestData data;
    QVERIFY(!data.hasMeasurementValues());
    // Asking for the last sample of an empty list is allowed and gives a zeroed record with an
    // invalid time stamp.
    const stMeasurementValues last = data.getLastMeasurementValues();
    QCOMPARE(last.elapsedTime, 0u);
    QVERIFY(!last.timeStamp.isValid());
    QCOMPARE(last.voltage, 0);
    QCOMPARE(last.current, qint64(0));
    QCOMPARE(data.getPeakValues(), qMakePair(qint32(0), qint64(0)));
    QVERIFY(data.getTanDeltaSteps().isEmpty());
    QCOMPARE(data.getLastTanDeltaMean(), 0u);
    QCOMPARE(data.getLastTanDeltaStdDev(), qint64(0));
    QCOMPARE(data.getTestResult(), 0);
    // An unset description is 30 blanks, not an empty string; the same width holds for texts that
    // are set.
    QCOMPARE(data.getTestDescription(), QString(30, QLatin1Char(' ')));
    for (int i = 0; i < 4; ++i)
        QVERIFY(!data.getTestDateTime(i).isValid());
}

void TestTestData::sampleTimeStamps()
{
    TestData data;
    const QDateTime start(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::UTC);
    // Index 2 is the start of the test time, from which the stamps are counted. It has to be set
    // before the samples come: 500, 600 and 1850 then give offsets of 0, 100 and 1850 - 500 = 1350
    // ms.
    data.setTestDateTime(2, start);
    data.addMeasurementValues(sample(500), false);
    data.addMeasurementValues(sample(600), false);
    data.addMeasurementValues(sample(1850), false);

    const QVector<stMeasurementValues> list = data.getMeasurementValues();
    QCOMPARE(list.size(), 3);
    // The first sample is stamped with the start of the test time, whatever
    // its elapsed time; the others follow by their elapsed differences.
    QCOMPARE(list[0].timeStamp, start);
    QCOMPARE(list[1].timeStamp, start.addMSecs(100));
    QCOMPARE(list[2].timeStamp, start.addMSecs(1350));
    QCOMPARE(data.getLastMeasurementValues().timeStamp, start.addMSecs(1350));
}

void TestTestData::sampleListIsCapped()
{
    TestData data;
    // One sample more than the cap. The times run from 0 to MaxRecords * 100, and the sample at 0
    // has to make room for the last.
    fillSamples(data, TestData::MaxRecords + 1);
    QCOMPARE(data.measurementValuesCount(), TestData::MaxRecords);
    const QVector<stMeasurementValues> list = data.getMeasurementValues();
    QCOMPARE(list.first().elapsedTime, 100u); // the first sample went
    QCOMPARE(list.last().elapsedTime, quint32(TestData::MaxRecords) * 100);
}

// The samples are kept without their time stamps; what comes back is what
// stamping each sample as it came gives: the first with the start of the test
// time, each next one the stamp before plus the step of elapsed time (a
// 32-bit step, so a wrap of elapsed time steps forwards), also for the
// samples left once the oldest have gone at the cap.
// A piece of the held samples is the same stretch of the stamped list,
// clipped to what is held; the oldest gone at the cap are not counted.
void TestTestData::samplesInPieces_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");

    // More is asked for than is held, so the piece ends with the list: five samples, not ten.
    QTest::newRow("all at once") << 5 << 0 << 10 << 5;
    QTest::newRow("a middle piece") << 10 << 3 << 4 << 4;
    QTest::newRow("the last, clipped") << 10 << 8 << 4 << 2;
    QTest::newRow("past the end") << 10 << 10 << 4 << 0;
    // A start before the list is moved to 0 without shortening the count, so -2 and 3 give samples
    // 0, 1 and 2.
    QTest::newRow("negative start") << 10 << -2 << 3 << 3;
    QTest::newRow("negative count") << 10 << 2 << -1 << 0;
    QTest::newRow("none held") << 0 << 0 << 4 << 0;
    // Five samples have been dropped, so position 0 is the sample made with i = 5.
    QTest::newRow("past the cap") << TestData::MaxRecords + 5 << 0 << 3 << 3;
    // Two samples lie at or behind position MaxRecords - 2, so a request for four is clipped to
    // two.
    QTest::newRow("past the cap, the newest")
            << TestData::MaxRecords + 5 << TestData::MaxRecords - 2 << 4 << 2;
}

void TestTestData::samplesInPieces()
{
    QFETCH(int, held);
    QFETCH(int, from);
    QFETCH(int, count);
    QFETCH(int, expected);

    TestData data;
    for (int i = 0; i < held; ++i)
        data.addMeasurementValues(sample(quint32(i) * 100, 1000 * i, -(qint64(i) << 33)), false);
    // The whole list is the measure for the piece, so this test needs no rules of its own about
    // what is dropped at the cap.
    const QVector<stMeasurementValues> whole = data.getMeasurementValues();
    const QVector<stMeasurementSample> piece = data.getMeasurementSamples(from, count);
    QCOMPARE(piece.size(), expected);
    // Follows the clipping of a negative start; without it whole.at() would be called with an
    // index below 0.
    const int first = std::max(from, 0);
    for (int i = 0; i < piece.size(); ++i) {
        const stMeasurementValues &want = whole.at(first + i);
        QCOMPARE(piece.at(i).elapsedTime, want.elapsedTime);
        QCOMPARE(piece.at(i).voltage, want.voltage);
        QCOMPARE(piece.at(i).current, want.current);
    }
}

void TestTestData::keptSamplesReadBackWhole_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<quint32>("firstElapsed");
    QTest::addColumn<int>("count");

    // One minute before midnight, so a list that lasts longer than a minute runs into the next
    // date.
    const QDateTime utc(QDate(2024, 3, 30), QTime(23, 59, 0), Qt::UTC);
    const QDateTime local(QDate(2024, 10, 26), QTime(23, 0, 0), Qt::LocalTime);
    QTest::newRow("UTC, a few") << utc << 500u << 4;
    // The elapsed counter starts 300000 below its largest value. The steps average about 125, so
    // it wraps to 0 after roughly 2400 samples, and the stamps must go on forwards across that
    // point.
    QTest::newRow("UTC, elapsed wraps, past the cap")
            << utc << 0xFFFFFFFFu - 300000u << TestData::MaxRecords + 7;
    QTest::newRow("local time, past the cap") << local << 0u << TestData::MaxRecords + 1;
    // Without a start the stamps are invalid throughout, since adding milliseconds to an invalid
    // QDateTime leaves it invalid.
    QTest::newRow("no start of the test time") << QDateTime() << 100u << TestData::MaxRecords + 2;
}

void TestTestData::keptSamplesReadBackWhole()
{
    QFETCH(QDateTime, start);
    QFETCH(quint32, firstElapsed);
    QFETCH(int, count);

    TestData data;
    if (start.isValid())
        data.setTestDateTime(2, start);
    // Built in step with the real list, but with a full stamp in each record, so the stamps that
    // TestData works out on reading have something independent to be held against.
    QVector<stMeasurementValues> expected;
    quint32 elapsed = firstElapsed;
    for (int i = 0; i < count; ++i) {
        // Irregular steps (a repeated time too) and values beyond 32 bits.
        const quint32 step = i == 0 ? 0 : quint32((i * 37) % 250);
        // Steps run through 0, 37, 74 and so on modulo 250; at i = 250 the step is 0 and the
        // elapsed time repeats. The unsigned addition is meant to wrap.
        elapsed += step;
        // The sign alternates and the size stays near 62000000. The current below is 2 to the
        // power of 40 plus i, with a sign that changes in another rhythm, so a value cut to 32
        // bits or taken from a neighbour does not match.
        const qint32 voltage = (i % 2 ? -1 : 1) * (62000000 - i);
        const qint64 current = (i % 3 ? 1 : -1) * ((qint64(1) << 40) + i);
        data.addMeasurementValues(sample(elapsed, voltage, current), false);
        stMeasurementValues stamped = sample(elapsed, voltage, current);
        stamped.timeStamp = expected.isEmpty() ? start : expected.last().timeStamp.addMSecs(step);
        expected.append(stamped);
    }
    // Cut after stamping, not before: the oldest sample left must keep the stamp it had when it
    // came and must not be stamped anew with the start. For a count of 4 the position is 0 and
    // nothing is cut.
    expected = expected.mid(std::max(0, count - TestData::MaxRecords));

    const QVector<stMeasurementValues> list = data.getMeasurementValues();
    QCOMPARE(list.size(), expected.size());
    for (int i = 0; i < list.size(); ++i) {
        const stMeasurementValues &got = list.at(i);
        const stMeasurementValues &want = expected.at(i);
        // Validity is compared on its own besides the stamp, so a list without a start time must
        // really give invalid stamps.
        if (got.elapsedTime != want.elapsedTime || got.voltage != want.voltage ||
            got.current != want.current || got.timeStamp != want.timeStamp ||
            got.timeStamp.isValid() != want.timeStamp.isValid())
            QFAIL(qPrintable(QStringLiteral("sample %1: %2 %3 %4 %5, expected %6 %7 %8 %9")
                                     .arg(i)
                                     .arg(got.elapsedTime)
                                     .arg(got.voltage)
                                     .arg(got.current)
                                     .arg(got.timeStamp.toString(Qt::ISODateWithMs))
                                     .arg(want.elapsedTime)
                                     .arg(want.voltage)
                                     .arg(want.current)
                                     .arg(want.timeStamp.toString(Qt::ISODateWithMs))));
    }
    // The last sample is read by a separate call, which has to agree with the end of the list even
    // after a wrap or a trim.
    const stMeasurementValues last = data.getLastMeasurementValues();
    QCOMPARE(last.elapsedTime, expected.last().elapsedTime);
    QCOMPARE(last.current, expected.last().current);
    QCOMPARE(last.timeStamp, expected.last().timeStamp);
    QCOMPARE(last.timeStamp.isValid(), start.isValid());
}

void TestTestData::periodicListFollowsSamples_data()
{
    QTest::addColumn<bool>("timeBaseSet");
    QTest::addColumn<int>("periodicAfter");

    // With time stamps the periodic list keeps its length once samples drop.
    QTest::newRow("stamped samples") << true << 5;
    QTest::newRow("unstamped samples") << false << 7;
}

void TestTestData::periodicListFollowsSamples()
{
    QFETCH(bool, timeBaseSet);
    QFETCH(int, periodicAfter);

    TestData data;
    // Set before the samples are added, because it decides whether they carry stamps, and with
    // that how the periodic list behaves later.
    if (timeBaseSet)
        data.setTestDateTime(2, QDateTime::currentDateTimeUtc());
    // Five periods with the times 0 to 4 come before the samples overflow by one; two more with
    // the times 5 and 6 follow after it.
    for (quint32 i = 0; i < 5; ++i)
        data.addPeriodicMeasurementValues(period(1000 + i, 100, i));
    fillSamples(data, TestData::MaxRecords + 1);
    data.addPeriodicMeasurementValues(period(2000, 100, 5));
    data.addPeriodicMeasurementValues(period(2001, 100, 6));

    const QVector<stPeriodicMeasurementValues> list = data.getPeriodicMeasurementValues();
    QCOMPARE(list.size(), periodicAfter);
    QCOMPARE(list.last().time, 6u);
    // With stamps the two late records push out the two oldest, so five remain and the first has
    // the time 7 - 5 = 2. Without stamps all seven stay and the first is 0.
    QCOMPARE(list.first().time, quint32(7 - periodicAfter));
}

void TestTestData::periodicListIsCapped()
{
    TestData data;
    // The loop includes MaxRecords itself, so one record too many is added and the one with the
    // time 0 goes.
    for (int i = 0; i <= TestData::MaxRecords; ++i)
        data.addPeriodicMeasurementValues(
                period(stPeriodicMeasurementValues::NoTanDelta, 1, quint32(i)));
    QCOMPARE(data.periodicMeasurementValuesCount(), TestData::MaxRecords);
    QCOMPARE(data.getPeriodicMeasurementValues().first().time, 1u);
}

// A reader with its own cursor sees every held record once, also while the
// list is trimmed at its cap, and starts over after a reset.
void TestTestData::periodicRecordsBySequence()
{
    TestData data;
    // Starts at a value that is not a valid answer, so that the 0 below shows that the call writes
    // the cursor even when it has no records to give.
    qint64 next = 99;
    QVERIFY(data.getPeriodicMeasurementValuesSince(0, &next, 1).isEmpty());
    QCOMPARE(next, qint64(0));

    // Fills the list exactly to its cap. The records have the numbers 0 to MaxRecords - 1, and
    // their times are the same as their numbers.
    for (int i = 0; i < TestData::MaxRecords; ++i)
        data.addPeriodicMeasurementValues(
                period(stPeriodicMeasurementValues::NoTanDelta, 1, quint32(i)));
    QVector<stPeriodicMeasurementValues> records =
            data.getPeriodicMeasurementValuesSince(TestData::MaxRecords - 1, &next, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().time, quint32(TestData::MaxRecords - 1));
    QCOMPARE(next, qint64(TestData::MaxRecords));
    // A cursor that has caught up gets an empty list and stays where it is; moved back, it would
    // read the last record twice.
    QVERIFY(data.getPeriodicMeasurementValuesSince(next, &next, 1).isEmpty());
    QCOMPARE(next, qint64(TestData::MaxRecords));

    // Past the cap the numbering goes on: the next record is the next number.
    data.addPeriodicMeasurementValues(
            period(stPeriodicMeasurementValues::NoTanDelta, 1, quint32(TestData::MaxRecords)));
    records = data.getPeriodicMeasurementValuesSince(TestData::MaxRecords, &next, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().time, quint32(TestData::MaxRecords));
    QCOMPARE(next, qint64(TestData::MaxRecords) + 1);
    // A cursor behind the trimmed part gets the oldest record still held.
    records = data.getPeriodicMeasurementValuesSince(0, &next, 2);
    // Number 0 has been dropped, so reading starts at 1 and takes 1 and 2.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.first().time, 1u);
    // The cursor follows the records really delivered, not the number asked for: 0 plus 2 would
    // give 2 and repeat a record. From 3 up to MaxRecords, MaxRecords - 2 records are then left.
    QCOMPARE(next, qint64(3));
    // Without a limit, everything from the cursor on.
    QCOMPARE(data.getPeriodicMeasurementValuesSince(3, &next).size(), TestData::MaxRecords - 2);

    // After a reset a cursor beyond the new count reads from the start.
    data.resetTestData();
    // A cursor of 500 is beyond the count of 0 after the reset, so it is set back to 0 instead of
    // waiting for 500 new records.
    QVERIFY(data.getPeriodicMeasurementValuesSince(500, &next, 1).isEmpty());
    QCOMPARE(next, qint64(0));
    data.addPeriodicMeasurementValues(period(stPeriodicMeasurementValues::NoTanDelta, 1, 7));
    // The stale 500 is passed once more and still delivers the new record, which has number 0, so
    // the cursor goes on to 1.
    records = data.getPeriodicMeasurementValuesSince(500, &next, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().time, 7u);
    QCOMPARE(next, qint64(1));
}

void TestTestData::peaks_data()
{
    QTest::addColumn<bool>("resetOnSignChange");
    QTest::addColumn<QList<int>>("voltages");
    QTest::addColumn<QList<qint64>>("currents");
    QTest::addColumn<int>("peakVoltage");
    QTest::addColumn<qint64>("peakCurrent");

    // Voltages are compared by magnitude: 300 beats 200, and the peak is given as -300.
    QTest::newRow("largest magnitude keeps its sign")
            << false << QList<int> {100, -300, 200} << QList<qint64> {5, -9, 7} << -300
            << qint64(-9);
    QTest::newRow("no reset without the flag") << false << QList<int> {500, -100, -50}
                                               << QList<qint64> {50, -1, -2} << 500 << qint64(50);
    // With the flag at -100 the old peak of 500 goes. Voltage and current are then tracked
    // separately: -100 stays ahead of -50, while the current moves on from -1 to -2.
    QTest::newRow("sign change starts afresh") << true << QList<int> {500, -100, -50}
                                               << QList<qint64> {50, -1, -2} << -100 << qint64(-2);
    // Going from 500 to 0 drops the peak, so the 20 that follows is not measured against the old
    // half wave.
    QTest::newRow("zero counts as a change")
            << true << QList<int> {500, 0, 20} << QList<qint64> {50, 0, 3} << 20 << qint64(3);
    QTest::newRow("same sign keeps the peak") << true << QList<int> {-500, -100, -50}
                                              << QList<qint64> {-50, -1, -2} << -500 << qint64(-50);
    // The product of the two voltages is 4000000000000000000, too large for 32 bits but not for
    // 64.
    QTest::newRow("large voltages do not overflow the product")
            << true << QList<int> {2000000000, 2000000000} << QList<qint64> {1, 2} << 2000000000
            << qint64(2);
    // Both magnitudes lie beyond 32 bits, where a shortened value could reverse the order;
    // -5000000000 has to win over 4000000000.
    QTest::newRow("64-bit currents")
            << false << QList<int> {1, 1} << QList<qint64> {-5000000000ll, 4000000000ll} << 1
            << qint64(-5000000000ll);
    // This value has no positive counterpart in 64 bits, so its magnitude cannot be formed by
    // plain negation. It still has to beat 5.
    QTest::newRow("most negative current")
            << false << QList<int> {1, 1} << QList<qint64> {5, std::numeric_limits<qint64>::min()}
            << 1 << std::numeric_limits<qint64>::min();
}

void TestTestData::peaks()
{
    QFETCH(bool, resetOnSignChange);
    QFETCH(QList<int>, voltages);
    QFETCH(QList<qint64>, currents);
    QFETCH(int, peakVoltage);
    QFETCH(qint64, peakCurrent);

    TestData data;
    for (int i = 0; i < voltages.size(); ++i)
        data.addMeasurementValues(sample(quint32(i) * 100, voltages[i], currents[i]),
                                  resetOnSignChange);
    // Voltage and current are compared as one pair, though they may come from different samples.
    QCOMPARE(data.getPeakValues(), qMakePair(qint32(peakVoltage), peakCurrent));
}

void TestTestData::tanDeltaLevel_data()
{
    QTest::addColumn<float>("precision");
    QTest::addColumn<QList<quint32>>("values");
    QTest::addColumn<quint32>("mean");
    QTest::addColumn<qint64>("stdDev");

    // A single value has a deviation of 0; the division by the number of values less one must not
    // take place.
    QTest::newRow("one value") << 1e-3f << QList<quint32> {1234} << 1234u << qint64(0);
    // The mean is 2000, the squares add up to 2000000, and divided by 2 - 1 the root is 1414.2,
    // cut to 1414.
    QTest::newRow("two values") << 1e-3f << QList<quint32> {1000, 3000} << 2000u << qint64(1414);
    // The plain mean is 50 and is raised to the floor of 99. The deviation is taken from the
    // raised mean: 59 and 39 squared make 5002, whose root is 70.7, cut to 70.
    QTest::newRow("mean floor 1e-4 is 99") << 1e-4f << QList<quint32> {40, 60} << 99u << qint64(70);
    // The sum of 2900 gives 966, which is raised to 1000. One value is 100 away from that, so
    // 10000 / 2 = 5000 and the root is cut to 70.
    QTest::newRow("mean floor 1e-3")
            << 1e-3f << QList<quint32> {1000, 900, 1000} << 1000u << qint64(70);
    // 3002 / 3 is cut to 1000 before the deviation is formed; the squares are then 0, 1 and 1, and
    // 2 / 2 gives 1.
    QTest::newRow("integer mean") << 1e-4f << QList<quint32> {1000, 1001, 1001} << 1000u
                                  << qint64(1);
    // The record in the middle enters neither the sum nor the number of values, so this is the
    // level 2000 and 4000 with n = 2.
    QTest::newRow("missing values do not count")
            << 1e-3f << QList<quint32> {2000, stPeriodicMeasurementValues::NoTanDelta, 4000}
            << 3000u << qint64(1414);
    // 55500 / 10 = 5550; the squares add up to 825000, and 825000 / 9 has the root 302.8, cut to
    // 302.
    QTest::newRow("ten values") << 1e-4f << QList<quint32> {5100, 5200, 5300, 5400, 5500,
                                                            5600, 5700, 5800, 5900, 6000}
                                << 5550u << qint64(302);
}

void TestTestData::tanDeltaLevel()
{
    QFETCH(float, precision);
    QFETCH(QList<quint32>, values);
    QFETCH(quint32, mean);
    QFETCH(qint64, stdDev);

    FakeContext context;
    context.precision = precision;
    TestData data(&context);
    for (quint32 value : values)
        data.addPeriodicMeasurementValues(period(value));
    // Without a call of resetTanDeltaValues() all values belong to one level, however many come.
    QCOMPARE(data.getTanDeltaSteps().size(), 1);
    QCOMPARE(data.getLastTanDeltaMean(), mean);
    QCOMPARE(data.getLastTanDeltaStdDev(), stdDev);
    // A record without a tan delta is left out of the statistics but is held in the list like the
    // others.
    QCOMPARE(data.periodicMeasurementValuesCount(), values.size());
}

void TestTestData::tanDeltaMatchesPerPeriodSum()
{
    // The level statistics are kept as running sums. For levels of the length
    // and spread a step test produces they must give exactly what summing the
    // single-precision terms (tan delta - mean)^2 over the level gives.
    FakeContext context;
    context.precision = 1e-4f;
    // The seed is fixed, so a level that fails comes up again in the next run.
    QRandomGenerator random(20240517);
    for (int level = 0; level < 200; ++level) {
        // A new object for each level keeps the values of earlier levels out of the sums.
        TestData data(&context);
        // The upper bounds are exclusive: the base is 20 to 19999 and the spread 1 to 999. A
        // spread of 1 adds 0 throughout, which gives a level without deviation. A low base with a
        // small spread falls below the mean floor.
        const quint32 base = random.bounded(20, 20000);
        const quint32 spread = random.bounded(1, 1000);
        const int count = random.bounded(2, 100);
        QVector<quint32> values;
        for (int i = 0; i < count; ++i) {
            values << base + random.bounded(spread);
            data.addPeriodicMeasurementValues(period(values.last()));
            // One value has no deviation, and size - 1 would be 0 as a divisor below.
            if (values.size() < 2)
                continue;

            quint64 sum = 0;
            for (quint32 v : values)
                sum += v;
            // Integer division cuts the mean, and 99 is the floor that belongs to the precision of
            // 1e-4 set above.
            const quint64 mean = qMax<quint64>(sum / quint64(values.size()), 99);
            float squares = 0;
            for (quint32 v : values) {
                // Kept in single precision on purpose, with the rounding of each term and of the
                // running sum; in double precision the result could differ by one after the cut to
                // an integer.
                const float d = float(v) - float(mean);
                squares += d * d;
            }
            const qint64 deviation = qint64(std::pow(squares / float(values.size() - 1), 0.5f));
            // Compared after each period from the second on, not just at the end of a level, since
            // the statistics can be read at any length.
            QCOMPARE(data.getLastTanDeltaMean(), quint32(mean));
            QCOMPARE(data.getLastTanDeltaStdDev(), deviation);
        }
    }
}

void TestTestData::tanDeltaLogLines()
{
    TestData data;
    data.addPeriodicMeasurementValues(period(1000));
    data.addPeriodicMeasurementValues(period(3000));
    QVERIFY(LogCapture::instance().sync());
    // The first period adds no lines, as the expected list begins with the second. Values are
    // logged in units of a millionth: 4000 / 2 = 2000 appears as 0.002 and the deviation 1414 as
    // 0.001414.
    QCOMPARE(LogCapture::instance().lines(QStringLiteral("TestData")),
             (QStringList {"8 DBG TestData::calcTanDeltaValues AvgTanDelta = 4000 / 2 = 0.002",
                           "8 DBG TestData::calcTanDeltaValues m_fStdDevTanDelta = 0.001414"}));
}

void TestTestData::tanDeltaLevelsInOrder()
{
    TestData data;
    // A record without a tan delta opens no level, so the voltage 777 does not appear in the
    // result.
    data.addPeriodicMeasurementValues(period(stPeriodicMeasurementValues::NoTanDelta, 777));
    QVERIFY(data.getTanDeltaSteps().isEmpty());

    data.addPeriodicMeasurementValues(period(1000, -5000000));
    data.addPeriodicMeasurementValues(period(3000, -5100000));
    // Closes the level but keeps it in the list; the next value opens the following one.
    data.resetTanDeltaValues();
    data.addPeriodicMeasurementValues(period(2000, 10000000));
    data.addPeriodicMeasurementValues(period(2000, 10000000));
    data.resetTanDeltaValues();
    // Comes straight after the close and has the voltage 1. The third level is opened by the next
    // record and must have 15000000.
    data.addPeriodicMeasurementValues(period(stPeriodicMeasurementValues::NoTanDelta, 1));
    data.addPeriodicMeasurementValues(period(4500, 15000000));

    // Each level takes the voltage of its first period (sign kept).
    QCOMPARE(steps(data.getTanDeltaSteps()),
             QStringLiteral("-5000000/2000/1414 10000000/2000/0 15000000/4500/0"));
    QCOMPARE(data.getLastTanDeltaMean(), 4500u);
}

void TestTestData::overflowLeavesStatisticsAlone()
{
    // Three levels of a step test, the first level long enough to run out of
    // the periodic list while the later ones are measured.
    QList<QList<quint32>> levels {
            {1000, 1100, 1200, 1300, 1400, 1500}, {2000, 2600, 2100, 2500}, {9000, 9500, 8000}};
    // Each value is followed by a record without one, so the list grows twice as fast as the
    // statistics. Closing after the last level too must not remove it from the result.
    auto feed = [&](TestData &data) {
        for (const QList<quint32> &level : levels) {
            for (quint32 value : level) {
                data.addPeriodicMeasurementValues(period(value));
                data.addPeriodicMeasurementValues(period(stPeriodicMeasurementValues::NoTanDelta));
            }
            data.resetTanDeltaValues();
        }
    };

    // Stays far below the cap and shows what the levels should be when no record is dropped.
    TestData reference;
    feed(reference);

    TestData capped;
    // The start time is needed here: the periodic list is trimmed along with the samples just when
    // these have stamps.
    capped.setTestDateTime(2, QDateTime::currentDateTimeUtc());
    // Two records before the overflow fix the length at which the list is held from then on.
    capped.addPeriodicMeasurementValues(period(stPeriodicMeasurementValues::NoTanDelta));
    capped.addPeriodicMeasurementValues(period(stPeriodicMeasurementValues::NoTanDelta));
    // Samples overflow: from now on the periodic list holds two records only.
    fillSamples(capped, TestData::MaxRecords + 1);
    feed(capped);
    QCOMPARE(capped.periodicMeasurementValuesCount(), 2);

    // Statistics worked out from the two records still held would differ here; they have to come
    // from sums kept apart from the list.
    QCOMPARE(steps(capped.getTanDeltaSteps()), steps(reference.getTanDeltaSteps()));
    // Pins the numbers themselves. The first level is 7500 / 6 = 1250 with squares of 175000, and
    // 175000 / 5 has the root 187.1; the third is 26500 / 3, cut to 8833.
    QCOMPARE(steps(reference.getTanDeltaSteps()),
             QStringLiteral("10000000/1250/187 10000000/2300/294 10000000/8833/763"));
}

void TestTestData::signalsCarryCopies()
{
    TestData data;
    const QDateTime start(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    data.setTestDateTime(2, start);
    // The spies store the arguments as they are emitted and are read after the reset, when the
    // lists no longer hold those records.
    QSignalSpy samples(&data, &TestData::updateMeasurementValues);
    QSignalSpy periods(&data, &TestData::updatePeriodicMeasurementValues);

    data.addMeasurementValues(sample(0, 42, 7), false);
    data.addMeasurementValues(sample(250, 43, 8), false);
    data.addPeriodicMeasurementValues(period(1500, 99, 250));
    data.addPeriodicMeasurementValues(period(stPeriodicMeasurementValues::NoTanDelta, 99, 500));
    data.addPeriodicMeasurementValues(period(1600, 99, 750));
    // Placed between the periods to show that the running index starts again with the new run.
    data.resetTestData();
    data.addPeriodicMeasurementValues(period(1700, 99, 250));

    // What the receivers got outlives the lists.
    QCOMPARE(samples.count(), 2);
    const auto second = samples.at(1).at(0).value<stMeasurementValues>();
    QCOMPARE(second.voltage, 43);
    QCOMPARE(second.timeStamp, start.addMSecs(250));
    QCOMPARE(periods.count(), 4);
    const auto record = periods.at(0).at(0).value<stPeriodicMeasurementValues>();
    QCOMPARE(record.tanDelta, 1500u);
    QCOMPARE(record.time, 250u);
    // Each record brings the running index of its tan-delta value as it was
    // when it was added: a record without a value repeats the index before,
    // and a new test counts from 1 again.
    QList<int> counts;
    for (const QList<QVariant> &emitted : periods)
        counts << emitted.at(1).toInt();
    QCOMPARE(counts, (QList<int> {1, 1, 2, 1}));
    QVERIFY(!data.hasMeasurementValues());
}

void TestTestData::directReceiverMayReadBack()
{
    // Both receivers run inside the add call because of the direct connection. A lock that cannot
    // be taken twice by one thread, still held while the signal goes out, would block here for
    // good. The record must also be in its list before the signal, or the receiver would read back
    // the state before it.
    TestData data;
    quint32 lastSeen = 0;
    int periodicSeen = 0;
    connect(
            &data, &TestData::updateMeasurementValues, this,
            [&](stMeasurementValues) { lastSeen = data.getLastMeasurementValues().elapsedTime; },
            Qt::DirectConnection);
    connect(
            &data, &TestData::updatePeriodicMeasurementValues, this,
            [&](stPeriodicMeasurementValues) {
                periodicSeen = data.getPeriodicMeasurementValues().size();
            },
            Qt::DirectConnection);
    data.addMeasurementValues(sample(300), false);
    data.addPeriodicMeasurementValues(period(1000));
    QCOMPARE(lastSeen, 300u);
    QCOMPARE(periodicSeen, 1);
}

void TestTestData::timeStampIndexes()
{
    TestData data;
    const QDateTime t = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 4; ++i)
        data.setTestDateTime(i, t.addSecs(i));
    // The valid indexes are 0 to 3. Setting 4 or -1 has no effect on the four stamps, and reading
    // them gives an invalid time.
    data.setTestDateTime(4, t.addSecs(100));
    data.setTestDateTime(-1, t.addSecs(100));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(data.getTestDateTime(i), t.addSecs(i));
    QVERIFY(!data.getTestDateTime(4).isValid());
    QVERIFY(!data.getTestDateTime(-1).isValid());
}

void TestTestData::description_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    // The stored text has 30 characters in all cases: 2 plus 28 blanks here, and 7 plus 23 in the
    // next row, where blanks and the tab are trimmed at both ends before filling up.
    QTest::newRow("two characters") << "ab"
                                    << "ab" + QString(28, QLatin1Char(' '));
    QTest::newRow("trimmed") << "  cable 7 \t"
                             << "cable 7" + QString(23, QLatin1Char(' '));
    // A text that is too long loses its end; the first 30 of the 40 characters stay.
    QTest::newRow("cut") << QString(40, QLatin1Char('x')) << QString(30, QLatin1Char('x'));
    QTest::newRow("empty") << "" << QString(30, QLatin1Char(' '));
}

void TestTestData::description()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    TestData data;
    data.setTestDescription(text);
    QCOMPARE(data.getTestDescription(), stored);
}

void TestTestData::faultValues()
{
    TestData data;
    const stFaultValues initial = data.getFaultValues();
    QCOMPARE(initial.faultTime, -1);
    QCOMPARE(initial.faultVoltage, -1);
    // The unset current is 4294967295 as a positive 64-bit number, not -1 like the two fields
    // before it. A check for an unset current has to use this value.
    QCOMPARE(initial.current, qint64(0xFFFFFFFFll));

    stFaultValues fault;
    fault.faultTime = 1234;
    fault.faultVoltage = 17000000;
    fault.current = -5;
    data.setFaultValues(fault);
    QCOMPARE(data.getFaultValues().faultVoltage, 17000000);
    QCOMPARE(data.getFaultValues().current, qint64(-5));
}

void TestTestData::fileLocations()
{
    TestData data;
    // Both locations are set before either is read, so a shared field would show up as b.vlf in
    // the first comparison.
    data.setExportFileLocation("a.vlf", "/USB/x");
    data.setHistoryFileLocation("b.vlf", "/mnt/mmc/y");
    QCOMPARE(data.getExportFileLocation(),
             qMakePair(QStringLiteral("a.vlf"), QStringLiteral("/USB/x")));
    QCOMPARE(data.getHistoryFileLocation(),
             qMakePair(QStringLiteral("b.vlf"), QStringLiteral("/mnt/mmc/y")));
}

void TestTestData::testResultLogsOnce()
{
    TestData data;
    data.setTestResult(4, 0, 0x3, false);
    // The same result again adds no line at all. Going back to 0 below logs the change but no
    // error line, so three lines remain of three calls.
    data.setTestResult(4, 0, 0x3, false);
    data.setTestResult(0, 0, 0, false);
    QCOMPARE(data.getTestResult(), 0);
    QVERIFY(LogCapture::instance().sync());
    QCOMPARE(LogCapture::instance().lines(),
             (QStringList {"7 METHOD TestData::setTestResult old: 0 new: 4",
                           "2 ERR :: [#04.03]  TestCancelled SCNotClosed HVConnector",
                           "7 METHOD TestData::setTestResult old: 4 new: 0"}));
}

void TestTestData::testResultOf62kVUnit()
{
    FakeContext context;
    context.maxVoltageKV = 62;
    context.sourceStatus = 0x7FFF0303; // only the low 16 bits count
    TestData data(&context);
    data.setTestResult(22, 21, 1023, true);
    // Result 1 is written at the INF level and without a code, while the others in this test are
    // errors with their number in brackets.
    data.setTestResult(1, 21, 1023, true);
    // Changed through the context that the data points to, without a new object: the calls from
    // here on belong to a 44 kV unit.
    context.maxVoltageKV = 44;
    data.setTestResult(24, 21, 1023, true);
    // Both cable values have to be in place before the call with 17, which writes its line at
    // once.
    data.setCableResistance(0);
    data.setCableCapacitance(5);
    data.setTestResult(17, 21, 1023, true);
    QVERIFY(LogCapture::instance().sync());
    QCOMPARE(LogCapture::instance().lines(),
             (QStringList {"7 METHOD TestData::setTestResult old: 0 new: 22",
                           "2 ERR :: [#22.03]  Timeout HVGenNotStarted State: Release Error: PFC "
                           "Over Load",
                           "7 METHOD TestData::setTestResult old: 22 new: 1",
                           "4 INF :: TestFinishedSuccess",
                           "7 METHOD TestData::setTestResult old: 1 new: 24",
                           "2 ERR :: [#24]  HVGenDisabled",
                           "7 METHOD TestData::setTestResult old: 24 new: 17",
                           "2 ERR :: [#17.02]  Overload TestObjectUnableCharge"}));
}

void TestTestData::resetTestData()
{
    TestData data;
    const QDateTime t = QDateTime::currentDateTimeUtc();
    // All four stamps get the same valid time, so the checks below show which of them the reset
    // clears.
    for (int i = 0; i < 4; ++i)
        data.setTestDateTime(i, t);
    data.addMeasurementValues(sample(0, -70, 9), false);
    data.addPeriodicMeasurementValues(period(1000));
    data.addPeriodicMeasurementValues(period(1200));
    stFaultValues fault;
    fault.faultTime = 5;
    data.setFaultValues(fault);
    data.setExportFileLocation("e", "d");
    data.setHistoryFileLocation("h", "d");
    data.setCableResistance(10);
    data.setCableCapacitance(20);
    data.setTestDescription("cable");
    data.setTestResult(5, 0, 1023, false);

    data.resetTestData();

    QVERIFY(!data.hasMeasurementValues());
    QCOMPARE(data.periodicMeasurementValuesCount(), 0);
    QCOMPARE(data.getPeakValues(), qMakePair(qint32(0), qint64(0)));
    QVERIFY(data.getTanDeltaSteps().isEmpty());
    QCOMPARE(data.getFaultValues().faultTime, -1);
    QCOMPARE(data.getExportFileLocation(), qMakePair(QString(), QString()));
    // The reset clears the export location but keeps the history location, the test result and
    // time stamp 1. Code that starts a new run has to replace those itself if they must not carry
    // over.
    QCOMPARE(data.getHistoryFileLocation(), qMakePair(QStringLiteral("h"), QStringLiteral("d")));
    QCOMPARE(data.getCableResistance(), qint64(0));
    QCOMPARE(data.getCableCapacitance(), 0);
    QCOMPARE(data.getTestDescription(), QString(30, QLatin1Char(' ')));
    QCOMPARE(data.getTestResult(), 5);
    QVERIFY(!data.getTestDateTime(0).isValid());
    QCOMPARE(data.getTestDateTime(1), t);
    QVERIFY(!data.getTestDateTime(2).isValid());
    QVERIFY(!data.getTestDateTime(3).isValid());

    // The next period opens a new level.
    data.addPeriodicMeasurementValues(period(3000));
    // The old level held 1000 and 1200; carried on, it would give a mean of 1733 instead of 3000
    // and a deviation above 0.
    QCOMPARE(steps(data.getTanDeltaSteps()), QStringLiteral("10000000/3000/0"));
}

void TestTestData::stressFromSeveralThreads()
{
    FakeContext context;
    TestData data(&context);

    // A receiver in another thread, as the screens are.
    QThread receiverThread;
    QObject receiver;
    // Has to happen before the connections are used: a queued call runs in the thread the receiver
    // belongs to.
    receiver.moveToThread(&receiverThread);
    std::atomic<int> received {0};
    connect(
            &data, &TestData::updateMeasurementValues, &receiver,
            [&](stMeasurementValues) { ++received; }, Qt::QueuedConnection);
    connect(
            &data, &TestData::updatePeriodicMeasurementValues, &receiver,
            [&](stPeriodicMeasurementValues) { ++received; }, Qt::QueuedConnection);
    // Started before the writers; calls queued from now on are handled while the samples are still
    // coming.
    receiverThread.start();

    constexpr int kSamples = 6000;
    std::atomic<bool> stop {false};
    std::atomic<int> disorder {0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { // the test sequence
        for (int i = 0; i < kSamples; ++i) {
            // The sign changes with each sample and the flag is set, so the peaks are started
            // afresh all the time while other threads read them.
            data.addMeasurementValues(sample(quint32(i) * 100, i % 2 ? 5 : -5, i), true);
            // Each tenth sample brings a period, 600 in all. Its time is the loop counter, which
            // never goes back.
            if (i % 10 == 0)
                data.addPeriodicMeasurementValues(period(1000 + quint32(i % 700), 100, quint32(i)));
            if (i % 500 == 0)
                data.resetTanDeltaValues();
        }
    });
    threads.emplace_back([&] { // the data model: results, faults, a reset now and then
        for (int i = 0; !stop.load(); ++i) {
            // Runs through the results 0 to 36 with the flag alternating, so texts for the log are
            // made while the lists change.
            data.setTestResult(i % 37, 0, 1023, (i & 1) != 0);
            stFaultValues fault;
            fault.faultTime = i;
            data.setFaultValues(fault);
            data.setTestDescription(QString::number(i));
            data.setCableCapacitance(i);
            // Index 2 is among the four, so the base of the sample stamps moves while samples are
            // being added and read.
            data.setTestDateTime(i % 4, QDateTime::currentDateTimeUtc());
            if (i % 200 == 0)
                data.resetTestData();
            QThread::usleep(20);
        }
    });
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] { // the screens and the file writer
            while (!stop.load()) {
                const QVector<stMeasurementValues> list = data.getMeasurementValues();
                // A reset empties the list, but the writer's counter goes on rising. A snapshot
                // must therefore be strictly ascending whenever it is taken; an equal or smaller
                // time means a torn or mixed list.
                for (int i = 1; i < list.size(); ++i) {
                    if (list[i].elapsedTime <= list[i - 1].elapsedTime)
                        ++disorder;
                }
                const QVector<stPeriodicMeasurementValues> periodic =
                        data.getPeriodicMeasurementValues();
                for (int i = 1; i < periodic.size(); ++i) {
                    if (periodic[i].time <= periodic[i - 1].time)
                        ++disorder;
                }
                data.getLastMeasurementValues();
                data.getPeakValues();
                data.getTanDeltaSteps();
                data.getLastTanDeltaStdDev();
                data.getTestDescription().size();
                data.getFaultValues();
                data.getTestResult();
                QThread::usleep(100);
            }
        });
    }
    // Only the first thread ends by itself. The others loop until stop is set, so joining one of
    // them before that would never return.
    threads.front().join();
    stop = true;
    for (std::size_t t = 1; t < threads.size(); ++t)
        threads[t].join();

    // Compared after all joins, because QCOMPARE leaves the function on failure and a std::thread
    // still joinable would then end the program.
    QCOMPARE(disorder.load(), 0);
    QVERIFY(data.measurementValuesCount() <= TestData::MaxRecords);
    QCOMPARE(data.getTestDescription().size(), 30);
    // Some queued calls may still be waiting, so the count is polled for up to 15 seconds. 6000
    // samples and 600 periods make 6600; the resets in between must not cost a signal, since each
    // one carries its own copy.
    QTRY_COMPARE_WITH_TIMEOUT(received.load(), kSamples + kSamples / 10, 15000);
    // The thread has to be finished before receiver and receiverThread leave the scope; destroying
    // a QThread that still runs ends the program.
    receiverThread.quit();
    QVERIFY(receiverThread.wait(10000));
}

// Runs without a GUI; the include below brings in the code moc makes for the Q_OBJECT class
// declared in this source.
QTEST_GUILESS_MAIN(TestTestData)
#include "tst_testdata.moc"
