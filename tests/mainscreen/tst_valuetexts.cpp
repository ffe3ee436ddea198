// The texts in which the main screen and the test dialogs show values.
#include "ValueTexts.h"

#include <QtTest/QtTest>


// Some tables hold raw input and others the finished result: valueColumn, clockAndChartNumbers and
// dialogNumbers call the functions while their rows are built. That lets one comparing slot serve
// functions with different parameter types.
class TestValueTexts : public QObject
{
    Q_OBJECT

private slots:
    void enumerationTexts()
    {
        QCOMPARE(voltageTypeText(eVoltageType::RMS), QStringLiteral("RMS"));
        QCOMPARE(voltageTypeText(eVoltageType::PEAK), QStringLiteral("PEAK"));
        // The text is spelled as UTF-8 bytes and decoded at run time, so it does not depend on how
        // the compiler reads the source. The U ends the hex escape before it; a letter from A to F
        // there would become part of the escape.
        QCOMPARE(voltageTypeText(eVoltageType::FACTOR),
                 QString::fromUtf8("x\xC2\xB7U\xE2\x82\x80"));
        QCOMPARE(voltageTypeText(eVoltageType::PEAKRMS), QStringLiteral("|U|"));
        QCOMPARE(voltageTypeText(eVoltageType::NONE), QStringLiteral("Unknown"));
        // The cast passes a number for which no text is expected of its own, so it has to reach
        // the fallback.
        QCOMPARE(voltageTypeText(static_cast<eVoltageType>(3)), QStringLiteral("Unknown"));

        // Codes must match exactly and are not rounded to a neighbour: 333 has a text, 334 has
        // none. Zero and negative codes fall back as well.
        const QList<QPair<int, QString>> duty = {{200, "1:4"},     {250, "1:3"},   {333, "1:2"},
                                                 {500, "1.5:0.5"}, {667, "0.5:1"}, {0, "Unknown"},
                                                 {334, "Unknown"}, {-1, "Unknown"}};
        for (const auto &[code, text] : duty)
            QCOMPARE(dutyCycleText(code), text);

        QCOMPARE(cosRectTypeText(0), QStringLiteral("Synth"));
        QCOMPARE(cosRectTypeText(1), QStringLiteral("Real"));
        QCOMPARE(cosRectTypeText(2), QStringLiteral("Auto"));
        QCOMPARE(cosRectTypeText(3), QStringLiteral("Unknown"));
        QCOMPARE(cosRectTypeText(-1), QStringLiteral("Unknown"));

        QCOMPARE(rampModeText(eVoltageRampMode::RampAuto), QStringLiteral("RampAuto"));
        QCOMPARE(rampModeText(eVoltageRampMode::RampManual), QStringLiteral("RampManual"));
        QCOMPARE(rampModeText(eVoltageRampMode::RampOff), QStringLiteral("RampOff"));
        QCOMPARE(rampModeText(static_cast<eVoltageRampMode>(7)), QStringLiteral("Unknown"));
    }

    // Millihertz become hertz with two significant digits and without trailing zeros: 667 gives
    // 0.67, 1234 gives 1.2 and 100 gives 0.1.
    void frequency_data()
    {
        QTest::addColumn<quint32>("mHz");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.1") << 100u << "0.1 Hz";
        QTest::newRow("0.67") << 667u << "0.67 Hz";
        QTest::newRow("0.02") << 20u << "0.02 Hz";
        QTest::newRow("1.5") << 1500u << "1.5 Hz";
        QTest::newRow("two digits only") << 1234u << "1.2 Hz";
        QTest::newRow("50 Hz") << 50000u << "50 Hz";
        // 120 needs three digits before the point but only two are significant, so the general
        // number format changes to an exponent. 50 fits and stays plain.
        QTest::newRow("scientific is shorter") << 120000u << "1.2e+02 Hz";
        QTest::newRow("none") << 0u << "0 Hz";
    }

    void frequency()
    {
        QFETCH(quint32, mHz);
        QFETCH(QString, text);
        QCOMPARE(formatFrequency(mHz), text);
    }

    void capacitance_data()
    {
        QTest::addColumn<quint64>("nF");
        QTest::addColumn<QString>("text");
        QTest::newRow("250") << quint64(250) << "250 nF";
        QTest::newRow("57") << quint64(57) << "57 nF";
        QTest::newRow("1") << quint64(1) << "1 nF";
        QTest::newRow("99") << quint64(99) << "99 nF";
        QTest::newRow("100") << quint64(100) << "100 nF";
        // Zero is shown as below the smallest step, not as a measured "0 nF".
        QTest::newRow("0") << quint64(0) << "<1 nF";
        // Above the nF range the unit changes and three significant digits are shown: 1500 nF is
        // 1.50 in the larger unit, 12345 nF is 12.3.
        QTest::newRow("1500") << quint64(1500) << QStringLiteral("1.50 \u00B5F");
        QTest::newRow("12345") << quint64(12345) << QStringLiteral("12.3 \u00B5F");
        // 100000000000 nF is exactly 100 F. The limit itself still counts as a value, and one nF
        // more gives the ">" text. The two blanks before the F are part of the expected text.
        QTest::newRow("100 F") << quint64(100000000000) << "100  F";
        QTest::newRow("above 100 F") << quint64(100000000001) << ">100  F";
        // The largest input must end in the same text, so scaling it may not wrap around.
        QTest::newRow("largest") << std::numeric_limits<quint64>::max() << ">100  F";
    }

    void capacitance()
    {
        QFETCH(quint64, nF);
        QFETCH(QString, text);
        QCOMPARE(formatCapacitance(nF), text);
    }

    void resistance_data()
    {
        QTest::addColumn<qint64>("mOhm");
        QTest::addColumn<QString>("text");
        // This is the ohm sign, U+2126, and not the Greek capital omega, which looks the same.
        // QString compares code units, so the two would differ.
        const QString ohm = QStringLiteral("\u2126");
        // The input is in milliohms, so 1000000000 is 1 M. The plus binds tighter than the stream
        // operator, so the text is joined before it enters the row.
        QTest::newRow("25 M") << qint64(25000000000) << "25.0 M" + ohm;
        QTest::newRow("1 M") << qint64(1000000000) << "1.00 M" + ohm;
        QTest::newRow("100 M") << qint64(100000000000) << "100 M" + ohm;
        QTest::newRow("500 mOhm") << qint64(500) << "<1.00 M" + ohm;
        // The shown range is 1 M to 100 M with both ends included. One milliohm outside it gives a
        // "<" or ">" text, and negative input counts as too small.
        QTest::newRow("just below 1 M") << qint64(999999999) << "<1.00 M" + ohm;
        QTest::newRow("negative") << qint64(-5) << "<1.00 M" + ohm;
        QTest::newRow("above 100 M") << qint64(100000000001) << ">100 M" + ohm;
    }

    void resistance()
    {
        QFETCH(qint64, mOhm);
        QFETCH(QString, text);
        QCOMPARE(formatResistance(mOhm), text);
    }

    void tanDeltaPresence()
    {
        stPeriodicMeasurementValues v;
        QVERIFY(!hasTanDeltaValue(nullptr));
        // A default-constructed record has no tan delta. Its initial value must therefore differ
        // from the 0 and the 999999999 set below, which both count as measured.
        QVERIFY(!hasTanDeltaValue(&v));
        v.tanDelta = 0;
        QVERIFY(hasTanDeltaValue(&v));
        v.tanDelta = 999999999;
        QVERIFY(hasTanDeltaValue(&v));
    }

    // The value column: fixed widths, so the rows do not jump.
    void valueColumn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The number is padded to five characters before the unit. A minus sign uses up padding,
        // so "-45.0" is as wide as " 12.3".
        QTest::newRow("12 345 678 mV") << formatKilovolts(12345678) << " 12.3 kV";
        QTest::newRow("9 500 000 mV") << formatKilovolts(9500000) << "  9.5 kV";
        QTest::newRow("0 mV") << formatKilovolts(0) << "  0.0 kV";
        QTest::newRow("-45 000 000 mV") << formatKilovolts(-45000000) << "-45.0 kV";
        QTest::newRow("1 234 567 nA") << formatMilliamperes(1234567) << " 1.23 mA";
        // Milliamperes get two decimals and are rounded: 12.345678 becomes 12.35.
        QTest::newRow("12 345 678 nA") << formatMilliamperes(12345678) << "12.35 mA";
        QTest::newRow("0 nA") << formatMilliamperes(0) << " 0.00 mA";
        QTest::newRow("0 ms") << formatTestClock(0) << "00:00";
        QTest::newRow("499 ms") << formatTestClock(499) << "00:00";
        // The clock rounds to the nearest second before it splits off minutes, so 59.5 s becomes
        // 60 s and carries over to 01:00. Splitting first could show 00:60.
        QTest::newRow("59 500 ms") << formatTestClock(59500) << "01:00";
        QTest::newRow("600 ms") << formatTestClock(600) << "00:01";
        // Minutes run on past 59 instead of turning into hours: 7500 s are 125 minutes.
        QTest::newRow("7 500 000 ms") << formatTestClock(7500000) << "125:00";
        // 4294967295 ms are 4294967 s, or 71582 minutes and 47 seconds. Adding half a second in 32
        // bits would wrap and show a time near zero.
        QTest::newRow("largest") << formatTestClock(std::numeric_limits<quint32>::max())
                                 << "71582:47";
    }

    void valueColumn()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void clockAndChartNumbers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("expected");
        // The clock: the remaining time of a test with a time, else the
        // elapsed time.
        QTest::newRow("remaining") << qint64(shownTestTime(60000, 59400)) << qint64(600);
        QTest::newRow("time up") << qint64(shownTestTime(60000, 60000)) << qint64(0);
        // A test that runs past its time stays at 0 and does not count below it.
        QTest::newRow("past the end") << qint64(shownTestTime(60000, 61000)) << qint64(0);
        QTest::newRow("no test time") << qint64(shownTestTime(0, 59500)) << qint64(59500);
        // The chart's volts and microamperes.
        QTest::newRow("1499 mV") << qint64(chartVolts(1499)) << qint64(1);
        QTest::newRow("1500 mV") << qint64(chartVolts(1500)) << qint64(2);
        // The results are those of adding 500 and dividing by 1000 with truncation toward zero.
        // Negative values therefore do not mirror positive ones: -1400 gives -900 / 1000 = 0, and
        // -1600 gives -1100 / 1000 = -1.
        QTest::newRow("-1400 mV") << qint64(chartVolts(-1400)) << qint64(0);
        QTest::newRow("-1600 mV") << qint64(chartVolts(-1600)) << qint64(-1);
        // Adding 500 to the largest qint32 leaves its range, so the sum needs a wider type to
        // reach 2147484.
        QTest::newRow("largest mV")
                << qint64(chartVolts(std::numeric_limits<qint32>::max())) << qint64(2147484);
        QTest::newRow("1 234 567 nA") << chartMicroamperes(1234567) << qint64(1235);
        QTest::newRow("-10 000 000 nA") << chartMicroamperes(-10000000) << qint64(-9999);
    }

    void clockAndChartNumbers()
    {
        QFETCH(qint64, value);
        QFETCH(qint64, expected);
        QCOMPARE(value, expected);
    }

    // The numbers of the test dialogs.
    void dialogNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("countdown 1499") << countdownText(1499) << "1 s";
        QTest::newRow("countdown 1500") << countdownText(1500) << "2 s";
        QTest::newRow("countdown 499") << countdownText(499) << "0 s";
        // The empty text depends on the raw input and not on the rounded seconds: 499 ms still
        // reads "0 s".
        QTest::newRow("countdown 0") << countdownText(0) << "";
        QTest::newRow("countdown 120000") << countdownText(120000) << "120 s";
        // Always two decimals and no unit here, so 100 reads "0.10" where formatFrequency gives
        // "0.1 Hz".
        QTest::newRow("frequency 100") << proposedFrequencyArgument(100) << "0.10";
        QTest::newRow("frequency 50") << proposedFrequencyArgument(50) << "0.05";
        QTest::newRow("frequency 1500") << proposedFrequencyArgument(1500) << "1.50";
        // 3723 s are 3600 + 2 x 60 + 3, and the 456 ms left over do not show.
        QTest::newRow("fault time") << faultTimeText(3723456) << "01:02:03";
        QTest::newRow("fault time 0") << faultTimeText(0) << "00:00:00";
        // The same scale as the kilovolt column but without padding. 50000 mV are 0.05 kV and
        // round up to 0.1.
        QTest::newRow("fault voltage") << faultVoltageText(12345678) << "12.3 kV";
        QTest::newRow("fault voltage small") << faultVoltageText(50000) << "0.1 kV";
        // Four digits are the least width, filled with zeros, and not a limit: 26 becomes 001a,
        // while a five-digit word keeps all its digits. The digits are lower case.
        QTest::newRow("state word 26") << hexRegisterText(26) << "0x001a";
        QTest::newRow("source status 65535") << hexRegisterText(65535) << "0xffff";
        QTest::newRow("wide word not cut") << hexRegisterText(0x4004B) << "0x4004b";
        QTest::newRow("zero") << hexRegisterText(0) << "0x0000";
    }

    void dialogNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void prepareStatus_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("init") << eAppState::InitTest << "Initialisation...";
        QTest::newRow("free") << eAppState::WaitHVFree << "AwaitingHvClearance...";
        QTest::newRow("ext") << eAppState::WaitExtEmergOff
                             << "HvUnitDisabledExternalEmergencyOff...";
        QTest::newRow("confirm on") << eAppState::WaitConfirmOn << "PressHvOn...";
        QTest::newRow("hv on") << eAppState::WaitHVOn << "PreparingMeasurement...";
        // Three states share one text, so a change between them does not show in the status line.
        QTest::newRow("load") << eAppState::WaitLoadDetect << "LoadDetection...";
        QTest::newRow("eff") << eAppState::WaitForEffTestParameters << "LoadDetection...";
        QTest::newRow("confirmation") << eAppState::WaitForConfirmation << "LoadDetection...";
        // States that do not belong to preparing a test get a text of their own instead of an
        // empty one.
        QTest::newRow("running") << eAppState::TestRunning << "Prepare test: wrong state...";
        QTest::newRow("idle") << eAppState::Idle << "Prepare test: wrong state...";
    }

    void prepareStatus()
    {
        QFETCH(eAppState, state);
        QFETCH(QString, text);
        QCOMPARE(testPrepareStatusText(state), text);
    }
};

QTEST_GUILESS_MAIN(TestValueTexts)
#include "tst_valuetexts.moc"
