// Schema of the settings database, its version steps and the table reset.
#include "DBBase.h"

#include "DBConnections.h"
#include "DevicePath.h"
#include "LoggingCtrl.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>

#include <iostream>

namespace {

// SQLite's primary result codes of a file that is not (or no longer) a
// readable database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFormat = 24;
constexpr int kSqliteNotADatabase = 26;

// SQLite fires a trigger that names neither BEFORE nor AFTER before the insert: the table is cut
// to %2 rows and then gains the new one. Rows are chosen by datetime alone, so those sharing the
// time of a kept row stay as well. The name is repeated in dropServiceLogTrigger().
const char *const kServiceLogTrigger = "CREATE TRIGGER roll_servicelog INSERT ON %1 BEGIN DELETE "
                                       "FROM %1 WHERE datetime NOT IN(SELECT datetime FROM %1 "
                                       "ORDER BY datetime DESC LIMIT %2);END;";

// A statement's failure: a file that is not (or no longer) a database, or one
// that cannot be used now (locked, unreadable, closed).
bool isDamage(int errorCode)
{
    // The codes are compared for equality, so errorCode has to be a primary code. An extended one
    // such as 267, which is 11 with detail in the higher bits, would not match.
    return errorCode == kSqliteNotADatabase || errorCode == kSqliteCorrupt ||
           errorCode == kSqliteFormat;
}

// Tables that clearing the logs keeps.
bool keptByLogClearing(const QString &table)
{
    // Dropping metadata would lose db_version, and dropping passwords would lose the records set
    // on the device. A new table whose content must outlive a log clearing has to be named here.
    return table == QLatin1String("servicelog") || table == QLatin1String("metadata") ||
           table == QLatin1String("passwords");
}

} // namespace

// Gives the creation statement of each table by name, shared by the first build, the repair of
// missing tables, the update steps and the reset of default values. The map sorts by name, so
// callers that need a certain order go through their own list. An unknown name yields an empty
// statement.
QMap<QString, QString> DBBase::baseTableStatements()
{
    QMap<QString, QString> statements;
    statements.insert(QStringLiteral("metadata"),
                      QStringLiteral("CREATE TABLE %1(key char(20),value char(20))")
                              .arg(QStringLiteral("metadata")));
    statements.insert(
            QStringLiteral("statistics"),
            QStringLiteral("CREATE TABLE %1(param_id integer NOT NULL PRIMARY KEY AUTOINCREMENT,"
                           "param_name char(20),eventcount integer)")
                    .arg(QStringLiteral("statistics")));
    // No key guards category and feature here; one row per pair relies on setDefaultValue()
    // updating before it inserts.
    statements.insert(
            QStringLiteral("defaultvalues"),
            QStringLiteral("CREATE TABLE %1(category char(20),feature char(20),value char(20))")
                    .arg(QStringLiteral("defaultvalues")));
    statements.insert(
            QStringLiteral("perf_indicator_names"),
            QStringLiteral(
                    "CREATE TABLE %1(param_id integer NOT NULL PRIMARY KEY,param_name char(20))")
                    .arg(QStringLiteral("perf_indicator_names")));
    statements.insert(
            QStringLiteral("perf_indicators"),
            QStringLiteral(
                    "CREATE TABLE %1(param_id integer NOT NULL,indicator_class integer,value "
                    "integer,PRIMARY KEY (param_id, indicator_class),FOREIGN KEY (param_id) "
                    "references %2(param_id));")
                    .arg(QStringLiteral("perf_indicators"),
                         QStringLiteral("perf_indicator_names")));
    // All three columns form the key, so only an exact repeat within one time stamp is refused.
    // Different messages may share a time.
    statements.insert(
            QStringLiteral("messagelog"),
            QStringLiteral(
                    "CREATE TABLE %1(datetime DATETIME NOT NULL,category TINYINT NOT NULL,message "
                    "VARCHAR(255) NOT NULL,PRIMARY KEY (datetime, category, message),FOREIGN KEY "
                    "(category) references %2(mc))")
                    .arg(QStringLiteral("messagelog"), QStringLiteral("categories")));
    statements.insert(
            QStringLiteral("servicelog"),
            QStringLiteral("CREATE TABLE %1(datetime DATETIME NOT NULL,message VARCHAR(255) NOT "
                           "NULL,PRIMARY KEY (datetime, message))")
                    .arg(QStringLiteral("servicelog")));
    statements.insert(
            QStringLiteral("categories"),
            QStringLiteral(
                    "CREATE TABLE %1(mc TINYINT NOT NULL,short_name VARCHAR(10) NOT NULL,PRIMARY "
                    "KEY (mc))")
                    .arg(QStringLiteral("categories")));
    // The type is the key, which limits each menu type to one record.
    statements.insert(
            QStringLiteral("passwords"),
            QStringLiteral(
                    "CREATE TABLE %1(type CHAR(20) PRIMARY KEY,password VARCHAR(255) NOT NULL)")
                    .arg(QStringLiteral("passwords")));
    return statements;
}

// The number of a category is its position, from FATAL as 1 to DBG as 8, and messagelog stores
// only that number. New names belong at the end, together with a case in categoryName(): inserting
// one earlier would change the meaning of rows already logged.
QVector<DBBase::BatchStatement> DBBase::categoryRows()
{
    static const char *const names[] = {"FATAL", "ERR",  "WARN",   "INF",
                                        "MSG",   "MEAS", "METHOD", "DBG"};
    QVector<BatchStatement> rows;
    int mc = 1;
    for (const char *name : names) {
        rows.append({QStringLiteral("INSERT INTO categories(mc, short_name)VALUES (?, ?);"),
                     QVariantList {mc, QString::fromLatin1(name)}});
        ++mc;
    }
    return rows;
}

// Sorts a failed statement into a broken file or one that merely cannot be used now. A locked
// database ends as Unavailable, so it is not mistaken for a damaged one.
DBBase::VersionState DBBase::failureState(const StatementResult &result)
{
    if (result.status == ES_Failed && isDamage(result.errorCode))
        return VersionState::Damaged;
    return VersionState::Unavailable;
}

DBBase::VersionState DBBase::checkIntegrity(QString *reason)
{
    const StatementResult result =
            runStatement(QStringLiteral("PRAGMA quick_check"), QVariantList(), true);
    // The check itself could not run. The failure then decides the state: a file that is no
    // database is Damaged, a locked one only Unavailable.
    if (!result.ok()) {
        *reason = result.errorText;
        return failureState(result);
    }
    QStringList problems;
    for (const QVariantList &row : result.rows)
        problems << row.value(0).toString();
    // An intact file answers with exactly one row, "ok". Since the whole list is compared, further
    // rows or an empty result count as damage.
    if (problems == QStringList {QStringLiteral("ok")})
        return VersionState::Found;
    // The first findings are enough to tell what happened.
    *reason = problems.mid(0, 3).join(QStringLiteral("; "));
    return VersionState::Damaged;
}

// Lists the tables a file of the given version must have; createMissingTables() builds those that
// are absent. Below 1 nothing is promised, versions 1 and 2 need the eight base tables, and from 3
// on passwords is added. A table introduced by a later version needs its own condition here.
QStringList DBBase::requiredTables(int version)
{
    QStringList tables;
    if (version < 1)
        return tables;
    tables << QStringLiteral("metadata") << QStringLiteral("statistics")
           << QStringLiteral("defaultvalues") << QStringLiteral("perf_indicator_names")
           << QStringLiteral("perf_indicators") << QStringLiteral("messagelog")
           << QStringLiteral("servicelog") << QStringLiteral("categories");
    if (version >= 3)
        tables << QStringLiteral("passwords");
    return tables;
}

// Returns the inserts as batch entries, so the records are committed together with the table they
// belong to. A type without a factory record gets no row.
QVector<DBBase::BatchStatement> DBBase::passwordRows() const
{
    QVector<BatchStatement> rows;
    for (const QString &type : DatabaseSettings::passwordMenuTypes()) {
        const QString record = m_settings.factoryRecord(type);
        if (!record.isEmpty())
            rows.append({QStringLiteral("INSERT INTO passwords (type, password) VALUES (?, ?)"),
                         QVariantList {type, record}, true});
    }
    return rows;
}

// Repairs a file whose version promises tables it lacks. Existing tables are not touched, and all
// missing ones are created with their starting rows in one batch.
bool DBBase::createMissingTables(int version)
{
    QStringList missing;
    for (const QString &table : requiredTables(version)) {
        StatementResult result;
        if (!tableExists(table, &result)) {
            // A false answer from tableExists() can also mean that the query failed. Without this
            // test an unreadable table would be taken for a missing one and created again.
            if (!result.ok())
                return false;
            missing << table;
        }
    }
    if (missing.isEmpty())
        return true;

    const QMap<QString, QString> statements = baseTableStatements();
    QVector<BatchStatement> batch;
    for (const QString &table : missing) {
        batch.append({statements.value(table), QVariantList()});
        // These three tables are of no use empty: categories needs its names, passwords its
        // factory records, and metadata the version row. That row gets the version passed in, so
        // the repair does not move the file to another version.
        if (table == QLatin1String("categories"))
            batch += categoryRows();
        else if (table == QLatin1String("passwords"))
            batch += passwordRows();
        else if (table == QLatin1String("metadata"))
            batch.append({QStringLiteral("INSERT INTO metadata(key, value) VALUES(?, ?)"),
                          QVariantList {QStringLiteral("db_version"), QString::number(version)}});
    }
    const bool ok = runBatch(batch);
    if (ok) {
        // Registered only after the batch succeeded, so the registry does not name tables that a
        // failed batch never left behind.
        for (const QString &table : missing)
            addTable(table);
    }
    const QString text =
            ok ? QStringLiteral("Database tables missing at version %1 were created: %2")
                            .arg(version)
                            .arg(missing.join(QStringLiteral(", ")))
               : QStringLiteral("Database tables missing at version %1 could not be created: %2")
                            .arg(version)
                            .arg(missing.join(QStringLiteral(", ")));
    std::clog << "DBBase\t" << text.toLocal8Bit().constData() << std::endl;
    logDebug("initialize", text);
    addInitMessage(ok ? 3 : 2, text);
    return ok;
}

// As an entry of m_updateSteps this still lets updateDatabase() write the next version. A null
// entry is passed over without writing one.
bool DBBase::noStep()
{
    return true;
}

// Called by updateDatabase() after each step with the version just reached, before that version is
// stored. Returning false would stop the update there.
bool DBBase::updateProjectSpecificDatabase(int version)
{
    Q_UNUSED(version)
    return true;
}

// Step v brings the file from version v to v + 1: going from 1 to 3 runs steps 1 and 2 and stores
// 2, then 3. A failure ends the loop with the last completed version still stored, so a later call
// can resume from it.
bool DBBase::updateDatabase(unsigned fromVersion, unsigned toVersion)
{
    // Equal versions also give false, so a caller has to compare them first if being up to date is
    // not an error.
    if (fromVersion >= toVersion)
        return false;
    for (unsigned v = fromVersion; v < toVersion; ++v) {
        // A version without a step is skipped whole, including setDatabaseVersion(); the stored
        // number moves on only with the next step that runs.
        if (v >= static_cast<unsigned>(m_updateSteps.size()) ||
            !m_updateSteps.at(static_cast<int>(v)))
            continue;
        std::clog << "Updating database from version " << v << " to " << v + 1 << std::endl;
        const UpdateStep step = m_updateSteps.at(static_cast<int>(v));
        QString error;
        // The order matters: the version is written last, after both the step and the project hook
        // succeeded. Written earlier, a failed step would look finished at the next start.
        if (!(this->*step)())
            error = QStringLiteral("Unable to update database from version %1 to %2")
                            .arg(v)
                            .arg(v + 1);
        else if (!updateProjectSpecificDatabase(static_cast<int>(v + 1)))
            error = QStringLiteral(
                            "Unable to update project specific database from version %1 to %2")
                            .arg(v)
                            .arg(v + 1);
        else if (!setDatabaseVersion(static_cast<int>(v + 1)))
            error = QStringLiteral("Unable to set the new version %1").arg(v + 1);
        if (!error.isEmpty()) {
            logDebug("updateDatabase", error);
            return false;
        }
    }
    return true;
}

// Separates a readable file without a usable version (Missing) from one that could not be read
// (Damaged or Unavailable, by failureState()). The version stays 0 unless the result is Found.
DBBase::VersionState DBBase::readDatabaseVersion(int *version)
{
    *version = 0;
    auto classify = [](const StatementResult &result) { return failureState(result); };

    StatementResult result;
    const bool hasMetadata = tableExists(QStringLiteral("metadata"), &result);
    if (!result.ok())
        return classify(result);
    if (!hasMetadata)
        return VersionState::Missing;

    result = runStatement(QStringLiteral("SELECT value from metadata WHERE key = ?;"),
                          QVariantList {QStringLiteral("db_version")}, true);
    if (!result.ok())
        return classify(result);
    if (result.rows.isEmpty())
        return VersionState::Missing;
    bool ok = false;
    // The value is kept as text. Surrounding blanks are accepted, so " 3 " reads as 3, while "3a"
    // or an empty text fails the conversion and counts as Missing.
    const int value = result.rows.first().value(0).toString().trimmed().toInt(&ok);
    if (!ok)
        return VersionState::Missing;
    *version = value;
    return VersionState::Found;
}

// Folds every state but Found into 0. Code that must know why there is no version has to call
// readDatabaseVersion().
int DBBase::getDatabaseVersion()
{
    int version = 0;
    return readDatabaseVersion(&version) == VersionState::Found ? version : 0;
}

// Updates only, so the db_version row must already exist; buildSchema(), createMissingTables() and
// resetTables() are the places that insert it.
bool DBBase::setDatabaseVersion(int version)
{
    return executeSQLStatement(
            QStringLiteral("UPDATE metadata SET value = ? WHERE key = ?;"),
            QVariantList {QString::number(version), QStringLiteral("db_version")});
}

// Starts over with an empty file: resetTables(false) moves the old one aside and opens a new one,
// and the schema is built only if that worked.
bool DBBase::_resetDatabase()
{
    const bool reset = resetTables(false);
    // The step ends at version 1; the steps after it bring the file further.
    const bool built = reset && buildSchema(1);
    if (!reset || !built) {
        QString name;
        {
            // The name is copied in its own scope, so the lock is released before the log call.
            QMutexLocker lock(&m_stateMutex);
            name = m_databaseName;
        }
        logDebug("_resetDatabase", QStringLiteral("Could not recreate database %1 !").arg(name));
    }
    return reset && built;
}

// Builds the tables and stores CurrentVersion at once, without running the update steps in
// between.
bool DBBase::initDatabase()
{
    return buildSchema(CurrentVersion);
}

// Adds the base tables that are absent and stores the given version; tables already present keep
// their rows. The passwords table is not in this list: createPasswordsTable() or
// createMissingTables() builds it.
bool DBBase::buildSchema(int version)
{
    logDebug("initDatabase", QStringLiteral("Recreating Database..."));
    const QMap<QString, QString> statements = baseTableStatements();

    // One transaction, the version row last: a crash in the middle leaves a
    // file without a version (rebuilt at the next start), never one whose
    // version promises tables it lacks.
    QVector<BatchStatement> batch;
    QStringList created;
    bool newMetadata = false;
    for (const char *table : {"metadata", "statistics", "defaultvalues", "perf_indicator_names",
                              "perf_indicators", "messagelog", "servicelog", "categories"}) {
        const QString name = QString::fromLatin1(table);
        StatementResult found;
        if (tableExists(name, &found))
            continue;
        // Not found because the lookup failed, which says nothing about the table, so the build
        // stops before anything is changed.
        if (!found.ok()) {
            logDebug("createTable", QStringLiteral("Cannot create %1 table!").arg(name));
            return false;
        }
        batch.append({statements.value(name), QVariantList()});
        created << name;
        if (name == QLatin1String("metadata")) {
            newMetadata = true;
        } else if (name == QLatin1String("servicelog")) {
            // The trigger goes in right after its table, since SQLite refuses one on a table that
            // does not exist yet.
            batch.append({QString::fromLatin1(kServiceLogTrigger)
                                  .arg(QStringLiteral("servicelog"))
                                  .arg(ServiceLogRowsKept),
                          QVariantList()});
        } else if (name == QLatin1String("categories")) {
            batch += categoryRows();
        }
    }
    // A new metadata table is empty, so its version row has to be inserted. In an existing one an
    // INSERT would add a second db_version row, because key is not unique there.
    if (newMetadata)
        batch.append({QStringLiteral("INSERT INTO metadata(key, value) VALUES(?, ?)"),
                      QVariantList {QStringLiteral("db_version"), QString::number(version)}});
    else
        batch.append({QStringLiteral("UPDATE metadata SET value = ? WHERE key = ?"),
                      QVariantList {QString::number(version), QStringLiteral("db_version")}});

    if (!runBatch(batch)) {
        logDebug("initDatabase", QStringLiteral("Cannot create the database tables %1")
                                         .arg(created.join(QStringLiteral(", "))));
        return false;
    }
    // Until the batch is through, created holds only planned names; they enter the registry here,
    // after the commit.
    for (const QString &name : created) {
        logLine(LL_Debug3, "DBG", "createTable", QStringLiteral("Table %1 created").arg(name));
        addTable(name);
    }
    return true;
}

bool DBBase::createPasswordsTable()
{
    if (!createTable(baseTableStatements().value(QStringLiteral("passwords")),
                     QStringLiteral("passwords")))
        return false;
    bool ok = true;
    for (const QString &type : DatabaseSettings::passwordMenuTypes()) {
        const QString record = m_settings.factoryRecord(type);
        // setPassword() stands left of && so that it runs for each type even after one has failed.
        // The other way round, the first failure would leave the remaining types without a record.
        if (!record.isEmpty())
            ok = setPassword(type, record) && ok;
    }
    return ok;
}

// Ends the trimming on each insert that buildSchema() sets up; from then on cleanupDatabase()
// limits the service log and can keep the whole last day. IF EXISTS lets the step pass on a file
// that has no such trigger.
bool DBBase::dropServiceLogTrigger()
{
    return executeSQLStatement(QStringLiteral("DROP TRIGGER IF EXISTS roll_servicelog"));
}

bool DBBase::createDefaultValuesTable()
{
    return createTable(baseTableStatements().value(QStringLiteral("defaultvalues")),
                       QStringLiteral("defaultvalues"));
}

// Renames an unusable database so that a new one can take its path. True means the path is free;
// backupPath is set only if a file was really moved, not when it was absent or empty.
bool DBBase::moveFileAside(const QString &path, QString *backupPath)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (info.size() == 0) {
        // SQLite's own fresh file: nothing in it to keep.
        QFile::remove(path);
        return true;
    }

    const QString stamp =
            QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-hhmmss"));
    QString backup = path + QLatin1Char('.') + stamp + QStringLiteral(".bak");
    // QFile::rename() does not overwrite, so a second move within the same second needs another
    // name: the stamp is followed by -1, then -2, until one is free.
    for (int n = 1; QFileInfo::exists(backup); ++n)
        backup = path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n) +
                 QStringLiteral(".bak");

    if (!QFile::rename(path, backup)) {
        const QString text =
                QStringLiteral(
                        "Could not move the unreadable database %1 aside; it is left in place and "
                        "the device runs without a database")
                        .arg(DevicePath::boardPath(path));
        logDebug("resetTables", text);
        addInitMessage(2, text);
        return false;
    }
    // A journal left beside the old file belongs to it, not to the new one.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        // The companions take the full backup name plus their suffix, the name under which SQLite
        // looks for them if the backup is opened later. Left at the old path, a journal could be
        // played back into the new file.
        if (QFileInfo::exists(companion))
            QFile::rename(companion, backup + QLatin1String(suffix));
    }
    *backupPath = backup;
    const QString text =
            m_damageReason.isEmpty()
                    ? QStringLiteral("The database %1 has no readable version; it was moved to "
                                     "%2 and a new one is built")
                              .arg(DevicePath::boardPath(path), DevicePath::boardPath(backup))
                    : QStringLiteral("The database %1 is damaged (%2); it was moved to %3 and a "
                                     "new one is built")
                              .arg(DevicePath::boardPath(path), m_damageReason,
                                   DevicePath::boardPath(backup));
    logDebug("resetTables", text);
    addInitMessage(3, text);
    return true;
}

// Works in two ways: with false the whole file is replaced by a new, still empty one, and the
// caller builds the schema; with true the file stays and its tables are emptied, apart from those
// keptByLogClearing() names.
bool DBBase::resetTables(bool keepServiceLog)
{
    const QString note = QStringLiteral("Resetting Database");
    LoggingCtrl *ctrl = getLoggingCtrl();
    if (hasDBBase() && ctrl)
        ctrl->logService(note.toLocal8Bit().constData());
    else
        std::clog << "DBBase\t" << note.toLocal8Bit().constData() << std::endl;

    if (!keepServiceLog) {
        // The path has to be read before closeDatabase(), because a closed database names no file.
        const QString path = databaseFilePath();
        closeDatabase();
        QString backup;
        // If the old file cannot be moved, the database stays closed; opening it again would only
        // bring back the unusable file.
        if (!moveFileAside(path, &backup))
            return false;
        return openDatabase();
    }

    // Clearing the logs: every table that can be built again is dropped and
    // rebuilt empty in one transaction; the service log, the password records
    // and the version stay.
    QStringList registry;
    QMap<QString, QString> statements;
    {
        // Both members are copied under the lock, so the batch below works on one consistent state
        // and runs without holding it.
        QMutexLocker lock(&m_stateMutex);
        registry = m_tableRegistry;
        statements = m_tableStatements;
    }
    QVector<BatchStatement> batch;
    QStringList dropped;
    QStringList unknown;
    for (const QString &table : registry) {
        if (keptByLogClearing(table))
            continue;
        // A table that could not be built again is left alone and only reported, since dropping it
        // would lose it for good.
        if (!statements.contains(table)) {
            unknown << table;
            continue;
        }
        batch.append({QStringLiteral("DROP TABLE IF EXISTS '%1'").arg(table), QVariantList()});
        dropped << table;
    }
    // The second pass creates exactly what the first one dropped. Categories is the one rebuilt
    // table that gets rows back, as messagelog refers to its numbers.
    for (const QString &table : dropped) {
        batch.append({statements.value(table), QVariantList()});
        if (table == QLatin1String("categories"))
            batch += categoryRows();
    }
    // If the registry has no metadata table, one is created with CurrentVersion, so that the file
    // does not end up without a version.
    if (!containsTable(QStringLiteral("metadata"))) {
        batch.append({statements.value(QStringLiteral("metadata")), QVariantList()});
        batch.append({QStringLiteral("INSERT INTO metadata(key, value) VALUES(?, ?)"),
                      QVariantList {QStringLiteral("db_version"), CurrentVersion}});
    }

    const bool ok = runBatch(batch);
    if (!unknown.isEmpty())
        logDebug("resetTables", QStringLiteral("Kept tables without a known creation statement: %1")
                                        .arg(unknown.join(QStringLiteral(", "))));
    // The statistic and indicator names are loaded again because their tables were just rebuilt
    // empty. After a failed batch the old rows are still there, and so is what was loaded from
    // them.
    if (ok) {
        loadStatisticNames();
        loadPerformanceIndicatorNames();
    }
    return ok;
}
