/*
 * Registers each type under the exact text that signal signatures use, because Qt can look up a
 * queued argument's type by that name.
 */
#include "HVUnitMetaTypes.h"

#include "HVIdentification.h"
#include "HVUnitParamType.h"
#include "HVUnitState.h"
#include "TestBoostRecords.h"

void registerHVUnitMetaTypes()
{
    qRegisterMetaType<stHVUnitState>("stHVUnitState");
    qRegisterMetaType<eHVUnitParamType>("eHVUnitParamType");
    qRegisterMetaType<QList<eHVUnitParamType>>("QList<eHVUnitParamType>");
    qRegisterMetaType<stTBState>("stTBState");
    qRegisterMetaType<stTestBoostInfo>("stTestBoostInfo");
    qRegisterMetaType<stHVIdentification>("stHVIdentification");
}
