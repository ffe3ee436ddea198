// A whole test course with the data model in its own thread: a scripted
// stand-in of the HV-unit link feeds state words from its thread, the safety
// circuit is read in the GUI thread (this one), and a stand-in of the test
// sequence sends its events from a third thread.

#include "DataModelFixture.h"
#include "TimeoutCounter.h"
#include "WaitFor.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <tuple>

using namespace TestControl;

namespace {

// Polls the HV unit: hands each scripted state word to the data model from
// the link's thread, as the real link does after every poll.
class FakeLink : public QObject
{
public:
    explicit FakeLink(DataModell *model)
        : m_model(model)
    { }

    void play(const QList<stHVUnitState> &words)
    {
        QMetaObject::invokeMethod(
                this,
                [this, words] {
                    for (const stHVUnitState &state : words)
                        m_model->setHVUnitState(state);
                },
                Qt::QueuedConnection);
    }

private:
    DataModell *m_model; // not owned
};

// Sends the test sequence's events from its own thread.
class FakeSequence : public QObject
{
    Q_OBJECT

public:
    void send(eAppEvent event)
    {
        QMetaObject::invokeMethod(
                this, [this, event] { emit sendAppEvent(event); }, Qt::QueuedConnection);
    }

signals:
    void sendAppEvent(eAppEvent event);
};

struct Transition
{
    eAppState from;
    eAppState to;
    int resultThen; // the test result when the change was announced
};

constexpr int kThreadStopMs = 60000;

// The data model in "DMThread", the link in "POFThread", the sequence in
// "TestThread"; shut down in the reverse order.
struct Course
{
    Course()
    {
        dmThread.setObjectName(QStringLiteral("DMThread"));
        pofThread.setObjectName(QStringLiteral("POFThread"));
        testThread.setObjectName(QStringLiteral("TestThread"));
        f.enter(16, {16});
        model = f.model.get();

        // Recorded in the data model's thread as the change is announced.
        QObject::connect(
                model, &DataModell::appStateChanged, model,
                [this](eAppState from, eAppState to) {
                    QMutexLocker lock(&mutex);
                    transitions.append({from, to, model->getTestResult()});
                },
                Qt::DirectConnection);
        QObject::connect(&sequence, &FakeSequence::sendAppEvent, model,
                         &DataModell::receiveAppEvent);

        link = new FakeLink(model);
        model->moveToThread(&dmThread);
        link->moveToThread(&pofThread);
        sequence.moveToThread(&testThread);
        dmThread.start();
        pofThread.start();
        testThread.start();
    }

    // Each thread is waited for within a bound (a loaded machine may hold one
    // for long); one that does not end stops the program rather than have the
    // course deleted under it.
    ~Course()
    {
        WaitFor::endThread(testThread, kThreadStopMs);
        WaitFor::endThread(pofThread, kThreadStopMs);
        delete link;
        // Back to this thread, so that its timers are stopped where they run.
        QThread *home = QThread::currentThread();
        DataModell *dm = model;
        if (!WaitFor::ranIn(
                    dm, [dm, home] { dm->moveToThread(home); }, kThreadStopMs))
            qFatal("The data model did not come back from its thread within %d ms", kThreadStopMs);
        WaitFor::endThread(dmThread, kThreadStopMs);
        runPending(); // the moved timers are registered here again
    }

    QList<std::tuple<eAppState, eAppState>> path()
    {
        QMutexLocker lock(&mutex);
        QList<std::tuple<eAppState, eAppState>> list;
        for (const Transition &t : transitions)
            list << std::make_tuple(t.from, t.to);
        return list;
    }

    int resultWhenEntering(eAppState state)
    {
        QMutexLocker lock(&mutex);
        for (const Transition &t : transitions) {
            if (t.to == state)
                return t.resultThen;
        }
        return -1;
    }

    // Fires the running state's timeout in the data model's thread, as its
    // timer would.
    void expireStateTimeout()
    {
        TimeoutCounter *counter = model->getStatemachine()->findChild<TimeoutCounter *>();
        QMetaObject::invokeMethod(
                counter, [counter] { emit counter->timeout(); }, Qt::QueuedConnection);
    }

    DataModelFixture f;
    DataModell *model = nullptr;
    FakeLink *link = nullptr;
    FakeSequence sequence;
    QThread dmThread;
    QThread pofThread;
    QThread testThread;
    QMutex mutex; // guards transitions
    QList<Transition> transitions;
};

constexpr int kWaitMs = 10000;

} // namespace

#define WAIT_STATE(course, state) \
    QTRY_COMPARE_WITH_TIMEOUT((course).model->getAppState(), (state), kWaitMs)

class TestDataModelCourse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void wholeCourse();
    void timeoutsSetTheirResultFirst_data();
    void timeoutsSetTheirResultFirst();
    void takeoverDuringARun();

private:
    // From power-up to the HV unit's load detection.
    void toLoadDetection(Course &c);
};

void TestDataModelCourse::toLoadDetection(Course &c)
{
    using E = eAppEvent;
    using S = eAppState;
    c.sequence.send(E::MainsOn);
    c.sequence.send(E::HVUnitInitialized);
    WAIT_STATE(c, S::Idle);
    c.link->play({word({0})});
    c.sequence.send(E::StartTest);
    c.sequence.send(E::TestInitSuccess);
    WAIT_STATE(c, S::WaitHVFree);

    // The safety circuit closes element by element (GUI thread).
    c.model->setSafetyCircuitState(0x3F);
    c.model->setSafetyCircuitState(0x3F | 1 << 6);
    WAIT_STATE(c, S::WaitExtEmergOff);
    c.model->setSafetyCircuitState(0x1FF);
    WAIT_STATE(c, S::WaitConfirmOn);
    c.model->setSafetyCircuitState(1023);
    WAIT_STATE(c, S::WaitHVOn);

    c.link->play({word({0, 1}), word({0, 1, 2}), word({0, 1, 2, 18})});
    WAIT_STATE(c, S::WaitLoadDetect);
}

void TestDataModelCourse::wholeCourse()
{
    using E = eAppEvent;
    using S = eAppState;
    Course c;
    toLoadDetection(c);

    c.link->play({word({0, 1, 18})}); // load detection done
    WAIT_STATE(c, S::WaitForEffTestParameters);
    c.sequence.send(E::FrequencyUnmodified);
    WAIT_STATE(c, S::TestReadyToRun);
    c.link->play({word({0, 1, 6}), word({0, 1, 6}), word({0, 1, 6, 18}), word({0, 1, 6, 18})});
    WAIT_STATE(c, S::TestRunning);
    QTRY_VERIFY_WITH_TIMEOUT(c.model->nominalVoltageReachedOnce(), kWaitMs);
    c.sequence.send(E::TestTimeUp);
    WAIT_STATE(c, S::TestSoftStop);
    c.sequence.send(E::SoftStopFinished);
    c.sequence.send(E::TestFinalized);
    c.sequence.send(E::HistoryReady);
    WAIT_STATE(c, S::TestFinished);
    // The unit has taken the stop: Idle follows only a word without HV.
    c.link->play({word({0})});
    QTRY_VERIFY_WITH_TIMEOUT(!c.model->hvUnitStateHolder()->getHVUnitState().bit(1), kWaitMs);
    c.sequence.send(E::TestResultConfirmed);
    WAIT_STATE(c, S::Idle);

    const QList<std::tuple<S, S>> expected {
            {S::None, S::Starting},
            {S::Starting, S::Idle},
            {S::Idle, S::InitTest},
            {S::InitTest, S::WaitHVFree},
            {S::WaitHVFree, S::WaitExtEmergOff},
            {S::WaitExtEmergOff, S::WaitConfirmOn},
            {S::WaitConfirmOn, S::WaitHVOn},
            {S::WaitHVOn, S::WaitLoadDetect},
            {S::WaitLoadDetect, S::WaitForEffTestParameters},
            {S::WaitForEffTestParameters, S::TestReadyToRun},
            {S::TestReadyToRun, S::TestRunning},
            {S::TestRunning, S::TestSoftStop},
            {S::TestSoftStop, S::TestFinalizing},
            {S::TestFinalizing, S::TransferringToHistory},
            {S::TransferringToHistory, S::TestFinished},
            {S::TestFinished, S::Idle},
    };
    QCOMPARE(c.path(), expected);
    // The nominal voltage was reported at load detection and reached: success,
    // set before the soft stop began.
    QCOMPARE(c.resultWhenEntering(S::TestSoftStop), 1);
    QCOMPARE(c.model->getTestResult(), 1);
    QCOMPARE(c.model->safetyCircuitHolder()->getSafetyCircuitErrorState(), 1023);
}

void TestDataModelCourse::timeoutsSetTheirResultFirst_data()
{
    QTest::addColumn<int>("waitIn");
    QTest::addColumn<int>("result");

    QTest::newRow("load detection") << int(eAppState::WaitLoadDetect) << 23;
    QTest::newRow("effective parameters") << int(eAppState::WaitForEffTestParameters) << 26;
    QTest::newRow("ready to run") << int(eAppState::TestReadyToRun) << 22;
}

void TestDataModelCourse::timeoutsSetTheirResultFirst()
{
    QFETCH(int, waitIn);
    QFETCH(int, result);
    using S = eAppState;
    Course c;
    toLoadDetection(c);
    if (S(waitIn) != S::WaitLoadDetect) {
        c.link->play({word({0, 1, 18})});
        WAIT_STATE(c, S::WaitForEffTestParameters);
    }
    if (S(waitIn) == S::TestReadyToRun) {
        c.sequence.send(eAppEvent::FrequencyUnmodified);
        WAIT_STATE(c, S::TestReadyToRun);
    }
    c.expireStateTimeout();
    WAIT_STATE(c, S::TestFinalizing);
    QCOMPARE(c.resultWhenEntering(S::TestFinalizing), result);
}

void TestDataModelCourse::takeoverDuringARun()
{
    using S = eAppState;
    Course c;
    toLoadDetection(c);
    c.link->play({word({0, 1, 18})});
    WAIT_STATE(c, S::WaitForEffTestParameters);
    c.sequence.send(eAppEvent::FrequencyUnmodified);
    WAIT_STATE(c, S::TestReadyToRun);
    c.link->play({word({0, 1, 6})});
    WAIT_STATE(c, S::TestRunning);
    c.sequence.send(eAppEvent::RemoteControlled);
    WAIT_STATE(c, S::TestFinalizing);
    QCOMPARE(c.resultWhenEntering(S::TestFinalizing), 2);
    QVERIFY(c.model->isRemoteControlled());
}

QTEST_GUILESS_MAIN(TestDataModelCourse)
#include "tst_datamodelcourse.moc"
