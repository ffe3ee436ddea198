#pragma once

#include "Evaluation.h"
#include "TanDeltaStep.h"

#include <QAbstractTableModel>
#include <QSharedPointer>
#include <QVector>

class QAbstractItemModel;

namespace TanDelta {

// The title of the summary: the tan-delta text, then "(E-3) / σ (E-3)".
QString summaryTitle(const QString &tanDeltaText);

// A table as a spreadsheet reads it: the title line, the header row (an empty
// corner, then the column headers), then one line per row led by its row
// header. Comma separated, CRLF line ends, a field quoted where it holds a
// comma, a quote or a line break; UTF-8 with a byte-order mark so that σ and
// U₀ survive.
QByteArray tableCsv(const QString &title, const QAbstractItemModel &model);

// The summary of a step test: one column per selected phase; per level a row
// of the mean tan delta and a row of its standard deviation; a last row with
// the tip-up when the criterion's two tip-up levels are part of the test.
class SummaryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SummaryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    bool hasTipUpRow() const;
    QString tipUpText(int phase) const;

public slots:
    // Reads the level records of every phase again; the shape stays.
    void updateTable();

private:
    QSharedPointer<evaluation::Standard> m_standard;
    QVector<quint16> m_levels;
    QVector<int> m_phases;
    QVector<stTanDeltaStep> m_values[3];
    int m_decimals = 0;
};

} // namespace TanDelta
