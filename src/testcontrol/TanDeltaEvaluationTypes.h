#pragma once

// The choices of a tan-delta step test's evaluation: which standard judges
// the levels and which cable insulation it assumes. The values are stored as
// defaults of the step-test mode and travel in queued signals. The types and
// lists are the evaluation library's; only the checks of stored values are
// added here.
#include "Evaluation.h"

namespace TanDelta {
namespace evaluation {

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
