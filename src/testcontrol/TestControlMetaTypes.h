#pragma once

// Registers the records and enums of the test control that cross threads in
// queued signals ("eAppState", "eAppEvent", "stMeasurementValues",
// "stPeriodicMeasurementValues", "stTanDeltaStep", "stFaultValues") together
// with those of the HV-unit link. Safe to call from any thread, any number of
// times.
void registerTestControlMetaTypes();
