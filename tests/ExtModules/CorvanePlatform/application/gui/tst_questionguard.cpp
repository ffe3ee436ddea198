// The guard of the questions that lead on to high voltage: no push in a
// question's first second (by the guard's clock, driven here), counted from
// each time it shows; it opens with Cancel framed, however it was made; a hold
// armed before a message call takes the dialog that call shows and no later
// one; a question waits for the other dialogs to go.
#include "GuiTestSupport.h"
#include "QuestionGuard.h"
#include "VanuButton.h"
#include "WaitFor.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

// A question: Ok and Cancel, Ok with the keyboard.
struct Question
{
    Question()
    {
        auto *layout = new QHBoxLayout(&dialog);
        ok = new VanuButton(VanuButton::BT_Ok, &dialog);
        cancel = new VanuButton(VanuButton::BT_Cancel, &dialog);
        layout->addWidget(ok);
        layout->addWidget(cancel);
        // Made as the message dialogs make it: Ok with the keyboard.
        ok->setFocus();
        QObject::connect(ok, &VanuButton::clicked, &dialog, &QDialog::accept);
        QObject::connect(cancel, &VanuButton::clicked, &dialog, &QDialog::reject);
    }
    bool show()
    {
        if (!GuiTestSupport::showAndExpose(&dialog))
            return false;
        QApplication::setActiveWindow(&dialog);
        ok->setFocus(Qt::OtherFocusReason);
        return WAIT_FOR(QApplication::focusWidget() == ok, 10000);
    }
    // Shown and in front, the keyboard where the dialog put it.
    bool showAsItIs()
    {
        if (!GuiTestSupport::showAndExpose(&dialog))
            return false;
        QApplication::setActiveWindow(&dialog);
        return WAIT_FOR(dialog.isActiveWindow(), 10000);
    }
    // A push where the device sends it: to the widget with the keyboard.
    void push(Qt::Key key = Qt::Key_Return) { QTest::keyClick(QApplication::focusWidget(), key); }

    QDialog dialog;
    VanuButton *ok;
    VanuButton *cancel;
};

} // namespace

class tst_QuestionGuard : public QObject
{
    Q_OBJECT

    std::shared_ptr<qint64> m_clock;

private slots:
    void init()
    {
        m_clock = std::make_shared<qint64>(5000);
        const std::shared_ptr<qint64> clock = m_clock;
        QuestionGuard::setClock([clock] { return *clock; });
    }
    void cleanup() { QuestionGuard::setClock({}); }

    void pushHeldInTheFirstSecond_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("Return at once") << int(Qt::Key_Return) << 0 << false;
        QTest::newRow("Enter at once") << int(Qt::Key_Enter) << 0 << false;
        QTest::newRow("Return at 999 ms") << int(Qt::Key_Return) << 999 << false;
        QTest::newRow("Return at 1000 ms") << int(Qt::Key_Return) << 1000 << true;
        QTest::newRow("Enter after 3 s") << int(Qt::Key_Enter) << 3000 << true;
    }
    void pushHeldInTheFirstSecond()
    {
        QFETCH(int, key);
        QFETCH(int, afterMs);
        QFETCH(bool, answered);
        Question q;
        QuestionGuard::holdPushes(&q.dialog);
        QVERIFY(q.show());
        QSignalSpy accepted(&q.dialog, &QDialog::accepted);
        *m_clock += afterMs;
        q.push(Qt::Key(key));
        QCOMPARE(accepted.count(), answered ? 1 : 0);
        // The knob still turns: only pushes are held.
        if (!answered) {
            q.push(Qt::Key_PageUp);
            QVERIFY(QApplication::focusWidget() != q.ok);
        }
    }

    // However the guard takes the question, it opens on Cancel: a push at
    // once does nothing, and once the hold is over a push without a turn of
    // the knob cancels.
    void opensOnCancel_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("held, then shown") << 0;
        QTest::newRow("next dialog held") << 1;
        QTest::newRow("shown when alone") << 2;
    }
    void opensOnCancel()
    {
        QFETCH(int, how);
        QObject owner;
        Question q;
        if (how == 0)
            QuestionGuard::holdPushes(&q.dialog);
        else if (how == 1)
            QuestionGuard::holdPushesOfNextDialog(&owner);
        else
            QuestionGuard::showWhenAlone(&q.dialog);
        QVERIFY(q.showAsItIs());
        QCOMPARE(QApplication::focusWidget(), q.cancel);
        QCOMPARE(QuestionGuard::cancelButtonOf(&q.dialog), q.cancel);
        QSignalSpy accepted(&q.dialog, &QDialog::accepted);
        QSignalSpy rejected(&q.dialog, &QDialog::rejected);
        q.push();
        QCOMPARE(accepted.count() + rejected.count(), 0);
        *m_clock += QuestionGuard::kPushHoldMs;
        q.push();
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(rejected.count(), 1);

        // Shown again, it is framed on Cancel again.
        q.ok->setFocus(Qt::OtherFocusReason);
        QVERIFY(q.showAsItIs());
        QCOMPARE(QApplication::focusWidget(), q.cancel);
    }

    void holdStartsAgainAtEveryShow()
    {
        Question q;
        QuestionGuard::holdPushes(&q.dialog);
        QVERIFY(q.show());
        *m_clock += 2000;
        q.dialog.hide();
        QVERIFY(q.show());
        QSignalSpy accepted(&q.dialog, &QDialog::accepted);
        q.push();
        QCOMPARE(accepted.count(), 0);
        *m_clock += 1000;
        q.push();
        QCOMPARE(accepted.count(), 1);
    }

    // Armed before the call that shows the question: the first dialog shown
    // is held, one shown after it is not.
    void holdTakesTheNextDialogOnly()
    {
        QObject owner;
        QuestionGuard::holdPushesOfNextDialog(&owner);
        Question first;
        QVERIFY(first.show());
        Question second;
        QVERIFY(second.show());
        QSignalSpy secondAccepted(&second.dialog, &QDialog::accepted);
        second.push();
        QCOMPARE(secondAccepted.count(), 1);
        QVERIFY(first.show());
        QSignalSpy firstAccepted(&first.dialog, &QDialog::accepted);
        first.push();
        QCOMPARE(firstAccepted.count(), 0);
    }

    void waitsForTheOtherDialogs()
    {
        QDialog reading;
        QVERIFY(GuiTestSupport::showAndExpose(&reading));
        QVERIFY(QuestionGuard::otherDialogOpen());
        QVERIFY(!QuestionGuard::otherDialogOpen(&reading));
        // Given up while the dialog stays.
        int looks = 0;
        QVERIFY(!QuestionGuard::waitUntilAlone([&looks] { return ++looks > 2; }));
        QVERIFY(reading.isVisible());

        // Shown once the dialog has gone, and held from then on.
        auto *question = new Question;
        const std::unique_ptr<Question> owned(question);
        QuestionGuard::showWhenAlone(&question->dialog);
        QVERIFY(!question->dialog.isVisible());
        QTimer::singleShot(0, &reading, &QDialog::close);
        QTRY_VERIFY_WITH_TIMEOUT(question->dialog.isVisible(), 10000);
        QVERIFY(!reading.isVisible());
        QVERIFY(question->show());
        QSignalSpy accepted(&question->dialog, &QDialog::accepted);
        question->push();
        QCOMPARE(accepted.count(), 0);
        *m_clock += QuestionGuard::kPushHoldMs;
        question->push();
        QCOMPARE(accepted.count(), 1);
    }
};

CORVANE_GUI_TEST_MAIN(tst_QuestionGuard)

#include "tst_questionguard.moc"
