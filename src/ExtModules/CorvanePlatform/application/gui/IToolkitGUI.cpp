#include "IToolkitGUI.h"

#include "GlobalInstances.h"
#include "Logging.h"

IToolkitGUI *toolkitGUI(const char *className, const char *methodName)
{
    auto *gui = dynamic_cast<IToolkitGUI *>(getCoreGUI());
    if (!gui) {
        logRecord(3, "WARN", QStringLiteral("No GUI object with a main window registered"), -1,
                  className, methodName);
    }
    return gui;
}
