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

const char *const kServiceLogTrigger = "CREATE TRIGGER roll_servicelog INSERT ON %1 BEGIN DELETE "
                                       "FROM %1 WHERE datetime NOT IN(SELECT datetime FROM %1 "
                                       "ORDER BY datetime DESC LIMIT %2);END;";

// Tables that clearing the logs keeps.
bool keptByLogClearing(const QString &table)
{
    return table == QLatin1String("servicelog") || table == QLatin1String("metadata") ||
           table == QLatin1String("passwords");
}

} // namespace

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
    statements.insert(
            QStringLiteral("passwords"),
            QStringLiteral(
                    "CREATE TABLE %1(type CHAR(20) PRIMARY KEY,password VARCHAR(255) NOT NULL)")
                    .arg(QStringLiteral("passwords")));
    return statements;
}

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

bool DBBase::noStep()
{
    return true;
}

bool DBBase::updateProjectSpecificDatabase(int version)
{
    Q_UNUSED(version)
    return true;
}

bool DBBase::updateDatabase(unsigned fromVersion, unsigned toVersion)
{
    if (fromVersion >= toVersion)
        return false;
    for (unsigned v = fromVersion; v < toVersion; ++v) {
        if (v >= static_cast<unsigned>(m_updateSteps.size()) ||
            !m_updateSteps.at(static_cast<int>(v)))
            continue;
        std::clog << "Updating database from version " << v << " to " << v + 1 << std::endl;
        const UpdateStep step = m_updateSteps.at(static_cast<int>(v));
        QString error;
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

DBBase::VersionState DBBase::readDatabaseVersion(int *version)
{
    *version = 0;
    auto classify = [](const StatementResult &result) {
        if (result.status == ES_Failed &&
            (result.errorCode == kSqliteNotADatabase || result.errorCode == kSqliteCorrupt ||
             result.errorCode == kSqliteFormat))
            return VersionState::Damaged;
        return VersionState::Unavailable;
    };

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
    const int value = result.rows.first().value(0).toString().trimmed().toInt(&ok);
    if (!ok)
        return VersionState::Missing;
    *version = value;
    return VersionState::Found;
}

int DBBase::getDatabaseVersion()
{
    int version = 0;
    return readDatabaseVersion(&version) == VersionState::Found ? version : 0;
}

bool DBBase::setDatabaseVersion(int version)
{
    return executeSQLStatement(
            QStringLiteral("UPDATE metadata SET value = ? WHERE key = ?;"),
            QVariantList {QString::number(version), QStringLiteral("db_version")});
}

bool DBBase::_resetDatabase()
{
    const bool reset = resetTables(false);
    const bool built = initDatabase();
    if (!reset || !built) {
        QString name;
        {
            QMutexLocker lock(&m_stateMutex);
            name = m_databaseName;
        }
        logDebug("_resetDatabase", QStringLiteral("Could not recreate database %1 !").arg(name));
    }
    return reset && built;
}

bool DBBase::initDatabase()
{
    logDebug("initDatabase", QStringLiteral("Recreating Database..."));
    const QMap<QString, QString> statements = baseTableStatements();

    if (!createTable(statements.value(QStringLiteral("metadata")), QStringLiteral("metadata")))
        return false;
    if (!executeSQLStatement(QStringLiteral("INSERT INTO metadata(key, value) VALUES(?, ?)"),
                             QVariantList {QStringLiteral("db_version"), CurrentVersion}))
        return false;

    if (!createTable(statements.value(QStringLiteral("statistics")), QStringLiteral("statistics")))
        return false;
    if (!createDefaultValuesTable())
        return false;
    for (const char *table : {"perf_indicator_names", "perf_indicators", "messagelog"}) {
        const QString name = QString::fromLatin1(table);
        if (!createTable(statements.value(name), name))
            return false;
    }

    if (!containsTable(QStringLiteral("servicelog"))) {
        if (!createTable(statements.value(QStringLiteral("servicelog")),
                         QStringLiteral("servicelog")))
            return false;
        if (!executeSQLStatement(QString::fromLatin1(kServiceLogTrigger)
                                         .arg(QStringLiteral("servicelog"))
                                         .arg(ServiceLogRowsKept))) {
            logDebug("initDatabase", QStringLiteral("Cannot create trigger for servicelog table"));
            return false;
        }
    }

    if (containsTable(QStringLiteral("categories")))
        return true;
    if (!createTable(statements.value(QStringLiteral("categories")), QStringLiteral("categories")))
        return false;
    for (const BatchStatement &row : categoryRows()) {
        if (!executeSQLStatement(row.statement, row.values)) {
            logDebug(
                    "initDatabase",
                    QStringLiteral("Cannt create category %1").arg(row.values.value(1).toString()));
            return false;
        }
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
        if (!record.isEmpty())
            ok = setPassword(type, record) && ok;
    }
    return ok;
}

bool DBBase::dropServiceLogTrigger()
{
    return executeSQLStatement(QStringLiteral("DROP TRIGGER IF EXISTS roll_servicelog"));
}

bool DBBase::createDefaultValuesTable()
{
    return createTable(baseTableStatements().value(QStringLiteral("defaultvalues")),
                       QStringLiteral("defaultvalues"));
}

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
        if (QFileInfo::exists(companion))
            QFile::rename(companion, backup + QLatin1String(suffix));
    }
    *backupPath = backup;
    const QString text = QStringLiteral("The database %1 has no readable version; it was moved to "
                                        "%2 and a new one is built")
                                 .arg(DevicePath::boardPath(path), DevicePath::boardPath(backup));
    logDebug("resetTables", text);
    addInitMessage(3, text);
    return true;
}

bool DBBase::resetTables(bool keepServiceLog)
{
    const QString note = QStringLiteral("Resetting Database");
    LoggingCtrl *ctrl = getLoggingCtrl();
    if (hasDBBase() && ctrl)
        ctrl->logService(note.toLocal8Bit().constData());
    else
        std::clog << "DBBase\t" << note.toLocal8Bit().constData() << std::endl;

    if (!keepServiceLog) {
        const QString path = databaseFilePath();
        closeDatabase();
        QString backup;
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
        if (!statements.contains(table)) {
            unknown << table;
            continue;
        }
        batch.append({QStringLiteral("DROP TABLE IF EXISTS '%1'").arg(table), QVariantList()});
        dropped << table;
    }
    for (const QString &table : dropped) {
        batch.append({statements.value(table), QVariantList()});
        if (table == QLatin1String("categories"))
            batch += categoryRows();
    }
    if (!containsTable(QStringLiteral("metadata"))) {
        batch.append({statements.value(QStringLiteral("metadata")), QVariantList()});
        batch.append({QStringLiteral("INSERT INTO metadata(key, value) VALUES(?, ?)"),
                      QVariantList {QStringLiteral("db_version"), CurrentVersion}});
    }

    const bool ok = runBatch(batch);
    if (!unknown.isEmpty())
        logDebug("resetTables", QStringLiteral("Kept tables without a known creation statement: %1")
                                        .arg(unknown.join(QStringLiteral(", "))));
    if (ok) {
        loadStatisticNames();
        loadPerformanceIndicatorNames();
    }
    return ok;
}
