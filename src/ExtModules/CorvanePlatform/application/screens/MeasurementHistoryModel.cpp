/*
 * Keeps a full list of entries but shows views only its first m_rowsFetched rows. insertEntries()
 * fills the list and, when no row is shown yet, starts the first batch; after that, views pull
 * further batches through canFetchMore() and fetchMore(). data() answers for shown rows by entry
 * type, while indexListFrom() fetches the rest before it collects a group. m_rowsFetched must
 * never exceed the list's size and must change only between the begin and end calls of the base
 * class.
 */
#include "MeasurementHistoryModel.h"

#include <QIcon>

namespace {

// The platform's folder picture, by the path of its compiled-in bundle (the
// bundle lives in the widget set, which this model does not link).
const char kFolderIcon[] = ":/src/ExtModules/CorvanePlatform/application/resources/images/"
                           "subfolder.png";

// The comma expression runs the registration while the program's static objects are set up and
// then yields 0 for the constant.
const int kRegistered = (MeasurementHistoryModel::registerMetaType(), 0);

} // namespace

void MeasurementHistoryModel::registerMetaType()
{
    qRegisterMetaType<stMeasurementHistoryEntry>(
            "MeasurementHistoryModel::stMeasurementHistoryEntry");
}

MeasurementHistoryModel::MeasurementHistoryModel(QObject *parent, int insertMode)
    : QAbstractTableModel(parent)
    , m_insertMode(insertMode)
{
    (void)kRegistered;
}

MeasurementHistoryModel::~MeasurementHistoryModel() = default;

int MeasurementHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a table cell, which has no children. Only announced rows count here, so
    // entries still waiting in the list stay hidden.
    return parent.isValid() ? 0 : m_rowsFetched;
}

int MeasurementHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant MeasurementHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rowsFetched)
        return QVariant();
    const stMeasurementHistoryEntry &entry = m_entries.at(index.row());
    if (entry.type == 1) {
        switch (role) {
        case Qt::DisplayRole:
            return displayData(entry, index.column());
        case PathRole:
            return entry.path;
        case TestModeRole:
            return entry.testMode;
        case PhasesRole:
            return entry.phases;
        default:
            return QVariant();
        }
    }
    // A folder fills only the first column; its other cells stay empty.
    if (index.column() != 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case Qt::DecorationRole:
        return QIcon(QString::fromLatin1(kFolderIcon));
    case TypeRole:
        return entry.type;
    case PathRole:
        return entry.path;
    default:
        return QVariant();
    }
}

bool MeasurementHistoryModel::canFetchMore(const QModelIndex &) const
{
    return m_rowsFetched < m_entries.size();
}

void MeasurementHistoryModel::fetchMore(const QModelIndex &)
{
    // The flag stays set until endInsertRows() has returned, so a request made while the views
    // handle the new rows is dropped too.
    if (m_fetching)
        return;
    const int remaining = m_entries.size() - m_rowsFetched;
    if (remaining <= 0)
        return;
    // With 23 entries the batches are 10, 10 and 3 rows. The last row passed to beginInsertRows()
    // is inclusive, hence the - 1: the second batch announces rows 10 to 19.
    const int n = qMin(remaining, kBatchSize);
    const bool first = m_rowsFetched == 0;
    m_fetching = true;
    beginInsertRows(QModelIndex(), m_rowsFetched, m_rowsFetched + n - 1);
    m_rowsFetched += n;
    endInsertRows();
    m_fetching = false;
    if (first)
        emit layoutChanged();
}

void MeasurementHistoryModel::insertEntries(const QList<stMeasurementHistoryEntry> &list)
{
    if (list.isEmpty())
        return;
    // Appended entries lie beyond m_rowsFetched, so nothing is announced here; views learn of them
    // through canFetchMore().
    if (m_insertMode == AppendEntries) {
        m_entries.append(list);
    } else if (m_insertMode == PrependEntries) {
        // Entries put before rows the views already know move those rows
        // down: announce them as inserted at the top.
        if (m_rowsFetched > 0) {
            beginInsertRows(QModelIndex(), 0, list.size() - 1);
            // Prepending one at a time reverses the list: a, b, c ends up as c, b, a at the top.
            for (const stMeasurementHistoryEntry &entry : list)
                m_entries.prepend(entry);
            // The whole list counts as fetched at once, whatever kBatchSize says, because the rows
            // already shown must keep matching their entries.
            m_rowsFetched += list.size();
            endInsertRows();
        } else {
            for (const stMeasurementHistoryEntry &entry : list)
                m_entries.prepend(entry);
        }
    } else {
        return;
    }
    if (m_rowsFetched == 0 && canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
}

void MeasurementHistoryModel::addEntry(const stMeasurementHistoryEntry &entry)
{
    insertEntries({entry});
}

void MeasurementHistoryModel::clear()
{
    beginResetModel();
    m_rowsFetched = 0;
    m_entries.clear();
    endResetModel();
}

// Called by data() for measurement rows only, so an override does not change the text of folders.
QVariant MeasurementHistoryModel::displayData(const stMeasurementHistoryEntry &entry,
                                              int column) const
{
    switch (column) {
    case 0:
        return entry.dateTime;
    case 1:
        return entry.testMode;
    case 2:
        return entry.voltage;
    case 3:
        return entry.comment;
    default:
        return QVariant();
    }
}

MeasurementHistoryModel::stMeasurementHistoryEntry MeasurementHistoryModel::entryAt(
        const QModelIndex &index) const
{
    return m_entries.value(index.row());
}

QModelIndexList MeasurementHistoryModel::indexListFrom(const QModelIndex &index)
{
    QModelIndexList result;
    if (index.row() < 0 || index.row() >= m_entries.size())
        return result;
    // index() gives an invalid index for a row beyond rowCount(), so the rest must be fetched
    // before the group is collected.
    while (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
    int start = index.row();
    // With types 0, 1, 1, 0, 1 and the index on row 2, the walk goes back to the folder in row 0
    // and the result is rows 1 and 2. Without a folder above, start becomes -1 and the group
    // begins at row 0.
    if (m_entries.at(start).type != 0) {
        int row = start - 1;
        while (row >= 0 && m_entries.at(row).type != 0)
            --row;
        start = row;
    }
    for (int row = start + 1; row < rowCount() && m_entries.at(row).type != 0; ++row)
        result << this->index(row, index.column(), index.parent());
    return result;
}
