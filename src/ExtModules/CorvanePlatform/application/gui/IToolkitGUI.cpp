/*
 * Finds the registered GUI object under its wider interface, and reduces a message of several
 * texts to the single-text call of the base interface.
 */
#include "IToolkitGUI.h"

#include "GlobalInstances.h"
#include "Logging.h"
#include "MsgDialogObserver.h"

IToolkitGUI *toolkitGUI(const char *className, const char *methodName)
{
    // The cast gives null both for a missing object and for one of another type, so one check
    // covers both.
    auto *gui = dynamic_cast<IToolkitGUI *>(getCoreGUI());
    if (!gui) {
        logRecord(LL_Warning, "WARN", QStringLiteral("No GUI object with a main window registered"),
                  -1, className, methodName);
    }
    return gui;
}

QSharedPointer<MsgDialogObserver> IToolkitGUI::showMessageDlg(MessageCategories category,
                                                              const QList<TransObject> &texts,
                                                              bool cancelButton, bool okButton,
                                                              QWidget **window)
{
    // value(0) yields a default-constructed text for an empty list, where first() would assert.
    // The int category below selects the ICoreGUI overload instead of this one again.
    const TransObject first = texts.value(0);
    return showMessageDlg(static_cast<int>(category), first.context(), first.sourceText(),
                          cancelButton, okButton, window);
}
