#pragma once

#include "ICoreGUI.h"
#include "MessageCategories.h"
#include "TransObject.h"

#include <QList>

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

    // A message of several texts, or of texts with arguments ("%1" ...).
    // The default raises the first text's context and key only (its
    // arguments are lost); GUI objects that can show whole texts override it.
    virtual QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                             const QList<TransObject> &texts,
                                                             bool cancelButton, bool okButton,
                                                             QWidget **window = nullptr);
    using ICoreGUI::showMessageDlg;
};

// The registered GUI object as an IToolkitGUI; null, with one warning in the
// log naming the caller, when none is registered or it does not implement it.
IToolkitGUI *toolkitGUI(const char *className, const char *methodName);
