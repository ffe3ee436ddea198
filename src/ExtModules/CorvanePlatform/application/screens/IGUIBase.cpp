/*
 * Passes requests for dialogs and notices on to one main window and connects that window's signals
 * with those of this object. setMainWindow() has to come first: until then window() finds nothing,
 * logs a warning and the request is dropped. Widgets are touched only in the thread this object
 * lives in, so a call from another thread is either queued to run again there or refused when its
 * handle or answer could not get back to the caller. The message overloads all end in the first
 * showMessageDlg(). The maintenance methods build on the same calls, but turn widget pointers into
 * numeric handles and dialog results into an Answer.
 */
#include "IGUIBase.h"

#include "InfoMsgDialog.h"
#include "Logging.h"
#include "MainWindowBase.h"
#include "MsgDialogObserver.h"
#include "PhaseSelectDlg.h"
#include "VanuButton.h"

#include <QCoreApplication>
#include <QLayout>
#include <QThread>

#include <memory>

namespace {

// The method name comes from the caller, so the log names the request that failed and not this
// helper.
void logWarn(const QString &text, const char *method)
{
    logRecord(LL_Warning, "WARN", text, -1, "IGUIBase", method);
}

// A dialog that the operator can close by a button (or the error list's Ok).
bool operatorCanClose(int category, bool cancelButton, bool okButton)
{
    // The range test relies on the enum order: every category from MC_Fatal to MC_Warning, both
    // included, counts as closable even without buttons. Any other category needs at least one of
    // the two buttons.
    return (category >= MC_Fatal && category <= MC_Warning) || cancelButton || okButton;
}

} // namespace

IGUIBase::IGUIBase()
{
    setObjectName(QStringLiteral("IGUIBase"));
}

IGUIBase::~IGUIBase()
{
    // Gives up the global registration only if it is this object's own; another object registered
    // since stays in place. This comes before the window is deleted, so code running during that
    // deletion does not get a half-destroyed object from getCoreGUI().
    if (getCoreGUI() == this)
        setCoreGUI(nullptr);
    // The window set last is owned here. With none set this deletes a null pointer, which does
    // nothing.
    delete m_pMainWindow.data();
}

MainWindowBase *IGUIBase::mainWindowBase() const
{
    return m_pMainWindow.data();
}

// The logging counterpart of mainWindowBase(), for requests that are lost without a window.
// Callers must still test the result for null.
MainWindowBase *IGUIBase::window(const char *method) const
{
    MainWindowBase *window = m_pMainWindow.data();
    if (!window)
        logWarn(QStringLiteral("No main window"), method);
    return window;
}

// True means the caller is in the right thread and goes on itself. False means it must return at
// once: work, normally the same method with the same arguments, has been queued and passes this
// test when it runs. The caller does not wait, so nothing the work produces can be returned to it.
bool IGUIBase::inGuiThread(const char *method, std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        return true;
    logWarn(QStringLiteral("Called from another thread; carried into the GUI thread"), method);
    // An empty work is only logged and the call is dropped. With this object as the context, work
    // still queued when the object is destroyed does not run.
    if (work)
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    return false;
}

void IGUIBase::setMainWindow(MainWindowBase *window)
{
    // Setting the same window twice must not reach the connects below: each signal would then be
    // delivered twice.
    if (m_pMainWindow == window)
        return;
    if (m_pMainWindow) {
        // Both directions are cut, otherwise the replaced window would go on sending requests here
        // and receiving notices. It is only disconnected, not deleted.
        disconnect(m_pMainWindow.data(), nullptr, this, nullptr);
        disconnect(this, nullptr, m_pMainWindow.data(), nullptr);
    }
    m_pMainWindow = window;
    if (!window)
        return;

    connect(window, &MainWindowBase::PerformExternalAction, this, &IGUIBase::PerformExternalAction);
    connect(window, &MainWindowBase::changeLanguage, this, &IGUIBase::changeLanguage);
    connect(window, &MainWindowBase::importConfig, this, &IGUIBase::importConfig);
    connect(window, &MainWindowBase::phaseSelected, this, &IGUIBase::phaseSelected);
    connect(window, &MainWindowBase::performUpdate, this, &IGUIBase::performUpdate);
    connect(window, &MainWindowBase::keyPressDetected, this, &IGUIBase::keyPressDetected);
    connect(window, &MainWindowBase::changeOperatingMode, this, &IGUIBase::changeOperatingMode);
    connect(window, &MainWindowBase::unlockSystemFunction, this, &IGUIBase::unlockSystemFunction);

    // The opposite direction: code emitting these signals on this object need not know which
    // window is set, or whether there is one.
    connect(this, &IGUIBase::languageChanged, window, &MainWindowBase::languageChanged);
    connect(this, &IGUIBase::updatePhases, window, &MainWindowBase::updatePhases);
    connect(this, &IGUIBase::USBStateChanged, window, &MainWindowBase::USBStateChanged);
    connect(this, &IGUIBase::watchdogResetOccured, window, &MainWindowBase::watchdogResetOccured);
}

void IGUIBase::showMainWindow()
{
    if (!inGuiThread("showMainWindow", [this] { showMainWindow(); }))
        return;
    if (MainWindowBase *w = window("showMainWindow"))
        w->setVisible(true);
}

// ---- geometry ------------------------------------------------------------------------

QRect IGUIBase::mainWindowRect() const
{
    // Without a window the result is a null rectangle, and no warning is logged.
    return m_pMainWindow ? m_pMainWindow->geometry() : QRect();
}

int IGUIBase::mainWindowWidth() const
{
    // QRect::right() is the last column inside, hence the + 1: left 100 and right 899 give 800. A
    // null rectangle has left 0 and right -1, which gives 0, so no window means width 0.
    const QRect rect = mainWindowRect();
    return rect.right() - rect.left() + 1;
}

int IGUIBase::mainWindowHeight() const
{
    const QRect rect = mainWindowRect();
    return rect.bottom() - rect.top() + 1;
}

// ---- messages ------------------------------------------------------------------------

QSharedPointer<MsgDialogObserver> IGUIBase::showMessageDlg(MessageCategories category,
                                                           const QList<TransObject> &texts,
                                                           bool cancelButton, bool okButton,
                                                           QWidget **handle)
{
    // A null observer has three causes: the request was refused, it was queued from another
    // thread, or there is no main window. In the queued case the message can still appear, but its
    // answer reaches nobody.
    if (QThread::currentThread() != thread()) {
        // The handle cannot reach the caller, so a dialog that only a handle
        // could close would stay for ever: such a request is refused.
        if (handle || !operatorCanClose(category, cancelButton, okButton)) {
            // value(0) yields a default TransObject for an empty list, where at(0) would be out of
            // range.
            logWarn(QStringLiteral("Message %1 from another thread refused: it could not be "
                                   "closed")
                            .arg(texts.value(0).sourceText()),
                    "showMessageDlg");
            return {};
        }
        inGuiThread("showMessageDlg", [this, category, texts, cancelButton, okButton] {
            showMessageDlg(category, texts, cancelButton, okButton, nullptr);
        });
        return {};
    }
    MainWindowBase *w = window("showMessageDlg");
    if (!w)
        return {};
    return w->showMessageDlg(category, texts, cancelButton, okButton, handle);
}

QSharedPointer<MsgDialogObserver> IGUIBase::showMessageDlg(int category, const QString &context,
                                                           const QString &key, bool cancelButton,
                                                           bool okButton, QWidget **handle)
{
    // The number is cast without a range check, so it must be a MessageCategories value.
    return showMessageDlg(static_cast<MessageCategories>(category),
                          QList<TransObject> {TransObject(context, key)}, cancelButton, okButton,
                          handle);
}

QSharedPointer<MsgDialogObserver> IGUIBase::showMessageDlg(MessageCategories category,
                                                           const QList<TransObject> &texts,
                                                           bool cancelButton, bool okButton)
{
    // The null handle matters for callers in other threads: with a handle the request would be
    // refused, without one it can be queued if the operator can close the message.
    return showMessageDlg(category, texts, cancelButton, okButton, nullptr);
}

QSharedPointer<MsgDialogObserver> IGUIBase::showMessageDlg(MessageCategories category,
                                                           const TransObject &text,
                                                           bool cancelButton, bool okButton,
                                                           QWidget **handle)
{
    return showMessageDlg(category, QList<TransObject> {text}, cancelButton, okButton, handle);
}

QSharedPointer<MsgDialogObserver> IGUIBase::showMessageDlg(MessageCategories category,
                                                           const TransObject &text,
                                                           bool cancelButton, bool okButton)
{
    return showMessageDlg(category, QList<TransObject> {text}, cancelButton, okButton, nullptr);
}

QSharedPointer<MsgDialogObserver> IGUIBase::showMessageDlg(MessageCategories category,
                                                           const QString &context,
                                                           const QString &key, bool cancelButton,
                                                           bool okButton, QWidget **handle)
{
    return showMessageDlg(category, QList<TransObject> {TransObject(context, key)}, cancelButton,
                          okButton, handle);
}

QSharedPointer<MsgDialogObserver> IGUIBase::showMessageDlg(MessageCategories category,
                                                           const QString &context,
                                                           const QString &key, bool cancelButton,
                                                           bool okButton)
{
    return showMessageDlg(category, QList<TransObject> {TransObject(context, key)}, cancelButton,
                          okButton, nullptr);
}

// ---- progress and handles ----------------------------------------------------------

void IGUIBase::showProgressDlg(const QString &text, int minimum, int maximum, int step, int value,
                               QWidget **handle)
{
    // Refused even without a handle, unlike a message with a button. *handle is not written here,
    // so a caller should set it to null beforehand, as showProgress() does.
    if (QThread::currentThread() != thread()) {
        logWarn(QStringLiteral("Progress dialog from another thread refused: it could not be "
                               "closed"),
                "showProgressDlg");
        return;
    }
    if (MainWindowBase *w = window("showProgressDlg"))
        w->showProgressDlg(text, minimum, maximum, step, value, handle);
}

void IGUIBase::incrementProgress(QWidget *handle)
{
    if (!inGuiThread("incrementProgress", [this, handle] { incrementProgress(handle); }))
        return;
    if (MainWindowBase *w = window("incrementProgress"))
        w->incrementProgress(handle);
}

void IGUIBase::setProgressText(QWidget *handle, const QString &text)
{
    if (!inGuiThread("setProgressText", [this, handle, text] { setProgressText(handle, text); }))
        return;
    if (MainWindowBase *w = window("setProgressText"))
        w->setProgressText(handle, text);
}

void IGUIBase::closeDialog(QWidget *handle, int code)
{
    if (!inGuiThread("closeDialog", [this, handle, code] { closeDialog(handle, code); }))
        return;
    if (MainWindowBase *w = window("closeDialog"))
        w->closeDialog(handle, code);
}

bool IGUIBase::askInsertUsb()
{
    if (QThread::currentThread() != thread()) {
        // Nobody could read the answer of a wait carried into the GUI thread.
        logWarn(QStringLiteral("Request for a USB stick from another thread refused"),
                "askInsertUsb");
        return false;
    }
    MainWindowBase *w = window("askInsertUsb");
    // No window gives the same false as a failed request; only the log tells them apart.
    return w && w->askInsertUsb();
}

// ---- phase selection -----------------------------------------------------------------

void IGUIBase::setSelectablePhases(int phases)
{
    if (!inGuiThread("setSelectablePhases", [this, phases] { setSelectablePhases(phases); }))
        return;
    if (MainWindowBase *w = window("setSelectablePhases"))
        w->phaseSelectDlg()->updateSelectablePhases(phases);
}

// ---- maintenance managers --------------------------------------------------------------

IMaintenanceGUI::DialogHandle IGUIBase::handleOf(QWidget *dialog)
{
    // The handle is the widget's address as a number. Null becomes 0 and widgetOf() turns 0 back
    // into null, so 0 stands for no dialog.
    return static_cast<DialogHandle>(reinterpret_cast<quintptr>(dialog));
}

QWidget *IGUIBase::widgetOf(DialogHandle handle)
{
    return reinterpret_cast<QWidget *>(static_cast<quintptr>(handle));
}

IMaintenanceGUI::DialogHandle IGUIBase::showMessage(int category, const QList<TransObject> &texts,
                                                    bool cancelButton, bool okButton)
{
    // Passing a handle from another thread would make showMessageDlg() refuse the message. It goes
    // without one so that a closable message is still queued, and the caller gets 0.
    if (QThread::currentThread() != thread()) {
        showMessageDlg(static_cast<MessageCategories>(category), texts, cancelButton, okButton,
                       nullptr);
        return 0;
    }
    QWidget *handle = nullptr;
    showMessageDlg(static_cast<MessageCategories>(category), texts, cancelButton, okButton,
                   &handle);
    return handleOf(handle);
}

void IGUIBase::closeDialog(DialogHandle handle)
{
    // Code 0 equals QDialog::Rejected, so closing by handle does not count as an accepted answer.
    closeDialog(widgetOf(handle), 0);
}

IMaintenanceGUI::Answer IGUIBase::ask(int category, const TransObject &text, bool cancelButton,
                                      bool okButton)
{
    const QSharedPointer<MsgDialogObserver> observer =
            showMessageDlg(static_cast<MessageCategories>(category), QList<TransObject> {text},
                           cancelButton, okButton, nullptr);
    if (!observer)
        return Answer::None;
    // Blocks until the dialog is closed; the local pointer holds the observer that long. Any
    // result other than Accepted counts as Rejected, while None is kept for a question that gave
    // no observer.
    return observer->waitForClose() == QDialog::Accepted ? Answer::Accepted : Answer::Rejected;
}

void IGUIBase::askThen(int category, const TransObject &text, bool cancelButton, bool okButton,
                       std::function<void(Answer)> then)
{
    const QSharedPointer<MsgDialogObserver> observer =
            showMessageDlg(static_cast<MessageCategories>(category), QList<TransObject> {text},
                           cancelButton, okButton, nullptr);
    if (!observer) {
        // Here the callback runs before askThen() returns; otherwise it runs later, when the
        // dialog closes. Callers must be ready for both orders.
        if (then)
            then(Answer::None);
        return;
    }
    // The observer stays until the answer came; its end then lets it go.
    auto kept = std::make_shared<QSharedPointer<MsgDialogObserver>>(observer);
    // The connection holds the lambda, the lambda holds kept, and kept holds the observer: this
    // circle is what keeps the observer alive after the function returns.
    connect(observer.data(), &MsgDialogObserver::closedDialog, this,
            [kept, then](QDialog::DialogCode code) {
                // The first answer empties kept, which breaks the circle, and a repeated
                // closedDialog() stops here, so then is called at most once.
                if (!*kept)
                    return;
                kept->reset();
                if (then)
                    then(code == QDialog::Accepted ? Answer::Accepted : Answer::Rejected);
            });
}

IMaintenanceGUI::Answer IGUIBase::askOpeningOnCancel(int category, const TransObject &text)
{
    QWidget *handle = nullptr;
    // Asking for the handle means that a call from another thread is refused, not queued, and ends
    // as None.
    const QSharedPointer<MsgDialogObserver> observer =
            showMessageDlg(static_cast<MessageCategories>(category), QList<TransObject> {text},
                           true, true, &handle);
    if (!observer)
        return Answer::None;
    // The focus must be set before waitForClose() blocks. If the dialog is of another type or has
    // no cancel button, the question is still asked with the focus unchanged.
    if (auto *question = qobject_cast<InfoMsgDialog *>(handle)) {
        if (VanuButton *cancel = question->cancelButton())
            cancel->setFocus(Qt::OtherFocusReason);
    }
    return observer->waitForClose() == QDialog::Accepted ? Answer::Accepted : Answer::Rejected;
}

IMaintenanceGUI::DialogHandle IGUIBase::showProgress(const QString &text, int minimum, int maximum,
                                                     int step, int value)
{
    QWidget *handle = nullptr;
    // The handle stays null when the request is refused or no window is set, so the caller then
    // gets 0.
    showProgressDlg(text, minimum, maximum, step, value, &handle);
    return handleOf(handle);
}

void IGUIBase::setProgressText(DialogHandle handle, const QString &text)
{
    setProgressText(widgetOf(handle), text);
}

void IGUIBase::incrementProgress(DialogHandle handle)
{
    incrementProgress(widgetOf(handle));
}

void IGUIBase::paintNow(DialogHandle handle)
{
    QWidget *dialog = widgetOf(handle);
    // The thread is tested before isVisible(), so the widget is not touched from outside its
    // thread. Such a call is dropped without being queued or logged. widgetOf() only converts the
    // number, so a handle other than 0 must belong to a dialog that still exists.
    if (!dialog || QThread::currentThread() != thread() || !dialog->isVisible())
        return;
    // A new text resized it: its layout is settled first (the layout
    // requests alone, no other event), then every part painted at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout *layout = dialog->layout())
        layout->activate();
    // repaint() paints before it returns, where update() would wait for an event loop that a busy
    // caller may not reach for a while.
    dialog->repaint();
}

// ---- notices and system dialogs --------------------------------------------------------

void IGUIBase::operatingModeChanged(OperatingModes::eOperatingMode mode)
{
    if (!inGuiThread("operatingModeChanged", [this, mode] { operatingModeChanged(mode); }))
        return;
    if (MainWindowBase *w = window("operatingModeChanged"))
        w->operatingModeChanged(mode);
}

void IGUIBase::showSelectLanguageDlg(const QList<QVariant> *languages)
{
    if (!inGuiThread("showSelectLanguageDlg",
                     [this, languages] { showSelectLanguageDlg(languages); }))
        return;
    if (MainWindowBase *w = window("showSelectLanguageDlg"))
        w->showSelectLanguageDlg(languages);
}

void IGUIBase::showFirmwareUpdateDlg(QList<updatePackage> &packages)
{
    // The lambda is mutable because the captured copy must bind to a non-const reference. Any
    // change made to the list then stays in that copy, and the caller's list remains as it was.
    if (QThread::currentThread() != thread()) {
        // The list is the caller's: a copy travels into the GUI thread.
        inGuiThread("showFirmwareUpdateDlg",
                    [this, packages]() mutable { showFirmwareUpdateDlg(packages); });
        return;
    }
    if (MainWindowBase *w = window("showFirmwareUpdateDlg"))
        w->showFirmwareUpdateDlg(packages);
}

void IGUIBase::showSetSerialDlg()
{
    if (!inGuiThread("showSetSerialDlg", [this] { showSetSerialDlg(); }))
        return;
    if (MainWindowBase *w = window("showSetSerialDlg"))
        w->doShowSetSerialDlg();
}

void IGUIBase::showImportConfigDlg(QStringList names)
{
    // The names are captured by value, so the queued call does not depend on the caller's list.
    if (!inGuiThread("showImportConfigDlg", [this, names] { showImportConfigDlg(names); }))
        return;
    if (MainWindowBase *w = window("showImportConfigDlg"))
        w->showImportConfigDlg(names);
}

void IGUIBase::displayTypeChanged(eDisplayType type)
{
    if (!inGuiThread("displayTypeChanged", [this, type] { displayTypeChanged(type); }))
        return;
    if (MainWindowBase *w = window("displayTypeChanged"))
        w->displayTypeChanged(type);
}

void IGUIBase::resetDefValuesDone(bool success)
{
    if (!inGuiThread("resetDefValuesDone", [this, success] { resetDefValuesDone(success); }))
        return;
    if (MainWindowBase *w = window("resetDefValuesDone"))
        w->resetDefValuesDone(success);
}

void IGUIBase::aliveCheckFailed(unsigned char code)
{
    if (!inGuiThread("aliveCheckFailed", [this, code] { aliveCheckFailed(code); }))
        return;
    // Without a window the code is not kept for one set later: the warning from window() is all
    // that remains of the call.
    if (MainWindowBase *w = window("aliveCheckFailed"))
        w->aliveCheckFailed(code);
}
