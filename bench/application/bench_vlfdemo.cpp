// The demonstration device at work: the resident set after each of a row of
// short demonstration courses (sheath test, one minute of test time on a fast
// emulator tick; it should stay flat), then the application's reaction to one
// new HV-unit state in Idle, once without an edge (the state it already has)
// and once with one (the link to the HV unit lost).

#include "../BenchSection.h"
#include "DemoBench.h"

#include "ActionHandler.h"
#include "Application.h"
#include "DataModell.h"
#include "Emulator.h"
#include "GlobalInstances.h"
#include "UpdatePackage.h"

#include <QElapsedTimer>
#include <QMetaMethod>

#include <cstdio>

namespace {

constexpr int kWaitMs = 120000;

// One course from Idle back to Idle; false when a step did not come.
bool runCourse(Application &app, const QList<eAppState> &states)
{
    DataModell *model = app.dataModel();
    QMetaObject::invokeMethod(model, [model] {
        model->changeOperatingMode(OperatingModes::OM_SheathTest);
        model->setTestTime(1);
    });
    if (!WaitFor::until(
                "the sheath test of 1 min taken",
                [model] {
                    return model->getOperatingMode() == OperatingModes::OM_SheathTest &&
                           model->settingsView()->getTestTimeMinutes() == 1;
                },
                kWaitMs))
        return false;
    const int seen = states.size();
    app.deviceActionHandler()->handleAction(QStringLiteral("/Main/"), QStringLiteral("StartMode"));
    if (!WAIT_FOR(states.mid(seen).contains(eAppState::TestFinished), kWaitMs))
        return false;
    emit app.sendAppEvent(eAppEvent::TestResultConfirmed);
    return WAIT_FOR(app.appState() == eAppState::Idle, kWaitMs);
}

// ns per call of the application's HV-state slot, with the instructions of
// the calls as a section.
double measureHVState(Application &app, const QMetaMethod &slot, const char *name,
                      const stHVUnitState &old, const stHVUnitState &now, int ops)
{
    QElapsedTimer clock;
    clock.start();
    long long calls = 0;
    for (BenchSection s : BenchSection::lengths(name, ops))
        for (long long i = 0; i < s.ops(); ++i, ++calls)
            slot.invoke(&app, Qt::DirectConnection, Q_ARG(stHVUnitState, old),
                        Q_ARG(stHVUnitState, now));
    return double(clock.nsecsElapsed()) / double(calls);
}

} // namespace

int main(int argc, char **argv)
{
    BenchDeviceRoot root;
    if (!demobench::prepareDemoRun(root.path()))
        return 1;
    const bool valgrind = BenchSection::underValgrind();
    const int courses = benchSetting("CORVANE_BENCH_COURSES", valgrind ? 2 : 20);
    const int ops = valgrind ? 200 : 2000;
    // Each edge is logged and reads the safety circuit: fewer of them.
    const int edgeOps = ops / 10;

    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    int status = 0;
    {
        Application::Options options;
        options.emulatorTiming = demobench::fastEmulatorTiming();
        options.onStep = demobench::listenOnLoopback;
        // Outlives the application, whose shutdown still delivers state
        // changes to the slot that keeps them.
        QList<eAppState> states;
        Application app(argc, argv, options);
        QObject::connect(&app, &Application::postAppStateChanged, &app,
                         [&states](eAppState, eAppState now) { states << now; });
        if (!WAIT_FOR(app.appState() == eAppState::Idle, kWaitMs)) {
            std::fprintf(stderr, "the device did not reach Idle\n");
            return 1;
        }
        std::printf("%-44s %10ld kB\n", "RSS in Idle before the courses", demobench::residentKb());
        QElapsedTimer clock;
        for (int i = 1; i <= courses; ++i) {
            clock.start();
            if (!runCourse(app, states)) {
                std::fprintf(stderr, "course %d did not finish\n", i);
                status = 1;
                break;
            }
            std::printf("RSS after course %2d %34ld kB (course %.0f ms)\n", i,
                        demobench::residentKb(), clock.nsecsElapsed() / 1e6);
            std::fflush(stdout);
        }

        const int index =
                app.metaObject()->indexOfSlot("HVStateChanged(stHVUnitState,stHVUnitState)");
        if (index < 0) {
            std::fprintf(stderr, "no HV-state slot\n");
            return 1;
        }
        const QMetaMethod slot = app.metaObject()->method(index);
        const stHVUnitState current = app.dataModel()->hvUnitStateHolder()->getHVUnitState();
        stHVUnitState lost = current;
        lost.comError = true;
        const double same =
                measureHVState(app, slot, "HVStateChanged without edge", current, current, ops);
        const double edge =
                measureHVState(app, slot, "HVStateChanged with edge", current, lost, edgeOps);
        std::printf("%-44s %10.0f ns/op (%d ops)\n", "HVStateChanged in Idle, no edge", same, ops);
        std::printf("%-44s %10.0f ns/op (%d ops, link lost)\n", "HVStateChanged in Idle, edge",
                    edge, edgeOps);
        // What the edges queued runs before the shutdown.
        if (!demobench::modelCaughtUp(app.dataModel()))
            status = 1;
    }
    releaseDatabase();
    return status;
}
