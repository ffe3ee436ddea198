#pragma once

#include "ICoreGUI.h"

#include <QRect>

// What the widget set needs of the registered GUI object besides raising
// messages: the main window's geometry, on which dialogs centre. The GUI
// object of the platform screens implements it.
class IToolkitGUI : public ICoreGUI
{
public:
    // left, top, right, bottom with right = left + width - 1.
    virtual QRect mainWindowRect() const = 0;
    virtual int mainWindowWidth() const = 0;
    virtual int mainWindowHeight() const = 0;
};

// The registered GUI object as an IToolkitGUI; null, with one warning in the
// log naming the caller, when none is registered or it does not implement it.
IToolkitGUI *toolkitGUI(const char *className, const char *methodName);
