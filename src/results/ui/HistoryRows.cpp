/*
 * Carries stored tests into the history model, reads info lines back from its cells, and keeps
 * chosen rows findable while the listing changes. The file path is a row's identity: HeldRows
 * notes it at the start, and find() compares it before trusting an index. current() and first()
 * both go through find() and forget the rows it cannot find, so a lookup can shrink the held list.
 */
#include "HistoryRows.h"

#include "Logging.h"

#include <QAbstractItemModel>
#include <QRegularExpression>

namespace HistoryRows {

namespace {

QString cell(const QModelIndex &index, int column)
{
    if (!index.isValid())
        return QString();
    return index.sibling(index.row(), column).data(Qt::DisplayRole).toString();
}

} // namespace

MeasurementHistoryModel::stMeasurementHistoryEntry modelEntry(const TestChart::HistoryEntry &row)
{
    MeasurementHistoryModel::stMeasurementHistoryEntry entry;
    entry.type = row.type;
    entry.name = row.name;
    entry.dateTime = row.dateTime;
    entry.testMode = row.mode;
    entry.voltage = row.voltage;
    entry.comment = row.comment;
    entry.path = row.absolutePath;
    entry.phases = row.phases;
    return entry;
}

// All rows are converted first, so the model gets them in a single insertEntries() call.
void insertRows(MeasurementHistoryModel *model, const QList<TestChart::HistoryEntry> &rows)
{
    QList<MeasurementHistoryModel::stMeasurementHistoryEntry> entries;
    entries.reserve(rows.size());
    for (const TestChart::HistoryEntry &row : rows)
        entries << modelEntry(row);
    model->insertEntries(entries);
}

QString pathOf(const QModelIndex &index)
{
    if (!index.isValid())
        return QString();
    return index.sibling(index.row(), 0).data(MeasurementHistoryModel::PathRole).toString();
}

QString dateLine(const QModelIndex &index)
{
    // The names the store writes, and the older ".csv" names whose time block
    // has nine digits.
    static const QRegularExpression datePattern(
            QStringLiteral("\\d{11}-(\\d{4})(\\d{2})(\\d{2})-\\d{6}"));
    // The pattern is not anchored, so folders before the name do not matter. A date block 20310507
    // gives "07.05.2031"; the time after it comes from column 0, not from the name.
    const QRegularExpressionMatch match = datePattern.match(pathOf(index));
    if (!match.hasMatch())
        return QString();
    return QStringLiteral("%1.%2.%3 %4")
            .arg(match.captured(3), match.captured(2), match.captured(1), cell(index, 0));
}

QString modeLine(const QModelIndex &index)
{
    return cell(index, 1) + QLatin1Char(' ') + cell(index, 2);
}

QString commentLine(const QModelIndex &index)
{
    return cell(index, 3);
}

HeldRows::HeldRows(const QModelIndexList &indexes)
{
    // Invalid indexes are skipped. A row given twice is held twice.
    for (const QModelIndex &index : indexes) {
        if (index.isValid())
            m_rows.append({index.sibling(index.row(), 0), pathOf(index),
                           const_cast<QAbstractItemModel *>(index.model())});
    }
}

QModelIndex HeldRows::find(Held &held, const char *who)
{
    // A valid index alone is not enough: its row may show another file by now.
    if (held.index.isValid() && pathOf(held.index) == held.path)
        return held.index;
    // The listing changed: look for the file among the rows, loading further
    // batches as long as it is not found.
    QAbstractItemModel *model = held.model;
    // The model pointer turns null when the model is destroyed. An empty path is not searched for,
    // as it would match any row without a path.
    if (model && !held.path.isEmpty()) {
        // Kept across batches: if 50 rows were searched and a fetch makes it 80, the search goes
        // on at row 50. A file that is gone thus costs loading the whole listing.
        int row = 0;
        for (;;) {
            for (; row < model->rowCount(); ++row) {
                const QModelIndex candidate = model->index(row, 0);
                if (pathOf(candidate) == held.path) {
                    // Remembered, so the next lookup succeeds at the first check.
                    held.index = candidate;
                    return candidate;
                }
            }
            if (!model->canFetchMore(QModelIndex()))
                break;
            model->fetchMore(QModelIndex());
            // A fetch that added no row ends the search; otherwise a model that keeps reporting
            // more would hold it here forever.
            if (model->rowCount() <= row)
                break;
        }
    }
    if (who)
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("History entry no longer listed: ") + held.path, -1, who,
                  "HeldRows");
    return QModelIndex();
}

QModelIndexList HeldRows::current(const char *who)
{
    QModelIndexList result;
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const QModelIndex index = find(*it, who);
        if (index.isValid()) {
            result << index;
            ++it;
        } else {
            // erase() returns the entry after the removed one, so none is skipped.
            it = m_rows.erase(it);
        }
    }
    return result;
}

QModelIndex HeldRows::first(const char *who)
{
    // Each pass returns or removes the front row, so the loop ends; later rows are not checked.
    while (!m_rows.isEmpty()) {
        const QModelIndex index = find(m_rows.first(), who);
        if (index.isValid())
            return index;
        m_rows.removeFirst();
    }
    return QModelIndex();
}

} // namespace HistoryRows
