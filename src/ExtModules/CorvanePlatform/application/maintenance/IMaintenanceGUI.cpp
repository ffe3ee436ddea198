/*
 * Resolves which screen facade a maintenance manager talks to, so callers get a non-null object
 * and need no check.
 */
#include "IMaintenanceGUI.h"

#include "GlobalInstances.h"
#include "ICoreGUI.h"

namespace {

class SilentGUI : public IMaintenanceGUI
{
public:
    DialogHandle showMessage(int, const QList<TransObject> &, bool, bool) override { return 0; }
    void closeDialog(DialogHandle) override { }
    // The inherited askThen therefore runs its callback at once, with None.
    Answer ask(int, const TransObject &, bool, bool) override { return Answer::None; }
    bool askInsertUsb() override { return false; }
    DialogHandle showProgress(const QString &, int, int, int, int) override { return 0; }
    void setProgressText(DialogHandle, const QString &) override { }
    void incrementProgress(DialogHandle) override { }
};

} // namespace

IMaintenanceGUI *maintenanceGUI(IMaintenanceGUI *assigned)
{
    if (assigned)
        return assigned;
    // The cast yields null for a missing or unrelated GUI object, which leads to the fallback.
    if (auto *registered = dynamic_cast<IMaintenanceGUI *>(getCoreGUI()))
        return registered;
    // Shared and static: callers must not delete it.
    static SilentGUI silent;
    return &silent;
}
