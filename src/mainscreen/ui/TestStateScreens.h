#pragma once

#include "AppState.h"
#include "ApplicationStates.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

class ChartLabel;
class DataModell;
class FirmwareInfoDlg;
class JogDial;
class MeasurementParamsLabel;
class MeasurementValuesLabel;
class MsgDialogObserver;
class PhaseStateWidget;
class QDialog;
class QLabel;
class QTimer;
class QWidget;
class ResidVoltage;
class TanDeltaScreens;
class TestPrepareDlg;
class TestResultDlg;
class TransObject;
class TransferTestDataDlg;
class VanuDialog;
class VanuParamLabel;
struct ScreenFlags;

namespace ScreenChoreography {
enum class Action;
struct Context;
} // namespace ScreenChoreography

// The screens that follow a test through the application states: what the
// main window shows, hides, opens and closes on every change of state, the
// chart's set-up and zoom, the confirmation of changed test parameters, the
// waiting message and the question for the next phase of a step test.
// Which actions a change of state takes is ScreenChoreography's table; they
// are performed here, one by one, on the screen's widgets.
//
// Made by the screen that owns it, with what it works on; GUI thread only.
class TestStateScreens : public QObject
{
    Q_OBJECT

public:
    // What the states work on, all owned elsewhere and outliving this object.
    struct Context
    {
        // The screen the dialogs open over (their parent).
        QWidget *parent = nullptr;
        DataModell *model = nullptr;
        JogDial *jogDial = nullptr;
        // The screen's widgets the states show, hide and fill.
        QLabel *deviceNameLabel = nullptr;
        MeasurementValuesLabel *valuesLabel = nullptr;
        MeasurementParamsLabel *paramsLabel = nullptr;
        ChartLabel *chartLabel = nullptr;
        VanuParamLabel *timeLabel = nullptr;
        ResidVoltage *residVoltage = nullptr;
        PhaseStateWidget *phaseState = nullptr;
        TestPrepareDlg *prepareDlg = nullptr;
        // The voltage knob's timer, stopped when a test starts.
        QTimer *voltageTimer = nullptr;
        // The tan-delta pages: menus, tables and the Post page.
        TanDeltaScreens *tanDelta = nullptr;
        // What the screen is doing right now; the states keep stopping and
        // the HV-unit error state up to date.
        ScreenFlags *flags = nullptr;

        // What the screen does for the states.
        std::function<bool()> isRemoteControlled;
        std::function<void()> updateLinkMessages;
        std::function<void()> updateStartModeVisibility;
        std::function<void()> updateDeviceName;
        std::function<void()> safetyCircuitChanged;
        std::function<void(FirmwareInfoDlg *)> setFirmwareInfoDlg;
        std::function<void(const QString &)> handleAction;
        // The wheel on the running test's page with its HV off framed, an
        // editor left open closed unapplied.
        std::function<void()> frameHvOff;
        // All side menus (history, quick select, phase select) blocked or
        // free; testOver: blocked because only the result is still open.
        std::function<void(bool block, bool testOver)> blockSideMenus;
        std::function<void(int resultCode)> showHVUnitErrorDlg;
        std::function<void()> hvUnitErrorDlgClosed;
        // Hands a start the screen allows on.
        std::function<void()> handOnStart;
        // A question with Ok and Cancel; handle receives the dialog.
        std::function<QSharedPointer<MsgDialogObserver>(const TransObject &, QWidget **handle)>
                askQuestion;
        // The registered dialog of a handle; null once it has gone.
        std::function<QDialog *(QWidget *handle)> registeredDialog;
    };

    explicit TestStateScreens(Context context);
    ~TestStateScreens() override;

    void appStateChanged(eAppState oldState, eAppState newState);
    // Action "Zoom": the chart row between normal and zoomed.
    void doSwitchZoom();
    void acceptMeasurementParams();
    void rejectMeasurementParams();

    // Hides the waiting message held and holds the given one (empty: none).
    void setWaitDialog(const QSharedPointer<QDialog> &dialog);
    // A holder for setWaitDialog() that deletes the dialog later, or nothing
    // when the dialog has already gone by itself (a message once answered).
    static QSharedPointer<QDialog> holdDialog(QDialog *dialog);
    // A waiting message (category 9) held as the wait dialog; nothing while
    // remote-controlled.
    void showWaitMessage(const TransObject &text);
    // The cable values of the load detection (and the effective frequency
    // where the mode adapts it) in the parameter column.
    void showCableParameters();
    // The chart's type, axes and span for the test about to run.
    void setupTestChart();
    // Asks for the next phase of a step test to be connected; Ok starts it,
    // anything else cancels the test. An answer that comes after the state
    // has moved on does nothing.
    void askConnectPhase();

    QDialog *waitDialog() const { return m_waitDialog.data(); }
    TestResultDlg *resultDlg() const;
    TransferTestDataDlg *transferDlg() const;
    // The open confirmation of changed test parameters, or null.
    static QDialog *confirmDlg();
    // How long the result of a breakdown stays (5000 ms).
    void setResultSelfCloseMs(int ms) { m_resultSelfCloseMs = ms; }

signals:
    void sendAppEvent(eAppEvent event);
    void testFinished();
    void changeMeasurementName(QString name);
    // The remaining time of the state's time-out; the owner passes it in here
    // for the confirmation of changed parameters.
    void updateTimeoutTime(uint remainingMs);

private:
    // Between a notice kept above the panels and the panels.
    static constexpr int kPanelGap = 2;
    // Places a notice of the test's end above the phase panel and the
    // voltage display where it fits there (VanuDialog::setPreferredArea).
    void keepPanelsFree(VanuDialog *dialog) const;
    // One step of the screen's choreography (ScreenChoreography::actions).
    void performScreenAction(ScreenChoreography::Action action, eAppState oldState,
                             eAppState newState, const ScreenChoreography::Context &context);
    void enterHvUnitError();
    void showTestResult(int mode, bool remote);
    TestResultDlg *newResultDlg();
    void showConfirmDlg(int mode);
    void closeConfirmDlg();
    bool isZoomed() const;
    QString modePagePath(int mode, const QString &page) const;

    Context m_context;
    QSharedPointer<QDialog> m_waitDialog;
    // The dialog of m_waitDialog while it exists (it may go before its holder).
    QPointer<QDialog> m_waitDialogShown;
    QPointer<TestResultDlg> m_pResultDlg;
    QPointer<TransferTestDataDlg> m_pTransferDlg;
    // Counts the calls of appStateChanged: code after a local wait finds out
    // whether a newer state came in meanwhile.
    quint64 m_stateChangeCount = 0;
    int m_resultSelfCloseMs = 5000;
    // The test has ended: the phases are drawn earthed once the voltage
    // display holds the cable discharged, not while it still warns.
    bool m_groundWhenDischarged = false;
};
