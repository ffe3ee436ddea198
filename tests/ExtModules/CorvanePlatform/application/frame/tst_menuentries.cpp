/*
 * Exercises MenuEntriesBase through a five-entry table made for these tests. Each test builds its
 * own table, so flags, locks and password records changed by one test are not seen by the next.
 * The tests follow an id from lookup to answer: fixed replies for ids without an entry, paths
 * built by walking up the parent lists, enabling that spreads to the folders above, and a password
 * record that brings protection and a lock with it.
 */
#include "FrameTestSupport.h"
#include "GlobalFuncs.h"
#include "MenuEntries.h"

#include <QtTest>

#include <climits>

using NsMenuEntries::MenuEntriesBase;
using NsMenuEntries::stMenuEntry;

namespace {

// Root (folder) > Folder (folder) > Leaf; Other (folder) at the top; Multi in
// Other and in Folder.
class SmallTable : public MenuEntriesBase
{
public:
    // The ids run from 0 without gaps, and init() adds the entries in the same order, so an id
    // equals its place in the list. A new entry needs its enumerator and its add() call at the
    // same place.
    enum { Root, Folder, Leaf, Other, Multi };

    // The virtual call resolves to SmallTable::init(), because the base part is already complete
    // when this body runs. A larger last only widens the range; the same five entries are added.
    explicit SmallTable(int last = Multi) { init(0, last); }

    void init(int first, int last) override
    {
        setRange(first, last);
        add(Root, "Root", {}, 1, true);
        add(Folder, "Folder", {Root}, 2, true);
        add(Leaf, "Leaf", {Folder}, 3, false);
        add(Other, "Other", {}, 4, true);
        add(Multi, "Multi", {Other, Folder}, 5, false);
    }

private:
    // Only folders get a path, so Folder stores "/Folder/" while Leaf keeps the empty default.
    void add(int id, const char *name, const QList<int> &parents, int position, bool folder)
    {
        stMenuEntry entry(id);
        entry.name = QString::fromLatin1(name);
        entry.parents = parents;
        entry.position = position;
        entry.icon = FrameTest::taggedIcon(entry.name + QStringLiteral(".png"));
        if (folder)
            entry.path = QStringLiteral("/%1/").arg(entry.name);
        // Other is the single entry with a record, which is why the tests expect it alone to be
        // protected and locked.
        if (id == Other)
            entry.password.setRecord(
                    GlobalFuncs::makePasswordRecord(QStringLiteral("open sesame")));
        appendEntry(entry);
    }
};

} // namespace

class TestMenuEntries : public QObject
{
    Q_OBJECT

private slots:
    void unknownIdsGetFixedAnswers_data();
    void unknownIdsGetFixedAnswers();
    void rangeBeyondTheEntriesIsNotValid();
    void pathsAndParents();
    void enablingReachesTheAncestors();
    void enablingAnEnabledEntryLeavesItsFoldersAlone();
    void findIdIsExactAndCaseSensitive();
    void passwordRecordProtectsAndLocks();
    void replacedRecordTakesEffectAtOnce();
};

void TestMenuEntries::unknownIdsGetFixedAnswers_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("path");
    // Among the ids without an entry, -1 alone has a path of its own, since it stands for the top
    // menu.
    QTest::newRow("top menu -1") << -1 << QStringLiteral("/");
    QTest::newRow("one past the end") << 5 << QStringLiteral("Unknown entry");
    QTest::newRow("-2") << -2 << QStringLiteral("Unknown entry");
    // The two extremes would expose index arithmetic that overflows before the range is checked.
    QTest::newRow("INT_MAX") << INT_MAX << QStringLiteral("Unknown entry");
    QTest::newRow("INT_MIN") << INT_MIN << QStringLiteral("Unknown entry");
}

void TestMenuEntries::unknownIdsGetFixedAnswers()
{
    QFETCH(int, id);
    QFETCH(QString, path);
    SmallTable table;

    QVERIFY(!table.isValidId(id));
    QCOMPARE(table.getName(id), QStringLiteral("Unknown entry"));
    QCOMPARE(table.getPath(id), path);
    QCOMPARE(table.getFullPath(id), QString());
    QVERIFY(table.getParents(id).isEmpty());
    QVERIFY(table.getIcon(id).isNull());
    QCOMPARE(table.getPosition(id), -1);
    QVERIFY(table.isHidden(id));
    QVERIFY(!table.isEnabled(id));
    QVERIFY(!table.isLocked(id));
    QVERIFY(!table.isPasswordProtected(id));
    QCOMPARE(table.getPassword(id), QString());
    // This is the right password for Other, so the refusal must come from the id and not from a
    // wrong password.
    QVERIFY(!table.checkPassword(id, QStringLiteral("open sesame")));
    QVERIFY(!table.setPasswordRecord(id, QStringLiteral("salt:0123")));

    // Setters with an unknown id change nothing.
    table.setEnabled(id, true);
    table.lock(id);
    table.setPasswordProtected(id, true);
    // A fresh table has every entry disabled and only Other locked, so a stray write by one of the
    // setters above would show up here.
    for (int valid = 0; valid < table.count(); ++valid) {
        QVERIFY(!table.isEnabled(valid));
        QCOMPARE(table.isLocked(valid), valid == SmallTable::Other);
    }
}

void TestMenuEntries::rangeBeyondTheEntriesIsNotValid()
{
    // A range larger than the entries built must not reach past the list.
    SmallTable table(30);
    // With last = 30 the id 10 lies inside the range but beyond the five entries, so both limits
    // have to be checked.
    QVERIFY(table.isValidId(SmallTable::Multi));
    QVERIFY(!table.isValidId(10));
    QCOMPARE(table.getName(10), QStringLiteral("Unknown entry"));
    table.setEnabled(10, true);
    QCOMPARE(table.findId(QStringLiteral("nothing")), -1);
}

void TestMenuEntries::pathsAndParents()
{
    SmallTable table;
    // Root was added with an empty parent list; the query reports this as -1, the id of the top
    // menu.
    QCOMPARE(table.getParents(SmallTable::Root), QList<int> {-1});
    QCOMPARE(table.getFullPath(SmallTable::Root), QStringLiteral("/Root"));
    // The path comes from the parent chain Leaf, Folder, Root and has no closing slash, unlike the
    // stored path that getPath() returns.
    QCOMPARE(table.getFullPath(SmallTable::Leaf), QStringLiteral("/Root/Folder/Leaf"));
    // Only the first parent counts.
    QCOMPARE(table.getParents(SmallTable::Multi),
             (QList<int> {SmallTable::Other, SmallTable::Folder}));
    QCOMPARE(table.getFullPath(SmallTable::Multi), QStringLiteral("/Other/Multi"));
    QCOMPARE(table.getPath(SmallTable::Folder), QStringLiteral("/Folder/"));
    QCOMPARE(table.getPath(SmallTable::Leaf), QString());
    QCOMPARE(FrameTest::iconFile(table.getIcon(SmallTable::Leaf)), QStringLiteral("Leaf.png"));
    QVERIFY(!table.isHidden(SmallTable::Leaf));
}

void TestMenuEntries::enablingReachesTheAncestors()
{
    SmallTable table;
    table.setEnabled(SmallTable::Leaf, true);
    QVERIFY(table.isEnabled(SmallTable::Leaf));
    QVERIFY(table.isEnabled(SmallTable::Folder));
    QVERIFY(table.isEnabled(SmallTable::Root));
    QVERIFY(!table.isEnabled(SmallTable::Other));

    // Disabling stays with the entry itself: the folders above remain enabled.
    table.setEnabled(SmallTable::Leaf, false);
    QVERIFY(!table.isEnabled(SmallTable::Leaf));
    QVERIFY(table.isEnabled(SmallTable::Folder));
    QVERIFY(table.isEnabled(SmallTable::Root));

    // Every parent of an entry in several menus is enabled.
    table.setEnabled(SmallTable::Multi, true);
    QVERIFY(table.isEnabled(SmallTable::Other));
}

void TestMenuEntries::enablingAnEnabledEntryLeavesItsFoldersAlone()
{
    SmallTable table;
    table.setEnabled(SmallTable::Leaf, true);
    table.setEnabled(SmallTable::Folder, false);
    // Leaf is still enabled, so this call changes nothing and does not spread upwards. Folder
    // therefore keeps the disabled state set just before.
    table.setEnabled(SmallTable::Leaf, true);
    QVERIFY(!table.isEnabled(SmallTable::Folder));
    QVERIFY(table.isEnabled(SmallTable::Root));
}

void TestMenuEntries::findIdIsExactAndCaseSensitive()
{
    SmallTable table;
    QCOMPARE(table.findId(QStringLiteral("Leaf")), int(SmallTable::Leaf));
    QCOMPARE(table.findId(QStringLiteral("leaf")), -1);
    QCOMPARE(table.findId(QStringLiteral("Lea")), -1);
    QCOMPARE(table.findId(QString()), -1);
}

void TestMenuEntries::passwordRecordProtectsAndLocks()
{
    SmallTable table;
    QVERIFY(table.isPasswordProtected(SmallTable::Other));
    QVERIFY(table.isLocked(SmallTable::Other));
    QVERIFY(!table.isPasswordProtected(SmallTable::Root));

    // Unlocking lifts only the lock; the protection and the stored record remain.
    table.unlock(SmallTable::Other);
    QVERIFY(!table.isLocked(SmallTable::Other));
    QVERIFY(table.isPasswordProtected(SmallTable::Other));
    QVERIFY(!table.getPassword(SmallTable::Other).isEmpty());

    QVERIFY(table.checkPassword(SmallTable::Other, QStringLiteral("open sesame")));
    QVERIFY(!table.checkPassword(SmallTable::Other, QStringLiteral("Open sesame")));
    QVERIFY(!table.checkPassword(SmallTable::Other, QString()));
    // An entry without protection opens with no password at all.
    QVERIFY(!table.checkPassword(SmallTable::Root, QString()));
}

void TestMenuEntries::replacedRecordTakesEffectAtOnce()
{
    SmallTable table;
    // Unlocked first, so that the lock found below can only come from the new record and not from
    // construction.
    table.unlock(SmallTable::Other);
    QVERIFY(table.setPasswordRecord(SmallTable::Other,
                                    GlobalFuncs::makePasswordRecord(QStringLiteral("new one"))));
    QVERIFY(table.isLocked(SmallTable::Other));
    QVERIFY(!table.checkPassword(SmallTable::Other, QStringLiteral("open sesame")));
    QVERIFY(table.checkPassword(SmallTable::Other, QStringLiteral("new one")));
    // An empty record would leave the folder without protection.
    QVERIFY(!table.setPasswordRecord(SmallTable::Other, QString()));
    QVERIFY(table.checkPassword(SmallTable::Other, QStringLiteral("new one")));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMenuEntries)
#include "tst_menuentries.moc"
