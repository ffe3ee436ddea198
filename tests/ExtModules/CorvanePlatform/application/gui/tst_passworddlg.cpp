/*
 * Checks that a password can be entered with the knob alone and that it stays out of the log. The
 * test plays the knob with key presses, cell by cell, then expects the focus to move to Ok. The
 * log capture is shared and is emptied before each test, so the final search covers this entry's
 * lines.
 */
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "PasswordDlg.h"
#include "VanuButton.h"
#include "VanuLineEdit.h"

#include <QLabel>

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

    // The knob enters a password and reaches Ok one step after the last
    // character; a blank cell is never part of the password.
    void knobEntry_data()
    {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "4711"
                               << "4711";
        QTest::newRow("inner blank confirmed") << "47 11"
                                               << "4711";
        QTest::newRow("leading blank") << " ab"
                                       << "ab";
        QTest::newRow("only blanks") << "   "
                                     << "";
    }
    void knobEntry()
    {
        QFETCH(QString, cells);
        QFETCH(QString, password);
        PasswordDlg dialog(nullptr);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        PasswordEdit *field = dialog.field();
        QTRY_VERIFY(field->hasFocus());
        // Each cell as the knob enters it: push, roll to the character, push.
        for (const QChar c : cells) {
            QTest::keyClick(field, Qt::Key_Return);
            // Each new cell starts at the first character of the set, so the index of the wanted
            // one is the number of knob steps.
            const int steps = field->charset().indexOf(c);
            // A character outside the set gives -1 and could not be entered at all; the blank has
            // to be in the set too.
            QVERIFY(steps >= 0);
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(field, Qt::Key_PageUp);
            QTest::keyClick(field, Qt::Key_Return);
        }
        QCOMPARE(dialog.password(), password);
        // The focus may already have left the field after the last push. Only if it has not is one
        // more step needed.
        if (field->hasFocus())
            QTest::keyClick(field, Qt::Key_PageUp);
        auto *ok = qobject_cast<VanuButton *>(dialog.focusWidget());
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        // The entered text is never logged.
        QVERIFY(LogCapture::instance().sync());
        for (const QString &line : LogCapture::instance().lines()) {
            // Every line contains the empty string, so the search would fail for the row with
            // blanks only.
            if (!password.isEmpty())
                QVERIFY2(!line.contains(password), qPrintable(line));
        }
    }
};

CORVANE_GUI_TEST_MAIN(tst_PasswordDlg)
#include "tst_passworddlg.moc"
