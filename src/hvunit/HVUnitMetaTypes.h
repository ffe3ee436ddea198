#pragma once

// Registers the records and enums of the HV-unit link that cross threads in
// queued signals ("stHVUnitState", "eHVUnitParamType", "QList<eHVUnitParamType>",
// "stTBState", "stTestBoostInfo", "stHVIdentification"). Safe to call from any
// thread, any number of times.
void registerHVUnitMetaTypes();
