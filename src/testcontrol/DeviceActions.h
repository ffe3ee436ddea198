#pragma once

#include "AppState.h"

#include <QString>

#include <array>

// The device's own test actions, named once: the menu entries of the main
// screen and the requests of a remote client reach the action handler under
// these names, and the handler resolves a name here, once, to the action it
// carries out. Names are compared exactly (case-sensitive).
namespace DeviceActions {

enum class Action { None, StartMode, HvOff, AbortMode, RebootHVUnit, DACShot };

struct Entry
{
    Action action;
    const char *name;
    // The application event the action sends; None: it sends none (a reboot
    // of the HV unit goes to the link, the DAC shot only logs).
    eAppEvent event;
};

// "StartMode" and "HvOff" are also the names of the operating-mode functions
// 0 and 1, under which the mode pages offer them.
inline constexpr std::array<Entry, 5> Table {{
        {Action::StartMode, "StartMode", eAppEvent::StartTest},
        {Action::HvOff, "HvOff", eAppEvent::TestCanceledUser},
        {Action::AbortMode, "AbortMode", eAppEvent::TestAborted},
        {Action::RebootHVUnit, "RebootHVUnit", eAppEvent::None},
        {Action::DACShot, "DACShot", eAppEvent::None},
}};

// The entry of a name; null when the name is no device action.
const Entry *find(const QString &name);
// The entry of an action; null for None.
const Entry *entry(Action action);

} // namespace DeviceActions
