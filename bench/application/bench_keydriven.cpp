// The demonstration device driven by the knob's keys, course after course:
// each course chooses VlfRect from the menus (the phase selection answered,
// the voltage taken as the editor offers it), starts it from its page, runs
// one minute of test time on a fast emulator tick and closes the result and
// the transfer by turning to Ok and pushing. After each course the resident
// set and the count of widgets are printed: both should stay flat (dialogs,
// models and observers released).

#include "../BenchSection.h"
#include "DemoBench.h"

#include "Application.h"
#include "DataModell.h"
#include "DeviceGui.h"
#include "Emulator.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "IGUI.h"
#include "KeyOperator.h"
#include "MainWindow.h"
#include "TestStateScreens.h"
#include "NRPServer.h"
#include "OperatingModeIds.h"
#include "TestResultDlg.h"
#include "TransferTestDataDlg.h"
#include "UpdatePackage.h"
#include "VanuButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kWaitMs = 120000;
const QString kModePath = QStringLiteral("/Test/VlfTest/");
const QString kPrePage = QStringLiteral("/Test/VlfTest/VlfRect/Pre/");

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

bool fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// Back up the menu tree from a mode's page to the page of the VLF modes.
bool toModePage(KeyOperator &op)
{
    for (int i = 0; i < 4 && op.page() != kModePath; ++i) {
        const QString from = op.page();
        if (!op.choose(QStringLiteral("Back")) || !op.waitFor([&] { return op.page() != from; }))
            return false;
    }
    return op.page() == kModePath;
}

bool pushOk(KeyOperator &op, QWidget *dialog, QWidget *ok)
{
    return dialog && ok && op.pushButton(ok);
}

// One course from Idle back to Idle, by keys only. The course follows the
// state as the screen has it (the application's relay): the data model's own
// runs ahead, and a key sent before the screen took a state change lands on
// a page the change then replaces.
bool runCourse(KeyOperator &op, Application &app, const OperatingModes::eOperatingMode &shownMode)
{
    DataModell *model = app.dataModel();
    if (!toModePage(op))
        return fail("the VLF modes' page not reached");
    // The way back to the modes' page selects the group in the data model's
    // thread; when the screen takes the change it puts the wheel on the mode
    // just left. A knob step sent before that adds to the device's own move
    // and can carry the wheel round to "Back". And choosing VlfRect opens the
    // phase selection only as a change of mode, so the group must be in place.
    if (!op.waitFor([&] {
            return shownMode != OperatingModeIds::OM_VlfRect &&
                   shownMode == model->getOperatingMode();
        }))
        return fail("the VLF group not taken by the screen on the way back");
    const KeyOperator::AnswerState phases = op.whenPhaseSelection({0});
    if (!op.choose(QStringLiteral("VlfRect")) ||
        !op.waitFor([&] { return phases->seen || phases->expired; }) || !phases->seen)
        return fail("no phase selection");
    if (!op.waitFor([&] { return op.isEditing(); }))
        return fail("no voltage editor");
    op.push();
    if (!op.waitFor([&] { return !window()->isSetupRunning() && !op.isEditing(); }))
        return fail("the set-up did not end");
    if (model->settingsView()->getTestTimeMinutes() != 1) {
        if (!op.choose(QStringLiteral("TestTime")) || !op.enterValue(1))
            return fail("no test time");
    }
    if (!op.choose(QStringLiteral("StartMode")))
        return fail("no start entry");
    // The demonstration goes on from the finished test to the export at once.
    if (!op.waitFor([&] {
            const eAppState state = app.appState();
            return state == eAppState::TestFinished || state == eAppState::TransferringTestData ||
                   state == eAppState::TestDataTransferred;
        }))
        return fail("the test did not finish");
    if (!op.waitFor([] {
            return window()->stateScreens()->resultDlg() &&
                   window()->stateScreens()->resultDlg()->isVisible();
        }))
        return fail("no result");
    TestResultDlg *result = window()->stateScreens()->resultDlg();
    if (!pushOk(op, result, result->findChildren<VanuButton *>().value(0)))
        return fail("the result's Ok not pushed");
    if (!op.waitFor([] {
            return window()->stateScreens()->transferDlg() &&
                   window()->stateScreens()->transferDlg()->isVisible();
        }))
        return fail("no transfer");
    TransferTestDataDlg *transfer = window()->stateScreens()->transferDlg();
    if (!pushOk(op, transfer, transfer->okButton()))
        return fail("the transfer's Ok not pushed");
    if (!op.waitFor([&] {
            return app.appState() == eAppState::Idle &&
                   !(window()->stateScreens()->resultDlg() &&
                     window()->stateScreens()->resultDlg()->isVisible()) &&
                   !(window()->stateScreens()->transferDlg() &&
                     window()->stateScreens()->transferDlg()->isVisible());
        }))
        return fail("the device did not return to Idle");
    return op.waitForPage(kPrePage) || fail("the mode's page not shown after the test");
}

} // namespace

int main(int argc, char **argv)
{
    BenchDeviceRoot root;
    if (!demobench::prepareDemoRun(root.path()))
        return 1;
    // A serial number the device accepts (no question at start-up) and the
    // device's font.
    writeBenchFile(
            root.path() + "/usr/sbin/fw_printenv",
            "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=BENCH000001 && exit 0\nexit 1\n",
            true);
    QDir().mkpath(root.path() + "/usr/local/qtopia/lib/fonts");
    QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"),
                root.path() + "/usr/local/qtopia/lib/fonts/DejaVuSansMono-Bold.ttf");

    const bool valgrind = BenchSection::underValgrind();
    const int courses = benchSetting("CORVANE_BENCH_COURSES", valgrind ? 2 : 20);

    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    int status = 0;
    {
        Application::Options options;
        options.emulatorTiming = demobench::fastEmulatorTiming();
        NRPServer::Options remote;
        remote.listenDelayMs = 0;
        options.remote = remote;
        options.createGui = createDeviceGui;
        options.onStep = demobench::listenOnLoopback;
        // Outlives the application, whose shutdown may still deliver a mode
        // change to the slot that keeps it.
        OperatingModes::eOperatingMode shownMode {};
        Application app(argc, argv, options);
        DataModell *model = app.dataModel();
        if (!WAIT_FOR(model->getAppState() == eAppState::Idle, kWaitMs) || !window()) {
            std::fprintf(stderr, "the device did not reach Idle\n");
            return 1;
        }
        window()->show();
        if (!QTest::qWaitForWindowExposed(window(), kWaitMs)) {
            std::fprintf(stderr, "the main window is not shown\n");
            return 1;
        }
        JogDial *dial = window()->jogDial();
        dial->setPressWindow(600000);
        dial->setKnobTickInterval(5);
        KeyOperator op(dial, kWaitMs);
        // Start-up messages (no language file on this root) acknowledged.
        QStringList messages;
        if (!op.acknowledgeMessages(&messages)) {
            std::fprintf(stderr, "start-up messages not acknowledged\n");
            return 1;
        }
        // The first course from the menu's root.
        if (!op.waitFor([&] { return op.entries().contains(QStringLiteral("Test")); }) ||
            !op.choose(QStringLiteral("Test")) || !op.waitForPage(QStringLiteral("/Test/")) ||
            !op.choose(QStringLiteral("VlfTest")) || !op.waitForPage(kModePath)) {
            std::fprintf(stderr, "the VLF modes' page not reached from the root (%s: %s)\n",
                         qPrintable(op.page()), qPrintable(op.entries().join(QLatin1Char('|'))));
            return 1;
        }
        std::printf("%-44s %10ld kB %6d widgets\n", "RSS in Idle before the courses",
                    demobench::residentKb(), int(QApplication::allWidgets().size()));
        // The mode the screen has taken: queued to the GUI thread after the
        // screen's own connection, so it changes once the screen has
        // handled the change.
        shownMode = model->getOperatingMode();
        QObject::connect(
                model, &DataModelBase::operatingModeChanged, window(),
                [&shownMode](OperatingModes::eOperatingMode mode) { shownMode = mode; },
                Qt::QueuedConnection);
        QElapsedTimer clock;
        for (int i = 1; i <= courses; ++i) {
            clock.start();
            if (!runCourse(op, app, shownMode)) {
                std::fprintf(stderr, "course %d did not finish (page %s)\n", i,
                             qPrintable(op.page()));
                status = 1;
                break;
            }
            // What the closed dialogs left for later deletion goes first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::printf("RSS after course %2d %34ld kB %6d widgets (course %.0f ms)\n", i,
                        demobench::residentKb(), int(QApplication::allWidgets().size()),
                        clock.nsecsElapsed() / 1e6);
            std::fflush(stdout);
        }
    }
    releaseDatabase();
    return status;
}
