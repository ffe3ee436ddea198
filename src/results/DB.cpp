#include "DB.h"

#include "GlobalFuncs.h"
#include "Logging.h"

#include <QSqlQuery>

namespace {

const char *const SummaryStatement =
        "CREATE TABLE %1 (phase INTEGER, idx INTEGER, voltage INTEGER, avgTanDelta INTEGER, "
        "stdDevTanDelta INTEGER, PRIMARY KEY(phase, idx))";
const char *const MetainfoStatement =
        "CREATE TABLE %1 (phase INTEGER, id INTEGER, value INTEGER, PRIMARY KEY(phase, id))";

void log(LogLevel level, const char *levelName, const char *method, const QString &text)
{
    logRecord(level, levelName, text, -1, "DB", method);
}

} // namespace

DB::DB()
    : DBBase()
{
    prepareDeviceTables(deviceServiceMenuRecord());
}

DB::DB(const DatabaseSettings &settings, const QString &serviceRecord)
    : DBBase(settings)
{
    prepareDeviceTables(serviceRecord);
}

DB::~DB() = default;

QString DB::deviceServiceMenuRecord()
{
    // A setting of the build (results/CMakeLists.txt); never logged.
    return QStringLiteral(CORVANE_DEVICE_SERVICE_MENU_RECORD);
}

void DB::prepareDeviceTables(const QString &serviceRecord)
{
    const QString obsolete = QLatin1String(ObsoleteTable);
    if (containsTable(obsolete))
        executeSQLStatement(QStringLiteral("DROP TABLE '%1'").arg(obsolete));

    const QString summary = QLatin1String(SummaryTable);
    if (!containsTable(summary))
        createTable(QLatin1String(SummaryStatement), summary, false);
    const QString metainfo = QLatin1String(MetainfoTable);
    if (!containsTable(metainfo))
        createTable(QLatin1String(MetainfoStatement), metainfo, false);

    // The build's record is a default: it fills a database that holds no
    // service-menu record of its own (none, or still the platform's), and
    // never replaces one the operator set, at a start or after an update.
    const QString menu = QStringLiteral("service_menu");
    QString stored = storedPassword(menu);
    // The record an earlier build shipped, in the older form: this build's
    // wraps it (the same password).
    if (GlobalFuncs::isLegacyPasswordRecord(stored) &&
        GlobalFuncs::wrapsLegacyPasswordRecord(serviceRecord, stored) &&
        setPassword(menu, serviceRecord))
        stored = serviceRecord;
    const bool own =
            !stored.isEmpty() && stored != DatabaseSettings::factoryDefaults().factoryRecord(menu);
    if (!own && stored != serviceRecord && !setPassword(menu, serviceRecord))
        log(LL_Warning, "WARN", "DB",
            QStringLiteral("Error while setting password for service_menu!"));
}

bool DB::setTanDeltaMetainfo(int phase, int id, qint64 value)
{
    return executeSQLStatement(
            QStringLiteral("INSERT OR REPLACE INTO %1 (phase, id, value) VALUES (?, ?, ?)")
                    .arg(QLatin1String(MetainfoTable)),
            {qint64(phase), qint64(id), value});
}

bool DB::setTanDeltaSummary(int phase, const QVector<stTanDeltaStep> &summary)
{
    if (summary.isEmpty()) {
        log(LL_Debug, "DBG", "setTanDeltaSummary",
            QStringLiteral("Empty tanDelta summary for index: %1").arg(phase));
        return true;
    }
    const QString table = QLatin1String(SummaryTable);
    QVector<QPair<QString, QVariantList>> statements;
    statements.append(
            {QStringLiteral("DELETE FROM %1 WHERE phase = ?").arg(table), {qint64(phase)}});
    const QString insert = QStringLiteral("INSERT OR REPLACE INTO %1 (phase, idx, voltage, "
                                          "avgTanDelta, stdDevTanDelta) VALUES (?, ?, ?, ?, ?)")
                                   .arg(table);
    for (int i = 0; i < summary.size(); ++i) {
        const stTanDeltaStep &level = summary.at(i);
        statements.append(
                {insert,
                 {qint64(phase), qint64(i), level.voltage, qint64(level.mean), level.stdDev}});
    }
    return executeSQLTransaction(statements);
}

QVector<stTanDeltaStep> DB::getTanDeltaSummary(int phase)
{
    QVector<stTanDeltaStep> result;
    const StatementResult rows = runStatement(
            QStringLiteral("SELECT voltage, avgTanDelta, stdDevTanDelta FROM %1 WHERE phase = ? "
                           "ORDER BY idx ASC")
                    .arg(QLatin1String(SummaryTable)),
            {qint64(phase)}, true);
    if (!rows.ok())
        return result;
    for (const QVariantList &row : rows.rows) {
        if (row.size() < 3)
            continue;
        bool voltageOk = false, meanOk = false, stdDevOk = false;
        stTanDeltaStep level;
        level.voltage = row.at(0).toLongLong(&voltageOk);
        level.mean = quint32(row.at(1).toULongLong(&meanOk));
        level.stdDev = row.at(2).toLongLong(&stdDevOk);
        if (voltageOk && meanOk && stdDevOk)
            result.append(level);
    }
    return result;
}

bool DB::deleteFromTable(const QString &table)
{
    // Only the device's own tables; the name never comes from outside.
    const bool known =
            table == QLatin1String(SummaryTable) || table == QLatin1String(MetainfoTable);
    if (!known || !executeSQLStatement(QStringLiteral("DELETE FROM '%1'").arg(table))) {
        log(LL_Warning, "WARN", "deleteFromTable",
            QStringLiteral("Unable to reset table: %1").arg(table));
        return false;
    }
    return true;
}

bool DB::resetTanDeltaMetainfo()
{
    return deleteFromTable(QLatin1String(MetainfoTable));
}

bool DB::resetTanDeltaSummary()
{
    return deleteFromTable(QLatin1String(SummaryTable));
}
