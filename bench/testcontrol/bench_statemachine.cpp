// Prints how many application events per second the state machine takes:
// whole test courses (every event a state change) and events that are not
// expected in the current state (logged and dropped).

#include "../BenchSection.h"
#include "Statemachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// One whole test from Idle back to Idle, so courses can follow each other without a reset. The
// order matters: an event that does not fit the current state is dropped, and the later ones would
// then be dropped or misplaced too.
const eAppEvent kCourse[] = {
        eAppEvent::StartTest,
        eAppEvent::TestInitSuccess,
        eAppEvent::GotHVFree,
        eAppEvent::ExtEmergOffClosed,
        eAppEvent::HVOn,
        eAppEvent::HVActive,
        eAppEvent::LoadDetectSuccess,
        eAppEvent::FrequencyUnmodified,
        eAppEvent::TestRun,
        eAppEvent::TestTimeUp,
        eAppEvent::SoftStopFinished,
        eAppEvent::TestFinalized,
        eAppEvent::HistoryReady,
        eAppEvent::TestResultConfirmed,
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Statemachine machine;
    // Connected before the two set-up events, so changes they cause are counted as well.
    long changes = 0;
    QObject::connect(&machine, &Statemachine::appStateChanged,
                     [&](eAppState, eAppState) { ++changes; });
    machine.receiveAppEvent(eAppEvent::MainsOn);
    machine.receiveAppEvent(eAppEvent::HVUnitInitialized);

    // Fewer rounds under callgrind: its counts need no repetition.
    const bool valgrind = BenchSection::underValgrind();
    const int kCourses = valgrind ? 500 : 50000;
    // The course has 14 events, so 50000 courses make 700000 events and 500 make 7000.
    const long events = long(kCourses) * long(sizeof(kCourse) / sizeof(kCourse[0]));
    QElapsedTimer timer;
    timer.start();
    const long perCourse = long(sizeof(kCourse) / sizeof(kCourse[0]));
    long courseEvents = 0;
    for (BenchSection section : BenchSection::lengths("stateChangeEvent", events)) {
        // Runs whole courses only: a section of 20 operations takes two courses, 28 events. The
        // rate is therefore computed from courseEvents and not from ops().
        for (long long done = 0; done < section.ops(); done += perCourse) {
            for (eAppEvent event : kCourse)
                machine.receiveAppEvent(event);
            courseEvents += perCourse;
        }
    }
    const qint64 courseNs = timer.nsecsElapsed();

    const int kUnexpected = valgrind ? 5000 : 500000;
    timer.restart();
    long long unexpected = 0;
    // The courses above ended in Idle, and a dropped event leaves the state as it is, so every
    // round meets the same case.
    for (BenchSection section : BenchSection::lengths("unexpectedEvent", kUnexpected))
        for (long long i = 0; i < section.ops(); ++i, ++unexpected)
            machine.receiveAppEvent(eAppEvent::TestRun); // not expected in Idle
    const qint64 unexpectedNs = timer.nsecsElapsed();

    std::printf("state changes:     %ld events, %.0f events/s (%ld changes announced)\n",
                courseEvents, courseEvents * 1e9 / double(courseNs), changes);
    std::printf("unexpected events: %lld events, %.0f events/s\n", unexpected,
                double(unexpected) * 1e9 / double(unexpectedNs));
    // Any other final state means that a course was not completed or an unexpected event was
    // accepted, and the exit code reports it.
    return machine.currentState() == eAppState::Idle ? 0 : 1;
}
