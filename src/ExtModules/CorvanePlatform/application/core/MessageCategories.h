#pragma once

#include <QMetaType>

// The category of a message raised to the operator; 1 to 5 follow the log
// levels. The one definition for every library: it sits in the core, below
// the widgets, so that the link, test control and the maintenance managers
// name a category instead of writing its number. Crosses threads in queued
// signals, so it is a registered meta type (registered by the GUI toolkit,
// see MsgDialogObserver.h).
enum MessageCategories {
    MC_Fatal = 1,
    MC_Error = 2,
    MC_Warning = 3,
    MC_Info = 4,
    MC_Message = 5,
    MC_Config = 6,
    MC_Waiting = 9,
    MC_Question = 10
};

Q_DECLARE_METATYPE(MessageCategories)
