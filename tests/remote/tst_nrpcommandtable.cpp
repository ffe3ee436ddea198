// The remote command table checked against a table of its own: for every
// command its log name, the group that serves it, whether the client must
// hold control, the request it accepts and the application states it may
// run in. No server, socket or thread.

#include "NrpCommandTable.h"

#include <QSet>
#include <QTest>

// Each enum has to be a known metatype before QTest::addColumn, the row stream and QFETCH can
// carry it as a typed test column. The macro specialises a Qt template, so these lines must stay
// at global scope, ahead of the unnamed namespace and of the first use as a column.
Q_DECLARE_METATYPE(NrpHandlerGroup)
Q_DECLARE_METATYPE(NrpRequestShape)
Q_DECLARE_METATYPE(NrpStateRule)

namespace {

using G = NrpHandlerGroup;
using S = NrpRequestShape;
using R = NrpStateRule;

// The rows of kExpected fill this by position, so the field order here is part of the table: group
// and command, or command and size, are all plain ints, and swapping them would still compile.
struct Expected
{
    int group;
    int command;
    const char *name; // null: no log name of its own
    G handler;
    bool control;
    S shape;
    // Bytes, and of meaning only with S::Exactly, as in TEST_SETUP's 13. Rows of another shape
    // carry 0 as a filler, which entry() does not compare.
    int size;
    R state;
};

// Control: everything that changes the device, starts or stops something,
// confirms a result or hands out files needs it; reading state, settings and
// live values does not. Shapes and states as the command descriptions give
// them; REQUEST_CONTROL, RELEASE_CONTROL and CONTROL_CHALLENGE look at their
// payload themselves (key handshake; release before the length test).
const Expected kExpected[] = {
        {1, 0, "(MINIMAL,IDENTIFY)", G::Test, false, S::Empty, 0, R::Any},
        {1, 1, "(MINIMAL,PARAMS)", G::Test, false, S::Empty, 0, R::Any},
        {1, 2, "(MINIMAL,RESET)", G::Test, true, S::Exactly, 2, R::Any},
        {1, 3, "(MINIMAL,SAFETYCIRCUIT_STATE)", G::Test, false, S::Empty, 0, R::Any},
        {1, 4, "(MINIMAL,START_TEST)", G::Test, true, S::Empty, 0, R::Idle},
        {1, 5, "(MINIMAL,STOP_TEST)", G::Test, true, S::Any, 0, R::Any},
        {1, 6, "(MINIMAL,STATE)", G::Connection, false, S::Empty, 0, R::Any},
        {1, 7, "(MINIMAL,REQUEST_CONTROL)", G::Connection, false, S::Any, 0, R::Any},
        {1, 8, "(MINIMAL,RELEASE_CONTROL)", G::Connection, false, S::Any, 0, R::Any},
        {1, 9, "(MINIMAL,CONTROL_CHALLENGE)", G::Connection, false, S::Any, 0, R::Any},
        {2, 0, "(COMMON,GET_EXPORTSTATE)", G::Transfer, true, S::Empty, 0, R::Any},
        {2, 1, "(COMMON,INIT_EXPORT)", G::Transfer, true, S::Exactly, 2, R::Any},
        {2, 2, "(COMMON,GET_EXPORT_FILESIZE)", G::Transfer, true, S::Empty, 0, R::Any},
        {2, 3, "(COMMON,SEND_EXPORT)", G::Transfer, true, S::Empty, 0, R::Any},
        {2, 4, "(COMMON,SET_DATETIME)", G::Settings, true, S::Exactly, 7, R::Any},
        {3, 0, "(VLFWAVOR,TEST_SETUP)", G::Setup, true, S::Exactly, 13, R::Any},
        {3, 1, "(VLFWAVOR,GET_STATE)", G::Setup, false, S::Empty, 0, R::Any},
        {3, 2, "(VLFWAVOR,TEST_RESULT)", G::Test, true, S::Empty, 0, R::Any},
        {3, 3, "(VLFWAVOR,GET_MEASUREMENT)", G::Test, false, S::Empty, 0, R::TestRunning},
        {3, 4, "(VLFWAVOR,GET_LOG)", G::Connection, false, S::Empty, 0, R::Any},
        {3, 5, "(VLFWAVOR,GET_CALIBRATION)", G::Settings, false, S::Empty, 0, R::Any},
        {3, 6, "(VLFWAVOR,SET_CALIBRATION)", G::Settings, true, S::Exactly, 4, R::Any},
        {3, 7, "(VLFWAVOR,GET_UPDATESTATE)", G::Transfer, false, S::Empty, 0, R::Any},
        {3, 8, "(VLFWAVOR,INIT_UPDATE)", G::Transfer, true, S::Exactly, 12, R::Any},
        {3, 9, "(VLFWAVOR,SEND_UPDATE)", G::Transfer, true, S::NotEmpty, 0, R::Any},
        {3, 10, "(VLFWAVOR,MODIFY_VOLTAGE)", G::Test, true, S::Exactly, 4, R::Any},
        {3, 11, "(VLFWAVOR,SET_COMTIMEOUT)", G::Settings, true, S::Exactly, 4, R::Any},
        {3, 12, "(VLFWAVOR,GET_TESTSETTINGS)", G::Setup, false, S::Empty, 0, R::Any},
        {3, 13, "(VLFWAVOR,SET_TESTSETTINGS)", G::Setup, true, S::NotEmpty, 0, R::Any},
        {3, 14, "(VLFWAVOR,GET_CALIBRATIONVALUES)", G::Settings, false, S::Empty, 0, R::Any},
        {3, 15, "(VLFWAVOR,SET_CALIBRATIONVALUES)", G::Settings, true, S::NotEmpty, 0, R::Any},
        {3, 16, "(VLFWAVOR,GET_MEASUREMENTVALUES)", G::Test, false, S::Empty, 0, R::TestRunning},
        {3, 17, "(VLFWAVOR,GET_TESTRESULTINFO)", G::Test, true, S::Empty, 0, R::Any},
        {3, 18, "(VLFWAVOR,GET_DEVSETTINGS)", G::Settings, false, S::Any, 0, R::Any},
        {3, 19, "(VLFWAVOR,SET_DEVSETTINGS)", G::Settings, true, S::NotEmpty, 0, R::Any},
        {3, 20, "(VLFWAVOR,GET_TESTBOOSTSTATE)", G::Test, false, S::Empty, 0, R::Any},
        {3, 21, "(VLFWAVOR,DAC_SHOT)", G::Test, true, S::Any, 0, R::Any},
        {3, 22, nullptr, G::Settings, true, S::NotEmpty, 0, R::Any},
        {3, 24, nullptr, G::Settings, false, S::Empty, 0, R::Any},
        {3, 29, nullptr, G::Transfer, true, S::NotEmpty, 0, R::Any},
};

// The text expected from nrpCommandName() in two cases: for a key without an entry, and for a
// served command whose name above is null. The key (3,22) is in the table and still reads "UNKNOWN
// COMMAND {group: 3, command: 22}", so this text alone does not tell that a command is
// unsupported.
QString unknownName(int group, int command)
{
    return QStringLiteral("UNKNOWN COMMAND {group: %1, command: %2}").arg(group).arg(command);
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls its partner once for each row. entry()
// and noOtherKeys() together pin the table from both sides: the first finds a missing or altered
// entry, the second an added or doubled one. The remaining pairs cover the lookup of absent keys
// and the two rules, request size and state, that are applied to an entry. Slots share no state,
// so each can be run alone.
class TestNrpCommandTable : public QObject
{
    Q_OBJECT

private slots:
    void entry_data();
    void entry();
    void noOtherKeys();
    void unknownKeys_data();
    void unknownKeys();
    void requestFits_data();
    void requestFits();
    void stateAdmits_data();
    void stateAdmits();
};

// Turns each kExpected row into a test row. The values streamed below must keep the order and
// exact types of these columns, because QFETCH looks a column up by name and checks its type.
void TestNrpCommandTable::entry_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<NrpHandlerGroup>("handler");
    QTest::addColumn<bool>("control");
    QTest::addColumn<NrpRequestShape>("shape");
    QTest::addColumn<int>("size");
    QTest::addColumn<NrpStateRule>("state");
    QTest::addColumn<bool>("secret");
    QTest::addColumn<bool>("polled");

    for (const Expected &e : kExpected) {
        // A null name is replaced here, so entry() can compare names the same way for every row.
        const QString name = e.name ? QString::fromLatin1(e.name) : unknownName(e.group, e.command);
        // The key handshake's payloads never reach the log; the polled
        // safety circuit is never logged at all.
        const bool secret = e.group == 1 && (e.command == 7 || e.command == 9);
        // The secret and polled flags are not fields of Expected but follow from the key here. A
        // further command with either flag needs these conditions changed as well as a new row in
        // kExpected.
        const bool polled = e.group == 1 && e.command == 3;
        // The key leads the row name, as in "(1,6) (MINIMAL,STATE)", which keeps names distinct
        // and lets a single command be picked on the command line.
        QTest::addRow("(%d,%d) %s", e.group, e.command, qPrintable(name))
                << e.group << e.command << name << e.handler << e.control << e.shape << e.size
                << e.state << secret << polled;
    }
}

void TestNrpCommandTable::entry()
{
    QFETCH(int, group);
    QFETCH(int, command);
    QFETCH(QString, name);
    QFETCH(NrpHandlerGroup, handler);
    QFETCH(bool, control);
    QFETCH(NrpRequestShape, shape);
    QFETCH(int, size);
    QFETCH(NrpStateRule, state);
    QFETCH(bool, secret);
    QFETCH(bool, polled);

    const NrpCommandEntry *entry = nrpCommandEntry(group, command);
    // QVERIFY returns from the slot on failure, so a missing entry ends the row here, before the
    // pointer is used.
    QVERIFY(entry);
    QCOMPARE(entry->group, group);
    QCOMPARE(entry->command, command);
    QCOMPARE(nrpCommandName(group, command), name);
    QCOMPARE(entry->handler, handler);
    QCOMPARE(entry->needsControl, control);
    QCOMPARE(entry->shape, shape);
    // For the other shapes the entry's size is left unchecked, since the expected 0 is only a
    // filler.
    if (shape == NrpRequestShape::Exactly)
        QCOMPARE(entry->size, size);
    QCOMPARE(entry->state, state);
    QCOMPARE(entry->secret, secret);
    QCOMPARE(entry->polled, polled);
}

// A stray or doubled entry would answer a key that must be NOT_SUPPORTED,
// or hide a second rule behind the first.
void TestNrpCommandTable::noOtherKeys()
{
    QSet<int> expected;
    for (const Expected &e : kExpected)
        expected.insert(nrpKey(e.group, e.command));
    // If the call left this at 0, the loop would check nothing, but the final comparison would
    // still fail because the expected set is not empty.
    std::size_t count = 0;
    const NrpCommandEntry *table = nrpCommandTable(&count);
    QSet<int> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const int key = nrpKey(table[i].group, table[i].command);
        QVERIFY2(expected.contains(key),
                 qPrintable(nrpCommandName(table[i].group, table[i].command)));
        // Has to come before the insert, or each key would count as its own duplicate. A set alone
        // would swallow the second entry silently.
        QVERIFY2(!seen.contains(key), qPrintable(nrpCommandName(table[i].group, table[i].command)));
        seen.insert(key);
    }
    // Every key seen is already known to be expected, so a difference here can only be an expected
    // command that the table lacks.
    QCOMPARE(seen, expected);
}

// Keys next to served ones, where an off-by-one in the lookup would show: one past the last
// command of each group, and 23 and 25 on either side of the served 24.
void TestNrpCommandTable::unknownKeys_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("command");
    QTest::newRow("codec error frame key") << 0 << 0;
    QTest::newRow("after the control commands") << 1 << 10;
    QTest::newRow("after SET_DATETIME") << 2 << 5;
    QTest::newRow("gap before GET_SERIALNUMBER") << 3 << 23;
    QTest::newRow("gap after GET_SERIALNUMBER") << 3 << 25;
    QTest::newRow("after INIT_FILE_EXPORT") << 3 << 30;
    QTest::newRow("no such group") << 4 << 0;
    QTest::newRow("highest key") << 127 << 255;
}

void TestNrpCommandTable::unknownKeys()
{
    QFETCH(int, group);
    QFETCH(int, command);
    QVERIFY(!nrpCommandEntry(group, command));
    QCOMPARE(nrpCommandName(group, command), unknownName(group, command));
}

// Sizes on both sides of each shape's limit: Empty takes 0 but not 1, Exactly 2 refuses 1 and 3,
// NotEmpty refuses 0. 65535 is the largest length a 16-bit field can hold.
void TestNrpCommandTable::requestFits_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("requestSize");
    QTest::addColumn<bool>("fits");

    QTest::newRow("STATE empty") << 1 << 6 << 0 << true;
    QTest::newRow("STATE one byte") << 1 << 6 << 1 << false;
    QTest::newRow("RESET 2") << 1 << 2 << 2 << true;
    QTest::newRow("RESET 1") << 1 << 2 << 1 << false;
    QTest::newRow("RESET 3") << 1 << 2 << 3 << false;
    QTest::newRow("TEST_SETUP 12") << 3 << 0 << 12 << false;
    QTest::newRow("TEST_SETUP 13") << 3 << 0 << 13 << true;
    QTest::newRow("TEST_SETUP 14") << 3 << 0 << 14 << false;
    QTest::newRow("SEND_UPDATE empty") << 3 << 9 << 0 << false;
    QTest::newRow("SEND_UPDATE largest") << 3 << 9 << 65535 << true;
    QTest::newRow("STOP_TEST any") << 1 << 5 << 7 << true;
    QTest::newRow("DAC_SHOT any") << 3 << 21 << 3 << true;
    QTest::newRow("RELEASE_CONTROL any") << 1 << 8 << 1 << true;
    QTest::newRow("REQUEST_CONTROL MAC") << 1 << 7 << 32 << true;
}

// Judges by the real table entry, not a made-up one, so a row can fail through a wrong shape in
// the table as well as through the rule itself.
void TestNrpCommandTable::requestFits()
{
    QFETCH(int, group);
    QFETCH(int, command);
    QFETCH(int, requestSize);
    QFETCH(bool, fits);
    const NrpCommandEntry *entry = nrpCommandEntry(group, command);
    QVERIFY(entry);
    QCOMPARE(nrpRequestFits(*entry, requestSize), fits);
}

void TestNrpCommandTable::stateAdmits_data()
{
    QTest::addColumn<NrpStateRule>("rule");
    QTest::addColumn<int>("stateCode");
    QTest::addColumn<bool>("admits");

    // Codes 0 to 13 of the status word; 1 is Idle or WaitForPhaseConnect,
    // 8 a running test, 9 TestFinished (no new start from there).
    for (int code = 0; code <= 13; ++code) {
        QTest::addRow("any, code %d", code) << NrpStateRule::Any << code << true;
        // The brackets around the comparison are needed: << binds tighter than ==, so without them
        // the code itself would be streamed into the bool column.
        QTest::addRow("idle, code %d", code) << NrpStateRule::Idle << code << (code == 1);
        QTest::addRow("running, code %d", code) << NrpStateRule::TestRunning << code << (code == 8);
    }
}

void TestNrpCommandTable::stateAdmits()
{
    QFETCH(NrpStateRule, rule);
    QFETCH(int, stateCode);
    QFETCH(bool, admits);
    QCOMPARE(nrpStateAdmits(rule, stateCode), admits);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestNrpCommandTable)
#include "tst_nrpcommandtable.moc"
