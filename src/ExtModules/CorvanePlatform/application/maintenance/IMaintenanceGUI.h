#pragma once

#include "MessageCategories.h"
#include "TransObject.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

// What the maintenance managers need of the screens: messages, waiting
// messages that the caller closes by their handle, a progress dialog, the
// request to insert a USB stick and a question whose answer is awaited. The
// screens' GUI facade implements it; this library includes no widget header.
//
// A category is one of MessageCategories (MC_Error, MC_Waiting, ...).
// All calls come from the GUI thread. A handle of 0 names no dialog (nothing
// was shown, for example while a remote client controls the device).
class IMaintenanceGUI
{
public:
    using DialogHandle = quint64;

    // The outcome of an awaited question. None: no dialog was shown because
    // messages are suppressed while the device is remote-controlled.
    enum class Answer { Accepted, Rejected, None };

    virtual ~IMaintenanceGUI() = default;

    // One dialog made of several texts (each translated with its arguments).
    virtual DialogHandle showMessage(int category, const QList<TransObject> &texts,
                                     bool cancelButton, bool okButton) = 0;
    // Closes a message or progress dialog if it is still open.
    virtual void closeDialog(DialogHandle handle) = 0;
    // Shows the text and waits until the operator closes the dialog.
    virtual Answer ask(int category, const TransObject &text, bool cancelButton, bool okButton) = 0;
    // Shows the question and returns at once; then runs with the answer once
    // the operator closed it (at once, with None, when no dialog was shown).
    // Nothing waits for the answer here, so no other dialog opens inside a
    // wait of this one. This default waits through ask().
    virtual void askThen(int category, const TransObject &text, bool cancelButton, bool okButton,
                         std::function<void(Answer)> then)
    {
        const Answer answer = ask(category, text, cancelButton, okButton);
        if (then)
            then(answer);
    }
    // A question whose Ok cannot be taken back (settings wiped): it opens with
    // the knob on Cancel, so that a push meant for something else answers no.
    virtual Answer askOpeningOnCancel(int category, const TransObject &text)
    {
        return ask(category, text, true, true);
    }
    // The modal request "InsertUsb"; true once a stick is mounted.
    virtual bool askInsertUsb() = 0;

    virtual DialogHandle showProgress(const QString &text, int minimum, int maximum, int step,
                                      int value) = 0;
    virtual void setProgressText(DialogHandle handle, const QString &text) = 0;
    virtual void incrementProgress(DialogHandle handle) = 0;
    // Draws the dialog whole now (its layout settled, every part painted),
    // without turning the event loop: work that holds the screen's thread
    // follows, and the operator must not look at a half-drawn window
    // meanwhile. Nothing by default.
    virtual void paintNow(DialogHandle handle) { Q_UNUSED(handle) }

    // Convenience for a message of one (context, key) text.
    DialogHandle showMessage(int category, const QString &context, const QString &key,
                             bool cancelButton, bool okButton)
    {
        return showMessage(category, QList<TransObject> {TransObject(context, key)}, cancelButton,
                           okButton);
    }
};

// The facade the managers talk to: the one given to them, else the registered
// GUI object when it implements this interface, else a silent stand-in that
// shows nothing, answers no question and inserts no stick.
IMaintenanceGUI *maintenanceGUI(IMaintenanceGUI *assigned);
