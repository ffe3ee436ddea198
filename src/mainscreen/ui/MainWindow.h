#pragma once

#include "AppState.h"
#include "ExtPortDevice.h"
#include "HVUnitParamType.h"
#include "MainWindowBase.h"
#include "MeasurementRecords.h"
#include "ScreenFlags.h"
#include "TanDeltaEvaluationTypes.h"
#include "TestBoostRecords.h"
#include "TestSettings.h"
#include "TransObject.h"

#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <memory>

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
class ServiceActions;
class TanDeltaScreens;
class TestPrepareDlg;
class TestStateScreens;
class TopBar;
class VanuParamLabel;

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
// The class is kept in three source files, one per concern; the header keeps
// one section per file, in the order of the files below. The screens that
// follow a test through its states (TestStateScreens) and the tan-delta pages
// (TanDeltaScreens) and the service-menu actions (ServiceActions) are objects
// of their own that the window owns; each is handed at construction the
// widgets and model it works on, the window's flags (ScreenFlags) and the
// few things the window does for it, and talks back through its own signals.
class MainWindow : public MainWindowBase
{
    Q_OBJECT

    // ---- frame (MainWindow.cpp) ----
    // ---- frame: construction, menus and action table ----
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
    // The knob's "StartMode" runs only when this allows it: the mode's phase
    // selection and value entries are done and the safety circuit allows a
    // start. In the step test it starts the next phase instead. A start it
    // refuses tells the operator why.
    bool mayStartFromMenu();
    // The operator's start refused: a warning with the reason (its key in
    // "InfoMessages") and a log line.
    void refuseStart(const QString &reasonKey, const QString &reason);
    // Action "Quit".
    void quit();
    // The start entry is shown while the safety circuit is plausible and the
    // test boost is absent or ready with all inputs closed.
    void updateStartModeVisibility();
    // The top bar's link slot: the lost link and the HV-unit error state.
    void updateLinkMessages();
    void clearParameterLabels();
    // block: the side menu refuses to open with "ActionCurrentlyNotAllowed",
    // or, once the test is over and only its result is still open,
    // "ActionNotAllowedAfterTest"; menu 0 to 3 one side menu, AllSideMenus
    // the quick-select, phase-select and history menus.
    void blockSideMenus(bool block, int menu, bool testOver = false);

    bool isModeReady() const { return m_modeReady; }
    bool isSetupRunning() const { return m_flags.setupRunning; }
    bool isModeChanging() const { return m_flags.modeChanging; }
    bool isStopping() const { return m_flags.stopping; }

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
    TestPrepareDlg *prepareDlg() const { return m_pPrepareDlg; }
    MeasurementHistoryDlg *measurementHistoryDlg();
    QTimer *voltageTimer() { return &m_voltageTimer; }
    TestStateScreens *stateScreens() const { return m_stateScreens.get(); }
    TanDeltaScreens *tanDeltaScreens() const { return m_tanDeltaScreens.get(); }
    ServiceActions *serviceActions() const { return m_serviceActions.get(); }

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
    // The running test's live samples and periodic records. Each is shown
    // with what it brings and with the mode and the test time as they were
    // announced before it (the test sequence announces them in the order it
    // sets them): nothing of a sample is read back from the data model,
    // which may already hold the next ones. tanDeltaCount: the running index
    // of the record's tan-delta value, as the test data counted it when the
    // record was added.
    void updateMeasurementValues(const stMeasurementValues &values);
    void updatePeriodicMeasurementValues(const stPeriodicMeasurementValues &values,
                                         int tanDeltaCount);
    // The running test's time as the test sequence sets it (at the start,
    // from the HV unit, for the burning phase); the time column counts down
    // from it.
    void effectiveTestTimeChanged(stTestTime time);
    // The voltage at the cable measured outside the run (the soft stop, the
    // discharge after the test), in mV: the voltage display alone.
    void cableVoltageMeasured(long voltage);
    // Handed to the test-state screens.
    void appStateChanged(eAppState oldState, eAppState newState);

protected:
    void keyPressEvent(QKeyEvent *event) override;

    // ---- frame: members ----
private:
    void registerActions();
    // Hands a start the window allows on to the action handler.
    void handOnStart();
    void addDeviceMenuEntries();
    // The modes quick select offers, now or when it is first made.
    void setQuickSelectModes(OperatingModes *modes);
    void layOut();
    // Puts a widget over the chart row, above the row's own widgets.
    void placeOverChartRow(QWidget *widget);
    // The helpers, each handed what it works on; their signals are passed on
    // as the window's.
    void makeServiceActions();
    void makeTanDeltaScreens();
    void makeStateScreens();

    DataModell *m_pDataModel = nullptr;
    std::unique_ptr<TestStateScreens> m_stateScreens;
    std::unique_ptr<TanDeltaScreens> m_tanDeltaScreens;
    std::unique_ptr<ServiceActions> m_serviceActions;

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
    TestPrepareDlg *m_pPrepareDlg = nullptr;
    MeasurementHistoryDlg *m_pHistoryDlg = nullptr;
    // The operating modes the quick-select menu offers (null while the link
    // is down or before the first menu build), and the menu given them.
    OperatingModes *m_quickSelectModes = nullptr;
    QPointer<QuickSelectDlg> m_quickSelectFilled;

    // Single shot, 1000 ms at construction, timeout() -> voltageTimeout().
    QTimer m_voltageTimer;

    // The phase selection of the current operating mode is done.
    bool m_modeReady = false;
    // What the window is doing right now, read by its helpers.
    ScreenFlags m_flags;
    // The link to the HV unit is down: the top bar says so, and no test can
    // be started.
    bool m_linkDown = false;
    // Live samples since the value column was last written (it is written
    // with every second sample).
    quint16 m_sampleCounter = 0;
    // Held from their announcements for the samples and records that follow:
    // the operating mode (operatingModeChanged) with the kind of its periodic
    // records, and the effective test time in ms (effectiveTestTimeChanged).
    int m_mode = 0;
    int m_periodicKind = 0;
    quint32 m_effectiveTestTimeMs = 0;
    // Counts mode changes: one that runs the phase selection finds out
    // afterwards whether a newer one came in meanwhile.
    quint64 m_modeChangeCount = 0;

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
    // The voltage knob moved: the voltage timer runs again.
    void voltageUpdate();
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
    void showHistoryErrorDlg(int outcome);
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
    // The notice shown while remote-controlled; null otherwise. It covers
    // the chart row, which is the client's then, and leaves the top bar, the
    // phases, the voltage display and the knob's ring in view: whoever stands
    // at the cable sees that it is live.
    QLabel *remoteControlLabel() const { return m_pRemoteControlLabel.data(); }

    // ---- HV-unit status, safety and messages: members ----
private:
    // Under remote control: the wheel frames the running test's HV off,
    // which a push takes; the windows open at the take-over are held.
    bool isHvOffFramed() const;
    void hvOffFromTheWheel();
    // The wheel on the running test's page, its HV off framed; an editor the
    // panel had open goes unapplied.
    void frameRunningTestHvOff();
    // The set-up belongs to the client: an open editor goes unapplied and
    // the set-up of the mode ends, so that Start after the release starts
    // the mode as the client left it.
    void handSetupToClient();
    void holdOpenWindows();
    void releaseHeldWindows();
    // The service menu ("/System/Password/Service/") and its ConfigBits menu.
    QString serviceMenuPath() const;
    QString configBitsMenuPath() const;

    // The open HV-unit error message; null when none is open.
    QSharedPointer<MsgDialogObserver> m_hvUnitErrorDlg;
    // A child of this window, over the chart row (placeOverChartRow).
    QPointer<QLabel> m_pRemoteControlLabel;
    // Windows put away while a remote client holds control, shown again
    // when it gives control back.
    QList<QPointer<QWidget>> m_heldWindows;
};
