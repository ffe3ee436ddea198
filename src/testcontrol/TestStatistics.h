#pragma once

#include "HVIdentification.h"
#include "MeasurementRecords.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <array>

// What a finished test adds to the device's operating statistics and the
// summary of its currents and tan-delta values for the log. Free of the test
// sequence so that the bands and roundings can be checked by tables.
namespace TestStatistics {

// Minutes per HV-unit temperature: index temperature + 128.
using TemperatureMinutes = std::array<int, 256>;

struct Inputs
{
    QDateTime testTimeStart; // start of the test time (time stamp 2)
    QDateTime testTimeEnd;   // start of the soft stop or end (time stamp 3)
    int mode = 0;
    long voltage = 0; // set test voltage, mV
    stHVIdentification identification;
    QVector<stPeriodicMeasurementValues> periodic;
    bool hasLoadDetection = false;
    int capacitance = 0; // nF
    TemperatureMinutes temperatureMinutes {};
};

// Whole minutes from `from` to `to`, halves rounded up; 0 when either time is
// not valid or `to` lies before `from`.
int durationMinutes(const QDateTime &from, const QDateTime &to);

// The counters a test adds to: (statistics id, amount) in the order they are
// added. Only the mode counter when the duration is 0.
QList<QPair<int, int>> operatingCounters(const Inputs &in);

// The INF lines summarising the currents and tan-delta values of a finished or
// cancelled VLF test with more than two periods; empty otherwise.
QStringList currentSummaryLines(int mode, int result,
                                const QVector<stPeriodicMeasurementValues> &periodic);

} // namespace TestStatistics
