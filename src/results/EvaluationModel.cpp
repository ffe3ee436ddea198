/*
 * Turns the tan-delta readings of the selected phases into assessment texts, for a table view or
 * as lines of a message. The model checks the preconditions once at construction; if one is unmet
 * it shrinks to a single cell with the reasons, otherwise it copies the insulation, levels and
 * readings. data() then evaluates a phase from these copies on each request. The free functions
 * map codes to display texts and serve both the model and other callers.
 */
#include "EvaluationModel.h"

#include "TanDeltaModelData.h"

#include <QCoreApplication>
#include <QSize>
#include <QTranslator>

namespace TanDelta {
namespace evaluation {

namespace {

const QString kError = QStringLiteral("#ERROR!");

QString translated(const QTranslator *translator, const char *context, const char *key,
                   const char *comment = nullptr)
{
    if (translator) {
        const QString text = translator->translate(context, key, comment);
        // QTranslator returns an empty string for a text it does not know. Showing the key instead
        // matches QCoreApplication::translate(), which falls back to its source text.
        return text.isEmpty() ? QString::fromLatin1(key) : text;
    }
    return QCoreApplication::translate(context, key, comment);
}

QString internalError(const QTranslator *translator)
{
    return translated(translator, "ErrorMessages", "InternalSWError");
}

} // namespace

QString criterionText(int criterion, const QTranslator *translator)
{
    switch (criterion) {
    case None:
        return translated(translator, "TanDelta", "CriterionNone");
    case IEEE2001:
        // The names of the standards are the same in every language and bypass the translator.
        return QStringLiteral("IEEE 400.2 (2U0)");
    case IEEE2013:
        return QStringLiteral("IEEE 400.2 (1.5U0)");
    default:
        return internalError(translator);
    }
}

QString insulationTypeText(int insulation, const QTranslator *translator)
{
    switch (insulation) {
    case PE_XLPE:
        return translated(translator, "TanDelta", "InsulationPE_XLPE");
    case PILC:
        return translated(translator, "TanDelta", "InsulationPILC");
    case Mixed:
        return translated(translator, "TanDelta", "InsulationMixed");
    case EPR:
        return translated(translator, "TanDelta", "InsulationEPR", "Ethylene-Propylene Rubber");
    case PVC:
        return translated(translator, "TanDelta", "InsulationPVC");
    case TRXLPE:
        return translated(translator, "TanDelta", "InsulationTRXLPE");
    default:
        return internalError(translator);
    }
}

QString preconditionText(int precondition, const QTranslator *translator)
{
    // Takes one flag at a time. A combination such as 3 matches no case and gives the internal
    // error text; preconditionsText splits combinations into single bits.
    switch (precondition) {
    case 0:
        return QString();
    case VoltageLevelsNotSupported:
        return translated(translator, "TanDelta", "ResultVoltageLevelsNotSupported");
    case InsulationNotSupported:
        return translated(translator, "TanDelta", "ResultInsulationNotSupported");
    case FrequencyNotSupported:
        return translated(translator, "TanDelta", "ResultFrequencyNotSupported");
    default:
        return internalError(translator);
    }
}

QString resultText(int result, const QTranslator *translator)
{
    switch (static_cast<unsigned>(result)) {
    case HighlyDegraded:
        return translated(translator, "TanDelta", "ResultHighlyDegraded");
    case Aged:
        return translated(translator, "TanDelta", "ResultAged");
    case Good:
        return translated(translator, "TanDelta", "ResultGood");
    case ActionRequired:
        return translated(translator, "TanDelta", "ResultActionRequired");
    case FurtherStudyAdvised:
        return translated(translator, "TanDelta", "ResultFurtherStudyAdvised");
    case NoActionRequired:
        return translated(translator, "TanDelta", "ResultNoActionRequired");
    // These two codes have an empty text of their own and so stay apart from unknown codes, which
    // give the internal error.
    case 6:
    case 10:
        return QString();
    case NoData:
        return translated(translator, "TanDelta", "ResultNoData");
    case NoEvaluation:
        return translated(translator, "TanDelta", "NoEvaluation");
    case EvaluationNotPossible:
        return translated(translator, "TanDelta", "ResultEvaluationNotPossible");
    default:
        return internalError(translator);
    }
}

QString preconditionsText(int flags, QChar separator, const QTranslator *translator)
{
    if (flags == 0)
        return QString();
    QString text = resultText(EvaluationNotPossible, translator);
    // The separator goes before each reason, so none is left at the end. Flags 5 give the heading,
    // the voltage level reason and the frequency reason; bit 2 is not set and insulation is
    // skipped.
    for (int bit : {VoltageLevelsNotSupported, InsulationNotSupported, FrequencyNotSupported}) {
        if (flags & bit)
            text += separator + preconditionText(bit, translator);
    }
    return text;
}

QString evaluationLines(eEvalCriterions criterion)
{
    const EvaluationModel model(criterion);
    // This role is answered without looking at the index, so it works for a model without rows
    // too. With unmet preconditions the single cell already holds the whole text; with no phases
    // the loop below adds nothing and the result is empty.
    if (model.data(model.index(0, 0), PreconditionsRole).toUInt() != 0)
        return model.data(model.index(0, 0)).toString();
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        QString result = model.data(model.index(row, 0)).toString();
        // The cell puts a reason on a second line. Here each phase has to stay on one line, as in
        // "L2: <result>: <reason>".
        result.replace(QLatin1Char('\n'), QLatin1String(": "));
        lines << model.headerData(row, Qt::Vertical).toString() + QLatin1String(": ") + result;
    }
    return lines.join(QLatin1Char('\n'));
}

EvaluationModel::EvaluationModel(eEvalCriterions criterion, QObject *parent)
    : QAbstractTableModel(parent)
    , m_standard(Standard::create(criterion))
{
    m_preconditions = preconditions();
    // m_phases stays empty on this return, and rowCount() reports the one cell of reasons instead.
    if (m_preconditions != 0)
        return;
    const IModelData *data = modelDataOrLog("EvaluationModel");
    if (!data)
        return;
    m_insulation = data->insulationType();
    m_levels = data->voltageFactorList();
    const int selected = data->selectedPhases();
    for (int i = 0; i < 3; ++i) {
        // Bit i selects phase i. A selection of 5 gives m_phases {0, 2}, so row 1 shows phase 2;
        // m_values is indexed by phase and not by row.
        if (selected & (1 << i)) {
            m_values[i] = data->tanDeltaValues(i);
            m_phases.append(i);
        }
    }
}

int EvaluationModel::preconditions() const
{
    const IModelData *data = modelDataOrLog("EvaluationModel");
    // Without model data no flag is raised. The constructor then finds no data either and leaves a
    // model with no rows.
    if (!data)
        return 0;
    int flags = 0;
    if (!m_standard->supportsVoltageLevels(data->voltageFactorList(), true))
        flags |= VoltageLevelsNotSupported;
    if (!m_standard->isInsulationSupported(data->insulationType()))
        flags |= InsulationNotSupported;
    long frequency = data->effectiveFrequency();
    // An effective frequency of 0 means there is none to judge by, so the selected one is checked.
    if (frequency == 0)
        frequency = data->selectedFrequency();
    if (!Standard::isFrequencySupported(int(frequency)))
        flags |= FrequencyNotSupported;
    return flags;
}

int EvaluationModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows; Qt's models expect 0 for a valid parent.
    if (parent.isValid())
        return 0;
    return m_preconditions != 0 ? 1 : m_phases.size();
}

int EvaluationModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant EvaluationModel::data(const QModelIndex &index, int role) const
{
    if (role == PreconditionsRole)
        return QVariant(uint(m_preconditions));
    if (m_preconditions != 0) {
        if (role == Qt::DisplayRole)
            return preconditionsText(m_preconditions, QLatin1Char('\n'));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != ResultRole && role != AverageTanDeltaRole)
        return QVariant();
    const int row = index.row();
    // An invalid index has row -1 and ends here, before m_phases is accessed. Only the display
    // role shows the error text; the other roles return an invalid variant.
    if (row < 0 || row > 2 || row >= m_phases.size())
        return role == Qt::DisplayRole ? QVariant(kError) : QVariant();

    const QVector<stTanDeltaStep> &values = m_values[m_phases[row]];
    if (role == AverageTanDeltaRole) {
        // Levels without a value do not enter the mean.
        quint64 sum = 0;
        qint64 count = 0;
        for (const stTanDeltaStep &step : values) {
            if (step.mean == NoValue)
                continue;
            sum += step.mean;
            ++count;
        }
        // Integer division drops the fraction: means of 10, NoValue and 21 give 31 / 2 = 15. With
        // no usable level the variant is invalid, which keeps "no mean" distinct from a mean of 0
        // and avoids dividing by zero.
        return count == 0 ? QVariant() : QVariant(qlonglong(sum / quint64(count)));
    }
    // A phase without readings is NoData and is not passed to the standard.
    const eEvalResult result =
            values.isEmpty() ? NoData : m_standard->evaluate(m_insulation, m_levels, values);
    if (role == ResultRole)
        return int(result);
    if (result == EvaluationNotPossible)
        return resultText(result) + QLatin1Char('\n') + notPossibleReason(values);
    return resultText(result);
}

// Checks the causes in a fixed order and returns the first that applies; missing readings are what
// remains when insulation and measured levels are both accepted.
QString EvaluationModel::notPossibleReason(const QVector<stTanDeltaStep> &values) const
{
    if (!m_standard->isInsulationSupported(m_insulation))
        return preconditionText(InsulationNotSupported);
    // Only the levels that were measured count.
    const QVector<quint16> measured = m_levels.mid(0, qMin(m_levels.size(), values.size()));
    if (!m_standard->supportsVoltageLevels(measured, true))
        return QCoreApplication::translate("TanDelta", "ResultLevelsNotMeasured");
    return QCoreApplication::translate("TanDelta", "ResultValuesMissing");
}

QVariant EvaluationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == PhaseIndexRole && orientation == Qt::Vertical) {
        // With unmet preconditions m_phases is empty, so this role gives an invalid variant then
        // as well.
        if (section >= 0 && section < m_phases.size())
            return m_phases[section];
        return QVariant();
    }
    // The single cell of reasons needs no headings; the 1 by 1 size hint lets the headers shrink
    // to almost nothing.
    if (m_preconditions != 0)
        return role == Qt::SizeHintRole ? QVariant(QSize(1, 1)) : QVariant();
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section != 0)
            return kError;
        const QString text = criterionText(m_standard->criterion());
        return text.isEmpty() ? QCoreApplication::translate("TestData", "Result") : text;
    }
    if (section < 0 || section >= m_phases.size())
        return kError;
    // Phase indexes count from 0 and labels from 1: with phases 0 and 2 selected, the rows are
    // headed L1 and L3.
    return QStringLiteral("L%1").arg(m_phases[section] + 1);
}

} // namespace evaluation
} // namespace TanDelta
