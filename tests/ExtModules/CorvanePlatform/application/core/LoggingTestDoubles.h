#pragma once

// Test doubles shared by the logging tests: the capturing sink and stream
// capture of tests/support, and a settings database stand-in.

#include "ICoreDatabase.h"
#include "LogCapture.h"
#include "StreamCapture.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>

// The settings database as the database sinks see it.
class FakeCoreDatabase : public ICoreDatabase
{
public:
    struct Entry
    {
        QDateTime time;
        short category;
        QString message;
    };

    bool addMessageLogEntry(const QDateTime &time, short category, const QString &message) override
    {
        if (failing.load())
            return false;
        QMutexLocker lock(&mutex);
        messages.append({time, category, message});
        return true;
    }
    bool addServiceLogEntry(const QDateTime &time, const QString &message) override
    {
        QMutexLocker lock(&mutex);
        services.append({time, 0, message});
        return true;
    }
    QString lastError() const override
    {
        QMutexLocker lock(&mutex);
        return error;
    }
    void closeDatabase() override { }

    QList<Entry> messageEntries() const
    {
        QMutexLocker lock(&mutex);
        return messages;
    }
    QList<Entry> serviceEntries() const
    {
        QMutexLocker lock(&mutex);
        return services;
    }
    void setLastError(const QString &text)
    {
        QMutexLocker lock(&mutex);
        error = text;
    }

    std::atomic<bool> failing {false};

private:
    mutable QMutex mutex; // guards: messages, services, error
    QList<Entry> messages;
    QList<Entry> services;
    QString error;
};
