#pragma once

#include "AppState.h"
#include "ExtPortDevice.h"
#include "HVUnitParamType.h"
#include "MainWindowBase.h"
#include "MeasurementRecords.h"
#include "TanDeltaEvaluationTypes.h"
#include "TestBoostRecords.h"
#include "TestSettings.h"
#include "TransObject.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QAbstractItemModel>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

class ChartLabel;
class DataModell;
class HardwareInfoDlg;
class ISegment;
class MeasurementHistoryDlg;
class MeasurementParamsLabel;
class MeasurementValuesLabel;
class MsgDialogObserver;
class ParamLabel;
class PhaseStateWidget;
class QLabel;
class QuickSelectDlg;
class ResidVoltage;
class TanDeltaDlg;
class TestPrepareDlg;
class TestResultDlg;
class TopBar;
class TransferTestDataDlg;
class VanuListDlg;
class VanuParamLabel;

namespace ScreenChoreography {
enum class Action;
struct Context;
} // namespace ScreenChoreography

namespace ParameterEntry {
struct EntryInputs;
struct NumericEditor;
} // namespace ParameterEntry

// The device's main screen: the top bar, the chart row (parameter column,
// chart, value column), the mode title, the six parameter fields, the phase
// display, the voltage bar and the jog dial of the base, on a 640 x 480
// window. It follows the operating mode and the application state, opens the
// value editors of the jog dial and shows the HV unit's status and messages.
// GUI thread only.
//
// The class is kept in five source files, one per concern; the header keeps
// one section per file, in the order of the files below.
class MainWindow : public MainWindowBase
{
    Q_OBJECT

    // ---- frame (MainWindow.cpp) ----
    // ---- frame: construction, menus and action map ----
public:
    // Side-menu number of blockSideMenus() for the history, quick-select and
    // phase-select menus together.
    static constexpr int AllSideMenus = 4;

    // Works on the registered data model (a DataModell), which must exist.
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    DataModell *dataModel() const { return m_pDataModel; }

    void editConfiguration() override;
    // The device's history menu, made when first opened; null without a
    // history model.
    HistoryDlg *historyDlg() override;
    // The quick-select menu, made when first opened, with the operating
    // modes the menus were last built from.
    QuickSelectDlg *quickSelectDlg() override;
    // Opens the first value editor after a mode change: the voltage range
    // where the mode's first page offers it, else the voltage.
    void startParameterEntry();
    // Action "StartMode".
    void startMode();
    // Action "Quit".
    void quit();
    // The start entry is shown while the safety circuit is plausible and the
    // test boost is absent or ready with all inputs closed.
    void updateStartModeVisibility();
    // The top bar's link slot: the lost link and the HV-unit error state.
    void updateLinkMessages();
    void clearParameterLabels();
    // block: the side menu refuses to open with "ActionCurrentlyNotAllowed";
    // menu 0 to 3 one side menu, AllSideMenus the quick-select, phase-select
    // and history menus.
    void blockSideMenus(bool block, int menu);

    bool isModeReady() const { return m_modeReady; }
    bool isSetupRunning() const { return m_setupRunning; }
    bool isModeChanging() const { return m_modeChanging; }
    bool isStopping() const { return m_stopping; }

    TopBar *topBar() const { return m_pTopBar; }
    QLabel *deviceNameLabel() const { return m_pDeviceNameLabel; }
    ParamLabel *modeLabel() const { return m_pModeLabel; }
    VanuParamLabel *voltageLabel() const { return m_pVoltageLabel; }
    VanuParamLabel *timeLabel() const { return m_pTimeLabel; }
    VanuParamLabel *rangeLabel() const { return m_pRangeLabel; }
    VanuParamLabel *frequencyLabel() const { return m_pFrequencyLabel; }
    VanuParamLabel *levelsLabel() const { return m_pLevelsLabel; }
    VanuParamLabel *valuesPerLevelLabel() const { return m_pValuesPerLevelLabel; }
    PhaseStateWidget *phaseState() const { return m_pPhaseState; }
    MeasurementParamsLabel *paramsLabel() const { return m_pParamsLabel; }
    ChartLabel *chartLabel() const { return m_pChartLabel; }
    MeasurementValuesLabel *valuesLabel() const { return m_pValuesLabel; }
    ResidVoltage *residVoltage() const { return m_pResidVoltage; }
    // The tan-delta tables' dialog, made when first needed.
    TanDeltaDlg *tanDeltaDlg();
    TestPrepareDlg *prepareDlg() const { return m_pPrepareDlg; }
    // The HV source's status list, made when first shown (or asked for),
    // with the rows the HV unit reported until then.
    VanuListDlg *sourceStatusDlg();
    MeasurementHistoryDlg *measurementHistoryDlg();
    QTimer *voltageTimer() { return &m_voltageTimer; }

signals:
    void sendAppEvent(eAppEvent event);
    void testFinished();
    void changeMeasurementName(QString name);
    void changeMeasurementComment(QString file, QString comment);
    void updateHistoryData(QString path);
    void deleteMeasurements(QModelIndexList rows);
    void copyMeasurements(QModelIndexList rows);
    void updateTBDate(eExtPortDates date, QDateTime time);
    void setHVUnitParamValue(eHVUnitParamType type, quint64 value);
    void transferTanDeltaSummary();
    void refreshHVUnitParams(QList<eHVUnitParamType> types);
    void TestSettingsChanged();
    void updateTimeoutTime(uint remainingMs);
    void HVUnitParamChanged(eHVUnitParamType type, quint64 value);
    // The history menu's "copy all" and "delete all" choices.
    void copyAllMeasurements();
    void deleteAllMeasurements();

    // ---- frame: slots ----
public slots:
    void operatingModeChanged(OperatingModes::eOperatingMode mode) override;
    void closedPhaseSelectDlg() override;
    void configElementChanged();
    // The running test's live samples and periodic records. tanDeltaCount:
    // the running index of the record's tan-delta value, as the test data
    // counted it when the record was added.
    void updateMeasurementValues(const stMeasurementValues &values);
    void updatePeriodicMeasurementValues(const stPeriodicMeasurementValues &values,
                                         int tanDeltaCount);

protected:
    void keyPressEvent(QKeyEvent *event) override;

    // ---- frame: members ----
private:
    void registerActions();
    // Hands a start the window allows on to the action handler.
    void handOnStart();
    void addDeviceMenuEntries();
    // Gives the status list's row a text, kept for a list not made yet.
    void setSourceStatusRow(int row, const QString &text);
    // The modes quick select offers, now or when it is first made.
    void setQuickSelectModes(OperatingModes *modes);
    void layOut();

    DataModell *m_pDataModel = nullptr;

    TopBar *m_pTopBar = nullptr;
    QLabel *m_pDeviceNameLabel = nullptr;
    ParamLabel *m_pModeLabel = nullptr;
    VanuParamLabel *m_pVoltageLabel = nullptr;
    VanuParamLabel *m_pTimeLabel = nullptr;
    VanuParamLabel *m_pRangeLabel = nullptr;
    VanuParamLabel *m_pFrequencyLabel = nullptr;
    VanuParamLabel *m_pLevelsLabel = nullptr;
    VanuParamLabel *m_pValuesPerLevelLabel = nullptr;
    PhaseStateWidget *m_pPhaseState = nullptr;
    MeasurementParamsLabel *m_pParamsLabel = nullptr;
    ChartLabel *m_pChartLabel = nullptr;
    MeasurementValuesLabel *m_pValuesLabel = nullptr;
    ResidVoltage *m_pResidVoltage = nullptr;
    TanDeltaDlg *m_pTanDeltaDlg = nullptr;
    TestPrepareDlg *m_pPrepareDlg = nullptr;
    VanuListDlg *m_pSourceStatusDlg = nullptr;
    // The texts of the status list's three rows (the HV unit's status, its
    // error, the ignition pulse type).
    QString m_sourceStatusRows[3] = {QStringLiteral("Loading"), QStringLiteral("Loading"),
                                     QStringLiteral("Loading")};
    MeasurementHistoryDlg *m_pHistoryDlg = nullptr;
    // The operating modes the quick-select menu offers (null while the link
    // is down or before the first menu build), and the menu given them.
    OperatingModes *m_quickSelectModes = nullptr;
    QPointer<QuickSelectDlg> m_quickSelectFilled;

    // Single shot, 1000 ms at construction, timeout() -> voltageTimeout().
    QTimer m_voltageTimer;

    // The phase selection of the current operating mode is done.
    bool m_modeReady = false;
    // The value entries that follow a mode change run (finishValueEntry
    // clears it).
    bool m_setupRunning = false;
    // operatingModeChanged() runs.
    bool m_modeChanging = false;
    // The application state is TestSoftStop or TestFinalizing.
    bool m_stopping = false;
    // The link to the HV unit is down / the device is in its HV-unit error
    // state: the top bar says so, and no test can be started.
    bool m_linkDown = false;
    bool m_hvUnitErrorState = false;
    // Live samples since the value column was last written (it is written
    // with every second sample).
    quint16 m_sampleCounter = 0;
    // Counts mode changes: one that runs the phase selection finds out
    // afterwards whether a newer one came in meanwhile.
    quint64 m_modeChangeCount = 0;

    // ---- test-state screens (MainWindowStates.cpp) ----
    // ---- test-state screens: slots ----
public slots:
    void appStateChanged(eAppState oldState, eAppState newState);
    // Action "Zoom": the chart row between normal and zoomed.
    void doSwitchZoom();
    void acceptMeasurementParams();
    void rejectMeasurementParams();
    void voltageUpdate();

    // ---- test-state screens: operations ----
public:
    // Hides the waiting message held and holds the given one (empty: none).
    void setWaitDialog(const QSharedPointer<QDialog> &dialog);
    // A holder for setWaitDialog() that deletes the dialog later, or nothing
    // when the dialog has already gone by itself (a message once answered).
    static QSharedPointer<QDialog> holdDialog(QDialog *dialog);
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

    // ---- test-state screens: members ----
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

    QSharedPointer<QDialog> m_waitDialog;
    // The dialog of m_waitDialog while it exists (it may go before its holder).
    QPointer<QDialog> m_waitDialogShown;
    QPointer<TestResultDlg> m_pResultDlg;
    QPointer<TransferTestDataDlg> m_pTransferDlg;
    // Counts the calls of appStateChanged: code after a local wait finds out
    // whether a newer state came in meanwhile.
    quint64 m_stateChangeCount = 0;
    int m_resultSelfCloseMs = 5000;

    // ---- parameter menus and value entry (MainWindowEntry.cpp) ----
    // ---- parameter menus and value entry: data-model slots ----
public slots:
    void frequencyChanged(ulong frequency);
    void voltageChanged(long voltage);
    void voltageRangeChanged(long range);
    void voltagePolarityChanged(eVoltagePolarity polarity);
    void testTimeChanged(stTestTime time);
    void updateVoltagePolarity(eVoltagePolarity polarity);
    void actVoltageChanged(long voltage);
    void burnCurrentLimiterChanged(bool on);
    void voltageStepsChanged(unsigned char count);
    void valuesPerVoltageStepChanged(unsigned char count);
    void breakdownDetected(long voltage);
    // A value changed in the configuration editor: opening the device to
    // remote control from the network is answered with a plain warning.
    void configValueChanged(const QString &name);

    // ---- parameter menus and value entry: editors and toggles ----
public:
    void editVoltage();
    void editVoltageRange();
    void editTestTime();
    void editFrequency();
    void editDutyCycle();
    void editVoltageType();
    void editRampMode();
    void editCosRectType();
    void editVoltageFactor();
    void togglePolarity();
    void toggleBurnMode();
    // Ends the value entries that follow a mode change.
    void finishValueEntry();
    void updateModeTitle();
    void updateVoltageBarRange();
    void showVoltageType(int mode, eVoltageType type);
    void disconnectValueSelectedSignal();

    // ---- parameter menus and value entry: apply slots ----
private slots:
    void doSetFrequency(int value);
    void doSetVoltage(int value, bool final);
    void doSetVoltage(int value);
    void doSetVoltageType(int value);
    void doSetTestTime(int value);
    void doSetDutyCycle(int value);
    void doSetVoltageFactor(int value);
    void doSetVoltageRange(int value);
    void doSetVLFCosSynthReal(int value);
    void doSetVoltageSteps(int value);
    void doSetNumberOfValues(int value);
    void voltageTimeout();
    void doSetVoltageRampMode(int value);

    // ---- parameter menus and value entry: value editors ----
public:
    using ApplySlot = void (MainWindow::*)(int);
    // The data model's values an editor starts from.
    ParameterEntry::EntryInputs entryInputs() const;
    // Switches the dial to value entry, sets it up as the record says and
    // connects its valueSelected(int) to apply alone.
    void openNumericEditor(const ParameterEntry::NumericEditor &editor, ApplySlot apply);
    // A list of texts; the dial delivers the index of the chosen one. unit:
    // null leaves the unit text as it is.
    void openListEditor(const QStringList &entries, int start, const QString &wheelText,
                        const QString *unit, ApplySlot apply);
    // The voltage knob timer of the sheath modes closes the voltage editor
    // this long after the last value it applied (10000 ms; tests shorten
    // it). It must differ from the interval with which voltageUpdate()
    // starts the timer.
    void setVoltageKnobCloseInterval(int ms);

    // ---- parameter menus and value entry: members ----
private:
    void connectApplySlot(ApplySlot apply, bool followKnob);
    void stopVoltageKnob();
    // The entry of a function on the current mode's Pre page (subMenu: a
    // folder below it, with its "/"), when it is there and visible.
    ISegment *findPageSegment(const QString &subMenu, int function) const;

    int m_knobCloseMs = 10000;

    // ---- HV-unit status, safety and messages (MainWindowStatus.cpp) ----
    // ---- HV-unit status, safety and messages: slots ----
public slots:
    void safetyCircuitChanged();
    void communicationDown(bool down);
    void TestBoostStateChanged(stTBState oldState, stTBState newState);
    void showHistoryErrorDlg();
    void remoteControlled(bool on);
    void doShowHvUnitStatus(eHVUnitParamType type, quint64 value);
    // A password folder of the system menu was chosen: the configuration-bit
    // entries below the service folder are brought up to the data model's
    // value first (its first read of them reports no change).
    void unlockMenu(const QString &path) override;

private slots:
    void hvUnitErrorDlgClosed();
    void updateDeviceName();

    // ---- HV-unit status, safety and messages: operations ----
public:
    void showHVUnitErrorDlg(int resultCode);
    void fillHardwareInfo(HardwareInfoDlg *dialog) override;
    void updateSafetyCircuitMessages();
    // Flips configuration bits of the HV unit (parameter 20).
    void toggleConfigBit(quint64 mask);
    // Actions "LoadDetection", "H-Bridge", "LimitPwm", "TanDeltaCalibration".
    void toggleLoadDetection();
    void toggleHBridge();
    void toggleLimitPwm();
    void toggleTanDeltaCalibration();
    // Action "HvSourceStatus".
    void showHvSourceStatus();
    // Action "SetTBMaintDate".
    void setTBMaintDate();
    // Action "CalibrationMode".
    void openCalibrationDlg();
    // The full-screen notice shown while remote-controlled; null otherwise.
    QLabel *remoteControlLabel() const { return m_pRemoteControlLabel.data(); }

    // ---- HV-unit status, safety and messages: members ----
private:
    // The service menu ("/System/Password/Service/") and its ConfigBits menu.
    QString serviceMenuPath() const;
    QString configBitsMenuPath() const;

    // The open HV-unit error message; null when none is open.
    QSharedPointer<MsgDialogObserver> m_hvUnitErrorDlg;
    // Parentless (a window of its own over the whole screen); deleted with
    // the main window when it is still up.
    QSharedPointer<QLabel> m_pRemoteControlLabel;

    // ---- tan-delta pages (MainWindowTanDelta.cpp) ----
    // ---- tan-delta pages: slots ----
public slots:
    // Both give the chart label a new evaluation model for the data model's
    // current criterion.
    void evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion);
    void cableInsulationChanged(TanDelta::evaluation::eInsulationType type);
    // The answer to the oldest transferTanDeltaSummary() not yet answered.
    void finishedTransferTanDeltaSummary(bool ok);

private slots:
    void showTanDeltaPostMenu();
    void postTanDeltaModeBack();

    // ---- tan-delta pages: operations ----
public:
    // Actions "NumberOfLevels", "ValuesPerLevel", "SelectInsulationType",
    // "SelectStandard", "VoltageLevels", "Summary", "DataViewToggle",
    // "ExportTanDeltaSummary".
    void editNumberOfLevels();
    void editValuesPerLevel();
    void selectInsulationType();
    void selectStandard();
    void editVoltageLevels();
    void showTanDeltaSummary();
    void toggleDataView();
    void exportTanDeltaSummary();
    // The mode menus from the operating-mode table again, with the device's
    // own entries.
    void rebuildDeviceMenus();
    // The device's entries of the step test's pages (and the table toggle of
    // mode 21), and the DAC shot entry; a complete page is left as it is.
    void addTanDeltaPages();
    void addDacPage();
    void presentVoltageLevels();
    void checkTanDeltaSettings();
    // A waiting message (category 9) held as the wait dialog; nothing while
    // remote-controlled.
    void showWaitMessage(const TransObject &text);
    // Closes the summary when it is open (every change of the application
    // state does).
    void closeTanDeltaSummary();
    bool isTanDeltaSummaryOpen() const { return m_summaryModel != nullptr; }

    // ---- tan-delta pages: members ----
private:
    // The entries of the listed modes' pages, in the order of the table.
    void addDeviceEntries(const QList<int> &modes);
    void startSummaryTransfer(bool report);

    // The report flag (the export asked for a result message) of every
    // summary transfer still waiting for its answer, oldest first.
    QList<bool> m_summaryTransfers;
    // The waiting message of the summary transfers while it is up.
    QPointer<QDialog> m_summaryWaitDialog;
    // The summary's model while the summary is shown.
    QAbstractItemModel *m_summaryModel = nullptr;
};
