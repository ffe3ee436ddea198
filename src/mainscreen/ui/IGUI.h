#pragma once

#include "AppState.h"
#include "ExtPortDevice.h"
#include "HVUnitParamType.h"
#include "IGUIBase.h"
#include "ISingleton.h"
#include "MeasurementRecords.h"
#include "TanDeltaEvaluationTypes.h"
#include "TestBoostRecords.h"
#include "TestSettings.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QList>
#include <QString>

class MainWindow;

// The device's GUI object: it creates the main window, republishes the
// window's requests as its own signals and hands the data model's changes to
// the window. Everything else reaches the screen through it. GUI thread.
class IGUI : public IGUIBase, public ISingleton<IGUI>
{
    Q_OBJECT

public:
    // Creates the main window (the registered data model must exist).
    IGUI();
    ~IGUI() override;

    // The window held; null when none is held or it is not the device's.
    virtual MainWindow *getMainWindow() const;
    MainWindowBase *mainWindow() const override;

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
    void TestBoostStateChanged(stTBState oldState, stTBState newState);
    void HVUnitParamChanged(eHVUnitParamType type, quint64 value);
    // The history menu's "copy all" and "delete all" choices.
    void copyAllMeasurements();
    void deleteAllMeasurements();

public slots:
    void operatingModeChanged(OperatingModes::eOperatingMode mode) override;
    void safetyCircuitChanged();
    void appStateChanged(eAppState oldState, eAppState newState);
    void frequencyChanged(ulong frequency);
    void voltagePolarityChanged(eVoltagePolarity polarity);
    void actVoltageChanged(long voltage);
    // Virtual so that a test sees what reaches the window from here.
    virtual void voltageChanged(long voltage);
    void voltageStepsChanged(unsigned char count);
    void voltageRangeChanged(long range);
    void valuesPerVoltageStepChanged(unsigned char count);
    void testTimeChanged(stTestTime time);
    void updateMeasurementValues(const stMeasurementValues &values);
    // The voltage at the cable outside the run (mV), for the voltage display.
    void cableVoltageMeasured(long voltage);
    void updatePeriodicMeasurementValues(const stPeriodicMeasurementValues &values,
                                         int tanDeltaCount);
    void effectiveTestTimeChanged(stTestTime time);
    void communicationDown(bool down);
    // Redraws the voltage with the test voltage the data model computes for
    // the new type; the argument itself is not used.
    void voltageTypeChanged(eVoltageType type);
    void burnCurrentLimiterChanged(bool on);
    void evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion);
    void cableInsulationChanged(TanDelta::evaluation::eInsulationType type);
    // Storing a test in the history failed (a `teststore` outcome).
    void saveToHistoryFailed(int outcome);
    void remoteControlled(bool on);
};
