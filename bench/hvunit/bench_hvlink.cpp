// The HV-unit link against the simulated HV unit on a pseudo-terminal, at the
// line's own pace (every byte echoed before the next goes out). Prints figures
// only; nothing here passes or fails on time.
//
// Environment: BENCH_HVLINK_POLLS (default 1000) sets how many polls the
// cadence runs measure (20 under valgrind, where only the instruction counts
// of the exchanges matter; they include the simulator's side of the line).
#include "../BenchDeviceRoot.h"
#include "../BenchSection.h"
#include "HVLinkFixture.h"
#include "HVWireAccess.h"
#include "HVLinkStates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Fault = HVUnitSimulator::Fault;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maximum(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Milliseconds of `rounds` calls of `call`, per call; a named call is also a
// measured section.
template<typename F>
double perCall(int rounds, F call, const char *section = nullptr)
{
    std::unique_ptr<BenchSection> counted;
    if (section)
        counted = std::make_unique<BenchSection>(section, rounds);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        call();
    return t.nsecsElapsed() / 1e6 / rounds;
}

// Intervals between successive polls while the timed poll runs, optionally
// with a second thread reading "U" every 100 ms.
std::vector<double> pollIntervals(HVLinkFixture &f, int polls, bool load)
{
    QMutex mutex;
    std::vector<qint64> stamps;
    QElapsedTimer clock;
    clock.start();
    f.model.setStateWriteHook([&] {
        QMutexLocker lock(&mutex);
        stamps.push_back(clock.nsecsElapsed());
    });
    std::atomic<bool> stop {false};
    std::thread loader;
    if (load) {
        loader = std::thread([&] {
            while (!stop) {
                qint64 v[3];
                quint16 n = 0;
                HVWireAccess::GetValue(*f.link, 'U', v, 3, &n, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    QMetaObject::invokeMethod(
            f.link,
            [&f] { f.link->appStateChanged(HVLinkAppState::Updating, HVLinkAppState::Idle); },
            Qt::BlockingQueuedConnection);
    for (;;) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QMutexLocker lock(&mutex);
        if (int(stamps.size()) > polls)
            break;
    }
    stop = true;
    if (loader.joinable())
        loader.join();
    QMetaObject::invokeMethod(
            f.link,
            [&f] {
                f.link->appStateChanged(HVLinkAppState::TestReadyToRun,
                                        HVLinkAppState::TestRunning);
            },
            Qt::BlockingQueuedConnection);
    f.model.setStateWriteHook(nullptr);
    std::vector<double> intervals;
    QMutexLocker lock(&mutex);
    for (size_t i = 1; i < stamps.size(); ++i)
        intervals.push_back((stamps[i] - stamps[i - 1]) / 1e6);
    return intervals;
}

// Jitter: how far each interval lies from the median interval (250 ms on an
// idle line; with the "U" load the poll queued after every good "U" sets the
// pace).
void printCadence(const char *label, const std::vector<double> &intervals)
{
    std::vector<double> jitter;
    int late = 0;
    const double typical = median(intervals);
    for (double d : intervals) {
        jitter.push_back(std::abs(d - typical));
        if (d > 500.0)
            ++late;
    }
    std::printf(
            "%-34s %5zu polls  interval median %6.1f ms  jitter median %5.1f ms  max gap %6.1f ms  "
            "later than 500 ms: %d\n",
            label, intervals.size(), median(intervals), median(jitter), maximum(intervals), late);
}

// Lets the polls queued after earlier good exchanges run before a measurement.
void settle(HVLinkFixture &f)
{
    QMetaObject::invokeMethod(
            f.link, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchDeviceRoot root;
    const int polls = benchSetting("BENCH_HVLINK_POLLS", BenchSection::underValgrind() ? 20 : 1000);

    HVLinkFixture f(root.path());
    if (!f.started()) {
        std::fprintf(stderr, "cannot put the simulated HV unit below %s\n",
                     qPrintable(root.path()));
        return 1;
    }
    // Measured with the device's own time windows.
    f.link->setTiming(TPOF::Timing());

    qint64 values[3];
    quint16 count = 0;
    settle(f);
    const double getMs = perCall(
            300, [&] { HVWireAccess::GetValue(*f.link, 'F', values, 1, &count, false); }, "getF");
    const double setMs = perCall(
            300, [&] { HVWireAccess::SetValue(*f.link, 'u', 20000000); }, "setU");
    const double pollMs = perCall(
            300, [&] { f.link->GetHVState(); }, "statePoll");
    std::printf("get \"F\" (3+13 characters)        %7.2f ms  %7.1f exchanges/s\n", getMs,
                1000.0 / getMs);
    std::printf("set \"u\" (11 characters)          %7.2f ms  %7.1f exchanges/s\n", setMs,
                1000.0 / setMs);
    std::printf("state-word poll                   %7.2f ms  %5.1f %% of the 250 ms poll period\n",
                pollMs, pollMs / 2.5);

    printCadence("timed poll, idle line", pollIntervals(f, polls, false));
    printCadence("timed poll, 100 ms \"U\" load", pollIntervals(f, polls, true));

    struct Case
    {
        const char *name;
        Fault fault;
        int param;
    };
    const Case cases[] = {
            {"silence", Fault::Silence, 0},
            {"no echo", Fault::NoEcho, 0},
            {"wrong echo", Fault::CorruptEcho, 0},
            {"reply 1200 ms late", Fault::SlowReply, 1200},
            {"bad checksum", Fault::BadCrc, 0},
            {"non-hex data", Fault::NonHexData, 0},
            {"wrong data length", Fault::WrongDataLength, 0},
            {"over-long reply", Fault::OverlongReply, 0},
            {"second start", Fault::SecondStart, 0},
    };
    std::printf("failed exchange (3 tries)          get \"F\"   set \"u\"   poll, 200 ms window   "
                "poll, 600 ms window\n");
    for (const Case &c : cases) {
        settle(f);
        f.unit.setFault(c.fault, -1, c.param);
        const double get =
                perCall(3, [&] { HVWireAccess::GetValue(*f.link, 'F', values, 1, &count, false); });
        settle(f);
        const double set = perCall(3, [&] { HVWireAccess::SetValue(*f.link, 'u', 1000); });
        settle(f);
        const double shortPoll =
                perCall(3, [&] { HVWireAccess::GetValue(*f.link, 'W', values, 1, &count, false); });
        const double longPoll =
                perCall(3, [&] { HVWireAccess::GetValue(*f.link, 'W', values, 1, &count, true); });
        f.unit.clearFaults();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // late replies drain
        f.link->GetHVState();                                         // back up
        std::printf("  %-32s %7.0f ms %7.0f ms %12.0f ms %20.0f ms\n", c.name, get, set, shortPoll,
                    longPoll);
    }
    return 0;
}
