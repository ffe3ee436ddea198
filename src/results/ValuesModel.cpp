/*
 * Keeps the latest RingSize periodic readings in a ring and shows them as a two-column table with
 * a fixed number of rows. Each update may append a reading and then refreshes the view, while
 * entering InitTest empties the ring. Row headers and cells both look up their entry through
 * entryAt, so a row's number and values belong together; a sequence of zero or less reads as an
 * empty row.
 */
#include "ValuesModel.h"

#include "Evaluation.h"
#include "TanDeltaFormat.h"
#include "TanDeltaModelData.h"

#include <QCoreApplication>

namespace TanDelta {

ValuesModel::ValuesModel(const IModelData *data, bool developmentMode, QObject *parent)
    : QAbstractTableModel(parent)
    , m_data(data)
    , m_developmentMode(developmentMode)
{
    clearRing();
}

// Looks the source up on each call when the constructor got none; the result can be null, so
// callers check it.
const IModelData *ValuesModel::source() const
{
    return m_data ? m_data : modelDataOrLog("ValuesModel");
}

void ValuesModel::clearRing()
{
    for (Entry &entry : m_entries)
        entry = Entry();
    m_head = 0;
    m_count = 0;
}

void ValuesModel::appStateChanged(eAppState, eAppState newState)
{
    if (newState == eAppState::InitTest)
        clearRing();
}

void ValuesModel::append(int voltage, quint32 tanDelta)
{
    Entry entry;
    entry.voltage = voltage;
    entry.tanDelta = tanDelta;
    if (m_count == 0) {
        entry.sequence = 1;
        m_entries[0] = entry;
        m_head = 0;
        m_count = 1;
        return;
    }
    // In a full ring this slot equals m_head, so the oldest entry is overwritten and the head then
    // moves to the next oldest.
    const int slot = (m_head + m_count) % RingSize;
    // Numbering continues from the newest entry, so it keeps rising after old entries are
    // overwritten and restarts at 1 only once the ring is cleared.
    entry.sequence = m_entries[(m_head + m_count - 1) % RingSize].sequence + 1;
    m_entries[slot] = entry;
    if (m_count == RingSize)
        m_head = (m_head + 1) % RingSize;
    else
        ++m_count;
}

void ValuesModel::updatePeriodicMeasurementValues(const stPeriodicMeasurementValues &record)
{
    if (record.hasTanDelta() || m_developmentMode)
        append(record.voltage, record.tanDelta);
    // Once the ring is full, an append shifts every row, so the whole table is announced as
    // changed.
    emit headerDataChanged(Qt::Vertical, 0, RingSize - 1);
    emit dataChanged(index(0, 0), index(RingSize - 1, 1));
}

// Row 0 is the oldest entry; rows beyond the filled part give a default Entry.
ValuesModel::Entry ValuesModel::entryAt(int row) const
{
    if (m_count == 0 || row < 0 || row >= m_count)
        return Entry();
    return m_entries[(row + m_head) % RingSize];
}

int ValuesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RingSize;
}

int ValuesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ValuesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section == 0)
            return QCoreApplication::translate("Menu", "Voltage") + QStringLiteral("[kVrms]");
        if (section == 1)
            return QCoreApplication::translate("TestData", "TanDelta") +
                   (m_developmentMode ? QStringLiteral("[E-6]") : QStringLiteral("[E-3]"));
        return QStringLiteral("???");
    }
    if (orientation != Qt::Vertical)
        return QStringLiteral("???");
    const Entry entry = entryAt(section);
    return entry.sequence > 0 ? QStringLiteral("%1").arg(entry.sequence, 2, 10, QLatin1Char(' '))
                              : QStringLiteral("  ");
}

QVariant ValuesModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    const Entry entry = entryAt(index.row());
    if (entry.sequence <= 0)
        return QStringLiteral("   ");
    // Millivolts to kilovolts: 12345678 shows as 12.35 in development mode and 12.3 otherwise.
    if (index.column() == 0)
        return QString::number(entry.voltage / 1e6, 'f', m_developmentMode ? 2 : 1);
    if (index.column() == 1) {
        // Tested before any formatting, so the marker is not shown as a number.
        if (entry.tanDelta == evaluation::NoValue)
            return QCoreApplication::translate("TanDelta", "InvalidValue");
        if (m_developmentMode)
            return QString::number(entry.tanDelta);
        const IModelData *data = source();
        return formatTanDeltaValue(entry.tanDelta, data ? data->tanDeltaDecimals() : 0);
    }
    return QStringLiteral("???");
}

} // namespace TanDelta
