#pragma once

#include "AppState.h"
#include "ApplicationBase.h"
#include "Emulator.h"
#include "HVUnitState.h"
#include "NRPServer.h"
#include "TPOF.h"
#include "TestBoostRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ActionHandler;
class DB;
class DataModell;
class DeviceCore;
class DeviceHardware;
class ExtPortManager;
class IGUI;
class ITanDeltaStore;
class IResultStoreGui;
class IResultStoreModel;
class NrpServerHost;
class QThread;
class TCheckSafetyCircuit;
class TTestChart;
class TTestThread;
class TestBoostManager;
class ThreadGuard;
namespace TanDelta {
class DataModellModelData;
}

// After the application: closes the settings database's last connections
// (the logging thread's among them) while the SQL driver still exists.
void releaseDatabase();

// The device application: creates every device object in a fixed order, puts
// the workers into their named threads, attaches the threads to the watchdog,
// wires the objects together and sends MainsOn; its destructor brings every
// worker thread to rest (each with a time bound) before its object goes.
//
// It is also the supervisor of a test: its slots judge the HV unit's state
// words, the safety circuit and the test boost against the application state
// (the rules are in Supervision.h).
//
// With emulation (isEmulation()) the HV unit is played by the Emulator: the
// link exists for the action handler but is never told a state, there is no
// test sequence and no watchdog supervision. What differs is one back end,
// chosen in the constructor (BackEnd in Application.cpp); nothing else asks.
class Application : public ApplicationBase
{
    Q_OBJECT

public:
    // What a run may choose besides the device's defaults (tests, the run
    // command). Left at their defaults they are the device's values.
    struct Options
    {
        // Creates and registers the GUI object (an IGUIBase); null: the
        // device's own (IGUI with its main window).
        std::function<void()> createGui;
        // The bound of each worker thread's stop at shutdown.
        int threadStopMs = ThreadStopMs;
        // Until when, counted from the shutdown's stop, the stop goes out
        // again while the HV unit has not confirmed it.
        int stopConfirmMs = StopConfirmMs;
        // The remote server's settings; the device's when unset.
        std::optional<NRPServer::Options> remote;
        // The HV-unit link's time windows; the device's when unset.
        std::optional<TPOF::Timing> linkTiming;
        // The emulator's timing (demonstration only).
        Emulator::Timing emulatorTiming;
        // Called before each start-up step (1 to 17).
        std::function<void(int step)> onStep;
    };

    Application(int &argc, char **argv);
    Application(int &argc, char **argv, const Options &options);
    ~Application() override;

    static constexpr int StopConfirmMs = 5000;
    // The latest the start-up's deferred work (the stick's log export) waits
    // for the first Idle paint.
    static constexpr int ScreenUpLatestMs = 30000;
    // The exit code of a run whose event loop returned loopResult, asked
    // once the application is gone: ExitHVStopUnconfirmed when its shutdown
    // ended without the HV unit confirming the stop (the unit may still hold
    // HV; the next start stops it before anything else).
    static int exitCode(int loopResult);
    static constexpr int ExitHVStopUnconfirmed = 3;
    // After the event loop: the device's part of the shutdown (the HV unit
    // stopped and its stop confirmed or marked, the threads ended; the
    // destructor does it when this was not called), then the end of the run
    // logged with the exit code the process returns, which is given.
    int endRun(int loopResult);

    // This device keeps the configuration wizard off: no answer of a wizard
    // file is stored.
    QStringList wizardKeys() const override { return QStringList(); }

    eAppState appState() const { return m_appState; }

    // The objects the application made (tests, the program).
    DataModell *dataModel() const { return m_pModel; }
    DB *database() const { return m_pDB; }
    TPOF *hvLink() const { return m_pPOF; }
    ActionHandler *deviceActionHandler() const { return m_pActionHandler; }
    TTestThread *testSequence() const { return m_pTestThread; }
    NRPServer *remoteServer() const;
    TTestChart *testChart() const { return m_pTestChart; }
    // What the result store reads and the history rows it lists.
    IResultStoreModel *resultStoreModel() const { return m_pResultModel.get(); }
    // The reader, the test boost and the update manager.
    DeviceHardware *hardware() const { return m_pHardware; }
    TCheckSafetyCircuit *safetyCircuit() const;
    ExtPortManager *extPortManager() const;
    TestBoostManager *testBoostManager() const;
    Emulator *emulator() const { return m_pEmulator.get(); }
    ThreadGuard *guiThreadGuard() const { return m_pGuiGuard; }
    ThreadGuard *testThreadGuard() const { return m_pTestGuard; }
    ThreadGuard *hvLinkThreadGuard() const { return m_pPOFGuard; }
    ThreadGuard *remoteThreadGuard() const;
    bool isEmulated() const;

signals:
    void postAppStateChanged(eAppState oldState, eAppState newState);
    // Nothing in this system connects to it.
    void EnableIncomingConnections(bool enable);
    void sendAppEvent(eAppEvent event);
    void sendHVCUpdate(QString filename, int Type, uint HVFilesize, uint HVCRC);

public slots:
    void appStateChanged(eAppState oldState, eAppState newState);
    void resetTestResult();
    void TestBoostStateChanged(stTBState oldState, stTBState newState);

private slots:
    void testFinished();
    void safetyCircuitChanged();
    void HVStateChanged(stHVUnitState oldState, stHVUnitState newState);
    void watchdogResetOccured();
    void testBoostError(int type);

public:
    // The safety circuit and the HV source as the supervision reaches them:
    // the device's or the demonstration's (in Application.cpp).
    class SafetyHardware;

private:
    // The device's or the demonstration's side of the start-up, the wiring
    // and the shutdown (in Application.cpp).
    class BackEnd;
    class BoardBackEnd;
    class DemonstrationBackEnd;
    class Supervisor;
    class EmulatorStore;
    class ResultStoreGui;

    void step(int number);
    void createCoreObjects();
    void createRemoteServer();
    void connectComponents();
    void connectGui(IGUI *gui);
    void restoreLastOperatingMode();
    // The first steps of the shutdown, before anything is torn down: the HV
    // unit is told to stop (its echo waited for within the link's bounds),
    // the safety-circuit driver is switched off and the test sequence ends a
    // running test as a cancel does, its values stored.
    void stopHighVoltage();
    // The shutdown up to the release of the objects, once.
    void shutDownDevice();
    bool m_deviceShutDown = false;
    // How long the shutdown waits for the test sequence to end a test (the
    // stop, the result file on the card), so that the program still ends
    // within 5 s.
    static constexpr int TestShutdownMs = 3000;

    Options m_options;
    std::unique_ptr<BackEnd> m_pBackEnd;

    DeviceHardware *m_pHardware = nullptr; // Qt child
    TPOF *m_pPOF = nullptr;                // m_pCore's; in "POFThread"
    TTestThread *m_pTestThread = nullptr;  // m_pCore's; in "TestThread"
    NrpServerHost *m_pRemote = nullptr;    // owned; the server in "NRPThread"
    TTestChart *m_pTestChart = nullptr;    // Qt child
    ThreadGuard *m_pTestGuard = nullptr;
    ThreadGuard *m_pPOFGuard = nullptr;
    ThreadGuard *m_pGuiGuard = nullptr; // Qt child
    eAppState m_appState = eAppState::None;

    DB *m_pDB = nullptr;                       // singleton
    IGUI *m_pGui = nullptr;                    // singleton, registered as the GUI object
    DataModell *m_pModel = nullptr;            // singleton
    ActionHandler *m_pActionHandler = nullptr; // owned by the base
    // The link and the test sequence in their threads, and their ordered stop.
    std::unique_ptr<DeviceCore> m_pCore;
    std::unique_ptr<ITanDeltaStore> m_pTanDeltaStore;
    // What the tan-delta tables (summary, values, evaluation) read.
    std::unique_ptr<TanDelta::DataModellModelData> m_pTanDeltaModelData;
    std::unique_ptr<IResultStoreModel> m_pResultModel;
    std::unique_ptr<IResultStoreModel> m_pHistoryFeed; // wraps m_pResultModel
    std::unique_ptr<ResultStoreGui> m_pResultGui;
    std::unique_ptr<EmulatorStore> m_pEmulatorStore;
    std::unique_ptr<Emulator> m_pEmulator;
    std::unique_ptr<Supervisor> m_pSupervisor;
};
