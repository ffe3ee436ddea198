// Costs of the jog dial that the operator feels: one knob step in menu
// choice (the tick moves the active wedge and two wedges of the 182 px wheel
// are repainted), a burst of 1000 PageUp posted at once (turns wait for the
// 10 ms tick, so the wheel paints once per tick), one knob step of the value
// editor with its repaint (the value text is fitted anew each time), and
// building the dial on the frame's menu model (pictures decoded uncached).
// Prints figures only; nothing here passes or fails on time.
#include "../BenchFont.h"
#include "../BenchSection.h"
#include "DataModelBase.h"
#include "FontSizes.h"
#include "GlobalInstances.h"
#include "GuiToolkit.h"
#include "JogDial.h"
#include "OperatingModes.h"
#include "Value.h"
#include "Wheel.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTimerEvent>

#include <cstdio>
#include <memory>

namespace {

// Counts the paint events of a widget and the area they name.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;
    long long area = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                area += qint64(r.width()) * r.height();
        }
        return false;
    }
};

void key(QWidget *target, int code)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

void tick(QWidget *dial)
{
    QTimerEvent event(0);
    QCoreApplication::sendEvent(dial, &event);
}

void print(const char *what, double us, int rounds)
{
    std::printf("%-52s %10.1f us per call (%d calls)\n", what, us, rounds);
}

std::unique_ptr<OperatingModes> visibleModes()
{
    auto modes = std::make_unique<OperatingModes>();
    for (int mode :
         {OperatingModes::OM_VlfRect, OperatingModes::OM_VlfWavor, OperatingModes::OM_VlfCosRect,
          OperatingModes::OM_DC, OperatingModes::OM_TanDeltaStepTest, OperatingModes::OM_Surging,
          OperatingModes::OM_ARM})
        modes->setVisible(mode, true);
    return modes;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GuiToolkit::init();
    installBenchFont();
    FontSizes::init(640, 480);
    DataModelBase model;
    setCoreDataModel(&model);
    auto modes = visibleModes();
    const bool quick = BenchSection::underValgrind();
    int sink = 0;

    {
        const int rounds = quick ? 3 : 20;
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        for (BenchSection s : BenchSection::lengths("construction", rounds)) {
            for (long long i = 0; i < s.ops(); ++i, ++done) {
                JogDial dial(nullptr, 190, 240, false, 8);
                dial.setOperatingModes(modes.get(), true);
                sink += dial.findChildren<SegmentArray *>().size();
            }
        }
        print("JogDial construction with the model's menus", timer.nsecsElapsed() / 1000.0 / done,
              done);
    }

    QWidget window;
    window.setGeometry(0, 0, 640, 480);
    auto *dial = new JogDial(&window, 190, 240, false, 8);
    dial->move(440, 10);
    dial->setOperatingModes(modes.get(), true);
    dial->setKnobTickInterval(3600 * 1000);
    qint64 now = 0;
    dial->setClock([&now]() { return now; });
    window.show();
    QApplication::setActiveWindow(&window);
    dial->setFocus();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    {
        PaintCounter counter(dial->wheel());
        const int rounds = quick ? 20 : 2000;
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        for (BenchSection s : BenchSection::lengths("menu_step", rounds)) {
            for (long long i = 0; i < s.ops(); ++i, ++done) {
                key(dial, Qt::Key_PageUp);
                tick(dial);
                QApplication::processEvents();
            }
        }
        print("knob step in menu choice (tick and repaint)", timer.nsecsElapsed() / 1000.0 / done,
              done);
        std::printf("    wheel paints %d, painted area per step %.0f px (wheel %d px)\n",
                    counter.paints, double(counter.area) / std::max(counter.paints, 1),
                    dial->wheel()->width() * dial->wheel()->height());
    }

    {
        // The real tick: the burst waits for it and costs one step.
        dial->setKnobTickInterval(10);
        PaintCounter counter(dial->wheel());
        const SegmentIndex before = dial->activeSegment();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 1000; ++i)
            QCoreApplication::postEvent(
                    dial, new QKeyEvent(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier));
        // Until the tick has taken the burst's step and the wheel shows it.
        if (!WaitFor::until(
                    "the burst's step taken and painted",
                    [&] { return dial->activeSegment() != before && counter.paints > 0; }, 60000)) {
            std::fprintf(stderr, "the burst took no step\n");
            return 1;
        }
        std::printf("%-52s %10.1f ms in all (to its step painted)\n", "1000 PageUp posted at once",
                    timer.nsecsElapsed() / 1e6);
        std::printf("    wheel paints %d, steps taken %d\n", counter.paints,
                    (dial->activeSegment() - before + 8) % 8);
        dial->setKnobTickInterval(3600 * 1000);
    }

    {
        dial->setJogdialProperties({{"minimum", 0},
                                    {"maximum", 80000},
                                    {"scale", 1},
                                    {"stepRanges", QList<QVariant> {100, 10000, 500, 80000}},
                                    {"valuetype", int(JogDial::VT_Voltage)},
                                    {"value", 0}});
        dial->setResetMode(JogDial::RM_None);
        QApplication::processEvents();
        PaintCounter counter(dial->valueEditor());
        const int rounds = quick ? 20 : 2000;
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        for (BenchSection s : BenchSection::lengths("value_step", rounds)) {
            for (long long i = 0; i < s.ops(); ++i, ++done) {
                now += 100; // slow turns: one step each
                key(dial, (done / 100) % 2 == 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
                QApplication::processEvents();
            }
        }
        print("knob step in value change (with repaint)", timer.nsecsElapsed() / 1000.0 / done,
              done);
        std::printf("    value editor paints %d\n", counter.paints);
        sink += dial->value();
    }

    std::printf("(checksum %d)\n", sink);
    delete dial;
    setCoreDataModel(nullptr);
    return 0;
}
