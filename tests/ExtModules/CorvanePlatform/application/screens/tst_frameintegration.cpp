// The frame as the device runs it: a window with a layout, held by the
// facade registered as the GUI object, the real jog dial, and the data model
// living in "DMThread".

#include "ErrorMsgDialog.h"
#include "GlobalFuncs.h"
#include "GuiTestSupport.h"
#include "HelpDlg.h"
#include "HistoryDlg.h"
#include "PhaseSelectDlg.h"
#include "QuickSelectDlg.h"
#include "InfoMsgDialog.h"
#include "MainWindowTestSupport.h"
#include "MeasurementHistoryModel.h"
#include "MsgDialogObserver.h"
#include "ScreensTestSupport.h"
#include "TestDeviceRoot.h"
#include "USBMountingDlg.h"
#include "VanuButton.h"
#include "VanuLabel.h"
#include "VanuLineEdit.h"
#include "VanuListView.h"
#include "VanuProgressDialog.h"
#include "VanuTableView.h"
#include "WizardDialog.h"
#include "WizardTestSupport.h"

#include <QSignalSpy>
#include <QThread>

namespace {

using Entry = MeasurementHistoryModel::stMeasurementHistoryEntry;

// Lister both compares requests with this path and builds its entries from it, and the history
// test builds its expected folder the same way, so all of them follow wherever GlobalFuncs places
// the measurements.
QString historyRoot()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
}

// Answers the history's listing requests as the measurement store does:
// day folders at the top, ".." and three tests inside a day.
class Lister : public QObject
{
public:
    // The model is borrowed, not owned, so list() may only run while it exists. The class needs no
    // Q_OBJECT because list() is connected by member function pointer.
    explicit Lister(MeasurementHistoryModel *model)
        : m_model(model)
    { }
    // Replaces the whole content of the model on each request. An empty folder and the root path
    // give the same listing, because the dialog reports the top level as empty while the ".." row
    // carries the root path.
    void list(const QString &folder)
    {
        m_model->clear();
        QList<Entry> rows;
        if (folder.isEmpty() || folder == historyRoot()) {
            // November has 30 days, so row n is simply day n + 1: row 0 is 20261101, row 25 is
            // 20261126 and row 29 is 20261130. The history test relies on this order.
            for (int day = 0; day < 30; ++day) {
                Entry entry;
                entry.type = 0;
                entry.name = QDate(2026, 11, 1).addDays(day).toString(QStringLiteral("yyyyMMdd"));
                entry.path = historyRoot() + QLatin1Char('/') + entry.name;
                rows << entry;
            }
        } else {
            // The way up comes first, so it is row 0 of each day, and a day has 1 + 3 = 4 rows.
            // Its type is 0 like that of the day folders; the tests have type 1.
            Entry up;
            up.type = 0;
            up.name = QStringLiteral("..");
            up.path = historyRoot();
            rows << up;
            for (int i = 0; i < 3; ++i) {
                Entry test;
                test.type = 1;
                test.name = QStringLiteral("test-%1.vlf").arg(i);
                test.path = folder + QLatin1Char('/') + test.name;
                rows << test;
            }
        }
        m_model->insertEntries(rows);
    }

private:
    MeasurementHistoryModel *m_model;
};

// Raises messages by a signal from its own thread, as the link to the HV unit.
class Raiser : public QObject
{
    Q_OBJECT
signals:
    // The parameters match the five-argument showMessageDlg() of IGUIBase, which lets the two be
    // connected by pointer. The observer returned there is dropped by the connection.
    void showMessageDlg(MessageCategories category, const QString &context, const QString &key,
                        bool cancelButton, bool okButton);
};

// Null when nothing is modal or when the modal widget is not a QDialog, so the result can be
// compared with an expected dialog without further checks.
QDialog *modal()
{
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}

// Calls check once the dialog runs modally, then ends the dialog whatever
// the check found (a failed check must not leave the test hanging). Polls,
// so that nothing blocks while the dialog is still being shown.
void whileModal(QObject *context, QDialog *dialog, std::function<void()> check, bool &ran)
{
    // Call this before the key press that opens the dialog: that press returns only after the
    // dialog has closed, and the timer fires in the dialog's own event loop meanwhile.
    auto *poll = new QTimer(context);
    // Shared with the lambda, which outlives this function. In contrast, ran is captured by
    // reference, so the caller's variable has to live until the polling has ended.
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, context, [poll, waited, dialog, check, &ran] {
        const bool running = modal() == dialog && dialog->isVisible();
        // Gives up after 10 seconds. Then the dialog is closed if it is visible, check is not
        // called and ran stays false, which the caller has to test.
        if (!running && waited->elapsed() < 10000)
            return;
        // Stopped before check runs, since check may spin the event loop itself (qWait, QTRY_
        // macros) and the next tick would enter this lambda again.
        poll->stop();
        poll->deleteLater();
        // Runs on both ways out below. A dialog that check has already closed is no longer visible
        // and is not rejected a second time.
        const auto closer = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        if (!running)
            return;
        check();
        // Means that check was called, not that it passed: a failing QVERIFY inside check returns
        // from check alone and execution continues here. The failure itself is recorded by the
        // test framework.
        ran = true;
    });
    poll->start(10);
}

// yes/no, an integer with a range needing the first, a group of two and a
// step hidden when the group's first member is chosen.
const QByteArray kWizard = WizardTest::wizardFile(
        WizardTest::step("cable", "<question>Cable?</question><xpath>cfg/cable=x</xpath>") +
        WizardTest::step("cores",
                         "<question>Cores?</question><xpath>cfg/cores=x</xpath>"
                         "<interval min=\"1\" max=\"4\"/><dependencies>cable</dependencies>",
                         " type=\"integer\"") +
        "<group id=\"kind\">" +
        WizardTest::step("pe", "<question>PE?</question><xpath>cfg/pe=x</xpath>") +
        WizardTest::step("xlpe", "<question>XLPE?</question><xpath>cfg/xlpe=x</xpath>") +
        "</group>" +
        WizardTest::step("sheath", "<question>Sheath?</question><xpath>cfg/sheath=x</xpath>"
                                   "<dependencies>!pe</dependencies>"));

} // namespace

// Each test function gets a new device root, data model, facade and window from init(), and
// cleanup() takes them down again. Only the store and the thread object are kept from one function
// to the next.
class tst_FrameIntegration : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sideMenusOneAtATime();
    void blockedMenuRaisesItsMessage();
    void questionAnsweredYes();
    void messagesFromOtherThreads();
    void remoteControlClosesRegisteredDialogs();
    void historyReturnsToTheOpenedDay();
    void wizardWalkedForwardBackAndReset();

private:
    std::unique_ptr<TestDeviceRoot> m_root;
    ScreensTest::MemoryStore m_store;
    // Restarted by init() for each test function; cleanup() waits for it to finish before the
    // model living in it is deleted.
    QThread m_dmThread;
    DataModelBase *m_model = nullptr;
    MeasurementHistoryModel *m_history = nullptr; // owned by the data model
    Wizard *m_wizard = nullptr;                   // owned by the data model
    std::unique_ptr<Lister> m_lister;
    FrameTest::TestGUI *m_gui = nullptr;
    MainWindowBase *m_window = nullptr;
};

// The model receives its history and wizard before it moves to the other thread, so this setup
// happens while nothing else can reach it. The window is attached to the facade before the facade
// is registered and shown.
void tst_FrameIntegration::init()
{
    m_root = std::make_unique<TestDeviceRoot>();
    m_model = new DataModelBase(&m_store);
    m_history = new MeasurementHistoryModel(nullptr, MeasurementHistoryModel::AppendEntries);
    m_model->setHistoryModel(m_history);
    m_wizard = new Wizard;
    QVERIFY(WizardTest::loadInto(*m_wizard, kWizard));
    m_model->setWizard(m_wizard);
    m_lister = std::make_unique<Lister>(m_history);

    // Named before start(), because a QThread hands its object name to the system thread when it
    // starts.
    m_dmThread.setObjectName(QStringLiteral("DMThread"));
    m_model->moveToThread(&m_dmThread);
    m_dmThread.start();
    setCoreDataModel(m_model);

    m_gui = new FrameTest::TestGUI;
    m_window = new FrameTest::LayoutWindow;
    m_gui->setMainWindow(m_window);
    setGUI(m_gui);
    // The model emits from its own thread while the facade lives in this one, so the call is
    // queued and the widgets are touched only in the GUI thread.
    connect(m_model, &DataModelBase::USBStateChanged, m_gui, &IGUIBase::USBStateChanged);
    // Dialog and lister both live in the GUI thread, so a request is answered directly, before the
    // dialog's emit returns.
    connect(m_window->historyDlg(), &HistoryDlg::updateHistoryData, m_lister.get(), &Lister::list);
    m_gui->showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// Takes things down in the reverse direction: first the widgets that use the models, then the
// thread, then the model with the history and wizard it owns.
void tst_FrameIntegration::cleanup()
{
    deleteGUI();
    m_dmThread.quit();
    // If the thread does not end within 30 seconds, the function returns here and the model is not
    // deleted under a running thread.
    QVERIFY(m_dmThread.wait(30000));
    setCoreDataModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_lister.reset();
    m_root.reset();
}

void tst_FrameIntegration::sideMenusOneAtATime()
{
    // Taken before any menu opens, as the reference for whether the dial area changes later.
    const QImage before = GuiTestSupport::screenOf(m_window);
    QCOMPARE(before.size(), QSize(640, 480));
    const QRect dial = m_window->jogDial()->geometry();
    const int margin = FrameTest::kMargin;
    struct Case
    {
        Qt::Key key;
        QDialog *menu;
        QRect place; // empty: only the edge is checked
    };
    // With dial height D, help ends at y = 480 - D - kSpacing - kMargin and history starts at 480
    // - D - kMargin, so exactly kSpacing lies between the two. The left and right menus are
    // checked only for touching their edge.
    const Case cases[] = {
            {Qt::Key_Left, m_window->quickSelectDlg(), QRect()},
            {Qt::Key_Up, m_window->helpDlg(),
             QRect(0, 0, 640, 480 - (dial.height() + FrameTest::kSpacing + margin))},
            {Qt::Key_Right, m_window->phaseSelectDlg(), QRect()},
            {Qt::Key_Down, m_window->historyDlg(),
             QRect(0, 480 - (dial.height() + margin), 640, dial.height() + margin)},
    };
    for (const Case &c : cases) {
        bool ran = false;
        whileModal(
                this, c.menu,
                [&] {
                    // The overlay covers the dial on the screen.
                    QTest::qWait(50);
                    const QImage shown = GuiTestSupport::screenOf(m_window);
                    QVERIFY(shown.copy(dial) != before.copy(dial));
                    // Sends all four keys, including the one that opened the menu. None of them
                    // may close it or put another menu in its place.
                    for (Qt::Key other : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down})
                        QTest::keyClick(m_window, other);
                    QCOMPARE(modal(), c.menu);
                    const QRect at = c.menu->geometry();
                    if (!c.place.isEmpty())
                        QCOMPARE(at, c.place);
                    else if (c.key == Qt::Key_Left)
                        QCOMPARE(at.left(), 0);
                    else
                        QCOMPARE(at.right(), 639);
                    QCOMPARE(GuiTestSupport::screenOf(c.menu).size(), at.size());
                    // Closes the menu by the window's own method, which also ends the modal loop
                    // and lets the key press below return.
                    QVERIFY(m_window->closeVisibleSideMenu());
                    QVERIFY(!c.menu->isVisible());
                },
                ran);
        // Blocks until the menu has closed; the checks above run inside this call.
        QTest::keyClick(m_window, c.key);
        QVERIFY2(ran, qPrintable(c.menu->objectName()));
        QVERIFY(!c.menu->isVisible());
        // The dial must be back in its normal mode before the next key is tried.
        QCOMPARE(int(m_window->jogDial()->inactiveMode()), int(Inactive::VM_None));
    }
}

void tst_FrameIntegration::blockedMenuRaisesItsMessage()
{
    // With a message set for a side menu, its key raises that message instead of opening the menu.
    // The error dialog does not block, so the key press returns at once and the dialog is polled
    // for.
    m_window->setSideMenuMessage(MainWindowBase::SM_History, QStringLiteral("ErrorMessages"),
                                 QStringLiteral("ActionCurrentlyNotAllowed"));
    QTest::keyClick(m_window, Qt::Key_Down);
    QVERIFY(!m_window->historyDlg()->isVisible());
    ErrorMsgDialog *errors = m_window->errorDialog();
    QTRY_VERIFY(errors->isVisible());
    QCOMPARE(errors->list()->item(0)->text(), QStringLiteral("ActionCurrentlyNotAllowed"));
    // Centred in the 640 x 480 window: (640 - 576) / 2 = 32 and (480 - 384) / 2 = 48.
    QCOMPARE(errors->geometry(), QRect(32, 48, 576, 384));
    QVERIFY(QTest::qWaitForWindowExposed(errors));
    QCOMPARE(GuiTestSupport::screenOf(errors).size(), QSize(576, 384));
    errors->hide();

    // Without a message key the menu opens again. The check below is empty because it is enough
    // that the history becomes modal; whileModal then closes it.
    m_window->setSideMenuMessage(MainWindowBase::SM_History, QStringLiteral("ErrorMessages"),
                                 QString());
    bool ran = false;
    whileModal(
            this, m_window->historyDlg(), [] {}, ran);
    QTest::keyClick(m_window, Qt::Key_Down);
    QVERIFY(ran);
}

void tst_FrameIntegration::questionAnsweredYes()
{
    const QSharedPointer<MsgDialogObserver> observer = getGUI()->showMessageDlg(
            MC_Question, QStringLiteral("Dialog"), QStringLiteral("Continue"), true, true);
    QVERIFY(observer);
    // Queued before waitForClose() blocks, so the click is delivered from the event loop that runs
    // while waiting. The result 1 stands for the OK button.
    QTimer::singleShot(0, this, [] {
        auto *question = qobject_cast<InfoMsgDialog *>(QApplication::activeModalWidget());
        if (question)
            QTest::mouseClick(question->okButton(), Qt::LeftButton);
    });
    QCOMPARE(observer->waitForClose(), 1);
}

void tst_FrameIntegration::messagesFromOtherThreads()
{
    QThread worker;
    Raiser raiser;
    raiser.moveToThread(&worker);
    // The signal is emitted in the worker, so the connection queues the call and the dialog is
    // handled in the GUI thread. qOverload is needed because showMessageDlg() has several forms.
    connect(&raiser, &Raiser::showMessageDlg, getGUI(),
            qOverload<MessageCategories, const QString &, const QString &, bool, bool>(
                    &IGUIBase::showMessageDlg));
    worker.start();
    // The raiser lives in the worker, so this lambda is queued and the signal really comes from
    // there. Emitting it here directly would test only a call within one thread.
    QMetaObject::invokeMethod(&raiser, [&raiser] {
        emit raiser.showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                                   QStringLiteral("ComErrorHVUnit"), false, true);
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_window->errorDialog()->list()->count(), 1, 10000);
    QCOMPARE(m_window->errorDialog()->list()->item(0)->text(), QStringLiteral("ComErrorHVUnit"));
    // The worker must have finished before it goes out of scope, as destroying a running QThread
    // aborts the program.
    worker.quit();
    QVERIFY(worker.wait(30000));

    // A stick found by the data model's thread makes the indicator blink.
    QMetaObject::invokeMethod(m_model, [this] { m_model->setUSBState(USB_NotMounted); });
    QTRY_VERIFY_WITH_TIMEOUT(m_window->blinkTimer()->isActive(), 10000);
    // Polled because a blinking indicator is visible only part of the time.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->usbIndicator()->isVisible(), 10000);
    QMetaObject::invokeMethod(m_model, [this] { m_model->setUSBState(USB_Mounted); });
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->blinkTimer()->isActive(), 10000);
    // Checked without waiting, so the indicator has to be hidden in the same step that stops the
    // timer.
    QVERIFY(!m_window->usbIndicator()->isVisible());
}

void tst_FrameIntegration::remoteControlClosesRegisteredDialogs()
{
    QWidget *progress = nullptr;
    getGUI()->showProgressDlg(QStringLiteral("Copying"), 0, 10, 1, 0, &progress);
    QWidget *notice = nullptr;
    const auto waiting =
            getGUI()->showMessageDlg(MC_Waiting, QStringLiteral("Dialog"),
                                     QStringLiteral("PleaseWait"), false, false, &notice);
    // Guarded pointers, because remote control destroys these dialogs and the checks below must be
    // able to see that.
    const QPointer<QDialog> progressDialog = m_window->registeredDialog(progress);
    const QPointer<QDialog> noticeDialog = m_window->registeredDialog(notice);
    QVERIFY(progressDialog && progressDialog->isVisible());
    QVERIFY(noticeDialog && noticeDialog->isVisible());

    m_window->setRemoteControlled(true);
    QCOMPARE(m_window->registeredCount(), 0);
    // Accepts a dialog that is either hidden or already gone; the actual deletion may come later
    // and is polled for below.
    QVERIFY(!progressDialog || !progressDialog->isVisible());
    QCOMPARE(waiting->dialogCode(), 1);
    QTRY_VERIFY(progressDialog.isNull() && noticeDialog.isNull());
    // The handle now belongs to a dialog that no longer exists. A copy job may still report
    // progress at this point, and the facade has to ignore it.
    getGUI()->incrementProgress(progress);
    // Under remote control no observer is returned, so callers must be ready for a null pointer.
    QVERIFY(!getGUI()->showMessageDlg(MC_Info, QStringLiteral("Dialog"), QStringLiteral("Hidden"),
                                      false, true));
    m_window->setRemoteControlled(false);
    QVERIFY(getGUI()->showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                                     QStringLiteral("Shown"), false, true));
}

void tst_FrameIntegration::historyReturnsToTheOpenedDay()
{
    HistoryDlg *history = m_window->historyDlg();
    // The model can hand out its rows in portions, so more are fetched until the wanted row is
    // loaded or nothing is left. Return on the current row then opens it.
    const auto activate = [this, history](int row) {
        while (m_history->rowCount() <= row && m_history->canFetchMore(QModelIndex()))
            m_history->fetchMore(QModelIndex());
        QVERIFY(row < m_history->rowCount());
        history->view()->setCurrentIndex(m_history->index(row, 0));
        QTest::keyClick(history->view(), Qt::Key_Return);
    };
    // Gives -1 when no row or more than one is selected, so comparing with a row number also
    // proves that the selection is single.
    const auto selectedRow = [history] {
        const QModelIndexList rows = history->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    };
    bool ran = false;
    // Filled inside the modal check and compared after it. The starting values fail those
    // comparisons, so a check that stopped early is noticed there as well.
    QString dayTitle;
    int rowsInDay = 0;
    int rowAfterReturn = -1;
    whileModal(
            this, history,
            [&] {
                QTRY_VERIFY(m_history->rowCount() > 0);
                activate(25);
                QTRY_COMPARE(history->currentFolder(), historyRoot() + QStringLiteral("/20261126"));
                dayTitle = history->title();
                rowsInDay = m_history->rowCount();
                activate(0); // ".."
                // The ".." row carries the root path, yet the dialog reports the top level as an
                // empty folder. The day opened before must then be selected again, although the
                // listing was rebuilt.
                QTRY_VERIFY(history->currentFolder().isEmpty());
                QTRY_COMPARE(selectedRow(), 25);
                rowAfterReturn = selectedRow();
                QTest::keyClick(history, Qt::Key_Down);
            },
            ran);
    QTest::keyClick(m_window, Qt::Key_Down);
    QVERIFY(ran);
    QVERIFY2(dayTitle.endsWith(QStringLiteral("26.11.2026")), qPrintable(dayTitle));
    QCOMPARE(rowsInDay, 4);
    QCOMPARE(rowAfterReturn, 25);
    QVERIFY(!history->isVisible());
}

void tst_FrameIntegration::wizardWalkedForwardBackAndReset()
{
    // The dialog deletes itself after the last answer, which the guarded pointer makes visible
    // further down.
    QPointer<WizardDialog> dialog = new WizardDialog(m_window);
    dialog->show();
    const auto child = [&dialog](const char *name) {
        return dialog->findChild<QWidget *>(QLatin1String(name));
    };
    const auto click = [&child](const char *name) {
        QTest::mouseClick(qobject_cast<VanuButton *>(child(name)), Qt::LeftButton);
    };
    // Looks the label up again on each call instead of keeping a pointer, so it reads the text of
    // the step shown at that moment.
    const auto question = [&child] { return qobject_cast<VanuLabel *>(child("question"))->text(); };
    const auto enter = [&child](const QString &text) {
        qobject_cast<VanuLineEdit *>(child("answer"))->setText(text);
    };

    QCOMPARE(question(), QStringLiteral("Cable?"));
    click("yes");
    QCOMPARE(question(), QStringLiteral("Cores?"));
    // The interval is 1 to 4, so 5 is refused and "next" leaves the same question on the screen.
    enter(QStringLiteral("5")); // out of range: stays
    click("next");
    QCOMPARE(question(), QStringLiteral("Cores?"));
    enter(QStringLiteral("3"));
    click("next");
    QCOMPARE(question(), QStringLiteral("PE?"));
    // Back to the integer step and forward again.
    click("back");
    QCOMPARE(question(), QStringLiteral("Cores?"));
    // Replaces the 3 given before; both result maps below must show 2.
    enter(QStringLiteral("2"));
    click("next");
    click("no");
    QCOMPARE(question(), QStringLiteral("XLPE?"));
    click("yes");
    // "!pe" holds: the sheath step is asked, and it is the last.
    QCOMPARE(question(), QStringLiteral("Sheath?"));
    // Answers by step id: the group appears under its own id, with the id of the chosen member as
    // its value.
    QCOMPARE(m_wizard->answersById(false, true),
             (QMap<QString, QString> {{"cable", "1"}, {"cores", "2"}, {"kind", "xlpe"}}));
    click("yes");
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
    // Answers by xpath: here the chosen member appears under its own path with "1", and PE,
    // answered with no, has no entry.
    QCOMPARE(m_wizard->answerMap(false), (QMap<QString, QString> {{"cfg/cable=x", "1"},
                                                                  {"cfg/cores=x", "2"},
                                                                  {"cfg/xlpe=x", "1"},
                                                                  {"cfg/sheath=x", "1"}}));

    // Reset starts again before the first step with no answers.
    m_wizard->reset();
    QCOMPARE(m_wizard->position(), -1);
    QVERIFY(m_wizard->answerMap(false).isEmpty());
    // Choosing PE now passes over XLPE and hides the sheath step.
    QVERIFY(m_wizard->next());
    // An answer goes to the current step, so each one is set before next() moves on. The first
    // next() above is what leads from position -1 to the first step.
    QVERIFY(m_wizard->setAnswer(QStringLiteral("1")) && m_wizard->next());
    // 4 is the upper end of the interval and is still accepted.
    QVERIFY(m_wizard->setAnswer(QStringLiteral("4")) && m_wizard->next());
    QVERIFY(m_wizard->setAnswer(QStringLiteral("1")));
    // The return value is left unchecked; the map below shows the outcome, with no entry for XLPE
    // or the sheath.
    m_wizard->next();
    QCOMPARE(m_wizard->answerMap(false),
             (QMap<QString, QString> {
                     {"cfg/cable=x", "1"}, {"cfg/cores=x", "4"}, {"cfg/pe=x", "1"}}));
}

// The .moc file has to be included after this, because classes with Q_OBJECT are defined in this
// source file and not in a header.
CORVANE_GUI_TEST_MAIN(tst_FrameIntegration)
#include "tst_frameintegration.moc"
