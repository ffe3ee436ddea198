#pragma once

// Captures the log records of the code under test. One logging controller of
// the test's own is built per process (console mode, so nothing is written
// below the host's /appdata), its console sink is taken out and a capturing
// sink put in; the controller is registered in the instance registry, through
// which the code under test logs.

#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "LoggingInterface.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class LogCapture : public LoggingInterface
{
public:
    static LogCapture &instance()
    {
        static LogCapture *capture = install();
        return *capture;
    }

    bool write(const LoggingData &record) override
    {
        QMutexLocker lock(&m_mutex);
        m_records << record;
        return true;
    }
    void setMaxLevel(int) override { }
    void setMinLevel(int) override { }
    int maxLevel() const override { return 11; }
    int minLevel() const override { return 0; }
    const char *name() const override { return "LogCapture"; }

    // Waits until every record logged so far by the calling thread has reached
    // this sink (the dispatcher keeps one thread's records in order), then drops
    // the marker. False when logging does not deliver.
    bool sync()
    {
        const QString marker = QStringLiteral("LogCapture sync %1").arg(++m_syncCount);
        if (!logRecord(8, "DBG", marker, -1, "LogCapture", "sync"))
            return false;
        // The dispatcher has a thread of its own: no event loop is needed here,
        // and a short poll keeps tests that sync often fast.
        QElapsedTimer waited;
        waited.start();
        bool seen = contains(marker);
        while (!seen && waited.elapsed() < 10000) {
            QThread::usleep(100);
            seen = contains(marker);
        }
        QMutexLocker lock(&m_mutex);
        for (int i = m_records.size() - 1; i >= 0; --i) {
            if (m_records.at(i).message == marker)
                m_records.removeAt(i);
        }
        return seen;
    }

    void clear()
    {
        sync();
        QMutexLocker lock(&m_mutex);
        m_records.clear();
    }

    QList<LoggingData> records() const
    {
        QMutexLocker lock(&m_mutex);
        return m_records;
    }

    // "<level> <levelName> <class>::<method> <text>" of every record of the
    // class, in arrival order; an empty class name takes every record.
    QStringList lines(const QString &className = QString()) const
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

private:
    LogCapture() = default;

    static LogCapture *install()
    {
        const QByteArray previous = qgetenv("CONSOLE_LOGGING");
        qputenv("CONSOLE_LOGGING", "1");
        auto *ctrl = new LoggingCtrl; // registered for the whole process
        qputenv("CONSOLE_LOGGING", previous);
        if (LoggingInterface *console = ctrl->findInterface("LoggingConsole")) {
            ctrl->removeInterface(console);
            delete console;
        }
        auto *capture = new LogCapture; // owned by the controller
        ctrl->addInterface(capture);
        setLoggingCtrl(ctrl);
        return capture;
    }

    bool contains(const QString &message) const
    {
        QMutexLocker lock(&m_mutex);
        for (const LoggingData &r : m_records) {
            if (r.message == message)
                return true;
        }
        return false;
    }

    mutable QMutex m_mutex; // guards m_records
    QList<LoggingData> m_records;
    std::atomic<int> m_syncCount {0};
};
