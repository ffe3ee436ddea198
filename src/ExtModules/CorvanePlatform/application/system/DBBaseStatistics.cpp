// Operating statistics and performance indicators in the settings database.
#include "DBBase.h"

#include "Statistics.h"

#include <QMutexLocker>

namespace {

// -1 when the statement failed, MissingValue without a row or an integer,
// else the first column read as a 32-bit integer.
qint64 firstInteger(const DBBase::StatementResult &result)
{
    if (!result.ok())
        return -1;
    if (result.rows.isEmpty())
        return DBBase::MissingValue;
    const QVariant value = result.rows.first().value(0);
    // Tested before the conversion, since a NULL could otherwise read as 0 and look like a stored
    // count.
    if (value.isNull())
        return DBBase::MissingValue;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? static_cast<qint64>(number) : DBBase::MissingValue;
}

// Value of an indicator row before its first setting: 2147483647 for class 0, -2147483648 for
// other classes. Both ends fit the 32-bit read in firstInteger. The lower one is written as a
// subtraction because 2147483648 is no int literal.
qint64 startValue(int indicatorClass)
{
    return indicatorClass == 0 ? static_cast<qint64>(2147483647)
                               : static_cast<qint64>(-2147483647 - 1);
}

// The table name goes into the text because SQL placeholders can't stand for identifiers, so
// callers must pass fixed names, as both loaders do. If an id came twice, the later row's name
// would win.
QMap<int, QString> readNames(DBBase &db, const QString &table)
{
    QMap<int, QString> names;
    const DBBase::StatementResult result = db.runStatement(
            QStringLiteral("SELECT param_id, param_name FROM %1").arg(table), QVariantList(), true);
    for (const QVariantList &row : result.rows)
        names.insert(row.value(0).toInt(), row.value(1).toString());
    return names;
}

} // namespace

// Reads the table before taking m_cacheMutex, so the lock is held only for the assignment and not
// during a query. The cache is replaced whole: names absent from the rows read are dropped.
void DBBase::loadStatisticNames()
{
    const QMap<int, QString> names = readNames(*this, QStringLiteral("statistics"));
    QMutexLocker lock(&m_cacheMutex);
    m_statisticNames = names;
}

void DBBase::loadPerformanceIndicatorNames()
{
    const QMap<int, QString> names = readNames(*this, QStringLiteral("perf_indicator_names"));
    QMutexLocker lock(&m_cacheMutex);
    m_perfIndicatorNames = names;
}

QList<int> DBBase::getStatisticIds()
{
    QList<int> ids;
    const StatementResult result =
            runStatement(QStringLiteral("SELECT param_id FROM statistics"), QVariantList(), true);
    for (const QVariantList &row : result.rows) {
        // A NULL id could convert to 0 and pass for a real id.
        if (!row.value(0).isNull())
            ids << row.value(0).toInt();
    }
    return ids;
}

// Answers the count, or firstInteger's codes: -1 when the query failed, MissingValue when the id
// has no row.
qint64 DBBase::getEventCount(int id)
{
    return firstInteger(
            runStatement(QStringLiteral("SELECT eventcount FROM statistics WHERE param_id = ?"),
                         QVariantList {id}, true));
}

bool DBBase::insertStatistic(int id, qint64 count)
{
    // No event runs here: a count is made in the middle of a test's end.
    const QString name = statisticName(id);
    const StatementResult result = runStatement(
            QStringLiteral(
                    "INSERT INTO statistics (param_id, param_name, eventcount) VALUES (?, ?, ?)"),
            QVariantList {id, name, count});
    // A row that another thread stored first exists all the same.
    if (result.ok() || result.status == ES_Duplicate) {
        // Caching the name on a duplicate too keeps incrementStatistic from trying the insert
        // again for this id. The return value stays false in that case, so false doesn't prove
        // that the row is absent.
        QMutexLocker lock(&m_cacheMutex);
        m_statisticNames.insert(id, name);
    }
    return result.ok();
}

// Makes sure of a row first, then adds n to it: a new id with n = 3 is inserted with 0 and updated
// to 3. The cached names serve as the record of which ids have rows, which saves a lookup per
// count.
bool DBBase::incrementStatistic(int id, int n)
{
    bool known = false;
    {
        QMutexLocker lock(&m_cacheMutex);
        // The lock ends with this block because insertStatistic takes m_cacheMutex itself.
        known = m_statisticNames.contains(id);
    }
    // The result is left unchecked because a duplicate answers false although the row is there to
    // be updated.
    if (!known)
        insertStatistic(id, 0);
    // The count grows inside one statement, without being read first.
    return executeSQLStatement(
            QStringLiteral("UPDATE statistics SET eventcount = ((SELECT eventcount FROM statistics "
                           "WHERE param_id = ?) + ?) WHERE param_id = ?"),
            QVariantList {id, n, id});
}

qint64 DBBase::findPerformanceIndicatorNameId(int key)
{
    return firstInteger(runStatement(
            QStringLiteral("SELECT param_id FROM perf_indicator_names WHERE param_id = ?"),
            QVariantList {key}, true));
}

bool DBBase::insertPerformanceIndicatorName(int id, const QString &name)
{
    return executeSQLStatement(
            QStringLiteral("INSERT INTO perf_indicator_names (param_id, param_name) VALUES (?, ?)"),
            QVariantList {id, name});
}

// True means that a row for this key and class exists, whether new or stored earlier. The name row
// is settled before the value row, and a failure there other than a duplicate ends the call.
bool DBBase::addPerformanceIndicator(int key, const QString &name, int indicatorClass)
{
    // A failed lookup (-1) leads here as well; if the name exists after all, the insert reports a
    // duplicate, which is accepted.
    if (findPerformanceIndicatorNameId(key) < 0) {
        const StatementResult inserted = runStatement(
                QStringLiteral(
                        "INSERT INTO perf_indicator_names (param_id, param_name) VALUES (?, ?)"),
                QVariantList {key, name});
        if (!inserted.ok() && inserted.status != ES_Duplicate)
            return false;
        QMutexLocker lock(&m_cacheMutex);
        m_perfIndicatorNames.insert(key, name);
    }
    const StatementResult result =
            runStatement(QStringLiteral("INSERT INTO perf_indicators(param_id, indicator_class, "
                                        "value) VALUES (?, ?, ?)"),
                         QVariantList {key, indicatorClass, startValue(indicatorClass)});
    // On a duplicate the stored value stays as it was, since a plain INSERT doesn't overwrite; the
    // start value reaches new rows only.
    return result.ok() || result.status == ES_Duplicate;
}

QList<int> DBBase::getPerformanceIndicatorClasses(int key)
{
    QList<int> classes;
    const qint64 id = findPerformanceIndicatorNameId(key);
    if (id < 0)
        return classes; // no name row: no classes
    const StatementResult result = runStatement(
            QStringLiteral("SELECT indicator_class FROM perf_indicators WHERE param_id = ?"),
            QVariantList {id}, true);
    for (const QVariantList &row : result.rows) {
        bool ok = false;
        const int indicatorClass = row.value(0).toInt(&ok);
        // Class 0 is a real class with its own start value, so a NULL must not be listed as 0.
        if (ok && !row.value(0).isNull())
            classes << indicatorClass;
    }
    return classes;
}

// An indicator that was added but never set answers its start value, such as 2147483647 for class
// 0; MissingValue means that the pair has no row.
qint64 DBBase::getPerformanceIndicator(int key, int indicatorClass)
{
    return firstInteger(runStatement(
            QStringLiteral(
                    "SELECT value FROM perf_indicators WHERE param_id = ? AND indicator_class = ?"),
            QVariantList {key, indicatorClass}, true));
}

bool DBBase::setPerformanceIndicator(int key, int indicatorClass, qint64 value)
{
    const QString name = statisticName(key);
    bool known = false;
    {
        QMutexLocker lock(&m_cacheMutex);
        known = m_perfIndicatorNames.contains(key);
    }
    // The classes are queried only when the name is cached. An unknown key goes straight to
    // addPerformanceIndicator, which stores the name and the class row together.
    if (!known || !getPerformanceIndicatorClasses(key).contains(indicatorClass)) {
        if (!addPerformanceIndicator(key, name, indicatorClass))
            logDebug("setPerformanceIndicator",
                     QStringLiteral("Unable to add performance indicator '%1'").arg(name));
    }
    // Overwrites the start value of a row just added, and alone decides the result; a failed add
    // is only logged.
    return executeSQLStatement(QStringLiteral("UPDATE perf_indicators SET value = ? WHERE param_id "
                                              "= ? AND indicator_class = ?"),
                               QVariantList {value, key, indicatorClass});
}

// Stores many counts and indicator values through one runBatch call. Each UPDATE follows the
// INSERT OR IGNORE that provides its row, so the batch order matters. For a new id given twice,
// with n = 3 and n = 4, the first insert stores 0, the updates make it 3 and then 7, and the
// second insert is ignored. An indicator given twice keeps the later value.
bool DBBase::storeStatistics(const QVector<StatisticIncrement> &increments,
                             const QVector<IndicatorValue> &indicators)
{
    QVector<BatchStatement> batch;
    // Names wait here until the batch has succeeded, so the caches don't list ids whose rows were
    // not stored.
    QMap<int, QString> counterNames;
    QMap<int, QString> indicatorNames;
    for (const StatisticIncrement &increment : increments) {
        const QString name = statisticName(increment.id);
        counterNames.insert(increment.id, name);
        batch.append({QStringLiteral("INSERT OR IGNORE INTO statistics (param_id, param_name, "
                                     "eventcount) VALUES (?, ?, 0)"),
                      QVariantList {increment.id, name}});
        batch.append(
                {QStringLiteral(
                         "UPDATE statistics SET eventcount = eventcount + ? WHERE param_id = ?"),
                 QVariantList {increment.n, increment.id}});
    }
    for (const IndicatorValue &indicator : indicators) {
        const QString name = statisticName(indicator.key);
        indicatorNames.insert(indicator.key, name);
        batch.append({QStringLiteral("INSERT OR IGNORE INTO perf_indicator_names (param_id, "
                                     "param_name) VALUES (?, ?)"),
                      QVariantList {indicator.key, name}});
        // The start value only fills a new row; the UPDATE after it sets the given value for new
        // and existing rows alike.
        batch.append({QStringLiteral("INSERT OR IGNORE INTO perf_indicators (param_id, "
                                     "indicator_class, value) VALUES (?, ?, ?)"),
                      QVariantList {indicator.key, indicator.indicatorClass,
                                    startValue(indicator.indicatorClass)}});
        batch.append({QStringLiteral("UPDATE perf_indicators SET value = ? WHERE param_id = ? AND "
                                     "indicator_class = ?"),
                      QVariantList {indicator.value, indicator.key, indicator.indicatorClass}});
    }
    // With nothing to store, the call succeeds without reaching the database.
    if (batch.isEmpty())
        return true;
    if (!runBatch(batch))
        return false;
    QMutexLocker lock(&m_cacheMutex);
    for (auto it = counterNames.constBegin(); it != counterNames.constEnd(); ++it)
        m_statisticNames.insert(it.key(), it.value());
    for (auto it = indicatorNames.constBegin(); it != indicatorNames.constEnd(); ++it)
        m_perfIndicatorNames.insert(it.key(), it.value());
    return true;
}

// Answers from the name cache without a query, in ascending order of the ids, as QMap sorts its
// keys.
QList<int> DBBase::getPerformanceIndicatorIds() const
{
    QMutexLocker lock(&m_cacheMutex);
    return m_perfIndicatorNames.keys();
}
