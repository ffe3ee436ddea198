#pragma once

#include <QMetaType>

// The category of a message raised to the operator; 1 to 5 follow the log
// levels. Crosses threads in queued signals, so it is a registered meta type.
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

// Registers "MessageCategories" for queued connections; also done when the
// program loads.
void registerMessageCategories();
