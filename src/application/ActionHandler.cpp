#include "ActionHandler.h"

#include "ActionTable.h"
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

ActionHandler::~ActionHandler()
{
    // The device's entries run on this part, which goes before the base.
    ActionTable::instance().removeOwner(this);
}

DataModell *ActionHandler::model() const
{
    return m_model ? m_model : dynamic_cast<DataModell *>(getDataModel());
}

void ActionHandler::registerActions()
{
    // The device's entries go into the process's one table, beside the
    // platform's system-menu actions; their names come from DeviceActions.
    // The knob's StartMode reaches startMode() only past the main window's
    // menu guard; a remote client's goes straight to it.
    using DeviceActions::Action;
    const auto name = [](Action action) {
        return QLatin1String(DeviceActions::entry(action)->name);
    };
    registerAction(name(Action::StartMode), &ActionHandler::startMode);
    registerAction(name(Action::HvOff), &ActionHandler::hvOff);
    registerAction(name(Action::AbortMode), &ActionHandler::abortMode);
    registerAction(name(Action::RebootHVUnit), &ActionHandler::rebootUnit);
    registerAction(name(Action::DACShot), &ActionHandler::doPerformShot);
}

QStringList ActionHandler::deviceActionNames() const
{
    QStringList names;
    for (const DeviceActions::Entry &row : DeviceActions::Table) {
        if (hasAction(QLatin1String(row.name)))
            names << QLatin1String(row.name);
    }
    names.sort();
    return names;
}

void ActionHandler::startMode()
{
    DataModell *dm = model();
    // Without a data model nothing could judge the safety circuit.
    if (!dm || !dm->mayBeginTest(QStringLiteral("action")))
        return;
    emit sendAppEvent(DeviceActions::entry(DeviceActions::Action::StartMode)->event);
}

void ActionHandler::hvOff()
{
    stop(DeviceActions::Action::HvOff);
}

void ActionHandler::abortMode()
{
    stop(DeviceActions::Action::AbortMode);
}

void ActionHandler::stop(DeviceActions::Action action)
{
    const eAppEvent event = DeviceActions::entry(action)->event;
    // The HV unit first: the event's way through the state machine and the
    // test sequence may wait behind a busy thread. Its cause goes before it:
    // what the stopped unit answers (its HV gone, its run ended) may reach
    // the supervision before the event reaches the state machine.
    DataModell *dm = model();
    if (dm) {
        const int how = directHVStop(dm->getAppState(), event);
        if (how >= 0) {
            static_cast<void>(dm->recordStop(event));
            if (m_directStop)
                m_directStop(how);
        }
    }
    emit sendAppEvent(event);
}

void ActionHandler::rebootUnit()
{
    emit rebootHVUnit();
}

void ActionHandler::doPerformShot()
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
    logs->addSystemLogInfo(0, QStringLiteral("HV Application Version: %1")
                                      .arg(dm->getSystemInfoVLF()->getHVApplicationVersion()));
    if (hasHvSource62kV(dm->getHVUnitMaxVoltageKV()))
        logs->addSystemLogInfo(0, QStringLiteral("HV Source Version: %1")
                                          .arg(dm->getSystemInfoVLF()->getHVSourceVersion()));
}
