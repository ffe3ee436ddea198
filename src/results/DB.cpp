/*
 * Extends the platform database with two tables of tan-delta results per phase, and with the
 * build's own password records for the protected menus. The constructors merge those records into
 * the settings before the base is constructed, then prepareDeviceTables creates what is missing
 * and replaces shared records that are already stored. From then on the tan-delta methods write
 * and read rows through the base's statement calls, with the values bound and only the class's
 * table names put into the SQL text. Rows are keyed by phase plus a level index or a metainfo id,
 * so writing the same key again replaces the row.
 */
#include "DB.h"

#include "GlobalFuncs.h"
#include "Logging.h"

#include <QDateTime>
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

// A setting of the build (results/CMakeLists.txt); never logged.
#if !defined(CORVANE_DEVICE_SERVICE_MENU_RECORD) || !defined(CORVANE_DEVICE_ADMIN_MENU_RECORD) || \
        !defined(CORVANE_DEVICE_QRX_MENU_RECORD)
#error "The password records of the protected menus are provisioning settings of the build"
#endif

const char *const kServiceMenu = "service_menu";

// The platform's settings, with the build's record of each menu for which
// the configuration gives none of its own: a database rebuilt while the
// device runs, and a menu whose row is missing, get the build's record, not
// one every device shares.
DatabaseSettings withBuildRecords(DatabaseSettings settings, const DB::MenuRecords &records)
{
    // The shipped defaults tell whether the configuration chose a record: one equal to the shipped
    // record counts as not chosen and is replaced, a different one stays. An empty build record is
    // skipped, so it cannot wipe out what the settings hold.
    const DatabaseSettings shipped = DatabaseSettings::factoryDefaults();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        if (!it.value().isEmpty() &&
            settings.factoryRecord(it.key()) == shipped.factoryRecord(it.key()))
            settings.factoryPasswordRecords.insert(it.key(), it.value());
    }
    return settings;
}

// Starts from all the build's records and overwrites only the service menu's, so the admin and qrx
// entries stay those of this build.
DB::MenuRecords withServiceRecord(const QString &serviceRecord)
{
    DB::MenuRecords records = DB::deviceMenuRecords();
    records.insert(QLatin1String(kServiceMenu), serviceRecord);
    return records;
}

} // namespace

// The records go in through the initializer because the base is constructed before this body runs.
// The body then deals with a database that already holds rows.
DB::DB()
    : DBBase(withBuildRecords(DatabaseSettings::fromConfiguration(), deviceMenuRecords()))
{
    prepareDeviceTables(deviceMenuRecords());
}

DB::DB(const DatabaseSettings &settings, const MenuRecords &records)
    : DBBase(withBuildRecords(settings, records))
{
    prepareDeviceTables(records);
}

// Delegates, so prepareDeviceTables runs once, in the constructor above.
DB::DB(const DatabaseSettings &settings, const QString &serviceRecord)
    : DB(settings, withServiceRecord(serviceRecord))
{ }

DB::~DB() = default;

QString DB::deviceServiceMenuRecord()
{
    return QStringLiteral(CORVANE_DEVICE_SERVICE_MENU_RECORD);
}

DB::MenuRecords DB::deviceMenuRecords()
{
    return {{QLatin1String(kServiceMenu), QStringLiteral(CORVANE_DEVICE_SERVICE_MENU_RECORD)},
            {QStringLiteral("admin_menu"), QStringLiteral(CORVANE_DEVICE_ADMIN_MENU_RECORD)},
            {QStringLiteral("qrx_menu"), QStringLiteral(CORVANE_DEVICE_QRX_MENU_RECORD)}};
}

bool DB::isSharedMenuRecord(const QString &record)
{
    // A menu without a record counts as shared, which lets prepareDeviceTables fill it with the
    // build's record.
    if (record.isEmpty())
        return true;
    QStringList shared = DatabaseSettings::factoryDefaults().factoryPasswordRecords.values();
    // The platform's as shipped too: a build may give the platform others.
    shared << QStringLiteral(CORVANE_SHIPPED_SERVICE_MENU_RECORD)
           << QStringLiteral(CORVANE_DEVELOPMENT_SERVICE_MENU_RECORD)
           << QStringLiteral(CORVANE_DEVELOPMENT_ADMIN_MENU_RECORD)
           << QStringLiteral(CORVANE_DEVELOPMENT_QRX_MENU_RECORD);
    // An older-form record never equals the wrapped form as text, so it is also tested against
    // each shared record that could wrap it. For other records the comparison of the text decides
    // alone.
    const bool legacy = GlobalFuncs::isLegacyPasswordRecord(record);
    for (const QString &one : qAsConst(shared)) {
        if (record == one || (legacy && GlobalFuncs::wrapsLegacyPasswordRecord(one, record)))
            return true;
    }
    return false;
}

// Each step looks at the stored state first, so a start with an up-to-date database changes
// nothing. The steps that create tables run only when the table is missing, which keeps the
// results stored before a restart.
void DB::prepareDeviceTables(const MenuRecords &records)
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

    // The build's records take the place of any that every device of a
    // build shares (none, shipped, development), and never of one the
    // operator set, at a start or after an update. Only menu types are
    // named: a record never reaches a log.
    QStringList replaced;
    for (const QString &menu : DatabaseSettings::passwordMenuTypes()) {
        const QString record = records.value(menu);
        const QString stored = storedPassword(menu);
        // Without a build record there is nothing to put in place, and an equal one needs no
        // write. This also keeps the later log entry from repeating at the next start.
        if (record.isEmpty() || stored == record)
            continue;
        // A record in the older form that the build's wraps: the same
        // password, stored in the build's form.
        const bool samePassword = GlobalFuncs::isLegacyPasswordRecord(stored) &&
                                  GlobalFuncs::wrapsLegacyPasswordRecord(record, stored);
        // This is what protects an operator's password: a record that is neither the build's in
        // older form nor a shared one is left as it is.
        if (!samePassword && !isSharedMenuRecord(stored))
            continue;
        if (!setPassword(menu, record)) {
            log(LL_Warning, "WARN", "DB",
                QStringLiteral("Error while setting password for %1!").arg(menu));
            // A failed write leaves this menu out of the report and goes on with the next one.
            continue;
        }
        // Only a real change of password is reported. An empty record that was filled and an older
        // form that was rewritten are both stored above but not listed; a shipped record replaced
        // by the build's is listed.
        if (!stored.isEmpty() && !samePassword)
            replaced << menu;
    }
    if (!replaced.isEmpty()) {
        const QString text = QStringLiteral("Password records that every device of a build "
                                            "shares replaced by this build's own: %1")
                                     .arg(replaced.join(QStringLiteral(", ")));
        log(LL_Warning, "WARN", "prepareDeviceTables", text);
        // One entry names all the replaced menus, so the service log shows why a password that
        // used to work no longer does.
        addServiceLogEntry(QDateTime::currentDateTime(), text);
    }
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
    // The old rows go first, in the same transaction. With five levels stored and three new ones,
    // the inserts alone would leave idx 3 and 4 of the earlier test in place.
    statements.append(
            {QStringLiteral("DELETE FROM %1 WHERE phase = ?").arg(table), {qint64(phase)}});
    const QString insert = QStringLiteral("INSERT OR REPLACE INTO %1 (phase, idx, voltage, "
                                          "avgTanDelta, stdDevTanDelta) VALUES (?, ?, ?, ?, ?)")
                                   .arg(table);
    // The position in the vector becomes idx, the column getTanDeltaSummary sorts by, so the
    // caller's order of levels is what is read back.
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
    // A failed query and a phase without rows both give an empty vector; callers cannot tell them
    // apart.
    if (!rows.ok())
        return result;
    for (const QVariantList &row : rows.rows) {
        // Guards the three at() calls below, which need an index within the row.
        if (row.size() < 3)
            continue;
        bool voltageOk = false, meanOk = false, stdDevOk = false;
        stTanDeltaStep level;
        level.voltage = row.at(0).toLongLong(&voltageOk);
        level.mean = quint32(row.at(1).toULongLong(&meanOk));
        level.stdDev = row.at(2).toLongLong(&stdDevOk);
        // One unreadable column drops the whole level, so no half-filled step is returned.
        // Positions in the result match idx only while no row is dropped.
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
    // A table name cannot be bound as a value and goes into the statement's text, hence the check
    // against the two constants. An unknown name ends here before any SQL runs, with the same
    // warning and false as a failed delete.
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
