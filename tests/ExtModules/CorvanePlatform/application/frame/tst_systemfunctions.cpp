/*
 * Checks the SystemFunctions menu from its table of 37 entries through name and path lookup to the
 * three password levels and the way a lock on one level spreads to others. Apart from the test
 * that runs without a store, the menus here are built on a fresh in-memory store, so a lock or
 * record changed in one test cannot reach the next. With false as first constructor argument the
 * entries are ready at once; with true the menu stays empty until init(0, 36). Locks are compared
 * as whole sets of ids, which also catches an entry that changed without being asked.
 */
#include "DatabaseSettings.h"
#include "FrameTestSupport.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "SystemFunctions.h"

#include <QSet>
#include <QtTest>

#include <climits>

using SF = SystemFunctions;

namespace {

// Asks about ids 0 to FunctionCount - 1 and gathers the locked ones. A freshly built menu gives
// {27, 28, 29}, the three password levels.
QSet<int> lockedEntries(const SystemFunctions &menu)
{
    QSet<int> result;
    for (int id = 0; id < SF::FunctionCount; ++id) {
        if (menu.isLocked(id))
            result.insert(id);
    }
    return result;
}

} // namespace

class TestSystemFunctions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void table_data();
    void table();
    void fixedAnswers_data();
    void fixedAnswers();
    void pathsAndSearch();
    void passwordLevelsAfterConstruction();
    void lockCascade_data();
    void lockCascade();
    void secondInitChangesNothing();
    void deferredInit();
    void recordsWithoutADatabase();
    void reloadTakesNewRecords();
};

void TestSystemFunctions::initTestCase()
{
    // Qt Test runs this slot once before the others, so the icons are in place before table()
    // builds a menu and asks iconFile for the file name behind an icon.
    FrameTest::installTaggedIcons();
}

void TestSystemFunctions::table_data()
{
    // The jog dial, the action handlers and the password prompt rely on these
    // names, places and icons.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("folder");

    // The name doubles as the row's tag, so a failure report says which entry is wrong. It must be
    // unique, because table() also expects findSysFunc to lead from the name back to this id.
    const auto row = [](int id, const char *name, const char *icon, int parent, int position,
                        bool folder) {
        QTest::newRow(name) << id << QString::fromLatin1(name) << QString::fromLatin1(icon)
                            << parent << position << folder;
    };
    // Parent -1 marks the root. Below it, positions count from 1 within one parent without gaps;
    // the root itself has 0.
    row(0, "System", "system.png", -1, 0, true);
    row(1, "Data", "data.png", 0, 1, true);
    row(2, "Information", "systeminfo.png", 0, 2, true);
    row(3, "Setup", "setup.png", 0, 3, true);
    row(4, "ResetDefaultValues", "resetsettings.png", 0, 4, false);
    row(5, "Update", "update.png", 0, 5, false);
    row(6, "Password", "pwd.png", 0, 6, true);
    row(7, "HardwareInfo", "hwinfo.png", 2, 1, false);
    row(8, "SoftwareInfo", "swinfo.png", 2, 2, false);
    row(9, "SystemLog", "systemlog.png", 2, 3, true);
    // Display order is independent of id order: under Setup (3) come Language (13), Display (11),
    // DateTime (10), Keyboard (12) and Options (14), at positions 1 to 5.
    row(10, "DateTime", "datetime.png", 3, 3, false);
    row(11, "Display", "display.png", 3, 2, true);
    row(12, "Keyboard", "keyboard.png", 3, 4, false);
    row(13, "Language", "language.png", 3, 1, false);
    row(14, "Options", "options.png", 3, 5, false);
    row(15, "DeleteMeasurements", "deldata.png", 1, 1, false);
    row(16, "ExportData", "dalmiex.png", 1, 2, false);
    row(17, "ImportData", "dalmiim.png", 1, 3, false);
    row(18, "ExportCables", "cableexp.png", 1, 5, false);
    row(19, "Cable", "cable.png", 1, 4, false);
    row(20, "ExportSystemLog", "exportlog.png", 9, 1, false);
    row(21, "ViewMessageLog", "systemlog.png", 9, 2, false);
    // This entry belongs to Service (29), not to SystemLog (9) like the other log view. It still
    // reports itself as unlocked, since table() expects locks on the three level folders and not
    // on their children.
    row(22, "ViewServiceLog", "systemlog.png", 29, 3, false);
    row(23, "DeleteLogfiles", "delsystemlog.png", 27, 3, false);
    row(24, "Style", "display.png", 11, 1, false);
    row(25, "Brightness", "brightness.png", 11, 2, false);
    row(26, "Backlight", "lightbulb.png", 11, 3, false);
    // The three levels are siblings under Password (6), so the lock cascade between them cannot be
    // derived from the tree.
    row(27, "QRX", "admin.png", 6, 3, true);
    row(28, "Administration", "admin.png", 6, 2, true);
    row(29, "Service", "servicemenue.png", 6, 1, true);
    row(30, "EditConfiguration", "configuration.png", 27, 2, false);
    row(31, "UpdateConfiguration", "loadsettings.png", 29, 1, false);
    row(32, "ExportConfiguration", "savesettings.png", 29, 2, false);
    row(33, "CalibrationMode", "calibrate.png", 29, 4, false);
    row(34, "ConfigWizard", "wizard.png", 29, 5, false);
    row(35, "SetSerialNumber", "serialnumber.png", 27, 1, false);
    row(36, "SetAdminPassword", "pwd.png", 28, 1, false);
}

void TestSystemFunctions::table()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(int, parent);
    QFETCH(int, position);
    QFETCH(bool, folder);

    FrameTest::MemoryStore store;
    SystemFunctions menu(false, &store);
    QCOMPARE(menu.getName(id), name);
    QCOMPARE(int(menu.findSysFunc(name)), id);
    QCOMPARE(FrameTest::iconFile(menu.getIcon(id)), icon);
    // The root answers with a list holding -1, not with an empty list. An empty list is the answer
    // for an unknown id, see fixedAnswers().
    QCOMPARE(menu.getParents(id), QList<SF::eSysFunc> {static_cast<SF::eSysFunc>(parent)});
    QCOMPARE(menu.getPosition(id), position);
    // A folder yields its own name between slashes, so id 3 gives "/Setup/", while a leaf yields
    // an empty string.
    QCOMPARE(menu.getPath(id), folder ? QStringLiteral("/%1/").arg(name) : QString());
    QVERIFY(menu.isEnabled(id));
    // QRX starts out hidden although it is enabled; the two states are independent.
    QCOMPARE(menu.isHidden(id), id == SF::QRX);
    const bool level = (id == SF::QRX || id == SF::Administration || id == SF::Service);
    QCOMPARE(menu.isPasswordProtected(id), level);
    QCOMPARE(menu.isLocked(id), level);
    QCOMPARE(menu.getPassword(id).isEmpty(), !level);
}

void TestSystemFunctions::fixedAnswers_data()
{
    QTest::addColumn<int>("id");
    // As the parent of the root, -1 gets "/" from getPath. For the other queries it is as unknown
    // as any id outside the table.
    QTest::newRow("-1") << -1;
    // One past the last id, 36, so it catches a bounds check that is off by one.
    QTest::newRow("37 (none)") << 37;
    QTest::newRow("-2") << -2;
    QTest::newRow("INT_MAX") << INT_MAX;
}

void TestSystemFunctions::fixedAnswers()
{
    QFETCH(int, id);
    FrameTest::MemoryStore store;
    SystemFunctions menu(false, &store);
    QCOMPARE(menu.getName(id), QStringLiteral("Unknown entry"));
    QCOMPARE(menu.getPath(id), id == -1 ? QStringLiteral("/") : QStringLiteral("Unknown entry"));
    QCOMPARE(menu.getFullPath(id), QString());
    QCOMPARE(menu.getPosition(id), -1);
    QVERIFY(menu.getParents(id).isEmpty());
    QVERIFY(!menu.isEnabled(id));
    QVERIFY(menu.isHidden(id));
    QVERIFY(!menu.isLocked(id));
    QVERIFY(menu.getIcon(id).isNull());
    menu.unlock(id);
    menu.setEnabled(id, false);
    // The calls with an unknown id must leave the locks of the real entries as construction set
    // them.
    QCOMPARE(lockedEntries(menu), (QSet<int> {27, 28, 29}));
    QVERIFY(SF::passwordType(id).isEmpty());
}

void TestSystemFunctions::pathsAndSearch()
{
    FrameTest::MemoryStore store;
    SystemFunctions menu(false, &store);
    // The full path joins the names from the root down and ends without a slash, unlike getPath,
    // which knows only the folder's own name.
    QCOMPARE(menu.getFullPath(SF::Language), QStringLiteral("/System/Setup/Language"));
    QCOMPARE(menu.getFullPath(SF::SetSerialNumber),
             QStringLiteral("/System/Password/QRX/SetSerialNumber"));
    QCOMPARE(menu.getFullPath(SF::System), QStringLiteral("/System"));
    QCOMPARE(menu.getPath(SF::Setup), QStringLiteral("/Setup/"));
    QCOMPARE(menu.getPath(SF::Language), QString());
    QCOMPARE(menu.getParents(SF::System), QList<SF::eSysFunc> {static_cast<SF::eSysFunc>(-1)});
    QCOMPARE(menu.getParents(SF::SetAdminPassword), QList<SF::eSysFunc> {SF::Administration});
    QCOMPARE(menu.findSysFunc(QStringLiteral("QRX")), SF::QRX);
    // Lookup is case sensitive, and an empty name matches no entry.
    QCOMPARE(menu.findSysFunc(QStringLiteral("system")), SF::SysFuncNone);
    QCOMPARE(menu.findSysFunc(QString()), SF::SysFuncNone);

    // Enabling an entry brings its folders back.
    menu.setEnabled(SF::Display, false);
    menu.setEnabled(SF::Setup, false);
    menu.setEnabled(SF::Brightness, false);
    // Brightness lies in Display, which lies in Setup, so this call has to climb two steps and not
    // stop at the direct parent.
    menu.setEnabled(SF::Brightness, true);
    QVERIFY(menu.isEnabled(SF::Display));
    QVERIFY(menu.isEnabled(SF::Setup));
}

void TestSystemFunctions::passwordLevelsAfterConstruction()
{
    FrameTest::MemoryStore store;
    SystemFunctions menu(false, &store);
    QCOMPARE(lockedEntries(menu), (QSet<int> {27, 28, 29}));
    QCOMPARE(menu.getPassword(SF::QRX), store.passwords.value(QStringLiteral("qrx_menu")));
    QCOMPARE(menu.getPassword(SF::Administration),
             store.passwords.value(QStringLiteral("admin_menu")));
    QCOMPARE(menu.getPassword(SF::Service), store.passwords.value(QStringLiteral("service_menu")));
    // passwordType and passwordLevel map in opposite directions between a level and its key in the
    // store. A key that belongs to no level gives SysFuncNone.
    QCOMPARE(SF::passwordType(SF::Service), QStringLiteral("service_menu"));
    QCOMPARE(SF::passwordLevel(QStringLiteral("admin_menu")), SF::Administration);
    QCOMPARE(SF::passwordLevel(QStringLiteral("other")), SF::SysFuncNone);
}

void TestSystemFunctions::lockCascade_data()
{
    QTest::addColumn<bool>("unlock");
    QTest::addColumn<int>("id");
    // Read this by direction: for an unlock it holds the ids that leave the locked set, for a lock
    // the ids that end up in it.
    QTest::addColumn<QSet<int>>("changed");

    // The levels rank QRX (27), then Service (29), then Administration (28), so the ids do not
    // follow the rank. A change to one level carries along those ranked below it.
    QTest::newRow("unlock QRX") << true << 27 << QSet<int> {27, 28, 29};
    QTest::newRow("unlock Service") << true << 29 << QSet<int> {28, 29};
    QTest::newRow("unlock Administration") << true << 28 << QSet<int> {28};
    QTest::newRow("unlock Setup") << true << 3 << QSet<int> {};
    QTest::newRow("lock QRX") << false << 27 << QSet<int> {27, 28, 29};
    QTest::newRow("lock Service") << false << 29 << QSet<int> {28, 29};
    QTest::newRow("lock Administration") << false << 28 << QSet<int> {28};
    // An ordinary entry can be locked too, but it takes no other entry with it.
    QTest::newRow("lock Language") << false << 13 << QSet<int> {13};
    QTest::newRow("lock none") << false << 37 << QSet<int> {};
}

void TestSystemFunctions::lockCascade()
{
    QFETCH(bool, unlock);
    QFETCH(int, id);
    QFETCH(QSet<int>, changed);

    FrameTest::MemoryStore store;
    SystemFunctions menu(false, &store);
    if (unlock) {
        menu.unlock(id);
        // For "unlock Service" this is {27, 28, 29} minus {28, 29}, which leaves {27}: a lower
        // level must not open a higher one.
        QCOMPARE(lockedEntries(menu), QSet<int>({27, 28, 29}) - changed);
    } else {
        // The qualified call picks the base class's unlock for each level in turn, so the empty
        // start state does not depend on the cascade being tested.
        for (int level : {27, 28, 29})
            menu.MenuEntriesBase::unlock(level);
        menu.lock(id);
        QCOMPARE(lockedEntries(menu), changed);
    }
}

void TestSystemFunctions::secondInitChangesNothing()
{
    FrameTest::MemoryStore store;
    SystemFunctions menu(false, &store);
    // Construction has already read the records, so this count is the baseline for the comparison
    // below.
    const int reads = store.passwordReads;
    menu.unlock(SF::QRX);
    menu.setEnabled(SF::Keyboard, false);
    // Filling the table again would lock QRX, enable Keyboard and read the passwords once more;
    // the checks below would notice each of these.
    menu.init(0, 36);
    QCOMPARE(menu.count(), 37);
    QCOMPARE(store.passwordReads, reads);
    QVERIFY(!menu.isLocked(SF::QRX));
    QVERIFY(!menu.isEnabled(SF::Keyboard));
}

void TestSystemFunctions::deferredInit()
{
    FrameTest::MemoryStore store;
    SystemFunctions menu(true, &store);
    QCOMPARE(menu.count(), 0);
    // Before init even id 0 counts as unknown and gets the same answer as an id outside the table.
    QCOMPARE(menu.getName(0), QStringLiteral("Unknown entry"));
    QCOMPARE(menu.findSysFunc(QStringLiteral("System")), SF::SysFuncNone);
    menu.init(0, 36);
    QCOMPARE(menu.findSysFunc(QStringLiteral("System")), SF::System);
}

void TestSystemFunctions::recordsWithoutADatabase()
{
    // No database registered: every level still has a record and is locked.
    QVERIFY(!hasDBBase());
    SystemFunctions menu;
    const DatabaseSettings factory = DatabaseSettings::factoryDefaults();
    for (int level : {27, 28, 29}) {
        QVERIFY(menu.isLocked(level));
        QCOMPARE(menu.getPassword(level), factory.factoryRecord(SF::passwordType(level)));
        QVERIFY(DatabaseSettings::isWellFormedRecord(menu.getPassword(level)));
    }
}

void TestSystemFunctions::reloadTakesNewRecords()
{
    FrameTest::MemoryStore store;
    SystemFunctions menu(false, &store);
    // This opens all three levels through the cascade, so the full set expected after the reload
    // shows that reloading locks them again.
    menu.unlock(SF::QRX);
    const QString record = GlobalFuncs::makePasswordRecord(QStringLiteral("qrx"));
    store.setPassword(QStringLiteral("qrx_menu"), record);
    QVERIFY(menu.reloadPasswordRecords());
    QCOMPARE(menu.getPassword(SF::QRX), record);
    QCOMPARE(lockedEntries(menu), (QSet<int> {27, 28, 29}));
    QVERIFY(menu.checkPassword(SF::QRX, QStringLiteral("qrx")));
    // The Service record was not replaced, so the new QRX password must not open that level.
    QVERIFY(!menu.checkPassword(SF::Service, QStringLiteral("qrx")));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSystemFunctions)
#include "tst_systemfunctions.moc"
