#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class DataModell;
class ExtPortManager;
class GPIOManager;
class IConfigBase;
class ITestBoostPort;
class LanguageManager;
class SafetyStopGuard;
class TCheckSafetyCircuit;
class TestBoostManager;
class TPOF;
class UpdateManagerVLF;

// The device hardware the application owns in the GUI thread: the
// safety-circuit reader, the test-boost manager (emulated, or on the ext port
// with its ext-port manager) and the update manager, with their connections
// to the data model and the HV-unit link. The one composition of these
// objects: the application takes each of them from here, in the order of its
// start-up (the update manager for the action handler at step 7, the reader at
// step 12, the test boost at step 13, their connections at step 16).
class DeviceHardware : public QObject
{
    Q_OBJECT

public:
    // Configuration paths: whether the test boost is emulated (created as
    // false when missing), and the test-boost article numbers in model order,
    // separated by commas (none configured: no unit is known).
    static const char *const EmulationPath;      // "/Device/VLFBoosterEmulation"
    static const char *const ArticleNumbersPath; // "/Device/TestBoostArticleNumbers"

    // model and link: not owned, must outlive this object.
    DeviceHardware(DataModell *model, TPOF *link, QObject *parent = nullptr);
    ~DeviceHardware() override;

    // The device's update manager, created as this object's child until its
    // user (the action handler) takes it over. Connected at once: the data
    // model's state changes to the manager (queued, as from the data model's
    // thread: an update runs in this thread after the state change has been
    // handled, ahead of the application's own reaction, which is connected
    // later), the manager's ends to the data model's event intake
    // (queued: HVUpdateFinished after an HV application update,
    // HostUpdateFinished after any other). Made once; a later call returns
    // the same manager.
    UpdateManagerVLF *createUpdateManager(LanguageManager *languages);
    // The image transfer between the update manager and the link: its
    // requests to the link's transfer slot, the link's end of transfer back.
    // Only where the link speaks to an HV unit (not in the demonstration).
    // Returns the connection into the link (invalid without an update
    // manager), for the core to cut before the link goes.
    QMetaObject::Connection connectUpdateToLink();

    // The reader on the GPIO lines, not started yet (startSafetyCircuit).
    TCheckSafetyCircuit *createSafetyCircuit(GPIOManager *gpio);
    // The test-boost manager the configuration asks for (may be null: the
    // defaults apply); a value of EmulationPath that is no boolean counts as
    // false and is logged.
    TestBoostManager *createTestBoost(IConfigBase *config);
    // The data model's safety-circuit, state and operating-mode changes to
    // the test-boost manager; made after the application's own receivers of
    // these changes and before the reader starts, so that the manager hears
    // each change after the supervision and from the reader's first reading.
    void connectTestBoost();
    // Starts the reader; once it runs, the stop guard follows the chain too,
    // guarding what supervision::stopGuardElements gives for each state from
    // the state machine's own thread, as the state changes. Its stop records
    // its cause with the data model before it goes out.
    void startSafetyCircuit();
    // The first step of the shutdown: the guard and the reader go (the
    // reader would switch the driver on again at the next state it accepts).
    void deleteSafetyCircuit();

    TCheckSafetyCircuit *safetyCircuit() const { return m_safetyCircuit; }
    // Null while the test boost is emulated.
    ExtPortManager *extPortManager() const { return m_extPort; }
    TestBoostManager *testBoostManager() const { return m_testBoost; }
    UpdateManagerVLF *updateManager() const;
    bool isTestBoostEmulated() const { return m_testBoost && !m_extPort; }

    // The hardware as the supervision reaches it; each does nothing (false)
    // without the reader or the ext port.
    void readSafetyCircuitNow();
    bool safetyDriverEnabled() const;
    void setSafetyDriver(bool on);
    bool setExtPortDetection(bool on);

private:
    DataModell *m_model;                            // not owned
    TPOF *m_link;                                   // not owned
    TCheckSafetyCircuit *m_safetyCircuit = nullptr; // child
    GPIOManager *m_gpio = nullptr;                  // not owned; the reader's
    // Stops the unit through m_link from its own thread: goes before the
    // reader and before the link. Shared with the state machine's thread,
    // which sets what it guards (through a weak pointer).
    std::shared_ptr<SafetyStopGuard> m_stopGuard;
    QMetaObject::Connection m_stopGuardStates;
    ExtPortManager *m_extPort = nullptr;        // child, or null
    std::unique_ptr<ITestBoostPort> m_port;     // the ext-port manager's lines
    TestBoostManager *m_testBoost = nullptr;    // child
    QPointer<UpdateManagerVLF> m_updateManager; // child, or its user's
};
