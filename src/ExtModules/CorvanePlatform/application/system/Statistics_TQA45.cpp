/*
 * Builds statistics ids from measured values and turns ids back into names for the database. The
 * three static id functions pack a category and a limited index; getParameterName() unpacks them.
 * Names of bands and mode counters are computed from the index, the others come from a fixed
 * table. The band widths, 10% and 200 nF, appear in both directions and must be changed together,
 * or names would no longer fit the counters.
 */
#include "Statistics_TQA45.h"

#include "OperatingModeIds.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// The names are stored in the database untranslated; the system log report
// lists them as they are.
const QHash<int, QString> &fixedNames()
{
    // Keys are complete ids, so 0x20A is category 2, index 10. The table is built at the first
    // call, and C++ makes that initialisation thread-safe.
    static const QHash<int, QString> names = {
            {0x001, QStringLiteral("Temperature at system startup")},
            {0x200, QStringLiteral("Overall operating time")},
            {0x201, QStringLiteral("Operating time with HV On")},
            {0x202, QStringLiteral("Operating Time with HV On (Temperature < 40 degrees)")},
            {0x203,
             QStringLiteral("Operating Time with HV On (Temperature > 40 and < 50 degrees)")},
            {0x204,
             QStringLiteral("Operating Time with HV On (Temperature > 50 and < 60 degrees)")},
            {0x205, QStringLiteral("Operating Time with HV On (Temperature > 60 degrees)")},
            {0x206, QStringLiteral("Operating Time with HV On (Voltage < 70%)")},
            {0x207, QStringLiteral("Operating Time with HV On (Voltage >= 70% and < 80%)")},
            {0x208, QStringLiteral("Operating Time with HV On (Voltage >= 80% and < 95%)")},
            {0x209, QStringLiteral("Operating Time with HV On (Voltage >= 95%)")},
            {0x20A, QStringLiteral("Operating Time with HV On (Apparent Output < 20%)")},
            {0x20B, QStringLiteral("Operating Time with HV On (Apparent Output > 20% and < 40%)")},
            {0x20C, QStringLiteral("Operating Time with HV On (Apparent Output > 40% and < 60%)")},
            {0x20D, QStringLiteral("Operating Time with HV On (Apparent Output > 60% and < 80%)")},
            {0x20E, QStringLiteral("Operating Time with HV On (Apparent Output > 80%)")},
            {0x401, QStringLiteral("Measurements below 20 min")},
            {0x402, QStringLiteral("Measurements between 20 and 40 min")},
            {0x403, QStringLiteral("Measurements between 40 and 60 min")},
            {0x404, QStringLiteral("Measurements equal to 60 min")},
            {0x405, QStringLiteral("Measurements above 60 min")},
            {0x601, QStringLiteral("Communication errors")},
            {0x602, QStringLiteral("Reboot of the HV Unit")},
            {0x603, QStringLiteral("Irregular Reboot of Host")},
            {0x604, QStringLiteral("Breakdowns detected")},
            {0x605, QStringLiteral("HV-generators not started")},
            {0x606, QStringLiteral("HV Unit not ready")},
            {0x607, QStringLiteral("HV Generation disabled")},
            {0x608, QStringLiteral("Short at Output")},
            {0x609, QStringLiteral("Overvoltage")},
            {0x60A, QStringLiteral("Overtemperature")},
            {0x60B, QStringLiteral("Error on Update of HV Unit")},
            {0x60C, QStringLiteral("Output Offset too big")},
    };
    return names;
}

} // namespace

// An empty function is allowed; getParameterName() then falls back to defaultModeName().
Statistics_TQA45::Statistics_TQA45(ModeNamer modeNamer)
    : m_modeNamer(std::move(modeNamer))
{ }

Statistics_TQA45::~Statistics_TQA45() = default;

QString Statistics_TQA45::getParameterName(int id) const
{
    const int category = getCategory(id);
    const int index = getIndex(id);

    if (category == C_BreakdownBands) {
        // Index 5 gives 50 to 60. The limits make index 10, which breakdownBandId() returns for
        // exactly 100%, share the name of index 9, 90 to 100, instead of reading 100 to 110.
        const int lower = std::min(index * 10, 90);
        const int upper = std::min(index * 10 + 10, 100);
        return QStringLiteral("Breakdown voltage relative to nominal voltage (>= %1% and <= %2%)")
                .arg(lower)
                .arg(upper);
    }
    if (category == C_CLoadBands) {
        // Index 2 gives 400 to 600 nF. The top index 255 reads 51000 to 51200, although
        // cLoadBandId() also puts larger loads there.
        return QStringLiteral("Operating Time with HV On (C Load > %1 and < %2 nF)")
                .arg(index * 200)
                .arg(index * 200 + 200);
    }
    if (category == C_ModeCounters) {
        const QString mode = m_modeNamer ? m_modeNamer(index) : defaultModeName(index);
        return mode + QStringLiteral(" Mode");
    }
    // Looked up by the whole id, so an unlisted index in a listed category is also unknown.
    return fixedNames().value(id, QStringLiteral("Unknown parameter"));
}

QString Statistics_TQA45::defaultModeName(int mode)
{
    return mode == OperatingModeIds::OM_NoMode ? QStringLiteral("No mode")
                                               : QStringLiteral("Unknown mode");
}

// The limit keeps the index within its 8 bits: mode 300 gives 0x1FF and -1 gives 0x100. Without
// it, 300 would spill into the category bits.
int Statistics_TQA45::modeCounterId(int mode)
{
    return (C_ModeCounters << 8) | std::clamp(mode, 0, 0xFF);
}

// 450 nF gives 450 / 200 = 2 and so 0x302; exactly 200 nF already belongs to band 1. From 51000 nF
// upward the id stays 0x3FF. The minimum is taken while still unsigned, before the conversion to
// int.
int Statistics_TQA45::cLoadBandId(unsigned nF)
{
    return (C_CLoadBands << 8) | static_cast<int>(std::min(nF / 200u, 0xFFu));
}

// 57.9 is cut to 57 and gives band 5, id 0x505. Values below 0 and NaN land in band 0, values
// above 100 in band 10, id 0x50A.
int Statistics_TQA45::breakdownBandId(double percentage)
{
    // Clamp in floating point first: converting a value beyond int's range
    // would be undefined.
    double truncated = std::isnan(percentage) ? 0.0 : std::trunc(percentage);
    // NaN must be replaced before this step, because clamp would pass it through to the integer
    // conversion.
    truncated = std::clamp(truncated, 0.0, 100.0);
    return (C_BreakdownBands << 8) | (static_cast<int>(truncated) / 10);
}
