#pragma once

#include "Evaluation.h"
#include "TanDeltaStep.h"

#include <QAbstractTableModel>
#include <QSharedPointer>
#include <QVector>

class QTranslator;

namespace TanDelta {
namespace evaluation {

// Unmet preconditions of an evaluation (0 = all met).
enum ePreconditionFlags {
    VoltageLevelsNotSupported = 1,
    InsulationNotSupported = 2,
    FrequencyNotSupported = 4
};

// Extra item roles of the evaluation view.
enum EvaluationRoles {
    PhaseIndexRole = Qt::UserRole,         // vertical header: phase index 0..2
    PreconditionsRole = Qt::UserRole + 1,  // the unmet preconditions
    ResultRole = Qt::UserRole + 2,         // eEvalResult
    AverageTanDeltaRole = Qt::UserRole + 3 // mean tan delta over the phase's levels
};

// The assessment of the step test, one row per selected phase, or one cell
// listing why no evaluation is possible. A snapshot: everything is read at
// construction.
class EvaluationModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit EvaluationModel(eEvalCriterions criterion, QObject *parent = nullptr);

    // The unmet preconditions of this model's standard against the model data.
    int preconditions() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // Why a phase cannot be evaluated although the settings allow it: the
    // insulation, levels the standard needs that were not measured, or
    // readings missing at such a level.
    QString notPossibleReason(const QVector<stTanDeltaStep> &values) const;

    QSharedPointer<Standard> m_standard;
    int m_preconditions = 0;
    eInsulationType m_insulation = PE_XLPE;
    QVector<quint16> m_levels;
    QVector<int> m_phases;
    QVector<stTanDeltaStep> m_values[3];
};

// Display texts. With a translator the text is translated by it, else by the
// application's current translation.
QString criterionText(int criterion, const QTranslator *translator = nullptr);
QString insulationTypeText(int insulation, const QTranslator *translator = nullptr);
QString preconditionText(int precondition, const QTranslator *translator = nullptr);
QString resultText(int result, const QTranslator *translator = nullptr);
// The heading of "evaluation not possible", then one reason per set bit.
QString preconditionsText(int flags, QChar separator, const QTranslator *translator = nullptr);
// The evaluation of the step test as lines for a message: "L1: <result>" per
// phase (a reason after a result that is not possible), or why no
// evaluation is possible at all. Reads the registered model data.
QString evaluationLines(eEvalCriterions criterion);

} // namespace evaluation
} // namespace TanDelta
