// The main screen of the demonstration device answering the operator:
//
// 1. Key press to value editor shown: the knob pushed (Return pressed and
//    released on the jog dial) on a set-up entry of the sheath test's page
//    (the first of voltage, voltage range and test time there), up to the
//    dial's value editor visible and painted. Section
//    "key press to value editor".
// 2. A mode change with rebuilt pages: the operating mode changed through
//    the data model (in its thread, as the menus hand it over), received by
//    the main screen, its pages rebuilt on the dial, the phase selection
//    answered at once where the mode has one, up to the dial painted again
//    (its page, or the first value editor of the set-up that follows);
//    the device's menus rebuilt (as when the link to the HV unit comes back
//    or a test boost comes or goes) alone; and both in one go. Sections
//    "mode change", "rebuildDeviceMenus", "rebuildDeviceMenus and mode
//    change".
//
// Natively each prints the median wall time of its operations; under
// callgrind each section runs at two lengths and counts the measured
// stretches only: the resets between operations are left out of the count of
// the GUI thread, but what other threads (the HV link's poll, logging) do
// meanwhile is counted. Prints figures only.

#include "DemoBench.h"

#include "Application.h"
#include "DataModell.h"
#include "GlobalInstances.h"
#include "IGUIBase.h"
#include "JogDial.h"
#include "MainWindow.h"
#include "TanDeltaScreens.h"
#include "OpModeFunctions.h"
#include "OperatingModes.h"
#include "PhaseSelectDlg.h"
#include "SegmentArray.h"
#include "UpdatePackage.h"
#include "Value.h"
#include "Wheel.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

// Notes paint events of a widget; answers the phase selection once shown.
class Watch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        else if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<PhaseSelectDlg *>(watched))
                QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        return false;
    }
    QSet<QObject *> painted;
};

// Turns the event loop, blocking while nothing is to do, until done() holds;
// a timer wakes it at the latest after kWaitMs.
bool turnUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(kWaitMs);
    while (!done() && clock.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Ends the value entry an operation left open, the dial back on its menu,
// and lets what the operation left behind run out (not counted).
void settle(MainWindow *window)
{
    demobench::countInstructions(false);
    window->finishValueEntry();
    window->jogDial()->setMode(JogDial::MenuChoice);
    demobench::modelCaughtUp(window->dataModel());
    demobench::countInstructions(true);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char *name, const std::vector<double> &us)
{
    std::printf("%-44s %10.0f us median (%zu ops)\n", name, median(us), us.size());
    std::fflush(stdout);
}

// The slot of the shown wheel page whose entry opens a numeric value editor
// (voltage, else voltage range, else test time), -1 when there is none.
int setUpSlot(MainWindow *window)
{
    SegmentArray *page = window->jogDial()->wheel()->segmentArray();
    if (!page)
        return -1;
    const QString editors[] = {OpModeFunctions::getFunctionName(OpModeFunctions::Voltage),
                               OpModeFunctions::getFunctionName(OpModeFunctions::VoltageRange),
                               OpModeFunctions::getFunctionName(OpModeFunctions::TestTime)};
    for (const QString &editor : editors) {
        for (int slot = 0; slot < page->slotCount(); ++slot) {
            const SegmentPtr &segment = page->segment(slot);
            if (segment && segment->isVisible() && segment->isEnabled() &&
                segment->text() == editor)
                return slot;
        }
    }
    return -1;
}

bool changeMode(MainWindow *window, Watch &watch, OperatingModes::eOperatingMode mode)
{
    DataModell *model = window->dataModel();
    watch.painted.clear();
    QMetaObject::invokeMethod(model, [model, mode] { model->changeOperatingMode(mode); });
    // The dial shows the mode's page, or the first value editor of the
    // set-up that follows a mode change.
    QObject *wheel = window->jogDial()->wheel();
    QObject *editor = window->jogDial()->valueEditor();
    if (turnUntil([&] {
            return model->getOperatingMode() == mode && window->isModeReady() &&
                   !window->isModeChanging() &&
                   (watch.painted.contains(wheel) || watch.painted.contains(editor));
        }))
        return true;
    QWidget *modal = QApplication::activeModalWidget();
    std::fprintf(stderr, "mode %d: now %d, ready %d, changing %d, painted %d, modal %s\n",
                 int(mode), int(model->getOperatingMode()), window->isModeReady(),
                 window->isModeChanging(), int(watch.painted.contains(wheel)),
                 modal ? modal->metaObject()->className() : "-");
    return false;
}

bool rebuildMenus(MainWindow *window, Watch &watch)
{
    watch.painted.clear();
    window->tanDeltaScreens()->rebuildDeviceMenus();
    QObject *wheel = window->jogDial()->wheel();
    return turnUntil([&] { return watch.painted.contains(wheel); });
}

} // namespace

int main(int argc, char **argv)
{
    BenchDeviceRoot root;
    if (!demobench::prepareDemoRun(root.path()))
        return 1;
    const bool valgrind = BenchSection::underValgrind();
    const int ops = valgrind ? 4 : 20;

    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    int status = 0;
    {
        Application::Options options;
        options.onStep = demobench::listenOnLoopback;
        Application app(argc, argv, options);
        if (!WAIT_FOR(app.appState() == eAppState::Idle, kWaitMs)) {
            std::fprintf(stderr, "the device did not reach Idle\n");
            return 1;
        }
        auto *gui = dynamic_cast<IGUIBase *>(getCoreGUI());
        auto *window = dynamic_cast<MainWindow *>(gui ? gui->mainWindowBase() : nullptr);
        if (!window || !window->isVisible()) {
            std::fprintf(stderr, "no main screen\n");
            return 1;
        }
        if (!demobench::queuedEventsRan() || !demobench::declineOpenDialogs()) {
            std::fprintf(stderr, "a dialog stayed open after the start\n");
            return 1;
        }
        JogDial *dial = window->jogDial();
        Watch watch;
        dial->wheel()->installEventFilter(&watch);
        dial->valueEditor()->installEventFilter(&watch);
        if (PhaseSelectDlg *phases = window->phaseSelectDlg())
            phases->installEventFilter(&watch);

        // A mode without phase selection, its set-up ended: the wheel shows
        // the mode's page.
        if (window->dataModel()->getOperatingMode() != OperatingModes::OM_SheathTest &&
            !changeMode(window, watch, OperatingModes::OM_SheathTest)) {
            std::fprintf(stderr, "the sheath test was not taken\n");
            return 1;
        }
        demobench::modelCaughtUp(window->dataModel());

        // 1. Key press to value editor shown.
        std::vector<double> us;
        QString entry;
        for (BenchSection section : BenchSection::lengths("key press to value editor", ops)) {
            for (long long i = 0; i < section.ops() && status == 0; ++i) {
                demobench::countInstructions(false);
                window->finishValueEntry();
                dial->setMode(JogDial::MenuChoice);
                demobench::modelCaughtUp(window->dataModel());
                const int slot = setUpSlot(window);
                if (slot < 0) {
                    std::fprintf(stderr, "no set-up entry on the wheel (%s:",
                                 qPrintable(dial->currentMenuPath()));
                    if (SegmentArray *page = dial->wheel()->segmentArray())
                        for (int s = 0; s < page->slotCount(); ++s)
                            if (page->segment(s))
                                std::fprintf(stderr, " %s", qPrintable(page->segment(s)->text()));
                    std::fprintf(stderr, ")\n");
                    status = 1;
                    break;
                }
                dial->setActiveSegment(slot);
                entry = dial->wheel()->segmentArray()->segment(slot)->text();
                demobench::queuedEventsRan();
                watch.painted.clear();
                demobench::countInstructions(true);

                QElapsedTimer clock;
                clock.start();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(dial, &press);
                QCoreApplication::sendEvent(dial, &release);
                QObject *editor = dial->valueEditor();
                if (!turnUntil([&] {
                        return dial->mode() == JogDial::ValueChange &&
                               dial->valueEditor()->isVisible() && watch.painted.contains(editor);
                    })) {
                    std::fprintf(stderr, "the value editor did not show\n");
                    status = 1;
                }
                us.push_back(clock.nsecsElapsed() / 1e3);
            }
            demobench::countInstructions(true);
        }
        report(qPrintable(QStringLiteral("key press to value editor shown (%1)").arg(entry)), us);
        window->finishValueEntry();
        dial->setMode(JogDial::MenuChoice);

        // 2. Mode changes, between a mode without and one with phase
        // selection.
        const OperatingModes::eOperatingMode modes[] = {OperatingModes::OM_VlfWavor,
                                                        OperatingModes::OM_SheathTest};
        struct Variant
        {
            const char *name;
            bool rebuild;
            bool change;
        };
        const Variant variants[] = {{"mode change", false, true},
                                    {"rebuildDeviceMenus", true, false},
                                    {"rebuildDeviceMenus and mode change", true, true}};
        for (const Variant &variant : variants) {
            us.clear();
            for (BenchSection section : BenchSection::lengths(variant.name, ops)) {
                for (long long i = 0; i < section.ops() && status == 0; ++i) {
                    settle(window);
                    QElapsedTimer clock;
                    clock.start();
                    bool ok = true;
                    if (variant.rebuild)
                        ok = rebuildMenus(window, watch);
                    if (ok && variant.change)
                        ok = changeMode(window, watch, modes[i % 2]);
                    if (!ok) {
                        std::fprintf(stderr, "%s did not finish\n", variant.name);
                        status = 1;
                    }
                    us.push_back(clock.nsecsElapsed() / 1e3);
                }
            }
            report(variant.name, us);
        }
        demobench::modelCaughtUp(window->dataModel());
    }
    releaseDatabase();
    return status;
}
