#pragma once

#include "TanDeltaStep.h"

#include <QMetaType>
#include <QPair>
#include <QSharedPointer>
#include <QVector>

#include <optional>

// Assessment of a tan-delta step test by a chosen criterion. All tan-delta
// quantities are integers in units of 1e-6; 1000000000 marks a missing value.
// Standards hold no state: every user creates its own through create().
namespace TanDelta {
namespace evaluation {

enum eEvalCriterions { None = 0, IEEE2001 = 1, IEEE2013 = 2 };

enum eInsulationType { PE_XLPE = 0, PILC = 1, Mixed = 2, EPR = 3, PVC = 4, TRXLPE = 5 };

enum eEvalResult {
    HighlyDegraded = 0,
    Aged = 1,
    Good = 2,
    ActionRequired = 3,
    FurtherStudyAdvised = 4,
    NoActionRequired = 5,
    NoData = 7,
    NoEvaluation = 8,
    EvaluationNotPossible = 9
};

constexpr quint32 NoValue = 1000000000u;

// (level in percent of U0, its position in the level list or -1).
using RequiredLevels = QVector<QPair<int, int>>;

class Standard
{
public:
    virtual ~Standard() = default;

    // A new standard of that criterion; StandardNone for 0 and any unknown value.
    static QSharedPointer<Standard> create(int criterion);

    virtual eEvalCriterions criterion() const = 0;
    virtual bool isInsulationSupported(int insulation) const = 0;
    virtual eEvalResult evaluate(int insulation, const QVector<quint16> &levels,
                                 const QVector<stTanDeltaStep> &values) const = 0;
    // (low, high) positions in the level list that form the tip-up, or (-1, -1).
    virtual QPair<int, int> tipUpIndices(const QVector<quint16> &levels) const = 0;
    virtual RequiredLevels requiredLevels(bool withOptional) const = 0;

    bool supportsVoltageLevels(const QVector<quint16> &levels, bool withOptional) const;
    // mean(high) - mean(low), when both records exist and hold values.
    std::optional<qint64> tipUp(const QVector<quint16> &levels,
                                const QVector<stTanDeltaStep> &values) const;
    // Automatic (0) or 0.1 Hz (100 mHz).
    static bool isFrequencySupported(int frequencyMHz);
    static int requiredFrequency() { return 100; }
};

class StandardNone : public Standard
{
public:
    eEvalCriterions criterion() const override { return None; }
    bool isInsulationSupported(int) const override { return true; }
    eEvalResult evaluate(int, const QVector<quint16> &,
                         const QVector<stTanDeltaStep> &) const override
    {
        return NoEvaluation;
    }
    QPair<int, int> tipUpIndices(const QVector<quint16> &) const override { return {-1, -1}; }
    RequiredLevels requiredLevels(bool) const override { return {}; }
};

class StandardIEEE2001 : public Standard
{
public:
    eEvalCriterions criterion() const override { return IEEE2001; }
    bool isInsulationSupported(int insulation) const override;
    eEvalResult evaluate(int insulation, const QVector<quint16> &levels,
                         const QVector<stTanDeltaStep> &values) const override;
    QPair<int, int> tipUpIndices(const QVector<quint16> &levels) const override;
    RequiredLevels requiredLevels(bool withOptional) const override;
};

class StandardIEEE2013 : public Standard
{
public:
    eEvalCriterions criterion() const override { return IEEE2013; }
    bool isInsulationSupported(int insulation) const override;
    eEvalResult evaluate(int insulation, const QVector<quint16> &levels,
                         const QVector<stTanDeltaStep> &values) const override;
    QPair<int, int> tipUpIndices(const QVector<quint16> &levels) const override;
    RequiredLevels requiredLevels(bool withOptional) const override;
};

// Fills the positions of `required` (ascending levels) from one strictly rising
// run of consecutive entries of `levels` that starts at the first required
// level; other levels may lie between the required ones. True when every
// required level was found.
bool matchLevels(const QVector<quint16> &levels, RequiredLevels &required);

// Menu order: IEEE2013, IEEE2001, None.
QVector<eEvalCriterions> availableCriterions();
// 0 to 5 ascending (PVC included although no standard accepts it).
QVector<eInsulationType> availableInsulationTypes();

void registerMetaTypes();

} // namespace evaluation
} // namespace TanDelta

Q_DECLARE_METATYPE(TanDelta::evaluation::eEvalCriterions)
Q_DECLARE_METATYPE(TanDelta::evaluation::eInsulationType)
Q_DECLARE_METATYPE(TanDelta::evaluation::eEvalResult)
