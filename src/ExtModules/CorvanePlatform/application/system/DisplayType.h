#pragma once

#include <QMetaType>

// Style of the main window's background. 0 is only the value before the
// display settings are loaded. Registered as the meta type "eDisplayType" by
// the application frame with its other shared enums.
enum eDisplayType {
    DISPLAYTYPE_NONE = 0,
    DISPLAYTYPE_UNIFORM = 1, // background picture
    DISPLAYTYPE_CONTRAST = 2 // plain white
};

Q_DECLARE_METATYPE(eDisplayType)
