#include "DBConnections.h"

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSqlError>
#include <QThread>

namespace {
QAtomicInt s_instanceCounter;

// Statements kept prepared per connection; a connection that has seen more
// distinct statements than this starts its collection afresh.
constexpr int kPreparedLimit = 64;

// Closes and removes a connection by its name; for the finishing thread of a
// connection whose books are already gone.
void removeConnection(const QString &name)
{
    // At process exit Qt's list of connections may be gone already.
    if (!QCoreApplication::instance())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

DBConnections::DBConnections(QThread *ownerThread)
    : m_ownerThread(ownerThread)
    , m_tag(QString::number(s_instanceCounter.fetchAndAddRelaxed(1) + 1))
{ }

DBConnections::~DBConnections()
{
    QMutexLocker lock(&m_mutex);
    m_open = false;
    const QList<QThread *> threads = m_entries.keys();
    for (QThread *thread : threads) {
        Entry &entry = m_entries[thread];
        entry.prepared.clear();
        if (thread == QThread::currentThread() || !threadRuns(entry)) {
            releaseLocked(thread);
        } else {
            // The thread still runs: it closes the connection itself, on a
            // posted call or else in its finishing hook (neither needs this
            // object).
            const QString name = entry.db.connectionName();
            entry.db = QSqlDatabase();
            m_entries.remove(thread);
            if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance(thread))
                QMetaObject::invokeMethod(
                        loop, [name]() { removeConnection(name); }, Qt::QueuedConnection);
        }
    }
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
    auto it = m_entries.find(thread);
    // A stale entry, or one of an ended thread whose address this one took.
    if (it != m_entries.end() && (it->generation != m_generation || it->thread != thread)) {
        releaseLocked(thread);
        it = m_entries.end();
    }
    if (!m_open) {
        if (error)
            *error = QStringLiteral("database not open");
        return QSqlDatabase();
    }
    if (it != m_entries.end())
        return it->db;
    if (!openFor(thread, error))
        return QSqlDatabase();
    return m_entries.value(thread).db;
}

bool DBConnections::preparedQuery(const QString &statement, QSqlQuery *query)
{
    QThread *thread = QThread::currentThread();
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(thread);
    if (it == m_entries.end() || it->generation != m_generation)
        return false;
    auto cached = it->prepared.constFind(statement);
    if (cached != it->prepared.constEnd()) {
        *query = *cached;
        return true;
    }
    QSqlQuery prepared(it->db);
    if (!prepared.prepare(statement)) {
        *query = prepared;
        return false;
    }
    if (it->prepared.size() >= kPreparedLimit)
        it->prepared.clear();
    it->prepared.insert(statement, prepared);
    *query = prepared;
    return true;
}

void DBConnections::dropPrepared(const QString &statement)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(QThread::currentThread());
    if (it != m_entries.end())
        it->prepared.remove(statement);
}

void DBConnections::closeAll()
{
    QThread *current = QThread::currentThread();
    QMutexLocker lock(&m_mutex);
    m_open = false;
    ++m_generation;
    const QList<QThread *> threads = m_entries.keys();
    for (QThread *thread : threads) {
        if (thread == current || !threadRuns(m_entries[thread])) {
            releaseLocked(thread);
            continue;
        }
        // Closed by its own thread; through its event loop when it has one.
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance(thread)) {
            std::weak_ptr<DBConnections> weak = weak_from_this();
            QMetaObject::invokeMethod(
                    loop,
                    [weak, thread]() {
                        if (std::shared_ptr<DBConnections> self = weak.lock())
                            self->releaseIfStale(thread);
                    },
                    Qt::QueuedConnection);
        }
    }
}

bool DBConnections::waitForOtherThreads(int timeoutMs)
{
    QThread *current = QThread::currentThread();
    QDeadlineTimer deadline(timeoutMs);
    forever {
        bool pending = false;
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
                QThread *thread = it.key();
                if (thread != current && threadRuns(*it) &&
                    QAbstractEventDispatcher::instance(thread)) {
                    pending = true;
                    break;
                }
            }
        }
        if (!pending)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}

QStringList DBConnections::closeLeftBehind()
{
    QThread *current = QThread::currentThread();
    QMutexLocker lock(&m_mutex);
    QStringList names;
    const QList<QThread *> threads = m_entries.keys();
    for (QThread *thread : threads) {
        const Entry &entry = m_entries[thread];
        if (thread == current || entry.generation == m_generation)
            continue;
        names << entry.db.connectionName();
        releaseLocked(thread);
    }
    names.sort();
    return names;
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

bool DBConnections::threadRuns(const Entry &entry)
{
    return !entry.thread.isNull() && !entry.thread->isFinished();
}

void DBConnections::releaseEndedLocked()
{
    const QList<QThread *> threads = m_entries.keys();
    for (QThread *thread : threads) {
        if (!threadRuns(m_entries[thread]))
            releaseLocked(thread);
    }
}

bool DBConnections::openFor(QThread *thread, QString *error)
{
    // The books keep no connection of a thread that has ended.
    releaseEndedLocked();
    const QString name = connectionName(thread);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setHostName(QStringLiteral("localhost"));
        db.setDatabaseName(m_filePath);
        // A file locked by another process is waited for this long per
        // attempt (SQLite's own default in Qt is 5 s, which made five
        // attempts of one statement take 25 s).
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        if (db.open()) {
            Entry entry;
            entry.db = db;
            entry.thread = thread;
            entry.generation = m_generation;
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
    QString name;
    {
        // Prepared statements go before their connection.
        it->prepared.clear();
        QSqlDatabase db = it->db;
        name = db.connectionName();
        m_entries.erase(it);
        db.close();
    }
    // No handle of the connection is left here, so removing it does not
    // pull it away from under a user.
    QSqlDatabase::removeDatabase(name);
}

void DBConnections::releaseCurrentThread()
{
    QThread *thread = QThread::currentThread();
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(thread);
    if (it != m_entries.end() && it->thread == thread)
        releaseLocked(thread);
}

void DBConnections::releaseIfStale(QThread *thread)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(thread);
    if (it != m_entries.end() && it->generation != m_generation)
        releaseLocked(thread);
}
