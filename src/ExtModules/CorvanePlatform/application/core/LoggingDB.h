#pragma once

#include "LoggingInterface.h"

class QDateTime;

// Base of the sinks that store records in the settings database. They keep no
// connection of their own: every write fetches the registered database.
class LoggingDB : public LoggingInterface
{
public:
    void setMaxLevel(int level) override;
    void setMinLevel(int level) override;
    int maxLevel() const override;
    int minLevel() const override;

    // The record's local time with millisecond precision.
    static QDateTime recordTime(const LoggingData &record);

protected:
    LoggingDB(int minLevel, int maxLevel);

    int m_minLevel;
    int m_maxLevel;
};

// Ordinary records of its level range into the message log.
class LoggingMessagesDB : public LoggingDB
{
public:
    LoggingMessagesDB(int minLevel, int maxLevel);

    // False when no database is registered or the row was not stored.
    bool write(const LoggingData &record) override;
    // The batch's rows in one transaction; on failure every row of it is
    // reported failed.
    bool writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed) override;
    const char *name() const override;
};

// Every service record into the service log; its level range is never
// consulted (its name makes it a service sink for the dispatcher).
class LoggingServiceDB : public LoggingDB
{
public:
    LoggingServiceDB();

    bool write(const LoggingData &record) override;
    // The batch's rows in one transaction, in the calling thread; on failure
    // every row of it is reported failed.
    bool writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed) override;
    const char *name() const override;
};
