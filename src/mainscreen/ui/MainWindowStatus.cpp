#include "MainWindow.h"

#include "DataModell.h"
#include "ErrorMsgDialog.h"
#include "FontSizes.h"
#include "HardwareInfoDlg.h"
#include "HVIdentification.h"
#include "HVUnitStatus.h"
#include "JogDial.h"
#include "KeyboardFocus.h"
#include "Logging.h"
#include "MsgDialogObserver.h"
#include "OperatingModes.h"
#include "OpModeFunctions.h"
#include "QuickSelectDlg.h"
#include "SegmentArray.h"
#include "ServiceActions.h"
#include "TanDeltaScreens.h"
#include "TestData.h"
#include "TestErrorInfo.h"
#include "TestRecordKeeper.h"
#include "TopBar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

#include <functional>

// The HV unit's status and configuration bits, the safety-circuit and
// test-boost messages, the lost link, the remote-control overlay and the
// service actions of the system menu (calibration, maintenance date).

namespace {

// Operating mode of the record that carries the HV unit's error text: the
// current mode, whatever it is.
constexpr int kCurrentMode = OperatingModes::OM_Current;
// Top-bar slots of the lost link and of the safety circuit.
constexpr int kLinkSlot = 1;
constexpr int kFirstSafetySlot = 2;
constexpr int kLastSafetySlot = 4;
// Characters of the HV unit's type field in its identification record.
constexpr int kTypeNameLength = 20;
constexpr int kHardwareInfoWidth = 640;
constexpr int kHardwareInfoHeight = 480;
constexpr int kCalibrationWidth = 512;

QString translated(const char *context, const char *key)
{
    return QCoreApplication::translate(context, key);
}

bool testBoostAttached(int state)
{
    return state == stTBState::Present || state == stTBState::Ready;
}

// While a remote client holds control, the panel's keys, taps and wheel turns
// reach no widget of any window (a dialog that was open when the client took
// control included): the client's test runs as the client set it up. One
// push still acts: on the wheel's framed "HvOff" entry it stops the test, as
// the safety chain's HV-off key does in every control state. The window
// system's own delivery to a window (which the emulator's keys listen to)
// passes.
class PanelInputGate : public QObject
{
public:
    PanelInputGate(QObject *owner, std::function<bool()> hvOffFramed, std::function<void()> hvOff)
        : QObject(owner)
        , m_hvOffFramed(std::move(hvOffFramed))
        , m_hvOff(std::move(hvOff))
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            break;
        default:
            return false;
        }
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool push = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (push && !key->isAutoRepeat() && m_hvOffFramed())
                m_hvOff();
        }
        return true;
    }

private:
    std::function<bool()> m_hvOffFramed;
    std::function<void()> m_hvOff;
};

} // namespace

QString MainWindow::serviceMenuPath() const
{
    return m_pDataModel->getSystemFunctions()->getFullPath(SystemFunctions::Service) +
           QLatin1Char('/');
}

QString MainWindow::configBitsMenuPath() const
{
    return serviceMenuPath() + QStringLiteral("ConfigBits/");
}

void MainWindow::safetyCircuitChanged()
{
    updateSafetyCircuitMessages();
    updateStartModeVisibility();
}

void MainWindow::communicationDown(bool down)
{
    m_linkDown = down;
    updateLinkMessages();
    if (down) {
        m_pDeviceNameLabel->hide();
        jogDial()->setOperatingModes(nullptr, false);
        setQuickSelectModes(nullptr);
        return;
    }
    m_pDeviceNameLabel->show();
    m_tanDeltaScreens->rebuildDeviceMenus();
}

void MainWindow::updateLinkMessages()
{
    QList<TransObject> texts;
    if (m_linkDown)
        texts << TransObject(QStringLiteral("ErrorMessages"), QStringLiteral("ComErrorHVUnit"));
    else if (m_flags.hvUnitErrorState)
        texts << TransObject(QStringLiteral("ErrorMessages"), QStringLiteral("HVUnitNotReady"));
    if (texts.isEmpty())
        m_pTopBar->clearMessages(kLinkSlot, kLinkSlot);
    else
        m_pTopBar->setMessage(kLinkSlot, texts);
}

void MainWindow::TestBoostStateChanged(stTBState oldState, stTBState newState)
{
    // The test-boost modes come and go with the unit.
    if (testBoostAttached(oldState.state) != testBoostAttached(newState.state))
        m_tanDeltaScreens->rebuildDeviceMenus();
    updateDeviceName();
    safetyCircuitChanged();
}

void MainWindow::showHistoryErrorDlg(int outcome)
{
    const QString key = teststore::messageKey(outcome);
    if (key.isEmpty() || isRemoteControlled())
        return;
    // The record keeper wrote the loss and its cause to the message log when
    // the store failed, also for a test no operator sees: the notice shows it
    // without a second line.
    errorDialog()->addMessage(MC_Error, {TransObject(QStringLiteral("ErrorMessages"), key)}, false);
}

void MainWindow::remoteControlled(bool on)
{
    setRemoteControlled(on);
    QPointer<QLabel> old = m_pRemoteControlLabel;
    if (!on) {
        delete old.data();
        releaseHeldWindows();
        return;
    }
    auto *label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAutoFillBackground(true);
    label->setFrameShape(QFrame::Box);
    // It takes the row as it is: the rows below keep their place.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Both lines whole within the row (the larger classes wrap the notice
    // over more lines than the row has).
    FontSizes::setFont(FontSizes::DefaultClass, label);
    // What the person at the device can still do: HV off and the
    // emergency-off act whoever holds control.
    label->setText(translated("InfoMessages", "ApplicationRemoteControlled") + QLatin1Char('\n') +
                   translated("InfoMessages", "PanelHeldHvOffActs"));
    // The panel's knob and taps are the client's while it holds control:
    // none of them reaches a widget of any window, but the push on the
    // wheel's framed HV off. The gate goes with the notice.
    qApp->installEventFilter(new PanelInputGate(
            label, [this] { return isHvOffFramed(); }, [this] { hvOffFromTheWheel(); }));
    placeOverChartRow(label);
    label->show();
    // The new notice is up before the old one goes, so the row never shows
    // through.
    m_pRemoteControlLabel = label;
    delete old.data();
    holdOpenWindows();
    handSetupToClient();
}

void MainWindow::handSetupToClient()
{
    JogDial *dial = jogDial();
    if (dial->mode() == JogDial::ValueChange) {
        disconnect(dial, &JogDial::valueSelected, nullptr, nullptr);
        stopVoltageKnob();
        dial->setMode(JogDial::MenuChoice);
    }
    if (m_flags.setupRunning && m_modeReady)
        finishValueEntry();
}

void MainWindow::frameRunningTestHvOff()
{
    handSetupToClient();
    JogDial *dial = jogDial();
    dial->setWheelSegments(
            OperatingModes::instance()->getFullPath(m_pDataModel->getOperatingMode()) +
                    QStringLiteral("Run/"),
            true);
    const SegmentArray *menu = dial->findMenu(dial->currentMenuPath());
    const QString hvOff = OpModeFunctions::getFunctionName(OpModeFunctions::HvOff);
    for (int slot = 0; menu && slot < menu->slotCount(); ++slot) {
        const SegmentPtr &segment = menu->segment(slot);
        if (segment && segment->text() == hvOff && menu->isSegmentVisible(slot)) {
            dial->setActiveSegment(slot);
            return;
        }
    }
    logRecord(LL_Warning, "WARN",
              QStringLiteral("No HV off on the wheel's page %1").arg(dial->currentMenuPath()), -1,
              "MainWindow", "frameRunningTestHvOff");
}

bool MainWindow::isHvOffFramed() const
{
    JogDial *dial = jogDial();
    if (!dial || !m_pDataModel->isTestActive() || dial->mode() != JogDial::MenuChoice)
        return false;
    const SegmentArray *menu = dial->findMenu(dial->currentMenuPath());
    const SegmentIndex slot = dial->activeSegment();
    if (!menu || slot < 0 || slot >= menu->slotCount() || !menu->isSegmentVisible(slot))
        return false;
    const SegmentPtr &segment = menu->segment(slot);
    return segment && segment->text() == OpModeFunctions::getFunctionName(OpModeFunctions::HvOff);
}

void MainWindow::hvOffFromTheWheel()
{
    logRecord(LL_Info, "INF", QStringLiteral("HV off from the wheel under remote control"), -1,
              "MainWindow", "hvOffFromTheWheel");
    // The same way as the operator's HV off: the action handler stops the
    // unit at once and ends the test as cancelled at the device.
    handleAction(jogDial()->currentMenuPath() +
                 OpModeFunctions::getFunctionName(OpModeFunctions::HvOff));
}

void MainWindow::holdOpenWindows()
{
    // Every window stands behind the band while the client holds control.
    // A question or selection the operator had open (a side menu, a list)
    // is answered no: its wait ends, nothing it offered happens. Notices and
    // dialogs that wait for nobody (the serial-number prompt) are put away
    // and come back when control returns to the panel.
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top == this || !top->isVisible() || top == m_pRemoteControlLabel)
            continue;
        auto *dialog = qobject_cast<QDialog *>(top);
        if (dialog && dialog->windowModality() == Qt::ApplicationModal &&
            !KeyboardFocus::isNotice(dialog)) {
            dialog->reject();
            continue;
        }
        m_heldWindows << QPointer<QWidget>(top);
        top->hide();
    }
}

void MainWindow::releaseHeldWindows()
{
    const QList<QPointer<QWidget>> held = m_heldWindows;
    m_heldWindows.clear();
    for (const QPointer<QWidget> &window : held) {
        if (window)
            window->show();
    }
}

void MainWindow::doShowHvUnitStatus(eHVUnitParamType type, quint64 value)
{
    switch (type) {
    case HVP_HvSourceStatus:
        m_serviceActions->setSourceStatusRow(0, HVUnitStatus::hvUnitStatusRow(value));
        m_serviceActions->setSourceStatusRow(1, HVUnitStatus::hvUnitErrorRow(value));
        break;
    case HVP_TBIgnitionPulseType:
        m_serviceActions->setSourceStatusRow(2, HVUnitStatus::ignitionPulseRow(value));
        break;
    case HVP_VlfSettings: {
        const bool known = value != HVUnitStatus::UnknownValue;
        const QString menu = configBitsMenuPath();
        JogDial *dial = jogDial();
        for (const QString &action : HVUnitStatus::configBitDisplayOrder()) {
            const std::optional<HVUnitStatus::ConfigBit> bit = HVUnitStatus::configBitOf(action);
            // While the word is unknown the entries are hidden and keep the
            // states they had: all ones says nothing about any bit.
            if (known)
                dial->setSegmentState(menu, action,
                                      HVUnitStatus::configBitToggleState(*bit, value));
            dial->setSegmentVisible(menu, action, known);
        }
        if (const std::optional<bool> enabled = HVUnitStatus::calibrationModeEnabled(value))
            dial->setSegmentEnabled(
                    serviceMenuPath(),
                    m_pDataModel->getSystemFunctions()->getName(SystemFunctions::CalibrationMode),
                    *enabled);
        break;
    }
    default:
        break;
    }
}

void MainWindow::hvUnitErrorDlgClosed()
{
    if (m_hvUnitErrorDlg) {
        disconnect(m_hvUnitErrorDlg.data(), nullptr, this, nullptr);
        m_hvUnitErrorDlg.reset();
    }
    emit testFinished();
}

void MainWindow::updateDeviceName()
{
    const stHVIdentification id = m_pDataModel->getSystemInfoVLF()->getHVIdentification();
    // The type field need not be terminated: read at most its 20 characters.
    const QString type =
            QString::fromLatin1(id.typeName, int(qstrnlen(id.typeName, kTypeNameLength)));
    HVUnitStatus::DeviceNameFlags flags;
    flags.remote = m_pDataModel->isRemoteControlled();
    flags.development = m_pDataModel->configSwitches()->isDevelopmentMode();
    flags.cosRectType = m_pDataModel->getDevelCosRectType();
    flags.tanDelta = m_pDataModel->configSwitches()->getShowTanD();
    flags.stateWord = m_pDataModel->configSwitches()->getShowHVStateword();
    flags.reboot = m_pDataModel->configSwitches()->getShowRebootHVUnit();
    flags.debug = m_pDataModel->configSwitches()->isDebugMode();
    m_pDeviceNameLabel->setText(HVUnitStatus::deviceNameText(
            type, m_pDataModel->testBoost()->getTestBoostState().state, flags));
}

void MainWindow::showHVUnitErrorDlg(int resultCode)
{
    stTestErrorInfo info;
    info.result = resultCode;
    info.operatingMode = kCurrentMode;
    // The whole English text is the key: the language files translate it as
    // one under its own context.
    const QString text = TestData::testErrorMessage(info, true);
    // The test data wrote this text to the message log when the result was
    // set: the notice shows it without a second line.
    const QSharedPointer<MsgDialogObserver> observer =
            isRemoteControlled()
                    ? QSharedPointer<MsgDialogObserver>()
                    : errorDialog()->addMessage(
                              MC_Error, {TransObject(QStringLiteral("HVUnitError"), text)}, false);
    // A message replaced while open must not end the new one when the
    // operator acknowledges it later.
    if (m_hvUnitErrorDlg && m_hvUnitErrorDlg != observer)
        disconnect(m_hvUnitErrorDlg.data(), nullptr, this, nullptr);
    m_hvUnitErrorDlg = observer;
    if (observer) {
        connect(observer.data(), &MsgDialogObserver::closedDialog, this,
                &MainWindow::hvUnitErrorDlgClosed, Qt::UniqueConnection);
        return;
    }
    if (!isRemoteControlled())
        logDebug(QStringLiteral("MainWindow"), QStringLiteral("showHVUnitErrorDlg"),
                 QStringLiteral("dlgObserver.isNull() && !quietMode()"));
    hvUnitErrorDlgClosed();
}

void MainWindow::fillHardwareInfo(HardwareInfoDlg *dialog)
{
    MainWindowBase::fillHardwareInfo(dialog);
    const stHVIdentification id = m_pDataModel->getSystemInfoVLF()->getHVIdentification();
    dialog->addItem(translated("SystemInfo", "ItemNumber"),
                    m_pDataModel->getSystemInfoVLF()->getItemNumber());
    dialog->addItem(translated("SystemInfo", "HWVersion"),
                    HVUnitStatus::hardwareVersionText(id.hwVersionMajor, id.hwVersionMinor));
    dialog->addItem(translated("SystemInfo", "VoltagePeakMax"),
                    HVUnitStatus::peakVoltageText(id.maxVoltagePeak));
    const QString remote = m_pDataModel->getRemoteControlStatus();
    if (!remote.isEmpty())
        dialog->addItem(translated("SystemInfo", "RemoteControl"), remote);
    const stTBState state = m_pDataModel->testBoost()->getTestBoostState();
    if (!testBoostAttached(state.state)) {
        dialog->addItem(translated("Testboost", "TBId"), translated("Testboost", "NotConnected"));
    } else {
        const stTestBoostInfo info = m_pDataModel->testBoost()->getTestBoostInfo();
        const QString dateFormat = QStringLiteral("dd.MM.yyyy hh:mm");
        dialog->addItem(translated("Testboost", "TBId"), info.id);
        dialog->addItem(translated("Testboost", "TBSerialNr"), info.serialNumber);
        dialog->addItem(translated("Testboost", "TBProductionDate"),
                        info.productionDate.toString(dateFormat));
        dialog->addItem(translated("Testboost", "TBMaintenanceDate"),
                        info.maintenanceDate.toString(dateFormat));
        dialog->addItem(translated("Testboost", "TBIgnitionPulse"),
                        QString::number(info.ignitionPulseType));
    }
    dialog->setFixedSize(kHardwareInfoWidth, kHardwareInfoHeight);
}

void MainWindow::updateSafetyCircuitMessages()
{
    m_pTopBar->clearMessages(kFirstSafetySlot, kLastSafetySlot);
    if (m_flags.modeChanging)
        return;
    HVUnitStatus::SafetyInputs in;
    in.elements = m_pDataModel->safetyCircuitHolder()->getSafetyCircuitState();
    in.testBoost = m_pDataModel->testBoost()->getTestBoostState();
    in.mode = int(m_pDataModel->getOperatingMode());
    in.modeIsGroup = m_pDataModel->settingsView()->getOperatingModes()->hasChildren(in.mode);
    in.ignitionPulseType = m_pDataModel->testBoost()->getTestBoostInfo().ignitionPulseType;
    const HVUnitStatus::SafetyMessages messages = HVUnitStatus::safetyCircuitMessages(in);
    QList<TransObject> texts;
    for (const HVUnitStatus::TextKey &text : messages.texts)
        texts << TransObject(text.context, text.key);
    if (!texts.isEmpty())
        m_pTopBar->setMessage(messages.slot, texts);
}

void MainWindow::unlockMenu(const QString &path)
{
    const QPointer<MainWindow> self(this);
    // May ask for the password in a dialog of its own.
    MainWindowBase::unlockMenu(path);
    if (!self)
        return;
    doShowHvUnitStatus(HVP_VlfSettings, quint64(m_pDataModel->getHVUnitParam(HVP_VlfSettings)));
}
