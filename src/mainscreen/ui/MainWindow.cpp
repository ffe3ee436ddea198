/*
 * Builds the device's main screen and routes what happens on it. The constructor creates the
 * widgets, then three helper objects for service actions, tan-delta screens and test states, and
 * finally the layout, menu entries and action table, each step relying on the ones before.
 * Requests from the dialogs and helpers leave as the window's own signals, while changes of mode,
 * state and measured values come in through its slots. A mode change clears the old display, runs
 * the phase selection and goes on in closedPhaseSelectDlg() to the parameter editors. The window
 * and two of the helpers share m_flags by pointer, so a flag set during a mode change is seen by
 * them at once. Samples are drawn from cached mode data, and under remote control most of that
 * drawing is skipped.
 */
#include "MainWindow.h"

#include "ActionTable.h"
#include "ChartLabel.h"
#include "DataModell.h"
#include "DevicePictures.h"
#include "FontSizes.h"
#include "Inactive.h"
#include "JogDial.h"
#include "IPhaseSelect.h"
#include "Logging.h"
#include "MeasurementHistoryDlg.h"
#include "MeasurementHistoryModel.h"
#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"
#include "OpModeFunctions.h"
#include "ParamLabel.h"
#include "PeriodicValues.h"
#include "PhaseSelectDlg.h"
#include "PhaseStateWidget.h"
#include "PlotChart.h"
#include "ProgramEnd.h"
#include "QuickSelectDlg.h"
#include "RemoteControlSettings.h"
#include "ResidVoltage.h"
#include "ServiceActions.h"
#include "TanDeltaScreens.h"
#include "TestPrepareDlg.h"
#include "TestSettings.h"
#include "TestStateScreens.h"
#include "TopBar.h"
#include "ValuesModel.h"
#include "ValueTexts.h"
#include "VanuImage.h"
#include "VanuParamLabel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidgetItem>

#include <algorithm>
#include <utility>
#include <limits>

namespace {

constexpr int kMenuPriority = 12;

// Parameter ids (pictures) of the fields whose picture follows the mode;
// Keep leaves a field as it is.
constexpr int Keep = -1;

// One picture id for each of the four labels whose picture depends on the mode. The order of the
// members is the order of the brace lists in labelIdsOf(), so moving one here silently swaps
// pictures there.
struct ModeLabelIds
{
    int voltage;
    int time;
    int range;
    int levels;
};

// Picks the picture set of a mode. A field returned as Keep shows what an earlier mode left: after
// OM_DAC the range label has id 24, a change to OM_TanDeltaStepTest leaves that 24 alone, and a
// mode of the default case sets it to 2.
ModeLabelIds labelIdsOf(int mode)
{
    switch (mode) {
    case OperatingModes::OM_DAC:
        return {0, 1, 24, 25};
    case OperatingModes::OM_SheathTest:
    case OperatingModes::OM_SheathPinpointing:
        return {0, 1, 24, Keep};
    case OperatingModes::OM_TanDeltaStepTest:
        return {19, 20, Keep, 21};
    default:
        return {0, 1, 2, 25};
    }
}

void setId(VanuParamLabel *label, int id)
{
    if (id != Keep)
        label->setParameterId(id);
}

// The path ends in a slash because callers append segment names to it and because the dial's paths
// are compared with it as whole strings.
QString servicePath(const DataModell *model, SystemFunctions::eSysFunc function)
{
    return model->getSystemFunctions()->getFullPath(function) + QLatin1Char('/');
}

} // namespace

// Makes the history menu on first use and returns the same object afterwards. Without a
// MeasurementHistoryModel it returns null and stores nothing, so a later call tries again; callers
// must be ready for null.
HistoryDlg *MainWindow::historyDlg()
{
    if (m_pHistoryDlg)
        return m_pHistoryDlg;
    auto *history = qobject_cast<MeasurementHistoryModel *>(m_pDataModel->getHistoryModel());
    if (!history)
        return nullptr;
    m_pHistoryDlg = new MeasurementHistoryDlg(history, this);
    // The base class gets the pointer too, so that the frame and this class work on one and the
    // same dialog.
    setHistoryDlg(m_pHistoryDlg);
    // These connections join signal to signal: the window emits its own signal with the same
    // arguments, and listeners can connect to the window before the dialog exists.
    connect(m_pHistoryDlg, &MeasurementHistoryDlg::updateHistoryData, this,
            &MainWindow::updateHistoryData);
    connect(m_pHistoryDlg, &MeasurementHistoryDlg::deleteMeasurements, this,
            &MainWindow::deleteMeasurements);
    connect(m_pHistoryDlg, &MeasurementHistoryDlg::copyMeasurements, this,
            &MainWindow::copyMeasurements);
    connect(m_pHistoryDlg, &MeasurementHistoryDlg::changeMeasurementComment, this,
            &MainWindow::changeMeasurementComment);
    connect(m_pHistoryDlg, &MeasurementHistoryDlg::copyAllMeasurementsRequested, this,
            &MainWindow::copyAllMeasurements);
    connect(m_pHistoryDlg, &MeasurementHistoryDlg::deleteAllMeasurementsRequested, this,
            &MainWindow::deleteAllMeasurements);
    return m_pHistoryDlg;
}

// The base class supplies the dialog; this override adds the mode list the first time it sees that
// dialog. m_quickSelectFilled remembers which object was filled, so repeated calls do not set the
// list again, but a different dialog object would be filled anew.
QuickSelectDlg *MainWindow::quickSelectDlg()
{
    QuickSelectDlg *dialog = MainWindowBase::quickSelectDlg();
    if (dialog && dialog != m_quickSelectFilled) {
        dialog->setOperatingModes(m_quickSelectModes);
        m_quickSelectFilled = dialog;
    }
    return dialog;
}

void MainWindow::setQuickSelectModes(OperatingModes *modes)
{
    // A quick-select menu not made yet takes the modes when it is.
    m_quickSelectModes = modes;
    // Once a dialog has been filled, quickSelectDlg() no longer passes the modes on, so a later
    // change of the list has to reach the dialog from here.
    if (m_quickSelectFilled)
        m_quickSelectFilled->setOperatingModes(modes);
}

// Gives the history dialog under its device type. The call to historyDlg() is there for its side
// effect of creating the dialog; the result is null when there is no suitable history model.
MeasurementHistoryDlg *MainWindow::measurementHistoryDlg()
{
    historyDlg();
    return m_pHistoryDlg;
}

MainWindow::MainWindow(QWidget *parent)
    : MainWindowBase()
{
    // The flags are handed over explicitly because QWidget's setParent() without them resets the
    // window flags.
    if (parent)
        setParent(parent, windowFlags());
    // The cast gives null both when no model is registered and when it is of another type. The
    // rest of the class uses m_pDataModel without asking again, which is why the constructor
    // cannot go on without it.
    m_pDataModel = qobject_cast<DataModell *>(getDataModel());
    if (!m_pDataModel) {
        // The start-up makes the data model before the GUI object.
        logRecord(LL_Fatal, "FATAL", QStringLiteral("No device data model registered"), -1,
                  "MainWindow", "MainWindow");
        qFatal("MainWindow: no device data model registered");
    }
    // Needs the data model, and must come before addDeviceMenuEntries() and registerActions(),
    // which both take the raw pointer of the object made here.
    makeServiceActions();
    // The device's own menu and status pictures, before the first entry
    // that shows one.
    initDevicePictures();
    setWindowTitle(QStringLiteral("Main screen"));

    // Constructed with the window as parent, the grid becomes the window's layout. layOut() and
    // placeOverChartRow() fetch it again through layout() with a static_cast, so the window's
    // layout has to stay a QGridLayout.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(6);

    // The history side menu is made when first opened (historyDlg()).
    if (!qobject_cast<MeasurementHistoryModel *>(m_pDataModel->getHistoryModel())) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("No history model: the history menu stays empty"), -1,
                  "MainWindow", "MainWindow");
    }

    m_pPhaseState = new PhaseStateWidget(this, 3);
    FontSizes::setFont(2, m_pPhaseState);
    connect(this, &MainWindowBase::updatePhases, m_pPhaseState, &PhaseStateWidget::updatePhases);

    m_pDeviceNameLabel = new QLabel(this);
    m_pDeviceNameLabel->setContentsMargins(0, 0, 0, 0);
    FontSizes::setFont(1, m_pDeviceNameLabel);
    m_pTopBar = new TopBar(this, true, false, true);
    m_pTopBar->setSideWidgetMode(1);
    FontSizes::setFont(5, m_pTopBar);
    m_pTopBar->setLeftWidget(m_pDeviceNameLabel);

    m_pModeLabel = new ParamLabel(this);
    m_pFrequencyLabel = new VanuParamLabel(3);
    m_pVoltageLabel = new VanuParamLabel(0);
    m_pTimeLabel = new VanuParamLabel(1);
    m_pRangeLabel = new VanuParamLabel(2);
    m_pLevelsLabel = new VanuParamLabel(21);
    m_pValuesPerLevelLabel = new VanuParamLabel(22);
    // These labels are constructed without a parent. Setting it here makes them children of the
    // window, which then deletes them with itself.
    for (VanuParamLabel *label : {m_pFrequencyLabel, m_pVoltageLabel, m_pTimeLabel, m_pRangeLabel,
                                  m_pLevelsLabel, m_pValuesPerLevelLabel})
        label->setParent(this);

    // The tan-delta tables' dialog and the quick-select menu are made on
    // first use (TanDeltaScreens::tanDeltaDlg(), quickSelectDlg()): Idle
    // shows neither.

    m_pValuesLabel = new MeasurementValuesLabel(this);
    m_pValuesLabel->setBackgroundColor(QColor(QStringLiteral("#DCF2E0")));
    m_pValuesLabel->setFixedWidth(140);
    m_pParamsLabel = new MeasurementParamsLabel(this);
    m_pParamsLabel->setBackgroundColor(QColor(QStringLiteral("#DCF2E0")));
    m_pParamsLabel->setFixedWidth(140);

    m_pChartLabel = new ChartLabel(this);
    m_pChartLabel->hideAll();
    auto *values =
            new TanDelta::ValuesModel(nullptr, m_pDataModel->configSwitches()->isDevelopmentMode());
    m_pChartLabel->setValuesModel(values);
    // The values model listens to the data model directly and not through this window. It
    // therefore receives the periodic records also while the window's own slot returns early under
    // remote control.
    connect(m_pDataModel, &DataModell::appStateChanged, values,
            &TanDelta::ValuesModel::appStateChanged);
    connect(m_pDataModel, &DataModell::updatePeriodicMeasurementValues, values,
            &TanDelta::ValuesModel::updatePeriodicMeasurementValues);
    connect(m_pDataModel, &DataModell::decayBreakdownDetected, this,
            &MainWindow::breakdownDetected);
    connect(m_pDataModel, &DataModelBase::configChanged, this, &MainWindow::configValueChanged);

    m_pResidVoltage = new ResidVoltage(this);
    m_pResidVoltage->setDisplayMode(2);

    m_pPrepareDlg = new TestPrepareDlg(this);
    connect(this, &MainWindow::updateTimeoutTime, m_pPrepareDlg, &TestPrepareDlg::setTimeoutMs);

    // The helpers, once the widgets they are handed exist.
    makeTanDeltaScreens();
    // Comes second because it hands the pointer of the tan-delta screens on. The reverse
    // dependency is a set of callbacks that look up m_stateScreens when called, so none of them
    // may run before this line has finished.
    makeStateScreens();
    connect(m_pPrepareDlg, &QDialog::rejected, m_stateScreens.get(),
            &TestStateScreens::rejectMeasurementParams);

    // Places widgets created above, so a new widget for the grid has to be constructed before this
    // call.
    layOut();

    connect(this, &MainWindowBase::languageChanged, m_pResidVoltage,
            &ResidVoltage::languageChanged);
    connect(this, &MainWindowBase::languageChanged, m_pTopBar, &TopBar::languageChanged);
    connect(this, &MainWindowBase::languageChanged, m_pPrepareDlg,
            &TestPrepareDlg::languageChanged);

    // Needs the service actions for the menu's signal.
    addDeviceMenuEntries();

    // A single-shot timer: each start leads to one voltageTimeout() after 1000 ms, and starting it
    // again while it runs begins the second anew. The state screens hold a pointer to it, and a
    // mode change stops it.
    m_voltageTimer.setInterval(1000);
    m_voltageTimer.setSingleShot(true);
    connect(&m_voltageTimer, &QTimer::timeout, this, &MainWindow::voltageTimeout);
    m_flags.modeChanging = false;
    m_flags.stopping = false;
    // What a sample is shown with until the next announcements.
    m_mode = int(m_pDataModel->getOperatingMode());
    // The mode and the kind of its periodic values are kept as a pair, here and in
    // operatingModeChanged(). If one were updated alone, records would be written into the wrong
    // fields of the value column.
    m_periodicKind = periodic::kindOfMode(m_mode);
    m_effectiveTestTimeMs =
            quint32(m_pDataModel->settingsView()->getEffectiveTestTime().milliseconds);

    // The registered functions capture the helpers' raw pointers, so the helpers must exist by now
    // and must not be replaced later.
    registerActions();

    // Qt calls the slots of a signal in the order in which they were connected, so the order of
    // this connection and the next decides which of them handles a new value first.
    connect(this, &MainWindow::HVUnitParamChanged, this, &MainWindow::doShowHvUnitStatus);
    // After the status display, as when the calibration dialog listened to
    // the window itself.
    connect(this, &MainWindow::HVUnitParamChanged, m_serviceActions.get(),
            &ServiceActions::HVUnitParamChanged);

    // The HV source's status list is made when first shown
    // (ServiceActions::sourceStatusDlg()).
}

MainWindow::~MainWindow()
{
    // Cuts all receivers off from the window's signals first, so that nothing emitted during the
    // teardown reaches them. Connections in which the window is the receiver are not affected by
    // this call.
    disconnect(this, nullptr, nullptr, nullptr);
    m_voltageTimer.stop();
    // The entries run on the objects below, which go before the frame.
    ActionTable::instance().removeOwner(this);
}

// The helper gets its surroundings as a Context of pointers and callbacks and needs no knowledge
// of this class. The callbacks capture the window, which is sound because the window owns the
// helper through a unique_ptr and so outlives it.
void MainWindow::makeServiceActions()
{
    ServiceActions::Context service;
    service.parent = this;
    service.model = m_pDataModel;
    service.jogDial = jogDial();
    service.showMessage = [this](MessageCategories category, const TransObject &text,
                                 bool cancelButton, bool okButton) {
        return showMessageDlg(category, text, cancelButton, okButton);
    };
    m_serviceActions = std::make_unique<ServiceActions>(std::move(service));
    connect(m_serviceActions.get(), &ServiceActions::setHVUnitParamValue, this,
            &MainWindow::setHVUnitParamValue);
    connect(m_serviceActions.get(), &ServiceActions::refreshHVUnitParams, this,
            &MainWindow::refreshHVUnitParams);
    connect(m_serviceActions.get(), &ServiceActions::updateTBDate, this, &MainWindow::updateTBDate);
}

// Has to run after the chart label is made and before makeStateScreens(). Like the other helpers,
// the object talks back through callbacks and through signals that the window repeats as its own.
void MainWindow::makeTanDeltaScreens()
{
    TanDeltaScreens::Context tanDelta;
    tanDelta.parent = this;
    tanDelta.model = m_pDataModel;
    tanDelta.jogDial = jogDial();
    tanDelta.chartLabel = m_pChartLabel;
    // A pointer and not a copy: the state screens get the same address, so the helpers and the
    // window see each other's changes at once.
    tanDelta.flags = &m_flags;
    tanDelta.isRemoteControlled = [this] { return isRemoteControlled(); };
    tanDelta.setQuickSelectModes = [this](OperatingModes *modes) { setQuickSelectModes(modes); };
    // The message shown for the tan-delta screens has an OK button and no cancel button.
    tanDelta.showMessage = [this](MessageCategories category, const QList<TransObject> &texts) {
        return showMessageDlg(category, texts, false, true);
    };
    // The test-state screens hold the waiting message; they are made below.
    tanDelta.showWaitMessage = [this](const TransObject &text) {
        m_stateScreens->showWaitMessage(text);
    };
    tanDelta.waitDialog = [this] { return m_stateScreens->waitDialog(); };
    // Passes an empty shared pointer, which ends the share of the dialog held through the previous
    // one; the dialog lives on only as long as somebody else holds a share.
    tanDelta.dropWaitDialog = [this] { m_stateScreens->setWaitDialog(QSharedPointer<QDialog>()); };
    tanDelta.setVoltageSteps = [this](int value) { doSetVoltageSteps(value); };
    tanDelta.setValuesPerLevel = [this](int value) { doSetNumberOfValues(value); };
    m_tanDeltaScreens = std::make_unique<TanDeltaScreens>(std::move(tanDelta));
    connect(m_tanDeltaScreens.get(), &TanDeltaScreens::sendAppEvent, this,
            &MainWindow::sendAppEvent);
    connect(m_tanDeltaScreens.get(), &TanDeltaScreens::transferTanDeltaSummary, this,
            &MainWindow::transferTanDeltaSummary);
}

// Hands the state screens the widgets they work on. These pointers are taken once, so each widget
// has to exist before this call and stay the same object afterwards.
void MainWindow::makeStateScreens()
{
    TestStateScreens::Context states;
    states.parent = this;
    states.model = m_pDataModel;
    states.jogDial = jogDial();
    states.deviceNameLabel = m_pDeviceNameLabel;
    states.valuesLabel = m_pValuesLabel;
    states.paramsLabel = m_pParamsLabel;
    states.chartLabel = m_pChartLabel;
    states.timeLabel = m_pTimeLabel;
    states.residVoltage = m_pResidVoltage;
    states.phaseState = m_pPhaseState;
    states.prepareDlg = m_pPrepareDlg;
    states.voltageTimer = &m_voltageTimer;
    states.tanDelta = m_tanDeltaScreens.get();
    states.flags = &m_flags;
    states.isRemoteControlled = [this] { return isRemoteControlled(); };
    states.updateLinkMessages = [this] { updateLinkMessages(); };
    states.updateStartModeVisibility = [this] { updateStartModeVisibility(); };
    states.updateDeviceName = [this] { updateDeviceName(); };
    states.safetyCircuitChanged = [this] { safetyCircuitChanged(); };
    states.setFirmwareInfoDlg = [this](FirmwareInfoDlg *dialog) { setFirmwareInfoDlg(dialog); };
    states.handleAction = [this](const QString &path) { handleAction(path); };
    states.frameHvOff = [this] { frameRunningTestHvOff(); };
    // The helper has no choice of a single menu: its request goes to all side menus, and it
    // decides only on blocking and on the wording.
    states.blockSideMenus = [this](bool block, bool testOver) {
        blockSideMenus(block, AllSideMenus, testOver);
    };
    states.showHVUnitErrorDlg = [this](int resultCode) { showHVUnitErrorDlg(resultCode); };
    states.hvUnitErrorDlgClosed = [this] { hvUnitErrorDlgClosed(); };
    states.handOnStart = [this] { handOnStart(); };
    // Shows both the cancel and the OK button, unlike the tan-delta messages. The handle is passed
    // through so that the helper can refer to the dialog while it is open.
    states.askQuestion = [this](const TransObject &text, QWidget **handle) {
        return showMessageDlg(MC_Info, text, true, true, handle);
    };
    states.registeredDialog = [this](QWidget *handle) { return registeredDialog(handle); };
    m_stateScreens = std::make_unique<TestStateScreens>(std::move(states));
    connect(m_stateScreens.get(), &TestStateScreens::sendAppEvent, this, &MainWindow::sendAppEvent);
    connect(m_stateScreens.get(), &TestStateScreens::testFinished, this, &MainWindow::testFinished);
    connect(m_stateScreens.get(), &TestStateScreens::changeMeasurementName, this,
            &MainWindow::changeMeasurementName);
    connect(this, &MainWindow::updateTimeoutTime, m_stateScreens.get(),
            &TestStateScreens::updateTimeoutTime);
}

namespace {

// Used both for the chart row and for what placeOverChartRow() lays on top of it; the two must
// name the same cell or the overlay would miss the chart.
constexpr int kChartRow = 1;
constexpr int kColumns = 5;

} // namespace

void MainWindow::layOut()
{
    auto *grid = static_cast<QGridLayout *>(layout());
    grid->addWidget(m_pTopBar, 0, 0, 1, kColumns);
    // The three parts of the chart row share a nested horizontal layout. When the columns at the
    // sides are hidden, their width goes to the chart without any change to the grid's columns.
    auto *chartRow = new QHBoxLayout();
    chartRow->addWidget(m_pParamsLabel);
    chartRow->addWidget(m_pChartLabel);
    chartRow->addWidget(m_pValuesLabel);
    grid->addLayout(chartRow, kChartRow, 0, 1, kColumns);
    grid->addWidget(m_pModeLabel, 2, 0, 1, 2);
    // The dial fills the middle column over rows 2 to 5, with the parameter labels to its left and
    // the phase and voltage displays to its right.
    grid->addWidget(jogDial(), 2, 2, 4, 1);
    grid->addWidget(m_pPhaseState, 2, 3, 2, 2);
    grid->addWidget(m_pVoltageLabel, 3, 0, 1, 1);
    grid->addWidget(m_pRangeLabel, 3, 1, 1, 1);
    grid->addWidget(m_pTimeLabel, 4, 0, 1, 1);
    grid->addWidget(m_pFrequencyLabel, 4, 1, 1, 1);
    grid->addWidget(m_pResidVoltage, 4, 3, 2, 2);
    grid->addWidget(m_pLevelsLabel, 5, 0, 1, 1);
    grid->addWidget(m_pValuesPerLevelLabel, 5, 1, 1, 1);
    // The stretch factors add up to 7, so the chart row gets about 3/7 of the height to be shared
    // out and the four rows below about 1/7 each, within the widgets' size limits. The top bar
    // with 0 keeps to the height it needs.
    const int rowStretch[6] = {0, 3, 1, 1, 1, 1};
    for (int row = 0; row < 6; ++row)
        grid->setRowStretch(row, rowStretch[row]);
    // The dial's column has stretch 0 and takes only the width it needs, while the four others
    // share the rest equally and so keep the dial centred as far as their contents allow.
    const int columnStretch[5] = {1, 1, 0, 1, 1};
    for (int column = 0; column < 5; ++column)
        grid->setColumnStretch(column, columnStretch[column]);
}

void MainWindow::placeOverChartRow(QWidget *widget)
{
    // The grid keeps it on the row whatever the row's widgets do (a zoom
    // hides two of them).
    static_cast<QGridLayout *>(layout())->addWidget(widget, kChartRow, 0, 1, kColumns);
    // Several widgets may occupy the same grid cells; the stacking order decides which is seen,
    // and raise() puts this one on top of its siblings.
    widget->raise();
}

// Adds the entries to the dial; what they do is bound by name in registerActions(). The segment
// names here and the action names there have to match to the letter, or a choice finds no
// function.
void MainWindow::addDeviceMenuEntries()
{
    JogDial *dial = jogDial();
    const QString hidden = servicePath(m_pDataModel, SystemFunctions::QRX);
    const QString service = servicePath(m_pDataModel, SystemFunctions::Service);
    const QString configBits = service + QStringLiteral("ConfigBits/");
    const auto platform = [](const char *name) {
        return VanuImage(QString::fromLatin1(name), VanuImage::PlatformBundle, false);
    };
    const auto device = [](const char *name) {
        return VanuImage(QString::fromLatin1(name), VanuImage::DeviceBundle, false);
    };
    dial->addActionSegment(hidden, QStringLiteral("RebootHVUnit"), platform("hardwareoptions.png"),
                           -1, kMenuPriority);
    dial->addActionSegment(hidden, QStringLiteral("HvSourceStatus"), device("battery.png"), -1,
                           kMenuPriority);
    dial->addActionSegment(service, QStringLiteral("SetTBMaintDate"),
                           platform("hardwareoptions.png"), -1, kMenuPriority);
    // A segment that opens a submenu: the path given as its target is the one under which the
    // following entries are added.
    dial->addSegment(service, QStringLiteral("ConfigBits"), device("config.png"), configBits, false,
                     false, -1, true, kMenuPriority);
    dial->addActionSegment(configBits, QStringLiteral("LoadDetection"), device("ld_off.png"), -1,
                           kMenuPriority);
    dial->addActionSegment(configBits, QStringLiteral("H-Bridge"), device("hb_off.png"), -1,
                           kMenuPriority);
    dial->addActionSegment(configBits, QStringLiteral("LimitPwm"), device("limit_pwm.png"), -1,
                           kMenuPriority);
    dial->addActionSegment(configBits, QStringLiteral("TanDeltaCalibration"),
                           device("tand_calib.png"), -1, kMenuPriority);
    // The configuration-bit entries follow the HV unit's value; until one was
    // read (all ones) they stay hidden.
    doShowHvUnitStatus(HVP_VlfSettings, quint64(m_pDataModel->getHVUnitParam(HVP_VlfSettings)));
    dial->setSegmentState(configBits, QStringLiteral("TanDeltaCalibration"), 0);
    ServiceActions *actions = m_serviceActions.get();
    // Tells the service actions when the dial has changed to the configuration-bit menu. The
    // comparison is exact, including the closing slash.
    connect(dial, qOverload<const QString &>(&JogDial::changedSegmentArray), actions,
            [actions, configBits](const QString &path) {
                if (path == configBits)
                    actions->configBitsMenuShown();
            });
    dial->setFrameSelectEnabled(true);
}

void MainWindow::registerActions()
{
    // Into the process's table beside the frame's entries: an entry of the
    // same name (CalibrationMode) is replaced. The action handler carries
    // out "StartMode"; the knob's choice of it passes the window's guard.
    const auto function = [](int id) { return OpModeFunctions::getFunctionName(id); };
    TestStateScreens *states = m_stateScreens.get();
    TanDeltaScreens *tanDelta = m_tanDeltaScreens.get();
    // Binds a name to a member function of the tan-delta screens. The helper's pointer and the
    // member pointer are captured by value, because the stored function is called long after this
    // method's locals are gone.
    const auto tanDeltaAction = [this, tanDelta](const char *name, void (TanDeltaScreens::*run)()) {
        registerAction(QString::fromLatin1(name), [tanDelta, run] { (tanDelta->*run)(); });
    };
    registerAction(function(OpModeFunctions::Voltage), &MainWindow::editVoltage);
    registerAction(function(OpModeFunctions::VoltageRange), &MainWindow::editVoltageRange);
    registerAction(function(OpModeFunctions::Frequency), &MainWindow::editFrequency);
    registerAction(function(OpModeFunctions::VoltageType), &MainWindow::editVoltageType);
    registerAction(function(OpModeFunctions::TestTime), &MainWindow::editTestTime);
    registerAction(function(OpModeFunctions::Polarity), &MainWindow::togglePolarity);
    registerAction(function(OpModeFunctions::DutyCycle), &MainWindow::editDutyCycle);
    registerAction(function(OpModeFunctions::Zoom), [states] { states->doSwitchZoom(); });
    registerAction(function(OpModeFunctions::Ramp), &MainWindow::editRampMode);
    registerAction(function(OpModeFunctions::BurnMode), &MainWindow::toggleBurnMode);
    // The guard runs mayStartFromMenu() and is entered under this window as its owner, as it uses
    // members of the window.
    ActionTable::instance().setMenuGuard(function(OpModeFunctions::StartMode), this,
                                         [this] { return mayStartFromMenu(); });
    ServiceActions *service = m_serviceActions.get();
    const auto serviceAction = [this, service](const QString &name, void (ServiceActions::*run)()) {
        registerAction(name, [service, run] { (service->*run)(); });
    };
    // The name is asked from the system functions and not written out, since replacing the frame's
    // entry works only if both names are equal.
    serviceAction(m_pDataModel->getSystemFunctions()->getName(SystemFunctions::CalibrationMode),
                  &ServiceActions::openCalibrationDlg);
    tanDeltaAction("ExportTanDeltaSummary", &TanDeltaScreens::exportTanDeltaSummary);
    registerAction(QStringLiteral("CosRect Type"), &MainWindow::editCosRectType);
    serviceAction(QStringLiteral("SetTBMaintDate"), &ServiceActions::setTBMaintDate);
    tanDeltaAction("NumberOfLevels", &TanDeltaScreens::editNumberOfLevels);
    tanDeltaAction("ValuesPerLevel", &TanDeltaScreens::editValuesPerLevel);
    tanDeltaAction("SelectInsulationType", &TanDeltaScreens::selectInsulationType);
    tanDeltaAction("SelectStandard", &TanDeltaScreens::selectStandard);
    tanDeltaAction("Summary", &TanDeltaScreens::showTanDeltaSummary);
    tanDeltaAction("DataViewToggle", &TanDeltaScreens::toggleDataView);
    tanDeltaAction("VoltageLevels", &TanDeltaScreens::editVoltageLevels);
    serviceAction(QStringLiteral("HvSourceStatus"), &ServiceActions::showHvSourceStatus);
    serviceAction(QStringLiteral("LoadDetection"), &ServiceActions::toggleLoadDetection);
    serviceAction(QStringLiteral("H-Bridge"), &ServiceActions::toggleHBridge);
    serviceAction(QStringLiteral("LimitPwm"), &ServiceActions::toggleLimitPwm);
    serviceAction(QStringLiteral("TanDeltaCalibration"),
                  &ServiceActions::toggleTanDeltaCalibration);
    registerAction(QStringLiteral("Quit"), &MainWindow::quit);
}

// Holds back one key in one mode and leaves the others to the base class. The ignored event counts
// as unhandled, so Qt may still offer it to a parent widget.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (m_pDataModel->getOperatingMode() == OperatingModes::OM_SheathPinpointing &&
        event->key() == Qt::Key_Right) {
        // The right arrow would open the phase selection, which this mode
        // never uses.
        event->ignore();
        return;
    }
    MainWindowBase::keyPressEvent(event);
}

void MainWindow::editConfiguration()
{
    MainWindowBase::editConfiguration();
}

// Brings the screen to a new mode. The flags are set before the base class is called, so code
// reached from there already sees a change in progress. A mode that can be tested then goes
// through the phase selection, and m_modeReady becomes true only when that has returned; OM_NoMode
// and modes with children just show the menu.
void MainWindow::operatingModeChanged(OperatingModes::eOperatingMode mode)
{
    m_mode = int(mode);
    m_periodicKind = periodic::kindOfMode(m_mode);
    // Stays false while the phase selection is open, which makes mayStartFromMenu() refuse a start
    // from a half-prepared mode.
    m_modeReady = false;
    m_flags.modeChanging = true;
    m_flags.setupRunning = true;
    m_voltageTimer.stop();
    // Empties the labels before the new mode fills them, so that no value of the previous mode
    // remains beside the new title.
    clearParameterLabels();

    MainWindowBase::operatingModeChanged(mode);
    updateStartModeVisibility();
    updateSafetyCircuitMessages();

    const OperatingModes *modes = m_pDataModel->settingsView()->getOperatingModes();
    // A mode with children is a group in the menu and cannot be tested itself. No set-up follows,
    // so setupRunning is taken back here; otherwise it would stay set from above.
    if (mode == OperatingModes::OM_NoMode || modes->hasChildren(mode)) {
        m_flags.setupRunning = false;
        m_pChartLabel->hideAll();
        jogDial()->setInactive(false);
        jogDial()->setMode(JogDial::MenuChoice);
        // A phase selection may still be open from an earlier change whose exec() has not
        // returned; closing it lets that call come to its end.
        if (PhaseSelectDlg *phases = phaseSelectDlg(); phases && phases->isVisible())
            phases->close();
    } else {
        updateModeTitle();
        updateVoltageBarRange();
        m_pValuesLabel->operatingModeChanged(mode);
        // With a null receiver this drops all receivers of the two signals, for example an editor
        // of the previous mode. A lasting connection to valueSelected or valueChanged would not
        // survive a mode change and has to be made again afterwards.
        disconnect(jogDial(), &JogDial::valueSelected, nullptr, nullptr);
        disconnect(jogDial(), &JogDial::valueChanged, nullptr, nullptr);
        jogDial()->setInactive(Inactive::VM_Phase);
        jogDial()->setResetMode(JogDial::RM_None);

        const ModeLabelIds ids = labelIdsOf(mode);
        setId(m_pVoltageLabel, ids.voltage);
        setId(m_pTimeLabel, ids.time);
        setId(m_pRangeLabel, ids.range);
        setId(m_pLevelsLabel, ids.levels);

        bool skipPhases = m_pDataModel->isRemoteControlled();
        if (mode == OperatingModes::OM_SheathTest || mode == OperatingModes::OM_SheathPinpointing)
            skipPhases = true;
        if (mode == OperatingModes::OM_TanDeltaStepTest) {
            // While a phase of the step test is still pending, the test continues without a new
            // selection; closedPhaseSelectDlg() then asks for the next phase.
            skipPhases = m_pDataModel->tanDeltaPhases()->isTanDeltaPhasePending();
            // Before the mode's frequency is known its period is 0: the
            // chart keeps its span until the test's set-up gives one.
            const uint span = uint(2 * m_pDataModel->settingsView()->getPeriodDuration());
            if (span > 0)
                m_pChartLabel->chart()->setTimeSpan(int(span));
        } else if (m_pChartLabel->isTableVisible()) {
            // The tables of the chart panel are the tan-delta test's: every
            // other mode shows its chart there.
            m_pChartLabel->showType(0);
        }

        // A newer mode change during the phase selection owns the flags.
        const quint64 change = ++m_modeChangeCount;
        // Without the dialog the second half of the set-up is called directly, so that phases and
        // parameters are still handled.
        if (skipPhases) {
            closedPhaseSelectDlg();
        } else if (PhaseSelectDlg *phases = phaseSelectDlg()) {
            phases->setPhaseMode(mode == OperatingModes::OM_VWDTest ? 0 : 1, 5);
            phases->exec();
        }
        // exec() runs an event loop of its own, in which another mode change can arrive. Say this
        // call took number 4 and a nested one for another testable mode took 5: back here 4
        // differs from 5, and the call leaves without marking the newer mode ready or clearing its
        // flags.
        if (change != m_modeChangeCount)
            return;
        m_modeReady = true;
    }
    m_flags.modeChanging = false;
    updateSafetyCircuitMessages();
}

// Second half of a mode's set-up, also run when the selection was skipped. It settles the phases
// between panel and data model, deals with the step test's phases and then starts the entry of
// parameters or finishes it at once.
void MainWindow::closedPhaseSelectDlg()
{
    MainWindowBase::closedPhaseSelectDlg();
    // Under remote control the phases are the client's (the panel's
    // selection was skipped or answered no): the panel shows what the test
    // will drive instead of handing a stale selection of its own on.
    const bool remote = m_pDataModel->isRemoteControlled() || isRemoteControlled();
    // The direction depends on who is in control: under remote control the settings' phases go to
    // the panel, otherwise the panel's selection goes to the data model. Swapping the two would
    // overwrite the client's phases.
    if (IPhaseSelect *select = m_pDataModel->getPhaseSelect()) {
        if (remote)
            select->setPhases(m_pDataModel->settingsView()->getPhases());
        else
            m_pDataModel->setPhases(int(select->getPhases(true)));
    }
    // When no mode is being set up, a change of phases ends here and must not open the parameter
    // editors again.
    if (!m_flags.setupRunning)
        return;
    if (m_pDataModel->getOperatingMode() == OperatingModes::OM_TanDeltaStepTest) {
        // A finished measurement is reset before the question for a pending phase below, so that
        // the answer concerns the new measurement and not the old one.
        if (m_pDataModel->tanDeltaPhases()->isTanDeltaFinished())
            m_pDataModel->tanDeltaPhases()->resetMeasurement();
        if (m_pDataModel->tanDeltaPhases()->isTanDeltaPhasePending()) {
            emit sendAppEvent(eAppEvent::StartNextPhase);
        } else if (!remote) {
            // The standard is asked for before the insulation type. Both go through handleAction()
            // with the names entered in registerActions(), so the same functions run as for a
            // choice in the menu.
            handleAction(QStringLiteral("/SelectStandard"));
            handleAction(QStringLiteral("/SelectInsulationType"));
        }
    }
    // A mode restored at start-up comes with its values; a client's mode
    // with the client's, which it sets itself: the panel opens no editor
    // (its keys are the client's), and Start after the release starts the
    // mode as the client left it.
    const bool restored = m_pDataModel->takeOperatingModeRestored();
    if (restored || remote)
        finishValueEntry();
    else
        startParameterEntry();
}

// Opens the first editor of the set-up. The voltage range comes first if the mode's Pre functions
// have it enabled and no test is active; otherwise, and also when the mode has no Pre functions,
// it starts with the voltage.
void MainWindow::startParameterEntry()
{
    const OperatingModes *modes = m_pDataModel->settingsView()->getOperatingModes();
    const std::shared_ptr<OpModeFunctions> pre =
            modes->getFunctions(m_pDataModel->getOperatingMode(), OperatingModes::Pre);
    if (pre && pre->isEnabled(OpModeFunctions::VoltageRange) && !m_pDataModel->isTestActive())
        editVoltageRange();
    else
        editVoltage();
}

// Decides whether the knob's choice of Start may go on. The checks run from the general to the
// particular, so the operator is told the first reason that applies: with no mode chosen the
// message names the mode, not the missing phase.
bool MainWindow::mayStartFromMenu()
{
    const int mode = int(m_pDataModel->getOperatingMode());
    if (mode == OperatingModes::OM_NoMode) {
        refuseStart(QStringLiteral("StartRefusedNoMode"), QStringLiteral("no operating mode"));
        return false;
    }
    // Two conditions are needed: m_modeReady covers the mode change itself, and setupRunning the
    // entry of values, which can go on after the mode change has returned.
    if (!m_modeReady || m_flags.setupRunning) {
        refuseStart(QStringLiteral("StartRefusedSetUpRunning"),
                    QStringLiteral("the mode's set-up is not finished"));
        return false;
    }
    // The sheath modes test the sheath, not a phase; every other mode tests
    // what the phase selection names.
    const bool testsPhases =
            mode != OperatingModes::OM_SheathTest && mode != OperatingModes::OM_SheathPinpointing;
    if (testsPhases && m_pDataModel->settingsView()->getPhases() == IPhaseSelect::NONE) {
        refuseStart(QStringLiteral("StartRefusedNoPhase"), QStringLiteral("no phase selected"));
        return false;
    }
    // Returns false although nothing is refused: the step test begins with an event for its next
    // phase, and the start itself is handed on later by handOnStart(). Returning true would let
    // the menu's choice start the test in addition.
    if (mode == OperatingModes::OM_TanDeltaStepTest) {
        emit sendAppEvent(eAppEvent::StartNextPhase);
        return false;
    }
    return m_pDataModel->mayBeginTest(QStringLiteral("menu"));
}

// The log gets the fixed English reason, while the operator gets the text found under reasonKey;
// both should describe the same cause.
void MainWindow::refuseStart(const QString &reasonKey, const QString &reason)
{
    logRecord(LL_Warning, "WARN", QStringLiteral("Start of test (menu) refused: ") + reason, -1,
              "MainWindow", "mayStartFromMenu");
    showMessageDlg(MC_Warning, QStringLiteral("InfoMessages"), reasonKey, false, true);
}

void MainWindow::handOnStart()
{
    // A start the window asked for itself (the step test's next phase): the
    // action handler's entry starts the test.
    emit PerformExternalAction(QStringLiteral("/"),
                               OpModeFunctions::getFunctionName(OpModeFunctions::StartMode));
}

void MainWindow::quit()
{
    ProgramEnd::quit(QStringLiteral("the main window's action Quit"));
}

void MainWindow::appStateChanged(eAppState oldState, eAppState newState)
{
    m_stateScreens->appStateChanged(oldState, newState);
}

void MainWindow::configElementChanged()
{
    updateDeviceName();
    updateSafetyCircuitMessages();
}

// Start is offered when three things hold together: the safety circuit is closed, the test boost
// is ready and no HV unit error is shown. Each of them can change on its own, so this has to be
// called again after a change of any one.
void MainWindow::updateStartModeVisibility()
{
    const stTBState boost = m_pDataModel->testBoost()->getTestBoostState();
    // State 0 is enough by itself; state 2 also needs inputBits to be exactly 7. State 2 with
    // inputBits 5 therefore hides Start, and so would 15, since the value is compared as a whole
    // and not bit by bit.
    const bool boostReady = boost.state == 0 || (boost.state == 2 && boost.inputBits == 7);
    jogDial()->setVisibility(OperatingModes::OM_NoMode, OpModeFunctions::StartMode,
                             m_pDataModel->safetyCircuitHolder()->isSafetyCircuitOk() &&
                                     boostReady && !m_flags.hvUnitErrorState);
}

void MainWindow::clearParameterLabels()
{
    m_pModeLabel->clear();
    for (VanuParamLabel *label : {m_pVoltageLabel, m_pTimeLabel, m_pRangeLabel, m_pFrequencyLabel,
                                  m_pLevelsLabel, m_pValuesPerLevelLabel})
        label->clear();
}

// Sets the message of one side menu or of all three. With block false no text is chosen, whatever
// testOver says, and the menus receive an empty one in place of an earlier message.
void MainWindow::blockSideMenus(bool block, int menu, bool testOver)
{
    QString text;
    if (block && testOver)
        text = QCoreApplication::translate("ErrorMessages", "ActionNotAllowedAfterTest");
    else if (block)
        text = QCoreApplication::translate("ErrorMessages", "ActionCurrentlyNotAllowed");
    const QList<int> menus = menu == AllSideMenus
                                     ? QList<int> {SM_QuickSelect, SM_PhaseSelect, SM_History}
                                     : QList<int> {menu};
    for (int side : menus)
        setSideMenuMessage(side, QStringLiteral("ErrorMessages"), text);
}

// Takes one sample to the screen. The unit conversion is done once, so the voltage display and the
// chart show the same number of volts.
void MainWindow::updateMeasurementValues(const stMeasurementValues &values)
{
    const qint32 volts = chartVolts(values.voltage);
    // The voltage display shows what the cable carries whoever controls the
    // device: the operator stands at it either way. The value column and the
    // chart are the client's while it has control.
    m_pResidVoltage->setVoltage(volts);
    if (isRemoteControlled())
        return;
    // The value column is refreshed with every second sample, while the chart below gets each one.
    // The first sample raises the counter to 1 and changes nothing, the second brings it to 2,
    // refreshes the column and sets it back to 0.
    if (++m_sampleCounter >= 2) {
        m_sampleCounter = 0;
        m_pValuesLabel->setTime(shownTestTime(m_effectiveTestTimeMs, values.elapsedTime));
        if (m_mode == OperatingModes::OM_DC || m_mode == OperatingModes::OM_SheathTest)
            m_pValuesLabel->setLeakageCurrent(values.current, false);
    }
    m_pChartLabel->chart()->appendMeasurement(int(values.elapsedTime), volts,
                                              int(chartMicroamperes(values.current)));
}

void MainWindow::effectiveTestTimeChanged(stTestTime time)
{
    m_effectiveTestTimeMs = quint32(time.milliseconds);
}

// Feeds the voltage display when no test samples arrive. Like the sample path, it does so under
// remote control as well.
void MainWindow::cableVoltageMeasured(long voltage)
{
    // A long can be wider than 32 bits, and a plain conversion could turn a large value into one
    // of the wrong sign. For example 3000000000 mV is limited to 2147483647 mV, where the
    // conversion alone would typically give -1294967296.
    m_pResidVoltage->setVoltage(chartVolts(qint32(std::clamp<long>(
            voltage, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))));
}

// Shows the values worked out once per period. The fields filled depend on m_periodicKind, whereas
// the tan-delta part further down depends on the mode, so the two decisions have to be kept in
// step when a mode is added.
void MainWindow::updatePeriodicMeasurementValues(const stPeriodicMeasurementValues &values,
                                                 int tanDeltaCount)
{
    if (isRemoteControlled())
        return;
    if (m_periodicKind == periodic::TanDelta) {
        m_pValuesLabel->setRmsVoltage(values.voltage);
        m_pValuesLabel->setRmsCurrent(values.current);
    } else if (m_periodicKind == periodic::LeakageCurrent) {
        m_pValuesLabel->setNominalVoltage(values.voltage, true);
        m_pValuesLabel->setLeakageCurrent(values.current, true);
        // A record with time 0 still updates the value column but gives no point in the chart. The
        // current is divided by 1000 and cut to a whole number, so 1999 is charted as 1.
        if (values.time != 0)
            m_pChartLabel->chart()->appendLeakageCurrent(int(values.time),
                                                         int(values.current / 1000));
    }
    // Two modes show the tan delta in any case, OM_VlfWavor only if its switch is on. The switch
    // is read with each record, so turning it takes effect during a running test.
    const bool showTanDelta = m_mode == OperatingModes::OM_TanDeltaStepTest ||
                              m_mode == OperatingModes::OM_VWDTest ||
                              (m_mode == OperatingModes::OM_VlfWavor &&
                               m_pDataModel->configSwitches()->getShowTanD());
    // NoTanDelta marks a record without a result. It must not get past this point, or the marker
    // would be displayed and charted as a measured value.
    if (!showTanDelta || values.tanDelta == stPeriodicMeasurementValues::NoTanDelta)
        return;
    m_pValuesLabel->setTanDelta(int(values.tanDelta));
    // In the step test the values are charted by their running index, which
    // the record brings along: counted again from the test data in this
    // thread, the list may already hold the next records.
    int x = int(values.time);
    // The index is used as long as at least one of the side columns is not hidden; with both
    // hidden the point keeps its time. A record with time 40000 and count 3 is charted at 3 in the
    // first case and at 40000 in the second.
    if (m_mode == OperatingModes::OM_TanDeltaStepTest &&
        (!m_pValuesLabel->isHidden() || !m_pParamsLabel->isHidden()))
        x = tanDeltaCount;
    m_pChartLabel->chart()->appendTanDelta(x, values.voltage / 1000, values.tanDelta);
}

// Reacts to one configuration value, the switch for control over the network, and only when it is
// on after the change. Turning it off, like a change of other values, shows nothing.
void MainWindow::configValueChanged(const QString &name)
{
    if (name != RemoteControlSettings::networkControlName() ||
        !m_pDataModel->configSwitches()->isRemoteNetworkControlOn())
        return;
    // A lost key keeps the device closed to the network whatever the switch
    // says: the operator is told so rather than warned of an opening.
    const bool lost = m_pDataModel->configSwitches()->isControlKeyLost();
    showMessageDlg(MC_Warning, QStringLiteral("SystemInfo"),
                   lost ? QStringLiteral("NetworkControlKeyLost")
                        : QStringLiteral("NetworkControlOn"),
                   false, true);
}
