#include "ErrorMsgDialog.h"
#include "GlobalFuncs.h"
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "PasswordDlg.h"
#include "TestFrame.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"

#include <QLabel>

namespace {

// Drives the dialog that the next modal loop opens: types the text into the
// field with the keys, then presses Ok (accept) or Cancel with the knob.
void answerNextDialog(const QString &typed, bool accept)
{
    QTimer::singleShot(0, [typed, accept] {
        auto *dialog = qobject_cast<PasswordDlg *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        PasswordEdit *field = dialog->field();
        QVERIFY(field->passwordMode());
        QCOMPARE(field->length(), 8);
        for (const QChar c : typed)
            QTest::keyClick(field, c.toLatin1());
        if (!accept) {
            for (VanuButton *button : dialog->findChildren<VanuButton *>()) {
                if (button->text() == QLatin1String("Cancel"))
                    QTest::keyClick(button, Qt::Key_Return);
            }
            return;
        }
        // Finish the cell (after the last cell that passes the focus on),
        // then walk to Ok with the knob and push.
        if (field->isEditing())
            QTest::keyClick(field, Qt::Key_Return);
        if (dialog->focusWidget() == field)
            QTest::keyClick(field, Qt::Key_Down);
        auto *ok = qobject_cast<VanuButton *>(dialog->focusWidget());
        if (!ok || ok->text() != QLatin1String("Ok")) {
            dialog->reject(); // the check below then fails, nothing hangs
            return;
        }
        QTest::keyClick(ok, Qt::Key_Return);
    });
}

} // namespace

class tst_PasswordDlg : public QObject
{
    Q_OBJECT

private slots:
    void init() { LogCapture::instance().clear(); }

    void layout()
    {
        PasswordDlg dialog(nullptr);
        bool prompt = false;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            prompt = prompt || label->text() == QLatin1String("EnterPassword!");
        QVERIFY(prompt);
        QCOMPARE(dialog.focusWidget(), dialog.field());
        QCOMPARE(dialog.field()->font().pointSize(), 24);
    }

    void checks_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("message");
        QTest::newRow("right") << "4711"
                               << "4711" << true << true << false;
        QTest::newRow("wrong") << "4711"
                               << "4712" << true << false << true;
        QTest::newRow("cancelled") << "4711"
                                   << "4711" << false << false << false;
        QTest::newRow("empty field, empty password") << ""
                                                     << "" << true << true << false;
        QTest::newRow("inner blanks kept") << "a b"
                                           << "a b" << true << true << false;
        QTest::newRow("inner blanks differ") << "ab"
                                             << "a b" << true << false << true;
    }
    void checks()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(bool, result);
        QFETCH(bool, message);
        TestFrame frame;
        frame.show();
        const QString record = GlobalFuncs::makePasswordRecord(stored);
        answerNextDialog(typed, accept);
        QCOMPARE(PasswordDlg::checkPassword(&frame, record), result);
        VanuListView *errors = frame.errorList()->list();
        QCOMPARE(errors->count(), message ? 1 : 0);
        if (message)
            QCOMPARE(errors->item(0)->text(), QStringLiteral("IncorrectPassword"));
        // Whatever happened, the entered text is never logged.
        QVERIFY(LogCapture::instance().sync());
        for (const QString &line : LogCapture::instance().lines()) {
            if (!typed.trimmed().isEmpty())
                QVERIFY2(!line.contains(typed), qPrintable(line));
        }
    }

    void malformedRecordNeverMatches()
    {
        TestFrame frame;
        answerNextDialog("", true);
        QVERIFY(!PasswordDlg::checkPassword(&frame, QString()));
        answerNextDialog("abc", true);
        QVERIFY(!PasswordDlg::checkPassword(&frame, "abc"));
    }

    // A fresh salt each time; both records accept the password.
    void newPasswords()
    {
        TestFrame frame;
        answerNextDialog("Secret9", true);
        const QString first = PasswordDlg::askNewPassword(&frame);
        answerNextDialog("Secret9", true);
        const QString second = PasswordDlg::askNewPassword(&frame);
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        QVERIFY(GlobalFuncs::checkPassword("Secret9", first));
        QVERIFY(GlobalFuncs::checkPassword("Secret9", second));
        QVERIFY(!first.contains("Secret9"));

        answerNextDialog("Other", false);
        QVERIFY(PasswordDlg::askNewPassword(&frame).isNull());
    }

    // Without a GUI object a wrong password is logged, not shown.
    void wrongPasswordWithoutGui()
    {
        const QString record = GlobalFuncs::makePasswordRecord("1");
        answerNextDialog("2", true);
        QVERIFY(!PasswordDlg::checkPassword(nullptr, record));
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().lines("PasswordDlg").size(), 1);
    }
};

CORVANE_GUI_TEST_MAIN(tst_PasswordDlg)
#include "tst_passworddlg.moc"
