#pragma once

#include <QSharedPointer>
#include <QString>

class MsgDialogObserver;
class QWidget;

// What the core services need of the GUI object: raising a message (the
// "standby while rebooting" notice) and being destroyed at shutdown. The GUI
// base of the platform screens derives from this interface.
class ICoreGUI
{
public:
    virtual ~ICoreGUI() = default;

    // category: one of MessageCategories (MessageCategories.h, beside this
    // header). Answers null while a remote client is in control.
    virtual QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                             const QString &key, bool cancelButton,
                                                             bool okButton, QWidget **window) = 0;
};
