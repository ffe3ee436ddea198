/*
 * Builds the step-test summary table from the shared model data and turns a table model into CSV
 * bytes. The constructor fixes the shape, that is the levels and the phases, and then calls
 * updateTable(), which refills only values and decimals and can be called again later. data() and
 * headerData() format on request. Rows come in pairs, mean then deviation, so row / 2 is the
 * level, and a tip-up row may follow the last pair.
 */
#include "SummaryModel.h"

#include "TanDeltaFormat.h"
#include "TanDeltaModelData.h"

namespace TanDelta {

namespace {
const QString kBlank = QStringLiteral("   ");

QString csvField(QString text)
{
    // Trimming turns the three-space blank cell into an empty field.
    text = text.trimmed();
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}
} // namespace

QString summaryTitle(const QString &tanDeltaText)
{
    return tanDeltaText + QStringLiteral(" (E-%1) / ").arg(3) + QChar(0x03C3) +
           QStringLiteral(" (E-%1)").arg(3);
}

QByteArray tableCsv(const QString &title, const QAbstractItemModel &model)
{
    const QLatin1String lineEnd("\r\n");
    QString text = csvField(title) + lineEnd;
    QStringList header {QString()};
    for (int c = 0; c < model.columnCount(); ++c)
        header << csvField(model.headerData(c, Qt::Horizontal).toString());
    text += header.join(QLatin1Char(',')) + lineEnd;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList line {csvField(model.headerData(r, Qt::Vertical).toString())};
        for (int c = 0; c < model.columnCount(); ++c)
            line << csvField(model.data(model.index(r, c)).toString());
        text += line.join(QLatin1Char(',')) + lineEnd;
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

SummaryModel::SummaryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    const IModelData *data = modelDataOrLog("SummaryModel");
    // A standard is requested even without model data, because hasTipUpRow() uses m_standard
    // unchecked whenever rows are counted.
    m_standard = evaluation::Standard::create(data ? data->criterion() : evaluation::None);
    if (data) {
        m_levels = data->voltageFactorList();
        // Fits the factor list to the number of steps: surplus factors are cut, missing ones
        // become zero, and a negative count gives no levels.
        m_levels.resize(qMax(0, data->voltageSteps()));
        const int selected = data->selectedPhases();
        for (int i = 0; i < 3; ++i) {
            // One bit per phase: a mask of 5 selects phases 0 and 2, shown as columns L1 and L3.
            if (selected & (1 << i))
                m_phases.append(i);
        }
    }
    updateTable();
}

void SummaryModel::updateTable()
{
    const IModelData *data = modelDataOrLog("SummaryModel");
    if (data) {
        m_decimals = data->tanDeltaDecimals();
        // Values are stored by phase number, not by column, so readers must map a column through
        // m_phases first.
        for (int phase : qAsConst(m_phases))
            m_values[phase] = data->tanDeltaValues(phase);
    }
    // An empty table has no corner cells to name in the signal.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool SummaryModel::hasTipUpRow() const
{
    // headerData() indexes m_levels with this pair only after this check, which keeps negative
    // indices out.
    const QPair<int, int> tipUp = m_standard->tipUpIndices(m_levels);
    return tipUp.first >= 0 && tipUp.second >= 0 && tipUp.first < tipUp.second;
}

QString SummaryModel::tipUpText(int phase) const
{
    if (phase < 0 || phase > 2)
        return kBlank;
    const std::optional<qint64> tipUp = m_standard->tipUp(m_levels, m_values[phase]);
    return tipUp ? formatTipUpValue(*tipUp, m_decimals) : kBlank;
}

int SummaryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Three levels with a tip-up row give 2 * 3 + 1 = 7 rows.
    return 2 * m_levels.size() + (hasTipUpRow() ? 1 : 0);
}

int SummaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_phases.size();
}

QVariant SummaryModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    const int column = index.column();
    if (column < 0 || column >= m_phases.size())
        return QStringLiteral("???");
    const int phase = m_phases[column];
    const int row = index.row();
    // Must precede the level lookup: in a seven-row table, row 6 gives k = 3, past the three
    // levels, and would show blank.
    if (hasTipUpRow() && row == rowCount() - 1)
        return tipUpText(phase);
    const int k = row / 2;
    // The row needs its own check since -1 / 2 is 0 in C++. A phase with fewer records than levels
    // shows blanks for the rest.
    if (row >= 0 && k < m_values[phase].size() && k < m_levels.size()) {
        const stTanDeltaStep &step = m_values[phase][k];
        return row % 2 == 0 ? formatTanDeltaValue(step.mean, m_decimals)
                            : formatStdDevValue(step.stdDev, m_decimals);
    }
    return kBlank;
}

QVariant SummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole && orientation == Qt::Vertical)
        return int(Qt::AlignRight);
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_phases.size())
            return QStringLiteral("???");
        return QStringLiteral("L%1").arg(m_phases[section] + 1);
    }
    if (section < 0 || section >= rowCount())
        return QStringLiteral("???");
    if (hasTipUpRow() && section == rowCount() - 1) {
        const QPair<int, int> tipUp = m_standard->tipUpIndices(m_levels);
        // The later level comes first, and the last argument fills both %3 places: levels 50 and
        // 150 give "1.5" before "0.5".
        return QStringLiteral("%1%3 - %2%3")
                .arg(m_levels[tipUp.second] / 100.0, 0, 'f', 1)
                .arg(m_levels[tipUp.first] / 100.0, 0, 'f', 1)
                .arg(uZeroText());
    }
    if (section % 2 == 0)
        return QStringLiteral("%1%2")
                .arg(m_levels[section / 2] / 100.0, 0, 'f', 2)
                .arg(uZeroText());
    return sigmaText();
}

} // namespace TanDelta
