/*
 * Supplies sink defaults: an inclusive level test, a 14-character name-prefix test that is false
 * for a null sink, and a batch write that goes on after a failed record.
 */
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

bool LoggingInterface::writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed)
{
    bool result = true;
    for (int i = 0; i < records.size(); ++i) {
        if (!write(*records.at(i))) {
            result = false;
            if (failed)
                failed->append(i);
        }
    }
    return result;
}
