#pragma once

#include <QObject>

#include <memory>

class ConfigfileManager;
class DataModell;
class ExtPortManager;
class GPIOManager;
class IConfigBase;
class ITestBoostPort;
class LanguageManager;
class TCheckSafetyCircuit;
class TestBoostManager;
class TPOF;
class UpdateManager;
class UpdateManagerVLF;

// The device hardware the application owns in the GUI thread: the
// safety-circuit reader, the test-boost manager (emulated, or on the ext port
// with its ext-port manager) and the update manager, created and connected
// to the data model and the HV-unit link by createDeviceHardware.
class DeviceHardware : public QObject
{
    Q_OBJECT

public:
    // Configuration paths: whether the test boost is emulated (created as
    // false when missing), and the test-boost article numbers in model order,
    // separated by commas (none configured: no unit is known).
    static const char *const EmulationPath;      // "/Device/VLFBoosterEmulation"
    static const char *const ArticleNumbersPath; // "/Device/TestBoostArticleNumbers"

    explicit DeviceHardware(QObject *parent = nullptr);
    ~DeviceHardware() override;

    TCheckSafetyCircuit *safetyCircuit() const { return m_safetyCircuit; }
    // Null while the test boost is emulated.
    ExtPortManager *extPortManager() const { return m_extPort; }
    TestBoostManager *testBoostManager() const { return m_testBoost; }
    UpdateManagerVLF *updateManager() const { return m_updateManager; }
    bool isTestBoostEmulated() const { return !m_extPort; }

    // The hardware's part of the application's reaction to a state change:
    // the safety-circuit driver is on exactly while a test is active, and
    // the ext-port detection runs only in Idle.
    void appStateChanged(int oldState, int newState, bool testActive);

private:
    friend DeviceHardware *createDeviceHardware(DataModell *, TPOF *, GPIOManager *,
                                                LanguageManager *, IConfigBase *, QObject *);

    TCheckSafetyCircuit *m_safetyCircuit = nullptr; // child
    ExtPortManager *m_extPort = nullptr;            // child, or null
    std::unique_ptr<ITestBoostPort> m_port;         // the ext-port manager's lines
    TestBoostManager *m_testBoost = nullptr;        // child
    UpdateManagerVLF *m_updateManager = nullptr;    // child
};

// Creates the hardware in the calling (GUI) thread and connects it:
// - the data model's state changes to the test-boost manager and (queued
//   from the data model's thread) to the update manager;
// - the data model's safety-circuit changes to the test-boost manager;
// - the ext-port manager's detections to the test-boost manager;
// - the update manager to the link (image requests, their end) and to the
//   data model's event intake (HVUpdateFinished after an HV application
//   update, HostUpdateFinished after any other);
// then starts the safety-circuit reader. None of the arguments is owned; the
// configuration may be null (then the defaults apply).
DeviceHardware *createDeviceHardware(DataModell *model, TPOF *link, GPIOManager *gpio,
                                     LanguageManager *languages, IConfigBase *config,
                                     QObject *parent = nullptr);

// The configuration backup before the application-data partition is written:
// the update manager's request answered by the configuration manager, in the
// same thread.
void connectConfigBackup(UpdateManager *update, ConfigfileManager *config);
