/*
 * Drives a Qwt-based chart of voltage, current and tan delta from outside and checks what it shows
 * and stores. A typical test picks a chart type, sets axis ranges, feeds samples through
 * appendMeasurement or appendTanDelta, then reads back axis bounds, tick labels, stored points or
 * the number of full replots. The helpers at the top do this reading, so the tests compare the
 * chart's own scales and data. The painting tests go further and compare pixels on the screen
 * after incremental paints with a fresh render of the whole widget. Log messages are collected in
 * a shared capture object, so tests that count them clear it first.
 */
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "PlotChart.h"

#include <QtTest>

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <memory>

namespace {

// Counts full replots.
class CountingChart : public PlotChart
{
public:
    using PlotChart::PlotChart;
    // Tests compare this with a value saved earlier, because setup calls may replot as well.
    int replots = 0;
    void replot() override
    {
        // Replots the base class starts itself are counted too, as the call is virtual, but not
        // those made while the base constructor runs.
        ++replots;
        PlotChart::replot();
    }
};

// Takes the value in the axis's raw unit and asks the scale draw for its label, so prefix scaling
// and number format are included: 2000 on a left axis in kilo gives a text starting with 2.
QString tickText(const PlotChart &chart, int axis, double value)
{
    return chart.axisScaleDraw(axis)->label(value).text();
}

// Gives the bounds actually in use, with the margin the chart adds to a requested range.
QPair<double, double> interval(const PlotChart &chart, int axis)
{
    const QwtScaleDiv div = chart.axisScaleDiv(axis);
    return qMakePair(div.lowerBound(), div.upperBound());
}

// Copies the stored samples in order. The id must name an existing curve, since the data pointer
// is used unchecked.
QList<QPointF> points(const PlotChart &chart, int id)
{
    QList<QPointF> result;
    const PlotData *d = chart.data(id);
    for (size_t i = 0; i < d->size(); ++i)
        result << d->sample(i);
    return result;
}

// Counts the pixels of one curve in an image. Both edges of the area are included, since QRect's
// bottom and right name the last row and column. Each channel may differ by at most 59: for pure
// blue, (50, 50, 255) counts and (60, 60, 255) does not.
int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(image.pixel(x, y));
            // Antialiased edges: count pixels close to the pure colour.
            if (qAbs(c.red() - colour.red()) < 60 && qAbs(c.green() - colour.green()) < 60 &&
                qAbs(c.blue() - colour.blue()) < 60)
                ++n;
        }
    return n;
}

// Pixels between the closest two major ticks of a scale on a map (a very
// large number when there are fewer than two).
double closestTicks(const QwtScaleDiv &div, const QwtScaleMap &map)
{
    // The distance is taken as an absolute value because a vertical map runs upwards, so larger
    // values have smaller pixel positions.
    const QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
    double closest = 1e9;
    for (int i = 1; i < ticks.size(); ++i)
        closest = qMin(closest, qAbs(map.transform(ticks[i]) - map.transform(ticks[i - 1])));
    // With fewer than two ticks the result passes any minimum distance, so callers that need a
    // real distance check the number of ticks as well.
    return closest;
}

// The height of a value axis's number labels and the least gap between them.
int labelRoom(const PlotChart &chart, int axis)
{
    // Measured with the axis widget's own font over the minus sign and all digits, as the tight
    // height of the drawn glyphs rather than the line height. The 2 added pixels are the gap.
    const QFontMetrics metrics(chart.axisWidget(axis)->font());
    return metrics.tightBoundingRect(QStringLiteral("-0123456789")).height() + 2;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row. No chart is kept from one slot to the next.
class tst_PlotChart : public QObject
{
    Q_OBJECT

private slots:
    void newChart()
    {
        PlotChart chart;
        for (int id = 0; id < PlotChart::CurveCount; ++id)
            QVERIFY(!chart.isAttached(id));
        // Time axes count in milliseconds, so the first page of 15000 is labelled 00:15.
        QCOMPARE(interval(chart, QwtPlot::xBottom), qMakePair(0.0, 15000.0));
        QCOMPARE(tickText(chart, QwtPlot::xBottom, 15000), QStringLiteral("00:15"));
        // A single space means no prefix on the left axis, while the right axis starts in micro
        // because currents arrive in µA.
        QCOMPARE(chart.leftPrefix(), QStringLiteral(" "));
        QCOMPARE(chart.rightPrefix(), QStringLiteral("\u00b5"));
    }

    // Maps each type to the curve ids it attaches. The rows 5 and -1 lie outside the known types
    // and must leave no curve and no value axis.
    void chartTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("attached");
        QTest::addColumn<bool>("rightAxis");
        QTest::newRow("0") << 0 << QList<int> {0} << false;
        QTest::newRow("1") << 1 << QList<int> {0, 1} << true;
        QTest::newRow("2") << 2 << QList<int> {0, 2} << true;
        QTest::newRow("3") << 3 << QList<int> {0, 3} << true;
        QTest::newRow("4") << 4 << QList<int> {2, 4} << true;
        QTest::newRow("5") << 5 << QList<int> {} << false;
        QTest::newRow("-1") << -1 << QList<int> {} << false;
    }
    void chartTypes()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, attached);
        QFETCH(bool, rightAxis);
        PlotChart chart;
        // Type 1 attaches curves 0 and 1 and enables both axes, so the checks below also show that
        // the switch takes away what the new type lacks. Type 3, for example, has to drop curve 1.
        chart.setChartType(1); // something attached before
        chart.setChartType(type);
        for (int id = 0; id < PlotChart::CurveCount; ++id)
            QCOMPARE(chart.isAttached(id), attached.contains(id));
        QCOMPARE(chart.axisEnabled(QwtPlot::yRight), rightAxis);
        QCOMPARE(chart.axisEnabled(QwtPlot::yLeft), !attached.isEmpty());
        // The count axis shows plain numbers, the time axes minutes.
        QCOMPARE(tickText(chart, QwtPlot::xBottom, 7),
                 type == 4 ? QStringLiteral("7") : QStringLiteral("00:00"));
    }

    void axisRanges()
    {
        PlotChart chart;
        chart.setChartType(1);
        chart.setLeftAxisRange(-1500, 1500, true);
        // A range around zero grows by a quarter of its span on each side: the span is 3000, so
        // 750 is added to 1500.
        QCOMPARE(interval(chart, QwtPlot::yLeft), qMakePair(-2250.0, 2250.0));
        QCOMPARE(chart.leftPrefix(), QStringLiteral("k"));
        // The first check alone would also accept 2000, so the second one rules out the unscaled
        // number.
        QVERIFY(tickText(chart, QwtPlot::yLeft, 2000).startsWith(QStringLiteral("2")));
        QVERIFY(!tickText(chart, QwtPlot::yLeft, 2000).startsWith(QStringLiteral("2000")));

        chart.setRightAxisRange(0, 400, true);
        // A range starting at zero keeps its zero and gets a fifth more at the top: 400 becomes
        // 480.
        QCOMPARE(interval(chart, QwtPlot::yRight), qMakePair(0.0, 480.0));
        QCOMPARE(chart.rightPrefix(), QStringLiteral("\u00b5"));
        chart.setRightAxisRange(0, 5000, true);
        // A top of some thousand µA moves the prefix from micro to milli, so 3000 is then labelled
        // 3.
        QCOMPARE(chart.rightPrefix(), QStringLiteral("m"));
        QCOMPARE(tickText(chart, QwtPlot::yRight, 3000).left(1), QStringLiteral("3"));

        // Ticks at 0.0, 0.5 and 1.0 kV need one decimal to stay apart.
        chart.setLeftAxisRange(0, 1200, true);
        QStringList labels;
        for (double t : chart.axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick))
            labels << tickText(chart, QwtPlot::yLeft, t);
        // removeDuplicates returns how many entries it took out, so 0 means all labels differ.
        // Rounded to whole kV, the tick at 500 V would share its label with a neighbour.
        QCOMPARE(labels.removeDuplicates(), 0);

        chart.setChartType(2);
        // An empty range of 0 to 0 selects the default decades, as a logarithmic axis cannot start
        // at zero.
        chart.setTanDeltaAxisRange(0, 0, true);
        // The expected bounds are floats widened to double. The plain double 1e-4 differs from
        // that by more than QCOMPARE tolerates.
        QCOMPARE(interval(chart, QwtPlot::yRight).first, double(1e-4f));
        QCOMPARE(interval(chart, QwtPlot::yRight).second, double(1e-2f));
        QCOMPARE(tickText(chart, QwtPlot::yRight, 0.001), QStringLiteral("1e-03"));
    }

    // A DC test's current has one sign. With no maximum current known
    // the range starts empty, and the first samples widen it on their side
    // only, not to a range around zero.
    void emptyRangeWidensOnOneSide_data()
    {
        QTest::addColumn<int>("current"); // µA
        QTest::newRow("negative polarity") << -10000;
        QTest::newRow("positive polarity") << 10000;
    }
    void emptyRangeWidensOnOneSide()
    {
        QFETCH(int, current);
        PlotChart chart;
        chart.setChartType(1);
        // Without auto-scaling the samples would be clipped and the range would not follow them.
        chart.setAutoScale(PlotChart::CurrentCurve, true);
        chart.setRightAxisRange(0, 0, true);
        chart.appendMeasurement(100, 10, current);
        // The second sample lies a tenth further out, at 11000 or -11000, so the range has to hold
        // more than the first value while its zero end stays put.
        chart.appendMeasurement(200, 10, current * 11 / 10);
        const QPair<double, double> range = interval(chart, QwtPlot::yRight);
        if (current < 0) {
            QCOMPARE(range.second, 0.0);
            QVERIFY(range.first <= current * 11 / 10);
        } else {
            QCOMPARE(range.first, 0.0);
            QVERIFY(range.second >= current * 11 / 10);
        }
        // Both signs must reach the milli prefix, so it has to follow the magnitude and not the
        // upper bound, which is 0 for negative currents.
        QCOMPARE(chart.rightPrefix(), QStringLiteral("m"));
    }

    void widening()
    {
        PlotChart chart;
        chart.setChartType(1);
        chart.setAutoScale(0, true);
        chart.setAutoScale(1, true);
        chart.setLeftAxisRange(-1000, 1000, false);
        chart.setRightAxisRange(0, 100, false);
        QCOMPARE(interval(chart, QwtPlot::yLeft), qMakePair(-1500.0, 1500.0));
        // 2000 lies above the left top of 1500 and widens that axis, while 50 fits below the right
        // top of 120 and leaves it alone.
        chart.appendMeasurement(100, 2000, 50);
        // Symmetric stays symmetric: r = 2000, plus a quarter of the span.
        QCOMPARE(interval(chart, QwtPlot::yLeft), qMakePair(-3000.0, 3000.0));
        QCOMPARE(interval(chart, QwtPlot::yRight), qMakePair(0.0, 120.0));
        chart.appendMeasurement(200, 0, 200);
        // 200 exceeds 120, so the top becomes 200 plus a fifth.
        QCOMPARE(interval(chart, QwtPlot::yRight), qMakePair(0.0, 240.0));
        // Without auto-scaling the value is only clipped.
        chart.setAutoScale(0, false);
        // 9000 is far above the top of 3000, which would widen the axis if auto-scaling were still
        // on.
        chart.appendMeasurement(300, 9000, 0);
        QCOMPARE(interval(chart, QwtPlot::yLeft), qMakePair(-3000.0, 3000.0));
    }

    void pagesAndDeadBand()
    {
        PlotChart chart;
        chart.setChartType(1);
        chart.appendMeasurement(14000, 10, 1);
        chart.appendMeasurement(15000, 20, 2);
        // A page includes its start but not its end: the sample at exactly 15000 opens the next
        // page instead of closing the first.
        QCOMPARE(chart.pageStart(), 15000);
        QCOMPARE(interval(chart, QwtPlot::xBottom), qMakePair(15000.0, 30000.0));
        // Turning the page drops the older points, so the sample at 14000 is gone from both
        // curves.
        QCOMPARE(points(chart, 0), QList<QPointF> {QPointF(15000, 20)});
        QCOMPARE(points(chart, 1), QList<QPointF> {QPointF(15000, 2)});

        // A voltage that moves less than this from the last held value is stored as the held
        // value.
        chart.m_voltageDeadBand = 80;
        chart.appendMeasurement(16000, 1000, 0);
        chart.appendMeasurement(16100, 1050, 0);
        chart.appendMeasurement(16200, 1090, 0);
        const QList<QPointF> p = points(chart, 0).mid(1);
        // 1050 is 50 away from the held 1000 and is stored as 1000. 1090 is only 40 from the
        // sample before it but 90 from the held value, so it is stored as it is. The comparison
        // must stay with the held value, or a slow drift would go unseen.
        QCOMPARE(p, (QList<QPointF> {{16000, 1000}, {16100, 1000}, {16200, 1090}}));
    }

    void badTimeSpanKeepsThePrevious()
    {
        LogCapture::instance().clear();
        PlotChart chart;
        chart.setChartType(0);
        chart.setTimeSpan(60);
        // Zero and negative spans are both refused with a log message, and the 60 seconds set
        // before, kept as 60000 ms, stay in force.
        chart.setTimeSpan(0);
        chart.setTimeSpan(-5);
        QCOMPARE(chart.timeSpan(), 60000);
        QVERIFY(LogCapture::instance().count(QStringLiteral("Time span")) >= 2);
        chart.appendMeasurement(61000, 1, 1); // no division by zero
        // 61000 falls into the second page of 60000 ms, which shows the kept span is really used
        // for paging.
        QCOMPARE(chart.pageStart(), 60000);
    }

    void tanDeltaAndCountAxis()
    {
        CountingChart chart;
        chart.appendMeasurement(100, 5, 5);
        chart.setChartType(4);
        // Switching to the count axis clears the sample stored before, whose x value was a time
        // and not a count.
        QCOMPARE(chart.data(0)->size(), size_t(0));
        chart.setCountAxis(10);
        chart.appendTanDelta(1, 3000, 0);
        chart.appendTanDelta(2, 3100, 2500);
        // A tan delta of zero is stored as a tiny positive number, because a logarithmic scale has
        // no place for zero.
        QCOMPARE(points(chart, 2).first().y(), double(1.1920929e-7f));
        // Tan delta arrives in millionths, so 2500 is stored as 0.0025. The expected value is
        // divided in float so that its rounding matches the stored one.
        QCOMPARE(points(chart, 2).last().y(), double(2500 / 1000000.0f));
        QCOMPARE(points(chart, 4), (QList<QPointF> {{1, 3000}, {2, 3100}}));

        // Live samples still fill lists 0 and 1, capped, without pages.
        const int replots = chart.replots;
        // Feeds 200 samples over 100 seconds, well past several 15-second pages. On a count axis
        // time must not turn the page.
        for (int t = 0; t < 100000; t += 500)
            chart.appendMeasurement(t, t, 1);
        QCOMPARE(chart.pageStart(), 0);
        QVERIFY(chart.data(0)->size() <= size_t(PlotChart::CountAxisCap));
        // The cap must never cost the newest sample, so the last one fed, at 99500, has to be at
        // the end of the list.
        QCOMPARE(chart.data(0)->sample(chart.data(0)->size() - 1), QPointF(99500, 99500));
        QCOMPARE(chart.replots, replots);
    }

    // A tan delta above the axis raises its top to a power of ten with room
    // above the value; one within the axis, or below it, leaves the top.
    void tanDeltaAxisTop_data()
    {
        // The rows show how much room is wanted. 0.013 goes to 0.1, but 0.06 skips 0.1, which lies
        // only about 0.22 decades above it, and goes to 1. A value on a power of ten has no room
        // at all there and also moves one further. 5 under 10 has about 0.30 decades and may stay.
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("within") << 0.012 << 0.005 << 0.012;
        QTest::newRow("at the top") << 0.012 << 0.012 << 0.012;
        QTest::newRow("below the axis") << 0.012 << 1e-7 << 0.012;
        QTest::newRow("just above") << 0.012 << 0.013 << 0.1;
        QTest::newRow("close under a decade") << 0.012 << 0.06 << 1.0;
        QTest::newRow("on a decade") << 0.012 << 0.1 << 1.0;
        QTest::newRow("far above") << 1.2 << 5.0 << 10.0;
        // Neither NaN nor infinity has a power of ten above it, so both must leave the top
        // unchanged.
        QTest::newRow("not a number") << 0.012 << std::nan("") << 0.012;
        QTest::newRow("infinite") << 0.012 << HUGE_VAL << 0.012;
    }
    void tanDeltaAxisTop()
    {
        QFETCH(double, top);
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(PlotChart::tanDeltaAxisTop(top, value), expected);
    }

    // Tan deltas above the axis are charted inside it, with room above
    // them on the logarithmic scale, not crowded against its top; zeros
    // lie below the floor and widen nothing.
    void tanDeltaAboveTheAxisIsShownInside()
    {
        PlotChart chart;
        chart.setAutoScale(PlotChart::TanDeltaCurve, true);
        chart.setChartType(4);
        chart.setCountAxis(10);
        chart.setTanDeltaAxisRange(1e-4f, 0.01f, true);
        const QPair<double, double> initial = interval(chart, QwtPlot::yRight);
        chart.appendTanDelta(1, 3000, 0);
        QCOMPARE(interval(chart, QwtPlot::yRight), initial);
        int x = 1;
        // The first three values fit under a top of 0.1, the closest being 0.052 with about 0.28
        // decades of room. The last one, 0.9, has under 0.05 decades below 1 and so needs a top of
        // 10.
        for (unsigned tanDelta : {50000u, 52000u, 49000u, 900000u}) {
            chart.appendTanDelta(++x, 3000, tanDelta);
            const QPair<double, double> range = interval(chart, QwtPlot::yRight);
            const double td = tanDelta / 1e6;
            // A quarter of a decade means that the top is at least about 1.78 times the value.
            QVERIFY2(std::log10(range.second / td) >= 0.25,
                     qPrintable(QStringLiteral("%1 under a top of %2").arg(td).arg(range.second)));
            QCOMPARE(range.first, initial.first);
        }
    }

    void replotsOnlyWhereNamed()
    {
        CountingChart chart;
        chart.resize(640, 480);
        // With no minimum interval the samples need not wait for a later paint, so incremental
        // painting is at work while replots are counted.
        chart.setMinimumPaintInterval(0);
        QVERIFY(GuiTestSupport::showAndExpose(&chart));
        chart.setChartType(1);
        chart.setTimeSpan(600);
        chart.startTimePage(0);
        chart.setLeftAxisRange(0, 1000, true);
        chart.setRightAxisRange(0, 100, true);
        // Saved after the setup, since choosing a type, page or range may replot.
        int before = chart.replots;
        for (int i = 0; i < 100; ++i)
            chart.appendMeasurement(i * 100, i * 5, i);
        // These samples end at 9900 ms, 495 and 99, inside the page and both ranges, so they can
        // be added without a full replot.
        QCOMPARE(chart.replots, before);

        chart.setAutoScale(0, true);
        chart.appendMeasurement(10000, 5000, 1); // widening
        QVERIFY(chart.replots > before);
        before = chart.replots;
        // The page is 600000 ms long, so this time belongs to the next one and the axis has to be
        // redrawn.
        chart.appendMeasurement(700000, 1, 1); // next page
        QVERIFY(chart.replots > before);
        before = chart.replots;
        chart.clearCurves();
        // Clearing costs exactly one replot for all curves together, not one per curve.
        QCOMPARE(chart.replots, before + 1);
        QCOMPARE(chart.data(0)->size(), size_t(0));
    }

    // The count of major steps for a value axis: the largest, up to the
    // given maximum, whose ticks keep the asked distance on the map.
    void fittingMajorCount_data()
    {
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<bool>("fewer"); // fewer than the maximum
        // Ticks 10000 apart on a range of 50000 are 80 pixels apart at a height of 400 but only
        // 11.4 at 57, which is below the asked 18, so the next row needs fewer.
        QTest::newRow("room for all") << false << -25000.0 << 25000.0 << 400 << 18.0 << false;
        QTest::newRow("low chart, wide range")
                << false << -25000.0 << 25000.0 << 57 << 18.0 << true;
        QTest::newRow("low chart, one side") << false << 0.0 << 480.0 << 57 << 18.0 << true;
        // At 12 pixels no two ticks can be 18 apart, so this row leads to the lowest count.
        QTest::newRow("too low for two") << false << 0.0 << 480.0 << 12 << 18.0 << true;
        // Two decades over 57 pixels put the powers of ten 28.5 apart, which is enough. Over 30
        // pixels they are 15 apart and too close.
        QTest::newRow("tan delta, low") << true << 1e-4 << 1e-2 << 57 << 18.0 << false;
        QTest::newRow("tan delta, very low") << true << 1e-4 << 1e-2 << 30 << 18.0 << true;
    }
    void fittingMajorCount()
    {
        QFETCH(bool, logarithmic);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(int, pixels);
        QFETCH(double, spacing);
        QFETCH(bool, fewer);
        std::unique_ptr<QwtScaleEngine> engine;
        if (logarithmic)
            engine = std::make_unique<QwtLogScaleEngine>();
        else
            engine = std::make_unique<QwtLinearScaleEngine>();
        QwtScaleMap map;
        // The map takes ownership of the transformation the engine hands out. For the linear
        // engine this is null, which means plain proportion.
        map.setTransformation(engine->transformation());
        map.setScaleInterval(lower, upper);
        map.setPaintInterval(pixels, 0); // upwards, as a vertical axis
        const int max = PlotChart::ValueAxisMaxMajor;

        const int count = PlotChart::fittingMajorCount(*engine, map, max, spacing);
        // At least one step is returned even where nothing fits, so the result can be passed to
        // the engine directly.
        QVERIFY(count >= 1 && count <= max);
        QCOMPARE(count < max, fewer);
        // A step size of 0 lets the engine choose the step from the given maximum count, as it
        // does on a chart axis.
        const QwtScaleDiv div = engine->divideScale(lower, upper, count, 1, 0.0);
        QVERIFY(div.ticks(QwtScaleDiv::MajorTick).size() >= 1);
        // A count of 1 is the fallback and promises no distance.
        if (count > 1)
            QVERIFY(closestTicks(div, map) >= spacing);
        // No larger count would have kept the distance.
        for (int more = count + 1; more <= max; ++more)
            QVERIFY(closestTicks(engine->divideScale(lower, upper, more, 1, 0.0), map) < spacing);
    }

    // A shown chart gives a value axis as many major ticks as its height
    // leaves room for the labels: the full five on a tall chart, fewer on a
    // low one, and again five when it grows.
    void majorTicksFollowTheHeight()
    {
        PlotChart chart;
        chart.resize(330, 400);
        QVERIFY(GuiTestSupport::showAndExpose(&chart));
        chart.setChartType(1);
        // -24 .. 24 kV with the margin: ticks 10 kV apart on a tall chart.
        chart.setLeftAxisRange(-16000, 16000, true);
        chart.setRightAxisRange(-50, 50, true);
        QCOMPARE(chart.axisMaxMajor(QwtPlot::yLeft), PlotChart::ValueAxisMaxMajor);
        const int tallTicks =
                chart.axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick).size();

        chart.resize(330, 100);
        // The canvas follows a resize only when events are handled, so the check is repeated until
        // it holds.
        QTRY_VERIFY(chart.canvas()->height() < 100);
        for (int axis : {int(QwtPlot::yLeft), int(QwtPlot::yRight)}) {
            const QwtScaleDiv div = chart.axisScaleDiv(axis);
            // Two ticks are needed here, since closestTicks would let a single one pass the next
            // check whatever the height.
            QVERIFY(div.ticks(QwtScaleDiv::MajorTick).size() >= 2);
            QVERIFY2(closestTicks(div, chart.canvasMap(axis)) >= labelRoom(chart, axis),
                     qPrintable(QString::number(closestTicks(div, chart.canvasMap(axis)))));
        }
        QVERIFY(chart.axisMaxMajor(QwtPlot::yLeft) < PlotChart::ValueAxisMaxMajor);
        QVERIFY(chart.axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick).size() <
                tallTicks);
        // The labels of the fewer ticks stay apart as numbers too.
        QStringList labels;
        for (double t : chart.axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick))
            labels << tickText(chart, QwtPlot::yLeft, t);
        QCOMPARE(labels.removeDuplicates(), 0);

        chart.resize(330, 400);
        QTRY_COMPARE(chart.axisMaxMajor(QwtPlot::yLeft), PlotChart::ValueAxisMaxMajor);
        // Growing back must restore the same ticks, so the reduced count may not stick to the
        // axis.
        QCOMPARE(chart.axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick).size(),
                 tallTicks);
    }

    void boundingRectStaysCurrent()
    {
        PlotData d;
        d.append(1, 1);
        // One point gives a rectangle of zero size at that point.
        QCOMPARE(d.boundingRect(), QRectF(1, 1, 0, 0));
        d.append(5, -3);
        // The rectangle is in data coordinates, so its top is the lowest y value, -3, and its
        // bottom the highest, 1.
        QCOMPARE(d.boundingRect(), QRectF(QPointF(1, -3), QPointF(5, 1)));
        d.clear();
        QCOMPARE(d.size(), size_t(0));
        // An empty list is marked by a negative width, because a width of zero would look like a
        // single point.
        QVERIFY(d.boundingRect().width() < 0);
    }

    void unknownCurveIdIsLogged()
    {
        LogCapture::instance().clear();
        PlotChart chart;
        // No curve has the id 7. The call must return after logging once and must not index past
        // the curves.
        chart.setAutoScale(7, true);
        QCOMPARE(LogCapture::instance().count(QStringLiteral("Unknown curve id: 7")), 1);
    }

    void coloursWithoutDataModel()
    {
        // Called without any chart or settings, so these are the defaults. The pixel tests rely on
        // them being strong, distinct colours.
        QCOMPARE(PlotChart::voltageColor(), QColor(QStringLiteral("#0000FF")));
        QCOMPARE(PlotChart::currentColor(), QColor(QStringLiteral("#FF0000")));
    }

    // What the screen shows after incremental paints holds the curve that a
    // full render of the chart holds.
    void curveBuildsUpOnScreen()
    {
        QWidget window;
        // Without a frame the window image starts at the chart's own corner, so one canvas
        // rectangle fits both the screen image and the render.
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setFixedSize(640, 480);
        // The window on the stack owns the chart and deletes it.
        auto *chart = new PlotChart(&window);
        chart->setGeometry(0, 0, 640, 480);
        chart->setMinimumPaintInterval(0);
        chart->setChartType(1);
        chart->setTimeSpan(60);
        chart->setLeftAxisRange(-1000, 1000, true);
        chart->setRightAxisRange(-100, 100, true);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        // The last sample is at 59800 ms, just inside the 60-second page, and both curves stay
        // within their axes, so no page turn or widening redraws the picture.
        for (int i = 0; i < 300; ++i)
            chart->appendMeasurement(i * 200, int(900 * std::sin(i / 15.0)),
                                     int(90 * std::cos(i / 20.0)));
        QCoreApplication::processEvents();

        const QRect canvasArea = chart->canvas()->geometry();
        // Taken before the grab, so it holds only what the incremental paints have drawn.
        const QImage screen = GuiTestSupport::screenOf(&window);
        const QImage full = chart->grab().toImage();
        const int onScreen = countColour(screen, canvasArea, PlotChart::voltageColor());
        const int rendered = countColour(full, canvasArea, PlotChart::voltageColor());
        // Makes sure the render really holds a curve, as the ratio below would mean little with
        // only a few pixels.
        QVERIFY(rendered > 500);
        // Antialiasing at the joints of separately painted pieces may shift the count, so a fifth
        // either way is accepted: 801 to 1199 for a render of 1000.
        QVERIFY2(onScreen > rendered * 8 / 10 && onScreen < rendered * 12 / 10,
                 qPrintable(QStringLiteral("screen %1 full %2").arg(onScreen).arg(rendered)));
        const int currentOnScreen = countColour(screen, canvasArea, PlotChart::currentColor());
        const int currentRendered = countColour(full, canvasArea, PlotChart::currentColor());
        QVERIFY(currentOnScreen > currentRendered * 8 / 10);
    }

    // A 100-minute test at 10 samples a second fits one page: every sample is
    // held, nothing is replotted and the screen shows the whole curve.
    void sixtyThousandPointsOnOnePage()
    {
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setFixedSize(640, 480);
        auto *chart = new CountingChart(&window);
        chart->setGeometry(0, 0, 640, 480);
        chart->setChartType(1);
        // 6000 seconds are 6000000 ms and the last sample is at 5999900, so the page is never
        // left.
        chart->setTimeSpan(6000);
        chart->setLeftAxisRange(-1000, 1000, true);
        chart->setRightAxisRange(-100, 100, true);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        const int replots = chart->replots;
        constexpr int n = 60000;
        // The same functions feed the chart and give the expected values later, so no second list
        // of samples is needed.
        auto voltage = [](int i) { return int(900 * std::sin(i / 2000.0)); };
        auto current = [](int i) { return int(90 * std::cos(i / 3000.0)); };
        int lowest = 0;
        int highest = 0;
        for (int i = 0; i < n; ++i) {
            chart->appendMeasurement(i * 100, voltage(i), current(i));
            lowest = qMin(lowest, voltage(i));
            highest = qMax(highest, voltage(i));
        }
        // The paint interval stays at its default here, so samples may still wait for a paint
        // after the loop. The chart has to work them off by itself while events are handled.
        QTRY_VERIFY_WITH_TIMEOUT(!chart->hasPendingPaint(), 10000);
        QCoreApplication::processEvents();

        QCOMPARE(chart->replots, replots);
        for (int id : {0, 1}) {
            const PlotData *d = chart->data(id);
            // All 60000 samples are kept: the cap used on the count axis must not apply to a time
            // page.
            QCOMPARE(d->size(), size_t(n));
            QCOMPARE(d->sample(0).x(), 0.0);
            QCOMPARE(d->sample(n - 1).x(), (n - 1) * 100.0);
        }
        QCOMPARE(chart->data(0)->sample(n - 1).y(), double(voltage(n - 1)));
        // An index from the middle would show samples that were lost, merged or shifted, which the
        // two ends alone might not.
        QCOMPARE(chart->data(1)->sample(12345).y(), double(current(12345)));
        const QRectF box = chart->data(0)->boundingRect();
        // The box is updated with each append, so it must match the extremes collected in the loop
        // without a scan of the data.
        QCOMPARE(box.top(), double(lowest));
        QCOMPARE(box.bottom(), double(highest));

        const QRect canvasArea = chart->canvas()->geometry();
        const int onScreen = countColour(GuiTestSupport::screenOf(&window), canvasArea,
                                         PlotChart::voltageColor());
        const int rendered =
                countColour(chart->grab().toImage(), canvasArea, PlotChart::voltageColor());
        QVERIFY(rendered > 1000);
        QVERIFY2(onScreen > rendered * 8 / 10 && onScreen < rendered * 12 / 10,
                 qPrintable(QStringLiteral("screen %1 full %2").arg(onScreen).arg(rendered)));
    }

    void burstIsPaintedWithoutGap()
    {
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setFixedSize(640, 480);
        auto *chart = new PlotChart(&window);
        chart->setGeometry(0, 0, 640, 480);
        chart->setMinimumPaintInterval(1000000); // every paint after the first waits
        chart->setChartType(0);
        chart->setTimeSpan(60);
        chart->setLeftAxisRange(0, 1000, true);
        QVERIFY(GuiTestSupport::showAndExpose(&window));
        chart->appendMeasurement(0, 100, 0);
        // These 99 samples stay inside the page and the range, ending at 49500 ms and 892, and
        // pile up behind the long paint interval.
        for (int i = 1; i < 100; ++i)
            chart->appendMeasurement(i * 500, 100 + i * 8, 0);
        QVERIFY(chart->hasPendingPaint());
        chart->setMinimumPaintInterval(0);
        chart->appendMeasurement(50000, 900, 0);
        // Checked straight after the append without handling events, so the append itself must
        // have painted the whole backlog.
        QVERIFY(!chart->hasPendingPaint());
        const QRect canvasArea = chart->canvas()->geometry();
        const int onScreen = countColour(GuiTestSupport::screenOf(&window), canvasArea,
                                         PlotChart::voltageColor());
        const int rendered =
                countColour(chart->grab().toImage(), canvasArea, PlotChart::voltageColor());
        // If only the newest segment were painted, the line on the screen would have a gap and
        // fall far below the full render.
        QVERIFY2(onScreen > rendered * 8 / 10,
                 qPrintable(QStringLiteral("%1 %2").arg(onScreen).arg(rendered)));
    }
};

// The moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file, not in a header.
CORVANE_GUI_TEST_MAIN(tst_PlotChart)
#include "tst_plotchart.moc"
