#include "LoggingInterface.h"

#include <QByteArray>

bool LoggingInterface::accepts(int level) const
{
    return minLevel() <= level && level <= maxLevel();
}

bool LoggingInterface::isServiceSink(const LoggingInterface *sink)
{
    return sink && qstrncmp(sink->name(), "LoggingService", 14) == 0;
}
