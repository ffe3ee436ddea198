/*
 * Checks how messages reach the operator and how the answer gets back to the raiser. A TestFrame
 * takes each message and either adds it to its one error list or opens an InfoMsgDialog; the
 * raiser gets a MsgDialogObserver, which holds the answer and can wait for it. The tests send key
 * presses to the widgets and then look at the observer, the open dialogs and the captured log. The
 * log capture is shared by all tests and is emptied before each one.
 */
#include "ErrorMsgDialog.h"
#include "GuiTestSupport.h"
#include "InfoMsgDialog.h"
#include "LogCapture.h"
#include "MsgDialogObserver.h"
#include "TestFrame.h"
#include "VanuButton.h"
#include "VanuListView.h"

#include <QSignalSpy>
#include <QThread>

namespace {

// Builds the one-element text list that most calls need. The tests expect the key itself as the
// shown text.
QList<TransObject> texts(const QString &key)
{
    return {TransObject(QStringLiteral("ErrorMessages"), key)};
}

// Counts the dialogs that exist below the frame, visible or not. Zero therefore means they were
// deleted, not just hidden.
int openInfoDialogs(const QWidget &frame)
{
    int open = 0;
    for (InfoMsgDialog *dialog : frame.findChildren<InfoMsgDialog *>())
        open += dialog ? 1 : 0;
    return open;
}

// Carries a message category in a signal, so that the queued delivery of that type can be tried
// with a real connection.
class Sender : public QObject
{
    Q_OBJECT
signals:
    void raised(MessageCategories category);
};

} // namespace

class tst_MsgDialogs : public QObject
{
    Q_OBJECT

private slots:
    // The comparisons expect exact lists of log lines, so lines left by an earlier test or data
    // row would break them.
    void init() { LogCapture::instance().clear(); }

    void observerCodes()
    {
        MsgDialogObserver observer;
        QSignalSpy accepted(&observer, &MsgDialogObserver::accepted);
        QSignalSpy rejected(&observer, &MsgDialogObserver::rejected);
        QSignalSpy closed(&observer, &MsgDialogObserver::closedDialog);
        QVERIFY(!observer.isClosed());
        // Each code set sends closedDialog together with accepted or rejected. A later code
        // replaces an earlier one: after Rejected the 1 is still taken, and two closings are
        // counted.
        observer.setDialogCode(QDialog::Rejected);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(closed.last().first().value<QDialog::DialogCode>(), QDialog::Rejected);
        observer.setDialogCode(1);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(closed.count(), 2);
        // Closed: the code comes back at once.
        QCOMPARE(observer.waitForClose(), 1);
    }

    void waitForCloseRunsEvents()
    {
        MsgDialogObserver observer;
        // The timer fires only from a running event loop. If waitForClose() blocked without
        // handling events, the code would never be set and the test would hang.
        QTimer::singleShot(0, &observer, [&observer] { observer.setDialogCode(1); });
        QCOMPARE(observer.waitForClose(), 1);
    }

    // A dialog destroyed before it was answered closes its observer as
    // Rejected: nobody waits for an answer that cannot come.
    void destroyedDialogRejects()
    {
        MsgDialogObserver observer;
        auto *dialog = new QDialog;
        observer.watch(dialog);
        // The dialog goes while waitForClose() is already running, so the observer must notice the
        // destruction itself and end the wait.
        QTimer::singleShot(0, dialog, [dialog] { delete dialog; });
        QCOMPARE(observer.waitForClose(), int(QDialog::Rejected));

        // An answered dialog keeps its answer when it goes.
        MsgDialogObserver answered;
        auto *second = new QDialog;
        answered.watch(second);
        // The answer comes first and the destruction second; the handling of a destroyed dialog
        // must not replace Accepted with Rejected.
        second->accept();
        delete second;
        QCOMPARE(answered.dialogCode(), int(QDialog::Accepted));
    }

    void categoryIsAQueuedType()
    {
        // A queued connection copies its arguments through the metatype system. For a type unknown
        // there, Qt would print a warning and drop the call.
        QVERIFY(QMetaType::type("MessageCategories") != QMetaType::UnknownType);
        Sender sender;
        QThread thread;
        QObject receiver;
        MessageCategories got = MC_Info;
        // The lambda runs only once events are handled, so the check has to poll. The start value
        // differs from the one sent, which makes the delivery visible.
        QObject::connect(
                &sender, &Sender::raised, &receiver, [&got](MessageCategories c) { got = c; },
                Qt::QueuedConnection);
        emit sender.raised(MC_Question);
        QTRY_COMPARE(got, MC_Question);
    }

    // The same warning twice: one row, one observer, two log lines; one
    // acknowledgement answers both raisers.
    void errorListSharesRows()
    {
        TestFrame frame;
        frame.show();
        ErrorMsgDialog *list = frame.errorList();
        QVERIFY(!list->isVisible());
        auto first = frame.showMessageDlg(MC_Warning, texts("DoorOpen"), false, true);
        auto second = frame.showMessageDlg(MC_Warning, texts("DoorOpen"), false, true);
        QVERIFY(first);
        // Both raisers hold the same observer, so one acknowledgement later answers them together.
        QCOMPARE(first, second);
        QCOMPARE(list->list()->count(), 1);
        QVERIFY(list->isVisible());
        QCOMPARE(list->geometry(), QRect(32, 48, 576, 384));
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().lines("ErrorMsgDialog"),
                 QStringList({"3 WARN ErrorMsgDialog::addMessage DoorOpen",
                              "3 WARN ErrorMsgDialog::addMessage DoorOpen"}));

        // A new error goes on top and becomes current.
        auto fatal = frame.showMessageDlg(MC_Fatal, texts("Overheat"), false, true);
        QCOMPARE(list->list()->item(0)->text(), QStringLiteral("Overheat"));
        QCOMPARE(list->list()->currentRow(), 0);

        QSignalSpy accepted(first.data(), &MsgDialogObserver::accepted);
        // The new error is current in row 0, and PageUp is one knob step forward to the warning in
        // row 1. Return then acknowledges the warning and must leave the fatal error open.
        QTest::keyClick(list->list(), Qt::Key_PageUp);
        QTest::keyClick(list->list(), Qt::Key_Return);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(second->dialogCode(), int(QDialog::Accepted));
        QVERIFY(!fatal->isClosed());
        QVERIFY(list->isVisible());

        // The fatal error is the last row left. Acknowledging it empties the list, and an empty
        // list hides itself.
        list->list()->setCurrentRow(0);
        QTest::keyClick(list->list(), Qt::Key_Return);
        QCOMPARE(fatal->dialogCode(), int(QDialog::Accepted));
        QVERIFY(!list->isVisible());

        // Shown again for the next error, at the same place.
        frame.showMessageDlg(MC_Error, texts("Again"), false, true);
        QVERIFY(list->isVisible());
        QCOMPARE(list->pos(), QPoint(32, 48));
        QCOMPARE(list->list()->currentRow(), 0);
    }

    // A window manager places a window as it is mapped: the list has its
    // place and size by then, not only after, or it stays at the size it had
    // and cuts its texts. Its place is on the window, also where the window
    // is not at the screen's corner (a desktop with a window manager).
    void errorListSizedBeforeItShows_data()
    {
        QTest::addColumn<QPoint>("window");
        QTest::newRow("window at the corner") << QPoint(0, 0);
        QTest::newRow("window elsewhere") << QPoint(100, 60);
    }
    // Compares the geometry the list has at the moment of its show event, since a check made
    // afterwards would also pass if the list were resized late.
    void errorListSizedBeforeItShows()
    {
        QFETCH(QPoint, window);
        TestFrame frame;
        frame.move(window);
        frame.show();
        // A window manager may place the window some time after show(), so the position is awaited
        // before the list is placed by it.
        QTRY_COMPARE(frame.geometry().topLeft(), window);
        ErrorMsgDialog *list = frame.errorList();
        QRect atShow;
        // Notes the geometry when the show event arrives, before the list handles it. It returns
        // false, so the event still reaches the list. It only overrides a virtual function and
        // needs no Q_OBJECT, which a local class could not have.
        struct ShowWatch : QObject
        {
            QRect *seen;
            explicit ShowWatch(QRect *s)
                : seen(s)
            { }
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Show)
                    *seen = static_cast<QWidget *>(watched)->geometry();
                return false;
            }
        } watch(&atShow);
        list->installEventFilter(&watch);
        frame.showMessageDlg(MC_Error, texts("NoUpdateDirFoundOnUsb"), false, true);
        QVERIFY(list->isVisible());
        // The list is a window of its own, so its geometry is in screen coordinates: with the
        // frame at (100, 60) it must appear at (132, 108).
        QCOMPARE(atShow, QRect(window + QPoint(32, 48), QSize(576, 384)));
        list->removeEventFilter(&watch);
    }

    // A text its raiser has logged already is shown without a log line.
    void errorListRowWithoutLogLine()
    {
        TestFrame frame;
        frame.show();
        ErrorMsgDialog *list = frame.errorList();
        // The last argument turns the log line off; the row, the observer and the showing of the
        // list stay the same.
        auto observer = list->addMessage(MC_Error, texts("Overcurrent"), false);
        QVERIFY(observer);
        QCOMPARE(list->list()->count(), 1);
        QVERIFY(list->isVisible());
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().lines("ErrorMsgDialog"), QStringList());
    }

    // Escape and a held knob leave the list and its raisers alone.
    void errorListNeedsAcknowledgement()
    {
        TestFrame frame;
        frame.show();
        auto observer = frame.showMessageDlg(MC_Error, texts("Fuse"), false, true);
        ErrorMsgDialog *list = frame.errorList();
        // Escape goes to the inner list and to the dialog, because either could have the focus. By
        // default a QDialog rejects itself on Escape, which would hide messages nobody has
        // acknowledged.
        QTest::keyClick(list->list(), Qt::Key_Escape);
        QTest::keyClick(list, Qt::Key_Escape);
        GuiTestSupport::sendAutoRepeat(list->list());
        QVERIFY(list->isVisible());
        QCOMPARE(list->list()->count(), 1);
        QVERIFY(!observer->isClosed());
    }

    void errorListWithEmptyTexts()
    {
        TestFrame frame;
        // No texts at all still give a row, an observer and a log line, so an error without a text
        // is not lost.
        auto observer = frame.showMessageDlg(MC_Error, {}, false, true);
        QVERIFY(observer);
        QCOMPARE(frame.errorList()->list()->item(0)->text(), QString());
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().lines("ErrorMsgDialog"),
                 QStringList({"2 ERR ErrorMsgDialog::addMessage "}));
    }

    void errorListAsksOnlyForOk()
    {
        TestFrame frame;
        // The third argument asks for a Cancel button, which the error list does not offer. The
        // frame notes this in the log.
        frame.showMessageDlg(MC_Error, texts("NoCancel"), true, true);
        QVERIFY(LogCapture::instance().sync());
        QVERIFY(LogCapture::instance().lines("TestFrame").first().contains("only a OkButton"));
    }

    // The categories are given as numbers and cast back in the test. The caption depends on the
    // category, the presence of a button on the two flags: a question has Yes and No where an info
    // has Ok and Cancel.
    void buttonsByCategory_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("question") << 10 << true << true << QStringList({"Yes", "No"});
        QTest::newRow("info") << 4 << true << true << QStringList({"Ok", "Cancel"});
        QTest::newRow("config, ok only") << 6 << false << true << QStringList({"Ok"});
        QTest::newRow("message, cancel only") << 5 << true << false << QStringList({"Cancel"});
        QTest::newRow("waiting, none") << 9 << false << false << QStringList();
    }
    void buttonsByCategory()
    {
        QFETCH(int, category);
        QFETCH(bool, cancel);
        QFETCH(bool, ok);
        QFETCH(QStringList, captions);
        TestFrame frame;
        InfoMsgDialog dialog(&frame, MessageCategories(category), texts("Text"), cancel, ok);
        QStringList shown;
        // A button that was not asked for is a null pointer. The captions are collected with the
        // accepting button first, the order the table uses.
        for (VanuButton *button : {dialog.okButton(), dialog.cancelButton()}) {
            if (button)
                shown << button->text();
        }
        QCOMPARE(shown, captions);
        // Counts every button in the dialog, so one that neither accessor returns would be
        // noticed.
        QCOMPARE(dialog.findChildren<VanuButton *>().size(), captions.size());
        dialog.show();
        // The accepting button has the focus whenever it exists; Cancel gets it only when it
        // stands alone.
        if (ok)
            QCOMPARE(dialog.focusWidget(), dialog.okButton());
        else if (cancel)
            QCOMPARE(dialog.focusWidget(), dialog.cancelButton());
        // Only categories 1 to 3 are logged.
        QVERIFY(LogCapture::instance().sync());
        QVERIFY(LogCapture::instance().lines("InfoMsgDialog").isEmpty());
    }

    void infoDialogLogsErrors()
    {
        TestFrame frame;
        // The constructor writes the log line, so the dialog need not be shown. Several texts are
        // joined with a blank, in the dialog as in the log.
        InfoMsgDialog dialog(&frame, MC_Error,
                             {TransObject("A", "first"), TransObject("B", "second")}, false, true);
        QCOMPARE(dialog.text(), QStringLiteral("first second"));
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().lines("InfoMsgDialog"),
                 QStringList({"2 ERR InfoMsgDialog::InfoMsgDialog first second"}));
    }

    void answers_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("code");
        QTest::newRow("Yes") << QList<int> {Qt::Key_Return} << 1;
        // The focus starts on Yes. One knob step moves it to No, and Return then answers 0, the
        // same code Escape gives.
        QTest::newRow("No") << QList<int> {Qt::Key_PageUp, Qt::Key_Return} << 0;
        QTest::newRow("Escape") << QList<int> {Qt::Key_Escape} << 0;
    }
    // Answered dialogs raised without a handle go away; the observer keeps
    // the answer.
    void answers()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, code);
        TestFrame frame;
        frame.show();
        auto observer = frame.showMessageDlg(MC_Question, texts("Continue"), true, true);
        QCOMPARE(openInfoDialogs(frame), 1);
        auto *dialog = frame.findChild<InfoMsgDialog *>();
        QCOMPARE(dialog->pos(), VanuDialog::centredPosition(frame.geometry(), dialog->size()));
        // The focus is looked up again for each key, because PageUp moves it from one button to
        // the other.
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(observer->waitForClose(), code);
        // The dialog may still exist when the answer arrives, so its removal is awaited. The code
        // is read once more afterwards, as the destruction must not change it.
        QTRY_COMPARE(openInfoDialogs(frame), 0);
        QCOMPARE(observer->dialogCode(), code);
    }

    // Holding the knob after answering one dialog presses nothing in the next.
    void heldKnobPressesNothing()
    {
        TestFrame frame;
        frame.show();
        auto first = frame.showMessageDlg(MC_Question, texts("First"), true, true);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(first->dialogCode(), 1);
        auto second = frame.showMessageDlg(MC_Question, texts("Second"), true, true);
        QWidget *focus = QApplication::focusWidget();
        // Makes sure that a button would receive the repeats. Without this the test could pass
        // only because the keys went nowhere.
        QVERIFY(qobject_cast<VanuButton *>(focus));
        GuiTestSupport::sendAutoRepeat(focus);
        // Return and Enter both press a button, so the repeats of both must be ignored.
        GuiTestSupport::sendAutoRepeat(focus, Qt::Key_Enter);
        QVERIFY(!second->isClosed());
    }

    void waitingMessageClosedByHandle_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        QTest::newRow("0 accepts") << 0 << 1;
        QTest::newRow("1 accepts") << 1 << 1;
        QTest::newRow("2 deletes unanswered") << 2 << 0;
    }
    void waitingMessageClosedByHandle()
    {
        QFETCH(int, mode);
        QFETCH(int, code);
        TestFrame frame;
        frame.show();
        QWidget *handle = nullptr;
        // The message has no buttons, so only its handle or Escape can end it. The frame writes
        // the dialog's address into the handle and registers it.
        auto observer = frame.showMessageDlg(MC_Waiting, texts("Copying"), false, false, &handle);
        QVERIFY(handle);
        QVERIFY(frame.isRegistered(handle));
        // The lambda refers to local variables. They are still there when it runs, because
        // waitForClose() handles the events inside this function.
        QTimer::singleShot(0, &frame, [&] { frame.closeDialog(handle, mode); });
        QCOMPARE(observer->waitForClose(), code);
        QCOMPARE(openInfoDialogs(frame), 0);
        // The dialog is gone, and the handle now holds an old address. The frame may compare it
        // with its registered ones but must not read through it.
        QVERIFY(!frame.isRegistered(handle));
        frame.closeDialog(handle, mode); // a second close does nothing
    }

    void otherModesOnlyUnregister()
    {
        TestFrame frame;
        QWidget *handle = nullptr;
        auto observer = frame.showMessageDlg(MC_Waiting, texts("Busy"), false, false, &handle);
        // A mode other than 0, 1 and 2 makes the frame forget the handle and nothing more; the
        // dialog stays open and its observer waits on.
        frame.closeDialog(handle, 5);
        QVERIFY(!frame.isRegistered(handle));
        QCOMPARE(openInfoDialogs(frame), 1);
        QVERIFY(!observer->isClosed());
        // The operator's Escape still answers it.
        QTest::keyClick(handle, Qt::Key_Escape);
        QCOMPARE(observer->dialogCode(), 0);
    }

    // A handle whose dialog was deleted elsewhere is not found.
    void staleHandle()
    {
        TestFrame frame;
        QWidget *handle = nullptr;
        frame.showMessageDlg(MC_Waiting, texts("Busy"), false, false, &handle);
        // The frame is not told of this deletion by closeDialog(), so it must notice it by itself.
        // The two calls at the end must then do nothing.
        delete handle;
        QVERIFY(!frame.isRegistered(handle));
        frame.closeDialog(handle, 0);
        frame.incrementProgress(handle);
    }

    void remoteControlShowsNothing()
    {
        TestFrame frame;
        frame.setRemoteControlled(true);
        // Under remote control the raiser gets a null observer and has to check for it before
        // waiting. An info and an error are tried because they go to different places, a dialog
        // and the error list.
        QVERIFY(!frame.showMessageDlg(MC_Info, texts("Remote"), false, true));
        QVERIFY(!frame.showMessageDlg(MC_Error, texts("Remote"), false, true));
        QCOMPARE(openInfoDialogs(frame), 0);
    }
};

CORVANE_GUI_TEST_MAIN(tst_MsgDialogs)
#include "tst_msgdialogs.moc"
