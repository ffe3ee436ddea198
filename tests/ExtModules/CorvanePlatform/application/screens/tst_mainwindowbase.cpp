/*
 * Tests the main window of an operator GUI through its public face: key events, calls and signals
 * on the `gui` object, and the dialogs that result. Each test builds a new `Fixture`, mostly shows
 * the window first, and reads the outcome from signal spies, the dialog registry, the jog dial's
 * state or screen grabs. Several calls return only once a dialog has closed, so the steps that
 * inspect and end that dialog are queued with a zero timer before the call. Results captured by
 * those queued steps are checked after the call returns. Dialog deletion is deferred, so it is
 * awaited through `QPointer` or the registry.
 */
#include "ConnUSBDialog.h"
#include "ErrorMsgDialog.h"
#include "GuiTestSupport.h"
#include "HelpDlg.h"
#include "InfoMsgDialog.h"
#include "LogCapture.h"
#include "MainWindowTestSupport.h"
#include "MsgDialogObserver.h"
#include "OpModeFunctions.h"
#include "Segment.h"
#include "SegmentArray.h"
#include "PhaseSelectDlg.h"
#include "QuickSelectDlg.h"
#include "ScreensTestSupport.h"
#include "USBMountingDlg.h"
#include "VanuButton.h"
#include "VanuListView.h"
#include "VanuProgressDialog.h"
#include "WaitFor.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

using FrameTest::Fixture;

namespace {

// The texts of the error list's rows, newest first.
QStringList errorRows(MainWindowBase *window)
{
    // Asking for `errorDialog()` makes the dialog if it does not exist yet, so this helper can't
    // be used to find out whether the list was ever created.
    QStringList rows;
    const VanuListView *list = window->errorDialog()->list();
    for (int row = 0; row < list->count(); ++row)
        rows << list->item(row)->text();
    return rows;
}

// The mask 0xFFFFFF drops the alpha byte from both sides, so 0xFF102030 and 0x00102030 count as
// the same colour. A grab with a different alpha therefore still matches a palette colour.
int countPixels(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
    return count;
}

// Null both when nothing is modal and when the active modal widget is not a `QDialog`, so callers
// can compare the result directly or cast it further.
QDialog *modal()
{
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}

// `dialog` must not be null: with no modal dialog open, null would equal `modal()` and then be
// dereferenced. Visibility is asked for as well because being the active modal dialog is not taken
// as proof of being shown.
bool waitForModal(QDialog *dialog)
{
    return WAIT_FOR(modal() == dialog && dialog->isVisible(), 60000);
}

} // namespace

// Qt Test runs the private slots in the order declared here and pairs a slot with the `_data` slot
// of the same name, running it once per row. A renamed test needs its `_data` partner renamed too,
// or its `QFETCH` calls find no data.
class tst_MainWindowBase : public QObject
{
    Q_OBJECT
private slots:
    void builtAsTheDevicesWindow();
    void arrowKeysOpenOneSideMenuAtATime_data();
    void arrowKeysOpenOneSideMenuAtATime();
    void helpPlacedWithoutALayout();
    void blockedSideMenuRaisesItsMessage();
    void closeVisibleSideMenu();
    void keysOtherThanArrows();
    void actionsLeaveAsExternalRequests_data();
    void actionsLeaveAsExternalRequests();
    void questionAnsweredThroughObserver_data();
    void questionAnsweredThroughObserver();
    void errorCategoriesGoToTheList();
    void closeDialogCodes_data();
    void closeDialogCodes();
    void finishedMessagesLeaveTheRegistry();
    void progressDialogs();
    void shownWithoutTurningTheLoop_data();
    void shownWithoutTurningTheLoop();
    void remoteControlClosesRegisteredDialogs();
    void ownMessages();
    void usbIndicator_data();
    void usbIndicator();
    void usbIndicatorMadeForTheFirstStick();
    void askInsertUsb();
    void calibrationSegmentFollowsTheMode();
    void displayType_data();
    void displayType();
};

void tst_MainWindowBase::builtAsTheDevicesWindow()
{
    // Emptied first so that the log line looked for further down must come from the window built
    // here and not from an earlier one.
    LogCapture::instance().clear();
    // Building the window replaces the application-wide font. A different one, Sans at 9 points,
    // is set first so that the expected 20 point bold font can't be there by chance.
    const QFont previous = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("Sans"), 9));
    Fixture frame;
    MainWindowBase *window = frame.window;
    // Equal minimum and maximum sizes are what fix the window at 640 by 480.
    QCOMPARE(window->minimumSize(), QSize(640, 480));
    QCOMPARE(window->maximumSize(), QSize(640, 480));
    // The new font is copied and the old one put back before the font is compared, because a
    // failing `QCOMPARE` returns at once and would leave the changed font to the following tests.
    const QFont font = QApplication::font();
    QApplication::setFont(previous);
    QCOMPARE(font.family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(font.pointSize(), 20);
    QVERIFY(font.bold());
    QCOMPARE(window->jogDial()->parentWidget(), window);
    QCOMPARE(window->jogDial()->currentMenuPath(), QStringLiteral("/"));
    QCOMPARE(window->blinkTimer()->interval(), 500);
    QVERIFY(!window->blinkTimer()->isActive());
    // The error list is made with its first use, once.
    QVERIFY(window->findChildren<ErrorMsgDialog *>().isEmpty());
    ErrorMsgDialog *errors = window->errorDialog();
    QCOMPARE(errors->parentWidget(), window);
    // The second call must return the same pointer, and the child count of 1 excludes a second
    // dialog that was made and then dropped.
    QCOMPARE(window->errorDialog(), errors);
    QCOMPARE(window->findChildren<ErrorMsgDialog *>().size(), 1);
    QVERIFY(LogCapture::instance()
                    .lines(QStringLiteral("MainWindowBase"))
                    .contains(QStringLiteral(
                            "8 DBG MainWindowBase::constructJogdial Creating jogdial...")));

    QVERIFY(GuiTestSupport::showAndExpose(window));
    const QImage screen = GuiTestSupport::screenOf(window);
    QCOMPARE(screen.size(), QSize(640, 480));
}

void tst_MainWindowBase::arrowKeysOpenOneSideMenuAtATime_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("overlay");
    // `SIGNAL()` yields a plain character string. Kept as a `QByteArray`, it can travel through
    // the data table and reach the string-based `QSignalSpy` constructor by way of `constData()`.
    QTest::addColumn<QByteArray>("openSignal");
    QTest::addColumn<QByteArray>("closeSignal");
    QTest::newRow("left: quick select") << int(Qt::Key_Left) << int(Inactive::VM_Quick)
                                        << QByteArray(SIGNAL(openQuickSelectDlg()))
                                        << QByteArray(SIGNAL(closeQuickSelectDlg()));
    QTest::newRow("up: help") << int(Qt::Key_Up) << int(Inactive::VM_Help)
                              << QByteArray(SIGNAL(openHelpDlg()))
                              << QByteArray(SIGNAL(closeHelpDlg()));
    QTest::newRow("right: phase selection") << int(Qt::Key_Right) << int(Inactive::VM_Phase)
                                            << QByteArray(SIGNAL(openPhaseSelectDlg()))
                                            << QByteArray(SIGNAL(closePhaseSelectDlg()));
}

void tst_MainWindowBase::arrowKeysOpenOneSideMenuAtATime()
{
    QFETCH(int, key);
    QFETCH(int, overlay);
    QFETCH(QByteArray, openSignal);
    QFETCH(QByteArray, closeSignal);
    Fixture frame;
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    QDialog *menu = nullptr;
    // The menu is fetched before any key is sent, so the queued checks and the checks after
    // closing all look at the same object.
    switch (key) {
    case Qt::Key_Left:
        menu = window->quickSelectDlg();
        break;
    case Qt::Key_Up:
        menu = window->helpDlg();
        break;
    default:
        menu = window->phaseSelectDlg();
        break;
    }
    QSignalSpy opened(window, openSignal.constData());
    QSignalSpy closed(window, closeSignal.constData());
    // Reference picture of the dial without an overlay; both rounds compare against it.
    const QImage before = GuiTestSupport::screenOf(window);

    // The second round shows that a closed menu can be opened again. The spies are not cleared in
    // between, hence the expected counts of `round + 1`: 1 in the first round, 2 in the second.
    for (int round = 0; round < 2; ++round) {
        // A failing `QVERIFY` inside the lambda leaves only the lambda. This flag is set just
        // before the menu is closed, so it tells the outer function that the inner checks ran to
        // their end.
        bool checked = false;
        QRect shownAt;
        QImage shown;
        QImage menuShown;
        // Queued before the key is sent, because `keyClick` does not return until the menu has
        // closed. The lambda runs while the menu is open.
        QTimer::singleShot(0, this, [&] {
            // Whatever fails here, the menu must end or the test would hang.
            const auto closer = qScopeGuard([menu] {
                // On the normal path Escape may already have closed the menu, so `reject()` is
                // left for the case where a check failed before that.
                if (menu->isVisible())
                    menu->reject();
            });
            QVERIFY(waitForModal(menu));
            QCOMPARE(int(window->jogDial()->inactiveMode()), overlay);
            QCOMPARE(opened.count(), round + 1);
            // A second arrow key while a menu is open opens nothing further.
            for (int other : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down})
                QTest::keyClick(window, Qt::Key(other));
            // The loop above includes the key that opened this menu as well as Down, so neither a
            // repeated nor an unused arrow may replace the menu or change the overlay.
            QCOMPARE(modal(), menu);
            QCOMPARE(int(window->jogDial()->inactiveMode()), overlay);
            // The window system repaints in its own time: wait until both show.
            const QRect dial = window->jogDial()->geometry();
            const QRgb background = menu->palette().color(QPalette::Window).rgb();
            // Geometry and both grabs are taken anew on each attempt, and all three conditions
            // must hold for the same attempt. The values of the successful one stay in the outer
            // variables and are checked after the menu has closed.
            const bool painted = QTest::qWaitFor(
                    [&] {
                        shownAt = menu->geometry();
                        shown = GuiTestSupport::screenOf(window);
                        menuShown = GuiTestSupport::screenOf(menu);
                        return shown.copy(dial) != before.copy(dial) &&
                               menuShown.size() == shownAt.size() &&
                               countPixels(menuShown, background) > 0;
                    },
                    10000);
            QVERIFY(painted);
            checked = true;
            // Closing the menu is what lets the `keyClick` that opened it return.
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        QTest::keyClick(window, Qt::Key(key));
        QVERIFY(checked);
        QVERIFY(!menu->isVisible());
        // Opening and closing are each reported once per round; the arrow keys sent while the menu
        // was open must not have added to either count.
        QCOMPARE(opened.count(), round + 1);
        QCOMPARE(closed.count(), round + 1);
        QCOMPARE(int(window->jogDial()->inactiveMode()), int(Inactive::VM_None));

        // Placed at its edge, and there on the screen.
        const int jogHeight = window->jogDial()->geometry().height();
        switch (key) {
        case Qt::Key_Left:
            QCOMPARE(shownAt.left(), 0);
            break;
        case Qt::Key_Right:
            // `QRect::right()` is left plus width minus one, so a menu flush with the right edge
            // of the 640 pixel window ends at 639.
            QCOMPARE(shownAt.right(), 639);
            break;
        default:
            // Help takes the full width and the height left above the dial. The layout's spacing
            // and bottom margin are subtracted along with the dial's height, so the menu stops
            // above them.
            QCOMPARE(shownAt, QRect(0, 0, 640,
                                    480 - (jogHeight + FrameTest::kSpacing + FrameTest::kMargin)));
            break;
        }
        // The window system shows the menu with that geometry, painted.
        QCOMPARE(menuShown.size(), shownAt.size());
        const QRgb background = menu->palette().color(QPalette::Window).rgb();
        const int backgroundPixels = countPixels(menuShown, background);
        // Some background shows that the menu was painted in its own colour; fewer background
        // pixels than the whole area shows that something was drawn on top of it.
        QVERIFY(backgroundPixels > 0);
        QVERIFY(backgroundPixels < menuShown.width() * menuShown.height());
        // The overlay picture covered the dial while the menu was open.
        const QRect dial = window->jogDial()->geometry();
        QVERIFY(shown.copy(dial) != before.copy(dial));
    }
}

void tst_MainWindowBase::helpPlacedWithoutALayout()
{
    Fixture frame(false);
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    // Stays a null rectangle if the queued check fails early, so the comparison at the end can't
    // pass by accident.
    QRect placed;
    QTimer::singleShot(0, this, [&] {
        // Here the guard is also the normal way to end the menu: it runs when the lambda is left,
        // after the geometry was read, and lets the key press below return.
        const auto closer = qScopeGuard([window] { window->closeVisibleSideMenu(); });
        QVERIFY(waitForModal(window->helpDlg()));
        placed = window->helpDlg()->geometry();
    });
    QTest::keyClick(window, Qt::Key_Up);
    // No margin and no spacing: the menu reaches down to the dial's height.
    QCOMPARE(placed, QRect(0, 0, 640, 480 - window->jogDial()->geometry().height()));
}

void tst_MainWindowBase::blockedSideMenuRaisesItsMessage()
{
    Fixture frame;
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    QSignalSpy opened(window, &MainWindowBase::openQuickSelectDlg);
    // With a text set for a menu, its arrow key adds that text to the error list instead of
    // opening the menu. The opened signal must stay silent too, and the dial must not go into an
    // overlay mode.
    window->setSideMenuMessage(MainWindowBase::SM_QuickSelect, QStringLiteral("ErrorMessages"),
                               QStringLiteral("Not now, please"));
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(opened.count(), 0);
    QVERIFY(!window->quickSelectDlg()->isVisible());
    QCOMPARE(errorRows(window), QStringList {QStringLiteral("Not now, please")});
    QCOMPARE(int(window->jogDial()->inactiveMode()), int(Inactive::VM_None));
    // Acknowledged first: a menu opened meanwhile would open behind the
    // message, which reads the knob.
    QTest::keyClick(window->errorDialog()->list(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!window->errorDialog()->isVisible(), 60000);

    // An empty text lifts the block for this menu. The spy still stands at 0 from the refused
    // attempt, so the final count of 1 belongs to the key press below.
    window->setSideMenuMessage(MainWindowBase::SM_QuickSelect, QStringLiteral("ErrorMessages"),
                               QString());
    QTimer::singleShot(0, this, [&] {
        const auto closer = qScopeGuard([window] { window->closeVisibleSideMenu(); });
        QVERIFY(waitForModal(window->quickSelectDlg()));
    });
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(opened.count(), 1);
}

void tst_MainWindowBase::closeVisibleSideMenu()
{
    Fixture frame;
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    // With no menu made yet none is open, and none is made to find that out.
    QVERIFY(!window->closeVisibleSideMenu());
    // Blocking a menu also looks for an open one to close, and that search must not create any.
    // The checks below therefore search the window's children; the accessors would make the menus
    // themselves.
    window->setSideMenuMessage(MainWindowBase::SM_History, QStringLiteral("ErrorMessages"),
                               QStringLiteral("Blocked"));
    QVERIFY(window->findChildren<HelpDlg *>().isEmpty());
    QVERIFY(window->findChildren<PhaseSelectDlg *>().isEmpty());
    QVERIFY(window->findChildren<QuickSelectDlg *>().isEmpty());
    QVERIFY(!window->findChild<QDialog *>(QStringLiteral("HistoryDlg")));
    window->setSideMenuMessage(MainWindowBase::SM_History, QString(), QString());
    // These first accessor calls make the menus, and a newly made menu must not show itself.
    QVERIFY(!window->helpDlg()->isVisible());
    QVERIFY(!window->phaseSelectDlg()->isVisible());
    QVERIFY(!window->quickSelectDlg()->isVisible());

    // `closedIt` is read inside the lambda, right after the blocking call, to show that the menu
    // goes away within that call and not later through the guard.
    QSignalSpy closed(window, &MainWindowBase::closePhaseSelectDlg);
    bool closedIt = false;
    QTimer::singleShot(0, this, [&] {
        const auto closer = qScopeGuard([window] { window->closeVisibleSideMenu(); });
        QVERIFY(waitForModal(window->phaseSelectDlg()));
        // A blocking message closes the open menu first.
        window->setSideMenuMessage(MainWindowBase::SM_Help, QStringLiteral("ErrorMessages"),
                                   QStringLiteral("Blocked"));
        closedIt = !window->phaseSelectDlg()->isVisible();
    });
    QTest::keyClick(window, Qt::Key_Right);
    QVERIFY(closedIt);
    // One close only, although the guard calls `closeVisibleSideMenu()` once more when the menu is
    // already gone.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(int(window->jogDial()->inactiveMode()), int(Inactive::VM_None));
}

void tst_MainWindowBase::keysOtherThanArrows()
{
    Fixture frame;
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    QSignalSpy opened(window, &MainWindowBase::openQuickSelectDlg);
    QSignalSpy detected(window, &MainWindowBase::keyPressDetected);

    // A held key repeats: the repeats open nothing.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    // `sendEvent` delivers synchronously, so the count can be read on the next line. The last
    // constructor argument of the event marks it as an auto-repeat, the one thing that sets it
    // apart from a normal Left key.
    QApplication::sendEvent(window, &repeated);
    QCOMPARE(opened.count(), 0);

    // Unknown keys go on to the parent; without emulation nothing is reported.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // The event starts out accepted, so finding it not accepted afterwards shows that it was
    // passed on and not swallowed by the window.
    other.setAccepted(true);
    QApplication::sendEvent(window, &other);
    QVERIFY(!other.isAccepted());
    QCOMPARE(detected.count(), 0);
}

void tst_MainWindowBase::actionsLeaveAsExternalRequests_data()
{
    // The path is split at its last slash after a trailing one is dropped:
    // "/System/Settings/Language/" gives "/System/Settings" and "Language". For "/StartTest" the
    // part before the slash would be empty, and the menu is given as "/". A path without a slash
    // still sends the signal, with both parts empty.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("key");
    QTest::newRow("nested") << "/System/Settings/Language"
                            << "/System/Settings"
                            << "Language";
    QTest::newRow("trailing slash") << "/System/Settings/Language/"
                                    << "/System/Settings"
                                    << "Language";
    QTest::newRow("top level") << "/StartTest"
                               << "/"
                               << "StartTest";
    QTest::newRow("no slash") << "StartTest"
                              << ""
                              << "";
}

void tst_MainWindowBase::actionsLeaveAsExternalRequests()
{
    QFETCH(QString, path);
    QFETCH(QString, menu);
    QFETCH(QString, key);
    Fixture frame;
    QSignalSpy external(frame.gui, &IGUIBase::PerformExternalAction);
    // The dial's signal is emitted directly, which tests the window's forwarding without steering
    // through the menus. The forwarded signal has to arrive within this call, as the spy is read
    // at once.
    emit frame.window->jogDial()->handleAction(path);
    QCOMPARE(external.count(), 1);
    QCOMPARE(external.first().at(0).toString(), menu);
    QCOMPARE(external.first().at(1).toString(), key);
}

void tst_MainWindowBase::questionAnsweredThroughObserver_data()
{
    // The codes are those of `QDialog`: 1 for accepted, 0 for rejected.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("code");
    QTest::newRow("yes") << true << 1;
    QTest::newRow("no") << false << 0;
}

void tst_MainWindowBase::questionAnsweredThroughObserver()
{
    QFETCH(bool, yes);
    QFETCH(int, code);
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    // Opens without blocking the caller.
    const QSharedPointer<MsgDialogObserver> observer = frame.gui->showMessageDlg(
            MC_Question, QStringLiteral("Dialog"), QStringLiteral("Continue"), true, true);
    QVERIFY(observer);
    // Read without turning the event loop, so the question must already be modal and visible when
    // `showMessageDlg` returns.
    auto *question = qobject_cast<InfoMsgDialog *>(modal());
    QVERIFY(question);
    QVERIFY(question->isVisible());
    QVERIFY(!observer->isClosed());
    // Watches the dialog after its answer; the plain pointer dangles once the dialog is deleted.
    const QPointer<InfoMsgDialog> guard(question);
    // The click is queued before `waitForClose()` starts to wait and is delivered during that
    // wait. Using the dialog as context drops the click if the dialog goes away first.
    QTimer::singleShot(0, question, [question, yes] {
        QTest::mouseClick(yes ? question->okButton() : question->cancelButton(), Qt::LeftButton);
    });
    QCOMPARE(observer->waitForClose(), code);
    // A finished message does not stay behind.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
}

void tst_MainWindowBase::errorCategoriesGoToTheList()
{
    Fixture frame;
    MainWindowBase *window = frame.window;
    // An arbitrary address that is only compared, never dereferenced. Finding it unchanged shows
    // that the error list leaves the caller's handle alone, which a null start value could not
    // tell apart from null being written.
    auto *const sentinel = reinterpret_cast<QWidget *>(0x1234);
    QWidget *handle = sentinel;
    // Both buttons are asked for below, which triggers this warning. Qt Test also fails the test
    // if an announced message does not arrive, so the line checks the warning as well as silencing
    // it.
    QTest::ignoreMessage(QtWarningMsg,
                         "!!! ATM only a OkButton will be created for errormessages !!!");
    const auto observer = frame.gui->showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                                                    QStringLiteral("Broken"), true, true, &handle);
    QVERIFY(observer);
    QCOMPARE(handle, sentinel);
    QCOMPARE(errorRows(window), QStringList {QStringLiteral("Broken")});
    QCOMPARE(window->registeredCount(), 0);
    // Ok only, without a warning, and the same text shares its row.
    const auto again = frame.gui->showMessageDlg(MC_Warning, QStringLiteral("ErrorMessages"),
                                                 QStringLiteral("Broken"), false, true);
    // Category is not part of the comparison: the first call was an error and this one is a
    // warning, yet the same group and text give the same observer and a single row.
    QCOMPARE(again.data(), observer.data());
    QCOMPARE(errorRows(window).size(), 1);
}

void tst_MainWindowBase::closeDialogCodes_data()
{
    // `deleted` says whether the dialog goes away in the end. The rows show three outcomes: 0 and
    // 1 accept and delete, 2 deletes without the accepted signal, and 3 and -1 leave the dialog on
    // the screen.
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("0 accepts") << 0 << true << true;
    QTest::newRow("1 accepts") << 1 << true << true;
    QTest::newRow("2 deletes") << 2 << false << true;
    QTest::newRow("3 only unregisters") << 3 << false << false;
    QTest::newRow("-1 only unregisters") << -1 << false << false;
}

void tst_MainWindowBase::closeDialogCodes()
{
    QFETCH(int, code);
    QFETCH(bool, accepted);
    QFETCH(bool, deleted);
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    QWidget *handle = nullptr;
    const auto observer =
            frame.gui->showMessageDlg(MC_Waiting, QStringLiteral("Dialog"),
                                      QStringLiteral("PleaseWait"), false, false, &handle);
    QVERIFY(handle);
    // A `QPointer`, because the test has to tell a dialog that still exists from one already
    // deleted, without touching freed memory.
    const QPointer<QDialog> dialog = frame.window->registeredDialog(handle);
    QVERIFY(dialog);
    QSignalSpy acceptedSpy(dialog.data(), &QDialog::accepted);

    frame.gui->closeDialog(handle, code);
    // Whatever the code, the registry entry is gone as soon as the call returns, even where the
    // dialog itself stays open.
    QCOMPARE(frame.window->registeredCount(), 0);
    // The code passed in chooses what to do and is not the dialog's result: closing with 0 also
    // accepts, and the observer then reports 1.
    QCOMPARE(acceptedSpy.count(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(observer->dialogCode(), 1);
    // Deleted later, never inside the call.
    QVERIFY(dialog);
    if (deleted) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        QVERIFY(observer->isClosed());
    } else {
        // Gives a deferred deletion time to happen, so that finding the dialog afterwards means it
        // was really left alone.
        WaitFor::pass(50);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
    }
    // A second close with the same handle does nothing.
    frame.gui->closeDialog(handle, 0);
    // The window no longer knows this dialog and its handle has no effect, so the test has to
    // close it directly.
    if (!deleted) {
        QVERIFY(dialog->isVisible());
        dialog->reject();
    }
}

void tst_MainWindowBase::finishedMessagesLeaveTheRegistry()
{
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    QWidget *handle = nullptr;
    const auto observer = frame.gui->showMessageDlg(MC_Info, QStringLiteral("Dialog"),
                                                    QStringLiteral("Done"), false, true, &handle);
    auto *dialog = qobject_cast<InfoMsgDialog *>(frame.window->registeredDialog(handle));
    QVERIFY(dialog);
    // The operator's click, not `closeDialog`, ends this message, so the registry has to notice by
    // itself that the dialog is gone.
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QCOMPARE(observer->dialogCode(), 1);
    // The operator's answer deleted it: its handle names nothing any more.
    QTRY_VERIFY_WITH_TIMEOUT(!frame.window->registeredDialog(handle), 10000);
    QCOMPARE(frame.window->registeredCount(), 0);
    // The variable still holds the old address, which may serve for look-up only. All three calls
    // must treat it as unknown and neither use the pointer nor register anything.
    frame.gui->closeDialog(handle, 0);
    frame.gui->incrementProgress(handle);
    frame.gui->setProgressText(handle, QStringLiteral("stale"));
    QCOMPARE(frame.window->registeredCount(), 0);
}

void tst_MainWindowBase::progressDialogs()
{
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    QWidget *single = nullptr;
    // A range of 0 to 1 gives a dialog without a visible bar, while 0 to 5 further down shows one.
    frame.gui->showProgressDlg(QStringLiteral("Working"), 0, 1, 1, 0, &single);
    auto *hourglass = qobject_cast<VanuProgressDialog *>(frame.window->registeredDialog(single));
    QVERIFY(hourglass);
    QVERIFY(!hourglass->progressBar()->isVisible());
    QVERIFY(hourglass->isModal());

    QWidget *counted = nullptr;
    frame.gui->showProgressDlg(QStringLiteral("Copying"), 0, 5, 1, 0, &counted);
    auto *bar = qobject_cast<VanuProgressDialog *>(frame.window->registeredDialog(counted));
    QVERIFY(bar);
    QVERIFY(bar->progressBar()->isVisible());
    // Five steps of 1 starting from 0 bring the bar to 5, the top of its range. The dialog must
    // stay registered there, since the text is still set through the same handle.
    for (int i = 0; i < 5; ++i)
        frame.gui->incrementProgress(counted);
    QCOMPARE(bar->progressBar()->value(), 5);
    frame.gui->setProgressText(counted, QStringLiteral("file 5"));
    QCOMPARE(bar->text(), QStringLiteral("file 5"));

    // The progress calls ignore a message's handle.
    QWidget *message = nullptr;
    frame.gui->showMessageDlg(MC_Waiting, QStringLiteral("Dialog"), QStringLiteral("Wait"), false,
                              false, &message);
    frame.gui->incrementProgress(message);
    frame.gui->setProgressText(message, QStringLiteral("not a progress dialog"));
    // The two progress dialogs and the message. The message must have survived the two calls that
    // were not meant for it.
    QCOMPARE(frame.window->registeredCount(), 3);

    // No handle, no dialog.
    frame.gui->showProgressDlg(QStringLiteral("Lost"), 0, 5, 1, 0, nullptr);
    QCOMPARE(frame.window->registeredCount(), 3);
    // Code 0 closes progress dialogs and messages alike, and brings the count from 3 back to 0.
    for (QWidget *handle : {single, counted, message})
        frame.gui->closeDialog(handle, 0);
    QCOMPARE(frame.window->registeredCount(), 0);
}

// A message or a progress goes up without turning the loop inside the call:
// no queued call (another window opening), no timer, no key the operator
// pressed meanwhile runs in the caller's work. The loop's next turn paints
// it and delivers them.
void tst_MainWindowBase::shownWithoutTurningTheLoop_data()
{
    QTest::addColumn<bool>("progress");
    QTest::newRow("message") << false;
    QTest::newRow("progress") << true;
}

void tst_MainWindowBase::shownWithoutTurningTheLoop()
{
    QFETCH(bool, progress);
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));

    // An application-wide event filter that records which message or progress dialogs got a paint
    // event and whether any key press was delivered. It has to derive from `QObject` to be
    // installed as a filter.
    struct Seen : QObject
    {
        QSet<QObject *> dialogs; // painted
        bool key = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Once set, the flag stays set; later events of other kinds don't clear it.
            key = key || event->type() == QEvent::KeyPress;
            if (event->type() == QEvent::Paint && (qobject_cast<InfoMsgDialog *>(watched) ||
                                                   qobject_cast<VanuProgressDialog *>(watched)))
                dialogs.insert(watched);
            // False lets the event go on to its receiver, so watching does not change what
            // happens.
            return false;
        }
    } seen;
    qApp->installEventFilter(&seen);
    // Declared after `seen`, so it runs before `seen` is destroyed and no event can reach a dead
    // filter.
    const auto uninstall = qScopeGuard([&] { qApp->removeEventFilter(&seen); });

    // Three kinds of pending work are lined up: a queued call, a zero timer and a posted key. If
    // the call under test turned the event loop, they could run inside it and set their flags too
    // early.
    bool queuedRan = false;
    bool timerRan = false;
    QMetaObject::invokeMethod(
            frame.window, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, frame.window, [&] { timerRan = true; });
    // `postEvent` takes ownership and deletes the event after delivery, so it has to be allocated
    // on the heap.
    QCoreApplication::postEvent(frame.window,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));

    QWidget *handle = nullptr;
    if (progress)
        frame.gui->showProgressDlg(QStringLiteral("Copying"), 0, 5, 1, 0, &handle);
    else
        frame.gui->showMessageDlg(MC_Waiting, QStringLiteral("Dialog"), QStringLiteral("Wait"),
                                  false, false, &handle);
    QDialog *dialog = frame.window->registeredDialog(handle);
    // Visible already, though not necessarily painted; the painting is awaited separately below.
    // The three flags that follow must still be false, since the loop has not turned.
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!queuedRan);
    QVERIFY(!timerRan);
    QVERIFY(!seen.key);

    // Now the loop turns. All three must arrive, which shows that the work was put off and not
    // lost.
    QTRY_VERIFY_WITH_TIMEOUT(queuedRan && timerRan && seen.key, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(seen.dialogs.contains(dialog), 10000);
    QVERIFY(dialog->isVisible());
    frame.gui->closeDialog(handle, 0);
}

void tst_MainWindowBase::remoteControlClosesRegisteredDialogs()
{
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    QWidget *progress = nullptr;
    frame.gui->showProgressDlg(QStringLiteral("Copying"), 0, 5, 1, 0, &progress);
    QWidget *waiting = nullptr;
    const auto observer = frame.gui->showMessageDlg(MC_Waiting, QStringLiteral("Dialog"),
                                                    QStringLiteral("Wait"), false, false, &waiting);
    const QPointer<QDialog> progressDialog = frame.window->registeredDialog(progress);
    const QPointer<QDialog> waitingDialog = frame.window->registeredDialog(waiting);
    QVERIFY(progressDialog && waitingDialog);

    // Switching to remote control empties the registry within the call and accepts the message, so
    // its observer reports 1. The deletion of both dialogs follows later and is awaited.
    frame.window->setRemoteControlled(true);
    QVERIFY(frame.window->isRemoteControlled());
    QCOMPARE(frame.window->registeredCount(), 0);
    QCOMPARE(observer->dialogCode(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(progressDialog.isNull() && waitingDialog.isNull(), 10000);
    // The handle is stale by now, and the call must ignore it.
    frame.gui->incrementProgress(progress);

    // Messages show nothing and answer null; the handle is left alone.
    QWidget *handle = nullptr;
    // Tried for both routes, a dialog of its own and the error list. Neither may leave a trace:
    // the handle stays null, nothing is modal and the list has no rows.
    QVERIFY(!frame.gui->showMessageDlg(MC_Info, QStringLiteral("Dialog"), QStringLiteral("Hidden"),
                                       false, true, &handle));
    QVERIFY(!frame.gui->showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                                       QStringLiteral("Hidden"), false, true));
    QCOMPARE(handle, nullptr);
    QCOMPARE(modal(), nullptr);
    QVERIFY(errorRows(frame.window).isEmpty());
    // `ask` must return by itself with `None`, since no dialog is there for anyone to answer.
    QCOMPARE(frame.gui->ask(MC_Question,
                            TransObject(QStringLiteral("Dialog"), QStringLiteral("Continue")), true,
                            true),
             IMaintenanceGUI::Answer::None);
    // A progress dialog still opens.
    frame.gui->showProgressDlg(QStringLiteral("Update"), 0, 5, 1, 0, &progress);
    QVERIFY(frame.window->registeredDialog(progress));
    frame.gui->closeDialog(progress, 0);
}

void tst_MainWindowBase::ownMessages()
{
    // Declared before the fixture and so destroyed after it, which keeps it in place for as long
    // as the window exists. The expected texts below have the form
    // "Database/ResetDefaultValuesFailed".
    FrameTest::Translation translation;
    Fixture frame;
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    emit frame.gui->watchdogResetOccured();
    frame.gui->resetDefValuesDone(false);
    frame.gui->aliveCheckFailed(255);
    // Newest first, so the rows appear in the reverse order of the three calls. The failed check's
    // number is shown in lower-case hexadecimal without a prefix: 255 becomes "ff".
    QCOMPARE(errorRows(window), (QStringList {QStringLiteral("ErrorMessages/AliveCheckFailed ff"),
                                              QStringLiteral("Database/ResetDefaultValuesFailed"),
                                              QStringLiteral("ErrorMessages/UnexpectedReboot")}));
    QCOMPARE(int(window->jogDial()->inactiveMode()), int(Inactive::VM_None));
    frame.gui->aliveCheckFailed(0x0a);
    // 0x0a appears as "a", without a leading zero.
    QCOMPARE(errorRows(window).first(), QStringLiteral("ErrorMessages/AliveCheckFailed a"));

    // Success takes another route than failure: a modal message with an Ok button alone instead of
    // a row in the error list.
    frame.gui->resetDefValuesDone(true);
    auto *info = qobject_cast<InfoMsgDialog *>(modal());
    QVERIFY(info);
    QCOMPARE(info->text(), QStringLiteral("Database/DefaultValuesSuccessfullyReset"));
    QVERIFY(info->okButton());
    QVERIFY(!info->cancelButton());
    info->accept();
}

void tst_MainWindowBase::usbIndicator_data()
{
    QTest::addColumn<bool>("blinkingBefore");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("blinkingAfter");
    // Blinking starts only on the step from `USB_None` to `USB_NotMounted` and ends once the state
    // is `USB_Mounted` or `USB_None`. Going from mounted back to not mounted changes nothing, so
    // the last two rows differ only in whether it was blinking before.
    QTest::newRow("inserted") << false << int(USB_None) << int(USB_NotMounted) << true;
    QTest::newRow("mounted") << true << int(USB_NotMounted) << int(USB_Mounted) << false;
    QTest::newRow("pulled") << true << int(USB_NotMounted) << int(USB_None) << false;
    QTest::newRow("unmounted, keeps blinking")
            << true << int(USB_Mounted) << int(USB_NotMounted) << true;
    QTest::newRow("unmounted, does not start")
            << false << int(USB_Mounted) << int(USB_NotMounted) << false;
}

void tst_MainWindowBase::usbIndicator()
{
    QFETCH(bool, blinkingBefore);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, blinkingAfter);
    Fixture frame;
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    // The blinking is brought about by the same signal an inserted stick causes. The indicator
    // shows with a tick of the blink timer, so its appearance is awaited and not expected at once.
    if (blinkingBefore) {
        emit frame.gui->USBStateChanged(USB_None, USB_NotMounted);
        QTRY_VERIFY_WITH_TIMEOUT(window->usbIndicator()->isVisible(), 10000);
    }
    emit frame.gui->USBStateChanged(eUSBState(from), eUSBState(to));
    QCOMPARE(window->blinkTimer()->isActive(), blinkingAfter);
    // While a stick waits to be mounted, visibility depends on the blink phase and can't be
    // checked here. Both rows that get past this condition start out blinking, so the indicator
    // exists; a row without that would find a null pointer.
    if (to != USB_NotMounted)
        QVERIFY(!window->usbIndicator()->isVisible());
}

// Most runs never see a stick: the indicator and its picture are made when
// the first one is inserted, once, and serve every stick after it.
void tst_MainWindowBase::usbIndicatorMadeForTheFirstStick()
{
    Fixture frame;
    MainWindowBase *window = frame.window;
    QVERIFY(GuiTestSupport::showAndExpose(window));
    // Unlike the side menu accessors, this one creates nothing and returns null until a first
    // stick needs the indicator.
    QVERIFY(!window->usbIndicator());
    QVERIFY(window->findChildren<USBMountingDlg *>().isEmpty());
    // A stick mounted at once, or pulled, needs no indicator.
    emit frame.gui->USBStateChanged(USB_NotMounted, USB_Mounted);
    emit frame.gui->USBStateChanged(USB_Mounted, USB_None);
    QVERIFY(!window->usbIndicator());

    emit frame.gui->USBStateChanged(USB_None, USB_NotMounted);
    USBMountingDlg *indicator = window->usbIndicator();
    QVERIFY(indicator);
    QTRY_VERIFY_WITH_TIMEOUT(indicator->isVisible(), 10000);
    emit frame.gui->USBStateChanged(USB_NotMounted, USB_None);
    // Hidden within the call when the stick is pulled, without waiting for another tick.
    QVERIFY(!indicator->isVisible());

    emit frame.gui->USBStateChanged(USB_None, USB_NotMounted);
    // The second stick must reuse the object of the first; the child count also excludes an extra
    // one left behind.
    QCOMPARE(window->usbIndicator(), indicator);
    QCOMPARE(window->findChildren<USBMountingDlg *>().size(), 1);
    // One blink connection: each tick toggles it once, so it shows again.
    QTRY_VERIFY_WITH_TIMEOUT(indicator->isVisible(), 10000);
}

void tst_MainWindowBase::askInsertUsb()
{
    ScreensTest::Model model;
    Fixture frame;
    MainWindowBase *window = frame.window;
    window->setUsbCheckInterval(20);
    QVERIFY(GuiTestSupport::showAndExpose(window));
    // Connects signal to signal, so every `setUSBState` on the model reaches the window as if the
    // `gui` object had reported it. The other USB tests emit that signal themselves.
    QObject::connect(&model.model, &DataModelBase::USBStateChanged, frame.gui,
                     &IGUIBase::USBStateChanged);

    // A stick inserted while the wait runs: the wait hears of it, the
    // indicator does not start; mounting it ends the wait.
    QPointer<ConnUSBDialog> wait;
    // Starts as true, the wrong answer, and the prompt starts empty, so both checks after the call
    // fail if the queued steps stop early.
    bool blinkedMeanwhile = true;
    QString prompt;
    // `askInsertUsb()` returns only when the wait is over, so these steps run inside it. The
    // dialog does not exist yet when they are queued, hence the wait for its pointer before the
    // wait for it to be modal.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor([&] { return window->usbWaitDialog() != nullptr; }, 10000));
        wait = window->usbWaitDialog();
        QVERIFY(waitForModal(wait));
        model.model.setUSBState(USB_NotMounted);
        // Has to be read between the two state changes: mounting the stick ends the wait, and a
        // blinking indicator would stop then anyway.
        blinkedMeanwhile = window->blinkTimer()->isActive();
        prompt = wait->promptText();
        model.model.setUSBState(USB_Mounted);
    });
    QVERIFY(frame.gui->askInsertUsb());
    QVERIFY(!blinkedMeanwhile);
    QVERIFY(!prompt.isEmpty());
    // The window forgets the dialog before returning, while the object itself is deleted later,
    // which is what the `QPointer` waits for.
    QVERIFY(!window->usbWaitDialog());
    QTRY_VERIFY_WITH_TIMEOUT(wait.isNull(), 10000);

    // Cancel gives up.
    model.model.setUSBState(USB_None);
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor([&] { return window->usbWaitDialog() != nullptr; }, 10000));
        wait = window->usbWaitDialog();
        QVERIFY(waitForModal(wait));
        // The test relies on the first button found being the one that gives up. If the dialog
        // gains another button, this choice has to be looked at again.
        const auto buttons = wait->findChildren<VanuButton *>();
        QVERIFY(!buttons.isEmpty());
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
    });
    QVERIFY(!frame.gui->askInsertUsb());
    QTRY_VERIFY_WITH_TIMEOUT(wait.isNull(), 10000);
}

void tst_MainWindowBase::calibrationSegmentFollowsTheMode()
{
    ScreensTest::Model model;
    OperatingModes *modes = OperatingModes::instance();
    modes->setVisible(OperatingModes::OM_VlfRect, true);
    Fixture frame;
    JogDial *dial = frame.window->jogDial();
    dial->setOperatingModes(modes, true);
    // Returns 1 for a visible entry, 0 for a hidden one and -1 if the page or the entry is
    // missing, so a menu that was not found can't pass as hidden.
    const auto calibrationShown = [dial]() -> int {
        // The running test's page holds the calibration entry.
        SegmentArray *run = dial->findMenu(QStringLiteral("/Test/VlfTest/VlfRect/Run/"));
        const QString name = OpModeFunctions::getFunctionName(OpModeFunctions::Calibration);
        // `run` is part of the condition, so a missing page skips the loop and ends in -1. Places
        // among the eight without a segment are passed over.
        for (int i = 0; run && i < 8; ++i) {
            const SegmentPtr &segment = run->segment(i);
            if (segment && segment->text() == name)
                return segment->isVisible() ? 1 : 0;
        }
        return -1;
    };
    QCOMPARE(calibrationShown(), 1);
    model.model.setCalibrationMode(false);
    // The mode is reported again after each change in the model, and the entry is read after that
    // report.
    frame.gui->operatingModeChanged(OperatingModes::OM_VlfRect);
    // The dial lands on the page before the test, while the entry looked up is on the "Run" page:
    // it has to be updated without that page being open.
    QCOMPARE(dial->currentMenuPath(), QStringLiteral("/Test/VlfTest/VlfRect/Pre/"));
    QCOMPARE(calibrationShown(), 0);
    model.model.setCalibrationMode(true);
    frame.gui->operatingModeChanged(OperatingModes::OM_VlfRect);
    QCOMPARE(calibrationShown(), 1);
}

void tst_MainWindowBase::displayType_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("picture") << int(DISPLAYTYPE_UNIFORM);
    QTest::newRow("contrast") << int(DISPLAYTYPE_CONTRAST);
    // A value that matches neither named type, to exercise the default branch.
    QTest::newRow("other") << 3;
}

void tst_MainWindowBase::displayType()
{
    QFETCH(int, type);
    Fixture frame;
    MainWindowBase *window = frame.window;
    // Dark green is a mark that no display type is expected to set. With it, a background left
    // alone can be told from one that was set to white or to a picture.
    QPalette marked = window->palette();
    marked.setBrush(QPalette::All, window->backgroundRole(), QBrush(Qt::darkGreen));
    window->setPalette(marked);
    frame.gui->displayTypeChanged(eDisplayType(type));
    // The active group's brush serves as the reference and must be the same in all three groups,
    // or the background would change when the window loses focus or is disabled.
    const QBrush brush = window->palette().brush(QPalette::Active, window->backgroundRole());
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(window->palette().brush(group, window->backgroundRole()), brush);
    switch (type) {
    case DISPLAYTYPE_UNIFORM:
        QCOMPARE(brush.style(), Qt::TexturePattern);
        // The picture has the window's full size, so it fills the background once without being
        // tiled.
        QCOMPARE(brush.texture().size(), QSize(640, 480));
        break;
    case DISPLAYTYPE_CONTRAST:
        QCOMPARE(brush.style(), Qt::SolidPattern);
        QCOMPARE(brush.color(), QColor(Qt::white));
        break;
    default:
        // An unknown type must leave the marked background as it was.
        QCOMPARE(brush.color(), QColor(Qt::darkGreen));
        break;
    }
}

CORVANE_GUI_TEST_MAIN(tst_MainWindowBase)
#include "tst_mainwindowbase.moc"
