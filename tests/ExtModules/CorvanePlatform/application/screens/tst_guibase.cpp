/*
 * Checks the GUI facade and its main window as a pair: signals of the window must come out of the
 * facade, signals of the facade must act on the window's dial, menu, timer and dialogs, and
 * dialogs opened through the facade must obey the handles it gives out. Test functions build their
 * own Fixture, which supplies both objects, so no window carries over from one to the next. The
 * log capture is shared, so tests that search it clear it first. Calls from other threads take
 * effect once the GUI thread runs its event loop again, which is why their results are awaited.
 */
#include "ErrorMsgDialog.h"
#include "GuiTestSupport.h"
#include "InfoMsgDialog.h"
#include "LogCapture.h"
#include "MainWindowTestSupport.h"
#include "MsgDialogObserver.h"
#include "PhaseSelectDlg.h"
#include "VanuButton.h"
#include "VanuListView.h"
#include "VanuProgressDialog.h"
#include "WaitFor.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QThread>

using FrameTest::Fixture;

namespace {

// Null when no modal widget is open and also when the open one is not a QDialog, so a null result
// can stand for "no dialog" in the checks below.
QDialog *modal()
{
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}

// Runs work in a thread of its own and waits for it to end.
void inWorker(const std::function<void()> &work)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    // Blocks the calling thread without running its event loop. Calls the work queues to the GUI
    // thread are therefore still pending when this returns, and work that waited for the GUI
    // thread would run into the timeout.
    QVERIFY(worker->wait(30000));
}

// A core object that is not the facade.
class OtherGUI : public ICoreGUI
{
public:
    // Gives the null observer; the override is there so that the class can be instantiated.
    QSharedPointer<MsgDialogObserver> showMessageDlg(int, const QString &, const QString &, bool,
                                                     bool, QWidget **) override
    {
        return {};
    }
};

// Raises a message by a signal from its own thread, as the link to the HV
// unit does.
class Raiser : public QObject
{
    Q_OBJECT
signals:
    // The parameters match the five-argument showMessageDlg overload of the facade, so signal and
    // slot can be connected directly.
    void showMessageDlg(MessageCategories category, const QString &context, const QString &key,
                        bool cancelButton, bool okButton);
};

} // namespace

class tst_GUIBase : public QObject
{
    Q_OBJECT
private slots:
    void registeredAsTheGUIObject();
    // Qt Test calls this first and then runs the slot of the same name without the suffix once for
    // each row.
    void windowRequestsRelayedOut_data();
    void windowRequestsRelayedOut();
    void noticesRelayedIn();
    void selectablePhasesReachThePhaseMenu();
    void geometryOfTheWindow();
    void callsFromAnotherThread();
    void maintenanceManagersByHandle();
};

void tst_GUIBase::registeredAsTheGUIObject()
{
    // Declared outside the block so that it outlives the fixture and can show afterwards whether
    // the window was destroyed.
    QPointer<MainWindowBase> window;
    {
        Fixture frame;
        window = frame.window;
        QCOMPARE(getGUI(), frame.gui);
        // QCOMPARE needs both sides to have the same type, and a base class pointer may differ in
        // address from the object's own, hence the casts to each interface.
        QCOMPARE(getCoreGUI(), static_cast<ICoreGUI *>(frame.gui));
        QCOMPARE(toolkitGUI("tst_GUIBase", "registered"), static_cast<IToolkitGUI *>(frame.gui));
        QCOMPARE(maintenanceGUI(nullptr), static_cast<IMaintenanceGUI *>(frame.gui));
        // A cast across from one interface to another, which succeeds only if the object behind
        // the core pointer implements both.
        QCOMPARE(dynamic_cast<IPhaseSelectGUI *>(getCoreGUI()),
                 static_cast<IPhaseSelectGUI *>(frame.gui));
        QCOMPARE(frame.gui->mainWindow(), frame.window);
    }
    // deleteGUI() destroyed the facade, and the window with it.
    QVERIFY(!hasGUI());
    QVERIFY(window.isNull());

    // Drops earlier entries, so that the text found below was logged while the foreign object was
    // being set and asked for.
    LogCapture::instance().clear();
    OtherGUI other;
    setCoreGUI(&other);
    // A core object that is not the facade gives null here, not a wrongly cast pointer.
    QCOMPARE(getGUI(), nullptr);
    // The registered object lives on the stack, so it is taken out before it goes out of scope.
    setCoreGUI(nullptr);
    QVERIFY(LogCapture::instance().contains(QStringLiteral("IGUIBase")));
}

void tst_GUIBase::windowRequestsRelayedOut_data()
{
    // Holds the text made by SIGNAL(), which the string constructor of QSignalSpy takes as it is.
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("PerformExternalAction")
            << QByteArray(SIGNAL(PerformExternalAction(QString, QString)));
    QTest::newRow("changeLanguage") << QByteArray(SIGNAL(changeLanguage(QString)));
    QTest::newRow("importConfig") << QByteArray(SIGNAL(importConfig(QString)));
    QTest::newRow("phaseSelected") << QByteArray(SIGNAL(phaseSelected(int)));
    QTest::newRow("performUpdate") << QByteArray(SIGNAL(performUpdate(updatePackage)));
    QTest::newRow("keyPressDetected") << QByteArray(SIGNAL(keyPressDetected(int, bool)));
    QTest::newRow("changeOperatingMode")
            << QByteArray(SIGNAL(changeOperatingMode(OperatingModes::eOperatingMode)));
    QTest::newRow("unlockSystemFunction")
            << QByteArray(SIGNAL(unlockSystemFunction(SystemFunctions::eSysFunc)));
}

void tst_GUIBase::windowRequestsRelayedOut()
{
    QFETCH(QByteArray, signal);
    Fixture frame;
    QSignalSpy out(frame.gui, signal.constData());
    // Fails on a signature the facade does not have, which would otherwise show up only as a
    // missing emission.
    QVERIFY(out.isValid());
    MainWindowBase *w = frame.window;
    // The row's text also holds the SIGNAL() prefix and the parameter list, so it is searched for
    // the name and not compared whole. The last branch takes the one row left,
    // unlockSystemFunction; a new row needs a branch of its own before it.
    if (signal.contains("PerformExternalAction"))
        emit w->PerformExternalAction(QStringLiteral("/System"), QStringLiteral("Update"));
    else if (signal.contains("changeLanguage"))
        emit w->changeLanguage(QStringLiteral("Deutsch"));
    else if (signal.contains("importConfig"))
        emit w->importConfig(QStringLiteral("site.cfg.xml"));
    else if (signal.contains("phaseSelected"))
        emit w->phaseSelected(2);
    else if (signal.contains("performUpdate"))
        emit w->performUpdate(updatePackage());
    else if (signal.contains("keyPressDetected"))
        emit w->keyPressDetected(Qt::Key_F1, true);
    else if (signal.contains("changeOperatingMode"))
        emit w->changeOperatingMode(OperatingModes::OM_VlfRect);
    else
        emit w->unlockSystemFunction(SystemFunctions::Update);
    // A count of 0 would mean the request is not relayed, 2 that it is connected twice.
    QCOMPARE(out.count(), 1);
    // Arguments are compared for three of the signals; for the others the count alone is checked.
    if (signal.contains("PerformExternalAction")) {
        QCOMPARE(out.first().at(0).toString(), QStringLiteral("/System"));
        QCOMPARE(out.first().at(1).toString(), QStringLiteral("Update"));
    } else if (signal.contains("phaseSelected")) {
        QCOMPARE(out.first().at(0).toInt(), 2);
    } else if (signal.contains("changeOperatingMode")) {
        QCOMPARE(out.first().at(0).value<OperatingModes::eOperatingMode>(),
                 OperatingModes::OM_VlfRect);
    }
}

void tst_GUIBase::noticesRelayedIn()
{
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    QSignalSpy dialLanguage(frame.window->jogDial(), &JogDial::languageChanged);
    emit frame.gui->languageChanged();
    QCOMPARE(dialLanguage.count(), 1);

    PhaseSelectDlg *phases = frame.window->phaseSelectDlg();
    // Rows count from 0, so L2 is row 1; its neighbour is checked too, to show that the mark is
    // not set on both.
    emit frame.gui->updatePhases(IPhaseSelect::L2);
    QVERIFY(phases->row(1)->isMarked());
    QVERIFY(!phases->row(0)->isMarked());

    emit frame.gui->USBStateChanged(USB_None, USB_NotMounted);
    QVERIFY(frame.window->blinkTimer()->isActive());

    emit frame.gui->watchdogResetOccured();
    QCOMPARE(frame.window->errorDialog()->list()->count(), 1);
}

void tst_GUIBase::selectablePhasesReachThePhaseMenu()
{
    Fixture frame;
    // The phases are combined as bits: L1 and L3 open rows 0 and 2 and leave row 1 for L2 closed.
    frame.gui->setSelectablePhases(IPhaseSelect::L1 | IPhaseSelect::L3);
    PhaseSelectDlg *phases = frame.window->phaseSelectDlg();
    QVERIFY(phases->row(0)->isSelectable());
    QVERIFY(!phases->row(1)->isSelectable());
    QVERIFY(phases->row(2)->isSelectable());
}

void tst_GUIBase::geometryOfTheWindow()
{
    Fixture frame;
    // Puts the window at a known place, since the rectangle compared next includes its position.
    frame.window->move(0, 0);
    QCOMPARE(frame.gui->mainWindowRect(), QRect(0, 0, 640, 480));
    QCOMPARE(frame.gui->mainWindowWidth(), 640);
    QCOMPARE(frame.gui->mainWindowHeight(), 480);
    // The size was already right above although the window had not been shown yet.
    QVERIFY(!frame.window->isVisible());
    frame.gui->showMainWindow();
    QVERIFY(frame.window->isVisible());

    // A facade made without the fixture answers with a null rectangle and a null observer.
    FrameTest::TestGUI empty;
    QCOMPARE(empty.mainWindowRect(), QRect());
    QVERIFY(!empty.showMessageDlg(MC_Info, QStringLiteral("Dialog"), QStringLiteral("Nobody"),
                                  false, true));
}

void tst_GUIBase::callsFromAnotherThread()
{
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    LogCapture::instance().clear();

    // A notice: carried into the GUI thread, null to the caller.
    bool answeredNull = false;
    // The worker writes the captured variable, and the wait in inWorker() ends before it is read,
    // so no lock is needed. The GUI thread is blocked meanwhile, so the answer cannot depend on
    // the dialog having opened.
    inWorker([&] {
        answeredNull = frame.gui
                               ->showMessageDlg(MC_Info, QStringLiteral("Dialog"),
                                                QStringLiteral("FromWorker"), false, true)
                               .isNull();
    });
    QVERIFY(answeredNull);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InfoMsgDialog *>(modal()), 10000);
    auto *notice = qobject_cast<InfoMsgDialog *>(modal());
    // A widget may live only in the GUI thread, so the dialog must have been created there and not
    // in the worker.
    QCOMPARE(notice->thread(), QThread::currentThread());
    QCOMPARE(notice->text(), QStringLiteral("FromWorker"));
    notice->accept();
    // The notice has to be gone before the next part, which takes any modal dialog as a failure.
    QTRY_VERIFY_WITH_TIMEOUT(!modal(), 10000);

    // Nothing that only a handle could close, and no stick request.
    auto *const sentinel = reinterpret_cast<QWidget *>(0x10);
    // An address that is only compared, never dereferenced. Starting from neither null nor a real
    // widget, the check below notices any write to the handle, even one of null.
    QWidget *handle = sentinel;
    // This and the flag below start with the opposite of the expected answer, so a call that
    // returned nothing new would be noticed.
    IMaintenanceGUI::DialogHandle progress = 1;
    bool stick = true;
    inWorker([&] {
        frame.gui->showMessageDlg(MC_Waiting, QStringLiteral("Dialog"), QStringLiteral("Wait"),
                                  false, false, &handle);
        frame.gui->showMessageDlg(MC_Waiting, QStringLiteral("Dialog"), QStringLiteral("Wait"),
                                  false, false);
        progress = frame.gui->showProgress(QStringLiteral("Copy"), 0, 5, 1, 0);
        stick = frame.gui->askInsertUsb();
    });
    QCOMPARE(handle, sentinel);
    QCOMPARE(progress, IMaintenanceGUI::DialogHandle(0));
    QVERIFY(!stick);
    // Lets the event loop run, so that a dialog queued in spite of the refusal would have opened
    // before the checks.
    WaitFor::pass(100);
    QCOMPARE(modal(), nullptr);
    QCOMPARE(frame.window->registeredCount(), 0);
    QVERIFY(LogCapture::instance().contains(QStringLiteral("from another thread refused")));

    // Handles made in the GUI thread are driven and closed from a worker.
    QWidget *bar = nullptr;
    frame.gui->showProgressDlg(QStringLiteral("Copy"), 0, 5, 1, 0, &bar);
    // Becomes null when the dialog is deleted, which is how the close from the worker is observed.
    const QPointer<QDialog> barDialog = frame.window->registeredDialog(bar);
    inWorker([&] {
        frame.gui->incrementProgress(bar);
        frame.gui->setProgressText(bar, QStringLiteral("file 1"));
    });
    // The calls were queued, so the value is awaited: one increment takes the bar from 0 to 1.
    QTRY_COMPARE_WITH_TIMEOUT(
            qobject_cast<VanuProgressDialog *>(barDialog.data())->progressBar()->value(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<VanuProgressDialog *>(barDialog.data())->text(),
                              QStringLiteral("file 1"), 10000);
    inWorker([&] { frame.gui->closeDialog(bar, 0); });
    QTRY_VERIFY_WITH_TIMEOUT(barDialog.isNull(), 10000);
    QCOMPARE(frame.window->registeredCount(), 0);

    // A signal of a worker's object, queued by Qt into the facade's slot.
    QThread thread;
    Raiser raiser;
    // An object can be moved only while it has no parent, and by the thread it lives in.
    raiser.moveToThread(&thread);
    // qOverload picks one of several showMessageDlg functions. The default connection type
    // compares threads at the time of emission: the signal is emitted in the raiser's thread and
    // the facade lives in this one, so the call is queued.
    connect(&raiser, &Raiser::showMessageDlg, frame.gui,
            qOverload<MessageCategories, const QString &, const QString &, bool, bool>(
                    &IGUIBase::showMessageDlg));
    thread.start();
    // Runs the lambda in the raiser's thread, through that thread's event loop; emitting directly
    // from here would be a plain call within the GUI thread.
    QMetaObject::invokeMethod(&raiser, [&raiser] {
        emit raiser.showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                                   QStringLiteral("ComErrorHVUnit"), false, true);
    });
    QTRY_COMPARE_WITH_TIMEOUT(frame.window->errorDialog()->list()->count(), 1, 10000);
    QCOMPARE(frame.window->errorDialog()->list()->item(0)->text(),
             QStringLiteral("ComErrorHVUnit"));
    // The thread must have ended before the raiser and the QThread object are destroyed at the end
    // of the function.
    thread.quit();
    QVERIFY(thread.wait(30000));
}

void tst_GUIBase::maintenanceManagersByHandle()
{
    Fixture frame;
    QVERIFY(GuiTestSupport::showAndExpose(frame.window));
    IMaintenanceGUI *facade = frame.gui;

    const IMaintenanceGUI::DialogHandle waiting = facade->showMessage(
            MC_Waiting, QStringLiteral("Dialog"), QStringLiteral("Wait"), false, false);
    // Zero is the handle for "no dialog", as the refused call from a worker shows.
    QVERIFY(waiting != 0);
    // widgetOf() turns the handle back into the widget under which the window registered the
    // dialog.
    const QPointer<QDialog> waitingDialog =
            frame.window->registeredDialog(IGUIBase::widgetOf(waiting));
    QVERIFY(waitingDialog && waitingDialog->isVisible());

    const IMaintenanceGUI::DialogHandle progress =
            facade->showProgress(QStringLiteral("Update"), 0, 3, 1, 0);
    auto *bar = qobject_cast<VanuProgressDialog *>(
            frame.window->registeredDialog(IGUIBase::widgetOf(progress)));
    QVERIFY(bar);
    facade->incrementProgress(progress);
    facade->setProgressText(progress, QStringLiteral("step 2"));
    // Opened with a range of 0 to 3 and a step of 1, so one increment gives 1. The calls come from
    // the GUI thread and take effect at once, with no waiting.
    QCOMPARE(bar->progressBar()->value(), 1);
    QCOMPARE(bar->text(), QStringLiteral("step 2"));

    facade->closeDialog(progress);
    facade->closeDialog(waiting);
    // Both dialogs leave the register at once, while their deletion may come later and is awaited.
    QCOMPARE(frame.window->registeredCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(waitingDialog.isNull(), 10000);
    facade->closeDialog(waiting); // stale

    // An awaited question.
    QTimer::singleShot(0, this, [] {
        // Runs inside the event loop of ask(), which returns only once the question is answered.
        // The timer is therefore set before the call, and the click on OK is what gives Accepted.
        QVERIFY(QTest::qWaitFor([] { return qobject_cast<InfoMsgDialog *>(modal()); }, 10000));
        auto *question = qobject_cast<InfoMsgDialog *>(modal());
        QTest::mouseClick(question->okButton(), Qt::LeftButton);
    });
    QCOMPARE(facade->ask(MC_Question,
                         TransObject(QStringLiteral("Dialog"), QStringLiteral("Continue")), true,
                         true),
             IMaintenanceGUI::Answer::Accepted);
}

// Supplies main(). The moc output is included after it because classes with Q_OBJECT are declared
// in this source and not in a header.
CORVANE_GUI_TEST_MAIN(tst_GUIBase)
#include "tst_guibase.moc"
