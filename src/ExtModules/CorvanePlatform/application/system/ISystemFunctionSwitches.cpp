/*
 * Cross-casts the registered data model; dynamic_cast passes a null through.
 */
#include "ISystemFunctionSwitches.h"

#include "GlobalInstances.h"
#include "ICoreDataModel.h"

ISystemFunctionSwitches *systemFunctionSwitches()
{
    return dynamic_cast<ISystemFunctionSwitches *>(getCoreDataModel());
}
