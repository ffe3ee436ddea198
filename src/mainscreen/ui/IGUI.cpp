/*
 * Builds the main window and stands between it and the rest of the program. What the window asks
 * for leaves through connections to the members of the same name here. News for the window takes
 * one of two ways: four kinds arrive by connection, the rest by methods that look the window up
 * and call it directly. Apart from voltageTypeChanged, which fetches a voltage first, these
 * methods hand their arguments on unchanged and keep no state of their own.
 */
#include "IGUI.h"

#include "DataModell.h"
#include "MainWindow.h"
#include "TanDeltaScreens.h"

IGUI::IGUI()
{
    // The window gets no Qt parent, so no parent object deletes it. It is handed to the base class
    // here because getMainWindow finds it only through mainWindowBase().
    auto *window = new MainWindow(nullptr);
    setMainWindow(window);

    connect(window, &MainWindow::sendAppEvent, this, &IGUI::sendAppEvent);
    connect(window, &MainWindow::testFinished, this, &IGUI::testFinished);
    connect(window, &MainWindow::changeMeasurementName, this, &IGUI::changeMeasurementName);
    connect(window, &MainWindow::changeMeasurementComment, this, &IGUI::changeMeasurementComment);
    connect(window, &MainWindow::updateHistoryData, this, &IGUI::updateHistoryData);
    connect(window, &MainWindow::deleteMeasurements, this, &IGUI::deleteMeasurements);
    connect(window, &MainWindow::copyMeasurements, this, &IGUI::copyMeasurements);
    connect(window, &MainWindow::updateTBDate, this, &IGUI::updateTBDate);
    connect(window, &MainWindow::setHVUnitParamValue, this, &IGUI::setHVUnitParamValue);
    connect(window, &MainWindow::refreshHVUnitParams, this, &IGUI::refreshHVUnitParams);
    connect(window, &MainWindow::transferTanDeltaSummary, this, &IGUI::transferTanDeltaSummary);
    connect(window, &MainWindow::copyAllMeasurements, this, &IGUI::copyAllMeasurements);
    connect(window, &MainWindow::deleteAllMeasurements, this, &IGUI::deleteAllMeasurements);

    // The opposite direction, from here into the window. HVUnitParamChanged is the counterpart of
    // setHVUnitParamValue above: a parameter write goes out through the one, the unit's answer
    // comes in through the other.
    connect(this, &IGUI::TestSettingsChanged, window, &MainWindow::TestSettingsChanged);
    connect(this, &IGUI::updateTimeoutTime, window, &MainWindow::updateTimeoutTime);
    connect(this, &IGUI::TestBoostStateChanged, window, &MainWindow::TestBoostStateChanged);
    connect(this, &IGUI::HVUnitParamChanged, window, &MainWindow::HVUnitParamChanged);
}

IGUI::~IGUI() = default;

MainWindowBase *IGUI::mainWindow() const
{
    return mainWindowBase();
}

// The cast gives null both when no window is set and when the one set is not a MainWindow, which
// is why callers test the result. It is done anew on each call, so nothing here holds a pointer
// that could go stale.
MainWindow *IGUI::getMainWindow() const
{
    return dynamic_cast<MainWindow *>(mainWindowBase());
}

// Like the forwarding methods below, this does nothing without a window, and the news is not kept
// for later. The call is direct, not queued, so it runs in the caller's thread; as Qt widgets may
// be used only in the GUI thread, callers have to be in it.
void IGUI::operatingModeChanged(OperatingModes::eOperatingMode mode)
{
    if (MainWindow *window = getMainWindow())
        window->operatingModeChanged(mode);
}

void IGUI::safetyCircuitChanged()
{
    if (MainWindow *window = getMainWindow())
        window->safetyCircuitChanged();
}

void IGUI::appStateChanged(eAppState oldState, eAppState newState)
{
    if (MainWindow *window = getMainWindow())
        window->appStateChanged(oldState, newState);
}

void IGUI::frequencyChanged(ulong frequency)
{
    if (MainWindow *window = getMainWindow())
        window->frequencyChanged(frequency);
}

void IGUI::voltagePolarityChanged(eVoltagePolarity polarity)
{
    if (MainWindow *window = getMainWindow())
        window->voltagePolarityChanged(polarity);
}

void IGUI::actVoltageChanged(long voltage)
{
    if (MainWindow *window = getMainWindow())
        window->actVoltageChanged(voltage);
}

// Also the last step of voltageTypeChanged, so a change made here affects a change of the voltage
// type too.
void IGUI::voltageChanged(long voltage)
{
    if (MainWindow *window = getMainWindow())
        window->voltageChanged(voltage);
}

void IGUI::voltageStepsChanged(unsigned char count)
{
    if (MainWindow *window = getMainWindow())
        window->voltageStepsChanged(count);
}

void IGUI::voltageRangeChanged(long range)
{
    if (MainWindow *window = getMainWindow())
        window->voltageRangeChanged(range);
}

void IGUI::valuesPerVoltageStepChanged(unsigned char count)
{
    if (MainWindow *window = getMainWindow())
        window->valuesPerVoltageStepChanged(count);
}

void IGUI::testTimeChanged(stTestTime time)
{
    if (MainWindow *window = getMainWindow())
        window->testTimeChanged(time);
}

void IGUI::updateMeasurementValues(const stMeasurementValues &values)
{
    if (MainWindow *window = getMainWindow())
        window->updateMeasurementValues(values);
}

void IGUI::cableVoltageMeasured(long voltage)
{
    if (MainWindow *window = getMainWindow())
        window->cableVoltageMeasured(voltage);
}

void IGUI::updatePeriodicMeasurementValues(const stPeriodicMeasurementValues &values,
                                           int tanDeltaCount)
{
    if (MainWindow *window = getMainWindow())
        window->updatePeriodicMeasurementValues(values, tanDeltaCount);
}

void IGUI::effectiveTestTimeChanged(stTestTime time)
{
    if (MainWindow *window = getMainWindow())
        window->effectiveTestTimeChanged(time);
}

void IGUI::communicationDown(bool down)
{
    if (MainWindow *window = getMainWindow())
        window->communicationDown(down);
}

// The new type itself is not passed on. Instead the voltage is read from the settings and sent the
// way of an ordinary voltage change, so the window gets whatever the settings hold at this moment;
// they have to be up to date before this is called. Without a window or its data model nothing
// happens.
void IGUI::voltageTypeChanged(eVoltageType type)
{
    Q_UNUSED(type);
    MainWindow *window = getMainWindow();
    if (window && window->dataModel())
        voltageChanged(window->dataModel()->settingsView()->getVoltage());
}

void IGUI::burnCurrentLimiterChanged(bool on)
{
    if (MainWindow *window = getMainWindow())
        window->burnCurrentLimiterChanged(on);
}

// Goes to the window's tan-delta screens and not to the window itself, as does
// cableInsulationChanged; both rely on those screens existing whenever the window does.
void IGUI::evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion)
{
    if (MainWindow *window = getMainWindow())
        window->tanDeltaScreens()->evaluationCriterionChanged(criterion);
}

void IGUI::cableInsulationChanged(TanDelta::evaluation::eInsulationType type)
{
    if (MainWindow *window = getMainWindow())
        window->tanDeltaScreens()->cableInsulationChanged(type);
}

// The outcome is not examined here: any number given opens the way to the window's error dialog,
// so this is to be called only after a failure.
void IGUI::saveToHistoryFailed(int outcome)
{
    if (MainWindow *window = getMainWindow())
        window->showHistoryErrorDlg(outcome);
}

void IGUI::remoteControlled(bool on)
{
    if (MainWindow *window = getMainWindow())
        window->remoteControlled(on);
}
