/*
 * Carries out on the screen what a change of the test's state asks for. appStateChanged() sets the
 * shared flags, gets a list of actions from ScreenChoreography and has performScreenAction() run
 * them in order on the widgets and callbacks of the context. The operator's answers to the dialogs
 * come back as signals and go on as application events or as the end of the test. Some actions let
 * events run, so a newer change of state can nest inside an older one; m_stateChangeCount tells
 * the older one to stop.
 */
#include "TestStateScreens.h"

#include "ChartLabel.h"
#include "DataModell.h"
#include "Evaluation.h"
#include "FirmwareInfoDlgVLF.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"
#include "MsgDialogObserver.h"
#include "OperatingModes.h"
#include "PhaseStateWidget.h"
#include "PlotChart.h"
#include "QuestionGuard.h"
#include "ResidVoltage.h"
#include "ScreenFlags.h"
#include "ScreenChoreography.h"
#include "TanDeltaScreens.h"
#include "TestConfirmDlg.h"
#include "TestPrepareDlg.h"
#include "TestResultCode.h"
#include "TestResultDlg.h"
#include "TestStateRules.h"
#include "TransferTestDataDlg.h"
#include "VanuDialog.h"
#include "VanuParamLabel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

using S = eAppState;
using Action = ScreenChoreography::Action;

// The open confirmation of changed test parameters (one main window exists).
// Guarded: the window deletes it with its children.
QPointer<TestConfirmDlg> s_pConfirmDlg;

// The constants from here to kShowEvaluation are codes for int parameters: kFrame* for
// JogDial::setFrameState(), kTimeIcon* for setTimeIcon(), kValues* for setDisplayMode() and kShow*
// for ChartLabel::showType().
constexpr int kFrameBlack = 0;
constexpr int kFrameGreen = 1;
constexpr int kFrameRed = 2;
constexpr int kTimeIconMinutes = 1;
constexpr int kTimeIconSeconds = 0;
constexpr int kTimeIconBurn = 2;
constexpr int kValuesShown = 0;
constexpr int kValuesCleared = 2;
constexpr int kShowChart = 0;
constexpr int kShowEvaluation = 2;
constexpr int kDutyCycleOneToThree = 250; // mHz code of the duty cycle 1:3
constexpr int kResultRebootHVUnit = testresult::RebootHVUnitDetected;

// For modes not listed here, showCableParameters() leaves the frequency row as it is.
bool showsFrequencyWithCable(int mode)
{
    return mode == OperatingModes::OM_VlfRect || mode == OperatingModes::OM_VlfWavor ||
           mode == OperatingModes::OM_TanDeltaStepTest || mode == OperatingModes::OM_VWDTest;
}

// Stops a dialog of an older test from answering the window or its screens,
// then closes it (it deletes itself).
void retire(QDialog *dialog, QObject *window, QObject *screens)
{
    if (!dialog)
        return;
    // Disconnecting has to come before close(): closing a visible QDialog emits rejected(), which
    // would otherwise report the end of a test or open the Post page for a test that is long over.
    // The two receivers may be the same object; the second call then finds nothing to cut.
    QObject::disconnect(dialog, nullptr, window, nullptr);
    QObject::disconnect(dialog, nullptr, screens, nullptr);
    dialog->close();
}

} // namespace

TestStateScreens::TestStateScreens(Context context)
    : m_context(std::move(context))
{
    // The second half of Action::GroundPhases. That action arms m_groundWhenDischarged, and the
    // next report of a discharged cable uses it up and shows the phases grounded. Reports that
    // come while it is not armed change nothing. Both panels are needed, so without one of them no
    // connection is made.
    if (m_context.residVoltage && m_context.phaseState) {
        connect(m_context.residVoltage, &ResidVoltage::cableDischargedChanged, this,
                [this](bool discharged) {
                    if (!discharged || !m_groundWhenDischarged)
                        return;
                    m_groundWhenDischarged = false;
                    m_context.phaseState->setGrounded(true);
                });
    }
}

TestStateScreens::~TestStateScreens() = default;

QSharedPointer<QDialog> TestStateScreens::holdDialog(QDialog *dialog)
{
    // The dialog may go before its last holder (a message deletes itself once
    // answered): the holder then has nothing left to delete.
    QPointer<QDialog> guard(dialog);
    // The deleter ignores its own argument, which may point to a dialog already gone, and asks the
    // guard instead. With deleteLater() the last holder may let go even inside one of the dialog's
    // own signals.
    return QSharedPointer<QDialog>(dialog, [guard](QDialog *) {
        if (guard)
            guard->deleteLater();
    });
}

void TestStateScreens::showWaitMessage(const TransObject &text)
{
    // Under remote control nothing new is shown, and a waiting message already held stays as it
    // is.
    if (m_context.isRemoteControlled())
        return;
    auto *dialog = new InfoMsgDialog(m_context.parent, MC_Waiting, {text}, false, false);
    keepPanelsFree(dialog);
    dialog->setModal(true);
    dialog->show();
    // The new message is already on the screen when setWaitDialog() hides the previous one, so
    // there is no moment without a message between the two.
    setWaitDialog(QSharedPointer<QDialog>(dialog, &QObject::deleteLater));
}

void TestStateScreens::keepPanelsFree(VanuDialog *dialog) const
{
    // The notices of a test's end stand above the phase panel and the
    // cable's voltage, which the discharge keeps changing after the test:
    // as the remote band, they leave both in sight wherever they fit there.
    QPointer<QWidget> window = m_context.parent;
    // Guarded pointers, because the dialog keeps the function below and may call it when a panel
    // no longer exists.
    QPointer<QWidget> phases = m_context.phaseState;
    QPointer<QWidget> voltage = m_context.residVoltage;
    dialog->setPreferredArea([window, phases, voltage] {
        if (!window)
            return QRect();
        // Starts with the full window and moves up to the highest visible panel. In a window 480
        // high with panels starting at 300 and 350, bottom goes from 480 to 300 - kPanelGap and
        // stays there. Hidden or deleted panels do not count; with none visible the whole window
        // is free.
        int bottom = window->height();
        for (const QWidget *panel : {phases.data(), voltage.data()}) {
            if (panel && panel->isVisible())
                bottom = std::min(bottom, panel->mapTo(window, QPoint(0, 0)).y() - kPanelGap);
        }
        return QRect(window->mapToGlobal(QPoint(0, 0)), QSize(window->width(), bottom));
    });
}

void TestStateScreens::setWaitDialog(const QSharedPointer<QDialog> &dialog)
{
    // Hidden explicitly, since another holder of the shared pointer can keep the old dialog alive
    // after the assignment below. An empty pointer as argument just takes the message down.
    if (m_waitDialogShown)
        m_waitDialogShown->setVisible(false);
    m_waitDialog = dialog;
    m_waitDialogShown = dialog.data();
}

void TestStateScreens::appStateChanged(eAppState oldState, eAppState newState)
{
    // A local wait below (the phase question, pending events, a message) may
    // deliver the next change of state: this call then ends, as the newer one
    // has already done everything for the screen.
    const quint64 call = ++m_stateChangeCount;
    // Events handled during an action may also delete this object; the guard is what can still be
    // asked afterwards.
    QPointer<TestStateScreens> self(this);

    DataModell *dm = m_context.model;
    // A snapshot for the whole call: the list of actions and the actions themselves work with the
    // same mode and remote state, even if these change during a wait. showWaitMessage() and
    // askConnectPhase() ask for the remote state again, as it may have changed by then.
    ScreenChoreography::Context context;
    context.mode = int(dm->getOperatingMode());
    context.remote = m_context.isRemoteControlled();
    context.loadDetection = dm->settingsView()->hasLoadDetection();
    context.manualRamp = dm->isManualRamp();

    // The flags are set ahead of the actions, so whatever an action calls already finds them for
    // the new state.
    m_context.flags->stopping = ScreenChoreography::isStopping(newState);
    // Link messages and start mode are refreshed when HVUnitError is entered or left, not at other
    // changes of state.
    if (m_context.flags->hvUnitErrorState != (newState == S::HVUnitError)) {
        m_context.flags->hvUnitErrorState = newState == S::HVUnitError;
        m_context.updateLinkMessages();
        m_context.updateStartModeVisibility();
    }

    for (const Action action : ScreenChoreography::actions(oldState, newState, context)) {
        performScreenAction(action, oldState, newState, context);
        // self comes first in the test, as the counter is a member and cannot be read after
        // deletion. Example: call 5 asks for the phase, a change of state arrives meanwhile and
        // makes the counter 6; back here 6 differs from 5, and the remaining actions of call 5 are
        // dropped.
        if (!self || m_stateChangeCount != call)
            return;
    }
}

// Performs a single action. Which actions are due, and in which order, is settled before by
// ScreenChoreography, so a new action needs an entry there and a case here. Cases may delete this
// object or let a newer state in; code after such a call must not touch members unchecked.
void TestStateScreens::performScreenAction(Action action, eAppState oldState, eAppState newState,
                                           const ScreenChoreography::Context &context)
{
    DataModell *dm = m_context.model;
    const int mode = context.mode;
    switch (action) {
    case Action::UpdateDeviceName:
        m_context.updateDeviceName();
        break;
    case Action::RebuildDeviceMenus:
        m_context.tanDelta->rebuildDeviceMenus();
        break;
    case Action::ReplaceFirmwareInfo: {
        const FirmwareInfoDlgVLF::VersionRows rows {
                {QCoreApplication::translate("SystemInfo", "HVApplication"),
                 dm->getSystemInfoVLF()->getHVApplicationVersion()},
                {QCoreApplication::translate("SystemInfo", "HVSource"),
                 dm->getSystemInfoVLF()->getHVSourceVersion()}};
        m_context.setFirmwareInfoDlg(new FirmwareInfoDlgVLF(m_context.parent, rows));
        break;
    }
    case Action::ClearDeviceName:
        m_context.deviceNameLabel->clear();
        break;
    case Action::TimeIconFromTestTime:
        // The minutes field alone decides: 0 there gives the seconds icon, whatever the rest of
        // the time says.
        m_context.valuesLabel->setTimeIcon(dm->settingsView()->getEffectiveTestTime().minutes != 0
                                                   ? kTimeIconMinutes
                                                   : kTimeIconSeconds);
        break;
    case Action::TimeIconBurn:
        m_context.valuesLabel->setTimeIcon(kTimeIconBurn);
        break;
    case Action::ShowValueRows:
        m_context.valuesLabel->setDisplayMode(kValuesShown);
        break;
    case Action::ClearValueRows:
        m_context.valuesLabel->setDisplayMode(kValuesCleared);
        break;
    case Action::HideParamRows:
        m_context.paramsLabel->hideAll();
        break;
    case Action::HideTanDeltaRow:
        m_context.valuesLabel->setTanDelta(stPeriodicMeasurementValues::NoTanDelta);
        break;
    case Action::ShowCableParameters:
        showCableParameters();
        break;
    case Action::SetUpChart:
        setupTestChart();
        break;
    case Action::HideChart:
        m_context.chartLabel->hideAll();
        break;
    case Action::ShowEvaluation:
        // The evaluation model is made for the criterion set now, before its page comes into view.
        m_context.chartLabel->createEvaluationModel(dm->settingsView()->getEvaluationCriterion());
        m_context.chartLabel->showType(kShowEvaluation);
        m_context.timeLabel->clear();
        break;
    case Action::UndoZoom:
        // doSwitchZoom() is a toggle, so without this test an unzoomed screen would be zoomed in
        // here.
        if (isZoomed())
            doSwitchZoom();
        break;
    case Action::DisconnectZoom:
        // Undoes the connection made by setupTestChart(); from here on, input on the chart no
        // longer switches the zoom.
        disconnect(m_context.chartLabel, &ChartLabel::handleUserInput, this,
                   &TestStateScreens::doSwitchZoom);
        break;
    case Action::DialInactive:
        m_context.jogDial->setInactive(true);
        break;
    case Action::DialActive:
        m_context.jogDial->setInactive(false);
        break;
    case Action::DialMenuChoice:
        m_context.jogDial->setMode(JogDial::MenuChoice);
        break;
    case Action::RingBlack:
        m_context.jogDial->setFrameState(kFrameBlack);
        break;
    case Action::RingGreen:
        m_context.jogDial->setFrameState(kFrameGreen);
        break;
    case Action::RingRed:
        m_context.jogDial->setFrameState(kFrameRed);
        break;
    case Action::RunPage:
        m_context.jogDial->setWheelSegments(modePagePath(mode, QStringLiteral("Run")), true);
        break;
    case Action::PrePage:
        m_context.jogDial->setWheelSegments(modePagePath(mode, QStringLiteral("Pre")), true);
        break;
    case Action::FrameHvOff:
        m_context.frameHvOff();
        break;
    case Action::OpenVoltageEntry:
        m_context.handleAction(QStringLiteral("/Voltage"));
        break;
    case Action::ResidualHVOn:
        m_context.residVoltage->setHVEnabled(true);
        break;
    case Action::ResidualHVOff:
        m_context.residVoltage->setHVEnabled(false);
        break;
    case Action::UngroundPhases: {
        // In the step test the next phase, 0 to 2, is the one taken off ground: 1 frees the second
        // phase and leaves the others. Other modes, and a step test without a next phase, free all
        // of them.
        const int next = mode == OperatingModes::OM_TanDeltaStepTest
                                 ? dm->tanDeltaPhases()->getTanDeltaNextPhase()
                                 : -1;
        // Drops a wait left over from the test before; a late report of a discharged cable would
        // otherwise show the phases as grounded during the new test.
        m_groundWhenDischarged = false;
        if (next >= 0 && next <= 2)
            m_context.phaseState->setGrounded(next, false);
        else
            m_context.phaseState->setGrounded(false);
        break;
    }
    case Action::GroundPhases:
        // The test's end is entered with the high voltage still on (the
        // display hears it go off when the end is left): what the display
        // held before says nothing of this test's cable, so the picture
        // waits for the display's next change to discharged.
        m_groundWhenDischarged = true;
        break;
    case Action::StopVoltageTimer:
        if (m_context.voltageTimer->isActive())
            m_context.voltageTimer->stop();
        break;
    case Action::CheckSafetyCircuit:
        m_context.safetyCircuitChanged();
        break;
    case Action::SetPrepareStep:
        m_context.prepareDlg->setState(newState);
        break;
    case Action::ShowPrepare:
        m_context.prepareDlg->show();
        break;
    case Action::HidePrepare:
        m_context.prepareDlg->setVisible(false);
        break;
    case Action::AskConfirmation:
        showConfirmDlg(mode);
        break;
    case Action::CloseConfirmation:
        closeConfirmDlg();
        break;
    case Action::WaitDischarge:
        showWaitMessage(
                TransObject(QStringLiteral("InfoMessages"), QStringLiteral("DischargeInProgress")));
        break;
    case Action::WaitTransferring:
        showWaitMessage(
                TransObject(QStringLiteral("TestData"), QStringLiteral("TransferringTestData")));
        break;
    case Action::CloseWaitMessage:
        // An empty pointer hides the message and lets go of it.
        setWaitDialog({});
        break;
    case Action::CloseTanDeltaDialog:
        m_context.tanDelta->closeTanDeltaDialog();
        break;
    case Action::ProcessPendingEvents:
        // May deliver the next change of state or delete this object; appStateChanged() checks for
        // both as soon as this action returns.
        QCoreApplication::processEvents();
        break;
    case Action::ShowBreakdownResult:
        // It goes by itself, and its Ok answers nobody.
        newResultDlg()->showTimed(m_resultSelfCloseMs);
        break;
    case Action::ShowTestResult:
        showTestResult(mode, context.remote);
        break;
    case Action::ShowTransferState:
        // showTestResult() makes a transfer dialog only when the rules ask for one, so there may
        // be none to inform.
        if (m_pTransferDlg)
            m_pTransferDlg->showTransferState(int(oldState), int(newState),
                                              dm->testDataView()->getExportFileLocation());
        break;
    case Action::HVUnitError:
        enterHvUnitError();
        break;
    case Action::AskConnectPhase:
        askConnectPhase();
        break;
    case Action::BlockSideMenus: {
        // After the end of a test nothing is in progress any more: the
        // refusal says what keeps the side menus closed.
        const bool testOver = newState == eAppState::TestFinished ||
                              newState == eAppState::TransferringToHistory ||
                              newState == eAppState::TransferringTestData ||
                              newState == eAppState::TestDataTransferred;
        // The second argument selects the wording of the refusal, not whether the menus are
        // blocked.
        m_context.blockSideMenus(true, testOver);
        break;
    }
    case Action::UnblockSideMenus:
        m_context.blockSideMenus(false, false);
        break;
    }
}

// The page name is added without a separator, so the mode's path has to end in a slash itself:
// "/A/" and "Run" give "/A/Run/".
QString TestStateScreens::modePagePath(int mode, const QString &page) const
{
    return OperatingModes::instance()->getFullPath(mode) + page + QLatin1Char('/');
}

void TestStateScreens::enterHvUnitError()
{
    DataModell *dm = m_context.model;
    const int result = dm->getTestResult();
    // A detected reboot of the HV unit is a special case. With its dialog switched off, the error
    // is ended as if the operator had closed the dialog; with it on, the device name is cleared
    // before the dialog comes up. Other results go straight to the dialog.
    if (result == kResultRebootHVUnit) {
        if (!dm->configSwitches()->getShowRebootHVUnit()) {
            // Nothing to offer the operator: the error ends at once.
            m_context.hvUnitErrorDlgClosed();
            return;
        }
        m_context.deviceNameLabel->clear();
    }
    m_context.showHVUnitErrorDlg(result);
}

// Sets up the chain of dialogs that ends a test. The transfer dialog is made first but stays
// hidden; Ok on the result shows it, and its own answer leads either to the Post page of the step
// test or to testFinished. Without a transfer dialog, Ok on the result leads to testFinished
// directly.
void TestStateScreens::showTestResult(int mode, bool remote)
{
    DataModell *dm = m_context.model;
    const int result = dm->getTestResult();
    if (result == kResultRebootHVUnit)
        m_context.deviceNameLabel->clear();
    const TestStateRules::ResultDialogs dialogs =
            TestStateRules::resultDialogs(remote, mode, dm->tanDeltaPhases()->isTanDeltaFinished(),
                                          result, dm->testDataView()->hasMeasurementValues());
    // The result dialog is the first link of the chain: without it no transfer dialog is made
    // either, as nothing would ever show it.
    if (!dialogs.result)
        return;

    TransferTestDataDlg *transfer = nullptr;
    if (dialogs.transfer) {
        // An older transfer dialog may be connected to this object or to the tan-delta screens,
        // depending on how its test ended, so both are cut off.
        retire(m_pTransferDlg, this, m_context.tanDelta);
        transfer = new TransferTestDataDlg(m_context.parent);
        keepPanelsFree(transfer);
        m_pTransferDlg = transfer;
        connect(dm, &DataModell::measurementNameChanged, transfer,
                &TransferTestDataDlg::measurementNameChanged);
        if (dialogs.transferToPostMenu) {
            // Accepting and declining the transfer lead to the same next step; with just one of
            // them connected, the other answer would leave the operator without a way on.
            connect(transfer, &QDialog::accepted, m_context.tanDelta,
                    &TanDeltaScreens::showTanDeltaPostMenu);
            connect(transfer, &QDialog::rejected, m_context.tanDelta,
                    &TanDeltaScreens::showTanDeltaPostMenu);
        } else {
            connect(transfer, &QDialog::accepted, this, &TestStateScreens::testFinished);
            connect(transfer, &QDialog::rejected, this, &TestStateScreens::testFinished);
        }
        connect(transfer, &TransferTestDataDlg::changeMeasurementName, this,
                &TestStateScreens::changeMeasurementName);
    }

    TestResultDlg *dialog = newResultDlg();
    if (transfer)
        connect(dialog, &QDialog::accepted, transfer, &QWidget::show);
    else
        connect(dialog, &QDialog::accepted, this, &TestStateScreens::testFinished);
    // A time of 0 means no time-out: unlike the breakdown result, this one waits for the operator.
    dialog->showTimed(0);
}

// Replaces the result dialog of an earlier test by a new one filled from the model. It is returned
// neither shown nor connected: the breakdown result is shown with a time-out and no listener,
// while showTestResult() first decides where its Ok leads.
TestResultDlg *TestStateScreens::newResultDlg()
{
    retire(m_pResultDlg, this, this);
    auto *dialog =
            new TestResultDlg(m_context.parent, TestStateRules::testResultInfo(*m_context.model));
    keepPanelsFree(dialog);
    m_pResultDlg = dialog;
    return dialog;
}

void TestStateScreens::showConfirmDlg(int mode)
{
    DataModell *dm = m_context.model;
    closeConfirmDlg(); // the same pair twice: one question
    TestConfirmDlg *dialog = nullptr;
    if (dm->hasDutyCycle()) {
        // With a duty cycle the proposal is fixed at 1:3, code 250; acceptMeasurementParams()
        // reads it back from the dialog.
        dialog = new TestConfirmDlg(kDutyCycleOneToThree, m_context.parent);
    } else {
        const int frequency = int(dm->settingsView()->getEffectiveFrequency());
        bool notCompliant = false;
        if (mode == OperatingModes::OM_TanDeltaStepTest) {
            const auto standard = TanDelta::evaluation::Standard::create(
                    dm->settingsView()->getEvaluationCriterion());
            // A criterion without a standard counts as not compliant, and testing the pointer
            // first keeps it from being followed when null. In modes other than the step test the
            // flag stays false and the question carries no such note.
            notCompliant = !standard || !standard->isFrequencySupported(frequency);
        }
        dialog = new TestConfirmDlg(frequency, notCompliant, m_context.parent);
    }
    // Stored before the dialog is shown: while it still waits for another one to go, the state may
    // move on, and closeConfirmDlg() must be able to find it.
    s_pConfirmDlg = dialog;
    connect(dialog, &QDialog::accepted, this, &TestStateScreens::acceptMeasurementParams);
    connect(dialog, &QDialog::rejected, this, &TestStateScreens::rejectMeasurementParams);
    connect(this, &TestStateScreens::updateTimeoutTime, dialog, &TestConfirmDlg::setTimeoutTime);
    // Its Ok raises the voltage to the test's: it waits for any dialog in
    // front to go, and a push in its first second is not its answer. The
    // state's time-out runs meanwhile and cancels the test when it passes.
    QuestionGuard::showWhenAlone(dialog);
}

void TestStateScreens::closeConfirmDlg()
{
    if (!s_pConfirmDlg)
        return;
    // Later, not now: the state may change while the dialog still emits its
    // answer.
    TestConfirmDlg *dialog = s_pConfirmDlg;
    // Cleared before anything else happens to the dialog, so that a second call returns at once
    // and confirmDlg() no longer offers a dialog about to be deleted.
    s_pConfirmDlg = nullptr;
    // Cut in both directions: a late answer can no longer send an event into a state that did not
    // ask for it, and the countdown no longer reaches a dialog waiting for its deletion.
    disconnect(dialog, nullptr, this, nullptr);
    disconnect(this, &TestStateScreens::updateTimeoutTime, dialog, nullptr);
    dialog->hide();
    dialog->deleteLater();
}

TestResultDlg *TestStateScreens::resultDlg() const
{
    return m_pResultDlg;
}

TransferTestDataDlg *TestStateScreens::transferDlg() const
{
    return m_pTransferDlg;
}

QDialog *TestStateScreens::confirmDlg()
{
    return s_pConfirmDlg;
}

void TestStateScreens::acceptMeasurementParams()
{
    DataModell *dm = m_context.model;
    // The accepted duty cycle is written to the settings before UserAck goes out, so that the
    // event's receivers find it there. A frequency needs no writing, as showConfirmDlg() took it
    // from the model's effective settings. Called other than by the dialog's signal, sender()
    // gives no dialog and the event alone is sent.
    if (dm->hasDutyCycle()) {
        if (auto *dialog = qobject_cast<TestConfirmDlg *>(sender()))
            dm->editSettings().dutyCycle(ulong(dialog->dutyCycle())).apply();
    }
    emit sendAppEvent(eAppEvent::UserAck);
}

void TestStateScreens::rejectMeasurementParams()
{
    emit sendAppEvent(eAppEvent::TestCanceledUser);
}

void TestStateScreens::showCableParameters()
{
    DataModell *dm = m_context.model;
    m_context.paramsLabel->setResistance(dm->getCableResistance());
    // Raised to 0 before the cast to unsigned: a capacitance of -1 would otherwise appear as an
    // enormous number.
    m_context.paramsLabel->setCapacitance(quint64(std::max(0, dm->getCableCapacitance())));
    const int mode = int(dm->getOperatingMode());
    if (showsFrequencyWithCable(mode)) {
        const long effective = dm->settingsView()->getEffectiveFrequency();
        m_context.paramsLabel->setFrequency(quint32(std::clamp<long>(effective, 0, UINT32_MAX)),
                                            dm->settingsView()->isFrequencyModified());
    }
}

// There is no separate flag for the zoom: it is read from the two labels that doSwitchZoom() hides
// and shows together. Code that hides both for another reason makes the screen count as zoomed.
bool TestStateScreens::isZoomed() const
{
    return m_context.valuesLabel->isHidden() && m_context.paramsLabel->isHidden();
}

// Prepares the chart for a new test in three steps: collect the settings from the model, let
// TestStateRules::testChartSetup() turn them into axes and a chart type, and apply these. The
// rules get plain values, so a choice that depends on the mode belongs there and not here.
void TestStateScreens::setupTestChart()
{
    DataModell *dm = m_context.model;
    const int mode = int(dm->getOperatingMode());
    const QPair<int, int> limits = dm->getVoltageLimits();

    TestStateRules::ChartInputs in;
    in.mode = mode;
    in.voltage = dm->settingsView()->getVoltage();
    in.negativePolarity = dm->settingsView()->getVoltagePolarity() == eVoltagePolarity::Negative;
    // The larger of the two limits counts, whichever position it is in: (20, 60) and (60, 20) both
    // give 60.
    in.maxVoltageLimit = std::max(limits.first, limits.second);
    // Byte 48 of the identification: the unit's maximum current (peak).
    in.maxCurrentPeak = dm->getSystemInfoVLF()->getHVIdentification().secondVoltagePeak;
    in.periodDuration = dm->settingsView()->getPeriodDuration();
    in.showTanDelta = dm->configSwitches()->getShowTanD();
    in.largestLevel = TestStateRules::largestLevel(
            dm->settingsView()->getVoltageLevels(),
            dm->settingsView()->getVoltageType() == eVoltageType::RMS, mode);
    in.valuesPerLevel = dm->settingsView()->getValuesPerVoltageStep();
    in.levelCount = dm->settingsView()->getVoltageSteps();
    const TestStateRules::ChartSetup s = TestStateRules::testChartSetup(in);

    PlotChart *chart = m_context.chartLabel->chart();
    // The base for setups that bring no time span of their own; without it the chart would keep
    // the span of the test before.
    chart->setTimeSpan(15);
    chart->setChartType(1);
    chart->setChartType(s.chartType);
    chart->setLeftAxisRange(s.left.min, s.left.max, true);
    // The optional parts of the setup are applied only when present, and an axis the mode does not
    // use is left alone.
    if (s.current)
        chart->setRightAxisRange(s.current->min, s.current->max, true);
    if (s.tanDeltaAxis)
        chart->setTanDeltaAxisRange(dm->getTanDeltaPrecision(), 0.01f, true);
    if (s.timeSpan)
        chart->setTimeSpan(int(*s.timeSpan));
    if (s.countAxis)
        chart->setCountAxis(*s.countAxis);
    if (s.deadBand)
        chart->m_voltageDeadBand = *s.deadBand;

    // Removes the points of the previous test, which would otherwise stand on the new axes.
    chart->clearCurves();
    // This runs for each test that sets up a chart. Without UniqueConnection a second connection
    // could build up, and one input would then switch the zoom twice, back to where it was.
    connect(m_context.chartLabel, &ChartLabel::handleUserInput, this,
            &TestStateScreens::doSwitchZoom, Qt::UniqueConnection);
    m_context.chartLabel->showType(kShowChart);
}

// Gives the chart the room of the value and parameter labels, or gives it back. In the step test
// the chart also changes its content: zoomed in it plots over time with an axis on both sides of
// zero, zoomed out it shows the tan-delta values by their count.
void TestStateScreens::doSwitchZoom()
{
    // Worked out before the labels change, because isZoomed() reads its answer from them.
    const bool zoomIn = !isZoomed();
    m_context.valuesLabel->setVisible(!zoomIn);
    m_context.paramsLabel->setVisible(!zoomIn);
    m_context.chartLabel->setAutoFillBackground(true);

    DataModell *dm = m_context.model;
    const int mode = int(dm->getOperatingMode());
    if (mode == OperatingModes::OM_TanDeltaStepTest) {
        // The axis limit is a thousandth of the largest level, with the fraction cut off: 12500
        // gives 12, so the axis runs from -12 to 12 zoomed in and from 0 to 12 zoomed out.
        const int level =
                int(TestStateRules::largestLevel(
                            dm->settingsView()->getVoltageLevels(),
                            dm->settingsView()->getVoltageType() == eVoltageType::RMS, mode) /
                    1000);
        PlotChart *chart = m_context.chartLabel->chart();
        if (zoomIn) {
            chart->setChartType(2);
            chart->setLeftAxisRange(-level, level, true);
            // A result of 0 leaves the chart's time span unchanged.
            if (const unsigned span = TestStateRules::doublePeriodSeconds(
                        dm->settingsView()->getPeriodDuration()))
                chart->setTimeSpan(int(span));
            const stMeasurementValues last = dm->testDataView()->getLastMeasurementValues();
            // The page starts at the elapsed time of the latest measurement; an invalid time stamp
            // means there is none to start from.
            if (last.timeStamp.isValid())
                chart->startTimePage(int(last.elapsedTime));
        } else {
            chart->setChartType(4);
            // One place for each value of the test: 8 values at each of 5 levels make an axis of
            // 40.
            chart->setCountAxis(unsigned(dm->settingsView()->getValuesPerVoltageStep()) *
                                dm->settingsView()->getVoltageSteps());
            chart->setLeftAxisRange(0, level, true);
            int n = 0;
            for (const stPeriodicMeasurementValues &record :
                 dm->testDataView()->getPeriodicMeasurementValues()) {
                // The number goes up only for records with a tan-delta value, so the points follow
                // without gaps: of three records with none in the second, the first and third
                // become points 1 and 2.
                if (record.hasTanDelta())
                    chart->appendTanDelta(++n, record.voltage / 1000, record.tanDelta);
            }
            chart->replot();
        }
    }
    // After switching in either direction the knob gets the focus back, so the operator can go on
    // turning it.
    m_context.jogDial->setFocus(Qt::OtherFocusReason);
}

// Asks the operator to connect the next phase and stays in this method until the answer is there,
// while events go on being handled. After each wait it checks whether the state has moved on or
// this object is gone, and then leaves without sending anything.
void TestStateScreens::askConnectPhase()
{
    const quint64 call = m_stateChangeCount;
    QPointer<TestStateScreens> self(this);
    // Compares with the number of the state change that led here; self is tested first because the
    // counter cannot be read once the object is deleted.
    auto superseded = [&] { return !self || m_stateChangeCount != call; };

    // The phase index starts at 0 and the label at 1: index 0 is asked for as L1.
    const int next = m_context.model->tanDeltaPhases()->getTanDeltaNextPhase();
    const TransObject text(QStringLiteral("Dialog"), QStringLiteral("ConnectPhase"),
                           {QStringLiteral("L%1").arg(next + 1)});
    // The waiting message is a dialog too, so it has to go before the question waits to be alone.
    setWaitDialog({});
    // The question's Ok starts the phase with high voltage: it never stands
    // in front of another dialog (the summary, a notice), whose answer it
    // would take, and a push in its first second is not its answer. Remote
    // controlled nothing shows.
    if (!m_context.isRemoteControlled() && !QuestionGuard::waitUntilAlone(superseded))
        return;
    QWidget *handle = nullptr;
    QObject hold;
    // Applies to the next dialog to open, so it must stand before askQuestion(); hold is a local
    // object and ends with this method.
    QuestionGuard::holdPushesOfNextDialog(&hold);
    const QSharedPointer<MsgDialogObserver> observer = m_context.askQuestion(text, &handle);
    // Bringing up the question handles events. If they deleted this object, m_context must not be
    // used any more, so this comes before the dialog is looked up.
    if (!self)
        return;
    // The message shows itself with pending events: it may already have been
    // answered and deleted. Looked up, never followed: null once gone.
    QDialog *question = m_context.registeredDialog(handle);
    if (superseded()) {
        // The state moved on while the question came up.
        if (question) {
            // Not yet held as the waiting message at this point, so no later setWaitDialog() would
            // take it down; it has to be removed here.
            question->hide();
            question->deleteLater();
        }
        return;
    }
    // Held as the waiting message: leaving WaitForPhaseConnect closes it.
    if (question)
        setWaitDialog(holdDialog(question));
    // Without an observer there is nothing to wait for, and the question counts as rejected, which
    // cancels the test below.
    const int code = observer ? observer->waitForClose() : int(QDialog::Rejected);
    // An answer that comes after the state has moved on is not the answer
    // to the state now: it does nothing.
    if (superseded())
        return;
    // Remote control is asked for again because it may have begun during the wait: even an Ok then
    // cancels the test instead of starting the phase from the panel.
    if (observer && code == QDialog::Accepted && !m_context.isRemoteControlled())
        m_context.handOnStart();
    else
        emit sendAppEvent(eAppEvent::TestCanceledUser);
}
