/*
 * Runs the wizard engine without any window, on step lists generated as XML. An answer goes
 * through two stages: setAnswer() checks and stages the text, then next() stores it, applies the
 * group and dependency rules and moves on, or refuses and leaves the position as it was. A freshly
 * loaded wizard stands before its first step, so next() has to be called once before anything can
 * be answered. back() returns to the step visited before and takes back that step's answer
 * together with the visibility changes it caused.
 */
#include "WizardTestSupport.h"

#include <QtTest>

using namespace WizardTest;

namespace {

// The id serves three purposes: "a" gives the step id, the question "a?" and the xpath "cfg/a=x".
// The extra elements go inside the step, after the xpath.
QByteArray yesNo(const QByteArray &id, const QByteArray &extra = QByteArray())
{
    return step(id, "<question>" + id + "?</question><xpath>cfg/" + id + "=x</xpath>" + extra);
}

QByteArray integer(const QByteArray &id, const QByteArray &extra = QByteArray())
{
    return step(id, "<question>" + id + "?</question><xpath>cfg/" + id + "=x</xpath>" + extra,
                " type=\"integer\"");
}

QString visibility(const Wizard &wizard)
{
    // One digit for each step in file order, so "1001" means that the two middle steps are hidden.
    QString flags;
    for (const WizardQuestion &q : wizard.questions())
        flags += q.visible ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

} // namespace

class TestWizardEngine : public QObject
{
    Q_OBJECT
private slots:
    void stagingAnswers_data();
    void stagingAnswers();
    void ungroupedStepsMustBeAnswered();
    void groupRules();
    void dependencies();
    void endBackAndReset();
    void answersAndCounters();
    void clauses();
    void emptyWizardIsNeutral();
};

void TestWizardEngine::stagingAnswers_data()
{
    QTest::addColumn<bool>("integerStep");
    QTest::addColumn<QString>("text");
    // What setAnswer() returns and whether a value ends up staged are separate results, and the
    // rows below cover cases where they differ.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("staged");
    QTest::addColumn<int>("value");
    QTest::newRow("int plain") << true << "12" << true << true << 12;
    QTest::newRow("int blanks") << true << "  12 " << true << true << 12;
    QTest::newRow("int negative") << true << "-3" << true << true << -3;
    // An empty entry is accepted but stages nothing, so it can clear the field without counting as
    // an answer.
    QTest::newRow("int empty") << true << "" << true << false << 0;
    QTest::newRow("int inner blank") << true << "1 2" << false << false << 0;
    QTest::newRow("int hex") << true << "0x10" << false << false << 0;
    QTest::newRow("int word") << true << "ten" << false << false << 0;
    // 21 is above the maximum of 20 and is refused, yet it stays staged; next() therefore has to
    // check the range again.
    QTest::newRow("int out of range") << true << "21" << false << true << 21;
    QTest::newRow("yn TRUE") << false << "TRUE" << true << true << 1;
    QTest::newRow("yn 1") << false << "1" << true << true << 1;
    // No is a valid entry but leaves the staged answer unset, just like an empty one.
    QTest::newRow("yn false") << false << "False" << true << false << 0;
    QTest::newRow("yn 0") << false << "0" << true << false << 0;
    QTest::newRow("yn yes") << false << "yes" << false << false << 0;
}

void TestWizardEngine::stagingAnswers()
{
    QFETCH(bool, integerStep);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(bool, staged);
    QFETCH(int, value);
    Wizard wizard;
    QVERIFY(loadInto(wizard,
                     wizardFile(integerStep ? integer("a", "<interval min=\"-5\" max=\"20\"/>")
                                            : yesNo("a"))));
    QVERIFY(!wizard.setAnswer("1")); // not started
    QVERIFY(wizard.next());
    QCOMPARE(wizard.setAnswer(text), accepted);
    QCOMPARE(wizard.stagedAnswer().isSet, staged);
    QCOMPARE(wizard.stagedAnswer().value, value);
}

void TestWizardEngine::ungroupedStepsMustBeAnswered()
{
    Wizard wizard;
    QVERIFY(loadInto(wizard,
                     wizardFile(yesNo("yn") + integer("n", "<interval min=\"0\" max=\"10\"/>") +
                                yesNo("last"))));
    // The first move leads from -1 to 0 and needs no answer.
    QVERIFY(wizard.next());
    QCOMPARE(wizard.position(), 0);
    // No on a step outside a group: stays, nothing recorded.
    QVERIFY(wizard.setAnswer("0"));
    QVERIFY(!wizard.next());
    QCOMPARE(wizard.position(), 0);
    QVERIFY(wizard.history().isEmpty());
    QVERIFY(wizard.setAnswer("1"));
    QVERIFY(wizard.next());
    QCOMPARE(wizard.position(), 1);
    // Empty stays; an out-of-range value still staged is not stored.
    QVERIFY(!wizard.next());
    QVERIFY(!wizard.setAnswer("11"));
    QVERIFY(!wizard.next());
    QCOMPARE(wizard.position(), 1);
    QVERIFY(!wizard.questions().at(1).hasAnswer);
    QCOMPARE(wizard.history().size(), 2); // the first step's control and value only
    // 10 is the maximum itself, so the limits belong to the permitted range, while 11 was refused.
    QVERIFY(wizard.setAnswer("10"));
    QVERIFY(wizard.next());
    QCOMPARE(wizard.position(), 2);
    QCOMPARE(wizard.questions().at(1).answer, 10);
}

void TestWizardEngine::groupRules()
{
    // Three alternatives of which a required group needs one; the step "after" stands outside the
    // group at position 3.
    const QByteArray members = yesNo("m1") + yesNo("m2") + yesNo("m3");
    {
        Wizard wizard;
        QVERIFY(loadInto(wizard,
                         wizardFile("<group id=\"g\">" + members + "</group>" + yesNo("after"))));
        QVERIFY(wizard.next());
        QVERIFY(wizard.setAnswer("0") && wizard.next());
        QVERIFY(wizard.setAnswer("0") && wizard.next());
        QCOMPARE(wizard.position(), 2);
        // With the first two declined, the question asked from position 2 is already answered
        // false: the step at that position does not count as a remaining way out.
        QVERIFY(!wizard.isGroupSatisfiable("g", 2));
        // The last alternative of a required group cannot be declined.
        QVERIFY(wizard.setAnswer("0"));
        QVERIFY(!wizard.next());
        QCOMPARE(wizard.position(), 2);
        QCOMPARE(visibility(wizard), QStringLiteral("1111"));
        QVERIFY(wizard.setAnswer("1") && wizard.next());
        QCOMPARE(wizard.position(), 3);
        QVERIFY(wizard.isGroupSatisfiable("g", 3));
        // With true as the second argument the group id maps to the chosen member; with false the
        // key is "g/m3" and the value is the answer. The declined members appear in neither form.
        QCOMPARE(wizard.answersById(false, true), (QMap<QString, QString> {{"g", "m3"}}));
        QCOMPARE(wizard.answersById(false, false), (QMap<QString, QString> {{"g/m3", "1"}}));
    }
    {
        Wizard wizard;
        QVERIFY(loadInto(wizard,
                         wizardFile("<group id=\"g\">" + members + "</group>" + yesNo("after"))));
        QVERIFY(wizard.next());
        // Yes on the first hides the other two and moves past them.
        QVERIFY(wizard.setAnswer("1") && wizard.next());
        QCOMPARE(wizard.position(), 3);
        QCOMPARE(visibility(wizard), QStringLiteral("1001"));
        // One step back crosses both hidden members, from 3 to 0, shows them again and drops the
        // Yes that hid them.
        QVERIFY(wizard.back());
        QCOMPARE(wizard.position(), 0);
        QCOMPARE(visibility(wizard), QStringLiteral("1111"));
        QVERIFY(!wizard.questions().at(0).hasAnswer);
    }
    {
        // An optional group may be declined completely, so the third No moves on, where the
        // required group above refused it.
        Wizard wizard;
        QVERIFY(loadInto(wizard, wizardFile("<group id=\"g\" optional=\"true\">" + members +
                                            "</group>" + yesNo("after"))));
        QVERIFY(wizard.next());
        for (int i = 0; i < 3; ++i)
            QVERIFY(wizard.setAnswer("0") && wizard.next());
        QCOMPARE(wizard.position(), 3);
        QCOMPARE(wizard.answersById(false, true), (QMap<QString, QString>()));
        // When all steps are asked for, the declined group still leaves an entry and the
        // unanswered "after" counts as 0.
        QCOMPARE(wizard.answersById(true, true),
                 (QMap<QString, QString> {{"", ""}, {"after", "0"}}));
    }
}

void TestWizardEngine::dependencies()
{
    // Positions are early 0, a 1, c 2, plain 3, negated 4 and x 5. Steps whose conditions are
    // still open start out visible.
    Wizard wizard;
    QVERIFY(loadInto(wizard,
                     wizardFile(yesNo("early", "<dependencies>!c</dependencies>") +
                                "<group id=\"g\" optional=\"true\">" + yesNo("a") + yesNo("c") +
                                "</group>" + yesNo("plain", "<dependencies>a</dependencies>") +
                                yesNo("negated", "<dependencies>x|!a</dependencies>") +
                                yesNo("x"))));
    QVERIFY(wizard.next());
    QVERIFY(wizard.setAnswer("1") && wizard.next());
    QCOMPARE(wizard.position(), 1);
    // a answered no hides the step that needs it.
    QVERIFY(wizard.setAnswer("0") && wizard.next());
    QCOMPARE(wizard.position(), 2);
    QCOMPARE(visibility(wizard), QStringLiteral("111011"));
    // c answered yes defeats the earlier step's "!c": the move is refused.
    QVERIFY(wizard.setAnswer("1"));
    // The step "early" has already been answered, so hiding it now would contradict the path
    // taken. The refusal must also undo the answer and any change of visibility.
    QVERIFY(!wizard.next());
    QCOMPARE(wizard.position(), 2);
    QVERIFY(!wizard.questions().at(2).hasAnswer);
    QCOMPARE(visibility(wizard), QStringLiteral("111011"));
    // The hidden step 3 is skipped, so the move goes from 2 straight to 4.
    QVERIFY(wizard.setAnswer("0") && wizard.next());
    QCOMPARE(wizard.position(), 4);

    // Back to a and answer yes: now the negated term hides its step.
    QVERIFY(wizard.back() && wizard.back());
    QCOMPARE(wizard.position(), 1);
    QCOMPARE(visibility(wizard), QStringLiteral("111111"));
    QVERIFY(wizard.setAnswer("1") && wizard.next());
    // Yes on a hides c, its alternative in the group, and "negated", since !a now fails and the
    // later, unanswered x does not keep it visible. "plain" needs a and stays, so the move goes
    // from 1 to 3.
    QCOMPARE(visibility(wizard), QStringLiteral("110101"));
    QCOMPARE(wizard.position(), 3);
}

void TestWizardEngine::endBackAndReset()
{
    Wizard wizard;
    QVERIFY(loadInto(wizard, wizardFile(yesNo("a") + integer("n") + "<group id=\"g\">" +
                                        yesNo("last") + yesNo("alt") + "</group>")));
    QVERIFY(wizard.next());
    QVERIFY(wizard.setAnswer("1") && wizard.next());
    QVERIFY(wizard.setAnswer("7") && wizard.next());
    QVERIFY(wizard.setAnswer("1"));
    // The answer is stored although next() returns false: the position becomes 4, one past the
    // last step, and "alt" is hidden. A caller has to look at the position to tell the end from a
    // refusal.
    QVERIFY(!wizard.next()); // past the end
    QCOMPARE(wizard.position(), 4);
    QCOMPARE(visibility(wizard), QStringLiteral("1110"));
    // There is no step at the end position, so nothing can be staged and only back() or reset()
    // leads away.
    QVERIFY(!wizard.setAnswer("1"));
    QVERIFY(!wizard.next());
    QVERIFY(wizard.back());
    QCOMPARE(wizard.position(), 2);
    QCOMPARE(visibility(wizard), QStringLiteral("1111"));
    QCOMPARE(wizard.questionText(), QStringLiteral("last?"));
    QVERIFY(!wizard.questions().at(2).hasAnswer);
    QCOMPARE(wizard.questions().at(1).answer, 7); // earlier answers stand
    // Going back drops the answer of the step arrived at, here the 7, while the answer of the step
    // before it stands.
    QVERIFY(wizard.back());
    QCOMPARE(wizard.position(), 1);
    QVERIFY(wizard.answerText().isEmpty());
    QVERIFY(wizard.questions().at(0).hasAnswer);

    // Returns to the state after loading: before the first step, with no history, no answers and
    // every step visible.
    wizard.reset();
    QCOMPARE(wizard.position(), -1);
    QVERIFY(wizard.history().isEmpty());
    for (const WizardQuestion &q : wizard.questions())
        QVERIFY(!q.hasAnswer && q.visible);
    // Back with an empty history goes to the first step.
    QVERIFY(wizard.back());
    QCOMPARE(wizard.position(), 0);
}

void TestWizardEngine::answersAndCounters()
{
    Wizard wizard;
    // The first and third steps share the xpath "cfg/n=x", and the fourth has none, so five steps
    // can give three map entries at most.
    QVERIFY(loadInto(wizard,
                     wizardFile(integer("n", "<default>4</default>") + yesNo("y") +
                                step("same",
                                     "<question>q</question><xpath>cfg/n=x</xpath>"
                                     "<default>9</default>",
                                     " type=\"integer\"") +
                                step("noxpath", "<question>q</question>") + integer("last"))));
    QVERIFY(wizard.next());
    QCOMPARE(wizard.stepsBefore(), 0);
    QCOMPARE(wizard.stepsAfter(), 4);
    QVERIFY(!wizard.hasStepsBefore());
    QCOMPARE(wizard.answerText(), QStringLiteral("4")); // default
    QVERIFY(wizard.setAnswer("5") && wizard.next());
    QVERIFY(wizard.setAnswer("1") && wizard.next());
    // With false only answered steps count, so the default of 9 in the third step does not yet
    // replace the 5.
    QCOMPARE(wizard.answerMap(false),
             (QMap<QString, QString> {{"cfg/n=x", "5"}, {"cfg/y=x", "1"}}));
    // All steps: the later one with the same xpath wins; no xpath, no entry.
    QCOMPARE(wizard.answerMap(true),
             (QMap<QString, QString> {{"cfg/n=x", "9"}, {"cfg/y=x", "1"}, {"cfg/last=x", ""}}));
    QVERIFY(wizard.setAnswer("2") && wizard.next());
    QVERIFY(wizard.setAnswer("1") && wizard.next());
    QCOMPARE(wizard.position(), 4);
    QCOMPARE(wizard.stepsAfter(), 0);
    QCOMPARE(wizard.stepsBefore(), 4);
    QVERIFY(!wizard.hasStepsAfter());
}

void TestWizardEngine::clauses()
{
    Wizard wizard;
    // The vertical bar separates alternative clauses and the ampersand, escaped for XML, joins ids
    // within one. "a&b|c" thus has two clauses, a with b, and c alone.
    QVERIFY(loadInto(wizard, wizardFile(yesNo("a") + yesNo("b") + yesNo("c") +
                                        yesNo("d", "<dependencies>a&amp;b|c</dependencies>"))));
    const WizardQuestion &d = wizard.questions().at(3);
    QCOMPARE(d.clauseCount(), 2);
    QCOMPARE(d.clauseIds(1), (QStringList {"a", "b"}));
    QCOMPARE(d.clauseIds(2), QStringList {"c"});
    // Clauses are numbered from 1, and a number past the last one gives an empty list.
    QVERIFY(d.clauseIds(3).isEmpty());
    QCOMPARE(d.dependsOn("b"), 1);
    QCOMPARE(d.dependsOn("d"), 0);
    QCOMPARE(WizardCommand::commandName(2), QStringLiteral("VisibilityCommand"));
    // A number without a command gives a fixed text instead of failing.
    QCOMPARE(WizardCommand::commandName(7), QStringLiteral("UNKNOWN COMMAND!"));
}

void TestWizardEngine::emptyWizardIsNeutral()
{
    Wizard wizard;
    // The step has neither an id nor a question, so loading reports failure and the wizard is left
    // without steps.
    QVERIFY(!loadInto(wizard, "<wizard><step/></wizard>"));
    QVERIFY(wizard.next()); // moves to 0, but there is no step
    QVERIFY(!wizard.isValidPosition());
    QVERIFY(wizard.questionText().isEmpty());
    QVERIFY(wizard.answerText().isEmpty());
    // -1 is the answer for "no step here", for the type as well as for both counters, so callers
    // must not take the counters for plain sizes.
    QCOMPARE(wizard.questionType(), -1);
    QVERIFY(!wizard.hasInterval() && !wizard.hasDefault());
    QCOMPARE(wizard.stepsBefore(), -1);
    QCOMPARE(wizard.stepsAfter(), -1);
    QVERIFY(!wizard.setAnswer("1"));
    QVERIFY(!wizard.next());
    QVERIFY(wizard.answerMap(true).isEmpty());
}

// This main creates no GUI application, so the engine can be tested without a display.
QTEST_GUILESS_MAIN(TestWizardEngine)
#include "tst_wizardengine.moc"
