/*
 * Builds the GUI thread's hardware objects on request and wires them to the data model and the
 * HV-unit link. The constructor only stores two pointers, so a create call has to come before the
 * connect or start call that uses its object. Ownership is mixed: Qt children, a unique_ptr for
 * the port and a shared_ptr for the stop guard, which is why teardown deletes some objects by
 * hand. The stop guard is reached from the state machine's thread, so its callbacks hold copied
 * pointers instead of this object.
 */
#include "DeviceHardware.h"

#include "AppState.h"
#include "DataModell.h"
#include "ExtPortManager.h"
#include "IConfigBase.h"
#include "IHVUpdateModel.h"
#include "Logging.h"
#include "LoggingData.h"
#include "SafetyStopGuard.h"
#include "Statemachine.h"
#include "Supervision.h"
#include "TCheckSafetyCircuit.h"
#include "TPOF.h"
#include "TestBoostManager.h"
#include "UpdateManagerVLF.h"

namespace {

const char *const kClass = "DeviceHardware";

// What the update manager reads of the data model. A child of the update
// manager, so that it lives exactly as long as its reader.
class UpdateModel : public QObject, public IHVUpdateModel
{
public:
    explicit UpdateModel(DataModell *model)
        : m_model(model)
    { }

    // Both getters ask the data model at each call; nothing is cached here.
    bool isRemoteControlled() const override { return m_model->isRemoteControlled(); }
    QString getHVApplicationVersion() const override
    {
        return m_model->getSystemInfoVLF()->getHVApplicationVersion();
    }

private:
    DataModell *m_model; // not owned
};

} // namespace

const char *const DeviceHardware::EmulationPath = "/Device/VLFBoosterEmulation";
const char *const DeviceHardware::ArticleNumbersPath = "/Device/TestBoostArticleNumbers";

DeviceHardware::DeviceHardware(DataModell *model, TPOF *link, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_link(link)
{ }

// The test-boost manager goes first: it uses the port's lines.
DeviceHardware::~DeviceHardware()
{
    // Cut first, so that no further state change is passed to the guard. A handler that already
    // holds it keeps it alive until it returns.
    disconnect(m_stopGuardStates);
    m_stopGuard.reset();
    // Deleted by hand because m_port, a member, is destroyed before QObject deletes the children;
    // the manager would otherwise outlive the port it points to.
    delete m_testBoost;
    m_testBoost = nullptr;
}

UpdateManagerVLF *DeviceHardware::createUpdateManager(LanguageManager *languages)
{
    // One manager: a second call hands out the first.
    if (m_updateManager)
        return m_updateManager;
    auto *model = new UpdateModel(m_model);
    auto *update = new UpdateManagerVLF(languages, m_link, model, this);
    // The manager needs the model in its constructor, so the parent can only be set afterwards.
    model->setParent(update);
    // A QPointer: it turns null when the manager's later owner deletes it.
    m_updateManager = update;

    DataModell *dm = m_model;
    connect(
            dm, &DataModell::appStateChanged, update,
            [update](eAppState from, eAppState to) { update->appStateChanged(int(from), int(to)); },
            Qt::QueuedConnection);
    // The manager reports plain ints, so the event is cast back to the enum here.
    connect(
            update, &UpdateManagerVLF::sendAppEvent, dm,
            [dm](int event) { dm->receiveAppEvent(eAppEvent(event)); }, Qt::QueuedConnection);
    connect(
            update, &UpdateManager::HostUpdateFinished, dm,
            [dm] { dm->receiveAppEvent(eAppEvent::HostUpdateFinished); }, Qt::QueuedConnection);
    return update;
}

UpdateManagerVLF *DeviceHardware::updateManager() const
{
    return m_updateManager;
}

QMetaObject::Connection DeviceHardware::connectUpdateToLink()
{
    if (!m_updateManager)
        return {};
    return connectHVUpdate(m_updateManager, m_link);
}

TCheckSafetyCircuit *DeviceHardware::createSafetyCircuit(GPIOManager *gpio)
{
    // Kept for the stop guard, which reads the chain through the same lines.
    m_gpio = gpio;
    m_safetyCircuit = new TCheckSafetyCircuit(gpio, m_model, this);
    return m_safetyCircuit;
}

TestBoostManager *DeviceHardware::createTestBoost(IConfigBase *config)
{
    bool emulated = false;
    if (config) {
        const QString path = QString::fromLatin1(EmulationPath);
        // A missing key is created as false; a value that is no boolean
        // counts as false and is left for the service to correct.
        if (config->getBoolDefault(nullptr, path, emulated) != 0) {
            // Any nonzero result lands here, and the real ext port is then used.
            emulated = false;
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("%1 is not a boolean value, using false").arg(path), -1,
                      kClass, "createTestBoost");
        }
    }
    QString articleText;
    if (config)
        config->getString(nullptr, QString::fromLatin1(ArticleNumbersPath), articleText, QString());
    QStringList articles;
    // Splitting an empty text would give one empty article, so the list stays empty instead. The
    // parts are not trimmed here: "A, B" gives "A" and " B".
    if (!articleText.trimmed().isEmpty())
        articles = articleText.split(QLatin1Char(','));
    const QList<stKnownTestBoost> known = knownTestBoostDevices(articles);

    if (emulated) {
        // This path leaves m_extPort null, which is how isTestBoostEmulated() tells the two kinds
        // apart.
        m_testBoost = new TestBoostManagerVirtual(m_model->testBoost(), known, this);
        return m_testBoost;
    }
    m_extPort = new ExtPortManager(this);
    m_port = std::make_unique<ExtPortTestBoostPort>(m_extPort);
    // The typed pointer is needed for the connect below, since m_testBoost has only the base type.
    auto *boost = new TestBoostManagerExtPort(m_port.get(), m_model->testBoost(), known, this);
    m_testBoost = boost;
    connect(m_extPort, &ExtPortManager::detectedExtPortDevice, boost,
            &TestBoostManagerExtPort::detectedExtPortDevice);
    return m_testBoost;
}

void DeviceHardware::connectTestBoost()
{
    TestBoostManager *boost = m_testBoost;
    if (!boost)
        return;
    DataModell *dm = m_model;
    connect(dm, &DataModell::safetyCircuitChanged, boost, &TestBoostManager::safetyCircuitChanged);
    // With boost as the context object, deleting the manager also ends this connection.
    connect(dm, &DataModell::appStateChanged, boost,
            [boost](eAppState from, eAppState to) { boost->appStateChanged(int(from), int(to)); });
    connect(dm, &DataModell::operatingModeChanged, boost,
            [boost](OperatingModes::eOperatingMode mode) {
                boost->operatingModeChanged(int(mode));
            });
}

void DeviceHardware::startSafetyCircuit()
{
    if (!m_safetyCircuit || m_safetyCircuit->start() || !m_gpio || !m_link || m_stopGuard)
        return;
    // Local copies, so that the guard's callbacks do not capture this object.
    GPIOManager *gpio = m_gpio;
    TPOF *link = m_link;
    DataModell *model = m_model;
    m_stopGuard = std::make_shared<SafetyStopGuard>(
            [gpio] { return TCheckSafetyCircuit::readChain(gpio); },
            [model](const SafetyStopCause &cause) {
                // The test ends by the stop whether or not the state took
                // its cause (the data model logs which).
                static_cast<void>(model->recordSafetyStop(cause.elements, cause.unreadable));
            },
            [link] { return link->StopHV(0) == TPOF::Ok; });
    // In the machine's thread at the change itself: this thread may be held
    // when the chain opens in the state just entered.
    Statemachine *machine = m_model->getStatemachine();
    // A strong pointer in the lambda would make the connection a co-owner, and reset() alone would
    // no longer release the guard.
    std::weak_ptr<SafetyStopGuard> guard = m_stopGuard;
    // The signal reports changes only, so the state already reached is applied here.
    m_stopGuard->guard(supervision::stopGuardElements(machine->currentState()));
    // The handle is kept because the context object is this one, which lives on after
    // deleteSafetyCircuit() has dropped the guard.
    m_stopGuardStates = connect(
            machine, &Statemachine::appStateChanged, this,
            [guard](eAppState, eAppState to) {
                if (const std::shared_ptr<SafetyStopGuard> held = guard.lock())
                    held->guard(supervision::stopGuardElements(to));
            },
            Qt::DirectConnection);
}

void DeviceHardware::deleteSafetyCircuit()
{
    // The destructor repeats the first two steps, which do nothing the second time.
    disconnect(m_stopGuardStates);
    m_stopGuard.reset();
    delete m_safetyCircuit;
    // Null makes later driver and reading calls do nothing.
    m_safetyCircuit = nullptr;
}

void DeviceHardware::readSafetyCircuitNow()
{
    if (m_safetyCircuit)
        m_safetyCircuit->checkSafetyCircuit();
}

bool DeviceHardware::safetyDriverEnabled() const
{
    return m_safetyCircuit && m_safetyCircuit->isDriverEnabled();
}

void DeviceHardware::setSafetyDriver(bool on)
{
    if (!m_safetyCircuit)
        return;
    if (on)
        m_safetyCircuit->enableDriver();
    else
        m_safetyCircuit->disableDriver();
}

bool DeviceHardware::setExtPortDetection(bool on)
{
    // False means that there is no ext port, not that detection is off: switching it off on an
    // existing port returns true.
    if (!m_extPort)
        return false;
    m_extPort->setEnabled(on);
    return true;
}
