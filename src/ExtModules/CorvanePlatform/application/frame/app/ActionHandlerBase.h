#pragma once

#include "ActionHandlerSignals.h"
#include "ConfigfileManager.h"
#include "LanguageManager.h"
#include "OperatingModes.h"
#include "PlatformCapabilities.h"
#include "UpdatePackage.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <type_traits>

class IMaintenanceGUI;
class LogfileManager;
class UpdateManager;

// Carries out the system-menu actions every device of the family has (reset
// of the default values, updates, language, log export and deletion,
// configuration export and import) with the maintenance managers it owns.
// GUI thread only; requests from other threads arrive queued.
//
// Its entries, and a derived device handler's (registerAction in its
// registerActions()), go into the process's one action table (ActionTable),
// beside the main window's; handleAction() resolves a name there once. A
// name nobody registered is logged and warned about (tests catch the
// warning).
class ActionHandlerBase : public ActionHandlerSignals
{
    Q_OBJECT

public:
    using Action = void (ActionHandlerBase::*)();
    using ActionHandlerSignals::exportLogFiles;

    explicit ActionHandlerBase(QObject *parent = nullptr);
    ~ActionHandlerBase() override;

    // Replaces the update manager; a different previous one is deleted. Takes
    // ownership (the manager becomes a child of the handler).
    void setUpdateManager(UpdateManager *manager);
    UpdateManager *updateManager() const { return m_pUpdateManager; }
    // What the board can do, handed on to the update manager (a replacing
    // one too); the board's by default.
    void setCapabilities(const PlatformCapabilities &capabilities);
    LogfileManager *logfileManager() const { return m_pLogfileManager; }
    ConfigfileManager *configfileManager() { return &m_configfileManager; }
    LanguageManager *languageManager() { return &m_languageManager; }

    // The facade every manager reports through (not owned); null: the
    // registered GUI object.
    void setGUI(IMaintenanceGUI *gui);

    // The names of this handler's entries in the action table, in name order.
    QStringList actionNames() const;
    bool hasAction(const QString &name) const;

    virtual void setSystemLogInfo(const QString &text);
    virtual void registerActions();

public slots:
    virtual void handleAction(const QString &subMenuPath, const QString &action);
    virtual void performUpdate(updatePackage package);
    void changeLanguage(const QString &language);
    // The language at a start: a translation that brought the last start down
    // before its first paint is reported and the built-in language used.
    void startLanguage(const QString &language);
    void changeOperatingMode(OperatingModes::eOperatingMode mode);
    void importConfig(const QString &configFile, bool removeAfterUpdate);
    void importConfig(const QString &configFile) { importConfig(configFile, false); }
    // The start-up's restore of the backup on the stick (CheckAppState):
    // as importConfig, but nothing in it waits (ConfigfileManager::restoreBackup).
    void restoreConfigBackup(const QString &configFile, bool removeAfterUpdate);

signals:
    void languageChanged();
    void showSelectLanguageDlg(const QList<QVariant> *languages);
    void showFirmwareUpdateDlg(QList<updatePackage> &updateList);
    void showImportConfigDlg(QStringList configFileList);
    // A reset of the default values ended: true when the table was reset.
    // The application connects it to the GUI object's resetDefValuesDone.
    void defaultValuesReset(bool success);
    // Inputs, like the base's exportLogFiles(QString,bool): relayed to the
    // log-file manager.
    bool exportLogFiles(bool exportTraceFiles);

protected:
    // Keyed by the system-menu entry name; adding a name this handler holds
    // replaces its entry, one that another object holds is refused.
    void registerAction(const QString &name, Action handler);
    // A derived handler's own entry; it runs on this object, which is a
    // Handler.
    template<typename Handler>
    void registerAction(const QString &name, void (Handler::*handler)())
    {
        static_assert(std::is_base_of<ActionHandlerBase, Handler>::value,
                      "an action runs on the handler that registered it");
        registerAction(name, static_cast<Action>(handler));
    }

private:
    void reportLanguageFailure(const QString &language, const QString &refusedFile);
    void searchUpdates();
    void resetDefaultValues();
    void selectLanguage();
    void exportSystemLog();
    void deleteLogfiles();
    void exportConfiguration();
    void updateConfiguration();

    IMaintenanceGUI *gui() const;

    LogfileManager *m_pLogfileManager = nullptr; // child
    ConfigfileManager m_configfileManager;
    LanguageManager m_languageManager;
    UpdateManager *m_pUpdateManager = nullptr; // child
    PlatformCapabilities m_capabilities;
    IMaintenanceGUI *m_gui = nullptr; // not owned
};
