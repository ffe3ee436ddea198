#include "Application.h"

#include "ActionHandler.h"
#include "CheckAppState.h"
#include "DB.h"
#include "DBTanDeltaStore.h"
#include "DataModell.h"
#include "DataModellResultModel.h"
#include "DeviceCore.h"
#include "DeviceGui.h"
#include "DeviceHardware.h"
#include "DirectStop.h"
#include "GPIOManager.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "HistoryModelFeed.h"
#include "ICoreDatabase.h"
#include "ICoreGUI.h"
#include "IGUI.h"
#include "IGUIBase.h"
#include "IResultStore.h"
#include "Logging.h"
#include "LoggingData.h"
#include "MeasurementHistoryModel.h"
#include "MainWindowBase.h"
#include "MessageCategories.h"
#include "NrpServerHost.h"
#include "OperatingModes.h"
#include "ScreenWiring.h"
#include "Statemachine.h"
#include "Statistics_TQA45.h"
#include "Supervision.h"
#include "TCheckSafetyCircuit.h"
#include "TPOF.h"
#include "TTestChart.h"
#include "TTestThread.h"
#include "ProgramEnd.h"
#include "TestRecordKeeper.h"
#include "TanDeltaModelData.h"
#include "TestBoostManager.h"
#include "TestDataGen.h"
#include "ThreadGuard.h"
#include "TransObject.h"
#include "WatchdogManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <functional>
#include <memory>

namespace {

#ifdef __GLIBC__
// Blocks of 128 KiB and more (the copy of a test's samples at its capture,
// the encoded result file, pictures scaled or converted) are mapped on their
// own and handed back when freed, so a passing one leaves nothing in the
// resident set. By default glibc raises this bound to the size of the first
// such block freed and serves the next ones from the heap, whose pages stay
// resident after they are freed (1.3 MB more at the end of a 60000-sample
// test). Set as the program is loaded, before any allocation of that size.
[[maybe_unused]] const bool s_largeBlocksMapped = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
#endif

const char *const kClass = "Application";

// Tells the application when its main window was first painted in Idle: the
// start-up is over for the operator, and what it deferred (the log export to
// a stick in from the start) may run. Goes once it has told.
class FirstIdlePaint : public QObject
{
public:
    FirstIdlePaint(QWidget *window, std::function<bool()> idle, std::function<void()> painted)
        : QObject(window)
        , m_idle(std::move(idle))
        , m_painted(std::move(painted))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_idle()) {
            watched->removeEventFilter(this);
            // After the paint, at the loop's next turn.
            QTimer::singleShot(0, QCoreApplication::instance(), m_painted);
            deleteLater();
        }
        return false;
    }

private:
    std::function<bool()> m_idle;
    std::function<void()> m_painted;
};

} // namespace

// The safety circuit's contacts and driver output and the HV source as the
// supervision reaches them. Two back ends, one chosen at start-up: the
// device's reads the reader on the GPIO lines and asks the HV unit over the
// link; in the demonstration the emulator holds the contacts and plays the
// unit, and the driver output is a flag.
class Application::SafetyHardware
{
public:
    virtual ~SafetyHardware() = default;
    virtual void readSafetyCircuitNow() = 0;
    virtual bool safetyDriverEnabled() const = 0;
    virtual void setSafetyDriver(bool on) = 0;
    virtual bool readHVSourceState() = 0;
    virtual void stopHV(int how) = 0;
};

namespace {

class DeviceSafetyHardware : public Application::SafetyHardware
{
public:
    // Both reached through the application: the hardware is made after the
    // supervision (its reader goes early at shutdown), and the link may be
    // left to a test thread that did not end.
    DeviceSafetyHardware(std::function<DeviceHardware *()> hardware, std::function<TPOF *()> link)
        : m_hardware(std::move(hardware))
        , m_link(std::move(link))
    { }

    void readSafetyCircuitNow() override
    {
        if (DeviceHardware *hardware = m_hardware())
            hardware->readSafetyCircuitNow();
    }
    bool safetyDriverEnabled() const override
    {
        DeviceHardware *hardware = m_hardware();
        return hardware && hardware->safetyDriverEnabled();
    }
    void setSafetyDriver(bool on) override
    {
        if (DeviceHardware *hardware = m_hardware())
            hardware->setSafetyDriver(on);
    }
    // The exchange runs under the link's own mutex and touches no timer or
    // object of the calling thread.
    bool readHVSourceState() override
    {
        TPOF *link = m_link();
        return !link || link->GetHVSourceState() == TPOF::Ok;
    }
    // A stop the line did not take stays owed in the link, which sends it
    // ahead of anything else.
    void stopHV(int how) override
    {
        if (TPOF *link = m_link())
            static_cast<void>(link->StopHV(how));
    }

private:
    std::function<DeviceHardware *()> m_hardware;
    std::function<TPOF *()> m_link;
};

class DemoSafetyHardware : public Application::SafetyHardware
{
public:
    // The emulator holds the contacts: the reader does not run.
    void readSafetyCircuitNow() override { }
    bool safetyDriverEnabled() const override { return m_driverOn; }
    void setSafetyDriver(bool on) override { m_driverOn = on; }
    // The emulator writes every state word into the data model.
    bool readHVSourceState() override { return true; }
    // The emulator stops its generator on the test's end itself.
    void stopHV(int) override { }

private:
    bool m_driverOn = false;
};

} // namespace

// What the supervision reads and changes, on the application's objects.
class Application::Supervisor : public supervision::SupervisionContext
{
public:
    Supervisor(Application *app, std::unique_ptr<SafetyHardware> hardware)
        : m_app(app)
        , m_hardware(std::move(hardware))
    { }

    int operatingMode() const override { return int(dm()->getOperatingMode()); }
    bool isTestActive() const override { return dm()->isTestActive(); }
    bool isDebugMode() const override { return dm()->configSwitches()->isDebugMode(); }
    int burnMode() const override { return dm()->getBurnMode(); }
    bool isTestBoostMode(int mode) const override
    {
        return dm()->testBoost()->isTestBoostMode(mode);
    }
    stTBState testBoostState() const override { return dm()->testBoost()->getTestBoostState(); }
    stTestBoostInfo testBoostInfo() const override { return dm()->testBoost()->getTestBoostInfo(); }
    int hvUnitMaxVoltageKV() const override { return dm()->getHVUnitMaxVoltageKV(); }
    bool showHVStateword() const override { return dm()->configSwitches()->getShowHVStateword(); }

    void setHVUnitStateOk(bool ok) override { dm()->hvUnitStateHolder()->setHVUnitStateOk(ok); }
    void latchHVUnitState() override { dm()->hvUnitStateHolder()->latchHVUnitState(); }
    bool setTestResult(int code) override { return dm()->setTestResult(code); }
    stFaultValues faultValues() const override { return dm()->getTestData()->getFaultValues(); }
    void setFaultValues(const stFaultValues &values) override { dm()->setFaultValues(values); }
    stMeasurementValues lastMeasurementValues() const override
    {
        return dm()->getTestData()->getLastMeasurementValues();
    }

    void readSafetyCircuitNow() override { m_hardware->readSafetyCircuitNow(); }
    int safetyCircuitElements() const override
    {
        return dm()->safetyCircuitHolder()->getSafetyCircuitState();
    }
    bool safetyDriverEnabled() const override { return m_hardware->safetyDriverEnabled(); }
    void setSafetyCircuitOk(bool ok) override
    {
        dm()->safetyCircuitHolder()->setSafetyCircuitOk(ok);
    }
    bool safetyCircuitReadOk() const override
    {
        return dm()->safetyCircuitHolder()->isSafetyCircuitReadOk();
    }
    void setSafetyCircuitErrorState(int elements) override
    {
        dm()->setSafetyCircuitErrorState(elements);
    }
    eAppState stopLeadsTo() const override { return dm()->stopLeadsTo(); }

    // Runs its exchange under the link's own mutex and touches no timer or
    // object of the calling thread.
    void updateFaultValues() override
    {
        if (m_app->m_pTestThread)
            m_app->m_pTestThread->updateFaultValues();
    }
    bool readHVSourceState() override { return m_hardware->readHVSourceState(); }
    void recordStop(eAppEvent event, int safetyElements) override
    {
        static_cast<void>(dm()->recordStop(event, safetyElements));
    }
    void stopHVAtOnce(int how) override { m_hardware->stopHV(how); }

    void incrementStatistic(int id) override
    {
        if (m_app->m_pDB)
            m_app->m_pDB->incrementStatistic(id, 1);
    }
    void sendAppEvent(eAppEvent event) override { emit m_app->sendAppEvent(event); }

    stHVUnitState hvUnitState() const override
    {
        return dm()->hvUnitStateHolder()->getHVUnitState();
    }
    bool isRemoteControlled() const override { return dm()->isRemoteControlled(); }
    void enableIncomingConnections(bool on) override { emit m_app->EnableIncomingConnections(on); }
    void setSafetyDriver(bool on) override { m_hardware->setSafetyDriver(on); }
    void setIdleChecks(bool on) override
    {
        if (CheckAppState *checker = m_app->checkAppState())
            checker->setEnabled(on);
        if (m_app->m_pDB)
            m_app->m_pDB->enableDiskSpaceCheck(on);
    }
    void resetTestResult() override { m_app->resetTestResult(); }
    bool setExtPortDetection(bool on) override
    {
        return m_app->m_pHardware && m_app->m_pHardware->setExtPortDetection(on);
    }
    void startupFinished() override
    {
        if (m_app->m_pActionHandler)
            m_app->m_pActionHandler->setSystemLogInfo(
                    supervision::hvTypeText(dm()->getSystemInfoVLF()->getHVIdentification()));
        m_app->restoreLastOperatingMode();
    }
    void queueHVStateReevaluation() override
    {
        // The state as it is when the call runs: a state the unit has left
        // meanwhile (the emulator's own state on entering Idle) is not judged.
        Application *app = m_app;
        QMetaObject::invokeMethod(
                app,
                [app] {
                    const stHVUnitState now = app->m_pModel->hvUnitStateHolder()->getHVUnitState();
                    app->HVStateChanged(now, now);
                },
                Qt::QueuedConnection);
    }

private:
    DataModell *dm() const { return m_app->m_pModel; }

    Application *m_app;
    std::unique_ptr<SafetyHardware> m_hardware;
};

// Everything that differs between the device and the demonstration, chosen
// once in the constructor. The board's back end drives the HV unit over the
// link, runs the test sequence and the safety-circuit reader and puts the
// worker threads under the watchdog. In the demonstration the emulator plays
// the HV unit, the safety circuit and the board: the link exists for the
// action handler but never opens the line or learns a state, and nothing is
// supervised by the watchdog. Each call sits where the start-up, the wiring
// or the shutdown needs it, so both run in the order they always did.
class Application::BackEnd
{
public:
    virtual ~BackEnd() = default;
    virtual bool isDemonstration() const = 0;
    // What the platform objects may do on this hardware.
    virtual PlatformCapabilities capabilities() const = 0;
    virtual std::unique_ptr<SafetyHardware> safetyHardware(Application *app) const = 0;
    // Puts a worker thread's guard under the watchdog.
    virtual void supervise(ThreadGuard *guard) const = 0;
    // Step 7: the action handler's direct stop.
    virtual void setUpActions(Application *app) const = 0;
    // Step 14: what runs a test against the HV unit.
    virtual void startTestSide(Application *app) const = 0;
    // The remote server's state read and stop where the options left them
    // unset.
    virtual void completeRemoteOptions(Application *app, NRPServer::Options &remote) const = 0;
    // The HV unit's updates, reboot, application states and voltage.
    virtual void connectHVUnit(Application *app) const = 0;
    // The HV unit's parameters and the HV source's status.
    virtual void connectHVUnitParams(Application *app) const = 0;
    virtual void startSafetyCircuit(Application *app) const = 0;
    // See Application::stopHighVoltage.
    virtual void stopHighVoltage(Application *app) const = 0;
};

class Application::BoardBackEnd : public Application::BackEnd
{
public:
    bool isDemonstration() const override { return false; }
    PlatformCapabilities capabilities() const override { return PlatformCapabilities::board(); }
    std::unique_ptr<SafetyHardware> safetyHardware(Application *app) const override
    {
        return std::make_unique<DeviceSafetyHardware>([app] { return app->m_pHardware; },
                                                      [app] { return app->m_pPOF; });
    }
    void supervise(ThreadGuard *guard) const override
    {
        WatchdogManager::instance()->attach(guard);
    }
    void setUpActions(Application *app) const override
    {
        TPOF *link = app->m_pPOF;
        // A stop the line did not take stays owed in the link, which sends
        // it ahead of anything else; the stop's event ends the test anyway.
        app->m_pActionHandler->setDirectStop(
                [link](int how) { static_cast<void>(link->StopHV(how)); });
    }
    void startTestSide(Application *app) const override
    {
        app->m_pTestThread = app->m_pCore->startSequence(app->m_pTestChart);
        app->m_pTestGuard = app->m_pCore->sequenceGuard();
        supervise(app->m_pTestGuard);
    }
    void completeRemoteOptions(Application *app, NRPServer::Options &remote) const override
    {
        TPOF *link = app->m_pPOF;
        if (!remote.readHVState)
            remote.readHVState = [link] { return link->GetHVState() == TPOF::Ok; };
        // As the operator's direct stop (setUpActions).
        if (!remote.stopHV)
            remote.stopHV = [link](int how) { static_cast<void>(link->StopHV(how)); };
    }
    void connectHVUnit(Application *app) const override
    {
        TPOF *link = app->m_pPOF;
        ActionHandler *handler = app->m_pActionHandler;
        // Cut by the core before the link goes.
        QList<QMetaObject::Connection> inputs;
        if (const QMetaObject::Connection update = app->m_pHardware->connectUpdateToLink())
            inputs << update;
        // A reboot the unit did not take is logged and marks the link down.
        inputs << connect(handler, &ActionHandler::rebootHVUnit, link,
                          [link] { static_cast<void>(link->rebootHVUnit()); });
        inputs << connect(app, &Application::sendHVCUpdate, link, &TPOF::sendHVCUpdate);
        inputs << connect(app, &Application::postAppStateChanged, link,
                          [link](eAppState from, eAppState to) {
                              link->appStateChanged(int(from), int(to));
                          });
        inputs << connect(app->m_pModel, &DataModell::voltageChanged, link, &TPOF::voltageChanged);
        // A state's time-out ends its test: the data model has recorded its
        // result (its slot comes first), and the unit is stopped from the
        // data model's thread now, ahead of the queued change of state that
        // the test sequence stops it on; the stop's new epoch keeps every
        // later command of the test off the line.
        inputs << connect(
                app->m_pModel->getStatemachine(), &Statemachine::stateTimeout, link,
                [link](eAppState state) {
                    if (directHVStop(state, eAppEvent::StateTimeout) >= 0)
                        static_cast<void>(link->StopHV(0));
                },
                Qt::DirectConnection);
        app->m_pCore->addLinkInputs(inputs);
    }
    void connectHVUnitParams(Application *app) const override
    {
        TPOF *link = app->m_pPOF;
        DataModell *dm = app->m_pModel;
        // The link tells the operator of a write that failed; the values read
        // reach the data model's cache, a dead line its communication flag.
        QList<QMetaObject::Connection> inputs;
        inputs << connect(dm, &DataModell::HVUnitParamChanged, link,
                          [link](eHVUnitParamType type, quint64 value) {
                              static_cast<void>(link->setHVUnitParamValue(type, value));
                          });
        inputs << connect(dm, &DataModell::refreshHVUnitParams, link,
                          [link](QList<eHVUnitParamType> types) {
                              static_cast<void>(link->refreshHVUnitParams(std::move(types)));
                          });
        // The read runs in the emitting thread, under the link's own mutex.
        inputs << connect(
                dm, &DataModell::refreshHvSourceStatus, link,
                [link] { static_cast<void>(link->GetHVSourceState()); }, Qt::DirectConnection);
        // Cut by the core before the link goes.
        app->m_pCore->addLinkInputs(inputs);
    }
    void startSafetyCircuit(Application *app) const override
    {
        app->m_pHardware->startSafetyCircuit();
    }
    void stopHighVoltage(Application *app) const override;
};

class Application::DemonstrationBackEnd : public Application::BackEnd
{
public:
    bool isDemonstration() const override { return true; }
    PlatformCapabilities capabilities() const override
    {
        return PlatformCapabilities::demonstration();
    }
    std::unique_ptr<SafetyHardware> safetyHardware(Application *) const override
    {
        return std::make_unique<DemoSafetyHardware>();
    }
    void supervise(ThreadGuard *) const override { }
    // The emulator plays the unit: the handler's stop goes its usual way.
    void setUpActions(Application *) const override { }
    void startTestSide(Application *app) const override
    {
        app->m_pEmulatorStore = std::make_unique<EmulatorStore>(app->m_pDB);
        app->m_pEmulator = std::make_unique<Emulator>(app->m_pModel, app->m_pTestChart,
                                                      app->m_pEmulatorStore.get());
        app->m_pEmulator->setTiming(app->m_options.emulatorTiming);
    }
    void completeRemoteOptions(Application *, NRPServer::Options &remote) const override
    {
        // The emulator writes every state word into the data model.
        if (!remote.readHVState)
            remote.readHVState = [] { return true; };
    }
    void connectHVUnit(Application *app) const override
    {
        // The emulator plays the HV unit: it follows the states in the
        // link's place, and the link never opens the line.
        Emulator *emulator = app->m_pEmulator.get();
        DataModell *dm = app->m_pModel;
        IGUI *gui = app->m_pGui;
        connect(app, &Application::postAppStateChanged, emulator, &Emulator::appStateChanged);
        connect(emulator, &Emulator::sendAppEvent, dm, &DataModell::receiveAppEvent);
        connect(emulator, &Emulator::tandDeltaStepUp, gui, &IGUI::actVoltageChanged);
        connect(emulator, &Emulator::cableVoltageMeasured, gui, &IGUI::cableVoltageMeasured);
        connect(gui, &IGUI::keyPressDetected, emulator, &Emulator::keyPressDetected);
        connect(dm, &DataModell::voltageChanged, emulator, &Emulator::voltageChanged);
    }
    // The emulator plays the unit's calibration values.
    void connectHVUnitParams(Application *app) const override
    {
        app->m_pEmulator->reportCalibration();
    }
    void startSafetyCircuit(Application *app) const override
    {
        // The emulator plays the safety circuit and its driver.
        app->m_pModel->setSafetyCircuitDriverEnabled(true);
        app->m_pModel->setSafetyCircuitDriverOutput(true, false);
    }
    // The emulator plays the unit and the driver output; a test under way
    // ends and is stored as the board's test sequence ends it.
    void stopHighVoltage(Application *app) const override
    {
        if (app->m_pEmulator)
            app->m_pEmulator->shutdown();
    }
};

// The settings database as the emulator keeps a tan-delta step test in it.
class Application::EmulatorStore : public IEmulatorStore
{
public:
    explicit EmulatorStore(DB *db)
        : m_db(db)
    { }

    bool setTanDeltaMetainfo(int phase, int id, qint64 value) override
    {
        return m_db->setTanDeltaMetainfo(phase, id, value);
    }
    QString tanDeltaFileName() override
    {
        return m_db->getDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName"));
    }
    void setTanDeltaFileName(const QString &name) override
    {
        m_db->setDefaultValue(QStringLiteral("TanDelta"), QStringLiteral("FileName"), name);
    }

private:
    DB *m_db; // not owned
};

// The registered GUI object as the result store shows its messages and
// progress; nothing is shown without one.
class Application::ResultStoreGui : public IResultStoreGui
{
public:
    void showMessageDlg(int category, const QList<TransObject> &texts, bool cancelButton,
                        bool okButton, QWidget **window) override
    {
        if (window)
            *window = nullptr;
        if (IGUIBase *g = gui())
            g->showMessageDlg(MessageCategories(category), texts, cancelButton, okButton, window);
    }
    void showProgressDlg(const QString &text, int minimum, int maximum, int step, int value,
                         QWidget **handle) override
    {
        if (handle)
            *handle = nullptr;
        if (IGUIBase *g = gui())
            g->showProgressDlg(text, minimum, maximum, step, value, handle);
    }
    void incrementProgress(QWidget *handle) override
    {
        if (IGUIBase *g = gui())
            g->incrementProgress(handle);
    }
    void closeDialog(QWidget *handle, int result) override
    {
        if (IGUIBase *g = gui())
            g->closeDialog(handle, result);
    }

private:
    static IGUIBase *gui() { return dynamic_cast<IGUIBase *>(getCoreGUI()); }
};

Application::Application(int &argc, char **argv)
    : Application(argc, argv, Options())
{ }

Application::Application(int &argc, char **argv, const Options &options)
    : ApplicationBase(argc, argv)
    , m_options(options)
{
    // Step 1 is the base's construction.
    step(2);
    // The one choice between the device and the demonstration, where the
    // emulator plays the HV unit and the board: the platform gets its set of
    // capabilities from here.
    if (isEmulation())
        m_pBackEnd = std::make_unique<DemonstrationBackEnd>();
    else
        m_pBackEnd = std::make_unique<BoardBackEnd>();
    setPlatformCapabilities(m_pBackEnd->capabilities());
    m_appState = eAppState::None;
    m_pSupervisor = std::make_unique<Supervisor>(this, m_pBackEnd->safetyHardware(this));
    setThreadStopMs(m_options.threadStopMs);
    // The stick's log export waits for the first Idle paint: it is no part
    // of the start-up, and its notice must not stand over the screen's
    // first set-up.
    holdStartExportUntilScreenUp();

    createCoreObjects();
    if (IGUIBase *g = getGUI()) {
        if (QWidget *window = g->mainWindowBase()) {
            auto *watch = new FirstIdlePaint(
                    window, [this] { return m_appState == eAppState::Idle; },
                    [this] { screenUp(); });
            // Idle may be reached after the window's last paint.
            connect(this, &Application::postAppStateChanged, watch,
                    [window](eAppState, eAppState now) {
                        if (now == eAppState::Idle)
                            window->update();
                    });
        }
    }
    // A device that never reaches Idle (no HV unit answers) still exports
    // to the stick that was in from the start.
    QTimer::singleShot(ScreenUpLatestMs, this, [this] { screenUp(); });

    step(9);
    m_pGuiGuard = ThreadGuard::guardThread(thread(), QStringLiteral("GUIThread"));
    m_pGuiGuard->setParent(this);

    step(10);
    WatchdogManager *watchdog = WatchdogManager::instance();
    m_pBackEnd->supervise(m_pGuiGuard);
    m_pBackEnd->supervise(qobject_cast<ThreadGuard *>(getDataModelThreadGuard()));
    m_pBackEnd->supervise(m_pPOFGuard);
    connect(watchdog, &WatchdogManager::watchdogResetOccured, this,
            &Application::watchdogResetOccured);

    step(11);
    m_pResultModel = std::make_unique<DataModellResultModel>(m_pModel);
    m_pResultGui = std::make_unique<ResultStoreGui>();
    // The store's history rows also fill the history menu's table.
    m_pHistoryFeed = std::make_unique<HistoryModelFeed>(
            m_pResultModel.get(),
            qobject_cast<MeasurementHistoryModel *>(m_pModel->getHistoryModel()));
    m_pTestChart = new TTestChart(m_pHistoryFeed.get(), m_pResultGui.get(), this);

    step(12);
    m_pHardware->createSafetyCircuit(gpioManager());

    step(13);
    m_pHardware->createTestBoost(getConfig());

    step(14);
    m_pBackEnd->startTestSide(this);

    step(15);
    createRemoteServer();

    step(16);
    connectComponents();

    step(17);
    emit sendAppEvent(eAppEvent::MainsOn);

    // The last run ended while the unit may have held HV: the link has told
    // it to stop before anything else (DeviceCore::startLink); the operator
    // hears of it once the screen runs.
    if (m_pCore && m_pCore->stopOwedFromLastRun()) {
        QTimer::singleShot(0, this, [] {
            if (ICoreGUI *g = getCoreGUI())
                g->showMessageDlg(MC_Warning, QStringLiteral("InfoMessages"),
                                  QStringLiteral("HVStopUnconfirmedLastRun"), false, true, nullptr);
        });
    }
    // The record of an unconfirmed stop cannot be kept: a later shutdown
    // that cannot confirm its stop would go unnoticed. Told once.
    if (m_pCore && m_pCore->markFaultToReport()) {
        QTimer::singleShot(0, this, [] {
            if (ICoreGUI *g = getCoreGUI())
                g->showMessageDlg(MC_Error, QStringLiteral("InfoMessages"),
                                  QStringLiteral("HVStopMarkFault"), false, true, nullptr);
        });
    }
}

namespace {

// Set by the shutdown of the application, read by exitCode() after it.
std::atomic<bool> s_stopUnconfirmed {false};

} // namespace

int Application::exitCode(int loopResult)
{
    return s_stopUnconfirmed.load() ? ExitHVStopUnconfirmed : loopResult;
}

void Application::step(int number)
{
    if (m_options.onStep)
        m_options.onStep(number);
}

void Application::createCoreObjects()
{
    step(3);
    m_pDB = DB::instance();
    setDBBase(m_pDB);
    m_pDB->setStatistics(new Statistics_TQA45(&OperatingModes::getModeName));

    step(4);
    m_pModel = DataModell::instance();
    GlobalFuncs::setDataModel(m_pModel);
    m_pTanDeltaStore = std::make_unique<DBTanDeltaStore>(m_pDB);
    m_pModel->tanDeltaPhases()->setTanDeltaStore(m_pTanDeltaStore.get());
    m_pTanDeltaModelData = std::make_unique<TanDelta::DataModellModelData>(m_pModel);
    TanDelta::setModelData(m_pTanDeltaModelData.get());
    // The history menu's table: the main window (step 5) shows it, the result
    // store (step 11) fills it.
    if (!m_pModel->getHistoryModel())
        m_pModel->setHistoryModel(new MeasurementHistoryModel(nullptr, 0));

    step(5);
    if (m_options.createGui)
        m_options.createGui();
    else
        createDeviceGui();
    m_pGui = qobject_cast<IGUI *>(getGUI());
    // Without the device's GUI object every connection to the screen is
    // missing: Qt warns once for each (which the start-up tests fail on).
    if (!m_pGui)
        qWarning("Not connected: no device GUI object, the screen shows no device values");

    step(6);
    DeviceCore::Options core;
    core.linkTiming = m_options.linkTiming;
    core.threadStopMs = m_options.threadStopMs;
    core.testShutdownMs = TestShutdownMs;
    core.stopConfirmMs = m_options.stopConfirmMs;
    m_pCore = std::make_unique<DeviceCore>(m_pModel, core);
    m_pPOF = m_pCore->startLink();
    m_pPOFGuard = m_pCore->linkGuard();

    step(7);
    m_pHardware = new DeviceHardware(m_pModel, m_pPOF, this);
    m_pActionHandler = new ActionHandler(m_pHardware, nullptr, m_pModel);
    m_pBackEnd->setUpActions(this);

    step(8);
    initialize(m_pActionHandler);
}

void Application::createRemoteServer()
{
    NRPServer::Options remote = m_options.remote.value_or(NRPServer::Options());
    m_pBackEnd->completeRemoteOptions(this, remote);
    m_pRemote = new NrpServerHost(m_pActionHandler, m_pModel, remote);
    if (!m_pRemote->server()) {
        logRecord(LL_Error, "ERR", QStringLiteral("NRPServer initialization failed"), -1, kClass,
                  "Application");
        delete m_pRemote;
        m_pRemote = nullptr;
        return;
    }
    logRecord(LL_Info, "INF", QStringLiteral("NRPServer started"), -1, kClass, "Application");
}

void Application::connectComponents()
{
    DataModell *dm = m_pModel;
    TPOF *link = m_pPOF;
    ActionHandler *handler = m_pActionHandler;
    IGUI *gui = m_pGui;
    TestBoostManager *boost = m_pHardware->testBoostManager();

    connect(handler, &ActionHandler::sendAppEvent, dm, &DataModell::receiveAppEvent);
    connect(this, &Application::sendAppEvent, dm, &DataModell::receiveAppEvent);
    // The supervision hears of a changed safety circuit and test boost before
    // the screen does, and relays the application state to it (ScreenWiring).
    connect(dm, &DataModell::safetyCircuitChanged, this, &Application::safetyCircuitChanged);
    connect(dm, &DataModell::TestBoostStateChanged, this, &Application::TestBoostStateChanged);
    ScreenWiring::connect(dm, gui, this, &Application::appStateChanged,
                          &Application::postAppStateChanged);
    m_pBackEnd->connectHVUnit(this);
    connect(link, &TPOF::sendAppEvent, dm,
            [dm](int event) { dm->receiveAppEvent(eAppEvent(event)); });
    // Messages of the link, the test boost and the sequence reach the operator
    // through the GUI object, in the GUI thread.
    const auto showMessage = [](int category, const QString &context, const QString &key,
                                bool cancel, bool ok) {
        if (ICoreGUI *g = getCoreGUI())
            g->showMessageDlg(category, context, key, cancel, ok, nullptr);
    };
    connect(link, &TPOF::showMessageDlg, this, showMessage);
    connect(boost, &TestBoostManager::showMessageDlg, this, showMessage);
    connect(boost, &TestBoostManager::testBoostError, this, &Application::testBoostError);

    // A test the last run ended but did not store: the power went before
    // its file was written.
    QDateTime unstored;
    if (TestRecordKeeper::takeUnstoredTest(m_pTestChart, &unstored)) {
        QString format = QCoreApplication::translate("DateTime", "TimeFormat");
        if (format.isEmpty() || format == QLatin1String("TimeFormat"))
            format = QStringLiteral("dd.MM.yyyy hh:mm:ss");
        const QString time = unstored.isValid() ? unstored.toString(format) : QStringLiteral("?");
        // The trace keeps the cause; the message log gets its one row from
        // the error list that shows the message.
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Test of %1 not stored: the device was switched off before its "
                                 "file was written")
                          .arg(time),
                  -1, kClass, "connectComponents");
        if (IGUIBase *g = getGUI())
            g->showMessageDlg(MC_Error,
                              TransObject(QStringLiteral("ErrorMessages"),
                                          QStringLiteral("TestNotStoredSwitchedOff"), {time}),
                              false, true);
    }
    if (Emulator *emulator = m_pEmulator.get())
        connect(emulator, &Emulator::saveToHistoryFailed, gui, &IGUI::saveToHistoryFailed);
    if (TTestThread *sequence = m_pTestThread) {
        connect(sequence, &TTestThread::voltageStepUp, gui, &IGUI::actVoltageChanged);
        connect(sequence, &TTestThread::cableVoltageMeasured, gui, &IGUI::cableVoltageMeasured);
        connect(sequence, &TTestThread::saveToHistoryFailed, gui, &IGUI::saveToHistoryFailed);
        connect(sequence, &TTestThread::exportToStickFailed, this, [showMessage] {
            showMessage(MC_Error, QStringLiteral("TestData"),
                        QStringLiteral("UnableTransferTestData"), false, true);
        });
    }
    connect(m_pTestChart, &TTestChart::measurementNameChanged, dm,
            &DataModell::measurementNameChanged);
    // Queued: the main window waits for the answer behind its waiting message.
    connect(m_pTestChart, &TTestChart::finishedTransferTanDeltaSummary, dm,
            &DataModell::finishedTransferTanDeltaSummary, Qt::QueuedConnection);

    connectGui(gui);

    connect(dm, &DataModell::HVStateChanged, this, &Application::HVStateChanged);
    m_pHardware->connectTestBoost();

    m_pBackEnd->startSafetyCircuit(this);
    // A refused start is shown on the panel, whoever asked for it.
    connect(dm, &DataModell::testStartRefused, this, [](int refusal) {
        // A start outside Idle was never taken; the log names the state.
        if (refusal == int(StartRefusal::NotIdle))
            return;
        QString key = QStringLiteral("StartRefusedSafetyCircuit");
        if (refusal == int(StartRefusal::NoModeSelected))
            key = QStringLiteral("StartRefusedNoMode");
        else if (refusal == int(StartRefusal::HVOffUnconfirmed))
            key = QStringLiteral("StartRefusedHVOffUnconfirmed");
        else if (refusal == int(StartRefusal::CableCharged))
            key = QStringLiteral("StartRefusedCableCharged");
        else if (refusal == int(StartRefusal::RebootPending))
            key = QStringLiteral("StartRefusedRebootPending");
        if (ICoreGUI *g = getCoreGUI())
            g->showMessageDlg(MC_Warning, QStringLiteral("InfoMessages"), key, false, true,
                              nullptr);
    });

    m_pBackEnd->connectHVUnitParams(this);
    // The server follows the data model's states and operating modes through
    // its host's own connections (not through this object's relay); its
    // thread starts last.
    if (m_pRemote) {
        m_pRemote->start();
        m_pBackEnd->supervise(m_pRemote->guard());
    }
}

void Application::connectGui(IGUI *gui)
{
    DataModell *dm = m_pModel;
    TTestChart *chart = m_pTestChart;
    TestBoostManager *boost = m_pHardware->testBoostManager();
    connect(gui, &IGUI::testFinished, this, &Application::testFinished);
    connect(gui, &IGUI::changeMeasurementName, chart, &TTestChart::changeMeasurementName);
    connect(gui, &IGUI::changeMeasurementComment, chart, &TTestChart::changeMeasurementComment);
    connect(gui, &IGUI::updateHistoryData, chart, &TTestChart::updateHistoryData);
    connect(gui, &IGUI::deleteMeasurements, chart, &TTestChart::deleteMeasurements);
    connect(gui, &IGUI::copyMeasurements, chart, &TTestChart::copyMeasurements);
    // The history dialog's "everything" entries.
    connect(gui, &IGUI::deleteAllMeasurements, chart, &TTestChart::deleteAllMeasurements);
    connect(gui, &IGUI::copyAllMeasurements, chart, &TTestChart::copyAllMeasurements);
    connect(gui, &IGUI::transferTanDeltaSummary, chart, &TTestChart::transferTanDeltaSummary);
    connect(gui, &IGUI::setHVUnitParamValue, dm, &DataModell::setHVUnitParam);
    connect(gui, &IGUI::refreshHVUnitParams, dm, &DataModell::refreshHVUnitParams);
    connect(gui, &IGUI::sendAppEvent, dm, &DataModell::receiveAppEvent);
    connect(gui, &IGUI::updateTBDate, boost, [boost](eExtPortDates date, const QDateTime &time) {
        boost->updateTBDate(int(date), time);
    });
}

int Application::endRun(int loopResult)
{
    shutDownDevice();
    const int code = exitCode(loopResult);
    ProgramEnd::logEnd(code);
    return code;
}

Application::~Application()
{
    shutDownDevice();

    // The safety-circuit reader polls the GPIO manager, which the base's
    // destructor deletes while it still lets events run: the reader goes
    // first (with a device it went with the stop above). The test-boost
    // managers poll the ext port and the data model.
    delete m_pHardware;
    m_pHardware = nullptr;
    // The result store goes before the models it was given (members, gone
    // before the children of this object would be); never under a test
    // sequence whose thread did not end.
    if (m_pTestThread) {
        m_pTestChart->setParent(nullptr);
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("The result store is left to the test thread that did not end"),
                  -1, kClass, "~Application");
    } else {
        delete m_pTestChart;
    }
    m_pTestChart = nullptr;

    // The base's destructor still lets events run while the data model's
    // thread comes to rest, and that thread may report a new HV-unit state,
    // safety circuit or application state at any moment: none of it may
    // reach a slot of this object, whose own part is gone by then.
    if (m_pModel)
        disconnect(m_pModel, nullptr, this, nullptr);
    if (WatchdogManager *watchdog = WatchdogManager::instance())
        disconnect(watchdog, nullptr, this, nullptr);
    removePostedEvents(this, QEvent::MetaCall);
    TanDelta::setModelData(nullptr);
}

void Application::shutDownDevice()
{
    if (m_deviceShutDown)
        return;
    m_deviceShutDown = true;
    // High voltage first: nothing else is torn down while it may be on.
    stopHighVoltage();

    // The generators and the emulator's timers first: nothing feeds the
    // data model any more.
    m_pEmulator.reset();

    // The server uses the link and the handler: it comes to rest first.
    if (m_pRemote) {
        if (m_pRemote->stop(m_options.threadStopMs))
            delete m_pRemote;
        m_pRemote = nullptr;
    }
    // The test sequence, then the link (see DeviceCore); what did not end
    // is kept.
    if (m_pCore) {
        m_pCore->stop();
        s_stopUnconfirmed = m_pCore->stopUnconfirmed();
        m_pTestThread = m_pCore->sequence();
        m_pTestGuard = m_pCore->sequenceGuard();
        m_pPOF = m_pCore->link();
        m_pPOFGuard = m_pCore->linkGuard();
    }
    processEvents();
}

void Application::stopHighVoltage()
{
    m_pBackEnd->stopHighVoltage(this);
}

bool Application::isEmulated() const
{
    return m_pBackEnd->isDemonstration();
}

void Application::BoardBackEnd::stopHighVoltage(Application *app) const
{
    // From this thread, whatever the test sequence is busy with; the core's
    // clock of the test's end starts here.
    const bool lineAnswered = app->m_pCore && app->m_pCore->commandStop();
    logRecord(lineAnswered ? LL_Info : LL_Warning, lineAnswered ? "INF" : "WARN",
              lineAnswered ? QStringLiteral("Shutdown: HV unit stopped")
                           : QStringLiteral("Shutdown: the HV unit did not confirm the stop"),
              -1, kClass, "~Application");

    // From here the shutdown ends the test: the supervision no longer judges
    // the states that the stop and the driver's switching off bring about.
    // What the data model reported before is still queued to the application:
    // judged while the shutdown waits for the test sequence, with the reader
    // gone, it would end the test as one cancelled by the safety circuit.
    if (app->m_pModel)
        disconnect(app->m_pModel, nullptr, app, nullptr);
    removePostedEvents(app, QEvent::MetaCall);
    // The reader would switch the driver on again at the next state it
    // accepts: it goes, and the driver output is written off whatever the
    // reader believed it to be.
    if (app->m_pHardware)
        app->m_pHardware->deleteSafetyCircuit();
    if (GPIOManager *gpio = app->gpioManager()) {
        if (!gpio->set_pin(TCheckSafetyCircuit::driverPin(), false))
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("Error switching safety circuit driver off!"), -1, kClass,
                      "~Application");
    }

    // The test sequence ends a running test in its own thread (it may be in
    // the middle of an exchange), within TestShutdownMs of the stop.
    if (app->m_pCore)
        app->m_pCore->endTest(lineAnswered);
}

TCheckSafetyCircuit *Application::safetyCircuit() const
{
    return m_pHardware ? m_pHardware->safetyCircuit() : nullptr;
}

ExtPortManager *Application::extPortManager() const
{
    return m_pHardware ? m_pHardware->extPortManager() : nullptr;
}

TestBoostManager *Application::testBoostManager() const
{
    return m_pHardware ? m_pHardware->testBoostManager() : nullptr;
}

NRPServer *Application::remoteServer() const
{
    return m_pRemote ? m_pRemote->server() : nullptr;
}

ThreadGuard *Application::remoteThreadGuard() const
{
    return m_pRemote ? m_pRemote->guard() : nullptr;
}

// --- supervision -----------------------------------------------------------------

void Application::appStateChanged(eAppState oldState, eAppState newState)
{
    m_appState = newState;
    supervision::appStateChanged(*m_pSupervisor, oldState, newState);
    emit postAppStateChanged(oldState, newState);
}

void Application::HVStateChanged(stHVUnitState oldState, stHVUnitState newState)
{
    supervision::hvStateChanged(*m_pSupervisor, m_appState, oldState, newState);
}

void Application::safetyCircuitChanged()
{
    supervision::safetyCircuitChanged(*m_pSupervisor, m_appState);
}

void Application::resetTestResult()
{
    // Not refused by the rules that keep a result within its test: the
    // next test begins with none (its start clears it too).
    m_pModel->resetTestResult();
}

void Application::testFinished()
{
    emit sendAppEvent(supervision::testFinishedEvent(m_pModel->getTestResult()));
}

void Application::testBoostError(int type)
{
    if (const int result = supervision::testBoostErrorResult(type))
        m_pModel->setTestResult(result);
    emit sendAppEvent(eAppEvent::TestBoostErrorDetected);
}

void Application::watchdogResetOccured()
{
    if (m_pDB)
        m_pDB->incrementStatistic(1539, 1);
}

void Application::TestBoostStateChanged(stTBState, stTBState)
{
    restoreLastOperatingMode();
}

void Application::restoreLastOperatingMode()
{
    if (int(m_pModel->getOperatingMode()) != OperatingModes::OM_NoMode)
        return;
    const QString stored =
            m_pDB->getDefaultValue(QStringLiteral("General"), QStringLiteral("LastOpMode"));
    const OperatingModes *modes = m_pModel->settingsView()->getOperatingModes();
    const int mode = supervision::lastOperatingMode(
            stored, [modes](int m) { return modes->isVisible(m); },
            [modes](int m) { return modes->getName(m); });
    if (mode == OperatingModes::OM_NoMode)
        return;
    logRecord(LL_Method, "METHOD", QStringLiteral("last operating mode: %1").arg(stored), -1,
              kClass, "restoreLastOperatingMode");
    m_pModel->restoreOperatingMode(OperatingModes::eOperatingMode(mode));
}

void releaseDatabase()
{
    DB *db = DB::instance();
    if (getDBBase() == db)
        setDBBase(nullptr);
    delete db;
}
