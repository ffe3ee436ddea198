/*
 * Checks DataModelBase as the place where settings, menu locks, password records, display values
 * and the wizard meet. The test cases usually build a FrameTest::MemoryStore first and a model on
 * top of it, change something through the model, and then look at the emitted signals, at the
 * store's raw contents and at the getters. Where a case needs a process-wide registration, a small
 * guard object sets the global pointer and clears it at scope exit, so it is declared after the
 * object it registers. Two cases build a second model on the same storage to stand for a restart,
 * which separates what was persisted from what only lived in memory. LogCapture is shared by the
 * cases that compare log lines, so they clear it before acting.
 */
#include "ConfigAccessXML.h"
#include "DBBase.h"
#include "DataModelBase.h"
#include "FrameTestSupport.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "ISystemFunctionSwitches.h"
#include "LogCapture.h"
#include "PhaseSelect.h"
#include "PhaseState.h"
#include "SystemInfo.h"
#include "TestDeviceRoot.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using SF = SystemFunctions;

namespace {

// Registers a configuration store for one test and removes it again.
struct ConfigRegistration
{
    ConfigAccessXML config;
    ConfigRegistration() { setConfig(&config); }
    // The destructor body runs before the member config is destroyed, so the global pointer is
    // cleared while the store it names still exists.
    ~ConfigRegistration() { setConfig(nullptr); }
};

// Registers a settings database for one test and removes it again, also when
// the test stops early.
struct DatabaseRegistration
{
    // Holds only a registration, not ownership: declare the guard after the database, so that
    // reverse destruction order clears the global pointer first and the database goes second.
    explicit DatabaseRegistration(DBBase *db) { setDBBase(db); }
    ~DatabaseRegistration() { setDBBase(nullptr); }
};

// Registers a model as the global core data model and removes it at scope exit. The model stays
// the caller's and has to be declared before the guard; otherwise the registry would for a moment
// point at a destroyed model.
struct ModelRegistration
{
    explicit ModelRegistration(DataModelBase *model) { setCoreDataModel(model); }
    ~ModelRegistration() { setCoreDataModel(nullptr); }
};

// Makes ownership and argument passing visible: the destructor adds one to a counter owned by the
// test, and the version getters answer with their own arguments. The counter has to outlive each
// instance, because the last one is destroyed together with the model that holds it.
class VersionInfo : public SystemInfo
{
public:
    explicit VersionInfo(int *destroyed)
        : m_destroyed(destroyed)
    { }
    ~VersionInfo() override { ++*m_destroyed; }
    QString getVersionByType(int code, int detail) override
    {
        return QStringLiteral("type %1/%2").arg(code).arg(detail);
    }
    QString getVersion(const QString &component, int detail) override
    {
        return QStringLiteral("name %1/%2").arg(component).arg(detail);
    }

private:
    int *m_destroyed;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase once before
// them. A slot ending in _data fills the table for the slot of the same name, which then runs once
// per row. Adding a case means a declaration here as well as the definition below.
class TestDataModelBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void usbStateAnnouncesEachChangeOnce();
    void calibrationModeAlwaysAnnounces();
    void languageCodes_data();
    void languageCodes();
    void currentLanguage();
    void valueLists();
    void plottingColorsCreateTheValue();
    void screenshotFlag();
    void rcVersion();
    void displaySettingsAreRelayed();
    void systemFunctionSwitches();
    void foreignRegistrationsAreNotUsed();
    void lockAndUnlockSlots();
    void logLines();
    void passwordsAndRecordsAreNeverLogged();
    void settingsDatabaseBacksTheMenuAndLanguage();
    void typedPasswordsAreChecked();
    void olderRecordStoredAnewAtUnlock_data();
    void olderRecordStoredAnewAtUnlock();
    void changedPasswordTakesEffectAtOnce();
    void failedPasswordStoreKeepsTheOldRecord();
    void reloadAfterAnotherComponentStored();
    void ownedObjectsAreReplaced();
    void phaseSelectorAndGroundState();
    void operatingModeGoesThroughTheTable();
    void wizardLoadsFromTheStick();
    void wizardAnswersOnlyForAllowedKeys();
};

void TestDataModelBase::initTestCase()
{
    FrameTest::installTaggedIcons();
    LogCapture::instance();
}

// Pins down the state right after construction, before anyone has set anything: no USB stick, no
// calibration, a phase state and a system info already present, but no phase selector until one is
// handed in.
void TestDataModelBase::construction()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QCOMPARE(model.getUSBState(), USB_None);
    QVERIFY(!model.isCalibrationMode());
    QVERIFY(model.getPhaseState());
    QCOMPARE(model.getPhaseState()->phaseCount(), 3);
    QVERIFY(!model.getPhaseSelect());
    QVERIFY(model.getSystemInfo());
    QCOMPARE(model.dataModelObject(), static_cast<QObject *>(&model));
    QCOMPARE(model.getConfigList(QStringLiteral("/General/PlottingColors")),
             (QStringList {QStringLiteral("Standard"), QStringLiteral("Malvon")}));
    // The types are looked up by their text, exactly as queued calls and signal arguments name
    // them. An unregistered name gives UnknownType, and a queued call carrying that type could not
    // copy its argument.
    for (const char *name :
         {"eDisplayType", "OperatingModes::eOperatingMode", "SystemFunctions::eSysFunc",
          "eUSBState", "IPhaseSelect::Phases", "eExtPortDates"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    // The count is a fixed expectation: adding or removing a system function means changing it
    // here, and also in systemFunctionSwitches, which uses 37 as the first number out of range.
    QCOMPARE(model.getSystemFunctions()->count(), 37);
    QVERIFY(model.getSystemFunctions()->isLocked(SF::Service));
}

// The signal reports transitions, with the old state first and the new one second. Of the four
// calls only two change anything: None to None is silent, None to NotMounted and NotMounted to
// Mounted are announced, and the repeated Mounted is silent again.
void TestDataModelBase::usbStateAnnouncesEachChangeOnce()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QSignalSpy spy(&model, &DataModelBase::USBStateChanged);
    model.setUSBState(USB_None);
    QCOMPARE(spy.count(), 0);
    model.setUSBState(USB_NotMounted);
    model.setUSBState(USB_Mounted);
    model.setUSBState(USB_Mounted);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).value<eUSBState>(), USB_None);
    QCOMPARE(spy.at(0).at(1).value<eUSBState>(), USB_NotMounted);
    QCOMPARE(spy.at(1).at(0).value<eUSBState>(), USB_NotMounted);
    QCOMPARE(spy.at(1).at(1).value<eUSBState>(), USB_Mounted);
    QCOMPARE(model.getUSBState(), USB_Mounted);
}

// Unlike the USB state, calibration mode is announced on every set, even when the value stays the
// same: the first call sets false on a model that is already false and still counts as one of the
// two signals.
void TestDataModelBase::calibrationModeAlwaysAnnounces()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QSignalSpy spy(&model, &DataModelBase::calibrationModeChanged);
    model.setCalibrationMode(false);
    model.setCalibrationMode(true);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QVERIFY(model.isCalibrationMode());
}

// The lookup is exact and case-sensitive, and the names are the ones the table knows, not the
// usual English ones: "Greece" gives "el" while "Greek" gives nothing, and "slovakian" is known
// only in lower case. An unknown or empty name answers an empty code rather than a fallback
// language.
void TestDataModelBase::languageCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("English") << "English"
                             << "en";
    QTest::newRow("Greece") << "Greece"
                            << "el";
    QTest::newRow("Arab") << "Arab"
                          << "ar";
    QTest::newRow("slovakian (lower case)") << "slovakian"
                                            << "sk";
    QTest::newRow("Slovakian") << "Slovakian"
                               << "";
    QTest::newRow("english") << "english"
                             << "";
    QTest::newRow("Greek") << "Greek"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDataModelBase::languageCodes()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    // Each row goes two ways: directly through the static lookup, and through the model, which has
    // to store the name and read it back before translating it. Both must agree, also for names
    // without a code.
    QCOMPARE(DataModelBase::languageCode(name), code);

    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    model.setCurrentLanguage(name);
    QCOMPARE(model.getCurrentLanguageCode(), code);
}

// The language lives in the store under the pair General and Language, with an empty string as
// long as nothing is stored. When the store refuses the write, the getter must keep answering the
// last language that was really saved, here German and not French.
void TestDataModelBase::currentLanguage()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QCOMPARE(model.getCurrentLanguage(), QString());
    model.setCurrentLanguage(QStringLiteral("German"));
    QCOMPARE(store.defaults.value(qMakePair(QStringLiteral("General"), QStringLiteral("Language"))),
             QStringLiteral("German"));
    QCOMPARE(model.getCurrentLanguage(), QStringLiteral("German"));

    store.failWrites = true;
    model.setCurrentLanguage(QStringLiteral("French"));
    QCOMPARE(model.getCurrentLanguage(), QStringLiteral("German"));
}

// Asking whether a list exists is separate from fetching it: fetching an unknown path answers an
// empty list and prints a warning. ignoreMessage also demands that warning, so the text has to
// match character by character.
void TestDataModelBase::valueLists()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QVERIFY(!model.hasConfigList(QStringLiteral("/Device/Nothing")));
    QTest::ignoreMessage(QtWarningMsg, "Configlist /Device/Nothing is empty! Maybe you forgot to "
                                       "add it to the DatamodelBase by "
                                       "using the function addConfigList(QString, QStringList)");
    QVERIFY(model.getConfigList(QStringLiteral("/Device/Nothing")).isEmpty());

    model.addConfigList(QStringLiteral("/Device/List"), {QStringLiteral("a"), QStringLiteral("b")});
    // Adding a list under a path already in use replaces it. After {a, b} and then {c} the result
    // is {c}, not {a, b, c}.
    model.addConfigList(QStringLiteral("/Device/List"), {QStringLiteral("c")});
    QVERIFY(model.hasConfigList(QStringLiteral("/Device/List")));
    QCOMPARE(model.getConfigList(QStringLiteral("/Device/List")),
             QStringList {QStringLiteral("c")});

    // The configuration keys reach it through the core's interface.
    const ICoreDataModel *core = &model;
    QCOMPARE(core->getConfigList(QStringLiteral("/Device/List")),
             QStringList {QStringLiteral("c")});
}

// Reading the plotting colors has a side effect once a configuration is registered: the missing
// value is created with its default. Without a configuration the getter answers the default and
// has nowhere to keep it.
void TestDataModelBase::plottingColorsCreateTheValue()
{
    TestDeviceRoot root;
    QVERIFY(GlobalFuncs::ensureDirectories());
    QVERIFY(root.isValid());
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QCOMPARE(model.getPlottingColors(), QStringLiteral("Standard"));

    ConfigRegistration registration;
    QCOMPARE(model.getPlottingColors(), QStringLiteral("Standard"));
    QString stored;
    // Reads past the model, straight from the configuration, to prove that the getter above has
    // written the entry. RC_Ok here means that the key now exists.
    QCOMPARE(registration.config.getString(nullptr, QStringLiteral("/General/PlottingColors"),
                                           stored),
             int(IConfigBase::RC_Ok));
    QCOMPARE(stored, QStringLiteral("Standard"));

    registration.config.setString(nullptr, QStringLiteral("/General/PlottingColors"),
                                  QStringLiteral("Malvon"));
    QCOMPARE(model.getPlottingColors(), QStringLiteral("Malvon"));
}

void TestDataModelBase::screenshotFlag()
{
    TestDeviceRoot root;
    QVERIFY(GlobalFuncs::ensureDirectories());
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QSignalSpy spy(&model, &DataModelBase::screenshotsEnabledChanged);

    // Without a configuration store: the default, and still the signal.
    QVERIFY(!model.isScreenshotFunctionEnabled());
    // With no configuration registered the value cannot be kept, but listeners must still hear of
    // the switch, so the signal is counted even here.
    model.setScreenshotsEnabled(true, true);
    QCOMPARE(spy.count(), 1);

    ConfigRegistration registration;
    QVERIFY(!model.isScreenshotFunctionEnabled());
    // The second argument decides whether the value is stored. With false the signal carries true
    // while the stored flag stays off, so a listener and a later reader of the flag can see
    // different values on purpose.
    model.setScreenshotsEnabled(true, false);
    QVERIFY(!model.isScreenshotFunctionEnabled());
    QCOMPARE(spy.count(), 2);
    QVERIFY(spy.last().at(0).toBool());

    // Leaving out the second argument stores the value, which is why the flag reads back as on
    // only after this call.
    model.setScreenshotsEnabled(true);
    QVERIFY(model.isScreenshotFunctionEnabled());
    QCOMPARE(spy.count(), 3);
}

// The argument is only a default for the case that nothing is stored. Without a configuration each
// call answers its own argument. With one, the first call stores true, and the later call with
// false gets the stored true back.
void TestDataModelBase::rcVersion()
{
    TestDeviceRoot root;
    QVERIFY(GlobalFuncs::ensureDirectories());
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QVERIFY(model.isRCVersion(true));
    QVERIFY(!model.isRCVersion(false));

    ConfigRegistration registration;
    QVERIFY(model.isRCVersion(true));
    // Stored with the first caller's default.
    QVERIFY(model.isRCVersion(false));
}

// Loading from an empty store still emits brightness, backlight and display type once each, so
// that listeners get a starting value. A later set emits only the signal concerned here, taking
// the brightness count from 1 to 2, and also writes to the store.
void TestDataModelBase::displaySettingsAreRelayed()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QSignalSpy brightness(&model, &DataModelBase::brightnessChanged);
    QSignalSpy backlight(&model, &DataModelBase::backlightChanged);
    QSignalSpy type(&model, &DataModelBase::displayTypeChanged);

    model.loadDisplaySettings();
    QCOMPARE(brightness.count(), 1);
    QCOMPARE(backlight.count(), 1);
    QCOMPARE(type.count(), 1);

    model.setDisplaySetting(DisplaySettings::IndexBrightness, 3);
    QCOMPARE(brightness.count(), 2);
    QCOMPARE(brightness.last().at(0).value<short>(), short(3));
    QCOMPARE(model.getDisplaySetting(DisplaySettings::IndexBrightness).toInt(), 3);
    QVERIFY(!store.getDefaultValue(QStringLiteral("Display"), QStringLiteral("Brightness"))
                     .isEmpty());
}

void TestDataModelBase::systemFunctionSwitches()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    // The leading :: is needed: inside this member function the slot of the same name would hide
    // the free function. Before a model is registered the free function answers null, so callers
    // have to check its result.
    QVERIFY(!::systemFunctionSwitches());
    ModelRegistration registration(&model);
    QCOMPARE(getDataModel(), &model);

    ISystemFunctionSwitches *switches = ::systemFunctionSwitches();
    QVERIFY(switches);
    QVERIFY(switches->isSystemFunctionEnabled(ISystemFunctionSwitches::SysFuncBrightness));
    // The change is made on the model's own function table and read back through the global
    // interface, which shows that the interface looks at the live table and not at a copy taken at
    // registration.
    model.getSystemFunctions()->setEnabled(SF::Brightness, false);
    QVERIFY(!switches->isSystemFunctionEnabled(ISystemFunctionSwitches::SysFuncBrightness));
    QVERIFY(switches->isSystemFunctionEnabled(ISystemFunctionSwitches::SysFuncBacklight));
    // Numbers outside the table answer "not enabled" instead of reaching past its ends: 37 equals
    // the number of functions and is therefore one beyond the last index, and -1 lies before the
    // first.
    QVERIFY(!switches->isSystemFunctionEnabled(37));
    QVERIFY(!switches->isSystemFunctionEnabled(-1));
}

// The password levels are nested. Opening QRX opens Service and Administration with it; locking
// Service takes Administration along but leaves QRX alone. The queued call below spells out
// SystemFunctions::eSysFunc, because Q_ARG turns the type into text that has to match the slot's
// signature, which the SF alias would not.
void TestDataModelBase::lockAndUnlockSlots()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    const SystemFunctions *menu = model.getSystemFunctions();
    model.unlockSystemFunction(SF::QRX);
    QVERIFY(!menu->isLocked(SF::QRX));
    QVERIFY(!menu->isLocked(SF::Service));
    QVERIFY(!menu->isLocked(SF::Administration));

    // Locking Service again while QRX stays open, then again: still locked.
    model.lockSystemFunction(SF::Service);
    // The second lock must not toggle: locking a level that is already locked leaves it and the
    // level below it locked.
    model.lockSystemFunction(SF::Service);
    QVERIFY(menu->isLocked(SF::Service));
    QVERIFY(menu->isLocked(SF::Administration));
    QVERIFY(!menu->isLocked(SF::QRX));

    // Through a queued connection, as the main window reaches it.
    QMetaObject::invokeMethod(&model, "unlockSystemFunction", Qt::QueuedConnection,
                              Q_ARG(SystemFunctions::eSysFunc, SF::Administration));
    // A queued call runs only when the event loop turns, so the check has to wait. QTRY_VERIFY
    // processes events until the condition holds; a plain QVERIFY would look before the slot had
    // run.
    QTRY_VERIFY(!menu->isLocked(SF::Administration));
    QVERIFY(menu->isLocked(SF::Service));

    // Neither value names a menu entry. Nothing is compared afterwards; the calls only have to
    // return without reaching outside the table.
    model.lockSystemFunction(SF::SysFuncNone);
    model.unlockSystemFunction(static_cast<SF::eSysFunc>(-5));
}

// Log lines are written for real changes only, and for the level that was asked for: locking
// Service also locks Administration, yet only the Service line appears. Six actions that could log
// therefore leave four lines, in the order of the calls.
void TestDataModelBase::logLines()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    LogCapture &log = LogCapture::instance();
    log.clear();

    model.unlockSystemFunction(SF::QRX);
    model.unlockSystemFunction(SF::QRX); // already open: no line
    model.lockSystemFunction(SF::Service);
    model.lockSystemFunction(SF::Service); // already locked: no line
    QVERIFY(model.getSystemFunctions()->isLocked(SF::Administration));
    QVERIFY(!model.getSystemFunctions()->isLocked(SF::QRX));

    QCOMPARE(model.getCurrentLanguage(), QString());
    store.failWrites = true;
    model.setCurrentLanguage(QStringLiteral("German"));

    // The captured lines are read only after sync has succeeded, so that the comparison does not
    // run ahead of lines still on their way.
    QVERIFY(log.sync());
    QCOMPARE(log.lines(QStringLiteral("DataModelBase")),
             (QStringList {
                     QStringLiteral("8 DBG DataModelBase::unlockSystemFunction Unlocking QRX menu"),
                     QStringLiteral("8 DBG DataModelBase::lockSystemFunction Locking Service menu"),
                     QStringLiteral(
                             "3 WARN DataModelBase::getCurrentLanguage Cannot determine language"),
                     QStringLiteral(
                             "2 ERR DataModelBase::setCurrentLanguage Cannot save language in "
                             "configuration file")}));
}

// Runs the paths that handle password text (wrong guess, unlock, change, failed change, reload)
// and then searches the complete log, not just the lines of this class, for passwords and for
// parts of the records.
void TestDataModelBase::passwordsAndRecordsAreNeverLogged()
{
    FrameTest::MemoryStore store;
    const QString oldRecord = GlobalFuncs::makePasswordRecord(QStringLiteral("Oldsecret"));
    store.passwords.insert(QStringLiteral("admin_menu"), oldRecord);
    DataModelBase model(&store);
    LogCapture &log = LogCapture::instance();
    log.clear();

    QVERIFY(!model.unlockWithPassword(SF::Administration, QStringLiteral("Wrongguess")));
    QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("Oldsecret")));
    QVERIFY(model.changeMenuPassword(SF::Administration, QStringLiteral("Newsecret")));
    // The new record is taken before writes are made to fail. The failed change that follows
    // stores nothing, so only its typed password is left to search for.
    const QString newRecord = store.passwords.value(QStringLiteral("admin_menu"));
    store.failWrites = true;
    QVERIFY(!model.changeMenuPassword(SF::Administration, QStringLiteral("Failedsecret")));
    QVERIFY(model.reloadPasswordRecords());

    QVERIFY(log.sync());
    const QStringList lines = log.lines();
    QVERIFY(!lines.isEmpty()); // the wrong password and the change are reported
    // A record has a salt before the first colon and the derived value behind it. Both are
    // searched for separately, since a line holding just one of them would not contain the whole
    // record.
    const QStringList secrets {QStringLiteral("Wrongguess"),
                               QStringLiteral("Oldsecret"),
                               QStringLiteral("Newsecret"),
                               QStringLiteral("Failedsecret"),
                               oldRecord.section(QLatin1Char(':'), 0, 0),
                               oldRecord.section(QLatin1Char(':'), 1),
                               newRecord.section(QLatin1Char(':'), 0, 0),
                               newRecord.section(QLatin1Char(':'), 1)};
    for (const QString &line : lines) {
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

void TestDataModelBase::settingsDatabaseBacksTheMenuAndLanguage()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/appdata")));
    // The database is already open when its constructor returns, so the device root and its folder
    // have to be in place before this line.
    auto db = std::make_unique<DBBase>();
    QVERIFY(db->isOpen());
    QVERIFY(db->setPassword(QStringLiteral("service_menu"),
                            GlobalFuncs::makePasswordRecord(QStringLiteral("service"))));
    DatabaseRegistration registration(db.get());
    {
        // No store of its own: the registered database.
        DataModelBase model;
        QCOMPARE(model.getSystemFunctions()->getPassword(SF::Service),
                 db->getPassword(QStringLiteral("service_menu")));
        QVERIFY(model.unlockWithPassword(SF::Service, QStringLiteral("service")));

        QVERIFY(model.changeMenuPassword(SF::Administration, QStringLiteral("admin")));
        QVERIFY(GlobalFuncs::checkPassword(QStringLiteral("admin"),
                                           db->getPassword(QStringLiteral("admin_menu"))));
        // Opened through the Service level, it stays open.
        QVERIFY(!model.getSystemFunctions()->isLocked(SF::Administration));
        // Administration was opened by the Service password and is still open. It has to be locked
        // first, otherwise the unlock below would say nothing about the newly stored admin
        // password.
        model.lockSystemFunction(SF::Administration);
        QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("admin")));

        model.setCurrentLanguage(QStringLiteral("Greece"));
        QCOMPARE(db->getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")),
                 QStringLiteral("Greece"));
        QCOMPARE(model.getCurrentLanguageCode(), QStringLiteral("el"));
    }
    {
        // The next start reads the changed record; the levels are locked again.
        DataModelBase model;
        QVERIFY(model.getSystemFunctions()->isLocked(SF::Administration));
        QVERIFY(!model.unlockWithPassword(SF::Administration, QStringLiteral("wrong")));
        QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("admin")));
    }
}

// Passwords are compared with regard to case, a failed attempt leaves the level locked, and a
// function without a password of its own, such as Setup, is not opened by an empty password. The
// right Service password opens Administration as well.
void TestDataModelBase::typedPasswordsAreChecked()
{
    FrameTest::MemoryStore store;
    store.passwords.insert(QStringLiteral("service_menu"),
                           GlobalFuncs::makePasswordRecord(QStringLiteral("service")));
    DataModelBase model(&store);
    QVERIFY(!model.unlockWithPassword(SF::Service, QStringLiteral("Service")));
    QVERIFY(model.getSystemFunctions()->isLocked(SF::Service));
    QVERIFY(!model.unlockWithPassword(SF::Setup, QString()));
    QVERIFY(model.unlockWithPassword(SF::Service, QStringLiteral("service")));
    QVERIFY(!model.getSystemFunctions()->isLocked(SF::Service));
    QVERIFY(!model.getSystemFunctions()->isLocked(SF::Administration));
}

// Both rows derive from the same password, "service", so the test body can unlock either record
// with the same text. The second row wraps the first one's record.
void TestDataModelBase::olderRecordStoredAnewAtUnlock_data()
{
    QTest::addColumn<QString>("older");
    const QString legacy =
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("service"), QString());
    QTest::newRow("salted SHA-1") << legacy;
    QTest::newRow("wrapped, as shipped") << GlobalFuncs::wrapLegacyPasswordRecord(legacy);
}

// A record of the older form (salted SHA-1), or one shipped alike on every
// device (wrapped), opens once; the password just proven is stored with the
// key derivation and a salt of its own, which opens from then on.
void TestDataModelBase::olderRecordStoredAnewAtUnlock()
{
    QFETCH(QString, older);
    FrameTest::MemoryStore store;
    store.passwords.insert(QStringLiteral("service_menu"), older);
    {
        DataModelBase model(&store);
        QVERIFY(!model.unlockWithPassword(SF::Service, QStringLiteral("wrong")));
        // A wrong password must leave the older record untouched. Only a password that has just
        // been proven may be used for a new record, because the model knows no plain text
        // otherwise.
        QCOMPARE(store.passwords.value(QStringLiteral("service_menu")), older);
        QVERIFY(model.unlockWithPassword(SF::Service, QStringLiteral("service")));
    }
    const QString stored = store.passwords.value(QStringLiteral("service_menu"));
    QVERIFY(!GlobalFuncs::isLegacyPasswordRecord(stored));
    QVERIFY(!GlobalFuncs::isWrappedPasswordRecord(stored));
    QVERIFY(stored.section(QLatin1Char(':'), 1).size() == 64);
    // The part before the colon has to differ from the older record's: keeping the old salt would
    // leave devices that were shipped with the same record recognisable by it.
    QVERIFY(stored.section(QLatin1Char(':'), 0, 0) != older.section(QLatin1Char(':'), 0, 0));
    DataModelBase next(&store);
    QVERIFY(next.unlockWithPassword(SF::Service, QStringLiteral("service")));
    // The second model unlocks with the converted record and leaves it as it is. A new record at
    // each unlock would mean a needless write every time.
    QCOMPARE(store.passwords.value(QStringLiteral("service_menu")), stored);
}

void TestDataModelBase::changedPasswordTakesEffectAtOnce()
{
    FrameTest::MemoryStore store;
    store.passwords.insert(QStringLiteral("admin_menu"),
                           GlobalFuncs::makePasswordRecord(QStringLiteral("old")));
    DataModelBase model(&store);
    QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("old")));

    QVERIFY(model.changeMenuPassword(SF::Administration, QStringLiteral("new")));
    const QString stored = store.passwords.value(QStringLiteral("admin_menu"));
    QVERIFY(GlobalFuncs::checkPassword(QStringLiteral("new"), stored));
    // The store and the record held in memory have to be the same after a change; if only the
    // store were updated, the old password would go on working until the next start.
    QCOMPARE(model.getSystemFunctions()->getPassword(SF::Administration), stored);
    // Changed from inside the open level: it stays open.
    QVERIFY(!model.getSystemFunctions()->isLocked(SF::Administration));

    model.lockSystemFunction(SF::Administration);
    QVERIFY(!model.unlockWithPassword(SF::Administration, QStringLiteral("old")));
    QVERIFY(model.getSystemFunctions()->isLocked(SF::Administration));
    QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("new")));

    // Only the password levels have a record to change.
    QVERIFY(!model.changeMenuPassword(SF::Setup, QStringLiteral("x")));
    // An empty new password is refused, even though the level is a valid one.
    QVERIFY(!model.changeMenuPassword(SF::Administration, QString()));
}

// The new record counts only once it is stored. If the write fails, the change reports false and
// the record in memory stays the old one; otherwise the new password would work now and stop
// working after a restart.
void TestDataModelBase::failedPasswordStoreKeepsTheOldRecord()
{
    FrameTest::MemoryStore store;
    store.passwords.insert(QStringLiteral("admin_menu"),
                           GlobalFuncs::makePasswordRecord(QStringLiteral("old")));
    DataModelBase model(&store);
    store.failWrites = true;
    QVERIFY(!model.changeMenuPassword(SF::Administration, QStringLiteral("new")));
    QVERIFY(!model.unlockWithPassword(SF::Administration, QStringLiteral("new")));
    QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("old")));
}

void TestDataModelBase::reloadAfterAnotherComponentStored()
{
    FrameTest::MemoryStore store;
    store.passwords.insert(QStringLiteral("admin_menu"),
                           GlobalFuncs::makePasswordRecord(QStringLiteral("old")));
    DataModelBase model(&store);
    QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("old")));

    // Written directly to the store, behind the model's back, as another component would do it.
    // The model takes up the new record through reloadPasswordRecords.
    store.setPassword(QStringLiteral("admin_menu"),
                      GlobalFuncs::makePasswordRecord(QStringLiteral("other")));
    QVERIFY(model.reloadPasswordRecords());
    // The reload closes a level that was open, because it had been opened with a password that is
    // no longer valid.
    QVERIFY(model.getSystemFunctions()->isLocked(SF::Administration));
    QVERIFY(!model.unlockWithPassword(SF::Administration, QStringLiteral("old")));
    QVERIFY(model.unlockWithPassword(SF::Administration, QStringLiteral("other")));

    // A record that vanished locks the level; the old one no longer opens it.
    store.passwords.remove(QStringLiteral("admin_menu"));
    QVERIFY(!model.reloadPasswordRecords());
    QVERIFY(model.getSystemFunctions()->isLocked(SF::Administration));
}

// The model owns what it is given: replacing an object destroys the old one at once, and setting
// the same pointer again must not destroy it. QPointer turns null when its object dies, which is
// how the history model is watched; the system info is watched through the counter.
void TestDataModelBase::ownedObjectsAreReplaced()
{
    FrameTest::MemoryStore store;
    int destroyed = 0;
    {
        DataModelBase model(&store);
        QVERIFY(!model.getHistoryModel());
        QPointer<QStandardItemModel> first = new QStandardItemModel;
        model.setHistoryModel(first);
        model.setHistoryModel(first);
        QVERIFY(first);
        model.setHistoryModel(new QStandardItemModel);
        QVERIFY(!first);

        auto *info = new VersionInfo(&destroyed);
        model.setSystemInfo(info);
        model.setSystemInfo(info);
        QCOMPARE(destroyed, 0);
        QCOMPARE(model.getVersionByCode(7, 1), QStringLiteral("type 7/1"));
        QCOMPARE(model.getVersionByName(QStringLiteral("kernel"), 2),
                 QStringLiteral("name kernel/2"));
        // Null is ignored here and the current system info stays, so the getter keeps answering a
        // usable object.
        model.setSystemInfo(nullptr);
        QCOMPARE(model.getSystemInfo(), static_cast<SystemInfo *>(info));
        model.setSystemInfo(new VersionInfo(&destroyed));
        QCOMPARE(destroyed, 1);
    }
    // The first info died when it was replaced, the second together with the model at the end of
    // the block: 1 + 1 = 2.
    QCOMPARE(destroyed, 2);
}

// The phase selector is only referenced, not owned: it lives on the stack here, and passing null
// takes it out again before it is destroyed.
void TestDataModelBase::phaseSelectorAndGroundState()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    PhaseSelect select;
    model.setPhaseSelect(&select);
    QCOMPARE(model.getPhaseSelect(), static_cast<IPhaseSelect *>(&select));
    model.setShowGroundState(true);
    QVERIFY(model.getPhaseState()->property("showGroundState").toBool());
    model.setPhaseSelect(nullptr);
    QVERIFY(!model.getPhaseSelect());
}

// The operating mode is kept in the one table shared by the process, not in the model, so what
// this test sets is still there for tests that run after it. The slot is called by name with a
// direct connection, so its effect can be checked on the next line.
void TestDataModelBase::operatingModeGoesThroughTheTable()
{
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    OperatingModes *modes = OperatingModes::instance();
    modes->setVisible(OperatingModes::OM_DC, true);
    QSignalSpy spy(modes, &OperatingModes::operatingModeChanged);
    QMetaObject::invokeMethod(&model, "changeOperatingMode", Qt::DirectConnection,
                              Q_ARG(OperatingModes::eOperatingMode, OperatingModes::OM_DC));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(model.getOperatingMode(), OperatingModes::OM_DC);
}

// The wizard is loaded lazily by its getter. Three states are gone through: no file (a warning and
// no load call), an unreadable file (one load call that fails), and a good file (a second load
// call). A failure is not remembered, so the next call tries again; a success ends the reading.
void TestDataModelBase::wizardLoadsFromTheStick()
{
    TestDeviceRoot root;
    QVERIFY(GlobalFuncs::ensureDirectories());
    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    QVERIFY(!model.getWizard());

    auto *wizard = new FrameTest::FakeWizard;
    model.setWizard(wizard);
    const QString fileName = GlobalFuncs::getPath(GlobalFuncs::PT_SystemDir) + QLatin1Char('/') +
                             QCoreApplication::applicationName() + QStringLiteral(".wiz");
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Wizard not found at ") + fileName));
    QCOMPARE(model.getWizard(), static_cast<IWizardModel *>(wizard));
    QCOMPARE(wizard->loadCalls, 0);

    QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();
    QTest::ignoreMessage(QtWarningMsg, "Wizard load error");
    model.getWizard();
    QCOMPARE(wizard->loadCalls, 1);

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<wizard/>");
    file.close();
    model.getWizard();
    QCOMPARE(wizard->loadCalls, 2);
    QVERIFY(!wizard->isEmpty());
    // Loaded: the file is not read again.
    model.getWizard();
    QCOMPARE(wizard->loadCalls, 2);
}

// Wizard answers have the form key=value, with text such as 'true' in quotes. An answer reaches
// the configuration only if its key is in the list of allowed keys and the configuration already
// has that entry.
void TestDataModelBase::wizardAnswersOnlyForAllowedKeys()
{
    TestDeviceRoot root;
    QVERIFY(GlobalFuncs::ensureDirectories());
    ConfigRegistration registration;
    IConfigBase &config = registration.config;
    bool flag = false;
    // The call creates the entry with the passed default, so Boost starts as false and Steps as 5.
    // Both differ from the wizard's answers, so a saved answer can be told from an untouched
    // value.
    QCOMPARE(config.getBoolDefault(nullptr, QStringLiteral("/Device/Boost"), flag),
             int(IConfigBase::RC_Ok));
    long number = 5;
    QCOMPARE(config.getLongDefault(nullptr, QStringLiteral("/Device/Steps"), number, 0, 100, 1),
             int(IConfigBase::RC_Ok));
    QString text = QStringLiteral("old");
    QCOMPARE(config.getStringDefault(nullptr, QStringLiteral("/General/SystemName"), text),
             int(IConfigBase::RC_Ok));

    FrameTest::MemoryStore store;
    DataModelBase model(&store);
    model.setWizardKeys({QStringLiteral("/Device/Boost"), QStringLiteral("/Device/Steps"),
                         QStringLiteral("/Device/Missing")});
    FrameTest::FakeWizard wizard;
    wizard.answers.insert(QStringLiteral("/Device/Boost='true'"), QStringLiteral("yes"));
    wizard.answers.insert(QStringLiteral("/Device/Steps=42"), QStringLiteral("yes"));
    // Well formed and pointing at an existing entry, but its key is not in the allowed list, so
    // SystemName has to stay "old".
    wizard.answers.insert(QStringLiteral("/General/SystemName=evil"), QStringLiteral("yes"));
    wizard.answers.insert(QStringLiteral("/Device/Missing=1"), QStringLiteral("yes"));
    wizard.answers.insert(QStringLiteral("no key at all"), QStringLiteral("yes"));

    model.saveWizardToConfiguration(&wizard);
    QVERIFY(!wizard.lastAll);
    QCOMPARE(config.getBool(nullptr, QStringLiteral("/Device/Boost"), flag),
             int(IConfigBase::RC_Ok));
    QVERIFY(flag);
    QCOMPARE(config.getLong(nullptr, QStringLiteral("/Device/Steps"), number),
             int(IConfigBase::RC_Ok));
    QCOMPARE(number, 42L);
    QCOMPARE(config.getString(nullptr, QStringLiteral("/General/SystemName"), text),
             int(IConfigBase::RC_Ok));
    QCOMPARE(text, QStringLiteral("old"));
    int type = 0;
    // Missing is an allowed key without an entry in the configuration. The save must not create
    // one, so the lookup still answers RC_NotFound.
    QCOMPARE(config.getValueType(nullptr, QStringLiteral("/Device/Missing"), type),
             int(IConfigBase::RC_NotFound));

    // A null wizard has to be accepted as nothing to save; the call only needs to return.
    model.saveWizardToConfiguration(nullptr);
}

// What the registry holds under the core-facing interfaces is checked before
// the typed getters hand it out: something else answers null, with one line.
void TestDataModelBase::foreignRegistrationsAreNotUsed()
{
    // Implements the core interface without being a DataModelBase. The registry accepts it, so the
    // typed getter has to check the real type before handing it out; an unchecked cast would give
    // callers an object of the wrong class.
    struct ForeignModel : ICoreDataModel
    {
        QStringList getConfigList(const QString &) const override { return {}; }
        QObject *dataModelObject() override { return nullptr; }
    } model;
    struct ForeignDatabase : ICoreDatabase
    {
        bool addMessageLogEntry(const QDateTime &, short, const QString &) override { return true; }
        bool addServiceLogEntry(const QDateTime &, const QString &) override { return true; }
        QString lastError() const override { return QString(); }
        void closeDatabase() override { }
    } database;
    LogCapture &log = LogCapture::instance();
    log.clear();
    setCoreDataModel(&model);
    setCoreDatabase(&database);
    QVERIFY(!getDataModel());
    // Asked a second time on purpose: the answer is null again, but the log expected below holds
    // only one line about the data model, so the mismatch is not reported on each call.
    QVERIFY(!getDataModel());
    QVERIFY(!getDBBase());
    // Both registrations are removed before the local objects go out of scope, otherwise the
    // registry would keep pointers to them for the following tests.
    setCoreDatabase(nullptr);
    setCoreDataModel(nullptr);
    QCOMPARE(log.lines(QStringLiteral("GlobalInstances")),
             (QStringList {QStringLiteral("2 ERR GlobalInstances::reportRegistryMismatch "
                                          "Registered data model is not a DataModelBase; not used"),
                           QStringLiteral("2 ERR GlobalInstances::reportRegistryMismatch "
                                          "Registered settings database is not a DBBase; not "
                                          "used")}));
}

// Runs with a QCoreApplication only, so no display is needed. The event loop that the queued call
// relies on is available, but widgets cannot be created in these tests.
QTEST_GUILESS_MAIN(TestDataModelBase)
#include "tst_datamodelbase.moc"
