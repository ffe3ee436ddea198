#pragma once

#include "DatabaseSettings.h"
#include "GlobalInstances.h"
#include "ICoreDatabase.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <limits>
#include <memory>

class DBConnections;
class QDateTime;
class Statistics;

// The platform's settings database: one SQLite file, "/appdata/" + application
// name + ".sqlite3" below the device root. It holds the message and service
// logs, the default values, the menu password records, the operating
// statistics and performance indicators, the schema version and whatever
// tables the device adds.
//
// Every statement runs under one database mutex, each thread on a connection
// of its own (see DBConnections). Rows of a query are read completely while
// the mutex is held, so no thread keeps the file locked after its statement.
//
// The device's database class derives from this one and is a singleton; tests
// construct instances directly.
class DBBase : public QObject, public ICoreDatabase
{
    Q_OBJECT

public:
    static constexpr int CurrentVersion = 4;
    static constexpr int MutexTimeoutMs = 8000;
    static constexpr int StatementAttempts = 5;
    static constexpr int RetryPauseMs = 100;
    static constexpr int DiskSpaceCheckPeriodMs = 60000;
    // How long the destructor waits for other threads to close their
    // connections before it closes what is left itself.
    static constexpr int CloseWaitMs = 200;
    // How long closing waits for a statement of another thread to end before
    // it closes its own connection all the same (the others are closed by
    // their threads, never under a running statement).
    static constexpr int CloseLockMs = 1000;
    static constexpr qint64 CleanupThresholdBytes = 256000;
    static constexpr int ServiceLogRowsKept = 250;
    // Service-log rows younger than this survive a clean-up, up to
    // ServiceLogRowsKeptAtMost rows in all: a bound for the disk that a day
    // of rows written at a limited rate (13 a minute: under 19000) stays in.
    static constexpr int ServiceLogKeptSeconds = 24 * 3600;
    static constexpr int ServiceLogRowsKeptAtMost = 20000;
    static constexpr int MessageLogRowsKeptAtLeast = 250;
    // Result of the 64-bit reads for a row that is absent or not an integer.
    static constexpr qint64 MissingValue = std::numeric_limits<qint64>::min();

    enum ExecStatus {
        ES_Ok,
        ES_Failed,    // every attempt failed, or the row was refused (not retried)
        ES_Duplicate, // the row's key is already stored (not retried)
        ES_Locked,    // the database mutex was not obtained in time
        ES_NotOpen    // no usable connection
    };

    // One statement's outcome; rows are copied out while the mutex is held.
    struct StatementResult
    {
        ExecStatus status = ES_Failed;
        int errorCode = 0; // SQLite's primary result code of the last failure
        QString errorText;
        int rowsAffected = -1;
        QVector<QVariantList> rows;

        bool ok() const { return status == ES_Ok; }
    };

    // Builds the object, opens and upgrades the file and starts the disk-space
    // check. The factory password records come from the configuration when it
    // is registered, else from the built-in table.
    DBBase();
    explicit DBBase(const DatabaseSettings &settings);
    // Waits for a running clean-up, closes the connections, waits (at most
    // CloseWaitMs) for the threads with an event loop to close theirs and
    // closes those still open then.
    ~DBBase() override;

    // --- ICoreDatabase -----------------------------------------------------
    // One message-log row, in the caller's thread. A row that is already
    // stored counts as stored; a row the table refuses otherwise (no time, no
    // text) answers false at once.
    bool addMessageLogEntry(const QDateTime &time, short category, const QString &message) override;
    // The rows in one transaction (group commit of the log dispatcher), the
    // insert prepared once per connection. Journal and synchronous mode stay
    // as they are (rollback journal, full sync): a committed row survives a
    // power loss.
    bool addMessageLogEntries(const QVector<MessageLogRow> &rows) override;
    // One service-log row, in the caller's thread (the logging thread, for
    // the service sink); true when it was stored (or already present).
    bool addServiceLogEntry(const QDateTime &time, const QString &message) override;
    // The rows in one transaction in the caller's thread (the service sink's
    // batch): one synced commit for all of them, and never a wait for the
    // object's thread, which is the GUI thread on the device.
    bool addServiceLogEntries(const QVector<ServiceLogRow> &rows) override;
    // Text of the last failed statement.
    QString lastError() const override;
    // Closes and removes every connection (the statement mutex waited for at
    // most CloseLockMs). Statements afterwards fail until openDatabase().
    void closeDatabase() override;
    // The calling thread's connection, closed by that thread before it ends.
    void releaseThreadConnection() override;

    // --- Connection ---------------------------------------------------------
    bool openDatabase();
    // Opens the file, checks it (PRAGMA quick_check, the tables of its
    // version) and brings its schema to CurrentVersion; false when the file
    // could not be used (the device then runs without a database and tries
    // again every DatabaseSettings::reopenIntervalMs).
    bool initialize();
    // One such try, in the object's thread: nothing when the database is
    // open; true when it is open afterwards.
    bool tryReopen();
    bool isReopenPending() const;
    bool isOpen() const;
    // The file in use, resolved under the device root.
    QString databaseFilePath() const;
    // The calling thread's connection (opened on first use): for code that
    // builds its own QSqlQuery, such as the log viewer.
    QSqlDatabase connection();
    // An empty query on the calling thread's connection, to be handed to
    // executeSQLStatement() as its result query.
    QSqlQuery createQuery();
    // The names of the per-thread connections currently open.
    QStringList connectionNames() const;

    // Runs one statement; rows (when wanted) are copied into the result.
    StatementResult runStatement(const QString &statement,
                                 const QVariantList &values = QVariantList(), bool wantRows = false,
                                 QSqlQuery *resultQuery = nullptr);

    QStringList tableRegistry() const;
    // Attempts of statements that failed and were tried again, since
    // construction (a health figure of the file).
    int retriedAttempts() const;

    // --- Statistics namer ---------------------------------------------------
    // Takes ownership; a null namer installs the plain Statistics.
    void setStatistics(Statistics *statistics);
    // Still owned by the database; valid until the next setStatistics().
    Statistics *getStatistics() const;

    // --- Schema and versions -----------------------------------------------
    bool updateDatabase(unsigned fromVersion, unsigned toVersion);
    int getDatabaseVersion();
    bool setDatabaseVersion(int version);
    bool initDatabase();
    bool _resetDatabase();
    // keepServiceLog: clears the logs and statistics but keeps the service
    // log, the password records and the metadata, rebuilding the dropped
    // tables in one transaction. Without it: the file is moved aside (when it
    // holds anything) and a new, empty one opened.
    bool resetTables(bool keepServiceLog);
    virtual bool updateProjectSpecificDatabase(int version);
    bool createPasswordsTable();
    bool dropServiceLogTrigger();
    bool createDefaultValuesTable();

    // --- Maintenance --------------------------------------------------------
    // Must be called in the object's thread.
    void enableDiskSpaceCheck(bool on);
    bool isDiskSpaceCheckActive() const;
    void performDiskSpaceCheck();
    // One clean-up at a time: a second caller waits for the first.
    bool cleanupDatabase();
    // Size of the open file; 0 while the database is closed.
    qint64 databaseFileSize() const;
    int countRows(const QString &table);
    // Empties the default values.
    bool resetDatabase();

    // --- Passwords and default values ---------------------------------------
    bool setPassword(const QString &menuType, const QString &record);
    // The stored record; the factory record of that menu type when none is
    // stored (empty for a type without one).
    QString getPassword(const QString &menuType);
    // The stored record only: empty when no row holds one.
    QString storedPassword(const QString &menuType);
    // A stored record of the older form that a factory record of this build
    // wraps (the record an earlier build shipped) is replaced by it: the
    // same password, no longer a salted SHA-1 in the database. At start.
    void replaceShippedLegacyRecords();
    bool setDefaultValue(const QString &category, const QString &feature, const QString &value);
    QString getDefaultValue(const QString &category, const QString &feature);

    // --- Log listings -------------------------------------------------------
    bool exportServiceLog(QByteArray &out);
    bool exportMessageLog(QByteArray &out);
    static QString categoryName(int category);
    // "yyyy/MM/dd hh:mm:ss:zzz AP" of a stored time text.
    static QString listingTime(const QString &storedTime);
    // "yyyy-MM-dd hh:mm:ss.zzz" in local time; a null text for an invalid
    // time. Formatted by the C library: safe in any number of threads at once.
    static QString storedTime(const QDateTime &time);

    // --- Statistics and performance indicators ------------------------------
    struct StatisticIncrement
    {
        int id;
        int n;
    };
    struct IndicatorValue
    {
        int key;
        int indicatorClass;
        qint64 value;
    };
    // What one test adds to the statistics, in one transaction: every
    // counter raised by its n and every indicator class set to its value,
    // rows named and created as needed, or nothing at all when one statement
    // fails.
    bool storeStatistics(const QVector<StatisticIncrement> &increments,
                         const QVector<IndicatorValue> &indicators);
    void loadStatisticNames();
    void loadPerformanceIndicatorNames();
    QList<int> getStatisticIds();
    qint64 getEventCount(int id);
    bool incrementStatistic(int id, int n);
    bool insertStatistic(int id, qint64 count);
    bool setPerformanceIndicator(int key, int indicatorClass, qint64 value);
    qint64 getPerformanceIndicator(int key, int indicatorClass);
    QList<int> getPerformanceIndicatorClasses(int key);
    bool addPerformanceIndicator(int key, const QString &name, int indicatorClass);
    qint64 findPerformanceIndicatorNameId(int key);
    bool insertPerformanceIndicatorName(int id, const QString &name);
    QList<int> getPerformanceIndicatorIds() const;

signals:
    // Runs the statement in the object's thread: at once when emitted there,
    // queued otherwise. It carries no result query: a query belongs to the
    // connection of one thread and never travels to another.
    void triggerExecuteSQLStatement(const QString &statement,
                                    const QVariantList &values = QVariantList());

public slots:
    bool addTable(const QString &table);
    bool containsTable(const QString &table);
    // Runs one statement under the database mutex (at most 8000 ms waiting
    // for it), up to five attempts. The rows of a query are fetched before
    // the mutex is released; the result query holds them afterwards.
    bool executeSQLStatement(const QString &statement, const QVariantList &values = QVariantList(),
                             QSqlQuery *result = nullptr);
    bool createTable(const QString &statement, const QString &table, bool dropFirst = false);

public:
    // Runs the statements (text, bound values) in one transaction under one
    // hold of the database mutex: all of them take effect or none does.
    bool executeSQLTransaction(const QVector<QPair<QString, QVariantList>> &statements);

private slots:
    void executeTriggeredStatement(const QString &statement, const QVariantList &values);
    void logInitResult();
    void checkDiskSpace();

protected:
    // The diagnostic line: level 8 "DBG", class "DBBase". Never called by
    // code that may run in the logging dispatcher's thread.
    static void logDebug(const char *method, const QString &text);
    static void logLine(int level, const char *levelName, const char *method, const QString &text);

private:
    using UpdateStep = bool (DBBase::*)();

    enum class VersionState { Found, Missing, Damaged, Unavailable };

    // Tables every file of the version must hold (device tables aside).
    static QStringList requiredTables(int version);
    static VersionState failureState(const StatementResult &result);

    struct BatchStatement
    {
        QString statement;
        QVariantList values;
        // A row whose key is already stored counts as written.
        bool ignoreDuplicate = false;
    };

    bool noStep();
    // Closes this thread's connection and has the others closed by theirs.
    void closeConnections();
    VersionState readDatabaseVersion(int *version);
    // PRAGMA quick_check: Found when the file is sound, Damaged (reason in
    // *reason) or Unavailable (locked, unreadable).
    VersionState checkIntegrity(QString *reason);
    // Creates the tables of the version that the file lacks (rows of the
    // others kept), in one transaction; false when that failed.
    bool createMissingTables(int version);
    // The base schema in one transaction, the version row written last.
    bool buildSchema(int version);
    void noteUnavailable(const QString &reason);
    bool tableExists(const QString &table, StatementResult *result);
    // Runs the statements in one transaction under one hold of the mutex.
    bool runBatch(const QVector<BatchStatement> &statements);
    bool moveFileAside(const QString &path, QString *backupPath);
    void addInitMessage(int level, const QString &text);
    void noteStatementFailure(int errorCode, const QString &text);
    QString statisticName(int id) const;
    // Creation statements of the base tables, %1 filled in.
    static QMap<QString, QString> baseTableStatements();
    static QVector<BatchStatement> categoryRows();
    // The factory password records as inserts that keep a stored record.
    QVector<BatchStatement> passwordRows() const;

    // --- set at construction, then read-only -------------------------------
    const DatabaseSettings m_settings;
    QVector<UpdateStep> m_updateSteps;
    std::shared_ptr<DBConnections> m_connections;

    // Guards statement execution on every connection of this database, and
    // their closing.
    QMutex m_mutex;

    // Guards m_tableRegistry, m_tableStatements, m_databaseName,
    // m_initMessages and m_lastError.
    mutable QMutex m_stateMutex;
    QStringList m_tableRegistry;
    QMap<QString, QString> m_tableStatements; // table -> its creation statement
    QString m_databaseName;
    QList<QPair<int, QString>> m_initMessages; // logged once the database is registered
    QString m_lastError;

    // Guards m_statisticNames, m_perfIndicatorNames and m_statistics.
    mutable QMutex m_cacheMutex;
    QMap<int, QString> m_statisticNames;
    QMap<int, QString> m_perfIndicatorNames;
    std::shared_ptr<Statistics> m_statistics;

    // Makes the update-then-insert of a password or default value one unit,
    // so two threads cannot both insert the same new key. Taken before m_mutex.
    QMutex m_upsertMutex;

    // One clean-up at a time. Taken before m_mutex.
    QMutex m_cleanupMutex;
    std::atomic<bool> m_cleanupScheduled {false};
    QFuture<void> m_cleanupTask; // object's thread only

    QTimer m_diskSpaceTimer; // object's thread only
    QTimer m_reopenTimer;    // object's thread only
    std::atomic<bool> m_unavailable {false};
    // Why the file at hand is moved aside (empty: it has no readable
    // version); object's thread only.
    QString m_damageReason;

    // The last failure already reported (0: none since the last success, -2:
    // the database is closed); keeps a broken file from flooding the logs.
    std::atomic<int> m_reportedFailure {0};
    std::atomic<int> m_retriedAttempts {0};
};

// Null before registration and, with a log line, when the registered
// database is not a DBBase.
inline DBBase *getDBBase()
{
    ICoreDatabase *db = getCoreDatabase();
    auto *typed = dynamic_cast<DBBase *>(db);
    if (db && !typed)
        reportRegistryMismatch("settings database", "DBBase");
    return typed;
}

inline void setDBBase(DBBase *db)
{
    setCoreDatabase(db);
}
