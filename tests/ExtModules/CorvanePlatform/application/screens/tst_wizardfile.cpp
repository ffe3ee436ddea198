/*
 * Checks how wizard XML turns into the questions, groups and optional-group set of a Wizard, and
 * how bad input is turned away. Documents are put together as bytes with the support header's
 * step() and wizardFile(), loaded, and compared with literal values. Dependency expressions are
 * also parsed on their own, because the file tests show them just as accepted or refused. Where
 * messages count, a Diagnostics object is created before the load under test, so that the lines
 * logged by that load end up in it.
 */
#include "WizardTestSupport.h"

#include <QtTest>

using namespace WizardTest;

class TestWizardFile : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs a slot ending in _data before the slot of the same name and then calls that slot
    // once per row. The column names must therefore match the QFETCH variables exactly.
    void dependencyExpressions_data();
    void dependencyExpressions();
    void stepFields();
    void refusedFiles_data();
    void refusedFiles();
    void acceptedFiles();
    void limitsBeforeParsing_data();
    void limitsBeforeParsing();
    void deviceIsOnlyRead();
};

void TestWizardFile::dependencyExpressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // negated/id/op/interval/min/max of each term, joined by " "
    QTest::addColumn<QStringList>("terms");
    QTest::newRow("empty") << "" << true << QStringList();
    // The op number belongs to the operator after a term: a is followed by & and gets 0, b by |
    // and gets 1, and c by nothing and gets 2. The min and max parts appear only for b, the one
    // term with an interval.
    QTest::newRow("mixed") << "a&!b[1;5]|c" << true
                           << QStringList {"0/a/0/0", "1/b/1/1/1/5", "0/c/2/0"};
    // A bound left out becomes the limit of a 32-bit int on that side, so the interval stays
    // usable without a special case for "open".
    QTest::newRow("no min") << "a[;5]" << true << QStringList {"0/a/2/1/-2147483648/5"};
    QTest::newRow("no max") << "a[-3;]" << true << QStringList {"0/a/2/1/-3/2147483647"};
    QTest::newRow("blank in id") << "a b" << true << QStringList {"0/a b/2/0"};
    // A ! may start a new term without an operator before it. The first term then carries 2, the
    // same value as a last term.
    QTest::newRow("no operator") << "a!b" << true << QStringList {"0/a/2/0", "1/b/2/0"};
    // A closing operator is accepted and stays on the last term, so a reader of the list can't
    // take op 2 as the only sign of the end.
    QTest::newRow("trailing op") << "a|" << true << QStringList {"0/a/1/0"};
    // Refused expressions must give back an empty list, even where a leading term such as a could
    // already be read.
    QTest::newRow("double op") << "a&&b" << false << QStringList();
    QTest::newRow("empty brackets") << "a[]b" << false << QStringList();
    QTest::newRow("parenthesis") << "(a)" << false << QStringList();
    QTest::newRow("leading op") << "&a" << false << QStringList();
    QTest::newRow("no semicolon") << "a[5]" << false << QStringList();
    // A bound too large for an int makes the expression invalid; it is not clamped to 2147483647.
    QTest::newRow("beyond 32 bits") << "a[1;99999999999]" << false << QStringList();
}

void TestWizardFile::dependencyExpressions()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, terms);
    // Starts as the opposite of the expected result, so a parser that leaves the flag untouched
    // fails the row.
    bool isValid = !valid;
    const QList<WizardDependency> parsed = parseDependencies(text, &isValid);
    QCOMPARE(isValid, valid);
    QStringList got;
    for (const WizardDependency &d : parsed) {
        QString line = QStringLiteral("%1/%2/%3/%4")
                               .arg(d.negated ? 1 : 0)
                               .arg(d.id)
                               .arg(d.op)
                               .arg(d.hasInterval ? 1 : 0);
        if (d.hasInterval)
            line += QStringLiteral("/%1/%2").arg(d.min).arg(d.max);
        got << line;
    }
    QCOMPARE(got, terms);
}

void TestWizardFile::stepFields()
{
    Diagnostics diagnostics;
    Wizard wizard;
    // One document packs in many field rules: a repeated question, a default that is no number,
    // attribute values in another case, a step without a question, and a group holding foreign
    // elements.
    QVERIFY(loadInto(
            wizard,
            wizardFile(step("int",
                            "<question> How many? </question><hint>h</hint><xpath>a/b=1</xpath>"
                            "<default>x7</default><interval min=\"5\"/><question>second</question>",
                            " type=\"integer\" locked=\"true\"") +
                               step("yn", "<question>q</question><interval/><default>1</default>",
                                    " type=\"Integer\" locked=\"TRUE\"") +
                               step("silent", "<hint>never asked</hint>") +
                               "<group id=\"g\" optional=\"true\" hidden=\"true\">" + step("m1") +
                               "<group id=\"inner\">" + step("lost") + "</group><note/>" +
                               step("m2") + "</group>\n<group id=\"empty\" optional=\"true\"/>\n",
                       QByteArray())));
    // The five are int, yn, silent, m1 and m2. The step in the nested group is skipped, so m2
    // directly follows m1.
    QCOMPARE(wizard.count(), 5);
    const QList<WizardQuestion> &q = wizard.questions();
    // The first question element wins over the later one, and its surrounding blanks are kept.
    QCOMPARE(q.at(0).question, QStringLiteral(" How many? "));
    QCOMPARE(q.at(0).type, int(WizardQuestion::Integer));
    QVERIFY(q.at(0).locked);
    QCOMPARE(q.at(0).xpath, QStringLiteral("a/b=1"));
    QVERIFY(q.at(0).hasDefault);
    // The text x7 is no number and yields 0, yet still counts as a default. The value isn't held
    // against the interval, which starts at 5.
    QCOMPARE(q.at(0).defaultValue, 0);
    // Both ends belong to the interval: 5 and the largest int are inside, 4 is not.
    QVERIFY(q.at(0).inInterval(5) && q.at(0).inInterval(2147483647) && !q.at(0).inInterval(4));
    QVERIFY(q.at(0).visible);
    // Attribute values are case-sensitive: "Integer" and "TRUE" don't match, so the step falls
    // back to yes/no and unlocked instead of failing the load.
    QCOMPARE(q.at(1).type, int(WizardQuestion::YesNo));
    QVERIFY(!q.at(1).locked);
    // An interval element without bounds still sets hasInterval and spans the full int range. The
    // minimum is written as a subtraction because 2147483648 doesn't fit an int literal.
    QVERIFY(q.at(1).hasInterval && q.at(1).inInterval(-2147483647 - 1));
    QCOMPARE(q.at(2).id, QStringLiteral("silent"));
    // A step without a question keeps its place and index but isn't visible, and its hint is
    // dropped.
    QVERIFY(!q.at(2).visible);
    QVERIFY(q.at(2).hint.isEmpty());
    QCOMPARE(q.at(3).group, QStringLiteral("g"));
    // The hidden attribute stands on the group and is passed on to its member steps.
    QVERIFY(q.at(3).hidden);
    QCOMPARE(q.at(4).id, QStringLiteral("m2"));
    QCOMPARE(wizard.groupMembers("g"), (QList<int> {3, 4}));
    // A group without members is still recorded as optional.
    QCOMPARE(wizard.optionalGroups(), (QSet<QString> {"g", "empty"}));
    QCOMPARE(wizard.indexOf("m2"), 4);
    QVERIFY_EXCEPTION_THROWN(wizard.indexOf("lost"), UnknownStepIdException);
    // Foreign elements inside a group are skipped silently, while one directly under the root is
    // reported, as the "list" cases below show.
    QVERIFY(diagnostics.lines().isEmpty());
    QCOMPARE(q.at(4).toDebugString(),
             QStringLiteral("id:m2 gen:1 lock: 0 type:0 'q' '' defval:none interval:none group:g"));
    QCOMPARE(q.at(0).toDebugString(),
             QStringLiteral("id:int gen:0 lock: 1 type:1 ' How many? ' 'h' defval:0 "
                            "interval:5:2147483647"));
}

void TestWizardFile::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("diagnostics");
    QTest::newRow("root") << QByteArray("<wizzard/>")
                          << QStringList {"C The DOM is not an Wizard XML! \"wizzard\""};
    QTest::newRow("version 1.0") << wizardFile(step("a"), " version=\"1.0\"")
                                 << QStringList {
                                            "C The DOM is not an Wizard version 1.1 structure!"};
    // The version is compared as exact text, so even a leading blank refuses the file.
    QTest::newRow("version blank")
            << wizardFile(step("a"), " version=\" 1.1\"")
            << QStringList {"C The DOM is not an Wizard version 1.1 structure!"};
    // A missing id refuses the whole file, including the good step before it, and logs nothing;
    // the empty list demands that silence.
    QTest::newRow("step without id")
            << wizardFile(step("a") + "<step><question>q</question></step>") << QStringList();
    QTest::newRow("group member without id")
            << wizardFile("<group id=\"g\"><step/></group>") << QStringList();
    QTest::newRow("group without id")
            << wizardFile("<group>" + step("a") + "</group>") << QStringList();
    // The ampersands are escaped for XML; the parser receives a&&b, the "double op" case from
    // above.
    QTest::newRow("bad dependency")
            << wizardFile(step("a") + step("b", "<question>q</question>"
                                                "<dependencies>a&amp;&amp;b</dependencies>"))
            << QStringList {"C Failed to parse dependencies!"};
    // Step ids share one namespace across the file; a group doesn't open a new one.
    QTest::newRow("duplicate across group")
            << wizardFile(step("a") + "<group id=\"g\">" + step("a") + "</group>")
            << QStringList {"W Step ID: \"a\" is not unique!"};
    QTest::newRow("duplicate without question") << wizardFile(step("a") + step("a", QByteArray()))
                                                << QStringList {"W Step ID: \"a\" is not unique!"};
    // The ghost id is used twice but counted and listed once.
    QTest::newRow("unresolved") << wizardFile(step("a",
                                                   "<question>q</question>"
                                                   "<dependencies>ghost|!ghost</dependencies>"))
                                << QStringList {"W Unresolved dependecies: 1",
                                                "W \tDependency ID: \"ghost\""};
    // An unknown element is just a warning and loading goes on, so both messages appear, in
    // document order.
    QTest::newRow("unknown and then bad")
            << wizardFile("<list/>" + step("a", "<question>q</question><dependencies>(a)"
                                                "</dependencies>"))
            << QStringList {"W Unknown element: \"list\"", "C Failed to parse dependencies!"};
}

void TestWizardFile::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, diagnostics);
    Wizard wizard;
    // Fills the wizard first, so the checks below prove that a failed load clears the earlier
    // content and doesn't merely leave a new object empty.
    QVERIFY(loadInto(wizard, wizardFile(step("old"))));
    // Created after the first load, to keep that load's messages out of the comparison.
    Diagnostics captured;
    QVERIFY(!loadInto(wizard, content));
    QVERIFY(wizard.isEmpty());
    QCOMPARE(wizard.position(), -1);
    QVERIFY(wizard.optionalGroups().isEmpty());
    QVERIFY(wizard.answerMap(true).isEmpty());
    QCOMPARE(captured.lines(), diagnostics);
    // A new try succeeds on the same object.
    QVERIFY(loadInto(wizard, wizardFile(step("new"))));
    QCOMPARE(wizard.indexOf("new"), 0);
}

void TestWizardFile::acceptedFiles()
{
    Diagnostics captured;
    Wizard wizard;
    // Forward and self dependencies, a root without version, unknown element.
    QVERIFY(loadInto(wizard, wizardFile(step("a", "<question>q</question><dependencies>b|a"
                                                  "</dependencies>") +
                                                "<list/>" + step("b"),
                                        QByteArray())));
    QCOMPARE(wizard.count(), 2);
    // The exact list also proves that the forward reference to b and the reference of a to itself
    // cause no warning.
    QCOMPARE(captured.lines(), QStringList {"W Unknown element: \"list\""});

    // A root without steps loads and leaves the wizard empty.
    QVERIFY(loadInto(wizard, wizardFile("<group id=\"only\" optional=\"true\"/>")));
    QVERIFY(wizard.isEmpty());
    QCOMPARE(wizard.optionalGroups(), QSet<QString> {"only"});

    // Another declared encoding is read as such.
    QVERIFY(loadInto(wizard, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><wizard>"
                             "<step id=\"x\"><question>\xe4</question></step></wizard>"));
    // The single byte E4 followed by a tag is not valid UTF-8, so getting U+00E4 shows that the
    // declared encoding was used.
    QCOMPARE(wizard.questions().at(0).question, QString(QChar(0xe4)));
}

void TestWizardFile::limitsBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("diagnostic");
    // The hint text alone is 1048576 bytes, exactly the limit; the markup around it takes the file
    // over.
    QByteArray big = wizardFile(
            step("a", "<question>q</question><hint>" + QByteArray(1024 * 1024, 'x') + "</hint>"));
    QTest::newRow("over 1 MiB") << big
                                << "W Wizard load error: \"the file is larger than 1048576 bytes\"";
    QTest::newRow("entities")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE wizard [<!ENTITY x \"xx\">]>\n"
                          "<wizard><step id=\"a\"><question>&x;</question></step></wizard>")
            << "W Wizard load error: \"document type declarations with an internal subset";
    // The 70 elements are properly closed, so the depth limit of 64 is the sole reason to refuse
    // this file.
    QTest::newRow("deep nesting") << wizardFile(step("a", "<question>q</question>" +
                                                                  QByteArray("<n>").repeated(70) +
                                                                  QByteArray("</n>").repeated(70)))
                                  << "W Wizard load error: \"elements nested deeper than 64\"";
    QTest::newRow("truncated") << QByteArray("<wizard version=\"1.1\"><step id=\"a\">")
                               << "W Error reading XML Document! \"";
    QTest::newRow("encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><wizard><step id=\"\xff\xfe\">"
                          "<question>q</question></step></wizard>")
            << "W Error reading XML Document! \"invalid UTF-8 sequence\" 1 57";
}

void TestWizardFile::limitsBeforeParsing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, diagnostic);
    Diagnostics captured;
    Wizard wizard;
    QVERIFY(!loadInto(wizard, content));
    QVERIFY(wizard.isEmpty());
    // Exactly one message is required, and a failure here returns before first() could run on an
    // empty list.
    QCOMPARE(captured.lines().size(), 1);
    // Compares the beginning only, since some rows give just the start of the message.
    QVERIFY2(captured.lines().first().startsWith(diagnostic), qPrintable(captured.lines().first()));
}

void TestWizardFile::deviceIsOnlyRead()
{
    Wizard wizard;
    QBuffer buffer;
    const QByteArray content = wizardFile(step("a"));
    buffer.setData(content);
    // Opened for writing too, so that a write by load() would go through and show up in the
    // comparison.
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QVERIFY(wizard.load(&buffer));
    QCOMPARE(buffer.data(), content);
    // Must come before the load: QtTest then swallows the warning, and fails the test if it
    // doesn't arrive.
    QTest::ignoreMessage(QtWarningMsg, "Wizard load error: the file cannot be read");
    QVERIFY(!wizard.load(nullptr));
}

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestWizardFile)
#include "tst_wizardfile.moc"
