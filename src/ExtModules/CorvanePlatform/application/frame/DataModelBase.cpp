/*
 * Holds the shared device state behind one QObject: callers on different threads read and change
 * it through short accessors, and changes to the USB state, calibration mode and screenshot switch
 * are announced by signals. Language and password records go through the settings store, while
 * plotting colours, the screenshot flag, the RC flag and wizard answers go through the IConfigBase
 * configuration. Menu passwords are checked against the records in m_systemFunctions, and a new
 * record is written to the store before it replaces the one in memory. Owned objects, value lists
 * and wizard keys each have their own mutex, taken for the lookup or exchange; only the wizard
 * file is loaded with a lock held.
 */
#include "DataModelBase.h"

#include "ExtPortDevice.h"
#include "FrameSettingsStore.h"
#include "GlobalFuncs.h"
#include "IConfigBase.h"
#include "IWizardModel.h"
#include "Logging.h"
#include "LoggingData.h"
#include "PhaseState.h"
#include "SystemInfo.h"
#include "WizardConfiguration.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

namespace {

// The first two are the category and feature names for the settings store. The paths below them
// address the IConfigBase configuration, and kPlottingColorsPath is also the key of the list in
// m_configLists.
const QString kGeneral = QStringLiteral("General");
const QString kLanguage = QStringLiteral("Language");
const QString kPlottingColorsPath = QStringLiteral("/General/PlottingColors");
const QString kScreenshotPath = QStringLiteral("/General/ScreenshotFunction");
const QString kRCVersionPath = QStringLiteral("/General/RC Version");

// Supplies the class name, so callers give only their method. The level is passed twice, as enum
// and as text, and the two must be kept in step by the caller.
void logLine(LogLevel level, const char *levelName, const char *method, const QString &text)
{
    logRecord(level, levelName, text, -1, "DataModelBase", method);
}

} // namespace

DataModelBase::DataModelBase(IFrameSettingsStore *store, QObject *parent)
    : QObject(parent)
    , m_pStore(store)
    , m_pPhaseState(new PhaseState(3))
    , m_systemInfo(std::make_shared<SystemInfo>())
    , m_systemFunctions(false, store)
{
    // m_displaySettings gets a store only when the caller passed one, whereas store() resolves a
    // null m_pStore at each use.
    if (store)
        m_displaySettings.setStore(store);

    // m_usbState already starts as USB_None, so this call finds no change and emits nothing. The
    // calibration call below does emit, but nothing can be connected to an object still under
    // construction.
    setUSBState(USB_None);
    setCalibrationMode(false);
    registerMetaTypes();

    // The order of the entries matters: the first one is the value getPlottingColors starts from
    // before it asks the configuration.
    addConfigList(kPlottingColorsPath,
                  QStringList {QCoreApplication::translate("Settings", "Standard"),
                               QCoreApplication::translate("Settings", "Malvon")});

    // These three connections join signal to signal, so listeners connect to the data model alone
    // and need not know m_displaySettings.
    connect(&m_displaySettings, &DisplaySettings::backlightChanged, this,
            &DataModelBase::backlightChanged);
    connect(&m_displaySettings, &DisplaySettings::brightnessChanged, this,
            &DataModelBase::brightnessChanged);
    connect(&m_displaySettings, &DisplaySettings::displayTypeChanged, this,
            &DataModelBase::displayTypeChanged);
}

DataModelBase::~DataModelBase()
{
    // Only the two raw owning pointers need a delete. The system information and the wizard are
    // released by their smart pointers, and the phase selector is left alone because it is not
    // owned.
    delete m_pHistoryModel;
    delete m_pPhaseState;
}

IFrameSettingsStore *DataModelBase::store() const
{
    // Resolved at every call instead of being cached, so m_pStore stays null when no store was
    // given and the result is still usable without a check.
    return m_pStore ? m_pStore : databaseSettingsStore();
}

void DataModelBase::registerMetaTypes()
{
    // Queued connections copy their arguments by registered type name, so an enum used in a signal
    // that crosses threads has to be listed here. Registering the same type again is harmless,
    // which allows repeated calls of this static method.
    qRegisterMetaType<eDisplayType>("eDisplayType");
    qRegisterMetaType<OperatingModes::eOperatingMode>("OperatingModes::eOperatingMode");
    qRegisterMetaType<SystemFunctions::eSysFunc>("SystemFunctions::eSysFunc");
    qRegisterMetaType<eUSBState>("eUSBState");
    qRegisterMetaType<IPhaseSelect::Phases>("IPhaseSelect::Phases");
    qRegisterMetaType<IPhaseSelect::Modes>("IPhaseSelect::Modes");
    qRegisterMetaType<eExtPortDates>("eExtPortDates");
}

QObject *DataModelBase::dataModelObject()
{
    return this;
}

bool DataModelBase::isSystemFunctionEnabled(int function) const
{
    return m_systemFunctions.isEnabled(function);
}

OperatingModes::eOperatingMode DataModelBase::getOperatingMode() const
{
    return OperatingModes::instance()->getOperatingModeRef();
}

void DataModelBase::changeOperatingMode(OperatingModes::eOperatingMode mode)
{
    OperatingModes::instance()->changeOperatingMode(mode);
}

// --- USB stick -------------------------------------------------------------

eUSBState DataModelBase::getUSBState() const
{
    return static_cast<eUSBState>(m_usbState.load());
}

void DataModelBase::setUSBState(eUSBState state)
{
    // Exactly one announcement per change, also when two threads report.
    const int old = m_usbState.exchange(state);
    if (old != state)
        emit USBStateChanged(static_cast<eUSBState>(old), state);
}

// --- System menu -----------------------------------------------------------

SystemFunctions *DataModelBase::getSystemFunctions()
{
    return &m_systemFunctions;
}

const SystemFunctions *DataModelBase::getSystemFunctions() const
{
    return &m_systemFunctions;
}

void DataModelBase::lockSystemFunction(SystemFunctions::eSysFunc func)
{
    // The check only decides whether a line is logged, so repeated calls do not fill the log. The
    // lock itself is requested in either case.
    if (!m_systemFunctions.isLocked(func)) {
        logLine(LL_Debug, "DBG", "lockSystemFunction",
                QStringLiteral("Locking %1 menu").arg(m_systemFunctions.getName(func)));
    }
    m_systemFunctions.lock(func);
}

void DataModelBase::unlockSystemFunction(SystemFunctions::eSysFunc func)
{
    if (m_systemFunctions.isLocked(func)) {
        logLine(LL_Debug, "DBG", "unlockSystemFunction",
                QStringLiteral("Unlocking %1 menu").arg(m_systemFunctions.getName(func)));
    }
    m_systemFunctions.unlock(func);
}

bool DataModelBase::unlockWithPassword(SystemFunctions::eSysFunc level,
                                       const QString &typedPassword)
{
    // The order is check, unlock, then renew the record. A wrong password leaves before anything
    // is changed, and only a text that has just matched is used to make a new record.
    if (!m_systemFunctions.checkPassword(level, typedPassword)) {
        logLine(LL_Warning, "WARN", "unlockWithPassword",
                QStringLiteral("Wrong password for %1 menu").arg(m_systemFunctions.getName(level)));
        return false;
    }
    unlockSystemFunction(level);
    // The result of the renewal is not passed on: if the store refuses the new record, the
    // password was still right and the caller still gets true.
    upgradePasswordRecord(level, typedPassword);
    return true;
}

void DataModelBase::upgradePasswordRecord(SystemFunctions::eSysFunc level,
                                          const QString &typedPassword)
{
    // A record of the older form (one salted SHA-1) is accepted once: the
    // password just proven is stored again with the key derivation. So is a
    // wrapped one (the record shipped with every device of a build): stored
    // anew, it has a salt of this device's own.
    const QString type = SystemFunctions::passwordType(level);
    const QString current = m_systemFunctions.getPassword(level);
    // Leaves early for a level without a password type and for a record that is neither legacy nor
    // wrapped. The common case therefore writes nothing to the store on an unlock.
    if (type.isEmpty() || (!GlobalFuncs::isLegacyPasswordRecord(current) &&
                           !GlobalFuncs::isWrappedPasswordRecord(current)))
        return;
    const QString record = GlobalFuncs::makePasswordRecord(typedPassword);
    // The store comes first and memory second. If making or storing the record fails, the old
    // record stays in force in both places, and the next successful unlock tries again.
    if (record.isEmpty() || !store()->setPassword(type, record)) {
        logLine(LL_Error, "ERR", "upgradePasswordRecord",
                QStringLiteral("Password of %1 menu not stored in the new form")
                        .arg(m_systemFunctions.getName(level)));
        return;
    }
    m_systemFunctions.setPasswordRecord(level, record);
    logLine(LL_Info, "INF", "upgradePasswordRecord",
            QStringLiteral("Password of %1 menu stored in the new form")
                    .arg(m_systemFunctions.getName(level)));
}

bool DataModelBase::changeMenuPassword(SystemFunctions::eSysFunc level, const QString &newPassword)
{
    const QString type = SystemFunctions::passwordType(level);
    // An empty password is refused here, before a record is made, so this method cannot leave a
    // level with a blank password.
    if (type.isEmpty() || newPassword.isEmpty())
        return false;
    const QString record = GlobalFuncs::makePasswordRecord(newPassword);
    // Nothing in memory has been touched yet, so a failure here leaves the old password valid and
    // the caller gets false.
    if (record.isEmpty() || !store()->setPassword(type, record)) {
        logLine(LL_Error, "ERR", "changeMenuPassword",
                QStringLiteral("Password of %1 menu not stored")
                        .arg(m_systemFunctions.getName(level)));
        return false;
    }
    // The new record is in force at once; a level the operator has open (he
    // changes its password from inside it) stays open, so the menu he is in,
    // and the wheel's place in it, stay as they are.
    const bool wasOpen = !m_systemFunctions.isLocked(level);
    m_systemFunctions.setPasswordRecord(level, record);
    if (wasOpen)
        m_systemFunctions.MenuEntriesBase::unlock(level);
    logLine(LL_Info, "INF", "changeMenuPassword",
            QStringLiteral("Password of %1 menu changed").arg(m_systemFunctions.getName(level)));
    return true;
}

bool DataModelBase::reloadPasswordRecords()
{
    return m_systemFunctions.reloadPasswordRecords();
}

// --- Calibration mode ----------------------------------------------------

bool DataModelBase::isCalibrationMode() const
{
    return m_calibrationMode.load();
}

void DataModelBase::setCalibrationMode(bool active)
{
    // The value is stored before the signal, so a slot that asks isCalibrationMode sees the new
    // state. Unlike setUSBState, this emits on every call, also when the value stays the same.
    m_calibrationMode.store(active);
    emit calibrationModeChanged(active);
}

// --- Phases ------------------------------------------------------------------

PhaseState *DataModelBase::getPhaseState() const
{
    return m_pPhaseState;
}

void DataModelBase::setShowGroundState(bool show)
{
    // The property is addressed by its name as text, so renaming it in PhaseState would still
    // compile here but no longer reach it.
    m_pPhaseState->setProperty("showGroundState", show);
}

void DataModelBase::setPhaseSelect(IPhaseSelect *select)
{
    m_pPhaseSelect.store(select);
}

IPhaseSelect *DataModelBase::getPhaseSelect() const
{
    return m_pPhaseSelect.load();
}

// --- Measurement history -------------------------------------------------

QAbstractItemModel *DataModelBase::getHistoryModel() const
{
    QMutexLocker locker(&m_objectsMutex);
    return m_pHistoryModel;
}

void DataModelBase::setHistoryModel(QAbstractItemModel *model)
{
    QAbstractItemModel *previous = nullptr;
    {
        // Only the pointer exchange runs under the lock. The delete follows after it is released,
        // because QMutex is not recursive and a destructor that led back to getHistoryModel would
        // otherwise block forever.
        QMutexLocker locker(&m_objectsMutex);
        previous = m_pHistoryModel;
        m_pHistoryModel = model;
    }
    // Installing the model that is already installed must not delete it, since m_pHistoryModel
    // still points to it.
    if (previous != model)
        delete previous;
}

// --- System information --------------------------------------------------

std::shared_ptr<SystemInfo> DataModelBase::systemInfo() const
{
    // Hands out a counted copy. The accessors below call into the object after the lock is
    // released, and their copy keeps it alive until the call returns even if setSystemInfo
    // replaces it meanwhile.
    QMutexLocker locker(&m_objectsMutex);
    return m_systemInfo;
}

SystemInfo *DataModelBase::getSystemInfo() const
{
    // The temporary reference ends with this statement, so the raw pointer is kept alive by
    // m_systemInfo alone and is valid until a different object is set. Code inside this class
    // should prefer systemInfo().
    return systemInfo().get();
}

void DataModelBase::setSystemInfo(SystemInfo *info)
{
    if (!info)
        return; // the accessors below rely on an object being there
    QMutexLocker locker(&m_objectsMutex);
    // Resetting to the pointer already held would delete the object and keep a dangling pointer,
    // hence the comparison.
    if (m_systemInfo.get() != info)
        m_systemInfo.reset(info);
}

QString DataModelBase::getHardwareId() const
{
    return systemInfo()->getHardwareId();
}

QString DataModelBase::getMACAddress() const
{
    return systemInfo()->getMacAddress();
}

QString DataModelBase::getSerialNumber() const
{
    return systemInfo()->getSerialNumber();
}

bool DataModelBase::setSerialNumber(const QString &serial)
{
    return systemInfo()->setSerialNumber(serial);
}

QString DataModelBase::getVersionByCode(int code, int detail) const
{
    return systemInfo()->getVersionByType(code, detail);
}

QString DataModelBase::getVersionByName(const QString &name, int detail) const
{
    return systemInfo()->getVersion(name, detail);
}

bool DataModelBase::enableStealthBoot(bool enable)
{
    return systemInfo()->setStealthBoot(enable);
}

// --- Display settings ----------------------------------------------------

QVariant DataModelBase::getDisplaySetting(int index) const
{
    return m_displaySettings.getValue(index);
}

void DataModelBase::setDisplaySetting(int index, const QVariant &value)
{
    m_displaySettings.setValue(index, value);
}

void DataModelBase::loadDisplaySettings()
{
    m_displaySettings.loadSettings();
}

// --- Language ------------------------------------------------------------------

QString DataModelBase::getCurrentLanguage() const
{
    // Read from the store at each call, with no cached copy. An empty answer counts as not
    // determined, is logged and is passed on as an empty string.
    const QString language = store()->getDefaultValue(kGeneral, kLanguage);
    if (language.isEmpty()) {
        logLine(LL_Warning, "WARN", "getCurrentLanguage",
                QStringLiteral("Cannot determine language"));
        return QString();
    }
    return language;
}

QString DataModelBase::getLanguageToLoad() const
{
    const QString language = getCurrentLanguage();
    return language.isEmpty() ? QStringLiteral("English") : language;
}

void DataModelBase::setCurrentLanguage(const QString &language)
{
    if (!store()->setDefaultValue(kGeneral, kLanguage, language))
        logLine(LL_Error, "ERR", "setCurrentLanguage",
                QStringLiteral("Cannot save language in configuration file"));
}

QString DataModelBase::languageCode(const QString &language)
{
    // Built once at the first call; C++ makes that initialisation thread-safe, and the table is
    // only read afterwards. The keys must match the stored language names exactly: "German" gives
    // "de", while "german" gives an empty string.
    static const QHash<QString, QString> codes = {
            {QStringLiteral("English"), QStringLiteral("en")},
            {QStringLiteral("German"), QStringLiteral("de")},
            {QStringLiteral("French"), QStringLiteral("fr")},
            {QStringLiteral("Norwegian"), QStringLiteral("no")},
            {QStringLiteral("Italian"), QStringLiteral("it")},
            {QStringLiteral("Polish"), QStringLiteral("pl")},
            {QStringLiteral("Spanish"), QStringLiteral("es")},
            {QStringLiteral("Russian"), QStringLiteral("ru")},
            {QStringLiteral("Romanian"), QStringLiteral("ro")},
            {QStringLiteral("Bulgarian"), QStringLiteral("bg")},
            {QStringLiteral("Czech"), QStringLiteral("cs")},
            {QStringLiteral("Croatian"), QStringLiteral("hr")},
            {QStringLiteral("Serbian"), QStringLiteral("sr")},
            {QStringLiteral("Swedish"), QStringLiteral("sv")},
            {QStringLiteral("Slovenian"), QStringLiteral("sl")},
            {QStringLiteral("Arab"), QStringLiteral("ar")},
            {QStringLiteral("Chinese"), QStringLiteral("zh")},
            {QStringLiteral("Hungarian"), QStringLiteral("hu")},
            {QStringLiteral("Dutch"), QStringLiteral("nl")},
            {QStringLiteral("Greece"), QStringLiteral("el")},
            {QStringLiteral("Portuguese"), QStringLiteral("pt")},
            {QStringLiteral("slovakian"), QStringLiteral("sk")},
            {QStringLiteral("Danish"), QStringLiteral("da")},
            {QStringLiteral("Japanese"), QStringLiteral("ja")},
            {QStringLiteral("Turkish"), QStringLiteral("tr")},
            {QStringLiteral("Lithuanian"), QStringLiteral("lt")},
            {QStringLiteral("Hebrew"), QStringLiteral("he")},
    };
    return codes.value(language);
}

QString DataModelBase::getCurrentLanguageCode() const
{
    // Does not use the fallback of getLanguageToLoad: with no language stored, that method returns
    // "English" while this one returns an empty string, not "en".
    return languageCode(getCurrentLanguage());
}

// --- Value lists -----------------------------------------------------------------

void DataModelBase::addConfigList(const QString &path, const QStringList &values)
{
    QMutexLocker locker(&m_listsMutex);
    // A second call with the same path replaces the earlier list; the values are not merged.
    m_configLists.insert(path, values);
}

bool DataModelBase::hasConfigList(const QString &path) const
{
    QMutexLocker locker(&m_listsMutex);
    return m_configLists.contains(path);
}

QStringList DataModelBase::getConfigList(const QString &path) const
{
    {
        QMutexLocker locker(&m_listsMutex);
        const auto it = m_configLists.constFind(path);
        // A list that was registered empty is returned without a warning, since only a missing
        // path counts as an error. The lock ends with this block, so the warning below is printed
        // without it.
        if (it != m_configLists.constEnd())
            return it.value();
    }
    qWarning("Configlist %s is empty! Maybe you forgot to add it to the DatamodelBase by using the "
             "function "
             "addConfigList(QString, QStringList)",
             path.toLocal8Bit().constData());
    return QStringList();
}

QString DataModelBase::getPlottingColors() const
{
    QString colors;
    {
        QMutexLocker locker(&m_listsMutex);
        // Two defaults are nested: a missing list becomes an empty one, and an empty list yields
        // "Standard". Otherwise the first registered entry is taken.
        colors = m_configLists.value(kPlottingColorsPath).value(0, QStringLiteral("Standard"));
    }
    // The configuration is asked after the mutex is released. The colours found above go in as the
    // starting value and are returned unchanged when no configuration is registered.
    if (IConfigBase *config = getConfig())
        config->getStringDefault(nullptr, kPlottingColorsPath, colors, kPlottingColorsPath);
    return colors;
}

// --- Flags of the configuration store -----------------------------------------

bool DataModelBase::isScreenshotFunctionEnabled() const
{
    // Without a registered configuration the function counts as switched off.
    bool enabled = false;
    if (IConfigBase *config = getConfig())
        config->getBoolDefault(nullptr, kScreenshotPath, enabled);
    return enabled;
}

void DataModelBase::setScreenshotsEnabled(bool enable, bool store)
{
    // With store false the switch is only announced: listeners get the signal, but
    // isScreenshotFunctionEnabled reads the configuration and does not reflect it.
    if (store) {
        if (IConfigBase *config = getConfig())
            config->setBool(nullptr, kScreenshotPath, enable);
    }
    emit screenshotsEnabledChanged(enable);
}

bool DataModelBase::isRCVersion(bool defaultValue) const
{
    // The caller's default is the answer when no configuration is registered.
    bool value = defaultValue;
    if (IConfigBase *config = getConfig())
        config->getBoolDefault(nullptr, kRCVersionPath, value);
    return value;
}

// --- Configuration wizard ------------------------------------------------------

void DataModelBase::setWizard(IWizardModel *wizard)
{
    QMutexLocker locker(&m_objectsMutex);
    // As with the system information, resetting to the same pointer would delete the model still
    // in use.
    if (m_pWizard.get() != wizard)
        m_pWizard.reset(wizard);
}

IWizardModel *DataModelBase::getWizard()
{
    // Held through the whole load, so two threads cannot both find the model empty and fill it at
    // once. For the same reason the model's isEmpty and load must not call back into methods that
    // take m_objectsMutex, such as getSystemInfo or getHistoryModel, or the thread would block on
    // itself.
    QMutexLocker locker(&m_objectsMutex);
    IWizardModel *wizard = m_pWizard.get();
    // Returns early for null, when no model is installed, and for a model that already has
    // content, so a filled wizard is not read again.
    if (!wizard || !wizard->isEmpty())
        return wizard;

    // The file is named after the application: with the application name "device" it is device.wiz
    // in the system directory.
    const QString fileName = GlobalFuncs::getPath(GlobalFuncs::PT_SystemDir) + QLatin1Char('/') +
                             QCoreApplication::applicationName() + QStringLiteral(".wiz");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Wizard not found at %s", qPrintable(fileName));
    } else if (!wizard->load(&file)) {
        qWarning("Wizard load error");
    }
    // The model is returned even when the file is missing or cannot be loaded. As long as it
    // remains empty, the next call tries the file again, so one that turns up later is still
    // picked up.
    return wizard;
}

void DataModelBase::setWizardKeys(const QStringList &paths)
{
    QMutexLocker locker(&m_wizardKeysMutex);
    // Replaces the whole set rather than adding to it, and duplicate paths collapse into one.
    m_wizardKeys = QSet<QString>(paths.cbegin(), paths.cend());
}

void DataModelBase::saveWizardToConfiguration(IWizardModel *wizard)
{
    if (!wizard)
        return;
    const QList<WizardConfiguration::Entry> entries =
            WizardConfiguration::entries(wizard->answerMap(false));
    // The set is copied so that the lock is not held while the configuration is written. A call of
    // setWizardKeys during the write affects only the next save, and with no keys set the allowed
    // set is empty.
    QSet<QString> allowed;
    {
        QMutexLocker locker(&m_wizardKeysMutex);
        allowed = m_wizardKeys;
    }
    // The answers come from a file on the stick: only the device's wizard keys
    // reach the configuration.
    WizardConfiguration::apply(getConfig(), entries, allowed);
}
