// Logging: records per second into the trace file from 1 and 8 threads, the
// instructions of one trace record (log call plus dispatch into the file), of
// a record that no sink takes, and the memory a burst from 8 threads takes.
// Prints figures; passes or fails on nothing. Instruction counts come from
// callgrind (see BenchSection.h); wall times are printed beside them.

#include "BenchSection.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

const char *const kText = "benchmark record with a typical length of text";

long maxResidentKiB()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Records per second from the first log call until the last record is in the
// trace file.
double throughput(LoggingCtrl &ctrl, int threads, int records)
{
    const int perThread = records / threads;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&ctrl, perThread] {
            for (int i = 0; i < perThread; ++i)
                ctrl.log(8, "DBG", kText, i, "BenchLogging", "run");
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    ctrl.flush();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return perThread * threads / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    qunsetenv("CONSOLE_LOGGING");

    QTemporaryDir root;
    if (qEnvironmentVariableIsEmpty("DEVICE_ROOT"))
        qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));

    const bool callgrind = BenchSection::underValgrind();
    const int records = callgrind ? 20000 : 200000;

    // A roll every few hundred lines would otherwise fill the output.
    LoggingCtrl::setDiagnosticOutput(0, 1);
    {
        // The device's sinks: trace file (levels 7 to 10, rolled at
        // 51200 bytes), message and service log (no database registered
        // here: levels 1 to 6 are not used).
        LoggingCtrl ctrl;
        setLoggingCtrl(&ctrl);

        throughput(ctrl, 1, records / 10); // warm-up: file created, first rolls done

        QElapsedTimer timer;
        timer.start();
        long long logged = 0;
        for (BenchSection phase :
             BenchSection::lengths("trace record, log call and dispatch", records)) {
            for (long long i = 0; i < phase.ops(); ++i, ++logged)
                ctrl.log(8, "DBG", kText, int(i), "BenchLogging", "run");
            ctrl.flush();
        }
        std::printf("trace record, log call and dispatch: %.0f ns\n",
                    double(timer.nsecsElapsed()) / double(logged));

        timer.start();
        logged = 0;
        for (BenchSection phase :
             BenchSection::lengths("record no sink takes, log call", records)) {
            for (long long i = 0; i < phase.ops(); ++i, ++logged)
                ctrl.log(11, "DBG", kText, int(i), "BenchLogging", "run");
            ctrl.flush();
        }
        std::printf("record no sink takes, log call: %.0f ns\n",
                    double(timer.nsecsElapsed()) / double(logged));

        if (!callgrind) {
            std::printf("trace file, 1 thread:  %10.0f records/s\n", throughput(ctrl, 1, records));
            std::printf("trace file, 8 threads: %10.0f records/s\n", throughput(ctrl, 8, records));

            // A burst far faster than the file takes it: the queue must stay
            // bounded.
            const long before = maxResidentKiB();
            const int burst = 2000000;
            std::vector<std::thread> workers;
            for (int t = 0; t < 8; ++t) {
                workers.emplace_back([&ctrl, burst] {
                    for (int i = 0; i < burst / 8; ++i)
                        ctrl.log(9, "DBG", kText, i, "BenchLogging", "burst");
                });
            }
            for (std::thread &worker : workers)
                worker.join();
            ctrl.flush();
            std::printf("burst of %d records from 8 threads: peak memory grew by %ld KiB\n", burst,
                        maxResidentKiB() - before);
        }
        setLoggingCtrl(nullptr);
    }
    return 0;
}
