#include "DBBase.h"

#include "DBConnections.h"
#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "Statistics.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <iostream>

namespace {

// SQLite's primary result codes that matter here.
constexpr int kSqliteConstraint = 19;

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : 0;
}

// Only a repeated key means that the row is stored already. Every other
// refusal (NOT NULL, CHECK, a foreign key) means that the row is not there.
bool isRepeatedKey(const QSqlError &error)
{
    return primaryCode(error) == kSqliteConstraint &&
           error.databaseText().contains(QLatin1String("UNIQUE constraint failed"));
}

class Unlocker
{
public:
    explicit Unlocker(QMutex &mutex)
        : m_mutex(mutex)
    { }
    ~Unlocker() { m_mutex.unlock(); }
    Unlocker(const Unlocker &) = delete;
    Unlocker &operator=(const Unlocker &) = delete;

private:
    QMutex &m_mutex;
};

bool runOnce(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    if (values.isEmpty())
        return query.exec(statement);
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

void reportMutexTimeout()
{
    std::cerr << "[WARNING][" << static_cast<const void *>(QThread::currentThreadId())
              << "\tCan't obtain database mutex for " << DBBase::MutexTimeoutMs << " ms!"
              << std::endl;
}

void reportFailedStatement(const QString &statement, const QString &databaseText)
{
    std::cerr << "Unable to execute SQL command: " << statement.toLocal8Bit().constData() << ".\n"
              << "Last error from database: " << databaseText.toLocal8Bit().constData()
              << std::endl;
}

} // namespace

DBBase::DBBase()
    : DBBase(DatabaseSettings::fromConfiguration())
{ }

DBBase::DBBase(const DatabaseSettings &settings)
    : QObject(nullptr)
    , m_settings(settings)
    , m_connections(std::make_shared<DBConnections>(QThread::currentThread()))
{
    for (const char *table : {"statistics", "perf_indicators", "perf_indicator_names", "messagelog",
                              "servicelog", "categories", "metadata", "defaultvalues"})
        addTable(QString::fromLatin1(table));
    m_tableStatements = baseTableStatements();

    m_updateSteps = {&DBBase::_resetDatabase, &DBBase::noStep, &DBBase::createPasswordsTable,
                     &DBBase::dropServiceLogTrigger};

    m_reopenTimer.setInterval(qMax(1, m_settings.reopenIntervalMs));
    connect(&m_reopenTimer, &QTimer::timeout, this, &DBBase::tryReopen);
    m_diskSpaceTimer.setInterval(DiskSpaceCheckPeriodMs);
    connect(&m_diskSpaceTimer, &QTimer::timeout, this, &DBBase::checkDiskSpace);
    connect(this, &DBBase::triggerExecuteSQLStatement, this, &DBBase::executeTriggeredStatement);

    setStatistics(new Statistics);
    initialize();
    replaceShippedLegacyRecords();
    enableDiskSpaceCheck(true);
}

DBBase::~DBBase()
{
    // Nobody finds this database through the registry from here on; a batch
    // the logging thread took it for before is let finish first (its sinks
    // write in that thread).
    if (getCoreDatabase() == static_cast<ICoreDatabase *>(this)) {
        setCoreDatabase(nullptr);
        if (LoggingCtrl *ctrl = getLoggingCtrl())
            ctrl->flush();
    }
    m_diskSpaceTimer.stop();
    m_reopenTimer.stop();
    if (m_cleanupTask.isRunning())
        m_cleanupTask.waitForFinished();
    closeConnections();
    // The other threads close their connections on posted calls; the logging
    // thread runs until the process' statics go, and a close still running
    // there when Qt's connection list is destroyed crashes the exit. A thread
    // that has not closed its connection in time (its loop no longer turns
    // for the call) has it closed here, under the statement mutex, so the
    // exit neither waits for it nor leaves it open.
    if (!m_connections->waitForOtherThreads(CloseWaitMs) && m_mutex.tryLock(CloseLockMs)) {
        const QStringList names = m_connections->closeLeftBehind();
        m_mutex.unlock();
        for (const QString &name : names)
            std::clog << "Database connection " << name.toStdString() << " closed for its thread."
                      << std::endl;
    }
    if (getCoreDatabase() == static_cast<ICoreDatabase *>(this))
        setCoreDatabase(nullptr);
}

// --- Logging -----------------------------------------------------------------

void DBBase::logDebug(const char *method, const QString &text)
{
    logLine(LL_Debug, "DBG", method, text);
}

void DBBase::logLine(int level, const char *levelName, const char *method, const QString &text)
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->log(level, levelName, text.toLocal8Bit().constData(), -1, "DBBase", method);
}

void DBBase::addInitMessage(int level, const QString &text)
{
    QMutexLocker lock(&m_stateMutex);
    m_initMessages.append(qMakePair(level, text));
}

void DBBase::logInitResult()
{
    if (!hasDBBase()) {
        QTimer::singleShot(1000, this, &DBBase::logInitResult);
        return;
    }
    QList<QPair<int, QString>> messages;
    {
        QMutexLocker lock(&m_stateMutex);
        messages.swap(m_initMessages);
    }
    for (const auto &message : messages)
        logByLevel(message.first, message.second);
}

// A failed statement may happen in the logging dispatcher's own thread (a
// message-log insert), which must not log; the line is written later by the
// object's thread. Only a change of the failure is reported.
void DBBase::noteStatementFailure(int errorCode, const QString &text)
{
    const int code = errorCode != 0 ? errorCode : -1;
    if (m_reportedFailure.exchange(code) == code)
        return;
    QMetaObject::invokeMethod(
            this,
            [text]() {
                logDebug("executeSQLStatement",
                         QStringLiteral("Database statement failed: %1").arg(text));
            },
            Qt::QueuedConnection);
}

QString DBBase::lastError() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_lastError;
}

// --- Connection --------------------------------------------------------------

bool DBBase::openDatabase()
{
    QString name;
    {
        QMutexLocker lock(&m_stateMutex);
        name = m_databaseName;
    }
    const QString path = DevicePath::devicePath(QStringLiteral("/appdata") + QStringLiteral("/") +
                                                name + QStringLiteral(".sqlite3"));
    QString error;
    m_mutex.lock();
    const bool opened = m_connections->open(path, &error);
    m_mutex.unlock();
    if (!opened) {
        QMutexLocker lock(&m_stateMutex);
        m_lastError = error;
    }
    m_reportedFailure.store(0);
    return opened;
}

bool DBBase::isOpen() const
{
    return m_connections->isOpen();
}

QString DBBase::databaseFilePath() const
{
    return m_connections->filePath();
}

QSqlDatabase DBBase::connection()
{
    return m_connections->forCurrentThread();
}

QSqlQuery DBBase::createQuery()
{
    return QSqlQuery(m_connections->forCurrentThread());
}

QStringList DBBase::connectionNames() const
{
    return m_connections->connectionNames();
}

void DBBase::closeDatabase()
{
    std::clog << "Closing database connection." << std::endl;
    // Closed on purpose (shutdown, log clearing): no later try opens it again
    // behind the caller's back.
    if (QThread::currentThread() == thread())
        m_reopenTimer.stop();
    else
        QMetaObject::invokeMethod(&m_reopenTimer, &QTimer::stop, Qt::QueuedConnection);
    closeConnections();
}

void DBBase::releaseThreadConnection()
{
    m_connections->releaseCurrentThread();
}

void DBBase::closeConnections()
{
    // Each connection is used by its own thread only, so this thread's is
    // never closed under another thread's statement: the mutex only lets a
    // statement of this database end first, within a bound (a logging
    // thread working through a backlog must not hold up the shutdown).
    const bool locked = m_mutex.tryLock(CloseLockMs);
    if (!locked)
        std::clog << "Database busy for " << CloseLockMs << " ms: closing without waiting."
                  << std::endl;
    m_connections->closeAll();
    if (locked)
        m_mutex.unlock();
}

bool DBBase::initialize()
{
    {
        QMutexLocker lock(&m_cacheMutex);
        m_statisticNames.clear();
        m_perfIndicatorNames.clear();
    }
    {
        QMutexLocker lock(&m_stateMutex);
        m_databaseName = QCoreApplication::applicationName();
    }
    m_damageReason.clear();

    bool result = openDatabase();
    int version = 0;
    VersionState state = result ? readDatabaseVersion(&version) : VersionState::Unavailable;
    if (state == VersionState::Found || state == VersionState::Missing) {
        QString reason;
        const VersionState integrity = checkIntegrity(&reason);
        if (integrity != VersionState::Found) {
            state = integrity;
            m_damageReason = reason;
        }
    }

    bool retry = false;
    if (!result || state == VersionState::Unavailable) {
        retry = true;
        // Whatever keeps the file from being used (permissions, a lock held
        // by another process, a full disk) may pass; the file is left as it
        // is and tried again later.
        noteUnavailable(lastError());
        m_mutex.lock();
        m_connections->closeAll();
        m_mutex.unlock();
        result = false;
    } else if (state == VersionState::Found && version >= CurrentVersion) {
        if (version > CurrentVersion) {
            const QString text =
                    QStringLiteral("Database version %1 is newer than version %2 of this software; "
                                   "the file is used as it is")
                            .arg(version)
                            .arg(CurrentVersion);
            logDebug("initialize", text);
            addInitMessage(3, text);
        }
        createMissingTables(version);
        loadStatisticNames();
        loadPerformanceIndicatorNames();
    } else if (state == VersionState::Found && version < 0) {
        const QString text =
                QStringLiteral("Database version %1 is not valid; the file is used as it is")
                        .arg(version);
        logDebug("initialize", text);
        addInitMessage(3, text);
        loadStatisticNames();
        loadPerformanceIndicatorNames();
    } else {
        const int from = state == VersionState::Found ? version : 0;
        if (state == VersionState::Damaged)
            logDebug("initialize",
                     QStringLiteral("The database file is damaged: %1")
                             .arg(m_damageReason.isEmpty() ? lastError() : m_damageReason));
        if (from > 0)
            createMissingTables(from);
        const bool updated = updateDatabase(static_cast<unsigned>(from), CurrentVersion);
        loadStatisticNames();
        loadPerformanceIndicatorNames();
        if (updated)
            addInitMessage(4, QStringLiteral("Database has been updated from version %1 to %2")
                                      .arg(from)
                                      .arg(CurrentVersion));
        else
            addInitMessage(2, QStringLiteral("Unable to update database from version %1 to %2")
                                      .arg(from)
                                      .arg(CurrentVersion));
        result = isOpen();
    }
    m_damageReason.clear();

    if (result) {
        m_reopenTimer.stop();
        if (m_unavailable.exchange(false)) {
            const QString text = QStringLiteral("Settings database %1 is usable again")
                                         .arg(DevicePath::boardPath(databaseFilePath()));
            logDebug("initialize", text);
            addInitMessage(4, text);
        }
    } else if (retry && !m_reopenTimer.isActive()) {
        m_reopenTimer.start();
    }

    bool pending = false;
    {
        QMutexLocker lock(&m_stateMutex);
        pending = !m_initMessages.isEmpty();
    }
    if (pending)
        QTimer::singleShot(1000, this, &DBBase::logInitResult);
    return result;
}

void DBBase::noteUnavailable(const QString &reason)
{
    // One line per change: a retry that fails again says nothing.
    if (m_unavailable.exchange(true))
        return;
    logDebug("initialize",
             QStringLiteral("Could not open SQLITE database. Database logging deactivated!"));
    addInitMessage(2, QStringLiteral("Settings database %1 is not usable (%2); the device runs "
                                     "without it and tries again every %3 s")
                              .arg(DevicePath::boardPath(databaseFilePath()), reason)
                              .arg(m_reopenTimer.interval() / 1000.0));
    std::cerr << "DBBase\tSettings database not usable: " << reason.toLocal8Bit().constData()
              << std::endl;
}

bool DBBase::tryReopen()
{
    if (isOpen()) {
        m_reopenTimer.stop();
        return true;
    }
    return initialize();
}

bool DBBase::isReopenPending() const
{
    return m_reopenTimer.isActive();
}

// --- Statements --------------------------------------------------------------

DBBase::StatementResult DBBase::runStatement(const QString &statement, const QVariantList &values,
                                             bool wantRows, QSqlQuery *resultQuery)
{
    StatementResult result;
    QSqlError error;
    for (int attempt = 1; attempt <= StatementAttempts; ++attempt) {
        if (attempt > 1) {
            // The pause between attempts is taken without the mutex, so the
            // other threads' statements (the log dispatcher's above all) run
            // meanwhile.
            m_retriedAttempts.fetch_add(1);
            QThread::msleep(RetryPauseMs);
        }
        if (!m_mutex.tryLock(MutexTimeoutMs)) {
            reportMutexTimeout();
            result.status = ES_Locked;
            result.errorText = QStringLiteral("database mutex not obtained");
            return result;
        }
        Unlocker unlocker(m_mutex);

        QString openError;
        QSqlDatabase db = m_connections->forCurrentThread(&openError);
        if (!db.isValid() || !db.isOpen()) {
            result.status = ES_NotOpen;
            result.errorText = openError;
            // Once per closing, not for every log row of a device without a
            // database.
            if (m_reportedFailure.exchange(-2) != -2)
                reportFailedStatement(statement, openError);
            QMutexLocker lock(&m_stateMutex);
            m_lastError = openError;
            return result;
        }

        // Statements with values are kept prepared on the connection; one
        // whose rows the caller wants as a query gets a query of its own.
        const bool reuse = !values.isEmpty() && !resultQuery;
        QSqlQuery query(db);
        bool executed = false;
        if (reuse) {
            if (m_connections->preparedQuery(statement, &query)) {
                for (int i = 0; i < values.size(); ++i)
                    query.bindValue(i, values.at(i));
                executed = query.exec();
            }
        } else {
            executed = runOnce(query, statement, values);
        }
        if (executed) {
            if (wantRows) {
                const int columns = query.record().count();
                while (query.next()) {
                    QVariantList row;
                    row.reserve(columns);
                    for (int column = 0; column < columns; ++column)
                        row << query.value(column);
                    result.rows.append(row);
                }
            }
            result.rowsAffected = query.numRowsAffected();
            if (resultQuery) {
                // Fetch every row now: a statement left unfinished would hold
                // a read lock on the file after the mutex is released.
                if (query.isSelect()) {
                    query.last();
                    query.seek(QSql::BeforeFirstRow);
                }
                *resultQuery = query;
            } else {
                // A kept statement must not hold a read lock until its next
                // use.
                query.finish();
            }
            result.status = ES_Ok;
            if (m_reportedFailure.load() != 0)
                m_reportedFailure.store(0);
            return result;
        }
        error = query.lastError();
        if (reuse) {
            query.finish();
            // Prepared again for the next attempt: a kept statement that
            // failed may be left unusable.
            m_connections->dropPrepared(statement);
        }
        if (isRepeatedKey(error)) {
            // The row's key is there already; trying again cannot change that.
            result.status = ES_Duplicate;
            result.errorCode = kSqliteConstraint;
            result.errorText = error.text();
            QMutexLocker lock(&m_stateMutex);
            m_lastError = error.text();
            return result;
        }
        if (primaryCode(error) == kSqliteConstraint)
            break; // refused for good: another attempt gives the same answer
    }
    if (primaryCode(error) != kSqliteConstraint) {
        // The pause after the last attempt, as after every other.
        QThread::msleep(RetryPauseMs);
    }

    result.status = ES_Failed;
    result.errorCode = primaryCode(error);
    result.errorText = error.text();
    reportFailedStatement(statement, error.databaseText());
    {
        QMutexLocker lock(&m_stateMutex);
        m_lastError = error.text();
    }
    noteStatementFailure(result.errorCode, error.text());
    return result;
}

bool DBBase::runBatch(const QVector<BatchStatement> &statements)
{
    QSqlError error;
    QString failedStatement;
    for (int attempt = 1; attempt <= StatementAttempts; ++attempt) {
        if (attempt > 1)
            QThread::msleep(RetryPauseMs); // without the mutex
        if (!m_mutex.tryLock(MutexTimeoutMs)) {
            reportMutexTimeout();
            return false;
        }
        Unlocker unlocker(m_mutex);

        QString openError;
        QSqlDatabase db = m_connections->forCurrentThread(&openError);
        if (!db.isValid() || !db.isOpen()) {
            if (m_reportedFailure.exchange(-2) != -2)
                reportFailedStatement(
                        statements.isEmpty() ? QString() : statements.first().statement, openError);
            QMutexLocker lock(&m_stateMutex);
            m_lastError = openError;
            return false;
        }

        if (db.transaction()) {
            bool ok = true;
            for (const BatchStatement &entry : statements) {
                QSqlQuery query(db);
                bool executed = false;
                if (entry.values.isEmpty()) {
                    executed = query.exec(entry.statement);
                } else if (m_connections->preparedQuery(entry.statement, &query)) {
                    for (int i = 0; i < entry.values.size(); ++i)
                        query.bindValue(i, entry.values.at(i));
                    executed = query.exec();
                }
                if (!executed && entry.ignoreDuplicate && isRepeatedKey(query.lastError()))
                    executed = true; // the row is there already
                if (!executed) {
                    error = query.lastError();
                    failedStatement = entry.statement;
                    query.finish();
                    if (!entry.values.isEmpty())
                        m_connections->dropPrepared(entry.statement);
                    ok = false;
                    break;
                }
                query.finish();
            }
            if (ok && db.commit()) {
                if (m_reportedFailure.load() != 0)
                    m_reportedFailure.store(0);
                return true;
            }
            if (ok) {
                error = db.lastError();
                failedStatement = QStringLiteral("COMMIT");
            }
            db.rollback();
        } else {
            error = db.lastError();
            failedStatement = QStringLiteral("BEGIN");
        }
        if (primaryCode(error) == kSqliteConstraint)
            break; // refused for good: another attempt gives the same answer
    }
    if (primaryCode(error) != kSqliteConstraint)
        QThread::msleep(RetryPauseMs);
    reportFailedStatement(failedStatement, error.databaseText());
    {
        QMutexLocker lock(&m_stateMutex);
        m_lastError = error.text();
    }
    noteStatementFailure(primaryCode(error), error.text());
    return false;
}

bool DBBase::executeSQLTransaction(const QVector<QPair<QString, QVariantList>> &statements)
{
    QVector<BatchStatement> batch;
    batch.reserve(statements.size());
    for (const auto &entry : statements)
        batch.append(BatchStatement {entry.first, entry.second});
    return runBatch(batch);
}

bool DBBase::executeSQLStatement(const QString &statement, const QVariantList &values,
                                 QSqlQuery *result)
{
    return runStatement(statement, values, false, result).ok();
}

void DBBase::executeTriggeredStatement(const QString &statement, const QVariantList &values)
{
    executeSQLStatement(statement, values);
}

bool DBBase::addTable(const QString &table)
{
    QMutexLocker lock(&m_stateMutex);
    if (m_tableRegistry.contains(table))
        return false;
    m_tableRegistry.append(table);
    return true;
}

int DBBase::retriedAttempts() const
{
    return m_retriedAttempts.load();
}

QStringList DBBase::tableRegistry() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_tableRegistry;
}

bool DBBase::tableExists(const QString &table, StatementResult *result)
{
    *result = runStatement(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                          "name NOT LIKE 'sqlite_%' AND name = ?"),
                           QVariantList {table}, true);
    return result->ok() && !result->rows.isEmpty();
}

bool DBBase::containsTable(const QString &table)
{
    StatementResult result;
    return tableExists(table, &result);
}

bool DBBase::createTable(const QString &statement, const QString &table, bool dropFirst)
{
    QString text = statement;
    if (text.contains(QStringLiteral("%1")))
        text.replace(QStringLiteral("%1"), table);
    {
        // Remembered so that clearing the logs can build the table again.
        QMutexLocker lock(&m_stateMutex);
        m_tableStatements.insert(table, text);
    }

    if (containsTable(table)) {
        if (!dropFirst)
            return true;
        executeSQLStatement(QStringLiteral("DROP TABLE '%1'").arg(table));
    }
    if (!executeSQLStatement(text)) {
        logDebug("createTable", QStringLiteral("Cannot create %1 table!").arg(table));
        return false;
    }
    logLine(LL_Debug3, "DBG", "createTable", QStringLiteral("Table %1 created").arg(table));
    addTable(table);
    return true;
}

// --- Statistics namer --------------------------------------------------------

void DBBase::setStatistics(Statistics *statistics)
{
    std::shared_ptr<Statistics> replacement(statistics ? statistics : new Statistics);
    QMutexLocker lock(&m_cacheMutex);
    m_statistics.swap(replacement);
}

Statistics *DBBase::getStatistics() const
{
    QMutexLocker lock(&m_cacheMutex);
    return m_statistics.get();
}

QString DBBase::statisticName(int id) const
{
    std::shared_ptr<Statistics> namer;
    {
        QMutexLocker lock(&m_cacheMutex);
        namer = m_statistics;
    }
    return namer->getParameterName(id);
}
