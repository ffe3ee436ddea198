#pragma once

// The one log capture of the tests.
//
// CaptureStore holds what a CaptureSink received; the test shares it, so it
// outlives the sink (a logging controller deletes its sinks when it stops).
// A store can also make the sink fail or block, for tests of the dispatcher.
//
// LogCapture is the process-wide capture behind the registered logging
// controller, through which the code under test logs: it attaches a sink for
// messages and one for service entries to the controller registered when it
// is first used, or builds a controller of its own (console mode, console
// sink taken out, so nothing is written below the host's /appdata). Every
// query first waits until the records logged so far have reached the sinks.

#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "LoggingInterface.h"
#include "WaitFor.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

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
    void clear()
    {
        QMutexLocker lock(&mutex);
        records.clear();
        events.clear();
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
    std::atomic<int> m_min;
    std::atomic<int> m_max;
};

class LogCapture
{
public:
    static LogCapture &instance()
    {
        static LogCapture *capture = new LogCapture; // lives as long as the process
        return *capture;
    }

    // Waits until every record logged so far has reached the sinks. False when
    // logging does not deliver.
    bool sync()
    {
        if (m_ctrl->flush())
            return true;
        // Without a running dispatcher (or in its own thread) a marker shows
        // whether records still arrive.
        const QString marker = QStringLiteral("LogCapture sync %1").arg(++m_syncCount);
        if (!logRecord(LL_Debug, "DBG", marker, -1, "LogCapture", "sync"))
            return false;
        // Whoever asked for the sync reports a failed one.
        const bool seen = WaitFor::until(
                "the sync marker logged", [this, &marker] { return hasMarker(marker); }, 10000,
                [] { QThread::usleep(100); }, WaitFor::Report::Quiet);
        QMutexLocker lock(&m_messages->mutex);
        for (int i = m_messages->records.size() - 1; i >= 0; --i) {
            if (m_messages->records.at(i).message == marker)
                m_messages->records.removeAt(i);
        }
        return seen;
    }

    void clear()
    {
        sync();
        m_messages->clear();
        m_services->clear();
    }

    // The message records (not service entries) so far, in arrival order.
    QList<LoggingData> records()
    {
        sync();
        return m_messages->snapshot();
    }
    QList<LoggingData> serviceRecords()
    {
        sync();
        return m_services->snapshot();
    }

    // "<level> <levelName> <class>::<method> <text>" of every record of the
    // class, in arrival order; an empty class name takes every record.
    QStringList lines(const QString &className = QString())
    {
        QStringList result;
        for (const LoggingData &r : records()) {
            if (className.isEmpty() || r.className == className) {
                result << QStringLiteral("%1 %2 %3::%4 %5")
                                  .arg(r.level)
                                  .arg(r.levelName, r.className, r.functionName, r.message);
            }
        }
        return result;
    }

    // Every record as "<levelName>|<class>|<method>|<text>", in arrival order.
    QStringList entries()
    {
        QStringList result;
        for (const LoggingData &r : records())
            result << QStringLiteral("%1|%2|%3|%4")
                              .arg(r.levelName, r.className, r.functionName, r.message);
        return result;
    }
    // The entries that contain the fragment.
    QStringList matching(const QString &fragment) { return entries().filter(fragment); }

    // Records whose text contains the fragment, of any level or of the one given.
    int count(const QString &fragment, int level = -1)
    {
        int n = 0;
        for (const LoggingData &r : records())
            n += r.message.contains(fragment) && (level < 0 || r.level == level) ? 1 : 0;
        return n;
    }
    bool contains(const QString &fragment, int level = -1) { return count(fragment, level) > 0; }

    // Service entries with exactly this text.
    int serviceCount(const QString &text)
    {
        int n = 0;
        for (const LoggingData &r : serviceRecords())
            n += r.message == text ? 1 : 0;
        return n;
    }
    // Whether a record or a service entry contains the fragment.
    bool anyContains(const QString &fragment)
    {
        if (contains(fragment))
            return true;
        for (const LoggingData &r : m_services->snapshot()) {
            if (r.message.contains(fragment))
                return true;
        }
        return false;
    }

private:
    LogCapture()
    {
        m_ctrl = getLoggingCtrl();
        if (!m_ctrl) {
            const QByteArray previous = qgetenv("CONSOLE_LOGGING");
            qputenv("CONSOLE_LOGGING", "1");
            m_ctrl = new LoggingCtrl; // registered for the whole process
            qputenv("CONSOLE_LOGGING", previous);
            if (LoggingInterface *console = m_ctrl->findInterface("LoggingConsole")) {
                m_ctrl->removeInterface(console);
                delete console;
            }
            setLoggingCtrl(m_ctrl);
        }
        // Owned by the controller; a name starting with "LoggingService" takes
        // the service entries.
        m_ctrl->addInterface(new CaptureSink(m_messages, "LogCapture"));
        m_ctrl->addInterface(new CaptureSink(m_services, "LoggingServiceCapture"));
    }

    bool hasMarker(const QString &message) const
    {
        for (const LoggingData &r : m_messages->snapshot()) {
            if (r.message == message)
                return true;
        }
        return false;
    }

    LoggingCtrl *m_ctrl = nullptr;
    std::shared_ptr<CaptureStore> m_messages = std::make_shared<CaptureStore>();
    std::shared_ptr<CaptureStore> m_services = std::make_shared<CaptureStore>();
    std::atomic<int> m_syncCount {0};
};
