#pragma once

// Shared fixtures of the settings-database tests: the log and stream
// captures of tests/support, a raw connection for building and inspecting files, a device root with
// an application-data folder, and the test class frame.

#include "DBBase.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "LogCapture.h"
#include "LoggingData.h"
#include "StreamCapture.h"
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
// is named after, one device root for the whole program (the logging
// controller's trace file goes there) and the log capture, which each test
// function starts empty. A test class that needs more declares its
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
        if (!getLoggingCtrl())
            setLoggingCtrl(LoggingCtrl::instance());
        m_log = &LogCapture::instance();
    }
    void init() { m_log->clear(); }

protected:
    std::unique_ptr<TestDeviceRoot> m_suiteRoot;
    LogCapture *m_log = nullptr;
};
