/*
 * Free functions that keep no state and turn a test's values into chart axes, end dialogs and the
 * record of a result dialog. Only testResultInfo reads the data model; the others work from their
 * arguments. For a step test, largestLevel comes first: its peak value goes into ChartInputs, and
 * testChartSetup scales the voltage axis by it. A time span or dead band left unset in the chart
 * setup leaves the chart's own value in place.
 */
#include "TestStateRules.h"

#include "HVIdentification.h"
#include "DataModell.h"
#include "EvaluationModel.h"
#include "NumberHelpers.h"
#include "OperatingModes.h"
#include "TestResultCode.h"
#include "TestResultInfo.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace TestStateRules {

namespace {

constexpr qint64 kCurrentDivisor = 2500; // maximum current -> the chart's current axis

// Narrows by saturating: 3,000,000,000 becomes 2147483647 instead of wrapping to a negative axis
// end.
int clampToInt(qint64 v)
{
    return static_cast<int>(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

// Sheath modes and the others below the sine and rectangle modes show a
// negative voltage from the largest limit (rounded to whole volts) to 0.
AxisRange negativeLimitRange(int maxVoltageLimit)
{
    // The sum is made in 64 bits so that adding 500 cannot overflow near INT_MAX. A limit of 5500
    // mV gives {-6, 0}.
    return {clampToInt(-((qint64(maxVoltageLimit) + 500) / 1000)), 0};
}

// From 0 to the value, below 0 for the negative polarity.
AxisRange fromZero(int value, bool negative)
{
    return negative ? AxisRange {-value, 0} : AxisRange {0, value};
}

} // namespace

unsigned doublePeriodSeconds(double periodDuration)
{
    const double span = periodDuration * 2.0;
    // Both ends are handled before the cast, because converting a double outside the target's
    // range is undefined. In between the fraction is cut: 4.8 s gives 9.6 and so 9, and 0.4 s
    // gives 0.
    if (!(span >= 1.0)) // also NaN
        return 0;
    if (span >= double(INT_MAX))
        return INT_MAX;
    return static_cast<unsigned>(span);
}

long largestLevel(const QList<long> &levels, bool rms, int mode)
{
    long largest = 0;
    for (long level : levels)
        largest = std::max(largest, level);
    // Converted once, after the search. rmsToPeak is given an int, so the level is clamped first.
    if (rms)
        largest = rmsToPeak(mode, clampToInt(largest));
    return largest;
}

ChartSetup testChartSetup(const ChartInputs &in)
{
    const int u = clampToInt(in.voltage / 1000);
    const int i = clampToInt(in.maxCurrentPeak / kCurrentDivisor);
    const unsigned periodSpan = doublePeriodSeconds(in.periodDuration);
    // A span of 0 becomes an unset one; otherwise a test without a usable period would ask for an
    // axis of no length.
    const std::optional<unsigned> periodicSpan =
            periodSpan ? std::optional<unsigned>(periodSpan) : std::nullopt;
    const std::optional<unsigned> fifteen(15);

    ChartSetup s;
    switch (in.mode) {
    case OperatingModes::OM_VlfRect:
    case OperatingModes::OM_VlfCosRect:
        s.chartType = 3;
        s.left = {-u, u};
        s.current = AxisRange {-i, i};
        s.timeSpan = periodicSpan;
        if (in.mode == OperatingModes::OM_VlfCosRect)
            s.deadBand = VoltageDeadBand;
        break;
    case OperatingModes::OM_DC:
        s.chartType = 1;
        s.left = fromZero(u, in.negativePolarity);
        s.current = fromZero(i, in.negativePolarity);
        s.timeSpan = fifteen;
        s.deadBand = VoltageDeadBand;
        break;
    case OperatingModes::OM_DAC:
        s.chartType = 1;
        // The DAC axis follows the voltage limit, not the test voltage, and cuts to whole volts:
        // 5500 mV ends at 5, where negativeLimitRange would give 6.
        s.left = fromZero(in.maxVoltageLimit / 1000, in.negativePolarity);
        s.current = fromZero(i, in.negativePolarity);
        s.timeSpan = fifteen;
        // An explicit 0 differs from unset: it replaces a band left by an earlier test, so the
        // plotted voltage is not held.
        s.deadBand = 0;
        break;
    case OperatingModes::OM_SheathTest:
    case OperatingModes::OM_SheathPinpointing:
        s.chartType = 1;
        s.left = negativeLimitRange(in.maxVoltageLimit);
        s.current = AxisRange {-i, 0};
        s.timeSpan = fifteen;
        s.deadBand = VoltageDeadBand;
        break;
    case OperatingModes::OM_VlfWavor:
        s.chartType = in.showTanDelta ? 2 : 0;
        s.left = {-u, u};
        s.tanDeltaAxis = in.showTanDelta;
        s.timeSpan = periodicSpan;
        break;
    case OperatingModes::OM_TanDeltaStepTest:
        s.chartType = 4;
        s.left = {0, clampToInt(in.largestLevel / 1000)};
        s.tanDeltaAxis = true;
        // This chart counts points instead of seconds, so no time span is set: 8 values at each of
        // 5 levels need 40 points.
        s.countAxis = in.valuesPerLevel * in.levelCount;
        break;
    case OperatingModes::OM_VWDTest:
        s.chartType = 2;
        s.left = {-u, u};
        s.tanDeltaAxis = true;
        s.timeSpan = periodicSpan;
        break;
    default:
        s.chartType = 1;
        s.left = negativeLimitRange(in.maxVoltageLimit);
        s.current = AxisRange {-i, 0};
        s.timeSpan = fifteen;
        break;
    }
    return s;
}

ResultDialogs resultDialogs(bool remote, int mode, bool tanDeltaDone, int result,
                            bool hasMeasurementValues)
{
    const bool stepTest = mode == OperatingModes::OM_TanDeltaStepTest;
    // An unfinished step test that ended by its time (result 1) goes on with
    // the next phase: no result for it.
    const bool showResult =
            !remote && (!stepTest || tanDeltaDone || result != testresult::FinishedSuccess);
    ResultDialogs d;
    if (!showResult)
        return d;
    d.result = true;
    // A step test that broke off still gets its result dialog, but no transfer even when values
    // exist. Other modes need only measurement values.
    d.transfer = hasMeasurementValues && !(stepTest && !tanDeltaDone);
    d.transferToPostMenu = d.transfer && stepTest;
    return d;
}

stTestResultInfo testResultInfo(DataModell &model)
{
    stTestResultInfo info;
    info.result = model.getTestResult();
    info.safetyElements = model.safetyCircuitHolder()->getSafetyCircuitErrorState();
    info.operatingMode = int(model.getOperatingMode());
    const stFaultValues fault = model.testDataView()->getFaultValues();
    info.faultTime = fault.faultTime;
    info.faultVoltage = fault.faultVoltage;
    info.stateWord = model.hvUnitStateHolder()->getLatchedHVUnitState().stateWord;
    info.resistance = model.getCableResistance();
    info.capacitance = model.getCableCapacitance();
    info.hasLoadDetection = model.settingsView()->hasLoadDetection();
    info.showStateWord = model.configSwitches()->getShowHVStateword();
    info.is62kV = hasHvSource62kV(model.getHVUnitMaxVoltageKV());
    // The mask keeps the low 16 bits, so 0x12345 is stored as 0x2345. Other units are not asked
    // for the parameter.
    info.sourceStatus =
            info.is62kV ? quint16(quint64(model.getHVUnitParam(HVP_HvSourceStatus)) & 0xFFFFu)
                        : quint16(0);
    // All three conditions are needed: success alone also ends a single phase, while other phases
    // are still to come.
    if (info.result == testresult::FinishedSuccess &&
        info.operatingMode == OperatingModes::OM_TanDeltaStepTest &&
        model.tanDeltaPhases()->isTanDeltaFinished())
        info.evaluation = TanDelta::evaluation::evaluationLines(
                model.settingsView()->getEvaluationCriterion());
    return info;
}

} // namespace TestStateRules
