/*
 * Makes the test control's enums and records known to Qt's meta-type system by name, so queued
 * signals can copy them into another thread; TestData's constructor calls it.
 */
#include "TestControlMetaTypes.h"

#include "AppState.h"
#include "HVUnitMetaTypes.h"
#include "MeasurementRecords.h"

void registerTestControlMetaTypes()
{
    registerHVUnitMetaTypes();
    qRegisterMetaType<eAppState>("eAppState");
    qRegisterMetaType<eAppEvent>("eAppEvent");
    qRegisterMetaType<stMeasurementValues>("stMeasurementValues");
    qRegisterMetaType<stPeriodicMeasurementValues>("stPeriodicMeasurementValues");
    qRegisterMetaType<stTanDeltaStep>("stTanDeltaStep");
    qRegisterMetaType<stFaultValues>("stFaultValues");
}
