// What a finished test adds to the operating statistics, and the summary of
// its currents and tan-delta values.

#include "OperatingModes.h"
#include "TestStatistics.h"

#include <QtTest/QtTest>

using namespace TestStatistics;
using Counters = QList<QPair<int, int>>;

// Must stand at global scope and ahead of the test class, because the data column and QFETCH use
// Inputs as a meta-type. Counters needs no such line, since Qt handles lists and pairs of known
// types itself.
Q_DECLARE_METATYPE(TestStatistics::Inputs)

namespace {

// A fixed start keeps the results independent of the clock.
const QDateTime kStart(QDate(2026, 3, 3), QTime(10, 0, 0));

// The common starting point of the counter rows; each row then overrides just what it is about.
Inputs vlfRun(qint64 durationMs)
{
    Inputs in;
    in.testTimeStart = kStart;
    in.testTimeEnd = kStart.addMSecs(durationMs);
    in.mode = OperatingModes::OM_VlfWavor;
    in.identification.maxVoltagePeak = 40000000;
    in.identification.maxVoltage = 28000000;
    in.identification.secondVoltage = 100; // rated output 2.8e9 (mV x nA)
    in.voltage = 30000000;                 // 75 % of the peak rating
    return in;
}

// The current is given in nA. The tan delta is in millionths, so 2000 is reported as 0.00200.
stPeriodicMeasurementValues period(qint64 currentNa, quint32 tanDelta, qint32 voltage = 0)
{
    stPeriodicMeasurementValues p;
    p.voltage = voltage;
    p.current = currentNa;
    p.tanDelta = tanDelta;
    return p;
}

} // namespace

class TestTestStatistics : public QObject
{
    Q_OBJECT

private slots:
    void duration_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("minutes");
        // Rounding happens in two stages, first to seconds and then to minutes: 19:29.6 becomes
        // 19:30 and then 20, while 19:29.4 becomes 19:29 and then 19. Rounding the milliseconds
        // straight to minutes would give 19 for both.
        QTest::newRow("19:29.6 counts 20") << kStart << kStart.addMSecs(19 * 60000 + 29600) << 20;
        QTest::newRow("19:29.4 counts 19") << kStart << kStart.addMSecs(19 * 60000 + 29400) << 19;
        QTest::newRow("one hour") << kStart << kStart.addSecs(3600) << 60;
        QTest::newRow("60:31") << kStart << kStart.addSecs(3631) << 61;
        // An unusable pair of times must count as 0 minutes, never as a negative duration.
        QTest::newRow("end not valid") << kStart << QDateTime() << 0;
        QTest::newRow("start not valid") << QDateTime() << kStart << 0;
        QTest::newRow("end before start") << kStart << kStart.addSecs(-120) << 0;
    }
    void duration()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, minutes);
        QCOMPARE(durationMinutes(from, to), minutes);
    }

    void counters_data()
    {
        QTest::addColumn<Inputs>("in");
        QTest::addColumn<Counters>("expected");

        Inputs twenty = vlfRun(19 * 60000 + 29600);
        // The index is the temperature plus 128, which leaves room for negative readings. The
        // counters come out in rising index order, so the 2 minutes at -5 stand first and the 3
        // minutes at 60 last, as separate entries although both use 0x205.
        twenty.temperatureMinutes[128 + 25] = 15;
        twenty.temperatureMinutes[128 - 5] = 2;
        twenty.temperatureMinutes[128 + 45] = 1;
        twenty.temperatureMinutes[128 + 60] = 3;
        QTest::newRow("VLF run of 20 minutes")
                << twenty << Counters {{0x205, 2}, {0x202, 15}, {0x203, 1},  {0x205, 3},
                                       {0x402, 1}, {0x207, 20}, {0x201, 20}, {0x115, 1}};

        Inputs hour = vlfRun(3600000);
        hour.voltage = 38000000;                                 // 95 %
        // The second period gives 30 x 28000000 = 8.4e8, which is 30 % of the rated 2.8e9. The
        // idle first period must not pull this down; an average would give 15 %.
        hour.periodic = {period(0, 1), period(30, 1, 28000000)}; // output 30 %
        hour.hasLoadDetection = true;
        // One below the boundary: 1999 is counted under 0x309, and 2000 in the next row under
        // 0x30A.
        hour.capacitance = 1999;
        QTest::newRow("one hour at 95 %, 30 % output, 1999 nF")
                << hour << Counters {{0x404, 1},  {0x209, 60}, {0x20B, 60},
                                     {0x309, 60}, {0x201, 60}, {0x115, 1}};

        // 3631 s are 60:31 and round to 61 minutes, just past the hour, so 0x405 is counted here
        // instead of 0x404.
        Inputs longer = vlfRun(3631000);
        longer.voltage = 10000000; // 25 %
        longer.hasLoadDetection = true;
        longer.capacitance = 2000;
        QTest::newRow("61 minutes, 2000 nF")
                << longer
                << Counters {{0x405, 1}, {0x206, 61}, {0x30A, 61}, {0x201, 61}, {0x115, 1}};

        // The voltage of vlfRun() is still set, yet no voltage counter may appear in this mode.
        Inputs sheath = vlfRun(5 * 60000);
        sheath.mode = OperatingModes::OM_SheathTest;
        sheath.hasLoadDetection = false;
        sheath.temperatureMinutes[128 + 50] = 4;
        QTest::newRow("sheath test: no voltage band")
                << sheath << Counters {{0x204, 4}, {0x401, 1}, {0x201, 5}, {0x114, 1}};

        Inputs noRating = vlfRun(60000);
        // With a peak rating of 0 no percentage can be formed; the run is then counted under
        // 0x209, like the run at 95 %.
        noRating.identification.maxVoltagePeak = 0;
        QTest::newRow("unit without rating: top band")
                << noRating << Counters {{0x401, 1}, {0x209, 1}, {0x201, 1}, {0x115, 1}};

        // 29 s round to 0 minutes, and then the recorded temperature minute is dropped as well.
        Inputs tooShort = vlfRun(29000);
        tooShort.temperatureMinutes[128 + 20] = 1;
        QTest::newRow("under half a minute: mode only") << tooShort << Counters {{0x115, 1}};

        Inputs noMode = vlfRun(29000);
        noMode.mode = 0;
        QTest::newRow("no mode, no duration: nothing") << noMode << Counters {};
    }
    void counters()
    {
        QFETCH(Inputs, in);
        QFETCH(Counters, expected);
        // Compares lists, so the order of the counters is checked along with their values.
        QCOMPARE(operatingCounters(in), expected);
    }

    void currentSummary()
    {
        // The mean is 5000000 / 3 nA, printed as 1666 uA. The variances are taken from this cut
        // value: 2600 - 1666 = 934 and 1666 - 900 = 766. The tan delta keeps its fraction until
        // printing: 2166.67 gives 0.00217, and the distances 1333.33 and 1166.67 give 0.00133 and
        // 0.00117.
        const QVector<stPeriodicMeasurementValues> three = {
                period(1500000, 2000), period(2600000, 3500), period(900000, 1000)};
        QCOMPARE(currentSummaryLines(OperatingModes::OM_VlfWavor, 1, three),
                 QStringList({QStringLiteral("first period amperage value = 1500 uA (RMS)"),
                              QStringLiteral("last but one period amperage value = 2600 uA (RMS)"),
                              QStringLiteral("first period Tan Delta value = 0.00200"),
                              QStringLiteral("last but one period Tan Delta value = 0.00350"),
                              QStringLiteral("average amperage value = 1666 uA (RMS)"),
                              QStringLiteral("maximal positive variance of amperage value = 934 "
                                             "uA (RMS)"),
                              QStringLiteral("maximal negative variance of amperage value = 766 "
                                             "uA (RMS)"),
                              QStringLiteral("average Tan Delta value = 0.00217"),
                              QStringLiteral("maximal positive variance of Tan Delta value = "
                                             "0.00133"),
                              QStringLiteral("maximal negative variance of Tan Delta value = "
                                             "0.00117")}));

        QVector<stPeriodicMeasurementValues> leakage = three;
        // One period without a tan delta removes all five tan delta lines and leaves the five for
        // the current.
        leakage[0].tanDelta = stPeriodicMeasurementValues::NoTanDelta;
        QCOMPARE(currentSummaryLines(OperatingModes::OM_VlfWavor, 2, leakage).size(), 5);

        // Three reasons for no summary at all: fewer than three periods, a result of 5, and the
        // step test mode.
        QVERIFY(currentSummaryLines(OperatingModes::OM_VlfWavor, 1, three.mid(0, 2)).isEmpty());
        QVERIFY(currentSummaryLines(OperatingModes::OM_VlfWavor, 5, three).isEmpty());
        QVERIFY(currentSummaryLines(OperatingModes::OM_TanDeltaStepTest, 1, three).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTestStatistics)
#include "tst_teststatistics.moc"
