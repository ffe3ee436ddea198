// Message and service log, password records, default values and the log
// listings of the settings database.
#include "DBBase.h"

#include "GlobalFuncs.h"
#include "Logging.h"

#include "LoggingData.h"

#include <QDateTime>
#include <QLocale>
#include <QMutexLocker>
#include <QThread>

namespace {

// Appends the listing line of a row, given its fields' texts in column order:
// each field but the last is followed by a tab, and a NULL field leaves out
// its text together with its tab. No event runs in between: a listing is
// made inside the system log's export, and a queued dialog (the phase
// selection of a mode change) must not open in the middle of it.
void appendListingLine(QByteArray &out, const QVariantList &row, const QStringList &texts)
{
    QString line;
    for (int column = 0; column < texts.size(); ++column) {
        // A NULL last field still leaves the tab of the field before it: time, category and a NULL
        // message end as time, tab, category, tab, newline. A row with fewer values than texts is
        // treated the same way, because row.value() past the end gives an invalid, hence null,
        // variant.
        if (row.value(column).isNull())
            continue;
        line += texts.at(column);
        if (column + 1 < texts.size())
            line += QLatin1Char('\t');
    }
    line += QLatin1Char('\n');
    // The listing is a Latin-1 byte stream, so characters outside that set do not survive the
    // export.
    out += line.toLatin1();
}

} // namespace

// Turns a time into the text form kept in the datetime columns. An invalid time gives a null
// string. Values compared with those columns must pass through here too, since SQLite compares
// them as text.
QString DBBase::storedTime(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    // Not through QLocale: its calendar tables are built on first use, and
    // threads formatting their first date at the same moment got empty texts.
    const qint64 ms = time.toMSecsSinceEpoch();
    qint64 seconds = ms / 1000;
    qint64 rest = ms % 1000;
    // Division rounds towards zero, so a time before 1970 leaves a negative rest, which timeval
    // does not allow. For ms = -1 the division gives seconds 0 and rest -1; the correction makes
    // them -1 and 999, and tv_usec becomes 999000.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    struct timeval stamp = {};
    stamp.tv_sec = static_cast<time_t>(seconds);
    stamp.tv_usec = static_cast<suseconds_t>(rest * 1000);
    return storedTimeText(stamp);
}

// Reverses storedTime for display. Text that does not parse as an ISO date gives an invalid time
// and so an empty field, not an error.
QString DBBase::listingTime(const QString &stored)
{
    const QDateTime time = QDateTime::fromString(stored, Qt::ISODateWithMs);
    // With AP in the format, hh counts in twelve hours: a stored 15:04 is listed as 03:04 followed
    // by PM. The C locale keeps this the same whatever language the system uses.
    return QLocale::c().toString(time, QStringLiteral("yyyy/MM/dd hh:mm:ss:zzz AP"));
}

// The numbers must agree with the mc values that categoryRows() writes to the categories table,
// where the position in the list gives the number. A value outside 1 to 8, including the 0 that
// toInt() gives for unreadable text, is listed as UNKNOWN.
QString DBBase::categoryName(int category)
{
    switch (category) {
    case 1:
        return QStringLiteral("FATAL");
    case 2:
        return QStringLiteral("ERR");
    case 3:
        return QStringLiteral("WARN");
    case 4:
        return QStringLiteral("INF");
    case 5:
        return QStringLiteral("MSG");
    case 6:
        return QStringLiteral("MEAS");
    case 7:
        return QStringLiteral("METHOD");
    case 8:
        return QStringLiteral("DBG");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

bool DBBase::addMessageLogEntry(const QDateTime &time, short category, const QString &message)
{
    const StatementResult result = runStatement(
            QStringLiteral("INSERT INTO messagelog (datetime, category, message) VALUES (?, ?, ?)"),
            QVariantList {storedTime(time), static_cast<int>(category), message});
    // The primary key of messagelog covers time, category and message, so the same message logged
    // twice within one time stamp is a duplicate. The event is already recorded then, which counts
    // as success.
    return result.ok() || result.status == ES_Duplicate;
}

// Writes all rows through one runBatch() call. The time of each row is bound as it is, so the
// caller must already have put it into the form storedTime() gives.
bool DBBase::addMessageLogEntries(const QVector<MessageLogRow> &rows)
{
    if (rows.isEmpty())
        return true;
    const QString insert =
            QStringLiteral("INSERT INTO messagelog (datetime, category, message) VALUES (?, ?, ?)");
    QVector<BatchStatement> batch;
    batch.reserve(rows.size());
    for (const MessageLogRow &row : rows)
        batch.append({insert, QVariantList {row.time, static_cast<int>(row.category), row.message},
                      true});
    return runBatch(batch);
}

// Takes the batch path with a single row, so one entry and many are stored by the same statement.
bool DBBase::addServiceLogEntry(const QDateTime &time, const QString &message)
{
    return addServiceLogEntries({{storedTime(time), message}});
}

bool DBBase::addServiceLogEntries(const QVector<ServiceLogRow> &rows)
{
    if (rows.isEmpty())
        return true;
    const QString insert =
            QStringLiteral("INSERT INTO servicelog (datetime, message) VALUES (?, ?)");
    QVector<BatchStatement> batch;
    batch.reserve(rows.size());
    for (const ServiceLogRow &row : rows)
        batch.append({insert, QVariantList {row.time, row.message}, true});
    return runBatch(batch);
}

bool DBBase::setPassword(const QString &menuType, const QString &record)
{
    // Held over both the UPDATE and the INSERT: otherwise two threads could each find no row for a
    // new type and both insert it.
    QMutexLocker oneUnit(&m_upsertMutex);
    const StatementResult update =
            runStatement(QStringLiteral("UPDATE passwords SET password = ? WHERE type = ?"),
                         QVariantList {record, menuType});
    if (!update.ok())
        return false;
    // SQLite counts the rows matched, not those whose value changed, so storing the same record
    // again ends here and does not reach the INSERT.
    if (update.rowsAffected > 0)
        return true;
    return executeSQLStatement(
            QStringLiteral("INSERT INTO passwords (type, password) VALUES (?, ?)"),
            QVariantList {menuType, record});
}

QString DBBase::getPassword(const QString &menuType)
{
    const QString stored = storedPassword(menuType);
    return stored.isEmpty() ? m_settings.factoryRecord(menuType) : stored;
}

void DBBase::replaceShippedLegacyRecords()
{
    for (const QString &type : DatabaseSettings::passwordMenuTypes()) {
        // Read with storedPassword() and not getPassword(), whose fallback would return the
        // factory record for a type that has no row.
        const QString stored = storedPassword(type);
        const QString factory = m_settings.factoryRecord(type);
        if (!GlobalFuncs::isLegacyPasswordRecord(stored) ||
            !GlobalFuncs::wrapsLegacyPasswordRecord(factory, stored))
            continue;
        // Only the menu type is named: a record never reaches the log.
        if (setPassword(type, factory))
            logRecord(LL_Info, "INF",
                      QStringLiteral("Shipped password record of %1 stored in the new form")
                              .arg(type),
                      -1, "DBBase", "replaceShippedLegacyRecords");
    }
}

QString DBBase::storedPassword(const QString &menuType)
{
    const StatementResult result =
            runStatement(QStringLiteral("SELECT password FROM passwords WHERE type = ?"),
                         QVariantList {menuType}, true);
    if (result.ok() && !result.rows.isEmpty())
        return result.rows.first().value(0).toString();
    return QString();
}

bool DBBase::setDefaultValue(const QString &category, const QString &feature, const QString &value)
{
    // The table has no unique key over category and feature, so this lock is what keeps two
    // threads from adding the same pair twice.
    QMutexLocker oneUnit(&m_upsertMutex);
    const StatementResult update = runStatement(
            QStringLiteral("UPDATE defaultvalues SET value = ? WHERE category = ? AND feature = ?"),
            QVariantList {value, category, feature});
    if (!update.ok())
        return false;
    if (update.rowsAffected > 0)
        return true;
    return executeSQLStatement(
            QStringLiteral("INSERT INTO defaultvalues (category, feature, value) VALUES (?, ?, ?)"),
            QVariantList {category, feature, value});
}

// A missing pair, a failed query and a stored empty value all come back as an empty string; a
// caller that must tell them apart cannot use this method.
QString DBBase::getDefaultValue(const QString &category, const QString &feature)
{
    const StatementResult result = runStatement(
            QStringLiteral("SELECT value FROM defaultvalues WHERE category = ? AND feature = ?"),
            QVariantList {category, feature}, true);
    if (!result.ok() || result.rows.isEmpty())
        return QString();
    return result.rows.first().value(0).toString();
}

// Appends to out without clearing it, newest entry first. The query is finished before the first
// line is written, so a failure leaves out unchanged.
bool DBBase::exportServiceLog(QByteArray &out)
{
    const StatementResult result = runStatement(
            QStringLiteral("SELECT datetime, message from servicelog ORDER BY datetime DESC"),
            QVariantList(), true);
    if (!result.ok())
        return false;
    for (const QVariantList &row : result.rows)
        appendListingLine(out, row,
                          {listingTime(row.value(0).toString()), row.value(1).toString()});
    return true;
}

bool DBBase::exportMessageLog(QByteArray &out)
{
    const StatementResult result = runStatement(
            QStringLiteral(
                    "SELECT datetime, category, message from messagelog ORDER BY datetime DESC"),
            QVariantList(), true);
    if (!result.ok())
        return false;
    for (const QVariantList &row : result.rows)
        appendListingLine(out, row,
                          {listingTime(row.value(0).toString()), categoryName(row.value(1).toInt()),
                           row.value(2).toString()});
    return true;
}
