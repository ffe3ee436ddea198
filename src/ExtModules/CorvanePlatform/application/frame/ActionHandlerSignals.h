#pragma once

#include "UpdatePackage.h"

#include <QObject>
#include <QString>

// The signals of the action handler that the remote-control server connects
// to, declared below the handler's own library so that the server (logic
// without widgets) connects them by member pointer. The platform's action
// handler derives from it, and so does a test's stand-in.
class ActionHandlerSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The system log report was written (true) or not.
    void SystemLogGenerated(bool result);
    // An update ended: 0 success, otherwise the failure code.
    void updateFinished(int result);
    // Input: the trace and log files are exported into exportPath.
    bool exportLogFiles(const QString &exportPath, bool exportTraceFiles);
    // Inputs of the remote-control server, connected queued from its thread:
    // a menu action (menu path, action name), handled as handleAction, and an
    // update package to install, handled as performUpdate. The handler
    // connects them to those slots.
    void actionRequested(const QString &menu, const QString &action);
    void updateRequested(const updatePackage &package);
};
