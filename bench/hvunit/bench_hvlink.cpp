// The HV-unit link against the simulated HV unit on a pseudo-terminal, at the
// line's own pace (every byte echoed before the next goes out). Prints figures
// only; nothing here passes or fails on time.
//
// Environment: BENCH_HVLINK_POLLS (default 1000) sets how many polls the
// cadence runs measure (20 under valgrind, where only the instruction counts
// of the exchanges matter; they include the simulator's side of the line).
// The cadence's jitter is each interval's distance from the link's poll
// period (TPOF::PollPeriodMs, 250 ms): median, 95th percentile and maximum.
#include "../BenchDeviceRoot.h"
#include "../BenchSection.h"
#include "HVLinkFixture.h"
#include "HVWireAccess.h"
#include "HVLinkStates.h"
#include "TPOF.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>
#include <cmath>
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

// Milliseconds of `rounds` calls of `call`, per call. A named call is also a
// measured section at two lengths (under valgrind `rounds`, `rounds` and
// 2 x `rounds` calls; the time is then that of the last run).
template<typename F>
double perCall(int rounds, F call, const char *section = nullptr)
{
    double ms = 0;
    const auto timed = [&](long long calls) {
        QElapsedTimer t;
        t.start();
        for (long long i = 0; i < calls; ++i)
            call();
        ms = t.nsecsElapsed() / 1e6 / double(calls);
    };
    if (!section) {
        timed(rounds);
        return ms;
    }
    for (BenchSection s : BenchSection::lengths(section, rounds))
        timed(s.ops());
    return ms;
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
                // Only the load on the line counts here, not its answers.
                static_cast<void>(HVWireAccess::GetValue(*f.link, 'U', v, 3, &n, false));
                // The load's pace, a read every 100 ms: not a wait for
                // anything.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    QMetaObject::invokeMethod(
            f.link,
            [&f] { f.link->appStateChanged(HVLinkAppState::Updating, HVLinkAppState::Idle); },
            Qt::BlockingQueuedConnection);
    // The link's own timer paces the polls: bounded by far more than their
    // periods take.
    const bool polled = WaitFor::until(
            "the polls counted",
            [&] {
                QMutexLocker lock(&mutex);
                return int(stamps.size()) > polls;
            },
            (polls + 10) * TPOF::LatePollMs * 4);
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
    if (!polled)
        return intervals;
    QMutexLocker lock(&mutex);
    for (size_t i = 1; i < stamps.size(); ++i)
        intervals.push_back((stamps[i] - stamps[i - 1]) / 1e6);
    return intervals;
}

// The p-th percentile (nearest rank) of the values.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Jitter: how far each interval lies from the poll period the link aims at
// (TPOF::PollPeriodMs), not from the intervals' own median, so that a cadence
// steady at the wrong period shows too. With the "U" load a poll queued after
// a good "U" may come early: that counts as jitter as well.
void printCadence(const char *label, const std::vector<double> &intervals)
{
    std::vector<double> jitter;
    int late = 0;
    for (double d : intervals) {
        jitter.push_back(std::abs(d - TPOF::PollPeriodMs));
        if (d > TPOF::LatePollMs)
            ++late;
    }
    std::printf("%-30s %5zu polls  interval median %6.1f ms  |interval - %d ms|: median %5.1f, "
                "p95 %6.1f, max %6.1f ms  later than %d ms: %d\n",
                label, intervals.size(), median(intervals), TPOF::PollPeriodMs, median(jitter),
                percentile(jitter, 95), maximum(jitter), TPOF::LatePollMs, late);
}

// Until the replies the unit still owes have gone out (a slow reply leaves
// `delayMs` after the request it answers, on the unit's clock) and a good
// exchange has gone through: what a faulty case left on the line does not
// reach the next one.
bool lineClear(HVLinkFixture &f, int delayMs)
{
    const QList<HVUnitSimulator::TimedRequest> heard = f.unit.timedRequests();
    const qint64 due = heard.isEmpty() ? 0 : heard.last().ms + delayMs;
    return WaitFor::until(
            "the late replies out and a good exchange",
            [&f, due] {
                return HVUnitSimulator::clockMs() > due && f.link->GetHVState() == TPOF::Ok;
            },
            60000);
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
    // Under valgrind fewer calls: the instruction counts need no repetition.
    const int calls = BenchSection::underValgrind() ? 40 : 300;
    // A failed exchange takes another time than a good one: the figures of
    // the good line count only when every exchange succeeded.
    int failedExchanges = 0;
    const auto counted = [&failedExchanges](HVLinkResult result) {
        failedExchanges += result != TPOF::Ok ? 1 : 0;
    };
    const double getMs = perCall(
            calls, [&] { counted(HVWireAccess::GetValue(*f.link, 'F', values, 1, &count, false)); },
            "getF");
    const double setMs = perCall(
            calls, [&] { counted(HVWireAccess::SetValue(*f.link, 'u', 20000000)); }, "setU");
    const int wBefore = f.unit.requestCount('W');
    int pollCalls = 0;
    const double pollMs = perCall(
            calls,
            [&] {
                failedExchanges += f.link->GetHVState() == TPOF::Ok ? 0 : 1;
                ++pollCalls;
            },
            "statePoll");
    const int wRequests = f.unit.requestCount('W') - wBefore;
    std::printf("get \"F\" (3+13 characters)        %7.2f ms  %7.1f exchanges/s\n", getMs,
                1000.0 / getMs);
    std::printf("set \"u\" (11 characters)          %7.2f ms  %7.1f exchanges/s\n", setMs,
                1000.0 / setMs);
    std::printf("state-word poll                   %7.2f ms  %5.1f %% of the %d ms poll period "
                "(%d \"W\" requests the unit saw for %d calls)\n",
                pollMs, 100.0 * pollMs / TPOF::PollPeriodMs, TPOF::PollPeriodMs, wRequests,
                pollCalls);
    if (failedExchanges > 0) {
        std::fprintf(stderr,
                     "%d exchanges on the good line failed: the figures above are not "
                     "the link's\n",
                     failedExchanges);
        return 1;
    }

    for (const bool load : {false, true}) {
        const std::vector<double> intervals = pollIntervals(f, polls, load);
        if (intervals.empty()) {
            std::fprintf(stderr, "the timed poll did not run\n");
            return 1;
        }
        printCadence(load ? "timed poll, 100 ms \"U\" load" : "timed poll, idle line", intervals);
    }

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
        // Every exchange here fails by design: its time is the figure.
        const double get = perCall(3, [&] {
            static_cast<void>(HVWireAccess::GetValue(*f.link, 'F', values, 1, &count, false));
        });
        settle(f);
        const double set =
                perCall(3, [&] { static_cast<void>(HVWireAccess::SetValue(*f.link, 'u', 1000)); });
        settle(f);
        const double shortPoll = perCall(3, [&] {
            static_cast<void>(HVWireAccess::GetValue(*f.link, 'W', values, 1, &count, false));
        });
        const double longPoll = perCall(3, [&] {
            static_cast<void>(HVWireAccess::GetValue(*f.link, 'W', values, 1, &count, true));
        });
        f.unit.clearFaults();
        if (!lineClear(f, c.fault == Fault::SlowReply ? c.param : 0)) {
            std::fprintf(stderr, "the line did not come back after \"%s\"\n", c.name);
            return 1;
        }
        std::printf("  %-32s %7.0f ms %7.0f ms %12.0f ms %20.0f ms\n", c.name, get, set, shortPoll,
                    longPoll);
    }
    return 0;
}
