#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QVector>

namespace TanDelta {

// The voltage levels of a step test: "0.50U₀ =  6.0 kV" per level.
class LevelsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // factors in percent of U0, voltages in mV.
    LevelsModel(const QVector<quint16> &factors, const QList<int> &voltages,
                QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVector<quint16> m_factors;
    QList<int> m_voltages;
};

} // namespace TanDelta
