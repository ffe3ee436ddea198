#pragma once

#include "MeasurementHistoryModel.h"
#include "TestChart.h"

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QModelIndexList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

// The stored tests as the history table shows them, and the three info lines
// the history's action dialogs show about a chosen test.
namespace HistoryRows {

MeasurementHistoryModel::stMeasurementHistoryEntry modelEntry(const TestChart::HistoryEntry &row);
void insertRows(MeasurementHistoryModel *model, const QList<TestChart::HistoryEntry> &rows);

// The result file's path of a history row (empty for an invalid index).
QString pathOf(const QModelIndex &index);
// "dd.MM.yyyy <time of day>" from the date block of a result file's name
// ("<serial, 11 digits>-yyyyMMdd-hhmmss..."); empty for any other name.
QString dateLine(const QModelIndex &index);
// "<mode> <voltage>".
QString modeLine(const QModelIndex &index);
QString commentLine(const QModelIndex &index);

// History rows that a dialog holds while the listing below it may be listed
// anew (a comment written, a test deleted): each row is found again by its
// result file. GUI thread only.
class HeldRows
{
public:
    HeldRows() = default;
    explicit HeldRows(const QModelIndexList &indexes);

    // Column 0 of every held row still listed, in order. A row whose file
    // left the listing is dropped with a log line naming `who` (none for
    // null).
    QModelIndexList current(const char *who);
    // The first held row, looked up again as above; invalid when gone.
    QModelIndex first(const char *who);
    int size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }

private:
    struct Held
    {
        QPersistentModelIndex index;
        QString path;
        // The listing's model; it outlives the dialogs that hold rows of it.
        QPointer<QAbstractItemModel> model;
    };
    QModelIndex find(Held &held, const char *who);

    QList<Held> m_rows;
};

} // namespace HistoryRows
