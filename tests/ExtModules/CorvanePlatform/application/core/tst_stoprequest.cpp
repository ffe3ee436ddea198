// The stop thread: an action registered before the signal runs once, in a
// thread other than the one the signal interrupted, as soon as the handler
// wakes it, the actions of an earlier stage first whatever their order of
// registration; one registered afterwards runs at once; a registration that
// went before the signal is never called, one that goes after it while the
// stop thread has not run yet runs what is pending first.

#include "StopRequest.h"
#include "WaitFor.h"

#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int kWaitMs = 20000;

extern "C" void onSignal(int)
{
    StopRequest::wake();
}

// The order the actions ran in, one letter each.
std::mutex s_orderMutex; // guards s_order
std::string s_order;

struct Calls
{
    std::atomic<int> count {0};
    std::atomic<bool> otherThread {false};
    std::thread::id caller = std::this_thread::get_id();

    std::function<void()> action(char letter = '-')
    {
        return [this, letter] {
            otherThread = std::this_thread::get_id() != caller;
            {
                std::lock_guard<std::mutex> lock(s_orderMutex);
                s_order += letter;
            }
            ++count;
        };
    }
};

std::string order()
{
    std::lock_guard<std::mutex> lock(s_orderMutex);
    return s_order;
}

} // namespace

class TstStopRequest : public QObject
{
    Q_OBJECT

private slots:
    void signalRunsEachActionOnce()
    {
        StopRequest::prepare();
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        QCOMPARE(sigaction(SIGUSR1, &action, nullptr), 0);

        // Registered in the reverse of their stages' order.
        Calls before;
        Calls record;
        Calls output;
        Calls gone;
        auto kept = StopRequest::onRequest(before.action('c'));
        auto recorded = StopRequest::onRequest(record.action('r'), StopRequest::Stage::Records);
        auto switched = StopRequest::onRequest(output.action('o'), StopRequest::Stage::Outputs);
        StopRequest::onRequest(gone.action(), StopRequest::Stage::Outcome).reset();
        QVERIFY(!StopRequest::woken());
        QCOMPARE(before.count.load(), 0);

        std::raise(SIGUSR1);
        QVERIFY(StopRequest::woken());
        QVERIFY(WAIT_FOR(before.count.load() == 1, kWaitMs));
        QVERIFY(before.otherThread.load());
        QCOMPARE(order(), std::string("orc"));

        // A second signal runs nothing twice; an action registered after it
        // runs at once, and after the second wake-up: by then the stop thread
        // has seen both.
        std::raise(SIGUSR1);
        Calls after;
        auto late = StopRequest::onRequest(after.action());
        QVERIFY(WAIT_FOR(after.count.load() == 1, kWaitMs));
        QVERIFY(after.otherThread.load());
        QCOMPARE(before.count.load(), 1);
        QCOMPARE(record.count.load(), 1);
        QCOMPARE(output.count.load(), 1);
        QCOMPARE(gone.count.load(), 0);
    }

    // The owner goes before the stop thread ran (a loaded board, and the GUI
    // thread saw the request first): the request's actions run in the
    // owner's thread as it goes, in their order, and never a second time.
    void ownerGoingFirstRunsWhatIsPending()
    {
        QVERIFY(StopRequest::woken()); // by the case above
        {
            std::lock_guard<std::mutex> lock(s_orderMutex);
            s_order.clear();
        }
        StopRequest::holdThreadForTest(true);
        const auto releaseOnFailure = qScopeGuard([] { StopRequest::holdThreadForTest(false); });
        Calls command;
        Calls record;
        auto commanded = StopRequest::onRequest(command.action('c'));
        auto recorded = StopRequest::onRequest(record.action('r'), StopRequest::Stage::Records);
        QCOMPARE(command.count.load(), 0);

        commanded.reset();
        QCOMPARE(order(), std::string("rc"));
        QVERIFY(!command.otherThread.load());
        QVERIFY(!record.otherThread.load());

        // Released, the stop thread finds nothing left; an action registered
        // afterwards shows that it has looked.
        StopRequest::holdThreadForTest(false);
        Calls after;
        auto late = StopRequest::onRequest(after.action('a'));
        QVERIFY(WAIT_FOR(after.count.load() == 1, kWaitMs));
        QVERIFY(after.otherThread.load());
        QCOMPARE(order(), std::string("rca"));
        QCOMPARE(command.count.load(), 1);
        QCOMPARE(record.count.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TstStopRequest)
#include "tst_stoprequest.moc"
