// The tests' bounded wait: it lets the awaited thing happen, gives up at its
// bound with a line naming the condition and the bound, and holds the
// calling thread's events back where asked. The turns of a thread are
// counted in its own time.

#include "ThreadTurns.h"
#include "WaitFor.h"

#include <QSemaphore>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <sched.h>
#include <memory>

class TstWaitFor : public QObject
{
    Q_OBJECT

private slots:
    // A condition that a queued call makes true is met: the wait runs the
    // events. One that holds already takes no step at all.
    void metOnceTheEventsRun()
    {
        bool flag = false;
        QTimer::singleShot(0, this, [&flag] { flag = true; });
        QVERIFY(WAIT_FOR(flag, 60000));

        int steps = 0;
        QVERIFY(WaitFor::until(
                "holds already", [] { return true; }, 60000, [&steps] { ++steps; }));
        QCOMPARE(steps, 0);
    }

    // Running out says what was awaited and for how long, and only after the
    // bound.
    void runsOutNamingTheConditionAndTheBound()
    {
        const bool never = false;
        QTest::ignoreMessage(QtWarningMsg, "Not met within 50 ms: never");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!WAIT_FOR(never, 50));
        QVERIFY2(clock.elapsed() >= 50, qPrintable(QString::number(clock.elapsed())));

        QTest::ignoreMessage(QtWarningMsg, "Not met within 0 ms: the answer");
        QVERIFY(!WaitFor::until(
                "the answer", [] { return false; }, 0));
    }

    // The condition is looked at after the last step, however long the step
    // took: a step that outlasts the bound still counts what it brought.
    void looksAgainAfterTheLastStep()
    {
        bool flag = false;
        QVERIFY(WaitFor::until(
                "set by the step", [&flag] { return flag; }, 1,
                [&flag] {
                    QThread::msleep(20);
                    flag = true;
                }));
    }

    // Without events: a flag set by another thread is seen while a queued
    // call of this thread stays queued.
    void withoutEventsLeavesTheQueueAlone()
    {
        bool queuedRan = false;
        QMetaObject::invokeMethod(
                this, [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
        std::atomic<bool> set {false};
        std::unique_ptr<QThread> other(QThread::create([&set] {
            QThread::msleep(50);
            set = true;
        }));
        other->start();
        int steps = 0;
        QVERIFY(WaitFor::until(
                "set in the other thread", [&set] { return set.load(); }, 60000,
                [&steps] {
                    ++steps;
                    WaitFor::withoutEvents();
                }));
        QVERIFY(steps > 0);
        QVERIFY(!queuedRan);
        QVERIFY(other->wait(60000));
        QVERIFY(WAIT_FOR(queuedRan, 60000));
    }

    // A thread's end: seen when its loop quits; a thread held in a call is
    // reported by its name.
    void threadEnd()
    {
        QThread quitting;
        quitting.setObjectName(QStringLiteral("Quitting"));
        quitting.start();
        quitting.quit();
        QVERIFY(WaitFor::threadEnded(quitting, 60000));

        QSemaphore release;
        std::unique_ptr<QThread> held(QThread::create([&release] { release.acquire(); }));
        held->setObjectName(QStringLiteral("Held"));
        held->start();
        QTest::ignoreMessage(QtWarningMsg, "Not met within 30 ms: thread \"Held\" ended");
        QVERIFY(!WaitFor::threadEnded(*held, 30));
        release.release();
        QVERIFY(WaitFor::threadEnded(*held, 60000));
    }

    // A call in another thread's object: true once it ran there; false at
    // the bound while that thread is held.
    void ranInAnotherThread()
    {
        QThread worker;
        worker.setObjectName(QStringLiteral("Worker"));
        worker.start();
        QObject there;
        there.moveToThread(&worker);
        QThread *ranOn = nullptr;
        QVERIFY(WaitFor::ranIn(
                &there, [&ranOn] { ranOn = QThread::currentThread(); }, 60000));
        QCOMPARE(ranOn, &worker);

        QSemaphore release;
        QMetaObject::invokeMethod(
                &there, [&release] { release.acquire(); }, Qt::QueuedConnection);
        QTest::ignoreMessage(QtWarningMsg, "Not met within 30 ms: a call ran in another thread");
        QVERIFY(!WaitFor::ranIn(
                &there, [] {}, 30));
        release.release();
        WaitFor::endThread(worker, 60000);
        QVERIFY(worker.isFinished());
    }

    // A turn's own time: a wait of the thread (here a sleep, as a wait for a
    // process's end would be) counts whole; the time the thread stood ready
    // while another had its processor does not.
    void turnsCountTheThreadsOwnTime()
    {
        ThreadTurns slept;
        QThread::msleep(300);
        slept.turn();
        QVERIFY2(slept.accounted(), qPrintable(slept.text()));
        QVERIFY2(slept.longestOwnMs() >= 300, qPrintable(slept.text()));

        // A thread that spins on this thread's processor, both held to it.
        const int cpu = ::sched_getcpu();
        QVERIFY(cpu >= 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        cpu_set_t before;
        QCOMPARE(::sched_getaffinity(0, sizeof before, &before), 0);
        const auto restore =
                qScopeGuard([&before] { ::sched_setaffinity(0, sizeof before, &before); });
        QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);
        std::atomic<bool> spinning {false};
        std::atomic<bool> stop {false};
        std::unique_ptr<QThread> rival(QThread::create([&] {
            ::sched_setaffinity(0, sizeof one, &one);
            spinning = true;
            while (!stop.load()) { }
        }));
        rival->start();
        QVERIFY(WaitFor::until(
                "the rival spins", [&spinning] { return spinning.load(); }, 60000,
                WaitFor::withoutEvents));
        ThreadTurns shared;
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 400) { }
        shared.turn();
        stop = true;
        rival->wait();
        QVERIFY2(shared.longestWallMs() >= 400, qPrintable(shared.text()));
        QVERIFY2(shared.longestOwnMs() <= shared.longestWallMs() * 3 / 4,
                 qPrintable(shared.text()));
    }
};

QTEST_GUILESS_MAIN(TstWaitFor)
#include "tst_waitfor.moc"
