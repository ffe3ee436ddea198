#pragma once

// Shared fixtures of the settings-database tests: a spy on the log calls, a
// raw connection for building and inspecting files, a device root with an
// application-data folder, and the test class frame.

#include "DBBase.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "LoggingData.h"
#include "TestDeviceRoot.h"

#include <QAtomicInt>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <QDir>

#include <iostream>
#include <memory>
#include <sstream>

// Every log and service-log call made while the spy lives, caught as it is
// made (direct connection to the controller's signals, so no dispatch delay).
class LogSpy : public QObject
{
public:
    struct Entry
    {
        bool service = false;
        int level = 0;
        QString levelName;
        QString className;
        QString method;
        QString message;
    };

    LogSpy()
    {
        LoggingCtrl *ctrl = getLoggingCtrl();
        if (!ctrl) {
            ctrl = LoggingCtrl::instance();
            setLoggingCtrl(ctrl);
        }
        connect(
                ctrl, &LoggingCtrl::logData, this,
                [this](LoggingData record) { add(record, false); }, Qt::DirectConnection);
        connect(
                ctrl, &LoggingCtrl::logServiceData, this,
                [this](LoggingData record) { add(record, true); }, Qt::DirectConnection);
    }

    QList<Entry> entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }

    // Log lines (not service entries) whose text contains the fragment.
    int count(const QString &fragment, int level = -1) const
    {
        int n = 0;
        for (const Entry &entry : entries()) {
            if (!entry.service && entry.message.contains(fragment) &&
                (level < 0 || entry.level == level))
                ++n;
        }
        return n;
    }
    bool contains(const QString &fragment, int level = -1) const
    {
        return count(fragment, level) > 0;
    }

    int serviceCount(const QString &text) const
    {
        int n = 0;
        for (const Entry &entry : entries()) {
            if (entry.service && entry.message == text)
                ++n;
        }
        return n;
    }

    bool anyContains(const QString &fragment) const
    {
        for (const Entry &entry : entries()) {
            if (entry.message.contains(fragment))
                return true;
        }
        return false;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }

private:
    void add(const LoggingData &record, bool service)
    {
        Entry entry;
        entry.service = service;
        entry.level = record.level;
        entry.levelName = record.levelName;
        entry.className = record.className;
        entry.method = record.functionName;
        entry.message = record.message;
        QMutexLocker lock(&m_mutex);
        m_entries.append(entry);
    }

    mutable QMutex m_mutex; // guards m_entries
    QList<Entry> m_entries;
};

// A connection of its own to a database file, for building fixtures and
// checking what a DBBase wrote. Main thread only.
class RawDb
{
public:
    explicit RawDb(const QString &path)
        : m_name(QStringLiteral("raw-%1").arg(counter().fetchAndAddRelaxed(1)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~RawDb()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    bool isOpen() const { return m_open; }

    bool exec(const QString &statement, const QVariantList &values = QVariantList())
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        bool ok = false;
        if (values.isEmpty()) {
            ok = query.exec(statement);
        } else {
            ok = query.prepare(statement);
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = ok && query.exec();
        }
        if (!ok)
            qWarning("RawDb: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        return ok;
    }

    // Every row of a query, each as its column values.
    QVector<QVariantList> rows(const QString &statement,
                               const QVariantList &values = QVariantList())
    {
        QVector<QVariantList> result;
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            return result;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    }

    QVariant value(const QString &statement, const QVariantList &values = QVariantList())
    {
        const QVector<QVariantList> all = rows(statement, values);
        return all.isEmpty() ? QVariant() : all.first().value(0);
    }

    int count(const QString &table)
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
    }

    bool transaction() { return QSqlDatabase::database(m_name, false).transaction(); }
    bool commit() { return QSqlDatabase::database(m_name, false).commit(); }

private:
    static QAtomicInt &counter()
    {
        static QAtomicInt value;
        return value;
    }

    QString m_name;
    bool m_open = false;
};

// One test case's device root with the application-data folder in place.
class DbRoot
{
public:
    DbRoot() { m_root.mkdir(QStringLiteral("/appdata")); }

    const TestDeviceRoot &root() const { return m_root; }
    static QString boardFile() { return QStringLiteral("/appdata/TQA45.sqlite3"); }
    QString file() const { return m_root.path(boardFile()); }
    // Backup files left beside the database.
    QStringList backups() const
    {
        return QDir(m_root.path(QStringLiteral("/appdata")))
                .entryList(QStringList {QStringLiteral("TQA45.sqlite3.*.bak")}, QDir::Files);
    }

private:
    TestDeviceRoot m_root;
};

// Captures what is written to a standard stream (std::clog, std::cerr) for
// its lifetime.
class StreamCapture
{
public:
    explicit StreamCapture(std::ostream &stream)
        : m_stream(stream)
        , m_previous(stream.rdbuf(m_buffer.rdbuf()))
    { }
    ~StreamCapture() { m_stream.rdbuf(m_previous); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    QString text() const { return QString::fromStdString(m_buffer.str()); }

private:
    std::ostream &m_stream;
    std::ostringstream m_buffer;
    std::streambuf *m_previous;
};

// Takes the database out of the registry and waits until the logging
// dispatcher has handed on every record it already had, so none of them is
// still being written into the database when the test destroys it.
inline void unregisterDatabase()
{
    setDBBase(nullptr);
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->flush();
}

// The frame of a database test class: the application name the database file
// is named after, one device root for the whole program and a log spy that
// each test function starts empty. A test class that needs more declares its
// own slot of the same name, which QtTest then calls instead, and calls the
// frame's from there.
class DbTestCase : public QObject
{
    Q_OBJECT

protected slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        m_suiteRoot = std::make_unique<TestDeviceRoot>();
        m_log = std::make_unique<LogSpy>();
    }
    void init() { m_log->clear(); }

protected:
    std::unique_ptr<TestDeviceRoot> m_suiteRoot;
    std::unique_ptr<LogSpy> m_log;
};
