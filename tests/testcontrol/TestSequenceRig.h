#pragma once

// A whole test course: the simulated HV unit, the real link in "POFThread",
// the data model in "DMThread" and the test sequence in "TestThread", wired as
// the application wires them. The result store is a recording double unless
// the test gives the real one; the HV unit is the rig's own simulated one
// unless the caller puts one below the rig's device root itself (a benchmark
// runs it in a process of its own, so that its work is not counted).

#include "DataModelFixture.h"
#include "DataModellHVLink.h"
#include "GlobalInstances.h"
#include "HVUnitSimulator.h"
#include "ITestResultStore.h"
#include "TPOF.h"
#include "TTestThread.h"
#include "TestDeviceRoot.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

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
        QMutexLocker lock(&mutex);
        calls << QStringLiteral("save %1").arg(int(path));
        return path == GlobalFuncs::PT_MmcMeasurements ? saveToCardOk : saveToStickOk;
    }
    bool isSdCardMounted() const override { return cardMounted; }

    QStringList log() const
    {
        QMutexLocker lock(&mutex);
        return calls;
    }

    std::atomic<bool> captureOk {true};
    std::atomic<bool> cardMounted {true};
    std::atomic<bool> saveToCardOk {true};
    std::atomic<bool> saveToStickOk {true};

private:
    mutable QMutex mutex; // guards calls
    QStringList calls;
};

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
        if (startUnit) {
            started = startUnit(root.root());
        } else {
            unit.setHVOnDelayMs(-1); // the HV comes on when the test says so
            started = unit.start(root.root());
        }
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

        link = new TPOF(model->hvLinkModel());
        connectHVLink(model, link);
        ITestResultStore *resultStore = makeStore ? makeStore(model) : &store;
        sequence = new TTestThread(link, resultStore, model);
        QObject::connect(model, &DataModell::appStateChanged, sequence,
                         &TTestThread::appStateChanged);
        QObject::connect(sequence, &TTestThread::sendAppEvent, model, &DataModell::receiveAppEvent);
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

        dmThread.setObjectName(QStringLiteral("DMThread"));
        pofThread.setObjectName(QStringLiteral("POFThread"));
        testThread.setObjectName(QStringLiteral("TestThread"));
        link->moveToThread(&pofThread);
        model->moveToThread(&dmThread);
        sequence->moveToThread(&testThread);
        pofThread.start();
        dmThread.start();
        testThread.start();
    }

    ~SequenceRig()
    {
        QMetaObject::invokeMethod(
                sequence, [this] { delete sequence; }, Qt::BlockingQueuedConnection);
        testThread.quit();
        testThread.wait();
        QMetaObject::invokeMethod(
                link, [this] { delete link; }, Qt::BlockingQueuedConnection);
        pofThread.quit();
        pofThread.wait();
        QThread *home = QThread::currentThread();
        QMetaObject::invokeMethod(
                model, [this, home] { model->moveToThread(home); }, Qt::BlockingQueuedConnection);
        dmThread.quit();
        dmThread.wait();
        runPending();
        unit.stop();
        setConfig(nullptr);
    }

    void send(eAppEvent event)
    {
        QMetaObject::invokeMethod(
                model, [this, event] { model->receiveAppEvent(event); }, Qt::QueuedConnection);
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

    TestDeviceRoot root;
    HVUnitSimulator unit;
    bool started = false;
    DataModelFixture f;
    DataModell *model = nullptr;
    TPOF *link = nullptr;
    TTestThread *sequence = nullptr;
    RecordingResultStore store;
    std::atomic<int> historyFailures {0};
    std::atomic<int> exportFailures {0};
    QThread dmThread;
    QThread pofThread;
    QThread testThread;
    QMutex mutex; // guards steps and levels
    QList<Step> steps;
    QList<long> levels;
};

} // namespace TestControl
