// The safety stop guard on a scripted chain: which samples stop the unit,
// the cause it records before the stop, that it stops once per guarded set,
// what it logs of the link's answer, and that it needs nothing of the thread
// that set it up (this thread never turns an event loop while it waits).

#include "LogCapture.h"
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

// What the guard did, in order: "record <elements> <unreadable>" and "stop".
class Calls
{
public:
    SafetyStopGuard::Record record()
    {
        return [this](const SafetyStopCause &cause) {
            add(QStringLiteral("record 0x%1 %2")
                        .arg(cause.elements, 0, 16)
                        .arg(cause.unreadable ? "unreadable" : "read"));
        };
    }
    // taken: what the link answers.
    SafetyStopGuard::Stop stop(bool taken = true)
    {
        return [this, taken] {
            add(QStringLiteral("stop"));
            return taken;
        };
    }
    QStringList list() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int stops() const { return list().count(QStringLiteral("stop")); }

private:
    void add(const QString &call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls << call;
    }
    mutable std::mutex m_mutex; // guards m_calls
    QStringList m_calls;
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
    void initTestCase() { LogCapture::instance(); }
    void init() { LogCapture::instance().clear(); }

    // The chain settles closed, the set is guarded, then `script` comes
    // followed by `steady`. Expected: the calls, the cause recorded before
    // its stop (the guard's picture, or the chain unreadable), once.
    void stopsOnWhatTheFilterCallsOpen_data()
    {
        QTest::addColumn<QList<int>>("script");
        QTest::addColumn<int>("steady");
        QTest::addColumn<QStringList>("calls");
        const int emergencyOffOpen = 0x1; // the chain reads on to element 1 only
        const QStringList stopped {"record 0x1 read", "stop"};
        QTest::newRow("closed") << QList<int>() << kClosed << QStringList();
        QTest::newRow("an element of the set opens") << QList<int>() << emergencyOffOpen << stopped;
        QTest::newRow("an element outside the set opens")
                << QList<int>() << (kClosed & ~(1 << 7)) << QStringList();
        QTest::newRow("one odd sample")
                << QList<int> {emergencyOffOpen} << kClosed << QStringList();
        // More than one odd sample explains: the chain does not settle.
        QTest::newRow("two open samples in a row")
                << QList<int> {emergencyOffOpen, emergencyOffOpen} << kClosed << stopped;
        QTest::newRow("chatter") << QList<int> {0x1, kClosed, 0x1, kClosed, 0x1, kClosed, 0x1}
                                 << kClosed << stopped;
        // Unknown is open, and named as unknown: no element was seen open.
        QTest::newRow("a read fails")
                << QList<int> {-1} << kClosed << QStringList {"record 0x0 unreadable", "stop"};
        QTest::newRow("a read fails, then an open sample")
                << QList<int> {-1, emergencyOffOpen} << kClosed
                << QStringList {"record 0x0 unreadable", "stop"};
    }
    void stopsOnWhatTheFilterCallsOpen()
    {
        QFETCH(QList<int>, script);
        QFETCH(int, steady);
        QFETCH(QStringList, calls);
        ScriptedChain chain;
        Calls did;
        SafetyStopGuard guard([&chain] { return chain.read(); }, did.record(), did.stop(), kPollMs);
        QVERIFY(samplesPass(guard, 0, SafetyChainFilter::SettleSamples));
        guard.guard(kHVElements);
        QVERIFY(samplesPass(guard, guard.samples(), 2));
        QCOMPARE(did.list(), QStringList());

        chain.set(script, steady);
        // Long enough for any of the rows to settle or be called open.
        QVERIFY(samplesPass(guard, guard.samples(),
                            script.size() + 3 * SafetyChainFilter::SettleSamples));
        QCOMPARE(did.list(), calls);
        QCOMPARE(guard.stops(), unsigned(did.stops()));
    }

    // The log says what was found and whether the link took the stop: one
    // it could not send stays owed there, and is not logged as done.
    void logsWhetherTheLinkTookTheStop_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("line");
        const QString open = QStringLiteral("Safety circuit open (elements 0x1 of 0x37b closed): ");
        QTest::newRow("open, taken") << 0x1 << true << open + "HV unit stopped";
        QTest::newRow("open, not taken")
                << 0x1 << false << open + "the link did not take the stop, it stays owed";
        QTest::newRow("unreadable, taken")
                << -1 << true << QStringLiteral("Safety circuit unreadable: HV unit stopped");
    }
    void logsWhetherTheLinkTookTheStop()
    {
        QFETCH(int, sample);
        QFETCH(bool, taken);
        QFETCH(QString, line);
        ScriptedChain chain;
        Calls did;
        SafetyStopGuard guard([&chain] { return chain.read(); }, did.record(), did.stop(taken),
                              kPollMs);
        QVERIFY(samplesPass(guard, 0, SafetyChainFilter::SettleSamples));
        guard.guard(kHVElements);
        chain.set({}, sample);
        QVERIFY(waitFor([&] { return did.stops() == 1; }));
        const QString expected = QStringLiteral("WARN|SafetyStopGuard|run|") + line;
        QVERIFY2(waitFor([&] {
                     return LogCapture::instance().sync() &&
                            LogCapture::instance().entries().contains(expected);
                 }),
                 qPrintable(LogCapture::instance().entries().join('\n')));
        QCOMPARE(LogCapture::instance().entries().filter(QStringLiteral("SafetyStopGuard")).size(),
                 1);
    }

    // Nothing is guarded: an open chain stops nothing; guarded while open,
    // it stops at once. One stop per guarded set: again only once the set was
    // cleared and set anew.
    void oneStopPerGuardedSet()
    {
        ScriptedChain chain;
        chain.set({}, 0x1);
        Calls did;
        SafetyStopGuard guard([&chain] { return chain.read(); }, did.record(), did.stop(), kPollMs);
        QVERIFY(samplesPass(guard, 0, 3 * SafetyChainFilter::SettleSamples));
        QCOMPARE(did.stops(), 0);

        guard.guard(kHVElements);
        QVERIFY(waitFor([&] { return did.stops() == 1; }));
        // Another state with the same set, and one with a smaller set that
        // is open too: no second stop for the same opening.
        guard.guard(kHVElements);
        guard.guard(0x3);
        QVERIFY(samplesPass(guard, guard.samples(), 3));
        QCOMPARE(did.stops(), 1);

        guard.guard(0);
        guard.guard(kHVElements);
        QVERIFY(waitFor([&] { return did.stops() == 2; }));

        // Closed again, guarded anew: no stop.
        guard.guard(0);
        chain.set({}, kClosed);
        QVERIFY(samplesPass(guard, guard.samples(), SafetyChainFilter::SettleSamples));
        guard.guard(kHVElements);
        QVERIFY(samplesPass(guard, guard.samples(), 3));
        QCOMPARE(did.stops(), 2);
    }

    // The chain chattered and closes; the set is guarded from the first
    // closed sample on, before the guard's own filter has settled (the
    // reader, sampling at other moments, may have settled already). Closed
    // samples settle it without a stop; an open or unreadable one, or
    // samples that never settle, stop as ever.
    void aSetBegunWhileTheFilterSettles_data()
    {
        QTest::addColumn<QList<int>>("afterStart");
        QTest::addColumn<QStringList>("calls");
        const int outsideOpen = kClosed & ~(1 << 7);
        QTest::newRow("closed from the set's start") << QList<int> {kClosed} << QStringList();
        QTest::newRow("open again at the set's second sample")
                << QList<int> {kClosed, 0x1} << QStringList {"record 0x1 read", "stop"};
        QTest::newRow("unreadable at the set's second sample")
                << QList<int> {kClosed, -1} << QStringList {"record 0x0 unreadable", "stop"};
        QTest::newRow("closed samples that never settle")
                << QList<int> {kClosed, outsideOpen, kClosed, outsideOpen, kClosed, outsideOpen}
                << QStringList {"record 0x1 read", "stop"};
    }
    void aSetBegunWhileTheFilterSettles()
    {
        QFETCH(QList<int>, afterStart);
        QFETCH(QStringList, calls);
        const QList<int> beforeStart {kClosed, kClosed, kClosed, 0x1, kClosed, 0x1, kClosed, 0x1};
        const QList<int> samples = beforeStart + afterStart;
        std::mutex mutex; // guards next
        int next = 0;
        std::atomic<SafetyStopGuard *> guarded {nullptr};
        Calls did;
        SafetyStopGuard guard(
                [&]() -> int {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (guarded.load() == nullptr)
                        return kClosed; // not constructed yet: the script waits
                    // Set from the guard's own thread, so that it takes effect
                    // with exactly this sample.
                    if (next == beforeStart.size())
                        guarded.load()->guard(kHVElements);
                    if (next < samples.size())
                        return samples[next++];
                    return samples.last() < 0 ? kClosed : samples.last();
                },
                did.record(), did.stop(), kPollMs);
        guarded = &guard;
        // Wait for the guard to read the whole script and well beyond it.
        QVERIFY(waitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return next == samples.size();
        }));
        QVERIFY(samplesPass(guard, guard.samples(), 3 * SafetyChainFilter::SettleSamples));
        QCOMPARE(did.list(), calls);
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
                                                       [](const SafetyStopCause &) {},
                                                       [&] {
                                                           stopped.release();
                                                           releaseStop.acquire();
                                                           stopEnded = true;
                                                           return true;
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
