/*
 * Checks the functions behind the entry of test parameters: the voltage grid, numeric and list
 * editors, the knob timer, field texts and the voltage bar. Stored voltages go in as millivolts
 * and the editors answer in whole volts, so many expected numbers combine a unit change with a
 * rounding. Table rows are independent of each other, but editorSettings alters one EntryInputs
 * step by step, and its checks depend on that order.
 */
#include "ParameterEntry.h"

#include <QtTest>

using namespace ParameterEntry;

Q_DECLARE_METATYPE(ParameterEntry::EntryInputs)

namespace {

// Rows carry these as int and open() maps them back to a function. Its default case serves
// ValuesPerLevel, so a new enumerator without its own case would test that editor.
enum Editor { Voltage, Range, Factor, TestTime, Frequency, Levels, ValuesPerLevel };

NumericEditor open(int editor, const EntryInputs &in)
{
    switch (editor) {
    case Voltage:
        return voltageEditor(in);
    case Range:
        return voltageRangeEditor(in);
    case Factor:
        return voltageFactorEditor(in);
    case TestTime:
        return testTimeEditor(in);
    case Frequency:
        return frequencyEditor(in);
    case Levels:
        return numberOfLevelsEditor(in);
    default:
        return valuesPerLevelEditor(in);
    }
}

// Test time, frequency and levels stay as EntryInputs constructs them. Voltages and both limit
// pairs are in millivolts, the factor in tenths, so 30 is 3.0.
EntryInputs inputs(int mode, eVoltageType type, long voltage, unsigned factor,
                   QPair<int, int> limits, QPair<int, int> modeLimits)
{
    EntryInputs in;
    in.mode = mode;
    in.type = type;
    in.voltage = voltage;
    in.factor = factor;
    in.limits = limits;
    in.modeLimits = modeLimits;
    return in;
}

} // namespace

class tst_ParameterEntry : public QObject
{
    Q_OBJECT

private slots:
    void voltageGrid_data();
    void voltageGrid();
    void numericEditors_data();
    void numericEditors();
    void editorSettings();
    void listEditors();
    void knobTimer();
    void fieldTexts_data();
    void fieldTexts();
    void voltageBar_data();
    void voltageBar();
    void rangeField();
};

void tst_ParameterEntry::voltageGrid_data()
{
    QTest::addColumn<qint64>("millivolts");
    QTest::addColumn<int>("volts");
    QTest::newRow("80 kV / 3") << qint64(26666666) << 26700;
    QTest::newRow("half rounds up") << qint64(50000) << 100;
    QTest::newRow("just below half") << qint64(49999) << 0;
    QTest::newRow("1.5 steps") << qint64(150000) << 200;
    // Halves go up, not away from zero: -1.5 steps becomes -1, so std::round, which gives -2,
    // would fail here.
    QTest::newRow("negative half rounds up") << qint64(-150000) << -100;
    // In single precision 24949999 mV becomes 24950000, exactly a half step.
    QTest::newRow("single precision") << qint64(24949999) << 25000;
    QTest::newRow("zero") << qint64(0) << 0;
}

void tst_ParameterEntry::voltageGrid()
{
    QFETCH(qint64, millivolts);
    QFETCH(int, volts);
    // The namespace is spelled out because inside the class the plain name finds the slot
    // voltageGrid() itself.
    QCOMPARE(ParameterEntry::voltageGrid(millivolts), volts);
}

void tst_ParameterEntry::numericEditors_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<EntryInputs>("in");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("baseValue"); // -1: none

    const QPair<int, int> kv1to80(1000000, 80000000);
    // U0 = 30 kV / 3.0 = 10 kV; min / 2 beats min * 10 / 30; 80 kV * 10 / 30
    // is brought to the grid by rounding.
    QTest::newRow("voltage, factor type")
            << int(Voltage) << inputs(16, eVoltageType::FACTOR, 30000000, 30, kv1to80, kv1to80)
            << 500 << 26700 << 10000 << 30;
    // The two editors mirror each other: the row above has the factor as base value, this one U0
    // in volts. The lowest factor 0.1 just reaches the 1 kV limit.
    QTest::newRow("factor after U0 = 10 kV (8.0 capped at 6.0)")
            << int(Factor) << inputs(16, eVoltageType::FACTOR, 30000000, 30, kv1to80, kv1to80) << 1
            << 60 << 30 << 10000;
    // 57000000 * 10 / 30000000 is exactly 19 and must not lose a step. The next row does round
    // down: 59.9 kV gives 19.97, and 20 would mean 60 kV.
    QTest::newRow("factor, 57 kV over 30 kV is exactly 1.9")
            << int(Factor)
            << inputs(16, eVoltageType::PEAK, 30000000, 10, kv1to80, {1000000, 57000000}) << 1 << 19
            << 10 << 30000;
    QTest::newRow("factor, 59.9 kV over 30 kV stays 1.9")
            << int(Factor)
            << inputs(16, eVoltageType::PEAK, 30000000, 10, kv1to80, {1000000, 59900000}) << 1 << 19
            << 10 << 30000;
    // 1.5 kV over 10 kV is 0.15. Cut to 0.1 it would allow 1 kV, below the limit, so the lowest
    // factor becomes 0.2.
    QTest::newRow("factor, lowest raised to stay above 1.5 kV")
            << int(Factor)
            << inputs(16, eVoltageType::PEAK, 10000000, 10, kv1to80, {1500000, 80000000}) << 2 << 60
            << 10 << 10000;
    // The highest factor still uses the peak U0: 20 kV / 2.0 = 10 kV, and 40 kV / 10 kV = 4.0. The
    // base value alone is RMS: 10000 V / sqrt(2) = 7071 V, on the grid 7100.
    QTest::newRow("factor, base voltage as RMS in mode 22")
            << int(Factor)
            << inputs(22, eVoltageType::FACTOR, 20000000, 20, kv1to80, {1000000, 40000000}) << 1
            << 40 << 20 << 7100;
    // Limits and value are each divided by sqrt(2) and then put on the grid: 1000 V becomes 707
    // and then 700, 80000 V becomes 56569 and then 56600.
    QTest::newRow("voltage, RMS in a sine mode")
            << int(Voltage) << inputs(22, eVoltageType::RMS, 10000000, 10, kv1to80, kv1to80) << 700
            << 56600 << 7100 << -1;
    // The conversion needs both a sine mode and a fitting type: here the mode is missing, in the
    // next row the type.
    QTest::newRow("voltage, RMS outside the sine modes")
            << int(Voltage) << inputs(16, eVoltageType::RMS, 10000000, 10, kv1to80, kv1to80) << 1000
            << 80000 << 10000 << -1;
    QTest::newRow("voltage, peak in a sine mode")
            << int(Voltage) << inputs(22, eVoltageType::PEAK, 10000000, 10, kv1to80, kv1to80)
            << 1000 << 80000 << 10000 << -1;
    // The mode limits give the bounds, while the value is the upper end of the stored limits, 25
    // kV.
    QTest::newRow("range, minimum 0.5 kV shown as 1.0 kV")
            << int(Range)
            << inputs(19, eVoltageType::PEAK, 0, 10, {0, 25000000}, {500000, 80000000}) << 1000
            << 80000 << 25000 << -1;
    QTest::newRow("range, RMS type in a sine mode")
            << int(Range)
            << inputs(21, eVoltageType::RMS, 0, 10, {0, 20000000}, {2000000, 80000000}) << 1400
            << 56600 << 14100 << -1;
}

void tst_ParameterEntry::numericEditors()
{
    QFETCH(int, editor);
    QFETCH(EntryInputs, in);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, baseValue);

    const NumericEditor e = open(editor, in);
    QCOMPARE(e.minimum, minimum);
    QCOMPARE(e.maximum, maximum);
    QCOMPARE(e.value, value);
    QCOMPARE(e.baseValue.value_or(-1), baseValue);
}

void tst_ParameterEntry::editorSettings()
{
    const QPair<int, int> limits(1000000, 80000000);
    // This object is changed and reused to the end of the slot, so each check sees the mode and
    // type left by the lines before it.
    EntryInputs in = inputs(16, eVoltageType::FACTOR, 30000000, 30, limits, limits);

    // Voltages: whole volts shown in kV with one decimal, 100 V steps.
    NumericEditor e = voltageEditor(in);
    QCOMPARE(e.step, 100);
    QCOMPARE(e.scale, 1000);
    QCOMPARE(e.decimals, 1);
    QCOMPARE(e.valueType, int(VT_VoltageU0));
    QCOMPARE(e.function, int(FnVoltage));
    QVERIFY(e.u0Suffix);
    QVERIFY(!e.followKnob);
    QVERIFY(!e.unit);

    in.type = eVoltageType::PEAK;
    e = voltageEditor(in);
    QCOMPARE(e.valueType, int(VT_Voltage));
    QVERIFY(!e.u0Suffix);
    QVERIFY(!e.baseValue);
    in.mode = 22;
    QVERIFY(voltageEditor(in).u0Suffix);
    // The sheath modes apply the voltage while the knob turns.
    in.mode = 20;
    QVERIFY(voltageEditor(in).followKnob);
    in.mode = 44;
    QVERIFY(voltageEditor(in).followKnob);

    e = voltageFactorEditor(in);
    QCOMPARE(e.step, 1);
    QCOMPARE(e.scale, 10);
    QCOMPARE(e.decimals, 1);
    QCOMPARE(e.valueType, int(VT_VoltageFactor));
    QCOMPARE(e.function, int(FnFactor));
    // An unset unit would read "unchanged" and fail: this editor must set its unit, whereas the
    // voltage editor above must leave it unset.
    QCOMPARE(e.unit.value_or(QStringLiteral("unchanged")), QString());

    in.testTimeMinutes = 0;
    e = testTimeEditor(in);
    QCOMPARE(e.minimum, 0);
    QCOMPARE(e.maximum, 90);
    QCOMPARE(e.value, 0);
    QCOMPARE(e.zeroText, ZeroText::Infinity);
    QCOMPARE(e.unit.value_or(QString()), QStringLiteral("min"));
    QCOMPARE(e.function, int(FnTestTime));

    // The frequency editor works in mHz and shows Hz with two decimals.
    in.frequency = 100;
    in.maxFrequency = 667;
    in.mode = 21;
    e = frequencyEditor(in);
    QCOMPARE(e.minimum, 0);
    QCOMPARE(e.maximum, 667);
    QCOMPARE(e.value, 100);
    // 10 mHz over the scale of 1000 is 0.01 Hz, the last of the two decimals, so each step is
    // visible.
    QCOMPARE(e.step, 10);
    QCOMPARE(e.scale, 1000);
    QCOMPARE(e.decimals, 2);
    QCOMPARE(e.zeroText, ZeroText::Auto);
    QCOMPARE(e.unit.value_or(QString()), QStringLiteral("Hz"));
    QVERIFY(!e.resetTanDelta);
    in.mode = 22;
    QVERIFY(frequencyEditor(in).resetTanDelta);

    in.voltageSteps = 3;
    in.maxVoltageSteps = 6;
    in.valuesPerStep = 8;
    e = numberOfLevelsEditor(in);
    QCOMPARE(QVector<int>({e.minimum, e.maximum, e.value, e.valueType}),
             QVector<int>({1, 6, 3, int(VT_User)}));
    QCOMPARE(e.wheelKey, QStringLiteral("NumberOfLevels"));
    e = valuesPerLevelEditor(in);
    QCOMPARE(QVector<int>({e.minimum, e.maximum, e.value, e.valueType}),
             QVector<int>({5, 20, 8, int(VT_User)}));
    QCOMPARE(e.wheelKey, QStringLiteral("ValuesPerLevel"));
}

void tst_ParameterEntry::listEditors()
{
    // The codes are not sorted, 500 comes last, so a position cannot be worked out from the value.
    // Looking up an unknown value gives index 0, while an index outside the list gives no value.
    QCOMPARE(dutyCycleCodes(), QVector<unsigned long>({667, 333, 250, 200, 500}));
    QCOMPARE(dutyCycleIndex(250), 2);
    QCOMPARE(dutyCycleIndex(500), 4);
    QCOMPARE(dutyCycleIndex(100), 0); // not a code: the list starts at the first entry
    QCOMPARE(dutyCycleAt(1).value_or(0), 333ul);
    QVERIFY(!dutyCycleAt(5));
    QVERIFY(!dutyCycleAt(-1));

    QCOMPARE(cosRectTypeIndex(2), 2);
    QCOMPARE(cosRectTypeIndex(7), 0);
    QVERIFY(!cosRectTypeAt(3));

    // RampOff is never offered; a stored RampOff starts the list at its top.
    QCOMPARE(rampModes(),
             QVector<eVoltageRampMode>({eVoltageRampMode::RampAuto, eVoltageRampMode::RampManual}));
    QCOMPARE(rampModeIndex(eVoltageRampMode::RampManual), 1);
    QCOMPARE(rampModeIndex(eVoltageRampMode::RampOff), 0);
    QVERIFY(!rampModeAt(2));
}

// The interval that just ran out tells the function which phase ended, so the second call must get
// the restart time returned by the first.
void tst_ParameterEntry::knobTimer()
{
    // The knob rested a second: applied, the editor stays open for ten more.
    KnobTimeout t = voltageKnobTimeout(KnobRestMs);
    QVERIFY(!t.final);
    QCOMPARE(t.restartMs, 10000);
    // Ten seconds without a change: applied once more as final, timer stopped.
    t = voltageKnobTimeout(t.restartMs);
    QVERIFY(t.final);
    QCOMPARE(t.restartMs, 0);
    QCOMPARE(KnobRestMs, 1000);
}

void tst_ParameterEntry::fieldTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kV unpadded") << kiloVoltText(10000000) << QStringLiteral("10.0 kV");
    QTest::newRow("kV small") << kiloVoltText(1260000) << QStringLiteral("1.3 kV");
    QTest::newRow("kV negative") << kiloVoltText(-12340000) << QStringLiteral("-12.3 kV");
    QTest::newRow("endless test") << testTimeText(0) << QString(QChar(0x221E));
    QTest::newRow("minutes") << testTimeText(15) << QStringLiteral("15 min");
    QTest::newRow("0.1 Hz") << frequencyText(100, QStringLiteral("Auto"))
                            << QStringLiteral("0.10 Hz");
    QTest::newRow("automatic frequency")
            << frequencyText(0, QStringLiteral("Auto")) << QStringLiteral("Auto");
    QTest::newRow("range kV") << voltageRangeText(25000000) << QStringLiteral("25.0 kV");
    // Range texts keep three digits, so 1 kV gets two decimals where 25 kV gets one; the
    // kiloVoltText rows above have one decimal throughout.
    QTest::newRow("range 1 kV") << voltageRangeText(1000000) << QStringLiteral("1.00 kV");
    QTest::newRow("polarity +") << polaritySuffix(eVoltagePolarity::Positive)
                                << QStringLiteral("+");
    QTest::newRow("polarity -") << polaritySuffix(eVoltagePolarity::Negative)
                                << QStringLiteral("-");
}

void tst_ParameterEntry::fieldTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void tst_ParameterEntry::voltageBar_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("polarity");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // Voltage 10999999 mV (10999 V: mV / 1000 toward zero), maximum 20 kV.
    QTest::newRow("VLF rect") << 16 << 0 << true << -10999 << 10999;
    QTest::newRow("sine") << 21 << 1 << true << -10999 << 10999;
    QTest::newRow("DC positive") << 18 << 0 << true << 0 << 10999;
    QTest::newRow("DC negative") << 18 << 1 << true << -10999 << 0;
    // DAC takes the maximum, 20000 V, in place of the set voltage; polarity picks the side, as for
    // DC.
    QTest::newRow("DAC positive") << 19 << 0 << true << 0 << 20000;
    QTest::newRow("DAC negative") << 19 << 1 << true << -20000 << 0;
    // This mode and the next two span down to the negative maximum whatever the polarity: it is 0
    // in two rows and 1 in the third.
    QTest::newRow("sheath test") << 20 << 0 << true << -20000 << 0;
    QTest::newRow("decay") << 32 << 0 << true << -20000 << 0;
    QTest::newRow("pinpointing") << 44 << 1 << true << -20000 << 0;
    QTest::newRow("step test keeps the bar") << 22 << 0 << false << 0 << 0;
    QTest::newRow("any other") << 30 << 1 << true << 0 << 10999;
}

void tst_ParameterEntry::voltageBar()
{
    QFETCH(int, mode);
    QFETCH(int, polarity);
    QFETCH(bool, changes);
    QFETCH(int, from);
    QFETCH(int, to);
    const auto range = voltageBarRange(mode, eVoltagePolarity(polarity), 10999999, 20000000);
    QCOMPARE(bool(range), changes);
    if (range) {
        QCOMPARE(range->first, from);
        QCOMPARE(range->second, to);
    }
    // The pair is minus the value and the value, cut toward zero and without an absolute value, so
    // -1999 mV gives 1 and -1.
    QCOMPARE(actualVoltageBarRange(-1999), qMakePair(1, -1));
    QCOMPARE(actualVoltageBarRange(5000000), qMakePair(-5000, 5000));
}

void tst_ParameterEntry::rangeField()
{
    for (int mode : {19, 20, 44})
        QCOMPARE(rangeFieldContent(mode), RangeField::Keep);
    for (int mode : {21, 22, 23})
        QCOMPARE(rangeFieldContent(mode), RangeField::VoltageType);
    for (int mode : {16, 18, 32})
        QCOMPARE(rangeFieldContent(mode), RangeField::Clear);
    QCOMPARE(shownVoltageType(eVoltageType::FACTOR), eVoltageType::RMS);
    QCOMPARE(shownVoltageType(eVoltageType::PEAK), eVoltageType::PEAK);
    // The fields show RMS in the sine modes only, for the RMS and FACTOR types.
    QCOMPARE(shownVoltage(22, eVoltageType::FACTOR, 10000000), 7071068L);
    QCOMPARE(shownVoltage(22, eVoltageType::PEAK, 10000000), 10000000L);
    QCOMPARE(shownVoltage(16, eVoltageType::RMS, 10000000), 10000000L);
    QCOMPARE(polarityToggleState(eVoltagePolarity::Negative), 0);
    QCOMPARE(polarityToggleState(eVoltagePolarity::Positive), 1);
    QCOMPARE(toggledPolarity(eVoltagePolarity::Positive), eVoltagePolarity::Negative);
    QCOMPARE(toggledPolarity(eVoltagePolarity::Negative), eVoltagePolarity::Positive);
    QCOMPARE(burnModeToggleState(true), 0);
    QCOMPARE(burnModeToggleState(false), 1);
    // Only the first value is raised, to at least 1000000 mV; the second passes unchanged even
    // when it is the smaller one.
    QCOMPARE(clampRangeMinimum({1000000, 5}), qMakePair(1000000, 5));
    QCOMPARE(clampRangeMinimum({1000001, 5}), qMakePair(1000001, 5));
    QCOMPARE(clampRangeMinimum({-3, 5}), qMakePair(1000000, 5));
}

QTEST_GUILESS_MAIN(tst_ParameterEntry)
#include "tst_parameterentry.moc"
