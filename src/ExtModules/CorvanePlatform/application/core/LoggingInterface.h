#pragma once

#include "LoggingData.h"

#include <QVector>

// A log sink. Only the dispatcher thread calls write() on a registered sink,
// one record at a time, so sinks need no locks of their own.
class LoggingInterface
{
public:
    virtual ~LoggingInterface() = default;

    virtual bool write(const LoggingData &record) = 0;
    // Writes the records of one dispatch, in order; the indices of those not
    // stored are appended to *failed. True when all were stored. The default
    // writes them one by one; sinks override it to write a batch at once.
    virtual bool writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed);
    virtual void setMaxLevel(int level) = 0;
    virtual void setMinLevel(int level) = 0;
    virtual int maxLevel() const = 0;
    virtual int minLevel() const = 0;
    // Inclusive at both ends, through the virtual getters.
    virtual bool accepts(int level) const;
    // The sink's fixed name; names starting with "LoggingService" mark the
    // sinks that take only service-log records.
    virtual const char *name() const = 0;

    static bool isServiceSink(const LoggingInterface *sink);
};
