#include "ActionHandler.h"

#include "DataModell.h"
#include "DeviceHardware.h"
#include "DirectStop.h"
#include "HVIdentification.h"
#include "GlobalInstances.h"
#include "LogfileManager.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "UpdateManagerVLF.h"

#include <QtGlobal>

#include <cstdlib>

namespace {

const char *const kClass = "ActionHandler";

} // namespace

ActionHandler::ActionHandler(DeviceHardware *hardware, QObject *parent, DataModell *model)
    : ActionHandlerBase(parent)
    , m_model(model)
{
    // A handler without the device's update manager could not update the HV
    // unit.
    if (!hardware)
        std::exit(-1);

    // The hardware connects the manager to the data model and the link; the
    // base connects its configuration backup and its end.
    setUpdateManager(hardware->createUpdateManager(languageManager()));

    registerActions();
}

ActionHandler::~ActionHandler() = default;

DataModell *ActionHandler::model() const
{
    return m_model ? m_model : dynamic_cast<DataModell *>(getDataModel());
}

void ActionHandler::registerActions()
{
    using DeviceActions::Action;
    m_deviceActions.insert(Action::StartMode, &ActionHandler::startMode);
    m_deviceActions.insert(Action::HvOff, &ActionHandler::stop);
    m_deviceActions.insert(Action::AbortMode, &ActionHandler::stop);
    m_deviceActions.insert(Action::RebootHVUnit, &ActionHandler::rebootUnit);
    m_deviceActions.insert(Action::DACShot, &ActionHandler::doPerformShot);
}

QStringList ActionHandler::deviceActionNames() const
{
    QStringList names;
    for (auto it = m_deviceActions.cbegin(); it != m_deviceActions.cend(); ++it) {
        if (const DeviceActions::Entry *entry = DeviceActions::entry(it.key()))
            names << QLatin1String(entry->name);
    }
    names.sort();
    return names;
}

void ActionHandler::handleAction(const QString &menu, const QString &action)
{
    const DeviceActions::Entry *entry = DeviceActions::find(action);
    const DeviceAction handler = entry ? m_deviceActions.value(entry->action, nullptr) : nullptr;
    if (!handler) {
        ActionHandlerBase::handleAction(menu, action);
        return;
    }
    logRecord(LL_Debug, "DBG",
              QStringLiteral("Performing action \"%1\" in menu \"%2\"").arg(action, menu), -1,
              kClass, "handleAction");
    (this->*handler)(*entry);
}

void ActionHandler::startMode(const DeviceActions::Entry &entry)
{
    DataModell *dm = model();
    // Without a data model nothing could judge the safety circuit.
    if (!dm || !dm->mayStartTest(QStringLiteral("action")))
        return;
    emit sendAppEvent(entry.event);
}

void ActionHandler::stop(const DeviceActions::Entry &entry)
{
    // The HV unit first: the event's way through the state machine and the
    // test sequence may wait behind a busy thread.
    DataModell *dm = model();
    if (m_directStop && dm) {
        const int how = directHVStop(dm->getAppState(), entry.event);
        if (how >= 0)
            m_directStop(how);
    }
    emit sendAppEvent(entry.event);
}

void ActionHandler::rebootUnit(const DeviceActions::Entry &)
{
    emit rebootHVUnit();
}

void ActionHandler::doPerformShot(const DeviceActions::Entry &)
{
    logRecord(LL_Debug, "DBG", QStringLiteral("ATM: DAC SHOT NOT SUPPORTED"), -1, kClass,
              "doPerformShot");
}

void ActionHandler::performUpdate(updatePackage package)
{
    auto *manager = qobject_cast<UpdateManagerVLF *>(updateManager());
    if (!manager) {
        qWarning("Cast from UpdateManager to UpdateManagerVLF failed!");
        return;
    }
    manager->setUpdatePackage(package);
    emit sendAppEvent(eAppEvent::StartUpdate);
}

void ActionHandler::setSystemLogInfo(const QString &text)
{
    ActionHandlerBase::setSystemLogInfo(text);
    DataModell *dm = model();
    LogfileManager *logs = logfileManager();
    if (!dm || !logs)
        return;
    logs->addSystemLogInfo(
            0, QStringLiteral("HV Application Version: %1").arg(dm->getHVApplicationVersion()));
    if (hasHvSource62kV(dm->getHVUnitMaxVoltageKV()))
        logs->addSystemLogInfo(
                0, QStringLiteral("HV Source Version: %1").arg(dm->getHVSourceVersion()));
}
