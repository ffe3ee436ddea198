/*
 * Folds one start-up reading into the two stored extremes: record() fetches both, lets the
 * database-free update() decide, and writes back what changed.
 */
#include "StartTemperature.h"

#include "DBBase.h"

#include <limits>

namespace StartTemperature {

Extremes update(qint64 storedLowest, qint64 storedHighest, int degrees)
{
    Extremes e {storedLowest, storedHighest};
    const qint64 lowest = storedLowest == std::numeric_limits<qint64>::min()
                                  ? std::numeric_limits<qint64>::max()
                                  : storedLowest;
    if (degrees < lowest)
        e.lowest = degrees;
    // The highest needs no such substitution: the smallest 64-bit number is already below every
    // int, so with both unset a first reading of 21 becomes both extremes.
    if (degrees > storedHighest)
        e.highest = degrees;
    return e;
}

void record(int degrees)
{
    DBBase *db = getDBBase();
    if (!db)
        return;
    const qint64 low = db->getPerformanceIndicator(StatisticsParameter, LowestClass);
    const qint64 high = db->getPerformanceIndicator(StatisticsParameter, HighestClass);
    const Extremes e = update(low, high, degrees);
    // Each extreme is written only if it moved: with 18 and 40 stored, 45 writes just the highest,
    // and 18 writes nothing.
    if (e.lowest != low)
        db->setPerformanceIndicator(StatisticsParameter, LowestClass, e.lowest);
    if (e.highest != high)
        db->setPerformanceIndicator(StatisticsParameter, HighestClass, e.highest);
}

} // namespace StartTemperature
