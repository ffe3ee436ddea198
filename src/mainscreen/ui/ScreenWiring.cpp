/*
 * Hands the data model's value and state signals straight to the GUI object, each to the member of
 * the same name, without changing or filtering them. The application state is left out here
 * because connect() in the header sends it through the relay.
 */
#include "ScreenWiring.h"

// Call this once for a pair of objects. The connections are not unique, so a second call would
// deliver each announcement twice; connect() already makes this call.
void ScreenWiring::followDataModel(DataModell *dm, IGUI *gui)
{
    // No connection type is given, so Qt decides at each emit: a direct call when the GUI object
    // lives in the emitting thread, else a queued one that runs in the GUI object's thread with
    // copied arguments.
    QObject::connect(dm, &DataModell::safetyCircuitChanged, gui, &IGUI::safetyCircuitChanged);
    QObject::connect(dm, &DataModell::TestBoostStateChanged, gui, &IGUI::TestBoostStateChanged);
    QObject::connect(dm, &DataModell::voltageChanged, gui, &IGUI::voltageChanged);
    QObject::connect(dm, &DataModell::updateMeasurementValues, gui, &IGUI::updateMeasurementValues);
    QObject::connect(dm, &DataModell::updatePeriodicMeasurementValues, gui,
                     &IGUI::updatePeriodicMeasurementValues);
    QObject::connect(dm, &DataModell::effectiveTestTimeChanged, gui,
                     &IGUI::effectiveTestTimeChanged);
    QObject::connect(dm, &DataModell::frequencyChanged, gui, &IGUI::frequencyChanged);
    QObject::connect(dm, &DataModell::burnCurrentLimiterChanged, gui,
                     &IGUI::burnCurrentLimiterChanged);
    QObject::connect(dm, &DataModell::voltageRangeChanged, gui, &IGUI::voltageRangeChanged);
    QObject::connect(dm, &DataModell::voltageStepsChanged, gui, &IGUI::voltageStepsChanged);
    QObject::connect(dm, &DataModell::valuesPerVoltageStepChanged, gui,
                     &IGUI::valuesPerVoltageStepChanged);
    QObject::connect(dm, &DataModell::voltagePolarityChanged, gui, &IGUI::voltagePolarityChanged);
    QObject::connect(dm, &DataModell::voltageTypeChanged, gui, &IGUI::voltageTypeChanged);
    QObject::connect(dm, &DataModell::testTimeChanged, gui, &IGUI::testTimeChanged);
    QObject::connect(dm, &DataModell::communicationDown, gui, &IGUI::communicationDown);
    QObject::connect(dm, &DataModell::updateTimeoutTime, gui, &IGUI::updateTimeoutTime);
    QObject::connect(dm, &DataModell::HVUnitParamChanged, gui, &IGUI::HVUnitParamChanged);
    QObject::connect(dm, &DataModell::evaluationCriterionChanged, gui,
                     &IGUI::evaluationCriterionChanged);
    QObject::connect(dm, &DataModell::cableInsulationChanged, gui, &IGUI::cableInsulationChanged);
    QObject::connect(dm, &DataModell::remoteControlled, gui, &IGUI::remoteControlled);
}
