#pragma once

#include <QtGlobal>

// The lowest and highest HV-unit temperature seen at a start-up, kept in the
// settings database's performance indicators (statistics parameter 1, class 0
// the lowest, class 1 the highest).
namespace StartTemperature {

constexpr int StatisticsParameter = 1;
constexpr int LowestClass = 0;
constexpr int HighestClass = 1;

struct Extremes
{
    qint64 lowest;
    qint64 highest;
};

// The extremes after a start at `degrees`. A stored lowest that is the
// smallest 64-bit number means "nothing stored" and counts as the largest.
Extremes update(qint64 storedLowest, qint64 storedHighest, int degrees);

// Reads, updates and writes the extremes in the registered settings database;
// nothing without one.
void record(int degrees);

} // namespace StartTemperature
