// PLACEHOLDER: replaced by the logging implementation.
#include "Logging.h"

void logByLevel(int, const QString&) {}
void logError(const QString&, const QString&, const QString&) {}
void logDebug(const QString&, const QString&, const QString&) {}
bool logRecord(int, const char*, const QString&, int, const char*, const char*) { return false; }
void LogContext::logWarning(const QString&) const {}
void LogContext::logDebug(const QString&) const {}
void LogContext::logMethod(const QString&) const {}
