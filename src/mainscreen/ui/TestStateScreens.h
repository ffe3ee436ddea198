#pragma once

#include "AppState.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class MainWindow;
class QDialog;
class TestResultDlg;
class TransObject;
class TransferTestDataDlg;

namespace ScreenChoreography {
enum class Action;
struct Context;
} // namespace ScreenChoreography

// The screens that follow a test through the application states: what the
// main window shows, hides, opens and closes on every change of state, the
// chart's set-up and zoom, the confirmation of changed test parameters, the
// waiting message and the question for the next phase of a step test.
// Which actions a change of state takes is ScreenChoreography's table; they
// are performed here, one by one, on the window's widgets.
//
// Owned by the main window and made with it; GUI thread only.
class TestStateScreens : public QObject
{
    Q_OBJECT

public:
    explicit TestStateScreens(MainWindow &window);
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

private:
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

    MainWindow &m_window; // owns this object
    QSharedPointer<QDialog> m_waitDialog;
    // The dialog of m_waitDialog while it exists (it may go before its holder).
    QPointer<QDialog> m_waitDialogShown;
    QPointer<TestResultDlg> m_pResultDlg;
    QPointer<TransferTestDataDlg> m_pTransferDlg;
    // Counts the calls of appStateChanged: code after a local wait finds out
    // whether a newer state came in meanwhile.
    quint64 m_stateChangeCount = 0;
    int m_resultSelfCloseMs = 5000;
};
