#pragma once

#include <QMetaType>
#include <QVector>

// The choices of a tan-delta step test's evaluation: which standard judges
// the levels and which cable insulation it assumes. The values are stored as
// defaults of the step-test mode and travel in queued signals.
namespace TanDelta {
namespace evaluation {

enum eEvalCriterions : int { None = 0, IEEE2001 = 1, IEEE2013 = 2 };

enum eInsulationType : int { PE_XLPE = 0, PILC = 1, Mixed = 2, EPR = 3, PVC = 4, TRXLPE = 5 };

// Menu order: the newer standard first.
inline QVector<eEvalCriterions> availableCriterions()
{
    return {IEEE2013, IEEE2001, None};
}

inline QVector<eInsulationType> availableInsulationTypes()
{
    return {PE_XLPE, PILC, Mixed, EPR, PVC, TRXLPE};
}

inline bool isValidCriterion(long long value)
{
    return value >= None && value <= IEEE2013;
}

inline bool isValidInsulationType(long long value)
{
    return value >= PE_XLPE && value <= TRXLPE;
}

} // namespace evaluation
} // namespace TanDelta

Q_DECLARE_METATYPE(TanDelta::evaluation::eEvalCriterions)
Q_DECLARE_METATYPE(TanDelta::evaluation::eInsulationType)
