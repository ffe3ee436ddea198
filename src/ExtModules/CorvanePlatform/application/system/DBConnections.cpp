#include "DBConnections.h"

#include <QAtomicInt>
#include <QMutexLocker>
#include <QSqlError>
#include <QThread>

namespace {
QAtomicInt s_instanceCounter;
}

DBConnections::DBConnections(QThread *ownerThread)
    : m_ownerThread(ownerThread)
    , m_tag(QString::number(s_instanceCounter.fetchAndAddRelaxed(1) + 1))
{ }

DBConnections::~DBConnections()
{
    closeAll();
}

bool DBConnections::open(const QString &filePath, QString *error)
{
    closeAll();
    QMutexLocker lock(&m_mutex);
    m_filePath = filePath;
    m_open = true;
    if (!openFor(QThread::currentThread(), error)) {
        m_open = false;
        return false;
    }
    return true;
}

QSqlDatabase DBConnections::forCurrentThread(QString *error)
{
    QThread *thread = QThread::currentThread();
    QMutexLocker lock(&m_mutex);
    if (!m_open) {
        if (error)
            *error = QStringLiteral("database not open");
        return QSqlDatabase();
    }
    auto it = m_entries.constFind(thread);
    if (it != m_entries.constEnd())
        return it->db;
    if (!openFor(thread, error))
        return QSqlDatabase();
    return m_entries.value(thread).db;
}

void DBConnections::closeAll()
{
    QMutexLocker lock(&m_mutex);
    m_open = false;
    const QList<QThread *> threads = m_entries.keys();
    for (QThread *thread : threads)
        releaseLocked(thread);
}

bool DBConnections::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

QString DBConnections::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_filePath;
}

QStringList DBConnections::connectionNames() const
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (const Entry &entry : m_entries)
        names << entry.db.connectionName();
    names.sort();
    return names;
}

QString DBConnections::connectionName(QThread *thread) const
{
    // The default connection is taken only while nobody else holds it, so a
    // second database object never pulls it away from the first.
    const QString defaultName = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (thread == m_ownerThread && !QSqlDatabase::contains(defaultName))
        return defaultName;
    QString threadName = thread->objectName();
    if (threadName.isEmpty())
        threadName = QStringLiteral("thread");
    return QStringLiteral("DBBase-%1-%2-0x%3")
            .arg(m_tag, threadName)
            .arg(reinterpret_cast<quintptr>(thread), 0, 16);
}

bool DBConnections::openFor(QThread *thread, QString *error)
{
    const QString name = connectionName(thread);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setHostName(QStringLiteral("localhost"));
        db.setDatabaseName(m_filePath);
        if (db.open()) {
            Entry entry;
            entry.db = db;
            if (thread != m_ownerThread) {
                // The hook runs in the finishing thread itself; the weak
                // pointer keeps it harmless once the database is gone.
                std::weak_ptr<DBConnections> weak = weak_from_this();
                entry.finishedHook = QObject::connect(thread, &QThread::finished, [weak, thread]() {
                    if (std::shared_ptr<DBConnections> self = weak.lock())
                        self->release(thread);
                });
            }
            m_entries.insert(thread, entry);
            return true;
        }
        if (error)
            *error = db.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    return false;
}

void DBConnections::releaseLocked(QThread *thread)
{
    auto it = m_entries.find(thread);
    if (it == m_entries.end())
        return;
    QObject::disconnect(it->finishedHook);
    QString name;
    {
        QSqlDatabase db = it->db;
        name = db.connectionName();
        m_entries.erase(it);
        db.close();
    }
    // No handle of the connection is left here, so removing it does not
    // pull it away from under a user.
    QSqlDatabase::removeDatabase(name);
}

void DBConnections::release(QThread *thread)
{
    QMutexLocker lock(&m_mutex);
    releaseLocked(thread);
}
