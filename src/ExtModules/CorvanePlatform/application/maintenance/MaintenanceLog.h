#pragma once

#include "Logging.h"

#include <QString>

// One log line of a maintenance class at the levels these classes use.
namespace MaintenanceLog {

inline void error(const char *cls, const char *method, const QString &text)
{
    logRecord(LL_Error, "ERR", text, -1, cls, method);
}
inline void warning(const char *cls, const char *method, const QString &text)
{
    logRecord(LL_Warning, "WARN", text, -1, cls, method);
}
inline void info(const char *cls, const char *method, const QString &text)
{
    logRecord(LL_Info, "INF", text, -1, cls, method);
}
inline void debug(const char *cls, const char *method, const QString &text)
{
    logRecord(LL_Debug, "DBG", text, -1, cls, method);
}

} // namespace MaintenanceLog

#include "GlobalInstances.h"
#include "LoggingCtrl.h"

namespace MaintenanceLog {

// The English text of a message key into the service log.
inline void serviceKey(const char *context, const char *key)
{
    if (LoggingCtrl *ctrl = getLoggingCtrl()) {
        ctrl->logService(ctrl->translate(QString::fromLatin1(context), QString::fromLatin1(key))
                                 .toUtf8()
                                 .constData());
    }
}

} // namespace MaintenanceLog
