#include "GlobalInstances.h"
#include "LogCapture.h"
#include "LoggingCtrl.h"
#include "TestDeviceRoot.h"
#include "ThreadGuard.h"
#include "WaitFor.h"

#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// How many ThreadGuard records match level, method and exact text.
int logged(int level, const QString &method, const QString &text)
{
    int n = 0;
    for (const LoggingData &r : LogCapture::instance().records())
        n += r.level == level && r.className == QLatin1String("ThreadGuard") &&
             r.functionName == method && r.message == text;
    return n;
}

QStringList loggedTexts(const QString &method)
{
    QStringList out;
    for (const LoggingData &r : LogCapture::instance().records())
        if (r.functionName == method)
            out << r.message;
    return out;
}

QString startedText(const char *name, const void *current, const void *sender)
{
    char text[300];
    std::snprintf(text, sizeof(text), "Thread (name: %s current: %p sender: %p)", name, current,
                  sender);
    return QString::fromLatin1(text);
}

// Spins, running no events (bounded, so a broken test cannot hang), until
// the flag is set.
void spinUntil(const std::atomic<bool> &flag)
{
    (void)WaitFor::until(
            "the flag is set", [&flag] { return flag.load(); }, 20000, WaitFor::withoutEvents);
}

} // namespace

// Lives in a guarded thread and keeps that thread's event loop busy on demand.
class Worker : public QObject
{
    Q_OBJECT

public:
    std::atomic<bool> entered {false};
    std::atomic<bool> release {false};

public slots:
    void block()
    {
        entered = true;
        spinUntil(release);
    }
    void pingAndWait()
    {
        entered = true;
        emit ping();
        spinUntil(release);
    }

signals:
    void ping();
};

// What one guard did, as seen from the test's (main) thread.
class GuardProbe : public QObject
{
    Q_OBJECT

public:
    explicit GuardProbe(ThreadGuard *guard)
    {
        connect(guard, &ThreadGuard::started, this, [this] { ++started; });
        connect(guard, &ThreadGuard::notifyWatchdog, this, [this] { ++notified; });
        // Direct: records the thread that emits.
        m_direct << connect(
                guard, &ThreadGuard::started, guard,
                [this] { startedIn = QThread::currentThread(); }, Qt::DirectConnection);
        m_direct << connect(
                guard, &ThreadGuard::notifyWatchdog, guard,
                [this] { notifiedIn = QThread::currentThread(); }, Qt::DirectConnection);
    }
    ~GuardProbe() override
    {
        for (const QMetaObject::Connection &c : qAsConst(m_direct))
            disconnect(c);
    }

    int started = 0;
    int notified = 0;
    std::atomic<QThread *> startedIn {nullptr};
    std::atomic<QThread *> notifiedIn {nullptr};

private:
    QList<QMetaObject::Connection> m_direct;
};

class TestThreadGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void moveToNewThreadGuardsTheNewThread();
    void guardForUnstartedThreadWaitsForStart();
    void guardForRunningThreadStartsOnNextTurn();
    void guardForOwnThreadIsNotMoved();
    void startThreadOnRunningThreadWarns();
    void stopThreadOnIdleThreadDoesNothing();
    void stopThreadIsBoundedWhenThreadHangs();
    void stopThreadKeepsCallerEventsFlowing();
    void stopThreadRefusesOwnThread();

private:
    std::unique_ptr<TestDeviceRoot> m_root;
};

void TestThreadGuard::initTestCase()
{
    // The process's one logging controller writes its trace file below this
    // root; the log capture sees every record.
    m_root = std::make_unique<TestDeviceRoot>();
    QVERIFY(m_root->isValid());
    LoggingCtrl *ctrl = LoggingCtrl::instance();
    QVERIFY(ctrl->isActive());
    setLoggingCtrl(ctrl);
    LogCapture::instance();
}

void TestThreadGuard::init()
{
    LogCapture::instance().clear();
}

void TestThreadGuard::cleanupTestCase()
{
    setLoggingCtrl(nullptr);
    LoggingCtrl::instance()->stop();
}

void TestThreadGuard::moveToNewThreadGuardsTheNewThread()
{
    auto *object = new QObject;
    ThreadGuard *guard = ThreadGuard::moveToNewThread(object, QStringLiteral("DMThread"));
    QThread *thread = object->thread();

    QVERIFY(thread != QThread::currentThread());
    QCOMPARE(guard->thread(), thread);
    QCOMPARE(guard->parent(), object);
    QCOMPARE(thread->parent(), object);
    QCOMPARE(thread->thread(), thread); // moved along with its parent
    QVERIFY(!thread->isRunning());

    QCOMPARE(guard->threadName(), QStringLiteral("DMThread"));
    QCOMPARE(guard->property("threadName").toString(), QStringLiteral("DMThread"));
    const QMetaProperty property =
            guard->metaObject()->property(guard->metaObject()->indexOfProperty("threadName"));
    QVERIFY(property.isReadable());
    QVERIFY(!property.isWritable());

    GuardProbe probe(guard);
    ThreadGuard::startThread(guard);
    QTRY_COMPARE_WITH_TIMEOUT(probe.started, 1, 5000);
    QCOMPARE(probe.startedIn.load(), thread);
    // The first notification comes with the first timer period, not at once.
    QCoreApplication::processEvents();
    QCOMPARE(probe.notified, 0);

    QTRY_VERIFY_WITH_TIMEOUT(probe.notified >= 2, 5000);
    QCOMPARE(probe.notifiedIn.load(), thread);
    // The QThread object lives in its own thread, so current and sender agree.
    QTRY_COMPARE_WITH_TIMEOUT(logged(LL_Method, QStringLiteral("threadStarted"),
                                     startedText("DMThread", thread, thread)),
                              1, 5000);

    QVERIFY(ThreadGuard::stopThread(guard));
    QVERIFY(thread->isFinished());
    const int notified = probe.notified;
    WaitFor::pass(1200);
    QCOMPARE(probe.notified, notified); // a stopped thread falls silent

    delete object; // takes the thread and the guard with it
}

void TestThreadGuard::guardForUnstartedThreadWaitsForStart()
{
    QThread thread;
    ThreadGuard *guard = ThreadGuard::guardThread(&thread, QStringLiteral("TestThread"));
    QCOMPARE(guard->thread(), &thread);
    QVERIFY(!guard->parent());
    GuardProbe probe(guard);

    WaitFor::pass(50);
    QCOMPARE(probe.started, 0);

    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(probe.started, 1, 5000);
    QCOMPARE(probe.startedIn.load(), &thread);
    // Here the QThread object lives in the test's thread, which the log names
    // as the sender's thread.
    QTRY_COMPARE_WITH_TIMEOUT(logged(LL_Method, QStringLiteral("threadStarted"),
                                     startedText("TestThread", &thread, QThread::currentThread())),
                              1, 5000);

    QVERIFY(ThreadGuard::stopThread(guard));
    QVERIFY(thread.isFinished());
    delete guard;
}

void TestThreadGuard::guardForRunningThreadStartsOnNextTurn()
{
    QThread thread;
    thread.start();
    ThreadGuard *guard = ThreadGuard::guardThread(&thread, QStringLiteral("POFThread"));
    QCOMPARE(guard->thread(), &thread);
    GuardProbe probe(guard);

    QTRY_COMPARE_WITH_TIMEOUT(probe.started, 1, 5000);
    QCOMPARE(probe.startedIn.load(), &thread);
    // Invoked without a sending object: the sender's thread is null.
    QTRY_COMPARE_WITH_TIMEOUT(logged(LL_Method, QStringLiteral("threadStarted"),
                                     startedText("POFThread", &thread, nullptr)),
                              1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(probe.notified >= 1, 5000);

    QVERIFY(ThreadGuard::stopThread(guard));
    delete guard;
}

void TestThreadGuard::guardForOwnThreadIsNotMoved()
{
    QThread *own = QThread::currentThread();
    std::unique_ptr<ThreadGuard> guard(ThreadGuard::guardThread(own, QStringLiteral("GUIThread")));
    QCOMPARE(guard->thread(), own);
    GuardProbe probe(guard.get());

    QCOMPARE(probe.started, 0); // not during the call: on the next turn of the loop
    QTRY_COMPARE_WITH_TIMEOUT(probe.started, 1, 5000);
    QCOMPARE(probe.startedIn.load(), own);
    QTRY_VERIFY_WITH_TIMEOUT(probe.notified >= 1, 5000);
    QCOMPARE(probe.notifiedIn.load(), own);
}

void TestThreadGuard::startThreadOnRunningThreadWarns()
{
    auto *object = new QObject;
    ThreadGuard *guard = ThreadGuard::moveToNewThread(object, QStringLiteral("NRPThread"));
    QThread *thread = object->thread();
    std::atomic<int> starts {0};
    connect(
            thread, &QThread::started, thread, [&starts] { ++starts; }, Qt::DirectConnection);
    GuardProbe probe(guard);

    ThreadGuard::startThread(guard);
    QTRY_COMPARE_WITH_TIMEOUT(probe.started, 1, 5000);
    QCOMPARE(logged(LL_Warning, QStringLiteral("startThread"),
                    QStringLiteral("Thread allready running!")),
             0);

    ThreadGuard::startThread(guard);
    ThreadGuard::startThread(object);
    QTRY_COMPARE_WITH_TIMEOUT(logged(LL_Warning, QStringLiteral("startThread"),
                                     QStringLiteral("Thread allready running!")),
                              2, 5000);
    WaitFor::pass(50);
    QCOMPARE(starts.load(), 1);
    QCOMPARE(probe.started, 1);
    QVERIFY(thread->isRunning());

    QVERIFY(ThreadGuard::stopThread(guard));
    delete object;
}

void TestThreadGuard::stopThreadOnIdleThreadDoesNothing()
{
    auto *object = new QObject;
    ThreadGuard *guard = ThreadGuard::moveToNewThread(object, QStringLiteral("Idle"));

    bool ran = false;
    QObject context; // drops the queued call should the test end early
    QMetaObject::invokeMethod(
            &context, [&ran] { ran = true; }, Qt::QueuedConnection);
    QVERIFY(ThreadGuard::stopThread(guard));
    QVERIFY2(!ran, "the caller's events were not processed");
    QVERIFY(!object->thread()->isRunning());
    QTRY_VERIFY(ran);
    delete object;
}

void TestThreadGuard::stopThreadIsBoundedWhenThreadHangs()
{
    auto *worker = new Worker;
    ThreadGuard *guard = ThreadGuard::moveToNewThread(worker, QStringLiteral("HangThread"));
    QThread *thread = worker->thread();
    GuardProbe probe(guard);
    ThreadGuard::startThread(guard);
    QTRY_COMPARE_WITH_TIMEOUT(probe.started, 1, 5000);

    QMetaObject::invokeMethod(worker, &Worker::block, Qt::QueuedConnection);
    spinUntil(worker->entered);
    QVERIFY(worker->entered);

    QVERIFY(!ThreadGuard::stopThread(guard, 300));
    QVERIFY(thread->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(
            logged(LL_Warning, QStringLiteral("stopThread"),
                   QStringLiteral("Thread HangThread did not finish within 300 ms!")),
            1, 5000);

    // Once the thread gets back to its event loop it ends; the next stop
    // finds it finished.
    worker->release = true;
    QVERIFY(ThreadGuard::stopThread(guard));
    QVERIFY(thread->isFinished());
    QCOMPARE(loggedTexts(QStringLiteral("stopThread")).size(), 1);
    delete worker;
}

// A thread on its way out may wait for the caller to answer a queued signal;
// stopThread must keep delivering the caller's events meanwhile.
void TestThreadGuard::stopThreadKeepsCallerEventsFlowing()
{
    auto *worker = new Worker;
    ThreadGuard *guard = ThreadGuard::moveToNewThread(worker, QStringLiteral("PingThread"));
    QThread *thread = worker->thread();
    QObject answerer; // lives in the test's thread
    connect(worker, &Worker::ping, &answerer, [worker] { worker->release = true; });
    GuardProbe probe(guard);
    ThreadGuard::startThread(guard);
    QTRY_COMPARE_WITH_TIMEOUT(probe.started, 1, 5000);

    QMetaObject::invokeMethod(worker, &Worker::pingAndWait, Qt::QueuedConnection);
    spinUntil(worker->entered); // without processing events: the ping stays queued

    QVERIFY(ThreadGuard::stopThread(guard));
    QVERIFY(worker->release);
    QVERIFY(thread->isFinished());
    QVERIFY(loggedTexts(QStringLiteral("stopThread")).isEmpty());
    delete worker;
}

void TestThreadGuard::stopThreadRefusesOwnThread()
{
    QObject local;
    QVERIFY(!ThreadGuard::stopThread(&local));
    QTRY_COMPARE_WITH_TIMEOUT(logged(LL_Warning, QStringLiteral("stopThread"),
                                     QStringLiteral("Thread cannot stop itself!")),
                              1, 5000);
    QVERIFY(QThread::currentThread()->isRunning());
}

QTEST_GUILESS_MAIN(TestThreadGuard)
#include "tst_threadguard.moc"
