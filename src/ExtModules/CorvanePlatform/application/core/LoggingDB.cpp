/*
 * Turns log records into rows of the database's message log and service log. Each write fetches
 * the registered database anew and counts a missing one as a failure. Batches are first formatted
 * into rows with the time as text; the ICoreDatabase batch methods defined here parse that text
 * back and store row by row. Failed records are reported by their position in the batch, which
 * lets the dispatcher save them elsewhere.
 */
#include "LoggingDB.h"

#include "DevicePath.h"
#include "GlobalInstances.h"
#include "ICoreDatabase.h"

#include <QDateTime>

bool ICoreDatabase::addMessageLogEntries(const QVector<MessageLogRow> &rows)
{
    bool result = true;
    for (const MessageLogRow &row : rows) {
        // The pattern has to match the text storedTimeText() builds, such as "2024-03-05
        // 14:07:09.042"; otherwise fromString() yields an invalid time.
        const QDateTime time =
                QDateTime::fromString(row.time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        // The call stands left of &&, so the remaining rows are still tried after a failure. False
        // can therefore mean that some rows were stored.
        result = addMessageLogEntry(time, row.category, row.message) && result;
    }
    return result;
}

bool ICoreDatabase::addServiceLogEntries(const QVector<ServiceLogRow> &rows)
{
    bool result = true;
    for (const ServiceLogRow &row : rows) {
        const QDateTime time =
                QDateTime::fromString(row.time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        // As for messages, a failed row does not stop the ones after it.
        result = addServiceLogEntry(time, row.message) && result;
    }
    return result;
}

LoggingDB::LoggingDB(int minLevel, int maxLevel)
    : m_minLevel(minLevel)
    , m_maxLevel(maxLevel)
{ }

void LoggingDB::setMaxLevel(int level)
{
    m_maxLevel = level;
}

void LoggingDB::setMinLevel(int level)
{
    m_minLevel = level;
}

int LoggingDB::maxLevel() const
{
    return m_maxLevel;
}

int LoggingDB::minLevel() const
{
    return m_minLevel;
}

QDateTime LoggingDB::recordTime(const LoggingData &record)
{
    // Microseconds are cut, not rounded: 42999 becomes 42 ms.
    return QDateTime::fromSecsSinceEpoch(record.timestamp.tv_sec)
            .addMSecs(record.timestamp.tv_usec / 1000);
}

LoggingMessagesDB::LoggingMessagesDB(int minLevel, int maxLevel)
    : LoggingDB(minLevel, maxLevel)
{ }

bool LoggingMessagesDB::write(const LoggingData &record)
{
    // A level outside the range is not this sink's business and counts as success; false would
    // send the record to the trace file.
    if (!accepts(record.level))
        return true;
    const QDateTime time = recordTime(record);
    const CoreDatabaseUse db;
    if (!db)
        return false;
    return db->addMessageLogEntry(time, static_cast<short>(record.level),
                                  DevicePath::boardText(record.message));
}

bool LoggingMessagesDB::writeBatch(const QVector<const LoggingData *> &records,
                                   QVector<int> *failed)
{
    // The records of one dispatch go into the message log in one
    // transaction, each time text formatted once.
    QVector<ICoreDatabase::MessageLogRow> rows;
    // Maps rows back to positions in records, since skipped records make no row: if record 1 of
    // three is skipped, this holds 0 and 2.
    QVector<int> indices;
    rows.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const LoggingData &record = *records.at(i);
        if (!accepts(record.level))
            continue;
        rows.append({storedTimeText(record.timestamp), static_cast<short>(record.level),
                     DevicePath::boardText(record.message)});
        indices.append(i);
    }
    if (rows.isEmpty())
        return true;
    // Fetched after the rows are formatted, so the database is in use just for the storing.
    const CoreDatabaseUse db;
    if (db && db->addMessageLogEntries(rows))
        return true;
    // Appended to what the list holds; the caller clears it between sinks.
    if (failed)
        *failed += indices;
    return false;
}

const char *LoggingMessagesDB::name() const
{
    return "LoggingMessages";
}

// The range is never read; it spans every level in use.
LoggingServiceDB::LoggingServiceDB()
    : LoggingDB(LL_None, 11)
{ }

bool LoggingServiceDB::write(const LoggingData &record)
{
    // No level check here: a service record is stored whatever its level.
    const QDateTime time = recordTime(record);
    const CoreDatabaseUse db;
    if (!db)
        return false;
    return db->addServiceLogEntry(time, DevicePath::boardText(record.message));
}

bool LoggingServiceDB::writeBatch(const QVector<const LoggingData *> &records, QVector<int> *failed)
{
    // The service records of one dispatch go into the service log in one
    // transaction, in this (the logging) thread: never one synced commit per
    // row, and never through the GUI thread.
    if (records.isEmpty())
        return true;
    QVector<ICoreDatabase::ServiceLogRow> rows;
    rows.reserve(records.size());
    for (const LoggingData *record : records)
        rows.append({storedTimeText(record->timestamp), DevicePath::boardText(record->message)});
    const CoreDatabaseUse db;
    if (db && db->addServiceLogEntries(rows))
        return true;
    if (failed) {
        // Each record made a row, so the failed positions are simply 0 to size - 1 and need no
        // index list.
        for (int i = 0; i < records.size(); ++i)
            failed->append(i);
    }
    return false;
}

const char *LoggingServiceDB::name() const
{
    return "LoggingService";
}
