/*
 * Builds the GUI-thread hardware objects as children of one owner and wires them to the data model
 * and the HV-unit link. The configuration is read first, since it decides whether the test boost
 * is emulated or runs on a real ext port. State changes then flow from the model to the test-boost
 * and update managers, and the end of an update flows back as an application event. The
 * safety-circuit driver and the ext-port detection are switched separately, through
 * appStateChanged.
 */
#include "DeviceHardware.h"

#include "AppState.h"
#include "ConfigfileManager.h"
#include "DataModell.h"
#include "ExtPortManager.h"
#include "HVLinkStates.h"
#include "IConfigBase.h"
#include "TCheckSafetyCircuit.h"
#include "TPOF.h"
#include "TestBoostManager.h"
#include "UpdateManagerVLF.h"

const char *const DeviceHardware::EmulationPath = "/Device/VLFBoosterEmulation";
const char *const DeviceHardware::ArticleNumbersPath = "/Device/TestBoostArticleNumbers";

DeviceHardware::DeviceHardware(QObject *parent)
    : QObject(parent)
{ }

// The children go first: the test-boost manager uses the port's lines.
DeviceHardware::~DeviceHardware()
{
    // QObject deletes its children only after this class's members are destroyed, so m_port would
    // already be gone when the manager's turn came. Deleting the manager here also takes it off
    // the child list, so it is not deleted twice.
    delete m_testBoost;
    m_testBoost = nullptr;
}

// createDeviceHardware does not connect this method; the owner has to call it on a state change.
// Without an ext-port manager (emulation) only the driver is switched.
void DeviceHardware::appStateChanged(int oldState, int newState, bool testActive)
{
    Q_UNUSED(oldState)
    if (m_safetyCircuit) {
        if (testActive)
            m_safetyCircuit->enableDriver();
        else
            m_safetyCircuit->disableDriver();
    }
    if (m_extPort)
        m_extPort->setEnabled(newState == HVLinkAppState::Idle);
}

DeviceHardware *createDeviceHardware(DataModell *model, TPOF *link, GPIOManager *gpio,
                                     LanguageManager *languages, IConfigBase *config,
                                     QObject *parent)
{
    auto *hardware = new DeviceHardware(parent);

    bool emulated = false;
    QString articleText;
    if (config) {
        config->getBoolDefault(nullptr, QString::fromLatin1(DeviceHardware::EmulationPath),
                               emulated);
        config->getString(nullptr, QString::fromLatin1(DeviceHardware::ArticleNumbersPath),
                          articleText, QString());
    }
    QStringList articleNumbers;
    // Splitting an empty string would give one empty article number, so blank text leaves the list
    // empty; "A,B" gives two entries.
    if (!articleText.trimmed().isEmpty())
        articleNumbers = articleText.split(QLatin1Char(','));
    const QList<stKnownTestBoost> known = knownTestBoostDevices(articleNumbers);

    hardware->m_safetyCircuit = new TCheckSafetyCircuit(gpio, model, hardware);

    if (emulated) {
        hardware->m_testBoost = new TestBoostManagerVirtual(model, known, hardware);
    } else {
        hardware->m_extPort = new ExtPortManager(hardware);
        hardware->m_port = std::make_unique<ExtPortTestBoostPort>(hardware->m_extPort);
        auto *extPortBoost =
                new TestBoostManagerExtPort(hardware->m_port.get(), model, known, hardware);
        hardware->m_testBoost = extPortBoost;
        // Direct: the manager has handled the detection before the emit returns.
        QObject::connect(hardware->m_extPort, &ExtPortManager::detectedExtPortDevice, extPortBoost,
                         &TestBoostManagerExtPort::detectedExtPortDevice, Qt::DirectConnection);
    }
    TestBoostManager *boost = hardware->m_testBoost;
    QObject::connect(
            model, &DataModell::appStateChanged, boost,
            [boost](eAppState from, eAppState to) { boost->appStateChanged(int(from), int(to)); });
    QObject::connect(model, &DataModell::safetyCircuitChanged, boost,
                     &TestBoostManager::safetyCircuitChanged);

    auto *update = new UpdateManagerVLF(languages, link, model, hardware);
    hardware->m_updateManager = update;
    connectHVUpdate(update, link);
    // Queued both ways: an update runs in this thread after the state change
    // has been handled, and its end reaches the state machine as a new event.
    QObject::connect(
            model, &DataModell::appStateChanged, update,
            [update](eAppState from, eAppState to) { update->appStateChanged(int(from), int(to)); },
            Qt::QueuedConnection);
    // Straight into the data model's event intake: whoever else relays the
    // manager's end of update must not do it a second time.
    QObject::connect(
            update, &UpdateManagerVLF::sendAppEvent, model,
            [model](int event) { model->receiveAppEvent(eAppEvent(event)); }, Qt::QueuedConnection);
    QObject::connect(
            update, &UpdateManager::HostUpdateFinished, model,
            [model] { model->receiveAppEvent(eAppEvent::HostUpdateFinished); },
            Qt::QueuedConnection);

    // Started after the connections are made, because a signal emitted before its connect is not
    // delivered later.
    hardware->m_safetyCircuit->start();
    return hardware;
}

void connectConfigBackup(UpdateManager *update, ConfigfileManager *config)
{
    // Direct, so the export has returned before the update manager continues past its emit.
    QObject::connect(update, &UpdateManager::exportConfigFile, config,
                     qOverload<const QString &, bool>(&ConfigfileManager::exportConfigFile),
                     Qt::DirectConnection);
}
