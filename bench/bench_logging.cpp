// Logging throughput into the trace file and the caller's cost of one log call.
// Prints figures; passes or fails on nothing.

#include "GlobalInstances.h"
#include "LoggingCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

const int kRecords = 200000;

// Records per second from the first log call until the last record is in the
// trace file.
double throughput(LoggingCtrl &ctrl, int threads)
{
    const int perThread = kRecords / threads;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&ctrl, perThread] {
            for (int i = 0; i < perThread; ++i)
                ctrl.log(8, "DBG", "benchmark record with a typical length of text", i,
                         "BenchLogging", "run");
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    ctrl.flush();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return perThread * threads / seconds;
}

// Nanoseconds the calling thread spends in one log call (the dispatch runs
// in the logging thread meanwhile).
double callerCost(LoggingCtrl &ctrl)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRecords; ++i)
        ctrl.log(8, "DBG", "benchmark record with a typical length of text", i, "BenchLogging",
                 "run");
    const double perCall = double(timer.nsecsElapsed()) / kRecords;
    ctrl.flush();
    return perCall;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));

    QTemporaryDir root;
    if (qEnvironmentVariableIsEmpty("DEVICE_ROOT"))
        qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));

    // A roll every few hundred lines would otherwise fill the output.
    LoggingCtrl::setDiagnosticOutput(0, 1);
    {
        LoggingCtrl ctrl;
        setLoggingCtrl(&ctrl);

        throughput(ctrl, 1); // warm-up: file created, first rolls done
        const double one = throughput(ctrl, 1);
        const double eight = throughput(ctrl, 8);
        const double cost = callerCost(ctrl);

        std::printf("trace file, 1 thread:  %10.0f records/s\n", one);
        std::printf("trace file, 8 threads: %10.0f records/s\n", eight);
        std::printf("caller cost of one log call: %.0f ns\n", cost);

        setLoggingCtrl(nullptr);
    }
    return 0;
}
