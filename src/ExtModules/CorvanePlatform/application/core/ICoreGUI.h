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

    // category: 1 fatal, 2 error, 3 warning, 4 info, 5 message, 6 config,
    // 9 waiting, 10 question. Answers null while a remote client is in control.
    virtual QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                             const QString &key, bool cancelButton,
                                                             bool okButton, QWidget **window) = 0;
};
