#pragma once

#include "ApplicationStates.h"

#include <QString>

// The enumerator name of a state or an event, as the logs show it;
// "UNKNOWN (<n>)" for a number outside the enumeration.
QString appStateName(int state);
QString appEventName(int event);
inline QString appStateName(eAppState state)
{
    return appStateName(static_cast<int>(state));
}
inline QString appEventName(eAppEvent event)
{
    return appEventName(static_cast<int>(event));
}
