/*
 * Presents two parallel lists, copied in at construction, as a read-only table with one column:
 * data() joins a factor and its voltage into one text, and headerData() numbers the levels from
 * one.
 */
#include "LevelsModel.h"

#include "TanDeltaFormat.h"

#include <QCoreApplication>

namespace TanDelta {

LevelsModel::LevelsModel(const QVector<quint16> &factors, const QList<int> &voltages,
                         QObject *parent)
    : QAbstractTableModel(parent)
    , m_factors(factors)
    , m_voltages(voltages)
{ }

int LevelsModel::rowCount(const QModelIndex &parent) const
{
    // The shorter list sets the row count, so data() can index both lists with a row below it. A
    // valid parent yields zero because the table is flat.
    return parent.isValid() ? 0 : qMin(m_factors.size(), m_voltages.size());
}

int LevelsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant LevelsModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (role != Qt::DisplayRole || row < 0 || row >= rowCount())
        return QVariant();
    // A factor of 50 gives "0.50", and 6000000 mV gives " 6.0", padded to four characters.
    return QStringLiteral("%1%2 = %3 kV")
            .arg(m_factors[row] / 100.0, 4, 'f', 2, QLatin1Char(' '))
            .arg(uZeroText())
            .arg(m_voltages[row] / 1e6, 4, 'f', 1, QLatin1Char(' '));
}

QVariant LevelsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QStringLiteral("%1 %2:")
                .arg(QCoreApplication::translate("TanDelta", "Level",
                                                 "label for present voltage levels table"))
                .arg(section + 1);
    return QStringLiteral("   ");
}

} // namespace TanDelta
