#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

class DataModell;
struct stTestResultInfo;

// What the main screen decides while it follows a test, as free functions of
// the data model's values: the chart's axes and spans for a test, the largest
// voltage level of a step test, which of the result and transfer dialogs a
// finished test gets, and the record a result dialog is built from.
// Voltages are in mV unless a name says V.
namespace TestStateRules {

// A value range of one chart axis.
struct AxisRange
{
    int min = 0;
    int max = 0;
    bool operator==(const AxisRange &o) const { return min == o.min && max == o.max; }
};

struct ChartInputs
{
    int mode = 0;
    long voltage = 0; // the test voltage
    bool negativePolarity = false;
    int maxVoltageLimit = 0;     // the larger of the data model's voltage limits
    qint64 maxCurrentPeak = 0;   // the HV unit's maximum current (peak) of its identification
    double periodDuration = 0.0; // s
    bool showTanDelta = false;   // configuration: the VLF sine mode plots tan delta
    long largestLevel = 0;       // largestLevel() below
    unsigned valuesPerLevel = 0;
    unsigned levelCount = 0;
};

// The dead band that holds the plotted voltage while it moves less than this (V).
constexpr int VoltageDeadBand = 80;

// How the chart is set up for a test. Before it, the chart always gets a
// span of 15 s and chart type 1.
struct ChartSetup
{
    int chartType = 1;
    AxisRange left;                    // voltage, V
    std::optional<AxisRange> current;  // right axis: current, in the chart's current unit
    bool tanDeltaAxis = false;         // right axis: tan delta from the precision to 0.01
    std::optional<unsigned> timeSpan;  // s; none: the span stays as it is
    std::optional<unsigned> countAxis; // points of a step test's count axis
    std::optional<int> deadBand;       // V; none: unchanged
};

ChartSetup testChartSetup(const ChartInputs &in);

// Twice the period duration in whole seconds; 0 (keep the span) for a
// duration that is 0, negative or not a number; at most INT_MAX.
unsigned doublePeriodSeconds(double periodDuration);

// The largest voltage level of a step test (0 without levels), as a peak
// value of the mode when the levels are RMS values.
long largestLevel(const QList<long> &levels, bool rms, int mode);

// The dialogs a test gets when it has finished.
struct ResultDialogs
{
    bool result = false;             // a result dialog
    bool transfer = false;           // a transfer dialog, shown by the result dialog's Ok
    bool transferToPostMenu = false; // the transfer dialog's close opens the step test's Post page
};

ResultDialogs resultDialogs(bool remote, int mode, bool tanDeltaDone, int result,
                            bool hasMeasurementValues);

// The record of the result dialog, read from the data model.
// (Not const: the configuration flags are read through the data model.)
stTestResultInfo testResultInfo(DataModell &model);

} // namespace TestStateRules
