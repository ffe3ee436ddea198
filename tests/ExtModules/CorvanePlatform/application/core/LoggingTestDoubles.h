#pragma once

// Test doubles shared by the logging tests: a capturing sink whose records
// outlive it, a settings database stand-in and a capture of the process'
// standard output or error.

#include "ICoreDatabase.h"
#include "LoggingInterface.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

// What a CaptureSink saw. Shared with the test, so it survives the sink,
// which the controller deletes when it stops.
struct CaptureStore
{
    mutable QMutex mutex; // guards: records, events
    QList<LoggingData> records;
    QStringList events; // "write <seq>", "done <seq>", "destroyed"

    std::atomic<bool> fail {false};
    std::atomic<int> entered {0};
    // When set, every write waits here until the test releases it.
    std::atomic<bool> block {false};
    QSemaphore release;

    QList<LoggingData> snapshot() const
    {
        QMutexLocker lock(&mutex);
        return records;
    }
    QStringList eventLog() const
    {
        QMutexLocker lock(&mutex);
        return events;
    }
    int count() const
    {
        QMutexLocker lock(&mutex);
        return records.size();
    }
    bool destroyed() const
    {
        QMutexLocker lock(&mutex);
        return events.contains(QStringLiteral("destroyed"));
    }
};

class CaptureSink : public LoggingInterface
{
public:
    CaptureSink(std::shared_ptr<CaptureStore> store, const char *name = "Capture", int minLevel = 0,
                int maxLevel = 11)
        : m_store(std::move(store))
        , m_name(name)
        , m_min(minLevel)
        , m_max(maxLevel)
    { }
    ~CaptureSink() override
    {
        QMutexLocker lock(&m_store->mutex);
        m_store->events << QStringLiteral("destroyed");
    }

    bool write(const LoggingData &record) override
    {
        {
            QMutexLocker lock(&m_store->mutex);
            m_store->events << QStringLiteral("write %1").arg(record.sequence);
        }
        ++m_store->entered;
        if (m_store->block.load())
            m_store->release.acquire();
        QMutexLocker lock(&m_store->mutex);
        m_store->records << record;
        m_store->events << QStringLiteral("done %1").arg(record.sequence);
        return !m_store->fail.load();
    }
    void setMaxLevel(int level) override { m_max = level; }
    void setMinLevel(int level) override { m_min = level; }
    int maxLevel() const override { return m_max; }
    int minLevel() const override { return m_min; }
    const char *name() const override { return m_name.constData(); }

private:
    std::shared_ptr<CaptureStore> m_store;
    QByteArray m_name;
    int m_min;
    int m_max;
};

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

// Redirects a standard stream (1 or 2) into a temporary file for its lifetime
// or until text() is called.
class StdStreamCapture
{
public:
    explicit StdStreamCapture(int fd)
        : m_fd(fd)
    {
        m_file.open();
        std::fflush(fd == 1 ? stdout : stderr);
        m_saved = ::dup(fd);
        ::dup2(m_file.handle(), fd);
    }
    ~StdStreamCapture() { restore(); }

    QByteArray text()
    {
        restore();
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(m_fd == 1 ? stdout : stderr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
};
