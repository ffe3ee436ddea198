/*
 * Runs the main window around the jog dial: arrow keys open side menus, chosen dial entries become
 * actions, and messages, progress and USB waits appear as dialogs on top. A key press picks a
 * menu, puts the dial into an overlay and blocks in exec(); the menu's finished signal leads to
 * its closed slot, which frees the dial. Dialogs asked for with a handle go into m_dialogs, where
 * later calls look them up by address without following the handle. Side menus and the error list
 * are made on first use, while the dial exists from construction on.
 */
#include "MainWindowBase.h"

#include "ActionTable.h"
#include "ConnUSBDialog.h"
#include "ErrorMsgDialog.h"
#include "FirmwareInfoDlg.h"
#include "FontSizes.h"
#include "GuiToolkit.h"
#include "HelpDlg.h"
#include "HistoryDlg.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "KeyboardFocus.h"
#include "Logging.h"
#include "MsgDialogObserver.h"
#include "PhaseSelectDlg.h"
#include "QuickSelectDlg.h"
#include "USBMountingDlg.h"
#include "VanuImage.h"
#include "VanuProgressDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPalette>

namespace {

// The help and history menus and the font sizes are reckoned from this pair, while the window's
// fixed size comes from m_width and m_height; the two must agree for those menus to fit the
// window.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kJogDialWidth = 190;
constexpr int kJogDialHeight = 240;
constexpr int kCalibrationFunction = 18;

void logWarn(const QString &text, const char *method)
{
    logRecord(LL_Warning, "WARN", text, -1, "MainWindowBase", method);
}

} // namespace

MainWindowBase::MainWindowBase()
{
    setObjectName(QStringLiteral("MainWindowBase"));
    setFixedSize(m_width, m_height);
    FontSizes::init(kWidth, kHeight);
    // Keeps Qt's default font (with one error line) when the font file is missing.
    GuiToolkit::loadApplicationFont();

    // Other methods use m_pJogDial without a null check, so the dial has to exist before the first
    // key, mode change or menu arrives.
    constructJogdial();
    registerSystemActions();
    // The dial reads the knob whenever no dialog is open.
    KeyboardFocus::instance()->setHome(m_pJogDial);

    // The USB indicator is made when a stick first needs it (USBStateChanged).
    m_blinkTimer.setInterval(500);
}

MainWindowBase::~MainWindowBase()
{
    m_blinkTimer.stop();
    // The action table is shared by the whole process; an entry left under this owner could let a
    // later menu choice reach a deleted window.
    ActionTable::instance().removeOwner(this);
    // The children go with the window; the registry only points at them.
    m_dialogs.clear();
}

void MainWindowBase::constructJogdial()
{
    logRecord(LL_Debug, "DBG", QStringLiteral("Creating jogdial..."), -1, "MainWindowBase",
              "constructJogdial");
    m_pJogDial = new JogDial(this, kJogDialWidth, kJogDialHeight, false, 8);
    m_pJogDial->setWheelSegments(QStringLiteral("/"), true);
    connect(m_pJogDial, &JogDial::handleAction, this, &MainWindowBase::handleAction);
    connect(m_pJogDial, &JogDial::changeOperatingMode, this, &MainWindowBase::changeOperatingMode);
    connect(m_pJogDial, &JogDial::unlockSubMenu, this, &MainWindowBase::unlockMenu);
    connect(this, &MainWindowBase::languageChanged, m_pJogDial, &JogDial::languageChanged);
}

// Made with the first message of categories 1 to 3: most runs never show one,
// and the list with its fitted hint costs the start-up a good share.
ErrorMsgDialog *MainWindowBase::errorDialog()
{
    if (!m_pErrorDlg) {
        m_pErrorDlg = new ErrorMsgDialog(this);
        connect(this, &MainWindowBase::languageChanged, m_pErrorDlg,
                &ErrorMsgDialog::languageChanged);
    }
    return m_pErrorDlg;
}

// ---- side menus ---------------------------------------------------------------

PhaseSelectDlg *MainWindowBase::phaseSelectDlg()
{
    // Goes through the setter, so a menu made here gets the same connections as one handed in. The
    // other side menu getters work alike.
    if (!m_pPhaseSelectDlg)
        setPhaseSelectDlg(new PhaseSelectDlg(this, 1));
    return m_pPhaseSelectDlg;
}

QuickSelectDlg *MainWindowBase::quickSelectDlg()
{
    if (!m_pQuickSelectDlg)
        setQuickSelectDlg(new QuickSelectDlg(this));
    return m_pQuickSelectDlg;
}

HelpDlg *MainWindowBase::helpDlg()
{
    if (!m_pHelpDlg)
        setHelpDlg(new HelpDlg(this));
    return m_pHelpDlg;
}

FirmwareInfoDlg *MainWindowBase::firmwareInfoDlg()
{
    if (!m_pFirmwareInfoDlg)
        setFirmwareInfoDlg(new FirmwareInfoDlg(this));
    return m_pFirmwareInfoDlg;
}

void MainWindowBase::wireSideMenu(QDialog *dialog, void (MainWindowBase::*closedSlot)())
{
    // Any end of the menu frees the dial: a menu that ended without accept()
    // would otherwise leave the overlay up and every arrow key dead.
    connect(dialog, &QDialog::finished, this, closedSlot);
}

// Takes over the dialog and deletes the one held before; null leaves the place empty, so the next
// helpDlg() makes a fresh one. Giving the held dialog again must change nothing, since it would
// otherwise be deleted and then stored. The other menu setters keep the same rule.
void MainWindowBase::setHelpDlg(HelpDlg *dialog)
{
    if (dialog == m_pHelpDlg)
        return;
    delete m_pHelpDlg;
    m_pHelpDlg = dialog;
    if (!dialog)
        return;
    wireSideMenu(dialog, &MainWindowBase::closedHelpDlg);
    connect(this, &MainWindowBase::languageChanged, dialog, &HelpDlg::languageChanged);
}

void MainWindowBase::setQuickSelectDlg(QuickSelectDlg *dialog)
{
    if (dialog == m_pQuickSelectDlg)
        return;
    delete m_pQuickSelectDlg;
    m_pQuickSelectDlg = dialog;
    if (!dialog)
        return;
    wireSideMenu(dialog, &MainWindowBase::closedQuickSelectDlg);
    connect(this, &MainWindowBase::languageChanged, dialog, &QuickSelectDlg::languageChanged);
    connect(dialog, qOverload<OperatingModes::eOperatingMode>(&QuickSelectDlg::changeOperatingMode),
            this, &MainWindowBase::changeOperatingMode);
}

void MainWindowBase::setPhaseSelectDlg(PhaseSelectDlg *dialog)
{
    if (dialog == m_pPhaseSelectDlg)
        return;
    if (m_pPhaseSelectDlg) {
        // Both directions are cut before the delete, so nothing the dialog emits while it is
        // destroyed reaches this window's slots.
        disconnect(m_pPhaseSelectDlg, nullptr, this, nullptr);
        disconnect(this, nullptr, m_pPhaseSelectDlg, nullptr);
        delete m_pPhaseSelectDlg;
    }
    m_pPhaseSelectDlg = dialog;
    if (!dialog)
        return;
    wireSideMenu(dialog, &MainWindowBase::closedPhaseSelectDlg);
    connect(this, &MainWindowBase::languageChanged, dialog, &PhaseSelectDlg::languageChanged);
    connect(dialog, qOverload<int>(&PhaseSelectDlg::phaseSelected), this,
            &MainWindowBase::phaseSelected);
    connect(this, &MainWindowBase::updatePhases, dialog, &PhaseSelectDlg::updatePhases);
}

// No closed slot is wired here, because this dialog puts no overlay on the dial that would have to
// be lifted.
void MainWindowBase::setFirmwareInfoDlg(FirmwareInfoDlg *dialog)
{
    if (dialog == m_pFirmwareInfoDlg)
        return;
    delete m_pFirmwareInfoDlg;
    m_pFirmwareInfoDlg = dialog;
}

bool MainWindowBase::closeVisibleSideMenu()
{
    // Only menus already made can be open: asking the getters would make them all.
    QDialog *const menus[] = {m_pHelpDlg, m_pPhaseSelectDlg, m_pHistoryDlg, m_pQuickSelectDlg};
    for (QDialog *menu : menus) {
        if (menu && menu->isVisible()) {
            // accept() emits finished, which runs the menu's closed slot and frees the dial.
            // keyPressEvent() starts no second menu while an overlay is up, so the search can end
            // here.
            menu->accept();
            return true;
        }
    }
    return false;
}

// Blocks a side menu: while a text is stored, the menu's arrow key shows it as an error instead of
// opening the menu, and an empty text lifts the block. An open menu is closed first, whichever it
// is and even if the index proves unknown.
void MainWindowBase::setSideMenuMessage(int sideMenu, const QString &context, const QString &text)
{
    closeVisibleSideMenu();
    if (sideMenu < SM_Help || sideMenu > SM_PhaseSelect) {
        logWarn(QStringLiteral("Unknown side menu %1").arg(sideMenu), "setSideMenuMessage");
        return;
    }
    m_sideMenuMessages[sideMenu] = qMakePair(context, text);
}

QPair<QString, QString> MainWindowBase::sideMenuMessage(int sideMenu) const
{
    if (sideMenu < SM_Help || sideMenu > SM_PhaseSelect)
        return {};
    return m_sideMenuMessages[sideMenu];
}

void MainWindowBase::closedPhaseSelectDlg()
{
    // The dial is freed before the signal goes out, so a directly connected receiver already finds
    // it active. The other closed slots keep this order.
    closedSideMenu();
    emit closePhaseSelectDlg();
}

void MainWindowBase::closedQuickSelectDlg()
{
    closedSideMenu();
    emit closeQuickSelectDlg();
}

void MainWindowBase::closedHelpDlg()
{
    closedSideMenu();
    emit closeHelpDlg();
}

void MainWindowBase::closedHistoryDlg()
{
    closedSideMenu();
    emit closeHistoryDlg();
}

void MainWindowBase::closedSideMenu()
{
    m_pJogDial->setInactive(false);
}

int MainWindowBase::layoutMargin() const
{
    const QLayout *own = layout();
    return own ? std::max(own->contentsMargins().bottom(), 0) : 0;
}

int MainWindowBase::layoutSpacing() const
{
    const QLayout *own = layout();
    // Qt may answer -1 for a spacing that is not set; counted as it is, it would make the help
    // menu one pixel too high and let it overlap the dial.
    return own ? std::max(own->spacing(), 0) : 0;
}

// ---- keys -------------------------------------------------------------------

void MainWindowBase::keyPressEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    // While one of these overlays is up, its menu is still running in exec(), so a second one must
    // not be started on top.
    const Inactive::ValueModes shown = m_pJogDial->inactiveMode();
    if (shown == Inactive::VM_Phase || shown == Inactive::VM_Help || shown == Inactive::VM_Quick ||
        shown == Inactive::VM_History) {
        return;
    }

    QDialog *menu = nullptr;
    int messageIndex = 0;
    Inactive::ValueModes overlay = Inactive::VM_None;
    void (MainWindowBase::*openSignal)() = nullptr;
    const int jogHeight = m_pJogDial->geometry().height();
    // Each arrow fixes four things: the dialog, the index of its blocking message, the dial's
    // overlay and the signal that announces the opening. The getters make a menu even when a
    // stored message then keeps it closed.
    switch (event->key()) {
    case Qt::Key_Left:
        menu = quickSelectDlg();
        messageIndex = SM_QuickSelect;
        overlay = Inactive::VM_Quick;
        openSignal = &MainWindowBase::openQuickSelectDlg;
        break;
    case Qt::Key_Up:
        if (HelpDlg *help = helpDlg()) {
            // Help takes the space above the dial: with a dial 240 high, spacing 6 and margin 4,
            // its height is 480 - (240 + 6 + 4) = 230.
            help->setGeometry(0, 0, kWidth,
                              kHeight - (jogHeight + layoutSpacing() + layoutMargin()));
            menu = help;
        }
        messageIndex = SM_Help;
        overlay = Inactive::VM_Help;
        openSignal = &MainWindowBase::openHelpDlg;
        break;
    case Qt::Key_Right:
        menu = phaseSelectDlg();
        messageIndex = SM_PhaseSelect;
        overlay = Inactive::VM_Phase;
        openSignal = &MainWindowBase::openPhaseSelectDlg;
        break;
    case Qt::Key_Down:
        menu = historyMenu();
        if (menu) {
            // History covers the dial's strip down to the bottom edge: with a dial 240 high and
            // margin 4, top is 480 - 244 = 236 and the height 244.
            const int top = kHeight - (jogHeight + layoutMargin());
            menu->setGeometry(0, top, kWidth, kHeight - top);
        }
        messageIndex = SM_History;
        overlay = Inactive::VM_History;
        openSignal = &MainWindowBase::openHistoryDlg;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }

    const QPair<QString, QString> &blocked = m_sideMenuMessages[messageIndex];
    // A stored message wins over opening. Without one, a null menu, as when there is no history
    // model, ends in the general error text. Either way the dial stays as it was.
    if (!blocked.second.isEmpty() || !menu) {
        if (blocked.second.isEmpty()) {
            showMessageDlg(MC_Error, QStringLiteral("ErrorMessages"),
                           QStringLiteral("InternalSWError"), false, true);
        } else {
            showMessageDlg(MC_Error, blocked.first, blocked.second, false, true);
        }
        return;
    }
    // The overlay must be set before exec(), which blocks until the menu ends: the closed slot
    // lifts it within that call, and setting it afterwards would leave the dial locked.
    m_pJogDial->setInactive(overlay);
    emit(this->*openSignal)();
    menu->exec();
}

void MainWindowBase::keyReleaseEvent(QKeyEvent *event)
{
    QWidget::keyReleaseEvent(event);
}

// May be called again with other capabilities: the filter is taken off first, so switching
// emulatorKeys off ends the key reports. Removing a filter that was never installed does nothing.
void MainWindowBase::setCapabilities(const PlatformCapabilities &capabilities)
{
    m_capabilities = capabilities;
    // The emulator's keys act whichever window has the keyboard: a key
    // released while a dialog opens must still reach it.
    qApp->removeEventFilter(this);
    if (capabilities.emulatorKeys)
        qApp->installEventFilter(this);
}

bool MainWindowBase::eventFilter(QObject *watched, QEvent *event)
{
    // Every key reaches the application once at its window (the window
    // system's window, before Qt hands it to a widget).
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWindowType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat())
            emit keyPressDetected(key->key(), type == QEvent::KeyPress);
    }
    // The key is only reported, not consumed: the base class answers false, so it still reaches
    // its widget.
    return QWidget::eventFilter(watched, event);
}

// ---- menu actions and operating mode --------------------------------------------

void MainWindowBase::handleAction(const QString &menuPath)
{
    logRecord(LL_Debug2, "DBG", menuPath, -1, metaObject()->className(), "handleAction");
    QString path = menuPath;
    QString key;
    QString menu;
    JogDial::splitMenuPath(path, key, menu);
    // The one table of the process: the frame's, the device window's and the
    // action handler's entries. A name nobody holds goes on to the action
    // handler, which reports it.
    if (!ActionTable::instance().performMenuChoice(key))
        emit PerformExternalAction(menu, key);
}

void MainWindowBase::operatingModeChanged(OperatingModes::eOperatingMode mode)
{
    m_pJogDial->operatingModeChanged(mode);
    // For a visible mode, the entry kCalibrationFunction is shown only during calibration; without
    // a data model the condition is false and the entry is hidden.
    if (OperatingModes::instance()->isVisible(mode)) {
        const DataModelBase *model = getDataModel();
        m_pJogDial->setVisibility(OperatingModes::OM_NoMode, kCalibrationFunction,
                                  model && model->isCalibrationMode());
    }
}

void MainWindowBase::disconnectValueChangeSignals(int)
{
    // With no receiver named, every connection to these two dial signals is cut, whoever made it,
    // so a user of the values has to connect anew. The argument is not used.
    disconnect(m_pJogDial, &JogDial::valueSelected, nullptr, nullptr);
    disconnect(m_pJogDial, &JogDial::valueChanged, nullptr, nullptr);
}

void MainWindowBase::displayTypeChanged(eDisplayType type)
{
    QPalette palette = this->palette();
    if (type == DISPLAYTYPE_UNIFORM) {
        // The picture is stretched to the window's exact size because a brush tiles its texture: a
        // smaller one would repeat across the window.
        const QPixmap picture =
                VanuImage(QStringLiteral("background.png"), VanuImage::PlatformBundle, true)
                        .toPixmap()
                        .scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        palette.setBrush(QPalette::All, backgroundRole(), QBrush(picture));
    } else if (type == DISPLAYTYPE_CONTRAST) {
        palette.setBrush(QPalette::All, backgroundRole(), QBrush(Qt::white, Qt::SolidPattern));
    }
    setPalette(palette);
}

// ---- USB -----------------------------------------------------------------------

void MainWindowBase::USBStateChanged(eUSBState oldState, eUSBState newState)
{
    if (m_pConnUSBDialog)
        m_pConnUSBDialog->USBStateChanged(oldState, newState);
    // Only a stick that appears from nothing starts the blinking, and not while a wait dialog is
    // open. Each tick, 500 ms apart, toggles the indicator, until a state other than
    // USB_NotMounted stops the timer and hides it.
    if (oldState == USB_None && newState == USB_NotMounted && !m_pConnUSBDialog) {
        // Made on the first stick: most runs never show it, and its picture
        // (256 x 256) stays unread until then.
        if (!m_pUSBMountingDlg) {
            m_pUSBMountingDlg = new USBMountingDlg(this);
            connect(&m_blinkTimer, &QTimer::timeout, m_pUSBMountingDlg, &USBMountingDlg::toggle);
        }
        m_blinkTimer.start();
    } else if (newState != USB_NotMounted) {
        m_blinkTimer.stop();
        if (m_pUSBMountingDlg)
            m_pUSBMountingDlg->hide();
    }
}

bool MainWindowBase::askInsertUsb()
{
    if (m_pConnUSBDialog) {
        // One wait at a time: a second request while one runs gets no stick.
        logWarn(QStringLiteral("A wait for a USB stick is running already"), "askInsertUsb");
        return false;
    }
    QPointer<ConnUSBDialog> dialog = new ConnUSBDialog(
            this, TransObject(QStringLiteral("Dialog"), QStringLiteral("InsertUsb")).toString(),
            m_usbCheckInterval);
    // Set before exec(), because USBStateChanged() reaches the dialog through this pointer while
    // the nested loop runs, and a second request is turned away by it.
    m_pConnUSBDialog = dialog;
    const int result = dialog->exec();
    m_pConnUSBDialog = nullptr;
    // Work run by the nested loop may have deleted the dialog, so the guarded pointer is asked
    // first.
    if (dialog)
        dialog->deleteLater();
    return result == QDialog::Accepted;
}

// ---- remote control ----------------------------------------------------------------

void MainWindowBase::setRemoteControlled(bool on)
{
    m_remoteControlled = on;
    if (!on)
        return;
    // Works on a copy of the keys because closeDialog() erases entries from m_dialogs during the
    // loop. Code 0 accepts each dialog, so it ends as if confirmed.
    const QList<QWidget *> handles = m_dialogs.keys();
    for (QWidget *handle : handles)
        closeDialog(handle, 0);
    m_dialogs.clear();
}

// ---- messages --------------------------------------------------------------------

QSharedPointer<MsgDialogObserver> MainWindowBase::showMessageDlg(MessageCategories category,
                                                                 const QList<TransObject> &texts,
                                                                 bool cancelButton, bool okButton,
                                                                 QWidget **handle)
{
    // Returning here leaves *handle as the caller set it; only a handle set to null beforehand
    // shows that no dialog was made.
    if (m_remoteControlled)
        return {};
    // Categories from MC_Fatal to MC_Warning are gathered in the one error dialog. It is not
    // registered and *handle is not written, so closeDialog() cannot reach it.
    if (category >= MC_Fatal && category <= MC_Warning) {
        if (cancelButton || !okButton)
            qWarning("!!! ATM only a OkButton will be created for errormessages !!!");
        return errorDialog()->addMessage(category, texts);
    }
    auto *dialog = new InfoMsgDialog(this, category, texts, cancelButton, okButton);
    // The last reference may be dropped inside one of the observer's own signals, so its deletion
    // waits for the event loop. It watches the dialog before show(), so no answer can come too
    // early for it.
    QSharedPointer<MsgDialogObserver> observer(new MsgDialogObserver, &QObject::deleteLater);
    observer->watch(dialog);
    // Nobody keeps a finished message: it goes once answered (a handle still
    // naming it is then simply no longer found).
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    if (handle) {
        *handle = dialog;
        registerDialog(dialog);
    }
    dialog->setModal(true);
    // Shown, and painted on the loop's next turn: the loop is not turned
    // inside the caller's work, so no queued call, timer or key runs in it
    // and no other window opens inside it. A caller with long work waits in
    // a loop of its own (a pool task's end, a minimum time shown).
    dialog->show();
    return observer;
}

QSharedPointer<MsgDialogObserver> MainWindowBase::showMessageDlg(MessageCategories category,
                                                                 const TransObject &text,
                                                                 bool cancelButton, bool okButton,
                                                                 QWidget **handle)
{
    // This overload and the next only wrap their text in a list, so the remote control check and
    // the routing by category stay in one place.
    return showMessageDlg(category, QList<TransObject> {text}, cancelButton, okButton, handle);
}

QSharedPointer<MsgDialogObserver> MainWindowBase::showMessageDlg(MessageCategories category,
                                                                 const QString &context,
                                                                 const QString &key,
                                                                 bool cancelButton, bool okButton,
                                                                 QWidget **handle)
{
    return showMessageDlg(category, QList<TransObject> {TransObject(context, key)}, cancelButton,
                          okButton, handle);
}

void MainWindowBase::showProgressDlg(const QString &text, int minimum, int maximum, int step,
                                     int value, QWidget **handle)
{
    // Progress is advanced, relabelled and closed through the handle alone; without one the modal
    // dialog could not be ended by its caller.
    if (!handle) {
        logWarn(QStringLiteral("Progress dialog without a handle refused"), "showProgressDlg");
        return;
    }
    auto *dialog = new VanuProgressDialog(this, text);
    dialog->setRange(minimum, maximum, step, value);
    // A maximum of 1 or less shows just the text, while 100, for example, shows the bar as well.
    dialog->setProgressBarVisible(maximum > 1);
    dialog->setModal(true);
    *handle = dialog;
    registerDialog(dialog);
    dialog->show(); // as a message: the loop is not turned here
}

void MainWindowBase::registerDialog(QDialog *dialog)
{
    m_dialogs.insert(dialog, dialog);
    // A dialog that goes (answered and deleted) leaves the registry at once;
    // the address is only compared, never followed.
    QWidget *const handle = dialog;
    // The guard is the connection's context and goes with the window's members, before the base
    // class deletes the child dialogs; the lambda therefore cannot run on a registry that is gone.
    connect(dialog, &QObject::destroyed, &m_registryGuard,
            [this, handle] { m_dialogs.remove(handle); });
}

QDialog *MainWindowBase::registeredDialog(QWidget *handle) const
{
    if (!handle)
        return nullptr;
    // An address that is not registered yields a default, null pointer, so callers handle a
    // finished dialog and an unknown handle alike.
    return m_dialogs.value(handle).data();
}

int MainWindowBase::registeredCount() const
{
    return m_dialogs.size();
}

void MainWindowBase::incrementProgress(QWidget *handle)
{
    // The cast gives null for a missing entry and for a dialog of another kind, such as a message,
    // and the call then does nothing.
    if (auto *progress = qobject_cast<VanuProgressDialog *>(registeredDialog(handle)))
        progress->increment();
}

void MainWindowBase::setProgressText(QWidget *handle, const QString &text)
{
    if (auto *progress = qobject_cast<VanuProgressDialog *>(registeredDialog(handle)))
        progress->setText(text);
}

void MainWindowBase::closeDialog(QWidget *handle, int code)
{
    const auto found = m_dialogs.find(handle);
    if (found == m_dialogs.end())
        return;
    const QPointer<QDialog> dialog = found.value();
    // The entry goes before accept(), whose signals may run code that changes m_dialogs or closes
    // the same handle again; the iterator would not survive that, and a second call now finds
    // nothing.
    m_dialogs.erase(found);
    if (!dialog)
        return;
    // Codes 0 and 1 both end the dialog as accepted. Code 2 deletes it without accept(), so no
    // accepted signal is sent.
    if (code == 0 || code == 1) {
        dialog->accept();
        // The dialog may be inside its own exec() or one of its signals.
        if (dialog)
            dialog->deleteLater();
    } else if (code == 2) {
        dialog->deleteLater();
    }
}

// ---- the window's own messages -----------------------------------------------------

void MainWindowBase::raiseOwnMessage(MessageCategories category, const TransObject &text)
{
    // The returned observer is dropped at once: these messages offer only OK, and nothing here
    // waits for the answer.
    showMessageDlg(category, QList<TransObject> {text}, false, true);
}

void MainWindowBase::watchdogResetOccured()
{
    raiseOwnMessage(MC_Fatal, TransObject(QStringLiteral("ErrorMessages"),
                                          QStringLiteral("UnexpectedReboot")));
}

void MainWindowBase::resetDefValuesDone(bool success)
{
    if (success) {
        raiseOwnMessage(MC_Info, TransObject(QStringLiteral("Database"),
                                             QStringLiteral("DefaultValuesSuccessfullyReset")));
    } else {
        raiseOwnMessage(MC_Error, TransObject(QStringLiteral("Database"),
                                              QStringLiteral("ResetDefaultValuesFailed")));
    }
}

void MainWindowBase::aliveCheckFailed(unsigned char code)
{
    // The code is shown in hexadecimal without a prefix, so 26 appears as "1a".
    raiseOwnMessage(MC_Fatal,
                    TransObject(QStringLiteral("ErrorMessages"), QStringLiteral("AliveCheckFailed"),
                                QStringList {QString::number(code, 16)}));
    m_pJogDial->setInactive(false);
}

// ---- history side menu ---------------------------------------------------------

HistoryDlg *MainWindowBase::historyDlg()
{
    // Needs the data model's measurement history; without it, or with a model of another type,
    // null is answered and nothing is stored, so the next call tries again.
    if (!m_pHistoryDlg) {
        const DataModelBase *model = getDataModel();
        auto *history =
                model ? qobject_cast<MeasurementHistoryModel *>(model->getHistoryModel()) : nullptr;
        if (!history) {
            logWarn(QStringLiteral("No measurement history model"), "historyDlg");
            return nullptr;
        }
        setHistoryDlg(new HistoryDlg(history, this));
    }
    return m_pHistoryDlg;
}

void MainWindowBase::setHistoryDlg(HistoryDlg *dialog)
{
    if (dialog == m_pHistoryDlg)
        return;
    delete m_pHistoryDlg;
    m_pHistoryDlg = dialog;
    if (!dialog)
        return;
    wireSideMenu(dialog, &MainWindowBase::closedHistoryDlg);
    connect(this, &MainWindowBase::languageChanged, dialog, &HistoryDlg::languageChanged);
}

QDialog *MainWindowBase::historyMenu()
{
    // A null answer is passed on, and keyPressEvent() turns it into an error message instead of
    // opening a menu.
    return historyDlg();
}
