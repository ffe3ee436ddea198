#include "ActionHandler.h"

#include "DataModell.h"
#include "DirectStop.h"
#include "HVIdentification.h"
#include "GlobalInstances.h"
#include "LogfileManager.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "OpModeFunctions.h"
#include "TPOF.h"
#include "UpdateManagerVLF.h"

#include <QtGlobal>

#include <cstdlib>

namespace {

const char *const kClass = "ActionHandler";

} // namespace

ActionHandler::ActionHandler(TPOF *pof, QObject *parent, DataModell *model)
    : ActionHandlerBase(parent)
    , m_model(model)
{
    // A handler without the link could neither update nor reboot the HV unit.
    if (!pof)
        std::exit(-1);

    DataModell *dm = this->model();
    auto *update = new UpdateManagerVLF(languageManager(), pof, dm, this);
    connect(update, &UpdateManagerVLF::sendHVCUpdate, this, &ActionHandler::sendHVCUpdate);
    connect(update, &UpdateManagerVLF::sendAppEvent, this,
            [this](int event) { emit sendAppEvent(eAppEvent(event)); });
    connect(update, &UpdateManager::HostUpdateFinished, this, &ActionHandler::HostUpdateFinished);
    connect(this, &ActionHandler::finishedHVUpdate, update, &UpdateManagerVLF::finishedHVUpdate);
    if (dm) {
        connect(dm, &DataModell::appStateChanged, update, [update](eAppState from, eAppState to) {
            update->appStateChanged(int(from), int(to));
        });
    }
    setUpdateManager(update);

    registerActions();
}

ActionHandler::~ActionHandler() = default;

DataModell *ActionHandler::model() const
{
    return m_model ? m_model : dynamic_cast<DataModell *>(getDataModel());
}

void ActionHandler::registerActions()
{
    OpModeFunctions::fillFunctionTable();
    m_deviceActions.insert(OpModeFunctions::getFunctionName(0), &ActionHandler::startMode);
    m_deviceActions.insert(OpModeFunctions::getFunctionName(1), &ActionHandler::hvOff);
    m_deviceActions.insert(QStringLiteral("AbortMode"), &ActionHandler::abortMode);
    m_deviceActions.insert(QStringLiteral("RebootHVUnit"), &ActionHandler::rebootUnit);
    m_deviceActions.insert(QStringLiteral("DACShot"), &ActionHandler::doPerformShot);
}

void ActionHandler::handleAction(const QString &menu, const QString &action)
{
    const DeviceAction handler = m_deviceActions.value(action, nullptr);
    if (!handler) {
        ActionHandlerBase::handleAction(menu, action);
        return;
    }
    logRecord(LL_Debug, "DBG",
              QStringLiteral("Performing action \"%1\" in menu \"%2\"").arg(action, menu), -1,
              kClass, "handleAction");
    (this->*handler)();
}

void ActionHandler::startMode()
{
    DataModell *dm = model();
    // Without a data model nothing could judge the safety circuit.
    if (!dm || !dm->mayStartTest(QStringLiteral("action")))
        return;
    emit sendAppEvent(eAppEvent::StartTest);
}

void ActionHandler::hvOff()
{
    stop(eAppEvent::TestCanceledUser);
}

void ActionHandler::abortMode()
{
    stop(eAppEvent::TestAborted);
}

void ActionHandler::stop(eAppEvent event)
{
    // The HV unit first: the event's way through the state machine and the
    // test sequence may wait behind a busy thread.
    DataModell *dm = model();
    if (m_directStop && dm) {
        const int how = directHVStop(dm->getAppState(), event);
        if (how >= 0)
            m_directStop(how);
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

void ActionHandler::HostUpdateFinished()
{
    emit sendAppEvent(eAppEvent::HostUpdateFinished);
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
