/*
 * Plays small wizard files through the dialog as a user would, with clicks and typed entries, and
 * checks what is shown and when the answers are handed over. A fixture loads the wizard, gives it
 * to the model and sets up the frame on which the dialog opens; the test then finds the dialog's
 * widgets by object name. The dialog deletes itself some time after it closes, so the tests wait
 * on a guarded pointer instead of checking at once. The wizard outlives the dialog, which is how
 * its position and answers can be read afterwards.
 */
#include "GuiTestSupport.h"
#include "ScreensTestSupport.h"
#include "VanuButton.h"
#include "VanuLabel.h"
#include "VanuLineEdit.h"
#include "WizardDialog.h"
#include "WizardTestSupport.h"

#include <QImage>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>

using namespace ScreensTest;
using namespace WizardTest;

namespace {

// The data model's wizard, counting the hand-overs of its answers.
class CountingWizard : public Wizard
{
public:
    QMap<QString, QString> answerMap(bool all) const override
    {
        // Counts every call, including those made by a test itself, so a test has to compare the
        // counter before it asks for the map.
        ++handedOver;
        return Wizard::answerMap(all);
    }
    mutable int handedOver = 0;
};

// Four steps at positions 0 to 3, yes/no and integer in turn. The step "off" has no xpath, so its
// answer never appears in the map that is handed over.
const QByteArray kSteps =
        wizardFile(step("plain", "<question>Plain?</question><xpath>a=1</xpath>") +
                   step("count",
                        "<question>How many?</question><hint>Cables</hint><xpath>b=2</xpath>"
                        "<interval min=\"1\" max=\"5\"/>",
                        " type=\"integer\"") +
                   step("off", "<question>Off?</question><default>0</default>") +
                   step("level",
                        "<question>Level?</question><xpath>c=3</xpath>"
                        "<interval min=\"0\" max=\"10\"/>",
                        " type=\"integer\""));

struct Fixture
{
    Fixture(const QByteArray &content = kSteps)
    {
        // The model takes the wizard over, so the fixture must not delete it. With empty content
        // nothing is loaded and the wizard has no steps.
        wizard = new CountingWizard;
        if (!content.isEmpty())
            loadInto(*wizard, content);
        model.model.setWizard(wizard);
        frame.resize(640, 480);
        frame.show();
    }
    template<typename T>
    T *child(const char *name)
    {
        // Gives null when the dialog is gone or has no such child. The helpers below use the
        // result directly, so they may only be called while the dialog is open.
        return dialog ? dialog->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    // Asks whether the widget would show within the dialog, so the answer does not depend on the
    // window being on screen.
    bool visible(const char *name) { return child<QWidget>(name)->isVisibleTo(dialog); }
    void open()
    {
        dialog = new WizardDialog(&frame);
        dialog->show();
    }
    void click(const char *name) { QTest::mouseClick(child<VanuButton>(name), Qt::LeftButton); }
    void enter(const QString &text) { child<VanuLineEdit>("answer")->setText(text); }

    // Members are destroyed in reverse order, so the frame goes while the model and its wizard
    // still exist.
    Model model;
    RecordingFrame frame;
    CountingWizard *wizard = nullptr; // owned by the model
    QPointer<WizardDialog> dialog;
};

} // namespace

class tst_WizardDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("WIZTEST")); }
    void walkThrough();
    void yesNoFocusAndDefaults();
    void lastYesNoHandsOverAtOnce();
    void reopeningStartsAgain();
    void withoutStepsSaysSoAndCloses();
    void textsFromTheStickArePlain();
};

void tst_WizardDialog::walkThrough()
{
    Fixture f;
    f.open();
    // The dialog takes 90 percent of the frame's width and 80 percent of its height, centred: 640
    // gives 576 with 32 left on each side, 480 gives 384 with 48 above and below.
    QCOMPARE(f.dialog->geometry(), QRect(32, 48, 576, 384));
    QCOMPARE(f.child<VanuLabel>("question")->text(), QStringLiteral("Plain?"));
    QVERIFY(!f.visible("back"));
    QCOMPARE(f.child<QProgressBar>("progress")->value(), 0);
    // The progress runs from 0 to the last position, so four steps give a maximum of 3.
    QCOMPARE(f.child<QProgressBar>("progress")->maximum(), 3);
    QVERIFY(f.visible("yes") && f.visible("no") && !f.visible("answer"));
    QVERIFY(!f.visible("next") && !f.visible("close"));
    f.click("yes");

    QCOMPARE(f.child<VanuLabel>("question")->text(), QStringLiteral("How many?"));
    // The limits follow the hint on a line of their own; a step without a hint shows the limits
    // alone, as the last step does.
    QCOMPARE(f.child<VanuLabel>("hint")->text(), QStringLiteral("Cables\nMin: 1   Max: 5"));
    QVERIFY(f.visible("back") && f.visible("answer") && f.visible("next"));
    QVERIFY(!f.visible("close") && !f.visible("yes"));
    QCOMPARE(f.dialog->focusWidget(), f.child<QWidget>("answer"));
    // A refused entry keeps the step and the entry, and marks the hint.
    for (const QString &refused : {QStringLiteral("12"), QStringLiteral("0x10")}) {
        f.enter(refused);
        f.click("next");
        QVERIFY(f.dialog);
        QCOMPARE(f.wizard->position(), 1);
        QCOMPARE(f.child<VanuLineEdit>("answer")->text(), refused);
        QCOMPARE(f.child<VanuLabel>("hint")->backgroundColor(), WizardDialog::refusedHintColor());
    }
    QCOMPARE(f.wizard->handedOver, 0);
    f.enter("3");
    f.click("next");
    QCOMPARE(f.child<VanuLabel>("question")->text(), QStringLiteral("Off?"));
    // An alpha of 0 means the refusal mark is gone once the wizard has moved on.
    QCOMPARE(f.child<VanuLabel>("hint")->backgroundColor().alpha(), 0);
    // Back takes the step's answer back as well.
    f.click("back");
    QCOMPARE(f.child<VanuLabel>("question")->text(), QStringLiteral("How many?"));
    QVERIFY(f.child<VanuLineEdit>("answer")->text().isEmpty());
    // Answers the step again with another value; the final map must hold this 4 and not the
    // earlier 3.
    f.enter("4");
    f.click("next");
    f.click("yes");

    // Last step, an integer: Close in place of Next; Close applies the entry.
    QCOMPARE(f.child<VanuLabel>("hint")->text(), QStringLiteral("Min: 0   Max: 10"));
    QVERIFY(!f.visible("next") && f.visible("close"));
    QCOMPARE(f.child<QProgressBar>("progress")->value(), 3);
    f.enter("11");
    f.click("close");
    QVERIFY(f.dialog); // refused: stays
    QCOMPARE(f.wizard->handedOver, 0);
    f.enter("7");
    f.click("close");
    QTRY_VERIFY_WITH_TIMEOUT(!f.dialog, 10000);
    // Must come before the next comparison, whose own call of answerMap() raises the counter.
    QCOMPARE(f.wizard->handedOver, 1);
    QCOMPARE(f.wizard->answerMap(false),
             (QMap<QString, QString> {{"a=1", "1"}, {"b=2", "4"}, {"c=3", "7"}}));
}

void tst_WizardDialog::yesNoFocusAndDefaults()
{
    Fixture f(wizardFile(step("none") + step("one", "<question>q</question><default>1</default>") +
                         step("zero", "<question>q</question><default>0</default>") + step("end")));
    f.open();
    // Without a default, No is marked but the focus sits on Yes. A default of 1 marks and focuses
    // Yes, and a default of 0 does the same for No.
    QVERIFY(!f.child<VanuButton>("yes")->isChecked() && f.child<VanuButton>("no")->isChecked());
    QCOMPARE(f.dialog->focusWidget(), f.child<QWidget>("yes"));
    f.click("yes");
    QVERIFY(f.child<VanuButton>("yes")->isChecked() && !f.child<VanuButton>("no")->isChecked());
    QCOMPARE(f.dialog->focusWidget(), f.child<QWidget>("yes"));
    f.click("yes");
    QVERIFY(!f.child<VanuButton>("yes")->isChecked() && f.child<VanuButton>("no")->isChecked());
    QCOMPARE(f.dialog->focusWidget(), f.child<QWidget>("no"));
    // No on a step outside a group is not an answer: the dialog stays.
    f.click("no");
    QCOMPARE(f.wizard->position(), 2);
    QVERIFY(f.dialog);
}

void tst_WizardDialog::lastYesNoHandsOverAtOnce()
{
    Fixture f(wizardFile(step("only", "<question>q</question><xpath>x=1</xpath>")));
    f.open();
    // On a last step of the yes/no kind the click is the answer and also ends the wizard, with no
    // press of Close.
    f.click("yes");
    QTRY_VERIFY_WITH_TIMEOUT(!f.dialog, 10000);
    QCOMPARE(f.wizard->handedOver, 1);
}

void tst_WizardDialog::reopeningStartsAgain()
{
    Fixture f;
    f.open();
    f.click("yes");
    f.enter("2");
    f.click("next");
    QCOMPARE(f.wizard->position(), 2);
    // Closing in the middle leaves the wizard at position 2 with two answers; opening a new dialog
    // is what resets it.
    f.dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(!f.dialog, 10000);
    f.open();
    QCOMPARE(f.wizard->position(), 0);
    QVERIFY(f.wizard->answerMap(false).isEmpty());
    QCOMPARE(f.child<VanuLabel>("question")->text(), QStringLiteral("Plain?"));
}

void tst_WizardDialog::withoutStepsSaysSoAndCloses()
{
    Fixture f {QByteArray()}; // no wizard file on the stick either
    f.open();
    // No click is made: the dialog has to close by itself, leave a message with the frame and hand
    // nothing over.
    QTRY_VERIFY_WITH_TIMEOUT(!f.dialog, 10000);
    QCOMPARE(f.wizard->handedOver, 0);
    QCOMPARE(f.frame.messageLines(), QStringList {"4 ErrorMessages/WizardNotAvailable "});
}

// A wizard file comes from the stick: its question and hint are shown as
// the words they are. Markup in them opens nothing (a picture named in an
// image tag would be read from the device's own files and drawn).
void tst_WizardDialog::textsFromTheStickArePlain()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("board.png"));
    // 400 pixels is twice the height limit checked below, so a drawn picture cannot pass for a
    // line of text.
    QImage large(400, 400, QImage::Format_RGB32);
    large.fill(Qt::red);
    QVERIFY(large.save(picture));
    // The tag is escaped for XML, so the parser delivers it as literal characters in the question
    // and the hint instead of as an element.
    const QByteArray tag = "&lt;img src=&quot;" + picture.toUtf8() + "&quot;&gt;";
    Fixture f(wizardFile(step("markup", "<question>" + tag + "</question><hint>" + tag +
                                                "</hint><xpath>a=1</xpath>")));
    f.open();
    for (const char *name : {"question", "hint"}) {
        auto *label = f.child<VanuLabel>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("<img src=\"%1\">").arg(picture));
        // Drawn, the picture would make the label at least its height.
        QVERIFY2(label->sizeHint().height() < 200,
                 qPrintable(QStringLiteral("%1: %2").arg(name).arg(label->sizeHint().height())));
    }
}

CORVANE_GUI_TEST_MAIN(tst_WizardDialog)
#include "tst_wizarddialog.moc"
