/*
 * Connects the names of system-menu actions with the managers that carry them out.
 * registerActions() enters the names in the shared action table, handleAction() looks a requested
 * name up there and runs it, and the private action methods call a manager or emit a signal that
 * asks for a dialog. The GUI facade and the capabilities are stored here as well as passed on, so
 * that an update manager set later receives them too. The update manager works with the language
 * manager held here and must be deleted before it.
 */
#include "ActionHandlerBase.h"

#include "ActionTable.h"
#include "DBBase.h"
#include "DataModelBase.h"
#include "GlobalInstances.h"
#include "IMaintenanceGUI.h"
#include "LogfileManager.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "TransObject.h"
#include "UpdateManager.h"

ActionHandlerBase::ActionHandlerBase(QObject *parent)
    : ActionHandlerSignals(parent)
    , m_languageManager(true)
{
    m_pLogfileManager = new LogfileManager(this);
    // The two exportLogFiles signals are inputs: emitting one on the handler runs the log-file
    // manager's slot with the same parameters.
    connect(this, qOverload<bool>(&ActionHandlerBase::exportLogFiles), m_pLogfileManager,
            qOverload<bool>(&LogfileManager::exportLogFiles));
    connect(this, qOverload<const QString &, bool>(&ActionHandlerBase::exportLogFiles),
            m_pLogfileManager, qOverload<const QString &, bool>(&LogfileManager::exportLogFiles));
    connect(m_pLogfileManager, &LogfileManager::SystemLogGenerated, this,
            &ActionHandlerBase::SystemLogGenerated);
    // Virtual: the device's handler takes both.
    connect(this, &ActionHandlerSignals::actionRequested, this, &ActionHandlerBase::handleAction);
    connect(this, &ActionHandlerSignals::updateRequested, this, &ActionHandlerBase::performUpdate);

    // The language manager is a member and already constructed here, so its address can be handed
    // over.
    setUpdateManager(new UpdateManager(&m_languageManager, this));
    m_languageManager.loadDefaultFont();
    // The direct connection relays the signal inside the language manager's own emit, so directly
    // connected receivers are done before that emit returns.
    connect(&m_languageManager, &LanguageManager::languageChanged, this,
            &ActionHandlerBase::languageChanged, Qt::DirectConnection);

    // The base table: a derived handler's override is not reachable yet.
    ActionHandlerBase::registerActions();
}

// The update manager and the log-file manager go with the handler as its
// children; the update manager refers to the language manager, so it is
// deleted first.
ActionHandlerBase::~ActionHandlerBase()
{
    // The table's entries call back into this object through a raw pointer, so they have to go
    // before it does.
    ActionTable::instance().removeOwner(this);
    // Left to QObject, the child would be deleted only in the base destructor, after the language
    // manager member is already destroyed.
    delete m_pUpdateManager;
    m_pUpdateManager = nullptr;
}

void ActionHandlerBase::setUpdateManager(UpdateManager *manager)
{
    // Without this test, setting the current manager again would delete the very object that is to
    // be kept.
    if (manager == m_pUpdateManager)
        return;
    // Deleting the old manager also drops its signal connections, so they need no disconnect.
    delete m_pUpdateManager;
    m_pUpdateManager = manager;
    // Null is allowed and leaves the handler without an update manager; the methods that use it
    // test the pointer and then do nothing.
    if (!manager)
        return;
    manager->setParent(this);
    if (m_gui)
        manager->setGUI(m_gui);
    manager->setCapabilities(m_capabilities);
    // Both connections are direct, so the receivers have run before the manager's emit returns. An
    // export that the manager asks for goes straight to the configuration file manager.
    connect(manager, &UpdateManager::updateFinished, this, &ActionHandlerBase::updateFinished,
            Qt::DirectConnection);
    connect(manager, &UpdateManager::exportConfigFile, &m_configfileManager,
            qOverload<const QString &, bool>(&ConfigfileManager::exportConfigFile),
            Qt::DirectConnection);
}

void ActionHandlerBase::setCapabilities(const PlatformCapabilities &capabilities)
{
    // Kept even when there is no update manager now; setUpdateManager() passes the stored value to
    // the next one.
    m_capabilities = capabilities;
    if (m_pUpdateManager)
        m_pUpdateManager->setCapabilities(capabilities);
}

void ActionHandlerBase::setGUI(IMaintenanceGUI *gui)
{
    // Kept for gui() and for an update manager set later; the managers that exist now get it
    // below.
    m_gui = gui;
    m_pLogfileManager->setGUI(gui);
    m_configfileManager.setGUI(gui);
    m_languageManager.setGUI(gui);
    if (m_pUpdateManager)
        m_pUpdateManager->setGUI(gui);
}

IMaintenanceGUI *ActionHandlerBase::gui() const
{
    return maintenanceGUI(m_gui);
}

void ActionHandlerBase::registerAction(const QString &name, Action handler)
{
    // The lambda holds this and the member pointer. A derived handler's method arrives here cast
    // to Action, which works because it is called on the same object that registered it.
    ActionTable::instance().add(name, this, [this, handler] { (this->*handler)(); });
}

QStringList ActionHandlerBase::actionNames() const
{
    return ActionTable::instance().names(this);
}

bool ActionHandlerBase::hasAction(const QString &name) const
{
    // True only when this handler owns the entry; a name registered by another object gives false,
    // though handleAction() would still run it.
    return ActionTable::instance().owner(name) == this;
}

void ActionHandlerBase::registerActions()
{
    // Keys are the system menu's entry names (SystemFunctions).
    registerAction(QStringLiteral("Update"), &ActionHandlerBase::searchUpdates);
    registerAction(QStringLiteral("ResetDefaultValues"), &ActionHandlerBase::resetDefaultValues);
    registerAction(QStringLiteral("Language"), &ActionHandlerBase::selectLanguage);
    registerAction(QStringLiteral("ExportSystemLog"), &ActionHandlerBase::exportSystemLog);
    registerAction(QStringLiteral("DeleteLogfiles"), &ActionHandlerBase::deleteLogfiles);
    registerAction(QStringLiteral("ExportConfiguration"), &ActionHandlerBase::exportConfiguration);
    registerAction(QStringLiteral("UpdateConfiguration"), &ActionHandlerBase::updateConfiguration);
}

void ActionHandlerBase::handleAction(const QString &subMenuPath, const QString &action)
{
    // metaObject() is virtual, so the log names the derived handler's class when that class has
    // its own Q_OBJECT.
    const char *const owner = metaObject()->className();
    ActionTable &table = ActionTable::instance();
    // The whole table is asked, not just this handler's entries, so actions registered by other
    // objects are carried out here too.
    if (!table.contains(action)) {
        // A menu entry or a client asked for something nobody carries out.
        const QString text =
                QStringLiteral("Unknown action \"%1\" in menu \"%2\"").arg(action, subMenuPath);
        logRecord(LL_Warning, "WARN", text, -1, owner, "handleAction");
        qWarning("%s", qPrintable(text));
        return;
    }
    // Logged before the run, so that this record precedes whatever the action itself logs.
    logRecord(LL_Debug, "DBG",
              QStringLiteral("Performing action \"%1\" in menu \"%2\"").arg(action, subMenuPath),
              -1, owner, "handleAction");
    table.perform(action);
}

void ActionHandlerBase::setSystemLogInfo(const QString &text)
{
    if (m_pLogfileManager)
        m_pLogfileManager->setSystemLogHeader(text.trimmed());
}

void ActionHandlerBase::performUpdate(updatePackage package)
{
    if (m_pUpdateManager)
        m_pUpdateManager->performUpdate(package);
}

void ActionHandlerBase::changeLanguage(const QString &language)
{
    // Zero means success. No file is known on this path, so the report has to look it up by the
    // language name.
    if (m_languageManager.changeLanguage(language) == 0)
        return;
    reportLanguageFailure(language, QString());
}

void ActionHandlerBase::startLanguage(const QString &language)
{
    QString refused;
    // On a failure refused may name the translation file that was turned down; the report then
    // shows that file instead of looking one up.
    if (m_languageManager.startLanguage(language, &refused) == 0)
        return;
    reportLanguageFailure(language, refused);
}

void ActionHandlerBase::reportLanguageFailure(const QString &language, const QString &refusedFile)
{
    // The file shown is the refused one if given, else the file name listed for the language, else
    // "Unknown". The loop changes it only when no refused file was given, and the last match wins.
    QString file = refusedFile.isEmpty() ? QStringLiteral("Unknown") : refusedFile;
    const QList<QVariant> *languages = m_languageManager.getLanguages();
    for (const QVariant &entry : *languages) {
        const QVariantMap map = entry.toMap();
        if (refusedFile.isEmpty() && map.value(QStringLiteral("name")).toString() == language)
            file = map.value(QStringLiteral("filename")).toString();
    }
    gui()->showMessage(MC_Error,
                       QList<TransObject> {TransObject(QStringLiteral("ErrorMessages"),
                                                       QStringLiteral("UnableToLoadLanguage"),
                                                       QStringList {file})},
                       false, true);
}

void ActionHandlerBase::changeOperatingMode(OperatingModes::eOperatingMode mode)
{
    // Without a data model the request is dropped silently.
    if (DataModelBase *model = getDataModel())
        model->changeOperatingMode(mode);
}

void ActionHandlerBase::importConfig(const QString &configFile, bool removeAfterUpdate)
{
    m_configfileManager.importConfigFile(configFile, removeAfterUpdate);
}

void ActionHandlerBase::restoreConfigBackup(const QString &configFile, bool removeAfterUpdate)
{
    m_configfileManager.restoreBackup(configFile, removeAfterUpdate);
}

void ActionHandlerBase::searchUpdates()
{
    // The dialog is requested only when the search returns true. The signal passes the list by
    // non-const reference, so a directly connected receiver can change it.
    if (m_pUpdateManager && m_pUpdateManager->searchUpdates())
        emit showFirmwareUpdateDlg(m_pUpdateManager->getPackages());
}

void ActionHandlerBase::resetDefaultValues()
{
    // Every setting goes back to its default and cannot be had back: only a
    // Yes given on purpose resets (the question opens on No).
    const IMaintenanceGUI::Answer answer = gui()->askOpeningOnCancel(
            MC_Question,
            TransObject(QStringLiteral("Database"), QStringLiteral("ReallyResetDefaultValues")));
    // Any answer but Accepted ends here without a signal, so defaultValuesReset reports only
    // resets that were confirmed.
    if (answer != IMaintenanceGUI::Answer::Accepted)
        return;
    DBBase *db = getDBBase();
    // A missing database counts as a failed reset: ok is then false and the signal is still
    // emitted.
    const bool ok = db && db->resetDatabase();
    // The GUI object answers the operator.
    emit defaultValuesReset(ok);
}

void ActionHandlerBase::selectLanguage()
{
    // The rescan comes first so that the list handed out is the one it leaves behind. Receivers
    // get a pointer to that list, not a copy.
    m_languageManager.rescanLanguages();
    emit showSelectLanguageDlg(m_languageManager.getLanguages());
}

void ActionHandlerBase::exportSystemLog()
{
    if (m_pLogfileManager)
        m_pLogfileManager->exportLogFiles(true);
}

void ActionHandlerBase::deleteLogfiles()
{
    if (m_pLogfileManager)
        m_pLogfileManager->clearLogData();
}

void ActionHandlerBase::exportConfiguration()
{
    m_configfileManager.exportConfigFile(QString(), false);
}

void ActionHandlerBase::updateConfiguration()
{
    QStringList files;
    // Zero means the search succeeded; with any other result no dialog is requested from here.
    if (m_configfileManager.searchConfigFiles(files, QString()) == 0)
        emit showImportConfigDlg(files);
}
