// A board whose boot loader gives no serial number, started with a stick in:
// the serial-number prompt opens (window-modal, without waiting) and the
// system log goes to the stick, whose notice stands over the prompt. Once the
// notice is acknowledged the knob works in the prompt again. Keys go as the
// window system delivers them, to the window that has the keyboard.
//
// The application is the QApplication, so this program has its own main.

#include "DemoDevice.h"
#include "ErrorMsgDialog.h"
#include "InfoMsgDialog.h"
#include "MainWindow.h"
#include "SerialInputDlg.h"
#include "VanuLineEdit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtTest>

using namespace DemoDevice;

namespace {

bool sendKey(int key)
{
    QWindow *focus = QGuiApplication::focusWindow();
    if (!focus)
        return false;
    QTest::keyClick(focus, Qt::Key(key));
    return true;
}

// The notice of the finished export (not the waiting text before it).
InfoMsgDialog *exportNotice()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<InfoMsgDialog *>(top);
        if (dialog && dialog->isVisible() && dialog->okButton() && dialog->okButton()->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TstStartPrompt : public QObject
{
    Q_OBJECT

private slots:
    void promptTakesTheKnobAfterTheExportNotice()
    {
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::visibleTopLevel<SerialInputDlg>(), kWaitMs);
        QPointer<SerialInputDlg> prompt = GuiTestSupport::visibleTopLevel<SerialInputDlg>();
        QVERIFY(prompt->isModal());

        QTRY_VERIFY_WITH_TIMEOUT(exportNotice(), kWaitMs);
        QPointer<InfoMsgDialog> notice = exportNotice();
        QCOMPARE(notice->text(),
                 QCoreApplication::translate("LogfileManager", "SystemLogSuccessfullyExported"));
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(notice),
                                  kWaitMs);
        QVERIFY(sendKey(Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(!notice || !notice->isVisible(), kWaitMs);
        // What else the start-up reported (the error list) stands in front
        // too; each push acknowledges one message.
        for (int pushes = 0; GuiTestSupport::visibleTopLevel<ErrorMsgDialog>() && pushes < 20;
             ++pushes) {
            QTRY_COMPARE_WITH_TIMEOUT(
                    GuiTestSupport::keyboardWindow(),
                    static_cast<QWidget *>(GuiTestSupport::visibleTopLevel<ErrorMsgDialog>()),
                    kWaitMs);
            QVERIFY(sendKey(Qt::Key_Return));
            QTest::qWait(20);
        }
        QVERIFY(!GuiTestSupport::visibleTopLevel<ErrorMsgDialog>());

        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(prompt),
                                  kWaitMs);
        auto *editor = prompt->findChild<VanuLineEdit *>();
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(editor),
                                  kWaitMs);
        const int cell = editor->cursorCell();
        QVERIFY(sendKey(Qt::Key_PageUp));
        QTRY_VERIFY_WITH_TIMEOUT(editor->cursorCell() != cell, kWaitMs);

        prompt->close();
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(),
                                  static_cast<QWidget *>(IGUI::instance()->getMainWindow()),
                                  kWaitMs);
    }
};

int main(int argc, char **argv)
{
    Board board;
    board.serialNumber = false;
    board.usbStick = true;
    return DemoDevice::run<TstStartPrompt>(argc, argv, "startprompt-screens", board);
}

#include "tst_startprompt.moc"
