// The report lines of a test, field by field, from a data model filled as a
// test would leave it.

#include "DataModelFixture.h"
#include "LogCapture.h"
#include "TLog.h"
#include "TestData.h"

#include <QtTest/QtTest>

using namespace TestControl;

namespace {

// Indexes count from 0, and index 0 is the name of the part. A text that itself contained the
// separator would shift all later fields.
QStringList fields(const QString &line)
{
    return line.split(QStringLiteral("; "));
}

} // namespace

class TestTLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void helpers()
    {
        // Hours are padded to two digits but not cut, so runs of 100 hours and more keep their
        // full number.
        QCOMPARE(TLog::formatDuration(1, 2, 5), QStringLiteral("01:02:05"));
        QCOMPARE(TLog::formatDuration(123, 0, 59), QStringLiteral("123:00:59"));
        // Both limits belong to the printable range: exactly 100M and exactly 1M are shown as
        // numbers, and one unit beyond turns them into ">100M" and "<1M". Values between are cut,
        // not rounded, so 37.999...M reads 37M.
        QCOMPARE(TLog::resistanceText(100000000000ull), QStringLiteral("100M"));
        QCOMPARE(TLog::resistanceText(100000000001ull), QStringLiteral(">100M"));
        QCOMPARE(TLog::resistanceText(1000000000ull), QStringLiteral("1M"));
        QCOMPARE(TLog::resistanceText(999999999ull), QStringLiteral("<1M"));
        QCOMPARE(TLog::resistanceText(37999999999ull), QStringLiteral("37M"));
    }

    void part1DescribesDeviceUnitAndSettings()
    {
        DataModelFixture f;
        f.enter(OperatingModes::OM_VlfWavor, {OperatingModes::OM_VlfWavor});
        DataModell &dm = f.dm();
        // Slot 0 supplies the date and time of part 1; the tests below use slot 2 for part 2 and
        // slot 3 for part 3.
        dm.getTestData()->setTestDateTime(0, QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7)));
        dm.editSettings().voltageType(eVoltageType::PEAK).apply();
        dm.editSettings().voltage(12500000).apply();
        dm.editSettings().frequency(100).apply();
        dm.setTestTime(75);
        stTestTime time;
        // 75 minutes and 9 seconds must come out as 01:15:09. The seconds show that the line uses
        // the effective time and not the 75 whole minutes set above.
        time.minutes = 75;
        time.seconds = 9;
        dm.runValues()->setEffectiveTestTime(time);
        // The gains are stored in ten-thousandths and printed with three decimals: 10123 becomes
        // 1.012 and 9990 becomes 0.999.
        dm.setHVUnitParam(HVP_CalibrationGainU, 10123);
        dm.setHVUnitParam(HVP_CalibrationGainI, 9990);

        TLog log(&dm);
        // Cleared right before the record is written, so that the count at the end sees this
        // record alone.
        LogCapture::instance().clear();
        QVERIFY(log.createLogPart1());
        const QString line = log.part1Line();
        QVERIFY(line.startsWith(QStringLiteral("Part1; 03/03/2026; 09:05:07; ")));
        const QStringList f1 = fields(line);
        QCOMPARE(f1.size(), 19);
        // Version codes match field numbers counted from 1, hence the index code - 1. Code 7 is
        // the one read with 1 as its second argument.
        for (int code = 4; code <= 9; ++code)
            QCOMPARE(f1.at(code - 1), dm.getVersionByCode(code, code == 7 ? 1 : 0));
        QCOMPARE(f1.at(10), dm.getSerialNumber());
        // Indexes 11 to 18, the last eight of the 19 fields. 12500000 is printed as 12.5 and
        // frequency 100 as 0.10.
        QCOMPARE(f1.mid(11), (QStringList {QStringLiteral("12.5"), QStringLiteral("PEAK"),
                                           QStringLiteral("0.10"), QStringLiteral("01:15:09"),
                                           dm.getOperatingModeName(), QStringLiteral("OFF"),
                                           QStringLiteral("1.012"), QStringLiteral("0.999")}));
        // Frequency chosen by the unit.
        dm.editSettings().frequency(0).apply();
        // Index 13 is the third of the settings fields, where 0.10 stood before.
        QCOMPARE(fields(log.part1Line()).at(13), QStringLiteral("AUTO"));

        QVERIFY(LogCapture::instance().sync());
        // The text still holds the frequency from before the change to AUTO. Exactly one match
        // shows that createLogPart1() logged it once and that the calls of part1Line() logged
        // nothing.
        QCOMPARE(LogCapture::instance().lines(QStringLiteral("TLog")).filter(line).size(), 1);
    }

    void part1MarksThePolarityOfDirectVoltageModes()
    {
        DataModelFixture f;
        f.enter(OperatingModes::OM_DAC, {OperatingModes::OM_DAC});
        f.dm().editSettings().polarity(eVoltagePolarity::Negative).apply();
        TLog log(&f.dm());
        // The same TLog object is asked again after each change of polarity, so the line has to be
        // built from the model's current state.
        QCOMPARE(fields(log.part1Line()).at(15), f.dm().getOperatingModeName() + QLatin1Char('-'));
        f.dm().editSettings().polarity(eVoltagePolarity::Positive).apply();
        QCOMPARE(fields(log.part1Line()).at(15), f.dm().getOperatingModeName() + QLatin1Char('+'));
    }

    void part2WithAndWithoutLoadDetection()
    {
        DataModelFixture f;
        f.enter(OperatingModes::OM_VlfWavor,
                {OperatingModes::OM_VlfWavor, OperatingModes::OM_SheathTest});
        DataModell &dm = f.dm();
        dm.getTestData()->setTestDateTime(2, QDateTime(QDate(2026, 3, 3), QTime(9, 6, 1)));
        // The numbers are bit positions: 4 + 16 + 32 + 512 + 4096 = 4660, which is 0x1234.
        dm.setHVUnitState(word({2, 4, 5, 9, 12}));
        dm.getTestData()->setCableResistance(100000000000ll);
        dm.getTestData()->setCableCapacitance(1234);
        dm.runValues()->setEffectiveFrequency(100);
        TLog log(&dm);
        QVERIFY(dm.settingsView()->hasLoadDetection());
        QCOMPARE(log.part2Line(), QStringLiteral("Part2; 09:06:01; 0x00001234; 100M; 1.234; 0.10"));

        // The resistance and capacitance set above stay in the model; the line must leave out both
        // fields because this mode has no load detection.
        f.dm().changeOperatingMode(OperatingModes::OM_SheathTest);
        runPending();
        QVERIFY(!dm.settingsView()->hasLoadDetection());
        QCOMPARE(log.part2Line(), QStringLiteral("Part2; 09:06:01; 0x00001234; 0.10"));
    }

    void part3Outcomes_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("faultTime");
        QTest::addColumn<QString>("toEnd");
        QTest::addColumn<QString>("faultVoltage");
        // The last live sample was taken 3725.499 s into the test.
        QTest::newRow("success") << 1 << 4000 << "00:00:00"
                                 << "0";
        // A fault time of -1 means that none was recorded, so the time to the end is given as
        // "Unknown." while the fault voltage is still printed.
        QTest::newRow("breakdown, no fault time") << 5 << -1 << "Unknown."
                                                  << "12.3";
        // 61500 ms are rounded up to 62 s. The fault time counts here, not the last sample.
        QTest::newRow("breakdown") << 5 << 61500 << "00:01:02"
                                   << "12.3";
        // This result takes the time of the last sample and ignores the fault time of 4000:
        // 3725499 ms round to 3725 s, which is 01:02:05.
        QTest::newRow("overcurrent") << 6 << 4000 << "01:02:05"
                                     << "12.3";
        // Takes the sample's time too, but prints 0 although a fault voltage is present in the
        // model.
        QTest::newRow("cancel") << 2 << 4000 << "01:02:05"
                                << "0";
    }

    // A test a client's release or the loss of its link ended keeps the
    // result peers and files know, and its record line names the link, not
    // the operator; the next result stored without a cause has its own text.
    void part3NamesTheCause()
    {
        DataModelFixture f;
        f.enter(OperatingModes::OM_VlfWavor, {OperatingModes::OM_VlfWavor});
        DataModell &dm = f.dm();
        dm.getTestData()->setTestDateTime(3, QDateTime(QDate(2026, 3, 3), QTime(10, 7, 2)));
        dm.setHVUnitState(word({2, 4, 5, 9, 12}));
        dm.hvUnitStateHolder()->latchHVUnitState();
        const QString cause = QStringLiteral("Test ended: remote control released by 127.0.0.9");
        // The result code stays 2; the cause replaces just the text after "[#02]".
        QVERIFY(dm.getTestData()->setTestResultUnless(2, nullptr, nullptr,
                                                      OperatingModes::OM_VlfWavor, 0, true, cause));
        QCOMPARE(dm.getTestResult(), 2);
        const QString line = TLog(&dm).part3Line();
        QVERIFY2(line.startsWith(QStringLiteral("Part3; 10:07:02; [#02] ") + cause + "; "),
                 qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("operator")), qPrintable(line));

        // Stores result 0 in between, then 2 again without a cause. The old cause must not cling
        // to the new result, so the line has to show the standard text.
        QVERIFY(dm.getTestData()->setTestResultUnless(0, nullptr, nullptr,
                                                      OperatingModes::OM_VlfWavor, 0, true));
        QVERIFY(dm.getTestData()->setTestResultUnless(2, nullptr, nullptr,
                                                      OperatingModes::OM_VlfWavor, 0, true));
        stTestErrorInfo info;
        info.result = 2;
        info.operatingMode = OperatingModes::OM_VlfWavor;
        info.hasLoadDetection = true;
        QVERIFY(TLog(&dm).part3Line().contains(TestData::testErrorMessage(info, true)));
    }

    void part3Outcomes()
    {
        QFETCH(int, result);
        QFETCH(int, faultTime);
        DataModelFixture f;
        f.enter(OperatingModes::OM_VlfWavor, {OperatingModes::OM_VlfWavor});
        DataModell &dm = f.dm();
        dm.getTestData()->setTestDateTime(3, QDateTime(QDate(2026, 3, 3), QTime(10, 7, 2)));
        stMeasurementValues sample;
        // In milliseconds; all rows share this sample, and the result decides whether its time is
        // used.
        sample.elapsedTime = 3725499;
        dm.addMeasurementValues(sample);
        stFaultValues fault;
        fault.faultTime = faultTime;
        fault.faultVoltage = 12300000;
        dm.setFaultValues(fault);
        // Set first and latched afterwards, so the latch takes this state. Part 3 prints it with
        // four hex digits, where part 2 uses eight.
        dm.setHVUnitState(word({2, 4, 5, 9, 12}));
        dm.hvUnitStateHolder()->latchHVUnitState();
        QVERIFY(dm.setTestResult(result));

        // The expected text comes from TestData::testErrorMessage(), so this test checks the
        // choice and place of the fields, not the wording. The safety circuit bits are read from
        // the model to give the message the same input.
        stTestErrorInfo info;
        info.result = result;
        info.operatingMode = OperatingModes::OM_VlfWavor;
        info.safetyCircuitBits = unsigned(dm.safetyCircuitHolder()->getSafetyCircuitErrorState());
        info.hasLoadDetection = true;
        QFETCH(QString, toEnd);
        QFETCH(QString, faultVoltage);
        const QString expected = QStringLiteral("Part3; 10:07:02; ") +
                                 TestData::testErrorMessage(info, true) + QStringLiteral("; ") +
                                 toEnd + QStringLiteral("; ") + faultVoltage +
                                 QStringLiteral("; 0x1234");
        QCOMPARE(TLog(&dm).part3Line(), expected);
    }
};

QTEST_GUILESS_MAIN(TestTLog)
#include "tst_tlog.moc"
