// Who reads the knob on the demonstration device: keys go as the window
// system delivers them, to the window that has the keyboard (never to a
// widget picked by the test). Every dialog takes the keyboard when it shows;
// when one closes, the keyboard goes to the dialog still open, else to the
// jog dial; the emulator's keys act whichever window has it.
//
// The application is the QApplication, so this program has its own main.

#include "DemoDevice.h"
#include "ErrorMsgDialog.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "MainWindow.h"
#include "SerialInputDlg.h"
#include "VanuLineEdit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtTest>

using namespace DemoDevice;

namespace {

MainWindow *window()
{
    return IGUI::instance()->getMainWindow();
}

// A key press or release at the window with the keyboard.
bool sendKey(int key, QEvent::Type type = QEvent::None)
{
    QWindow *focus = QGuiApplication::focusWindow();
    if (!focus)
        return false;
    if (type == QEvent::KeyPress)
        QTest::keyPress(focus, Qt::Key(key));
    else if (type == QEvent::KeyRelease)
        QTest::keyRelease(focus, Qt::Key(key));
    else
        QTest::keyClick(focus, Qt::Key(key));
    return true;
}

} // namespace

class TstKeyFocus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(GuiTestSupport::showAndExpose(window()));
        // Whatever the start-up reported is acknowledged first.
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::keyboardWindow() == window() ||
                                         GuiTestSupport::visibleTopLevel<ErrorMsgDialog>(),
                                 kWaitMs);
        for (int pushes = 0; GuiTestSupport::visibleTopLevel<ErrorMsgDialog>() && pushes < 20;
             ++pushes) {
            QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::keyboardWindow() ==
                                             GuiTestSupport::visibleTopLevel<ErrorMsgDialog>(),
                                     kWaitMs);
            QVERIFY(sendKey(Qt::Key_Return));
            QTest::qWait(20);
        }
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(),
                                  static_cast<QWidget *>(window()), kWaitMs);
    }

    // No prompt of a failed case stays over the next one.
    void cleanup()
    {
        if (SerialInputDlg *prompt = GuiTestSupport::visibleTopLevel<SerialInputDlg>())
            prompt->close();
        if (InfoMsgDialog *message = GuiTestSupport::visibleTopLevel<InfoMsgDialog>())
            message->close();
    }

    // A message over the serial-number prompt: the prompt has the keyboard,
    // the message takes it, and when the message is acknowledged the knob
    // works in the prompt again; when the prompt closes, the jog dial has it.
    void messageOverPrompt()
    {
        QMetaObject::invokeMethod(IGUI::instance(), "showSetSerialDlg");
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::visibleTopLevel<SerialInputDlg>(), kWaitMs);
        QPointer<SerialInputDlg> prompt = GuiTestSupport::visibleTopLevel<SerialInputDlg>();
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(prompt),
                                  kWaitMs);

        IGUI::instance()->showMessageDlg(MC_Message, QStringLiteral("LogfileManager"),
                                         QStringLiteral("SystemLogSuccessfullyExported"), false,
                                         true, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::visibleTopLevel<InfoMsgDialog>(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
                GuiTestSupport::keyboardWindow(),
                static_cast<QWidget *>(GuiTestSupport::visibleTopLevel<InfoMsgDialog>()), kWaitMs);
        QVERIFY(sendKey(Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(!GuiTestSupport::visibleTopLevel<InfoMsgDialog>(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(prompt),
                                  kWaitMs);

        auto *editor = prompt->findChild<VanuLineEdit *>();
        QVERIFY(editor);
        const int cell = editor->cursorCell();
        QVERIFY(sendKey(Qt::Key_PageUp));
        QTRY_VERIFY_WITH_TIMEOUT(editor->cursorCell() != cell, kWaitMs);

        prompt->close();
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(),
                                  static_cast<QWidget *>(window()), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  static_cast<QWidget *>(window()->jogDial()), kWaitMs);
    }

    // F2 held opens the emergency-off element; a dialog takes the keyboard
    // before it is released, and the release still closes the element.
    void emulatorKeyReleasedInADialog()
    {
        const int closed = dm()->safetyCircuitHolder()->getSafetyCircuitState();
        QVERIFY(sendKey(Qt::Key_F2, QEvent::KeyPress));
        QTRY_VERIFY_WITH_TIMEOUT(dm()->safetyCircuitHolder()->getSafetyCircuitState() != closed,
                                 kWaitMs);

        QMetaObject::invokeMethod(IGUI::instance(), "showSetSerialDlg");
        QTRY_VERIFY_WITH_TIMEOUT(GuiTestSupport::visibleTopLevel<SerialInputDlg>(), kWaitMs);
        QPointer<SerialInputDlg> prompt = GuiTestSupport::visibleTopLevel<SerialInputDlg>();
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(), static_cast<QWidget *>(prompt),
                                  kWaitMs);
        QVERIFY(sendKey(Qt::Key_F2, QEvent::KeyRelease));
        QTRY_COMPARE_WITH_TIMEOUT(dm()->safetyCircuitHolder()->getSafetyCircuitState(), closed,
                                  kWaitMs);
        prompt->close();
        QTRY_COMPARE_WITH_TIMEOUT(GuiTestSupport::keyboardWindow(),
                                  static_cast<QWidget *>(window()), kWaitMs);
    }
};

int main(int argc, char **argv)
{
    return DemoDevice::run<TstKeyFocus>(argc, argv, "keyfocus-screens");
}

#include "tst_keyfocus.moc"
