#pragma once

#include "LoggingData.h"

#include <QString>

// Small logging helpers for the rest of the code; each fetches the registered
// controller and logs with value -1. Nothing is logged without a controller.
void logByLevel(int level, const QString &text);
void logError(const QString &className, const QString &methodName, const QString &text);
void logDebug(const QString &className, const QString &methodName, const QString &text);

// Whether a record of the level would reach a sink of the registered
// controller; ask before building a costly text.
bool logLevelEnabled(int level);

// Logs one record through the registered controller (level, level name, text,
// value, class, method); false without a controller or while logging is off.
// The level is one of the named levels: a bare number does not compile.
bool logRecord(LogLevel level, const char *levelName, const QString &text, int value,
               const char *className, const char *methodName);

struct LogContext
{
    const char *className;
    const char *functionName;

    void logWarning(const QString &text) const;
    void logDebug(const QString &text) const;
    void logMethod(const QString &text) const;
};
