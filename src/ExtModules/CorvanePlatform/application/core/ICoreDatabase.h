#pragma once

#include <QString>
#include <QVector>

class QDateTime;

// What the core services need of the settings database. The database of the
// system services derives from this interface; the core never sees more of it,
// so the core library does not depend on the layer above it. The registry
// stores the database as this interface; the database header adds the typed
// getDBBase()/setDBBase() on top.
class ICoreDatabase
{
public:
    virtual ~ICoreDatabase() = default;

    // One message-log row; true when it was stored (or already present).
    virtual bool addMessageLogEntry(const QDateTime &time, short category,
                                    const QString &message) = 0;
    // One message-log row with its time already as stored text
    // ("yyyy-MM-dd hh:mm:ss.zzz", local time).
    struct MessageLogRow
    {
        QString time;
        short category = 0;
        QString message;
    };
    // Several message-log rows in the caller's thread, all or none; rows
    // already present count as stored. The default stores them one by one.
    virtual bool addMessageLogEntries(const QVector<MessageLogRow> &rows);
    // One service-log row; the insert may be handed to the database's thread.
    virtual bool addServiceLogEntry(const QDateTime &time, const QString &message) = 0;
    // One service-log row with its time already as stored text.
    struct ServiceLogRow
    {
        QString time;
        QString message;
    };
    // Several service-log rows in the caller's thread, all or none; rows
    // already present count as stored. The default stores them one by one.
    virtual bool addServiceLogEntries(const QVector<ServiceLogRow> &rows);
    // Text of the last failed statement.
    virtual QString lastError() const = 0;
    // Closes and removes the connections; called once at the global shutdown.
    virtual void closeDatabase() = 0;
    // Closes and removes the calling thread's connection, for a thread that
    // ends before the database is closed (its next statement opens a new one).
    virtual void releaseThreadConnection() { }
};
