// A running test on the whole device program, main screen shown (chart,
// value column, voltage bar): what one second of test time costs. Built
// twice: with the emulator (the demonstration device, its tick at the
// device's 100 ms) and without it, against the simulated HV unit on a
// pseudo-terminal (the link, the test sequence and the safety circuit on its
// GPIO tree all at work). The unit runs in a process of its own (this program
// started again with "--unit"), so that its work counts neither in the CPU
// time nor, under callgrind (which does not follow it), in the instructions.
//
// The measured stretch is the running phase only: from the application's
// entry into TestRunning to its leaving it. Its test time is taken from the
// samples (first to last sample time seen in the phase), not from a clock.
// The program runs tests of several lengths one after the other, each stopped
// by the operator once its samples have come (the device takes 10 per second
// of test time), after a first test of the shortest length that warms up
// what a test sets up once. Under callgrind each measured running phase is
// the section "running test, per second of test time" (ops = seconds of test
// time); scripts/bench.sh reads the instructions per added second of test
// time and the part that does not grow with the test from them. Natively the
// process's CPU time of each running phase is printed.
//
// Environment: CORVANE_BENCH_MODE (operating mode, default 21: VLF sine);
// CORVANE_BENCH_SECONDS (the lengths in seconds of test time, default
// "2,4,8": a test of 1 s swings too much from run to run against the part of
// a test that does not grow with it). Instead of the lengths, one test:
// CORVANE_BENCH_SAMPLES (stopped once that many samples have come; the
// longest timed test, 90 min, has 54000 of them, the test data keep 60000) or
// CORVANE_BENCH_MINUTES (a timed test of that many minutes). After the last
// test (the result file stored) the peak resident set and what the resident
// set holds are printed.

#include "DemoBench.h"

#include "ActionHandler.h"
#include "Application.h"
#include "DataModell.h"
#include "GlobalInstances.h"
#include "HVUnitSimulator.h"
#include "IGUIBase.h"
#include "MainWindowBase.h"
#include "OperatingModes.h"
#include "UpdatePackage.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using demobench::kWaitMs;

// --- the HV unit's process -----------------------------------------------------------

// "--unit <device root>": the simulated unit below the root. Writes "ready"
// once it listens and ends when its input closes.
int runUnit(const char *root)
{
    HVUnitSimulator unit;
    // The operator's key on the unit a moment after the request, as on the
    // device: the HV comes on once the program waits for it.
    unit.setHVOnDelayMs(500);
    // A live output: the voltage read back swings 2 % about the set value.
    unit.setVoltageRipple(20);
    if (!unit.start(QString::fromLocal8Bit(root))) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) { }
    unit.stop();
    return 0;
}

// The unit's process, started before the application opens the line and
// ended after the application has gone.
class UnitProcess
{
public:
    ~UnitProcess()
    {
        if (m_pid <= 0)
            return;
        close(m_input); // the unit ends on end of input
        int status = 0;
        if (!WaitFor::until(
                    "the unit's process ended",
                    [this, &status] { return waitpid(m_pid, &status, WNOHANG) != 0; }, 10000,
                    WaitFor::withoutEvents)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }

    bool start(const char *self, const QString &root)
    {
        int toUnit[2];
        int fromUnit[2];
        if (pipe(toUnit) != 0 || pipe(fromUnit) != 0)
            return false;
        const QByteArray rootPath = root.toLocal8Bit();
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            dup2(toUnit[0], STDIN_FILENO);
            dup2(fromUnit[1], STDOUT_FILENO);
            close(toUnit[1]);
            close(fromUnit[0]);
            execl(self, self, "--unit", rootPath.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(toUnit[0]);
        close(fromUnit[1]);
        m_input = toUnit[1];
        std::string line;
        char c = 0;
        while (read(fromUnit[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fromUnit[0]);
        return line == "ready";
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

// --- the running phase -----------------------------------------------------------

// The samples of the running phase, seen in the data model's thread.
struct Samples
{
    std::atomic<bool> running {false};
    std::atomic<long> count {0};
    std::atomic<long long> firstMs {-1};
    std::atomic<long long> lastMs {-1};

    void restart()
    {
        count = 0;
        firstMs = -1;
        lastMs = -1;
        running = true;
    }
    // The count with this sample, 0 when it came outside the running phase.
    long take(const stMeasurementValues &sample)
    {
        if (!running.load())
            return 0;
        long long expected = -1;
        firstMs.compare_exchange_strong(expected, sample.elapsedTime);
        lastMs.store(sample.elapsedTime);
        return ++count;
    }
    double seconds() const
    {
        return firstMs.load() < 0 ? 0 : (lastMs.load() - firstMs.load()) / 1000.0;
    }
};

// What one test's running phase took.
struct Phase
{
    double seconds = 0;
    long samples = 0;
    double cpuMs = 0;
};

// The lengths of the tests to run, in samples: CORVANE_BENCH_SAMPLES alone,
// else those of CORVANE_BENCH_SECONDS at the device's 10 samples per second;
// none for a single timed test (CORVANE_BENCH_MINUTES).
std::vector<int> sampleLengths()
{
    if (benchSetting("CORVANE_BENCH_SAMPLES", 0) > 0)
        return {benchSetting("CORVANE_BENCH_SAMPLES", 0)};
    if (benchSetting("CORVANE_BENCH_MINUTES", 0) > 0)
        return {};
    QString list = qEnvironmentVariable("CORVANE_BENCH_SECONDS");
    if (list.isEmpty())
        list = QStringLiteral("2,4,8");
    std::vector<int> lengths;
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int seconds = item.trimmed().toInt();
        if (seconds > 0)
            lengths.push_back(10 * seconds);
    }
    return lengths;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--unit") == 0)
        return runUnit(argv[2]);

    BenchDeviceRoot root;
    const bool emulated = isEmulation();
    UnitProcess unit;
    if (emulated) {
        if (!demobench::prepareDemoRun(root.path()))
            return 1;
    } else {
        demobench::prepareDeviceRun(root.path());
        if (!unit.start(argv[0], root.path())) {
            std::fprintf(stderr, "no HV unit on the serial line\n");
            return 1;
        }
    }
    const auto mode = OperatingModes::eOperatingMode(
            benchSetting("CORVANE_BENCH_MODE", OperatingModes::OM_VlfWavor));
    const std::vector<int> lengths = sampleLengths();
    const bool timed = lengths.empty();
    const int minutes = timed ? benchSetting("CORVANE_BENCH_MINUTES", 1) : 0;
    // The shortest length once more before the measured ones, unless one test
    // was asked for.
    std::vector<int> tests = lengths;
    const bool warmUp = lengths.size() > 1;
    if (warmUp)
        tests.insert(tests.begin(), *std::min_element(lengths.begin(), lengths.end()));
    const char *build = emulated ? "demo" : "simulated unit";

    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    int status = 0;
    {
        Application::Options options;
        // The device's tick: as many samples and repaints per second as on
        // the device. Only the waits around the test are shortened.
        options.emulatorTiming.generatorsStartMs = 50;
        options.emulatorTiming.loadDetectionMs = 50;
        options.emulatorTiming.softStopMs = 50;
        // CORVANE_BENCH_FAST=1 (emulator only): each 2 ms tick counts 100 ms
        // of test time, so that 100 min of test time (60000 samples) end in
        // minutes; for the resident set at that many samples, not for the
        // costs per test second.
        if (emulated && benchSetting("CORVANE_BENCH_FAST", 0) != 0)
            options.emulatorTiming = demobench::fastEmulatorTiming();
        // Wide windows: they cost nothing while the unit answers, and a slow
        // run (callgrind) must not lose the link.
        TPOF::Timing link;
        link.line.echoTimeoutMs = 2000;
        link.shortWindowMs = 2000;
        link.longWindowMs = 3000;
        link.latePollMs = 5000;
        options.linkTiming = link;
        options.onStep = demobench::listenOnLoopback;
        // What the slots below keep outlives the application, whose shutdown
        // still delivers state changes and samples to them.
        QList<eAppState> states;
        Samples samples;
        std::atomic<long> stopAfterSamples {0};
        bool measured = false;
        double cpuAtStart = 0;
        Phase phase;
        Application app(argc, argv, options);
        DataModell *model = app.dataModel();
        QObject::connect(
                model, &DataModell::updateMeasurementValues, model,
                [&samples, &app, &stopAfterSamples](const stMeasurementValues &sample) {
                    // The operator's stop, from the GUI thread as the menu's,
                    // once: at the running phase's last sample. Samples come
                    // outside it too (while the unit prepares the next test),
                    // and the count of the last phase stays till the next.
                    const long taken = samples.take(sample);
                    if (taken > 0 && taken == stopAfterSamples.load())
                        QMetaObject::invokeMethod(&app, [&app] {
                            app.deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                                    QStringLiteral("HvOff"));
                        });
                },
                Qt::DirectConnection);

        QObject::connect(&app, &Application::postAppStateChanged, &app,
                         [&](eAppState old, eAppState now) {
                             states << now;
                             if (now == eAppState::TestRunning) {
                                 cpuAtStart = demobench::processCpuMs();
                                 samples.restart();
                                 demobench::zeroCounts();
                             } else if (old == eAppState::TestRunning) {
                                 samples.running = false;
                                 if (measured)
                                     demobench::dumpSection("running test, per second of test time",
                                                            samples.seconds());
                                 phase.cpuMs = demobench::processCpuMs() - cpuAtStart;
                                 phase.seconds = samples.seconds();
                                 phase.samples = samples.count.load();
                             }
                         });
        if (!WAIT_FOR(app.appState() == eAppState::Idle, kWaitMs)) {
            std::fprintf(stderr, "the device did not reach Idle\n");
            return 1;
        }
        if (!demobench::queuedEventsRan() || !demobench::declineOpenDialogs()) {
            std::fprintf(stderr, "a dialog stayed open after the start\n");
            return 1;
        }
        demobench::ModalAccepter accepter;
        accepter.start();
        auto *gui = dynamic_cast<IGUIBase *>(getCoreGUI());
        MainWindowBase *window = gui ? gui->mainWindowBase() : nullptr;
        if (!window || !window->isVisible()) {
            std::fprintf(stderr, "no main screen\n");
            return 1;
        }
        QMetaObject::invokeMethod(model, [model, mode, minutes] {
            model->changeOperatingMode(mode);
            model->setTestTime(quint16(minutes));
        });
        if (!WaitFor::until(
                    "the mode and its test time taken",
                    [&] {
                        return model->getOperatingMode() == mode &&
                               model->settingsView()->getTestTimeMinutes() == minutes;
                    },
                    kWaitMs)) {
            std::fprintf(stderr, "mode %d with %d min was not taken\n", int(mode), minutes);
            return 1;
        }
        std::printf("%s build, mode %d\n", build, int(mode));
        const auto ended = [&](int seen) {
            const QList<eAppState> since = states.mid(seen);
            return since.contains(eAppState::TestFinished) ||
                   since.contains(eAppState::HVUnitError);
        };
        for (size_t t = 0; t < (timed ? 1 : tests.size()) && status == 0; ++t) {
            measured = !(warmUp && t == 0);
            stopAfterSamples = timed ? 0 : tests[t];
            // What the mode change or the last test left on the screen (the
            // phase selection, the result) is answered first.
            if (!demobench::modelCaughtUp(model) ||
                !WAIT_FOR(QApplication::activeModalWidget() == nullptr, kWaitMs)) {
                status = 1;
                break;
            }
            const int seen = states.size();
            app.deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                    QStringLiteral("StartMode"));
            if (!WaitFor::until(
                        "the test running",
                        [&] {
                            return states.mid(seen).contains(eAppState::TestRunning) || ended(seen);
                        },
                        kWaitMs) ||
                !states.mid(seen).contains(eAppState::TestRunning)) {
                std::fprintf(stderr, "the test did not start (state %d)\n", int(app.appState()));
                return 1;
            }
            // Nothing to answer while the test runs, and the program's own
            // event loop (no polling of the bench's) until the test has ended.
            accepter.stop();
            {
                QEventLoop loop;
                QObject::connect(&app, &Application::postAppStateChanged, &loop, [&] {
                    if (ended(seen))
                        loop.quit();
                });
                QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
                if (!ended(seen))
                    loop.exec();
            }
            if (!ended(seen)) {
                std::fprintf(stderr, "the test did not finish\n");
                status = 1;
            }
            if (states.mid(seen).contains(eAppState::HVUnitError)) {
                std::fprintf(stderr, "the test ended with an HV-unit error\n");
                status = 1;
            }
            if (phase.seconds <= 0) {
                QByteArray passed;
                for (eAppState state : states.mid(seen))
                    passed += ' ' + QByteArray::number(int(state));
                std::fprintf(stderr, "no samples in the running phase (states:%s)\n",
                             passed.constData());
                status = 1;
            }
            const QByteArray label =
                    timed ? QByteArray::number(minutes) + " min timed test"
                          : QByteArray::number(tests[t]) + " samples" +
                                    (measured ? QByteArray() : QByteArray(", warm-up"));
            std::printf("%-28s test time %6.1f s (%ld samples), CPU %8.1f ms, %7.2f ms per "
                        "test second\n",
                        label.constData(), phase.seconds, phase.samples, phase.cpuMs,
                        phase.seconds > 0 ? phase.cpuMs / phase.seconds : 0.0);
            std::fflush(stdout);
            emit app.sendAppEvent(eAppEvent::TestResultConfirmed);
            accepter.start();
            if (!WAIT_FOR(app.appState() == eAppState::Idle, kWaitMs))
                status = 1;
        }
        accepter.stop();
        std::printf("%-44s %10ld kB\n", "peak resident set", demobench::peakResidentKb());
        demobench::printResidentSet();
    }
    releaseDatabase();
    return status;
}
