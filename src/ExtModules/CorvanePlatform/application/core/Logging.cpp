/*
 * Turns short logging calls into records for the registered controller. Everything that logs goes
 * through logRecord(), which looks the controller up anew on each call, so without one the record
 * is simply dropped. The other logging helpers ignore its bool answer; a caller that must know the
 * outcome calls logRecord() itself.
 */
#include "Logging.h"

#include "GlobalInstances.h"
#include "LoggingCtrl.h"

#include <QByteArray>

bool logRecord(LogLevel level, const char *levelName, const QString &text, int value,
               const char *className, const char *methodName)
{
    // Loaded once into a local: a second lookup after the null test could answer differently if
    // the entry changed in between.
    LoggingCtrl *ctrl = getLoggingCtrl();
    if (!ctrl)
        return false;
    return ctrl->log(level, levelName, text, value, className, methodName);
}

bool logLevelEnabled(int level)
{
    LoggingCtrl *ctrl = getLoggingCtrl();
    return ctrl && ctrl->isLevelEnabled(level);
}

void logByLevel(int level, const QString &text)
{
    const char *name = nullptr;
    switch (level) {
    case LL_Fatal:
        name = "FATAL";
        break;
    case LL_Error:
        name = "ERR";
        break;
    case LL_Warning:
        name = "WARN";
        break;
    case LL_Message:
        name = "MSG";
        break;
    case LL_Measurement:
        name = "MEAS";
        break;
    case LL_Method:
        name = "METHOD";
        break;
    case LL_Debug:
        name = "DBG";
        break;
    // These three share one output: LL_Debug2, for instance, is handed on as LL_Info with the name
    // INF.
    case LL_Info:
    case LL_Debug2:
    case LL_Debug3:
        level = LL_Info;
        name = "INF";
        break;
    // Unknown numbers end here, so the cast below sees only named levels.
    default:
        return;
    }
    logRecord(static_cast<LogLevel>(level), name, text, -1, nullptr, nullptr);
}

void logError(const QString &className, const QString &methodName, const QString &text)
{
    // constData() points into these arrays, so they must live until logRecord() returns.
    const QByteArray cls = className.toLocal8Bit();
    const QByteArray method = methodName.toLocal8Bit();
    logRecord(LL_Error, "ERR", text, -1, cls.constData(), method.constData());
}

void logDebug(const QString &className, const QString &methodName, const QString &text)
{
    const QByteArray cls = className.toLocal8Bit();
    const QByteArray method = methodName.toLocal8Bit();
    logRecord(LL_Debug, "DBG", text, -1, cls.constData(), method.constData());
}

// Passes the struct's raw pointers on, so both must still be valid at this call.
void LogContext::logWarning(const QString &text) const
{
    logRecord(LL_Warning, "WARN", text, -1, className, functionName);
}

void LogContext::logDebug(const QString &text) const
{
    logRecord(LL_Debug, "DBG", text, -1, className, functionName);
}

void LogContext::logMethod(const QString &text) const
{
    logRecord(LL_Method, "METHOD", text, -1, className, functionName);
}
