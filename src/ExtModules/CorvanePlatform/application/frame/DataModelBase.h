#pragma once

#include "DisplaySettings.h"
#include "DisplayType.h"
#include "GlobalInstances.h"
#include "ICoreDataModel.h"
#include "IPhaseSelect.h"
#include "ISystemFunctionSwitches.h"
#include "NumberHelpers.h"
#include "OperatingModes.h"
#include "SystemFunctions.h"

#include <QHash>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>

class IFrameSettingsStore;
class IWizardModel;
class PhaseState;
class QAbstractItemModel;
class SystemInfo;

Q_DECLARE_METATYPE(eUSBState)

// The platform half of the device's data model: the state every front-panel
// device of the family keeps (USB stick, display settings, calibration mode,
// the system menu with its locks, the phase state, the system information,
// the measurement history and wizard models, the language and the value lists
// of configuration keys). The device's data model derives from it and lives
// in "DMThread"; changes are announced by signals.
//
// Threads: the accessors are called directly from the GUI thread and from
// worker threads. Single words are atomic; the value lists, the wizard key
// list and the owned objects are guarded by their mutexes; the system menu
// and the configuration store and settings database guard themselves.
// Objects handed out by pointer (system information, history and wizard
// models) are replaced only during start-up.
class DataModelBase : public QObject, public ICoreDataModel, public ISystemFunctionSwitches
{
    Q_OBJECT

public:
    // The store holds the language, the display settings and the password
    // records; null: the registered settings database.
    explicit DataModelBase(IFrameSettingsStore *store = nullptr, QObject *parent = nullptr);
    ~DataModelBase() override;

    // --- ICoreDataModel ------------------------------------------------------
    QObject *dataModelObject() override;
    // The list registered under the path; a warning and an empty list when none is.
    QStringList getConfigList(const QString &path) const override;

    // --- ISystemFunctionSwitches ---------------------------------------------
    bool isSystemFunctionEnabled(int function) const override;

    // --- Operating mode (the device overrides both) --------------------------
    virtual OperatingModes::eOperatingMode getOperatingMode() const;

    // --- USB stick ------------------------------------------------------------
    eUSBState getUSBState() const;
    void setUSBState(eUSBState state);

    // --- System menu and its password levels -------------------------------
    SystemFunctions *getSystemFunctions();
    const SystemFunctions *getSystemFunctions() const;
    // Unlocks the level (with its cascade) only when the typed password
    // matches its current record; the comparison runs in constant time and
    // neither text is logged.
    bool unlockWithPassword(SystemFunctions::eSysFunc level, const QString &typedPassword);
    // Stores a new password for a level in the settings database and, when
    // that succeeded, puts the new record in force at once: the old password
    // no longer opens the level, which is locked afterwards.
    bool changeMenuPassword(SystemFunctions::eSysFunc level, const QString &newPassword);
    // Takes the records of all levels from the settings database again (after
    // another component stored one); the levels are locked afterwards.
    bool reloadPasswordRecords();

    // --- Calibration mode -----------------------------------------------------
    bool isCalibrationMode() const;
    void setCalibrationMode(bool active);

    // --- Phases ---------------------------------------------------------------
    PhaseState *getPhaseState() const;
    void setShowGroundState(bool show);
    // A reference only: the application object owns the selector.
    void setPhaseSelect(IPhaseSelect *select);
    IPhaseSelect *getPhaseSelect() const;

    // --- Measurement history --------------------------------------------------
    // Null until the platform screens install their model.
    QAbstractItemModel *getHistoryModel() const;
    // Takes ownership; a different previous model is deleted.
    void setHistoryModel(QAbstractItemModel *model);

    // --- System information -------------------------------------------------
    SystemInfo *getSystemInfo() const;
    // Takes ownership; a different previous object is deleted.
    void setSystemInfo(SystemInfo *info);
    QString getHardwareId() const;
    QString getMACAddress() const;
    QString getSerialNumber() const;
    bool setSerialNumber(const QString &serial);
    QString getVersionByCode(int code, int detail) const;
    QString getVersionByName(const QString &name, int detail) const;

    // --- Display settings -----------------------------------------------------
    QVariant getDisplaySetting(int index) const;
    void setDisplaySetting(int index, const QVariant &value);
    void loadDisplaySettings();

    // --- Language ---------------------------------------------------------------
    QString getCurrentLanguage() const;
    // The language the device runs in: the stored one, "English" where none
    // is stored. The start and every reload of the translations load this one.
    QString getLanguageToLoad() const;
    void setCurrentLanguage(const QString &language);
    QString getCurrentLanguageCode() const;
    // The code of a language name (exact, case-sensitive); empty when unknown.
    static QString languageCode(const QString &language);

    // --- Value lists of configuration keys -----------------------------------
    void addConfigList(const QString &path, const QStringList &values);
    bool hasConfigList(const QString &path) const;
    QString getPlottingColors() const;

    // --- Flags of the configuration store -----------------------------------
    bool isScreenshotFunctionEnabled() const;
    void setScreenshotsEnabled(bool enable, bool store = true);
    bool isRCVersion(bool defaultValue) const;

    // --- Configuration wizard -------------------------------------------------
    // Loads the wizard file from the stick while the model is empty; null
    // until the platform screens install their model.
    IWizardModel *getWizard();
    // Takes ownership.
    void setWizard(IWizardModel *wizard);
    // The configuration paths that wizard answers may write; none by default.
    void setWizardKeys(const QStringList &paths);

    static void registerMetaTypes();

public slots:
    bool enableStealthBoot(bool enable);
    virtual void changeOperatingMode(OperatingModes::eOperatingMode mode);
    void unlockSystemFunction(SystemFunctions::eSysFunc func);
    void lockSystemFunction(SystemFunctions::eSysFunc func);
    void saveWizardToConfiguration(IWizardModel *wizard);

signals:
    void USBStateChanged(eUSBState oldState, eUSBState newState);
    void displayTypeChanged(eDisplayType type);
    void backlightChanged(bool backlight);
    void brightnessChanged(short brightness);
    void operatingModeChanged(OperatingModes::eOperatingMode mode);
    void screenshotsEnabledChanged(bool state);
    void calibrationModeChanged(bool active);
    void configChanged(const QString &path);

private:
    IFrameSettingsStore *store() const;
    // After a successful unlock: a record of the older form is stored anew.
    void upgradePasswordRecord(SystemFunctions::eSysFunc level, const QString &typedPassword);
    std::shared_ptr<SystemInfo> systemInfo() const;

    IFrameSettingsStore *const m_pStore; // not owned; null: the registered database
    PhaseState *const m_pPhaseState;     // owned
    std::atomic<IPhaseSelect *> m_pPhaseSelect {nullptr}; // not owned

    // Guards m_systemInfo, m_pHistoryModel and m_pWizard.
    mutable QMutex m_objectsMutex;
    std::shared_ptr<SystemInfo>
            m_systemInfo; // shared so that a call in flight survives a replacement
    QAbstractItemModel *m_pHistoryModel = nullptr; // owned
    std::unique_ptr<IWizardModel> m_pWizard;

    std::atomic<int> m_usbState {USB_None};
    SystemFunctions m_systemFunctions;
    DisplaySettings m_displaySettings;
    std::atomic<bool> m_calibrationMode {false};

    // Guards m_configLists.
    mutable QMutex m_listsMutex;
    QHash<QString, QStringList> m_configLists;

    // Guards m_wizardKeys.
    mutable QMutex m_wizardKeysMutex;
    QSet<QString> m_wizardKeys;
};

// The registered platform data model; null before registration and, with a
// log line, when the registered model is not one.
inline DataModelBase *getDataModel()
{
    ICoreDataModel *model = getCoreDataModel();
    auto *typed = dynamic_cast<DataModelBase *>(model);
    if (model && !typed)
        reportRegistryMismatch("data model", "DataModelBase");
    return typed;
}
