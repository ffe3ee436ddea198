// The chart set-up of a test and the largest step-test level, as tables.
#include "OperatingModes.h"
#include "TestStateRules.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace TestStateRules;

namespace {

// -1: the set-up leaves the value as it is.
constexpr int Keep = -1;

// The common input for the chart tests; a row changes only mode, polarity and the tan delta flag.
// The values lie where truncating and rounding differ: 20999 must give 20, not 21.
ChartInputs inputs(int mode)
{
    ChartInputs in;
    in.mode = mode;
    in.voltage = 20999;         // U = 20 V (truncated)
    in.maxCurrentPeak = 127499; // I = 50 (truncated)
    in.maxVoltageLimit = 30499; // (30499 + 500) / 1000 = 30 V
    in.periodDuration = 10.6;   // span 21 s
    in.largestLevel = 28284;    // 28 V
    // 8 values on each of 3 levels make the 24 that the step test expects on its count axis.
    in.valuesPerLevel = 8;
    in.levelCount = 3;
    return in;
}

} // namespace

class TestStateRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void chartPerMode_data();
    void chartPerMode();
    void periodSpan_data();
    void periodSpan();
    void largestLevelAsPeak();
};

// The first three columns are input, the rest the expected set-up. Where hasCurrent is false, the
// two zeros after it only fill the columns and are not compared.
void TestStateRulesTest::chartPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<bool>("showTanDelta");
    QTest::addColumn<int>("chartType");
    QTest::addColumn<int>("leftMin");
    QTest::addColumn<int>("leftMax");
    QTest::addColumn<bool>("hasCurrent");
    QTest::addColumn<int>("currentMin");
    QTest::addColumn<int>("currentMax");
    QTest::addColumn<bool>("tanDelta");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("deadBand");

    using M = OperatingModes;
    // clang-format off
    QTest::newRow("16 rect")       << int(M::OM_VlfRect) << false << false << 3 << -20 << 20 << true << -50 << 50 << false << 21 << Keep << Keep;
    QTest::newRow("17 cos-rect")   << int(M::OM_VlfCosRect) << false << false << 3 << -20 << 20 << true << -50 << 50 << false << 21 << Keep << 80;
    // With DC the polarity picks the side of zero: 0 to 20 or -20 to 0. The span is 15 here,
    // although the period of 10.6 would give 21.
    QTest::newRow("18 DC +")       << int(M::OM_DC) << false << false << 1 << 0 << 20 << true << 0 << 50 << false << 15 << Keep << 80;
    QTest::newRow("18 DC -")       << int(M::OM_DC) << true << false << 1 << -20 << 0 << true << -50 << 0 << false << 15 << Keep << 80;
    // DAC takes its range from the voltage limit, 30, and not from the voltage, 20. Its dead band
    // of 0 is a value that gets set, unlike Keep.
    QTest::newRow("19 DAC +")      << int(M::OM_DAC) << false << false << 1 << 0 << 30 << true << 0 << 50 << false << 15 << Keep << 0;
    QTest::newRow("19 DAC -")      << int(M::OM_DAC) << true << false << 1 << -30 << 0 << true << -50 << 0 << false << 15 << Keep << 0;
    QTest::newRow("20 sheath")     << int(M::OM_SheathTest) << true << false << 1 << -30 << 0 << true << -50 << 0 << false << 15 << Keep << 80;
    // The range is negative although the polarity flag is false: this mode does not follow the
    // flag, and neither do the two "other" rows at the end.
    QTest::newRow("44 pinpoint")   << int(M::OM_SheathPinpointing) << false << false << 1 << -30 << 0 << true << -50 << 0 << false << 15 << Keep << 80;
    QTest::newRow("21 sine")       << int(M::OM_VlfWavor) << false << false << 0 << -20 << 20 << false << 0 << 0 << false << 21 << Keep << Keep;
    // The flag alone turns chart type 0 into 2 and adds the tan delta axis. Mode 23 has both
    // without the flag.
    QTest::newRow("21 sine tan d") << int(M::OM_VlfWavor) << false << true << 2 << -20 << 20 << false << 0 << 0 << true << 21 << Keep << Keep;
    // The step test runs over a count instead of time, so the span is kept. Its left axis ends at
    // the largest level, 28284 cut to 28.
    QTest::newRow("22 step test")  << int(M::OM_TanDeltaStepTest) << false << false << 4 << 0 << 28 << false << 0 << 0 << true << Keep << 24 << Keep;
    QTest::newRow("23 VWD")        << int(M::OM_VWDTest) << false << false << 2 << -20 << 20 << false << 0 << 0 << true << 21 << Keep << Keep;
    QTest::newRow("24 other")      << int(M::OM_ZUMT) << false << false << 1 << -30 << 0 << true << -50 << 0 << false << 15 << Keep << Keep;
    QTest::newRow("43 other")      << int(M::OM_AfGenerator) << true << false << 1 << -30 << 0 << true << -50 << 0 << false << 15 << Keep << Keep;
    // clang-format on
}

void TestStateRulesTest::chartPerMode()
{
    QFETCH(int, mode);
    QFETCH(bool, negative);
    QFETCH(bool, showTanDelta);
    ChartInputs in = inputs(mode);
    in.negativePolarity = negative;
    in.showTanDelta = showTanDelta;
    const ChartSetup s = testChartSetup(in);

    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH. Both sides must have the same type.
    QTEST(s.chartType, "chartType");
    QTEST(s.left.min, "leftMin");
    QTEST(s.left.max, "leftMax");
    QTEST(s.current.has_value(), "hasCurrent");
    if (s.current) {
        QTEST(s.current->min, "currentMin");
        QTEST(s.current->max, "currentMax");
    }
    QTEST(s.tanDeltaAxis, "tanDelta");
    // An empty optional becomes -1, which keeps "not set" apart from a real 0. The cast matches
    // the int column.
    QTEST(s.timeSpan ? int(*s.timeSpan) : Keep, "span");
    QTEST(s.countAxis ? int(*s.countAxis) : Keep, "count");
    QTEST(s.deadBand ? *s.deadBand : Keep, "deadBand");
}

void TestStateRulesTest::periodSpan_data()
{
    QTest::addColumn<double>("period");
    QTest::addColumn<unsigned>("span");
    QTest::newRow("10 s") << 10.0 << 20u;
    // The span is twice the period, cut to whole seconds: 2 x 10.74 = 21.48 gives 21. By the same
    // rule 2 x 0.4 = 0.8 gives 0, which means no span.
    QTest::newRow("truncated") << 10.74 << 21u;
    QTest::newRow("0: keep") << 0.0 << 0u;
    QTest::newRow("negative: keep") << -5.0 << 0u;
    QTest::newRow("below half a second: keep") << 0.4 << 0u;
    // Converting NaN or a double beyond the integer range is undefined in C++, so both need a
    // result decided beforehand: 0 for NaN, the largest int for 1e300.
    QTest::newRow("NaN: keep") << std::nan("") << 0u;
    QTest::newRow("huge") << 1e300 << unsigned(std::numeric_limits<int>::max());
}

void TestStateRulesTest::periodSpan()
{
    QFETCH(double, period);
    QTEST(doublePeriodSeconds(period), "span");

    // A period without a span keeps the chart's span in the periodic modes.
    ChartInputs in = inputs(OperatingModes::OM_VlfRect);
    in.periodDuration = period;
    const ChartSetup s = testChartSetup(in);
    QFETCH(unsigned, span);
    // Links the two functions: a span of 0 must reach the set-up as an empty optional, not as an
    // axis of length 0.
    QCOMPARE(s.timeSpan.has_value(), span != 0);
}

void TestStateRulesTest::largestLevelAsPeak()
{
    // The largest level stands in the middle, so taking the first or the last would fail. As a
    // peak it is 30000 x 1.41421 = 42426.4, cut to 42426.
    const QList<long> levels {10000, 30000, 20000};
    QCOMPARE(largestLevel(levels, false, OperatingModes::OM_TanDeltaStepTest), 30000L);
    // RMS levels of a sine mode become peak values (x sqrt 2).
    QCOMPARE(largestLevel(levels, true, OperatingModes::OM_TanDeltaStepTest), 42426L);
    // An empty list has no maximum to read, so it must yield 0.
    QCOMPARE(largestLevel({}, true, OperatingModes::OM_TanDeltaStepTest), 0L);
}

QTEST_GUILESS_MAIN(TestStateRulesTest)
#include "tst_teststaterules.moc"
