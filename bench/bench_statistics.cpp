// Latency of the operating statistics in the settings database: incrementing a
// known counter, a new one, writing a performance indicator, and counter
// throughput from 4 threads, and what a test's statistics cost call by call
// and as one transaction. Prints figures only; nothing here passes or fails
// on time.
#include "BenchSection.h"
#include "DBBase.h"
#include "Statistics_TQA45.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Takes the samples by value, so the sort leaves the caller's vector in call order. The vector
// must hold at least one value, since the size divides the sum and the median is read by index.
void printLatency(const char *what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double value : micros)
        sum += value;
    // Both ranks are integer indexes into the sorted values. With 300 samples the median is
    // element 150, and the 95th percentile is element 300 * 95 / 100 = 285. Multiplying before
    // dividing keeps the rank from being truncated to 0.
    std::printf("%s: mean %.0f us, median %.0f us, 95th percentile %.0f us over %zu calls\n", what,
                sum / micros.size(), micros[micros.size() / 2], micros[micros.size() * 95 / 100],
                micros.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));

    const QString base = qEnvironmentVariableIsSet("DEVICE_ROOT")
                                 ? QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"))
                                 : QDir::tempPath();
    // Declared before the DBBase, so it is destroyed after it: the directory is removed only once
    // the database object is gone.
    QTemporaryDir dir(base + QStringLiteral("/bench-statistics-XXXXXX"));
    if (!dir.isValid() || !QDir().mkpath(dir.path() + QStringLiteral("/appdata"))) {
        std::fprintf(stderr, "cannot create a device root below %s\n", qPrintable(base));
        return 1;
    }
    // Replaces the value that base was read from, and does so before the DBBase is constructed.
    qputenv("DEVICE_ROOT", QFile::encodeName(dir.path()));

    DBBase db;
    db.setStatistics(new Statistics_TQA45);
    QElapsedTimer timer;

    // One untimed increment first, so the counter already exists and no timed call below includes
    // its creation.
    db.incrementStatistic(Statistics_TQA45::CommunicationErrors, 1);
    std::vector<double> known;
    for (BenchSection s : BenchSection::lengths("incrementKnown", 300)) {
        for (long long i = 0; i < s.ops(); ++i) {
            // Restarted for each call. The elapsed time is read before push_back runs, so growth
            // of the vector is not counted.
            timer.start();
            db.incrementStatistic(Statistics_TQA45::CommunicationErrors, 1);
            known.push_back(timer.nsecsElapsed() / 1e3);
        }
    }
    printLatency("incrementStatistic, known counter", known);

    std::vector<double> fresh;
    unsigned nF = 0; // a counter not stored yet for every op of every run
    for (BenchSection s : BenchSection::lengths("incrementNew", 100)) {
        // nF is not reset between sections: it runs 0, 200, 400 and on, so a later section does
        // not return to the ids of an earlier one.
        for (long long i = 0; i < s.ops(); ++i, nF += 200) {
            timer.start();
            db.incrementStatistic(Statistics_TQA45::cLoadBandId(nF), 3);
            fresh.push_back(timer.nsecsElapsed() / 1e3);
        }
    }
    printLatency("incrementStatistic, new counter (insert and update)", fresh);

    std::vector<double> indicator;
    for (BenchSection s : BenchSection::lengths("setPerformanceIndicator", 200)) {
        for (long long i = 0; i < s.ops(); ++i) {
            timer.start();
            // Alternates between classes 0 and 1 with a changing value: i = 5 writes 5 to class 1.
            db.setPerformanceIndicator(Statistics_TQA45::TemperatureAtStartup, int(i % 2), int(i));
            indicator.push_back(timer.nsecsElapsed() / 1e3);
        }
    }
    printLatency("setPerformanceIndicator", indicator);

    // What one test adds: eight counters and the two start-temperature
    // classes, call by call and as one transaction.
    QVector<DBBase::StatisticIncrement> increments;
    // Eight consecutive ids starting at OperatingTimeHVOn, each raised by 1.
    for (int i = 0; i < 8; ++i)
        increments.append({Statistics_TQA45::OperatingTimeHVOn + i, 1});
    const QVector<DBBase::IndicatorValue> indicators = {
            {Statistics_TQA45::TemperatureAtStartup, 0, 21},
            {Statistics_TQA45::TemperatureAtStartup, 1, 35}};
    std::vector<double> oneByOne;
    std::vector<double> together;
    // One section for both forms: 30 tests stored each way.
    for (BenchSection s : BenchSection::lengths("testStatisticsBothWays", 30)) {
        for (long long round = 0; round < s.ops(); ++round) {
            // One sample spans all ten calls, so it compares directly with the single
            // storeStatistics call timed next on the same data.
            timer.start();
            for (const DBBase::StatisticIncrement &increment : increments)
                db.incrementStatistic(increment.id, increment.n);
            for (const DBBase::IndicatorValue &value : indicators)
                db.setPerformanceIndicator(value.key, value.indicatorClass, value.value);
            oneByOne.push_back(timer.nsecsElapsed() / 1e3);
            timer.start();
            db.storeStatistics(increments, indicators);
            together.push_back(timer.nsecsElapsed() / 1e3);
        }
    }
    printLatency("a test's statistics (8 counters, 2 indicators), call by call", oneByOne);
    printLatency("a test's statistics (8 counters, 2 indicators), one transaction", together);

    const int threads = 4;
    const int perThread = 100;
    timer.start();
    // One length: the count below checks every increment arrived.
    auto section = std::make_unique<BenchSection>("incrementFrom4Threads", threads * perThread);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while threads run; db is shared by
        // reference. perThread needs no capture only while it stays a compile-time constant.
        workers.emplace_back([&db, t]() {
            for (int i = 0; i < perThread; ++i)
                db.incrementStatistic(Statistics_TQA45::modeCounterId(t), 1);
        });
    }
    // All threads must be joined before the section ends and the counters are read.
    for (std::thread &worker : workers)
        worker.join();
    section.reset();
    std::printf("incrementStatistic from %d threads: %.0f increments/s\n", threads,
                threads * perThread / (timer.nsecsElapsed() / 1e9));

    // Sums stored totals, not differences, so these counters must start at zero, as in a fresh
    // database.
    qint64 total = 0;
    for (int t = 0; t < threads; ++t)
        total += db.getEventCount(Statistics_TQA45::modeCounterId(t));
    std::printf("counted %lld of %d increments\n", static_cast<long long>(total),
                threads * perThread);
    // The exit status depends on the count, not on speed: anything but 4 * 100 = 400 returns 1.
    return total == threads * perThread ? 0 : 1;
}
