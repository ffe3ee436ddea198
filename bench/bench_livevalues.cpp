// The live values of a running test: what one new sample costs the chart with
// 0, 30000 and 60000 points held (type 1, span 6000 s, 640 x 480 shown
// offscreen), one tan-delta point in type 4 with 200 points, a full repaint
// of two 60000-point curves with the memory they hold, and the voltage bar
// and voltage display fed at 10 Hz for 60 s (area repainted per update, CPU
// time). Prints figures only; nothing passes or fails on time. Under callgrind
// every section runs at two lengths (bench/BenchSection.h), still below a
// page of 60000 points.
#include "BenchFont.h"
#include "BenchSection.h"
#include "FontSizes.h"
#include "GuiToolkit.h"
#include "PlotChart.h"
#include "ResidVoltage.h"
#include "VoltageBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Sums the area of the paint events a widget and its children receive.
class PaintArea : public QObject
{
public:
    long long pixels = 0;
    int paints = 0;
    void watch(QWidget *w)
    {
        w->installEventFilter(this);
        for (QWidget *child : w->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
};

int voltageAt(int i)
{
    return int(900 * std::sin(i / 300.0));
}

void appendCosts()
{
    PlotChart chart;
    chart.resize(640, 480);
    chart.setMinimumPaintInterval(0); // every sample paints its segment
    chart.setChartType(1);
    chart.setTimeSpan(6000);
    chart.setLeftAxisRange(-1000, 1000, true);
    chart.setRightAxisRange(-100, 100, true);
    chart.show();
    QCoreApplication::processEvents();

    // The last round ends below 60000 points: one page of 6000 s holds
    // 60000 samples 100 ms apart.
    constexpr int rounds = 200;
    int held = 0;
    for (int target : {0, 30000, 59000}) {
        for (; held < target; ++held)
            chart.appendMeasurement(held * 100, voltageAt(held), voltageAt(held) / 10);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        const int from = held;
        const QByteArray name = "appendMeasurement@" + QByteArray::number(target);
        for (BenchSection s : BenchSection::lengths(name.constData(), rounds))
            for (long long i = 0; i < s.ops(); ++i, ++held)
                chart.appendMeasurement(held * 100, voltageAt(held), voltageAt(held) / 10);
        std::printf("appendMeasurement with %5d points held: %8.1f us\n", target,
                    timer.nsecsElapsed() / 1000.0 / (held - from));
    }

    // Full repaint of two 60000-point curves.
    for (; held < 60000; ++held)
        chart.appendMeasurement(held * 100, voltageAt(held), voltageAt(held) / 10);
    QCoreApplication::processEvents();
    constexpr int repaints = 4;
    QElapsedTimer timer;
    timer.start();
    long long painted = 0;
    for (BenchSection s : BenchSection::lengths("full-repaint-60000", repaints)) {
        for (long long i = 0; i < s.ops(); ++i, ++painted) {
            chart.replot();
            chart.canvas()->repaint();
        }
    }
    std::printf("full repaint, two curves of %zu points: %8.1f ms\n", chart.data(0)->size(),
                timer.nsecsElapsed() / 1e6 / painted);
    const PlotData *d = chart.data(0);
    std::printf("held per point: %zu bytes (capacity %d for %zu points)\n",
                std::size_t(d->samples().capacity()) * sizeof(QPointF) / d->size(),
                d->samples().capacity(), d->size());
}

void tanDeltaCost()
{
    PlotChart chart;
    chart.resize(640, 480);
    chart.setMinimumPaintInterval(0);
    chart.setChartType(4);
    chart.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 200; ++i)
        chart.appendTanDelta(i, 5000000 + i * 1000, 1000 + i);
    QCoreApplication::processEvents();
    constexpr int rounds = 100;
    QElapsedTimer timer;
    timer.start();
    int held = 200;
    for (BenchSection s : BenchSection::lengths("appendTanDelta@200", rounds))
        for (long long i = 0; i < s.ops(); ++i, ++held)
            chart.appendTanDelta(held, 5000000, 1200);
    std::printf("appendTanDelta (type 4, 200 points): %8.1f us\n",
                timer.nsecsElapsed() / 1000.0 / (held - 200));
}

// 600 updates, as at 10 Hz for 60 s; events processed after each.
template<typename Widget, typename Feed>
void tenHertz(const char *what, Widget &widget, Feed feed)
{
    widget.show();
    QCoreApplication::processEvents();
    PaintArea area;
    area.watch(&widget);
    const double cpu = cpuSeconds();
    for (int i = 0; i < 600; ++i) {
        feed(i);
        QCoreApplication::processEvents();
    }
    const double used = cpuSeconds() - cpu;
    std::printf("%-14s at 10 Hz for 60 s: %6.0f pixels repainted per update (%d paints), "
                "CPU %.3f s (%.2f %% of 60 s)\n",
                what, double(area.pixels) / 600, area.paints, used, used / 60 * 100);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GuiToolkit::init();
    installBenchFont();
    FontSizes::init(640, 480);

    appendCosts();
    tanDeltaCost();

    VoltageBar bar;
    bar.resize(400, bar.minimumSizeHint().height());
    bar.setMaximumVoltage(400);
    bar.setMaxReferenceVoltage(300);
    tenHertz("VoltageBar", bar, [&bar](int i) { bar.setVoltage(200 + (i % 50)); });

    ResidVoltage display(nullptr, 0, 1000);
    display.setDisplayMode(2);
    display.setHVEnabled(true);
    display.resize(400, 140);
    tenHertz("ResidVoltage", display,
             [&display](int i) { display.setVoltage(20000 + 100 * (i % 50)); });
    return 0;
}
