#pragma once

// A whole test course on the device's core (DeviceCoreRig): the simulated HV
// unit, the real link in "POFThread", the data model in "DMThread" and the
// test sequence in "TestThread". The result store is a recording double unless
// the test gives the real one; the HV unit is the rig's own simulated one
// unless the caller puts one below the rig's device root itself (a benchmark
// runs it in a process of its own, so that its work is not counted).

#include "DataModelFixture.h"
#include "DeviceCoreRig.h"
#include "GlobalInstances.h"
#include "HVUnitSimulator.h"
#include "ITestResultStore.h"
#include "TPOF.h"
#include "TTestThread.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <tuple>

namespace TestControl {

using Step = std::tuple<eAppState, eAppState>;

// Records what the sequence asks of the result store and answers as told.
class RecordingResultStore : public ITestResultStore
{
public:
    bool captureData(const QString &fileName) override
    {
        QMutexLocker lock(&mutex);
        calls << QStringLiteral("capture %1").arg(fileName);
        return captureOk;
    }
    void clearData() override
    {
        QMutexLocker lock(&mutex);
        calls << QStringLiteral("clear");
    }
    bool saveData(GlobalFuncs::Path path) override
    {
        {
            QMutexLocker lock(&mutex);
            calls << QStringLiteral("save %1").arg(int(path));
        }
        const bool ok = path == GlobalFuncs::PT_MmcMeasurements ? saveToCardOk : saveToStickOk;
        if (ok && path == GlobalFuncs::PT_MmcMeasurements && onCardSaved)
            onCardSaved();
        return ok;
    }
    bool isSdCardMounted() const override { return cardMounted; }
    bool holdsStoredTest(const QDateTime &setupTime) const override
    {
        QMutexLocker lock(&mutex);
        return setupTime.isValid() && setupTime == storedSetUp;
    }
    // The set-up time of the one test this store's card holds.
    void setStoredSetUp(const QDateTime &setupTime)
    {
        QMutexLocker lock(&mutex);
        storedSetUp = setupTime;
    }

    QStringList log() const
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    std::atomic<bool> captureOk {true};
    std::atomic<bool> cardMounted {true};
    std::atomic<bool> saveToCardOk {true};
    std::atomic<bool> saveToStickOk {true};
    // Runs in the caller's thread after a save to the card succeeded (tells
    // the model where the file went, as the result store does); set before
    // the test starts.
    std::function<void()> onCardSaved;

private:
    mutable QMutex mutex; // guards calls and storedSetUp
    QStringList calls;
    QDateTime storedSetUp;
};

// The link's time windows in the rig. A loaded machine may leave the unit's
// thread unscheduled far longer than the device's 10 ms echo window, and the
// state-word windows are short too; the reply window stays the device's (it
// is generous already), so that the rows with unanswered requests, which wait
// out every window, do not take much longer than on the device.
inline TPOF::Timing rigLinkTiming()
{
    TPOF::Timing timing;
    timing.line.echoTimeoutMs = 1000;
    timing.shortWindowMs = 600;
    timing.longWindowMs = 1000;
    timing.latePollMs = 3000;
    return timing;
}

struct SequenceRig
{
    // All safety-circuit elements closed.
    static constexpr int AllClosed = 0x3FF;

    // Builds the result store over the rig's data model; empty: the recording
    // double. The store is not owned by the rig.
    using StoreFactory = std::function<ITestResultStore *(DataModell *)>;
    // Puts an HV unit on the serial line below the given device root before
    // the link opens it; true when it runs.
    using UnitStarter = std::function<bool(const QString &deviceRoot)>;

    explicit SequenceRig(int mode, const StoreFactory &makeStore = StoreFactory(),
                         const UnitStarter &startUnit = UnitStarter())
    {
        if (!startUnit)
            unit.setHVOnDelayMs(-1); // the HV comes on when the test says so
        setConfig(&f.config);
        f.enter(mode, {mode});
        model = f.model.get();
        QObject::connect(
                model, &DataModell::appStateChanged, model,
                [this](eAppState from, eAppState to) {
                    QMutexLocker lock(&mutex);
                    steps << Step(from, to);
                },
                Qt::DirectConnection);

        // The safety reader's part: every accepted sample is written, 20
        // times a second, whether it changed or not (the test sequence arms
        // the unit only on a sample taken since its set-up began). The test
        // changes the elements with setSafetyCircuitState in this thread.
        readerTicks.setInterval(50);
        QObject::connect(&readerTicks, &QTimer::timeout, &readerTicks, [this] {
            model->setSafetyCircuitState(model->safetyCircuitHolder()->getSafetyCircuitState());
        });
        readerTicks.start();

        ITestResultStore *resultStore = makeStore ? makeStore(model) : &store;
        device.start(model, rigLinkTiming(), resultStore, startUnit);
        started = device.started;
        sequence = device.sequence();
        QObject::connect(
                sequence, &TTestThread::saveToHistoryFailed, sequence,
                [this] { ++historyFailures; }, Qt::DirectConnection);
        QObject::connect(
                sequence, &TTestThread::exportToStickFailed, sequence, [this] { ++exportFailures; },
                Qt::DirectConnection);
        QObject::connect(
                sequence, &TTestThread::voltageStepUp, sequence,
                [this](long voltage) {
                    QMutexLocker lock(&mutex);
                    levels << voltage;
                },
                Qt::DirectConnection);
    }

    ~SequenceRig()
    {
        readerTicks.stop();
        device.stop();
        runPending();
        device.unit.stop();
        setConfig(nullptr);
    }

    void send(eAppEvent event) { device.send(event); }

    // Mains on with the given safety elements closed: the unit identified,
    // the data model in Idle, and the test sequence has taken Idle in (it
    // notes the stop epoch the device came to rest with: a stop the test
    // sends after this is one since then). False when Idle does not come.
    bool bringUp(int safetyElements = AllClosed)
    {
        if (!started)
            return false;
        model->setSafetyCircuitState(safetyElements);
        send(eAppEvent::MainsOn);
        if (!WAIT_FOR(model->getAppState() == eAppState::Idle, 60000))
            return false;
        // The model's thread has ended the change that set Idle (and posted
        // it to the sequence); then the sequence has handled it.
        QMetaObject::invokeMethod(
                model, [] {}, Qt::BlockingQueuedConnection);
        inTestThread([] {});
        return true;
    }

    // Runs a call in "TestThread" and waits for it.
    template<typename F>
    void inTestThread(F call)
    {
        QMetaObject::invokeMethod(sequence, call, Qt::BlockingQueuedConnection);
    }

    QList<Step> path()
    {
        QMutexLocker lock(&mutex);
        return steps;
    }
    bool entered(eAppState state)
    {
        for (const Step &step : path()) {
            if (std::get<1>(step) == state)
                return true;
        }
        return false;
    }
    int timesEntered(eAppState state)
    {
        int n = 0;
        for (const Step &step : path())
            n += std::get<1>(step) == state ? 1 : 0;
        return n;
    }
    QList<long> levelVoltages()
    {
        QMutexLocker lock(&mutex);
        return levels;
    }

    // The letters of the command frames from `from` on, without the polls,
    // the reads that run on their own (values, temperature, parameters) and
    // the link's own parameter and gain writes after its start-up ("k", "q";
    // the sequence writes a parameter only in the test-boost modes); a frame
    // sent again at once is listed once.
    QString commandLetters(int from = 0) const
    {
        const QStringList frames = unit.requests().mid(from);
        QString letters;
        QString previous;
        for (const QString &frame : frames) {
            const QChar letter = frame.size() > 1 ? frame.at(1) : QChar();
            if (frame != previous && !QStringLiteral("WUMLHKNIQVkq").contains(letter))
                letters += letter;
            previous = frame;
        }
        return letters;
    }

    // First: its device root is the one the data model sees. Stopped by the
    // rig's destructor, before anything its threads use goes.
    DeviceCoreRig device;
    DataModelFixture f;
    RecordingResultStore store;
    QTimer readerTicks; // in the thread that made the rig
    TestDeviceRoot &root = device.root;
    HVUnitSimulator &unit = device.unit;
    bool started = false;
    DataModell *model = nullptr;
    TTestThread *sequence = nullptr;
    std::atomic<int> historyFailures {0};
    std::atomic<int> exportFailures {0};
    QMutex mutex; // guards steps and levels
    QList<Step> steps;
    QList<long> levels;
};

} // namespace TestControl
