/*
 * Tests WatchdogManager, which sends a keep-alive when every attached thread has answered since
 * the last one, and names the silent threads once the silence lasts too long. ManagerRunner runs a
 * manager in its own thread; QuietThread supplies a supervised thread that answers on command. An
 * answer is queued to the manager, and check() is queued behind it and waited for, so results can
 * be compared as soon as check() returns. Most tests move the manager's clock by hand, while the
 * last two use real timers. Objects are deleted in their own threads before those threads end.
 */
#include "BoardTestSupport.h"
#include "GuardedThread.h"
#include "TWatchdog.h"
#include "ThreadGuard.h"
#include "WaitFor.h"
#include "WatchdogManager.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// A loaded machine may hold a thread for long: each fixture thread ends within
// this bound or stops the program.
constexpr int kThreadStopMs = 60000;

// Deletes the object in its thread, within the bound.
void deleteInItsThread(QObject *object)
{
    if (!WaitFor::ranIn(
                object, [object] { delete object; }, kThreadStopMs))
        qFatal("An object was not deleted in its thread within %d ms", kThreadStopMs);
}

// A manager in a thread of its own, as the application frame runs it. Its
// checks are driven by the test (the timer is set far out) unless a test asks
// for a real cycle; its clock is the test's.
class ManagerRunner
{
public:
    // The default interval is 3600 * 1000 ms, one hour, so during a test checks come from check()
    // alone.
    explicit ManagerRunner(int checkIntervalMs = 3600 * 1000, bool testClock = true)
    {
        manager = new WatchdogManager;
        manager->setCheckInterval(checkIntervalMs);
        // The lambda holds a pointer to this runner, so the manager must not outlive it; the
        // destructor body deletes the manager before the members go.
        if (testClock)
            manager->setMonotonicClock([this] { return now.load(); });
        // Settings are applied while the manager still belongs to the calling thread. It has no
        // parent, as moveToThread() refuses objects that have one.
        manager->moveToThread(&thread);
        // QThread emits started() from the new thread, where the manager now lives, so the lambda
        // and the direct call inside it run there.
        QObject::connect(&thread, &QThread::started, manager, [this] {
            QMetaObject::invokeMethod(manager, "threadStarted", Qt::DirectConnection);
        });
        thread.setObjectName(QStringLiteral("WatchdogThread"));
    }
    ~ManagerRunner()
    {
        // A running thread must delete the manager itself, and before it is ended, while it can
        // still carry out the call. If it never started, the manager is deleted from here.
        if (thread.isRunning()) {
            deleteInItsThread(manager);
            WaitFor::endThread(thread, kThreadStopMs);
        } else {
            delete manager;
        }
    }
    void start()
    {
        // Connected before the thread starts, or the signal could be missed. count() covers a
        // signal that has already come, wait() one still on its way.
        QSignalSpy started(&thread, &QThread::started);
        thread.start();
        QVERIFY(started.count() == 1 || started.wait(5000));
        // threadStarted() has run once an empty call has come through.
        QMetaObject::invokeMethod(
                manager, [] {}, Qt::BlockingQueuedConnection);
    }
    // Runs one check in the manager's thread and returns when it is done. Queued calls run in
    // order, so answers posted earlier are counted first. Calling it from the manager's own thread
    // would deadlock.
    void check()
    {
        QVERIFY(QMetaObject::invokeMethod(manager, "checkThreadStatus",
                                          Qt::BlockingQueuedConnection));
    }

    WatchdogManager *manager;
    QThread thread;
    // Milliseconds; atomic because the test writes it while the manager's thread may be reading
    // it.
    std::atomic<qint64> now {0};
};

// A supervised thread whose guard answers only when the test says so.
class QuietThread
{
public:
    explicit QuietThread(const QString &name)
    {
        thread.setObjectName(name);
        // Created directly, not through ThreadGuard::guardThread(), and moved before the thread
        // starts, so the guard belongs to that thread from its first event on.
        guard = new ThreadGuard(name);
        guard->moveToThread(&thread);
        thread.start();
    }
    ~QuietThread()
    {
        // The guard goes first, while its thread can still run the deletion; after deleteGuard()
        // the pointer is null and only the thread is left to end.
        if (guard)
            deleteInItsThread(guard);
        WaitFor::endThread(thread, kThreadStopMs);
    }
    // notifyWatchdog() from the guarded thread; its queued call is posted to
    // the manager before this returns.
    void answer()
    {
        // Needs a living guard, so it must not be called after deleteGuard().
        ThreadGuard *g = guard;
        QMetaObject::invokeMethod(
                g, [g] { emit g->notifyWatchdog(); }, Qt::BlockingQueuedConnection);
    }
    void deleteGuard()
    {
        // The lambda reads the member in the other thread, which is no race because the caller is
        // blocked until it is done. Clearing the pointer afterwards keeps the destructor from
        // deleting the guard again.
        QMetaObject::invokeMethod(
                guard, [this] { delete guard; }, Qt::BlockingQueuedConnection);
        guard = nullptr;
    }

    QThread thread;
    ThreadGuard *guard = nullptr;
};

} // namespace

class TestWatchdogManager : public BoardTestCase
{
    Q_OBJECT

private slots:
    void init();

    void kicksOncePerCheckWhileAllAnswer();
    void withoutThreadsEveryCheckKicks();
    void silenceBeyondTenSecondsNamesTheSilentThreads_data();
    void silenceBeyondTenSecondsNamesTheSilentThreads();
    void recoveryResumesTheKicks();
    void namedThreadsAreReportedFirst();
    void deletedGuardIsReportedByItsName();
    void notificationOutlivingItsGuardIsNotDereferenced();
    void attachRefusesNullAndKnownThreads();
    void unknownSenderIsReported();
    void firstCheckStopsTheBootTimeFeeder();
    void deviceThatDoesNotOpenStopsTheCycle();
    void resetTypeIsRelayed();
    void realGuardsKeepTheWatchdogFedUntilOneStalls();
    void attachWhileCheckingIsSafe();

private:
    // Log entries read level|class|function|text; filter() keeps those that contain the given
    // part.
    QStringList fatalLines() { return m_log.entries().filter(QStringLiteral("FATAL|")); }
};

void TestWatchdogManager::init()
{
    BoardTestCase::init();
    // Without this file the manager cannot start its watchdog, and no check would send anything.
    QVERIFY(m_root->writeFile(QStringLiteral("/dev/watchdog"), QByteArray()));
    // The boot-time feeder's stand-in notes how it was called.
    QVERIFY(m_root->writeScript(QStringLiteral("/usr/bin/killall"),
                                "printf '%s|' \"$@\" >> \"$DEVICE_ROOT/killall.args\"\n"));
    m_ioctl = std::make_unique<FakeIoctl>();
}

void TestWatchdogManager::kicksOncePerCheckWhileAllAnswer()
{
    QuietThread dm(QStringLiteral("DMThread"));
    QuietThread pof(QStringLiteral("POFThread"));
    // Declared after the threads and therefore destroyed before them: the manager is gone before
    // the guards it supervises.
    ManagerRunner runner;
    QVERIFY(runner.manager->attach(dm.guard));
    QVERIFY(runner.manager->attach(pof.guard));
    runner.start();

    for (int round = 1; round <= 3; ++round) {
        dm.answer();
        pof.answer();
        runner.now += 1000;
        runner.check();
        QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), round);
    }
    // An answer counts once: the next check needs fresh ones.
    runner.now += 1000;
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 3);
    // One of two is not enough: POFThread has not answered since the third keep-alive, so the
    // count stays at 3.
    dm.answer();
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 3);
    QVERIFY(fatalLines().isEmpty());
}

void TestWatchdogManager::withoutThreadsEveryCheckKicks()
{
    // With nobody attached there is nobody to wait for, so a check sends its keep-alive even
    // though the clock stands still.
    ManagerRunner runner;
    runner.start();
    runner.check();
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 2);
}

void TestWatchdogManager::silenceBeyondTenSecondsNamesTheSilentThreads_data()
{
    QTest::addColumn<qint64>("silenceMs");
    QTest::addColumn<bool>("fatal");
    // The silence is judged in whole seconds: 10999 / 1000 = 10 is within the limit, 11000 / 1000
    // = 11 is beyond it.
    QTest::newRow("10.999 s is 10 whole seconds") << qint64(10999) << false;
    QTest::newRow("11 s") << qint64(11000) << true;
    QTest::newRow("20 s") << qint64(20000) << true;
}

void TestWatchdogManager::silenceBeyondTenSecondsNamesTheSilentThreads()
{
    QFETCH(qint64, silenceMs);
    QFETCH(bool, fatal);

    QuietThread gui(QStringLiteral("GUIThread"));
    QuietThread dm(QStringLiteral("DMThread"));
    QuietThread pof(QStringLiteral("POFThread"));
    ManagerRunner runner;
    for (QuietThread *t : {&gui, &dm, &pof})
        QVERIFY(runner.manager->attach(t->guard));
    runner.start();

    runner.now = 1000;
    runner.check(); // first check: nobody has answered yet, the silence starts here
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 0);

    // One answer out of three does not bring a keep-alive, but it keeps GUIThread out of the
    // report.
    gui.answer();
    runner.now = 1000 + silenceMs;
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 0);

    const QStringList lines = fatalLines();
    if (!fatal) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        return;
    }
    // One line for the elapsed time and one for each of the two silent threads.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0),
             QStringLiteral("FATAL|WatchdogManager|checkThreadStatus|Time between 2 Watchdog reset "
                            "events exceeds %1 s")
                     .arg(silenceMs / 1000));
    // Named by their guards, in the table's order; GUIThread answered.
    QStringList named = lines.mid(1);
    // Sorted so that the comparison does not depend on the order in which the manager goes through
    // its threads.
    named.sort();
    QCOMPARE(
            named,
            (QStringList {
                    QStringLiteral("FATAL|StatusLogger|logFatal|Thread DMThread did not reply"),
                    QStringLiteral("FATAL|StatusLogger|logFatal|Thread POFThread did not reply")}));

    // Repeated at every check while the silence lasts.
    runner.now += 1000;
    runner.check();
    // Three more lines, not four: GUIThread has not answered again, but its earlier answer still
    // stands because no keep-alive has used it up.
    QCOMPARE(fatalLines().size(), 6);
}

void TestWatchdogManager::recoveryResumesTheKicks()
{
    QuietThread dm(QStringLiteral("DMThread"));
    QuietThread pof(QStringLiteral("POFThread"));
    ManagerRunner runner;
    QVERIFY(runner.manager->attach(dm.guard));
    QVERIFY(runner.manager->attach(pof.guard));
    runner.start();

    dm.answer();
    pof.answer();
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 1);

    // POFThread hangs for 20 s while DMThread keeps answering.
    for (int second = 1; second <= 20; ++second) {
        dm.answer();
        runner.now += 1000;
        runner.check();
    }
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 1);
    QVERIFY(!fatalLines().isEmpty());
    QVERIFY(fatalLines().filter(QStringLiteral("DMThread")).isEmpty());

    // DMThread needs no new answer here. Its last one was not used up by the failed checks, so
    // POFThread's answer completes the set.
    pof.answer();
    runner.now += 1000;
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 2);

    // Drops the reports of the stall, so the final check sees only lines written after the
    // recovery.
    m_log.clear();
    for (int second = 1; second <= 3; ++second) {
        dm.answer();
        pof.answer();
        runner.now += 1000;
        runner.check();
    }
    // Two keep-alives up to here and one for each of the three rounds make 5.
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 5);
    QVERIFY(fatalLines().isEmpty());
}

void TestWatchdogManager::namedThreadsAreReportedFirst()
{
    QuietThread dm(QStringLiteral("DMThread"));
    GuardedThread legacy;
    ManagerRunner runner;
    QVERIFY(runner.manager->attach(dm.guard));
    // This overload takes the thread object itself with a name. Legacy is attached second but must
    // be reported before DMThread.
    runner.manager->attach(&legacy, QStringLiteral("Legacy"));
    runner.start();

    // Sets the start of the silence at 0; the next check then finds 11 whole seconds.
    runner.check();
    runner.now += 11000;
    runner.check();
    const QStringList lines = fatalLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1),
             QStringLiteral("FATAL|StatusLogger|logFatal|Thread Legacy did not reply"));
    QCOMPARE(lines.at(2),
             QStringLiteral("FATAL|StatusLogger|logFatal|Thread DMThread did not reply"));

    // Its notification counts like a guard's.
    QVERIFY(QMetaObject::invokeMethod(&legacy, "notifyWatchdog", Qt::DirectConnection));
    dm.answer();
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 1);
}

void TestWatchdogManager::deletedGuardIsReportedByItsName()
{
    QuietThread test(QStringLiteral("TestThread"));
    QuietThread dm(QStringLiteral("DMThread"));
    ManagerRunner runner;
    QVERIFY(runner.manager->attach(test.guard));
    QVERIFY(runner.manager->attach(dm.guard));
    runner.start();

    test.answer();
    dm.answer();
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 1);

    // Shutdown order: the test thread's guard goes, the manager checks on.
    test.deleteGuard();
    // Twelve rounds reach past the limit: the last keep-alive was at 0, so rounds 11 and 12
    // report.
    for (int second = 1; second <= 12; ++second) {
        dm.answer();
        runner.now += 1000;
        runner.check();
    }
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 1);
    const QStringList silent = fatalLines().filter(QStringLiteral("did not reply"));
    // Without this the loop below would pass on an empty list. The name in the report must come
    // from the manager's own entry, since the guard is gone.
    QVERIFY(!silent.isEmpty());
    for (const QString &line : silent)
        QCOMPARE(line,
                 QStringLiteral("FATAL|StatusLogger|logFatal|Thread TestThread did not reply"));
}

void TestWatchdogManager::notificationOutlivingItsGuardIsNotDereferenced()
{
    QuietThread test(QStringLiteral("TestThread"));
    ManagerRunner runner;
    QVERIFY(runner.manager->attach(test.guard));
    runner.start();

    // The manager's thread is busy (the first check waits for killall, for
    // example) while the guard answers and is deleted at shutdown: the queued
    // notification outlives its sender.
    QSemaphore hold;
    QSemaphore holding;
    QMetaObject::invokeMethod(runner.manager, [&] {
        holding.release();
        hold.acquire();
    });
    // The test may only go on once the manager's thread is blocked; otherwise the notification
    // could be delivered before the guard is deleted.
    holding.acquire();
    test.answer();
    test.deleteGuard();
    hold.release();

    // Qt no longer names a deleted sender: the call counts as one without a
    // sender, and the entry of the deleted guard stays silent.
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 0);
    QCOMPARE(
            m_log.matching(QStringLiteral("Unknown sender")),
            QStringList {QStringLiteral("DBG|WatchdogManager|threadAlive|Unknown sender thread!")});
}

void TestWatchdogManager::attachRefusesNullAndKnownThreads()
{
    QuietThread dm(QStringLiteral("DMThread"));
    ManagerRunner runner;

    // The cast states which overload is meant, as attach() also accepts a GuardedThread.
    QVERIFY(!runner.manager->attach(static_cast<ThreadGuard *>(nullptr)));
    QCOMPARE(m_log.matching(QStringLiteral("invalid thread")),
             QStringList {QStringLiteral(
                     "DBG|WatchdogManager|attach|Trying to attach invalid thread 0")});

    QVERIFY(runner.manager->attach(dm.guard));
    QVERIFY(!runner.manager->attach(dm.guard));
    // A second guard living in the same thread is the same thread.
    ThreadGuard second(QStringLiteral("Second"));
    // A guard is judged by the thread it lives in, so it has to be moved before attach() is
    // called.
    second.moveToThread(&dm.thread);
    QVERIFY(!runner.manager->attach(&second));
    // The log shows the address of the thread, not of the guard, so both refusals give the same
    // line.
    const QString known = QStringLiteral("DBG|WatchdogManager|attach|Attaching known thread 0x%1")
                                  .arg(reinterpret_cast<quintptr>(&dm.thread), 0, 16);
    QCOMPARE(m_log.matching(QStringLiteral("known thread")), (QStringList {known, known}));
    // An object can be moved away only from within its current thread, hence the blocking call.
    // After it, the guard belongs to no thread and can be destroyed with the test's locals.
    QMetaObject::invokeMethod(
            &second, [&second] { second.moveToThread(nullptr); }, Qt::BlockingQueuedConnection);

    // One entry: its answer alone feeds the watchdog.
    runner.start();
    dm.answer();
    runner.check();
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 1);
}

void TestWatchdogManager::unknownSenderIsReported()
{
    QuietThread stranger(QStringLiteral("Stranger"));
    ManagerRunner runner;
    runner.start();
    // Connected by hand instead of through attach(), so the manager receives the notification but
    // has no entry for its sender.
    QObject::connect(stranger.guard, &ThreadGuard::notifyWatchdog, runner.manager,
                     &WatchdogManager::threadAlive);
    stranger.answer();
    // Serves only to wait: when it returns, the notification queued before it has been handled and
    // logged.
    runner.check();
    QCOMPARE(
            m_log.matching(QStringLiteral("Unknown sender")),
            QStringList {QStringLiteral("DBG|WatchdogManager|threadAlive|Unknown sender thread!")});
}

void TestWatchdogManager::firstCheckStopsTheBootTimeFeeder()
{
    ManagerRunner runner;
    runner.start();
    // Starting the thread alone must not call killall; that is left to the first check.
    QVERIFY(!m_root->exists(QStringLiteral("/killall.args")));
    runner.check();
    runner.check();
    // A single entry after two checks shows that the second one did not call killall again.
    QCOMPARE(m_root->readFile(QStringLiteral("/killall.args")), QByteArray("resetWatchdog.s|"));
    QCOMPARE(m_log.matching(QStringLiteral("killalled")),
             QStringList {QStringLiteral(
                     "DBG|WatchdogManager|checkThreadStatus|killalled resetWatchdog.h")});
}

void TestWatchdogManager::deviceThatDoesNotOpenStopsTheCycle()
{
    QVERIFY(QFile::remove(m_root->path(QStringLiteral("/dev/watchdog"))));
    ManagerRunner runner(10); // a real, fast cycle, if there were one
    runner.start();
    QCOMPARE(m_log.matching(QStringLiteral("Unable to start")),
             QStringList {QStringLiteral(
                     "FATAL|WatchdogManager|WatchdogManager|Unable to start Watchdog!")});
    // At a 10 ms interval, 200 ms would leave room for about twenty checks, the first of which
    // would have called killall.
    WaitFor::pass(200);
    QVERIFY(!m_root->exists(QStringLiteral("/killall.args")));
    QVERIFY(m_log.matching(QStringLiteral("killalled")).isEmpty());
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 0);
}

void TestWatchdogManager::resetTypeIsRelayed()
{
    // Answers the boot status request with 512, the value for which TWatchdog signals a watchdog
    // reset; other requests just succeed.
    m_ioctl->setAnswer([](int, unsigned long request, void *argument) {
        if (request == TWatchdog::RequestGetBootStatus)
            *static_cast<int *>(argument) = 512;
        return 0;
    });
    ManagerRunner runner;
    runner.manager->checkResetType(); // before the thread runs: nothing to ask
    QCOMPARE(m_ioctl->count(TWatchdog::RequestGetBootStatus), 0);

    runner.start();
    QSignalSpy spy(runner.manager, &WatchdogManager::watchdogResetOccured);
    runner.manager->checkResetType();
    // The signal may come during the call or later from the manager's thread, so both are
    // accepted. The comparison below then makes sure it came once.
    QVERIFY(spy.count() == 1 || spy.wait(5000));
    QCOMPARE(spy.count(), 1);
}

void TestWatchdogManager::realGuardsKeepTheWatchdogFedUntilOneStalls()
{
    // Real guards with their one-second timers, a real check cycle and the
    // real clock; only the silence limit is shortened.
    QThread dmThread;
    dmThread.setObjectName(QStringLiteral("DMThread"));
    QThread pofThread;
    pofThread.setObjectName(QStringLiteral("POFThread"));
    ThreadGuard *dm = ThreadGuard::guardThread(&dmThread, QStringLiteral("DMThread"));
    ThreadGuard *pof = ThreadGuard::guardThread(&pofThread, QStringLiteral("POFThread"));

    ManagerRunner runner(100, false);
    // Must stay above the guards' one-second beat, or healthy threads would be reported; 1500 ms
    // leaves half a second to spare.
    runner.manager->setSilenceLimit(1500);
    QVERIFY(runner.manager->attach(dm));
    QVERIFY(runner.manager->attach(pof));
    dmThread.start();
    pofThread.start();
    runner.start();

    // Checks come every 100 ms, but a keep-alive needs new answers from both guards, so it can
    // follow only about once a second.
    QTRY_VERIFY_WITH_TIMEOUT(m_ioctl->count(TWatchdog::RequestKeepAlive) >= 2, 10000);
    QVERIFY(fatalLines().isEmpty());

    // POFThread's event loop stops turning.
    QSemaphore hold;
    QSemaphore holding;
    // Blocks POFThread inside an event, so its guard's timer cannot fire. The semaphores are
    // captured by reference and must outlive the stall.
    QMetaObject::invokeMethod(pof, [&] {
        holding.release();
        hold.acquire();
    });
    holding.acquire();
    QTRY_VERIFY_WITH_TIMEOUT(!fatalLines().filter(QStringLiteral("did not reply")).isEmpty(),
                             10000);
    // Read only after the silence has been reported, when the answers given before the stall have
    // been used up.
    const int kicksWhileStalled = m_ioctl->count(TWatchdog::RequestKeepAlive);
    const QStringList silent = fatalLines().filter(QStringLiteral("did not reply"));
    for (const QString &line : silent)
        QCOMPARE(line,
                 QStringLiteral("FATAL|StatusLogger|logFatal|Thread POFThread did not reply"));
    // About three check cycles, none of which may send a keep-alive.
    WaitFor::pass(300);
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), kicksWhileStalled);

    // Also needed for the clean-up: a blocked thread could not delete its guard, and the program
    // would be stopped after the time bound.
    hold.release();
    QTRY_VERIFY_WITH_TIMEOUT(m_ioctl->count(TWatchdog::RequestKeepAlive) > kicksWhileStalled,
                             10000);

    for (ThreadGuard *guard : {dm, pof})
        deleteInItsThread(guard);
    // Ended only after both guards are deleted, since the deletions run in these threads.
    for (QThread *thread : {&dmThread, &pofThread})
        WaitFor::endThread(*thread, kThreadStopMs);
}

void TestWatchdogManager::attachWhileCheckingIsSafe()
{
    // Guards are attached from several threads while the manager checks in a
    // fast cycle and notifications arrive.
    constexpr int kThreads = 8;
    // Held by pointer because a QuietThread contains a QThread and can be neither copied nor
    // moved.
    std::vector<std::unique_ptr<QuietThread>> supervised;
    for (int i = 0; i < kThreads; ++i)
        supervised.push_back(std::make_unique<QuietThread>(QStringLiteral("Worker%1").arg(i)));

    ManagerRunner runner(1, false);
    runner.start();

    std::atomic<int> attached {0};
    std::vector<std::thread> attachers;
    for (int a = 0; a < 4; ++a) {
        attachers.emplace_back([&, a] {
            for (int round = 0; round < 50; ++round) {
                // Attacher 0 takes guards 0, 2, 4, 6, attacher 1 takes 1, 3, 5, 7, attacher 2
                // takes 2, 4, 6 and attacher 3 takes 3, 5, 7. Guards 2 to 7 are thus contested by
                // two threads. Of the 14 * 50 = 700 calls, exactly 8 may succeed.
                for (int i = a; i < kThreads; i += 2)
                    attached += runner.manager->attach(supervised[static_cast<size_t>(i)]->guard)
                                        ? 1
                                        : 0;
            }
        });
    }
    // Runs alongside the attachers, so some guards notify before they are attached and others
    // while the table is changing.
    for (int round = 0; round < 50; ++round) {
        for (auto &t : supervised)
            t->answer();
    }
    // Joined before the counter is compared, so no attach() is still under way.
    for (std::thread &t : attachers)
        t.join();
    QCOMPARE(attached.load(), kThreads); // each thread exactly once

    // Once all eight have answered, the cycle kicks again.
    const int before = m_ioctl->count(TWatchdog::RequestKeepAlive);
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The macro evaluates the lambda anew at each try, so every try supplies fresh
                // answers; a single round could bring one keep-alive at most, and at least three
                // are required.
                for (auto &t : supervised)
                    t->answer();
                return m_ioctl->count(TWatchdog::RequestKeepAlive) > before + 2;
            }(),
            10000);
}

// Provides the QCoreApplication whose events are processed while the spies and the QTRY macros
// wait.
QTEST_GUILESS_MAIN(TestWatchdogManager)
#include "tst_watchdogmanager.moc"
