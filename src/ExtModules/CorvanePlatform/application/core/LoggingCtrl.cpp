// PLACEHOLDER: replaced by the logging implementation. Logs nothing.
#include "LoggingCtrl.h"

#include "LoggingInterface.h"

#include <QTranslator>

struct LoggingCtrl::Private
{
    QList<LoggingInterface*> interfaces;
};

LoggingData::LoggingData()
{
    timestamp.tv_sec = 0;
    timestamp.tv_usec = 0;
}

void registerLoggingDataMetaType() { qRegisterMetaType<LoggingData>("LoggingData"); }

bool LoggingInterface::accepts(int level) const { return minLevel() <= level && level <= maxLevel(); }
bool LoggingInterface::isServiceSink(const LoggingInterface* sink)
{
    return sink && qstrncmp(sink->name(), "LoggingService", 14) == 0;
}

LoggingCtrl::LoggingCtrl() : d(new Private) {}
LoggingCtrl::~LoggingCtrl() { delete d; }
LoggingCtrl* LoggingCtrl::instance()
{
    static LoggingCtrl ctrl;
    return &ctrl;
}
bool LoggingCtrl::log(int, const char*, const char*, int, const char*, const char*) { return false; }
bool LoggingCtrl::logService(const char*) { return false; }
bool LoggingCtrl::loadTranslator() { return false; }
void LoggingCtrl::unloadTranslator() {}
bool LoggingCtrl::hasTranslations() const { return false; }
QString LoggingCtrl::translate(const QString&, const QString& key, const QString&) const { return key; }
bool LoggingCtrl::addInterface(LoggingInterface* sink) { d->interfaces.append(sink); return true; }
bool LoggingCtrl::removeInterface(LoggingInterface* sink) { return d->interfaces.removeOne(sink); }
LoggingInterface* LoggingCtrl::findInterface(const char*) const { return nullptr; }
QList<LoggingInterface*>& LoggingCtrl::interfaces() { return d->interfaces; }
bool LoggingCtrl::configure() { return true; }
bool LoggingCtrl::stop() { return true; }
QString LoggingCtrl::applicationName() { return QString(); }
bool LoggingCtrl::isActive() const { return false; }
void LoggingCtrl::setDiagnosticOutput(int, int) {}
bool log_fmt(int, const char*, const char*, ...) { return false; }
