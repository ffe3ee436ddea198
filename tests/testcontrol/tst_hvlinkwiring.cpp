// The data model and the real HV-unit link together: the link in "POFThread"
// talks to the simulated unit, the data model runs in "DMThread" and its state
// machine drives the link's start-up and polling.

#include "DataModelFixture.h"
#include "DeviceCoreRig.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "HVLinkFixture.h"
#include "HVUnitSimulator.h"
#include "SystemInfoVLF.h"
#include "TPOF.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <tuple>

using namespace TestControl;

namespace {

using Step = std::tuple<eAppState, eAppState>;

// The simulated unit, the link and the data model on the device's core, each
// in its thread; shut down in the reverse order.
struct Rig
{
    explicit Rig(const HVUnitSimulator::Identity &identity)
    {
        device.unit.setIdentity(identity);
        setConfig(&f.config);
        f.enter(OperatingModes::OM_VlfWavor, {OperatingModes::OM_VlfWavor});
        model = f.model.get();
        QObject::connect(
                model, &DataModell::appStateChanged, model,
                [this](eAppState from, eAppState to) {
                    QMutexLocker lock(&mutex);
                    steps << Step(from, to);
                },
                Qt::DirectConnection);
        started = device.start(model, generousLinkTiming());
    }

    ~Rig()
    {
        device.stop();
        runPending();
        device.unit.stop();
        setConfig(nullptr);
    }

    void send(eAppEvent event) { device.send(event); }

    QList<Step> path()
    {
        QMutexLocker lock(&mutex);
        return steps;
    }

    // First: its device root is the one the data model sees. Stopped by the
    // rig's destructor, before anything its threads use goes.
    DeviceCoreRig device;
    DataModelFixture f;
    HVUnitSimulator &unit = device.unit;
    bool started = false;
    DataModell *model = nullptr;
    QMutex mutex; // guards steps
    QList<Step> steps;
};

} // namespace

class TestHVLinkWiring : public QObject
{
    Q_OBJECT

private slots:
    void startUpReachesIdleWithTheUnitsIdentification()
    {
        HVUnitSimulator::Identity identity;
        identity.typeName = "SIM VLF/33";
        identity.maxKV = 33;
        identity.maxTestTime = 75;
        Rig rig(identity);
        QVERIFY(rig.started);
        DataModell *dm = rig.model;

        rig.send(eAppEvent::MainsOn);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::Idle, 30000);
        QCOMPARE(rig.path(), (QList<Step> {Step(eAppState::None, eAppState::Starting),
                                           Step(eAppState::Starting, eAppState::Idle)}));

        // The identification reaches the system information and, through the
        // data model's thread, the test settings and the system name.
        const stHVIdentification id = dm->getSystemInfoVLF()->getHVIdentification();
        QCOMPARE(id.valid, quint8(1));
        QCOMPARE(QByteArray(id.typeName).trimmed(), QByteArray("SIM VLF/33"));
        QCOMPARE(id.maxTestTime, quint16(75));
        QTRY_COMPARE_WITH_TIMEOUT(dm->settingsView()->getHVIdentification().maxVoltagePeak,
                                  id.maxVoltagePeak, 10000);
        QVERIFY(id.maxVoltagePeak > 33000000u);
        QTRY_COMPARE_WITH_TIMEOUT(GlobalFuncs::getSystemName(), QStringLiteral("SIMVLF33"), 10000);
        QCOMPARE(dm->getSystemInfoVLF()->getItemNumber().trimmed(), QStringLiteral("SIM HV UNIT"));
        // The settings beyond the unit were pulled into its limits.
        QVERIFY(dm->settingsView()->getTestTimeMinutes() <= 75);

        // Idle: the parameters land in the cache and the polled word in the
        // data model's holder.
        QTRY_COMPARE_WITH_TIMEOUT(dm->getHVUnitParam(HVP_EarthingResistance), qint64(1007), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(dm->hvUnitStateHolder()->getHVUnitState().stateWord,
                                  quint32(HVUnitSimulator::Ready), 10000);
        rig.unit.setStateBits(1u << 4);
        QTRY_VERIFY_WITH_TIMEOUT(dm->hvUnitStateHolder()->getHVUnitState().bit(4), 10000);
    }

    // A line that stops answering marks the communication error in the data
    // model once, and an answering line clears it again.
    void silentLineSetsAndClearsTheCommunicationError()
    {
        Rig rig(HVUnitSimulator::Identity {});
        QVERIFY(rig.started);
        DataModell *dm = rig.model;
        QSignalSpy down(dm, &DataModell::communicationDown);
        rig.send(eAppEvent::MainsOn);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::Idle, 30000);
        QVERIFY(!dm->hvUnitStateHolder()->getHVUnitState().comError);

        rig.unit.setFault(HVUnitSimulator::Fault::Silence);
        QTRY_VERIFY_WITH_TIMEOUT(dm->hvUnitStateHolder()->getHVUnitState().comError, 30000);
        rig.unit.clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(!dm->hvUnitStateHolder()->getHVUnitState().comError, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(down.size(), 2, 10000);
        QCOMPARE(down.at(0).at(0).toBool(), true);
        QCOMPARE(down.at(1).at(0).toBool(), false);
    }

    // The link ends in its thread while signals of the data model still
    // reach it from another thread. The connections into it are cut before
    // it goes: left to the link's destructor, one racing with an emission
    // loses its slot object (LeakSanitizer reports it when the program
    // ends). Rounds, since each end meets an emission at a moment of its own.
    void linkEndsWhileTheModelSignalsIt()
    {
        int roundsSignalledWhileEnding = 0;
        for (int round = 0; round < 25; ++round) {
            Rig rig(HVUnitSimulator::Identity {});
            QVERIFY(rig.started);
            DataModell *dm = rig.model;
            std::atomic<bool> emitting {true};
            std::atomic<int> emitted {0};
            std::unique_ptr<QThread> emitter(QThread::create([&] {
                while (emitting) {
                    // No test runs: the link's slot returns at once.
                    emit dm->voltageChanged(0);
                    ++emitted;
                }
            }));
            emitter->setObjectName(QStringLiteral("Emitter"));
            emitter->start();
            // Ends the emitting first also when a check below gives up.
            const std::shared_ptr<void> stopEmitting(nullptr, [&](void *) {
                emitting = false;
                WaitFor::endThread(*emitter, 10000);
            });
            QVERIFY(WAIT_FOR(emitted > 100, 10000));
            const int before = emitted;
            rig.device.stop();
            const int during = emitted - before;
            QVERIFY(!rig.device.link());
            roundsSignalledWhileEnding += during > 0 ? 1 : 0;
        }
        // The emitting thread is not always given the processor while the
        // link ends; across the rounds it is.
        QVERIFY(roundsSignalledWhileEnding > 0);
    }
};

QTEST_GUILESS_MAIN(TestHVLinkWiring)
#include "tst_hvlinkwiring.moc"
