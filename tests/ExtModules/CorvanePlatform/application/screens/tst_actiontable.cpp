// The process's one action table: one entry per name, entries that go with
// their owners, and the menu guard that only the knob's choice passes.

#include "ActionTable.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

class tst_ActionTable : public QObject
{
    Q_OBJECT

private slots:
    void oneEntryPerName();
    void entriesGoWithTheirOwner();
    void guardOnlyForTheMenu_data();
    void guardOnlyForTheMenu();
};

// An owner replaces its own entry; another live owner is refused, warned
// about and listed, and the first entry stays.
void tst_ActionTable::oneEntryPerName()
{
    ActionTable &table = ActionTable::instance();
    QObject first;
    QObject second;
    QString ran;
    QVERIFY(table.add(QStringLiteral("Once"), &first, [&ran] { ran = QStringLiteral("old"); }));
    QVERIFY(table.add(QStringLiteral("Once"), &first, [&ran] { ran = QStringLiteral("first"); }));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("\"Once\" registered twice")));
    QVERIFY(!table.add(QStringLiteral("Once"), &second,
                       [&ran] { ran = QStringLiteral("second"); }));

    QVERIFY(table.perform(QStringLiteral("Once")));
    QCOMPARE(ran, QStringLiteral("first"));
    QCOMPARE(table.owner(QStringLiteral("Once")), &first);
    QCOMPARE(table.names(&second), QStringList());
    QCOMPARE(table.conflicts(), QStringList {QStringLiteral("Once: QObject / QObject")});
    QVERIFY(!table.perform(QStringLiteral("Never")));
}

void tst_ActionTable::entriesGoWithTheirOwner()
{
    ActionTable &table = ActionTable::instance();
    auto owner = std::make_unique<QObject>();
    QObject other;
    int runs = 0;
    QVERIFY(table.add(QStringLiteral("Gone"), owner.get(), [&runs] { ++runs; }));
    QVERIFY(table.add(QStringLiteral("Removed"), &other, [&runs] { ++runs; }));
    QCOMPARE(table.names(owner.get()), QStringList {QStringLiteral("Gone")});

    owner.reset(); // without removeOwner: the entry is dead with it
    table.removeOwner(&other);
    for (const char *name : {"Gone", "Removed"}) {
        QVERIFY(!table.contains(QLatin1String(name)));
        QVERIFY(!table.perform(QLatin1String(name)));
        QVERIFY(!table.performMenuChoice(QLatin1String(name)));
    }
    QCOMPARE(runs, 0);
    // The name is free for the next owner without a conflict.
    QVERIFY(table.add(QStringLiteral("Gone"), &other, [&runs] { ++runs; }));
    QVERIFY(table.perform(QStringLiteral("Gone")));
    QCOMPARE(runs, 1);
    table.removeOwner(&other);
}

void tst_ActionTable::guardOnlyForTheMenu_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("allow");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("asked");
    QTest::newRow("menu, allowed") << true << true << true << true << 1 << 1;
    QTest::newRow("menu, refused") << true << false << true << true << 0 << 1;
    QTest::newRow("request, refused guard not asked") << true << false << false << true << 1 << 0;
    // Without an entry an allowed choice is the caller's to hand on; a
    // refused one is done.
    QTest::newRow("menu, no entry, allowed") << false << true << true << false << 0 << 1;
    QTest::newRow("menu, no entry, refused") << false << false << true << true << 0 << 1;
    QTest::newRow("request, no entry") << false << true << false << false << 0 << 0;
}

void tst_ActionTable::guardOnlyForTheMenu()
{
    QFETCH(bool, entry);
    QFETCH(bool, allow);
    QFETCH(bool, menu);
    QFETCH(bool, handled);
    QFETCH(int, runs);
    QFETCH(int, asked);
    ActionTable &table = ActionTable::instance();
    QObject handler;
    QObject window;
    int ran = 0;
    int guarded = 0;
    const QString name = QStringLiteral("Guarded");
    if (entry)
        QVERIFY(table.add(name, &handler, [&ran] { ++ran; }));
    table.setMenuGuard(name, &window, [&guarded, allow] {
        ++guarded;
        return allow;
    });
    QCOMPARE(table.contains(name), entry);

    QCOMPARE(menu ? table.performMenuChoice(name) : table.perform(name), handled);
    QCOMPARE(ran, runs);
    QCOMPARE(guarded, asked);
    table.removeOwner(&handler);
    table.removeOwner(&window);
}

QTEST_GUILESS_MAIN(tst_ActionTable)
#include "tst_actiontable.moc"
