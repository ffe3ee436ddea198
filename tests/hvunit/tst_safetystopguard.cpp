// The safety stop guard on a scripted chain: which samples stop the unit,
// that it stops once per guarded set, and that it needs nothing of the thread
// that set it up (this thread never turns an event loop while it waits).

#include "SafetyCircuitState.h"
#include "SafetyStopGuard.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace {

constexpr int kClosed = 0x3FF;
constexpr int kWaitMs = 20000;
constexpr int kPollMs = 5;

// The chain as the guard reads it: the scripted samples first, then the
// steady value. -1: the read fails.
class ScriptedChain
{
public:
    int read()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_script.empty())
            return m_steady;
        const int sample = m_script.front();
        m_script.pop_front();
        return sample;
    }
    // The script is taken from the next read on; the steady value after it.
    void set(const QList<int> &script, int steady)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script.assign(script.begin(), script.end());
        m_steady = steady;
    }

private:
    std::mutex m_mutex; // guards both members
    std::deque<int> m_script;
    int m_steady = kClosed;
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QThread::msleep(1);
    }
    return true;
}

// The guard has taken `count` more samples than `from`.
bool samplesPass(const SafetyStopGuard &guard, unsigned from, unsigned count)
{
    return waitFor([&] { return guard.samples() >= from + count; });
}

} // namespace

class TstSafetyStopGuard : public QObject
{
    Q_OBJECT

private slots:
    // The chain settles closed, the set is guarded, then `script` comes
    // followed by `steady`. Expected: whether the unit is stopped (once).
    void stopsOnWhatTheFilterCallsOpen_data()
    {
        QTest::addColumn<QList<int>>("script");
        QTest::addColumn<int>("steady");
        QTest::addColumn<bool>("stopped");
        const int emergencyOffOpen = 0x1; // the chain reads on to element 1 only
        QTest::newRow("closed") << QList<int>() << kClosed << false;
        QTest::newRow("an element of the set opens") << QList<int>() << emergencyOffOpen << true;
        QTest::newRow("an element outside the set opens")
                << QList<int>() << (kClosed & ~(1 << 7)) << false;
        QTest::newRow("one odd sample") << QList<int> {emergencyOffOpen} << kClosed << false;
        // More than one odd sample explains: the chain does not settle.
        QTest::newRow("two open samples in a row")
                << QList<int> {emergencyOffOpen, emergencyOffOpen} << kClosed << true;
        QTest::newRow("chatter") << QList<int> {0x1, kClosed, 0x1, kClosed, 0x1, kClosed, 0x1}
                                 << kClosed << true;
        QTest::newRow("a read fails") << QList<int> {-1} << kClosed << true;
    }
    void stopsOnWhatTheFilterCallsOpen()
    {
        QFETCH(QList<int>, script);
        QFETCH(int, steady);
        QFETCH(bool, stopped);
        ScriptedChain chain;
        std::atomic<int> stops {0};
        SafetyStopGuard guard([&chain] { return chain.read(); }, [&stops] { ++stops; }, kPollMs);
        QVERIFY(samplesPass(guard, 0, SafetyChainFilter::SettleSamples));
        guard.guard(kHVElements);
        QVERIFY(samplesPass(guard, guard.samples(), 2));
        QCOMPARE(stops.load(), 0);

        chain.set(script, steady);
        // Long enough for any of the rows to settle or be called open.
        QVERIFY(samplesPass(guard, guard.samples(),
                            script.size() + 3 * SafetyChainFilter::SettleSamples));
        QCOMPARE(stops.load(), stopped ? 1 : 0);
        QCOMPARE(guard.stops(), unsigned(stops.load()));
    }

    // Nothing is guarded: an open chain stops nothing; guarded while open,
    // it stops at once. One stop per guarded set: again only once the set was
    // cleared and set anew.
    void oneStopPerGuardedSet()
    {
        ScriptedChain chain;
        chain.set({}, 0x1);
        std::atomic<int> stops {0};
        SafetyStopGuard guard([&chain] { return chain.read(); }, [&stops] { ++stops; }, kPollMs);
        QVERIFY(samplesPass(guard, 0, 3 * SafetyChainFilter::SettleSamples));
        QCOMPARE(stops.load(), 0);

        guard.guard(kHVElements);
        QVERIFY(waitFor([&] { return stops.load() == 1; }));
        // Another state with the same set, and one with a smaller set that
        // is open too: no second stop for the same opening.
        guard.guard(kHVElements);
        guard.guard(0x3);
        QVERIFY(samplesPass(guard, guard.samples(), 3));
        QCOMPARE(stops.load(), 1);

        guard.guard(0);
        guard.guard(kHVElements);
        QVERIFY(waitFor([&] { return stops.load() == 2; }));

        // Closed again, guarded anew: no stop.
        guard.guard(0);
        chain.set({}, kClosed);
        QVERIFY(samplesPass(guard, guard.samples(), SafetyChainFilter::SettleSamples));
        guard.guard(kHVElements);
        QVERIFY(samplesPass(guard, guard.samples(), 3));
        QCOMPARE(stops.load(), 2);
    }

    // The stop does not wait for the thread that guards the set, and the
    // guard's end waits for a stop in progress.
    void stopsWhileTheGuardingThreadIsHeld()
    {
        ScriptedChain chain;
        QSemaphore stopped;
        QSemaphore releaseStop;
        std::atomic<bool> stopEnded {false};
        auto guard = std::make_unique<SafetyStopGuard>([&chain] { return chain.read(); },
                                                       [&] {
                                                           stopped.release();
                                                           releaseStop.acquire();
                                                           stopEnded = true;
                                                       },
                                                       kPollMs);
        QVERIFY(samplesPass(*guard, 0, SafetyChainFilter::SettleSamples));
        guard->guard(kHVElements);
        chain.set({}, 0x1);
        // This thread is held here; the stop comes all the same.
        QVERIFY(stopped.tryAcquire(1, kWaitMs));
        QThread *ender = QThread::create([&guard] { guard.reset(); });
        ender->start();
        QVERIFY(!ender->wait(50));
        releaseStop.release();
        QVERIFY(ender->wait(kWaitMs));
        delete ender;
        QVERIFY(stopEnded);
    }
};

QTEST_GUILESS_MAIN(TstSafetyStopGuard)
#include "tst_safetystopguard.moc"
