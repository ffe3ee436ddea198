// Periodic size check and clean-up of the settings database, and the reset of
// the default values.
#include "DBBase.h"

#include "LoggingCtrl.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

void DBBase::enableDiskSpaceCheck(bool on)
{
    if (on) {
        if (m_diskSpaceTimer.isActive())
            return;
        logDebug("enableDiskSpaceCheck", QStringLiteral("Diskspace Check: Enabled"));
        m_diskSpaceTimer.start(DiskSpaceCheckPeriodMs);
    } else {
        logDebug("enableDiskSpaceCheck", QStringLiteral("Diskspace Check: Disabled"));
        m_diskSpaceTimer.stop();
    }
}

bool DBBase::isDiskSpaceCheckActive() const
{
    return m_diskSpaceTimer.isActive();
}

void DBBase::checkDiskSpace()
{
    // A check that still runs (a long VACUUM) is not joined by another one.
    if (m_cleanupScheduled.exchange(true))
        return;
    m_cleanupTask = QtConcurrent::run([this]() {
        performDiskSpaceCheck();
        m_cleanupScheduled.store(false);
    });
}

void DBBase::performDiskSpaceCheck()
{
    if (databaseFileSize() <= CleanupThresholdBytes)
        return;
    if (cleanupDatabase()) {
        if (LoggingCtrl *ctrl = getLoggingCtrl())
            ctrl->logService("Database cleaned up successfully!");
    } else {
        logLine(LL_Error, "ERR", "performDiskSpaceCheck",
                QStringLiteral("An error occured while cleaning up the database!"));
    }
}

qint64 DBBase::databaseFileSize() const
{
    // A closed database names no file: nothing to measure, nothing to clean
    // (the log clearing closes and reopens it; the shutdown closes it for good).
    if (!isOpen())
        return 0;
    const QString path = databaseFilePath();
    if (path.isEmpty())
        return 0;
    return QFileInfo(path).size();
}

int DBBase::countRows(const QString &table)
{
    const StatementResult result = runStatement(
            QStringLiteral("SELECT COUNT(*) FROM %1;").arg(table), QVariantList(), true);
    if (!result.ok() || result.rows.isEmpty())
        return 0;
    return result.rows.first().value(0).toInt();
}

bool DBBase::cleanupDatabase()
{
    QMutexLocker oneAtATime(&m_cleanupMutex);

    const int count = countRows(QStringLiteral("messagelog"));

    // The newest rows are kept, and every row of the last day whatever their
    // number: a flood of events (a remote peer's, for one) cannot push out
    // what happened just before it.
    if (!executeSQLStatement(
                QStringLiteral("DELETE FROM servicelog WHERE datetime < ? AND datetime NOT IN "
                               "(SELECT datetime FROM servicelog ORDER BY datetime DESC LIMIT ?)"),
                QVariantList {storedTime(QDateTime::currentDateTime().addSecs(
                                      -qint64(ServiceLogKeptSeconds))),
                              ServiceLogRowsKept}))
        return false;
    // A bound for the disk whatever writes the rows.
    if (!executeSQLStatement(
                QStringLiteral("DELETE FROM servicelog WHERE datetime NOT IN (SELECT datetime FROM "
                               "servicelog ORDER BY datetime DESC LIMIT ?)"),
                QVariantList {ServiceLogRowsKeptAtMost}))
        return false;

    quint32 keep = static_cast<quint32>(count) * 75u / 100u;
    if (keep < static_cast<quint32>(MessageLogRowsKeptAtLeast))
        keep = static_cast<quint32>(MessageLogRowsKeptAtLeast);

    const StatementResult boundary =
            runStatement(QStringLiteral("SELECT MIN(a.datetime) FROM (SELECT datetime FROM "
                                        "messagelog ORDER BY datetime DESC LIMIT ?) AS a"),
                         QVariantList {static_cast<qint64>(keep)}, true);
    if (!boundary.ok() || boundary.rows.isEmpty())
        return false;

    const QVariant oldestKept = boundary.rows.first().value(0);
    if (!oldestKept.isNull()) {
        const QDateTime time = QDateTime::fromString(oldestKept.toString(), Qt::ISODateWithMs);
        // Rows of exactly the boundary time survive.
        if (time.isValid() &&
            !executeSQLStatement(QStringLiteral("DELETE from messagelog where datetime < ?"),
                                 QVariantList {storedTime(time)}))
            return false;
    }
    return executeSQLStatement(QStringLiteral("VACUUM"));
}

bool DBBase::resetDatabase()
{
    // Dropped and built again in one transaction, so no other thread finds
    // the table missing in between.
    const QVector<BatchStatement> batch = {
            {QStringLiteral("DROP TABLE '%1'").arg(QStringLiteral("defaultvalues")),
             QVariantList()},
            {baseTableStatements().value(QStringLiteral("defaultvalues")), QVariantList()},
    };
    if (runBatch(batch)) {
        logLine(LL_Info, "INF", "resetDatabase", QStringLiteral("Default values have been reset."));
        return true;
    }
    if (!containsTable(QStringLiteral("defaultvalues")))
        logLine(LL_Error, "ERR", "resetDatabase",
                QStringLiteral("Unable to restore default values table."));
    return false;
}
