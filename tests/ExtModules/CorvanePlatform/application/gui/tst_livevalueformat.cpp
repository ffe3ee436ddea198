/*
 * Checks the LiveValueFormat helpers, which turn measured numbers into label texts, limited bar
 * values, a residual voltage picture and the ends around a reference. In the table-driven checks a
 * function ending in _data fills named rows, and QtTest runs the function of the same name once
 * for each row. The default number locale is the state the tests share, so it goes back to the C
 * locale after each run.
 */
#include "LiveValueFormat.h"
#include "NumberLocale.h"

#include <QLocale>
#include <QtTest>

#include <climits>

using namespace LiveValueFormat;

class tst_LiveValueFormat : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and each data row, also when a failed comparison
    // has left the function early. barText() ends with the German locale set, and the decimal
    // comma would otherwise leak into the tests after it.
    void cleanup() { setDefaultNumberLocale(QLocale::c()); }

    // The labels are computed while the rows are built, so the test function itself only compares
    // two strings.
    void axisLabels_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("15 s") << timeLabel(15000) << "00:15";
        // The input is in milliseconds: 425000 ms are 425 s, that is 7 * 60 + 5, hence 07:05.
        QTest::newRow("7 min 5 s") << timeLabel(425000) << "07:05";
        QTest::newRow("99:59") << timeLabel((99 * 60 + 59) * 1000.0) << "99:59";
        // Minutes run up to 99:59; from 100 minutes on the label changes to hours, and 6000 s
        // become 1:40:00.
        QTest::newRow("100 min") << timeLabel(6000000) << "1:40:00";
        // Fractions are cut off, not rounded: 999.9 ms still count as second 0.
        QTest::newRow("fraction of a second") << timeLabel(999.9) << "00:00";
        // The second argument divides the value and the third sets the decimals: -1500 / 1000 with
        // one decimal gives -1.5.
        QTest::newRow("kV") << dataLabel(-1500, 1000, 1) << "-1.5";
        QTest::newRow("no decimals") << dataLabel(480, 1, 0) << "480";
        QTest::newRow("tan delta") << tanDeltaLabel(0.001, 0) << "1e-03";
        QTest::newRow("tan delta 1e-4") << tanDeltaLabel(1e-4, 0) << "1e-04";
    }
    void axisLabels()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void barText()
    {
        // Bar values are tenths of the shown unit, so 250 reads 25.0. An empty unit leaves no
        // trailing blank.
        QCOMPARE(barValueText(250, QStringLiteral("kV")), QStringLiteral("25.0 kV"));
        QCOMPARE(barValueText(-300, QString()), QStringLiteral("-30.0"));
        QCOMPARE(barValueText(125, QString()), QStringLiteral("12.5"));
        setDefaultNumberLocale(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(barValueText(125, QString()), QStringLiteral("12,5"));
        // The locale changes the decimal sign only; no thousands separator may appear, or this
        // would read 1.234,5.
        QCOMPARE(barValueText(12345, QStringLiteral("W")), QStringLiteral("1234,5 W"));
    }

    // A value beyond its range is drawn a little past the end, but no further. With 0 to 250 the
    // bar stops at 250 + 50 = 300, a fifth of the range; with -400 to 400 it stops 40 past either
    // end.
    void shownValue_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("shown");
        QTest::newRow("above positive range") << 400 << 0 << 250 << 300;
        QTest::newRow("inside") << 100 << 0 << 250 << 100;
        QTest::newRow("negative range") << -500 << -400 << 0 << -480;
        QTest::newRow("crossing range") << -500 << -400 << 400 << -440;
        QTest::newRow("crossing upper") << 1000 << -400 << 400 << 440;
        // The value is only one above the maximum, so it comes back unchanged. The span of this
        // range and a limit beyond its end do not fit an int, so the limit needs wider arithmetic.
        QTest::newRow("ends near int limits") << INT_MAX << INT_MIN + 1 << INT_MAX - 1 << INT_MAX;
    }
    void shownValue()
    {
        QFETCH(int, value);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, shown);
        QCOMPARE(barShownValue(value, minimum, maximum), shown);
    }

    void crossingBySigns()
    {
        QVERIFY(rangeCrossesZero(-400, 400));
        // An end at zero touches zero but does not cross it, so both ends must have opposite
        // signs.
        QVERIFY(!rangeCrossesZero(0, 400));
        QVERIFY(!rangeCrossesZero(-400, 0));
        // A product of these ends overflows an int and would come out positive.
        QVERIFY(rangeCrossesZero(-70000, 70000));
        QVERIFY(rangeCrossesZero(INT_MIN, INT_MAX));
    }

    // Bar units are hundreds of volts, rounded to the nearest with halves away from zero: 149
    // gives 1, 150 gives 2 and -150 gives -2. The text stays empty below 100 V in either
    // direction, while the bar still shows 99 V as 1.
    void residual_data()
    {
        QTest::addColumn<int>("volts");
        QTest::addColumn<int>("barUnits");
        QTest::addColumn<QString>("text");
        QTest::newRow("below threshold") << 99 << 1 << QString();
        QTest::newRow("negative below threshold") << -99 << -1 << QString();
        QTest::newRow("149 V") << 149 << 1 << "  0.1 kV";
        QTest::newRow("150 V") << 150 << 2 << "  0.1 kV";
        QTest::newRow("-150 V") << -150 << -2 << " -0.1 kV";
        QTest::newRow("2500 V") << 2500 << 25 << "  2.5 kV";
        // The unrounded volts choose the decimals: 9999 V is below 10 kV and keeps one, giving
        // 10.0, while 12345 V has none. The number is padded to five characters, so the unit keeps
        // its place.
        QTest::newRow("9999 V") << 9999 << 100 << " 10.0 kV";
        QTest::newRow("12345 V") << 12345 << 123 << "   12 kV";
        QTest::newRow("-12345 V") << -12345 << -123 << "  -12 kV";
    }
    void residual()
    {
        QFETCH(int, volts);
        QFETCH(int, barUnits);
        QFETCH(QString, text);
        QCOMPARE(voltsToBarUnits(volts), barUnits);
        QCOMPARE(residVoltageText(volts, QStringLiteral("kV")), text);
    }

    // The picture beside the voltage: with the high voltage off, the ground
    // symbol only for a measurement below 100 V taken since it went off.
    void residualPictureChoice_data()
    {
        QTest::addColumn<bool>("hvEnabled");
        QTest::addColumn<int>("groundingMode");
        QTest::addColumn<bool>("measuredSinceHVOff");
        QTest::addColumn<int>("volts");
        QTest::addColumn<bool>("groundWanted");
        QTest::addColumn<int>("picture");
        // The pictures travel through the table as plain ints, so the enum needs no metatype of
        // its own.
        const int none = int(ResidualPicture::None);
        const int alert = int(ResidualPicture::Alert);
        const int ground = int(ResidualPicture::Ground);
        QTest::newRow("HV on, high") << true << 2 << true << 20000 << true << none;
        QTest::newRow("HV on, nothing measured since") << true << 2 << false << 0 << true << none;
        QTest::newRow("off, measured 99 V") << false << 2 << true << 99 << true << ground;
        QTest::newRow("off, measured -99 V") << false << 2 << true << -99 << true << ground;
        QTest::newRow("off, measured 100 V") << false << 2 << true << 100 << true << alert;
        QTest::newRow("off, measured -150 V") << false << 2 << true << -150 << true << alert;
        // INT_MIN has no positive counterpart in an int. A magnitude taken with a plain sign
        // change could stay negative and pass for less than 100 V, which would show the ground
        // symbol.
        QTest::newRow("off, measured INT_MIN") << false << 2 << true << INT_MIN << true << alert;
        // The value from before the switch-off is no measure of the cable.
        QTest::newRow("off, 0 V from before") << false << 2 << false << 0 << true << alert;
        QTest::newRow("off, 20 kV from before") << false << 2 << false << 20000 << true << alert;
        // Modes 1 and 0 fix the picture whatever was measured: 20 kV still gives ground here, and
        // 0 V still gives alert in the next row. Only mode 2 rows depend on the voltage.
        QTest::newRow("ground mode") << false << 1 << true << 20000 << true << ground;
        QTest::newRow("alert mode, 0 V") << false << 0 << true << 0 << true << alert;
        // Without the wish for a symbol even a measured 0 V shows nothing, not the alert.
        QTest::newRow("no ground symbol wanted") << false << 2 << true << 0 << false << none;
    }
    void residualPictureChoice()
    {
        QFETCH(bool, hvEnabled);
        QFETCH(int, groundingMode);
        QFETCH(bool, measuredSinceHVOff);
        QFETCH(int, volts);
        QFETCH(bool, groundWanted);
        QFETCH(int, picture);
        ResidualInputs in;
        in.hvEnabled = hvEnabled;
        in.groundingMode = groundingMode;
        in.measuredSinceHVOff = measuredSinceHVOff;
        in.volts = volts;
        in.groundSymbolWanted = groundWanted;
        QCOMPARE(int(residualPicture(in)), picture);
    }

    // Lower and upper go by sign, not by size: for -30000 the lower end is -40000 and the upper
    // -35000. The two may coincide, and they need not enclose the reference: 20000 gives 25000
    // twice.
    void referenceEnds_data()
    {
        QTest::addColumn<int>("reference");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::newRow("9600") << 9600 << 9000 << 15000;
        QTest::newRow("-30000") << -30000 << -40000 << -35000;
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("16000 exact") << 16000 << 20000 << 20000;
        QTest::newRow("20000") << 20000 << 25000 << 25000;
    }
    void referenceEnds()
    {
        QFETCH(int, reference);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QCOMPARE(referenceLowerEnd(reference), lower);
        QCOMPARE(referenceUpperEnd(reference), upper);
    }
};

// The helpers need no widgets, so the test runs with a core application and without a display.
QTEST_GUILESS_MAIN(tst_LiveValueFormat)
#include "tst_livevalueformat.moc"
