/*
 * Runs DisplaySettings through loading, changing and storing its three values, and checks each
 * step from two sides: the signals it emits and the lines its store receives. Most tests hand it a
 * MemoryStore kept by the fixture. The last two instead rely on the registered DBBase, once
 * present and once absent. record() turns signals into text, so one list comparison covers names,
 * values and order together. Whether record() is called before or after loadSettings() decides if
 * the start-up announcements are part of the expected list.
 */
#include "BoardTestSupport.h"
#include "DBBase.h"
#include "DisplayTestDoubles.h"
#include "DisplaySettings.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// One fixture object serves every test, so the store, the signal list and the log carry over
// unless init() empties them. The DisplaySettings objects are locals of the tests, and their
// connections end with them.
class TestDisplaySettings : public BoardTestCase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstStartStoresAndAnnouncesTheDefaults();
    void storedValuesAreApplied_data();
    void storedValuesAreApplied();
    void equalValueChangesNothing();
    void valuesByIndex();
    void outOfRangeBrightnessIsStoredAsGiven();
    void failedStoreIsLogged();
    void settingsDatabaseKeepsTheValues();
    void withoutDatabaseNothingIsStored();

private:
    // Every signal as "name value", in emission order.
    void record(DisplaySettings &settings);

    // Handed out by address through setStore(), so it has to outlive the settings objects. As a
    // member it does.
    MemoryStore m_store;
    QStringList m_signals;
};

void TestDisplaySettings::initTestCase()
{
    // Makes the enum known to Qt's meta-type system by name, which queued signals and recorded
    // arguments depend on.
    qRegisterMetaType<eDisplayType>("eDisplayType");
    // Set ahead of the base class set-up, so that code run from there already sees this
    // application name.
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    BoardTestCase::initTestCase();
}

void TestDisplaySettings::init()
{
    // Replacing the whole object resets the failing flag as well as the values and writes.
    // Otherwise failedStoreIsLogged() would make the stores of later tests fail.
    m_store = MemoryStore();
    m_signals.clear();
    // Some tests count the matching log entries, so leftovers from an earlier test would spoil the
    // numbers.
    m_log.clear();
}

void TestDisplaySettings::record(DisplaySettings &settings)
{
    // The enum is formatted as its number, so DISPLAYTYPE_UNIFORM appears as "type 1". Signals
    // emitted before this call are not captured.
    connect(&settings, &DisplaySettings::displayTypeChanged, this,
            [this](eDisplayType type) { m_signals << QStringLiteral("type %1").arg(type); });
    connect(&settings, &DisplaySettings::brightnessChanged, this,
            [this](short level) { m_signals << QStringLiteral("brightness %1").arg(level); });
    connect(&settings, &DisplaySettings::backlightChanged, this, [this](bool on) {
        m_signals << QStringLiteral("backlight %1").arg(on ? "on" : "off");
    });
}

void TestDisplaySettings::firstStartStoresAndAnnouncesTheDefaults()
{
    DisplaySettings settings;
    settings.setStore(&m_store);
    record(settings);
    QCOMPARE(settings.getValue(0), QVariant(0)); // nothing before loading
    // The brightness starts at -1 and the type at 0. Both differ from the defaults 7 and 1, so
    // loading the defaults counts as a change and is announced and written.
    QCOMPARE(settings.getBrightness(), short(-1));

    settings.loadSettings();
    QCOMPARE(m_signals, (QStringList {QStringLiteral("type 1"), QStringLiteral("brightness 7"),
                                      QStringLiteral("backlight on")}));
    // The backlight is stored as its raw number 2, while the signal carries only on or off.
    QCOMPARE(m_store.writes, (QStringList {QStringLiteral("Display/DisplayType=1"),
                                           QStringLiteral("Display/Brightness=7"),
                                           QStringLiteral("Display/Backlight=2")}));

    // A second start applies what the first one stored.
    DisplaySettings again;
    // This object is not passed to record(), so m_signals keeps the first start's entries. The
    // three writes appear again because a fresh object's starting values differ from the stored
    // ones.
    again.setStore(&m_store);
    m_store.writes.clear();
    again.loadSettings();
    QCOMPARE(again.getDisplayType(), DISPLAYTYPE_UNIFORM);
    QCOMPARE(again.getBrightness(), short(7));
    QVERIFY(again.isBacklightOn());
    QCOMPARE(m_store.writes, (QStringList {QStringLiteral("Display/DisplayType=1"),
                                           QStringLiteral("Display/Brightness=7"),
                                           QStringLiteral("Display/Backlight=2")}));
}

void TestDisplaySettings::storedValuesAreApplied_data()
{
    // The three inputs are text because that is how the store holds them. The last two columns
    // differ where a value is applied without being announced or written.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("brightness");
    QTest::addColumn<QString>("backlight");
    QTest::addColumn<QStringList>("announced");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("stored values")
            << "2"
            << "3"
            << "2" << QStringList {"type 2", "brightness 3", "backlight on"}
            << QStringList {"Display/DisplayType=2", "Display/Brightness=3", "Display/Backlight=2"};
    // The raw number 1 means off. It differs from the initial 0, so the backlight is announced and
    // written even though it ends up dark.
    QTest::newRow("backlight off")
            << "1"
            << "7"
            << "1" << QStringList {"type 1", "brightness 7", "backlight off"}
            << QStringList {"Display/DisplayType=1", "Display/Brightness=7", "Display/Backlight=1"};
    // 0 equals the value before loading: nothing is announced, so the
    // backlight line is not driven at start-up.
    QTest::newRow("backlight 0") << "1"
                                 << "7"
                                 << "0" << QStringList {"type 1", "brightness 7"}
                                 << QStringList {"Display/DisplayType=1", "Display/Brightness=7"};
    // Text that does not parse gives way to the default 7, and that default is written back over
    // the bad text.
    QTest::newRow("brightness not a number")
            << "1"
            << "bright"
            << "2" << QStringList {"type 1", "brightness 7", "backlight on"}
            << QStringList {"Display/DisplayType=1", "Display/Brightness=7", "Display/Backlight=2"};
    // 70000 is above 32767, the largest short. Cut down to 16 bits it would become 70000 - 65536 =
    // 4464, so the expected 7 shows that the range is tested before narrowing.
    QTest::newRow("brightness beyond a short")
            << "1"
            << "70000"
            << "2" << QStringList {"type 1", "brightness 7", "backlight on"}
            << QStringList {"Display/DisplayType=1", "Display/Brightness=7", "Display/Backlight=2"};
    // A bad type falls back to 1 without disturbing its neighbours: the brightness 5 from the same
    // store is still applied.
    QTest::newRow("type garbage") << "x"
                                  << "5"
                                  << "2" << QStringList {"type 1", "brightness 5", "backlight on"}
                                  << QStringList {"Display/DisplayType=1", "Display/Brightness=5",
                                                  "Display/Backlight=2"};
}

void TestDisplaySettings::storedValuesAreApplied()
{
    QFETCH(QString, type);
    QFETCH(QString, brightness);
    QFETCH(QString, backlight);
    QFETCH(QStringList, announced);
    QFETCH(QStringList, written);

    const QString display = QStringLiteral("Display");
    // Values are keyed by a pair of section and name, which the store's write log joins as
    // "Display/DisplayType=...".
    m_store.values.insert(qMakePair(display, QStringLiteral("DisplayType")), type);
    m_store.values.insert(qMakePair(display, QStringLiteral("Brightness")), brightness);
    m_store.values.insert(qMakePair(display, QStringLiteral("Backlight")), backlight);

    DisplaySettings settings;
    settings.setStore(&m_store);
    // Connected before loading, because the announcements made during loadSettings() are what this
    // test compares.
    record(settings);
    settings.loadSettings();
    QCOMPARE(m_signals, announced);
    QCOMPARE(m_store.writes, written);
}

void TestDisplaySettings::equalValueChangesNothing()
{
    DisplaySettings settings;
    settings.setStore(&m_store);
    settings.loadSettings();
    // Connected after loading, and the writes are cleared next, so both lists hold only what the
    // setters below cause.
    record(settings);
    m_store.writes.clear();

    settings.setBrightness(7);
    settings.setDisplayType(DISPLAYTYPE_UNIFORM);
    settings.setBacklight(2);
    QVERIFY(m_signals.isEmpty());
    QVERIFY(m_store.writes.isEmpty());

    // Two values that both mean "on" are still a change.
    settings.setBacklight(0);
    // The comparison is made on the raw number, so going from 2 to 0 is announced as "on" a second
    // time and is written.
    QCOMPARE(m_signals, QStringList {QStringLiteral("backlight on")});
    QCOMPARE(m_store.writes, QStringList {QStringLiteral("Display/Backlight=0")});
}

void TestDisplaySettings::valuesByIndex()
{
    DisplaySettings settings;
    settings.setStore(&m_store);
    settings.loadSettings();
    record(settings);

    // The type is checked apart from the value because toInt() and toBool() convert, and would
    // hide a variant of the wrong kind.
    QCOMPARE(settings.getValue(0).type(), QVariant::Int);
    QCOMPARE(settings.getValue(0).toInt(), 1);
    QCOMPARE(settings.getValue(1).type(), QVariant::Int);
    QCOMPARE(settings.getValue(1).toInt(), 7);
    QCOMPARE(settings.getValue(2).type(), QVariant::Bool);
    QCOMPARE(settings.getValue(2).toBool(), true);
    // An unknown index reads as the integer 0, the same answer index 0 gives before loading, so a
    // caller cannot tell the two apart by value.
    QCOMPARE(settings.getValue(3), QVariant(0));

    // The indexes are used in the order 0, 2, 1 to show that signals follow the calls and not the
    // index order.
    settings.setValue(0, 2);
    settings.setValue(2, 1);
    settings.setValue(1, 4);
    settings.setValue(3, 9); // no such setting
    QCOMPARE(m_signals, (QStringList {QStringLiteral("type 2"), QStringLiteral("backlight off"),
                                      QStringLiteral("brightness 4")}));
    // setValue() takes the raw number but getValue() returns a bool. The 1 written above means off
    // and therefore reads back as false, not true.
    QCOMPARE(settings.getValue(2).toBool(), false);
}

void TestDisplaySettings::outOfRangeBrightnessIsStoredAsGiven()
{
    DisplaySettings settings;
    settings.setStore(&m_store);
    record(settings);
    // Nothing was loaded, so the value goes from -1 straight to 300. It is neither clamped nor
    // refused, and the other two settings stay silent.
    settings.setValue(1, 300);
    QCOMPARE(m_signals, QStringList {QStringLiteral("brightness 300")});
    QCOMPARE(m_store.writes, QStringList {QStringLiteral("Display/Brightness=300")});
}

void TestDisplaySettings::failedStoreIsLogged()
{
    m_store.failing = true;
    DisplaySettings settings;
    settings.setStore(&m_store);
    record(settings);
    // The new value takes effect in memory and is announced although the write fails. The failure
    // shows only as a warning naming the setting.
    settings.setBrightness(3);
    QCOMPARE(m_signals, QStringList {QStringLiteral("brightness 3")}); // announced all the same
    QCOMPARE(m_log.matching(QStringLiteral("not stored")),
             QStringList {QStringLiteral(
                     "WARN|DisplaySettings|storeValue|Display setting Brightness not stored")});
}

void TestDisplaySettings::settingsDatabaseKeepsTheValues()
{
    // Locals are destroyed in reverse order, so declaring root before db lets the database go away
    // before its device root does.
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/appdata")));
    DBBase db;
    QVERIFY(db.isOpen());
    setDBBase(&db);

    {
        // The inner scope ends this object before the next one loads, so the values found later
        // can only have come through the database.
        DisplaySettings settings; // no store of its own: the registered database
        settings.loadSettings();
        QCOMPARE(db.getDefaultValue(QStringLiteral("Display"), QStringLiteral("DisplayType")),
                 QStringLiteral("1"));
        QCOMPARE(db.getDefaultValue(QStringLiteral("Display"), QStringLiteral("Brightness")),
                 QStringLiteral("7"));
        QCOMPARE(db.getDefaultValue(QStringLiteral("Display"), QStringLiteral("Backlight")),
                 QStringLiteral("2"));
        settings.setValue(DisplaySettings::IndexBacklight, DisplaySettings::BacklightOff);
        settings.setValue(DisplaySettings::IndexBrightness, 4);
    }

    DisplaySettings restarted;
    record(restarted);
    restarted.loadSettings();
    // Loading announces type, brightness, backlight in that fixed order, although the backlight
    // was changed before the brightness. The untouched type still comes back as its stored
    // default.
    QCOMPARE(m_signals, (QStringList {QStringLiteral("type 1"), QStringLiteral("brightness 4"),
                                      QStringLiteral("backlight off")}));
    // Withdrawn while db still exists, since the registration holds its address. The next test
    // also requires that no database is registered.
    setDBBase(nullptr);
}

void TestDisplaySettings::withoutDatabaseNothingIsStored()
{
    // The test only means something without a registered database, so this precondition is checked
    // first.
    QVERIFY(!hasDBBase());
    DisplaySettings settings;
    record(settings);
    settings.loadSettings(); // defaults all the same
    QCOMPARE(m_signals, (QStringList {QStringLiteral("type 1"), QStringLiteral("brightness 7"),
                                      QStringLiteral("backlight on")}));
    // One warning for each of the three defaults: every write is tried and reported separately,
    // and none of them stops the loading.
    QCOMPARE(m_log.matching(QStringLiteral("not stored")).size(), 3);
}

// Runs with a QCoreApplication, so no display or window system is needed.
QTEST_GUILESS_MAIN(TestDisplaySettings)
#include "tst_displaysettings.moc"
