/*
 * Turns the data of a finished test into counter increments for the operating statistics and into
 * text lines about its currents and tan-delta values. The functions keep no state and store
 * nothing: the result depends on the arguments, and the caller gets a list to use.
 * operatingCounters() takes its duration from durationMinutes() and books that number of minutes
 * in one band per criterion, such as voltage or load. currentSummaryLines() works on the periodic
 * records alone and needs no duration.
 */
#include "TestStatistics.h"

#include "OperatingModes.h"
#include "Statistics_TQA45.h"
#include "TestResultCode.h"

#include <algorithm>
#include <limits>

namespace TestStatistics {

int durationMinutes(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    // secsTo() drops fractions of a second, so the added 500 ms round to the nearest second first.
    // 89.5 s becomes 90 s and then 2 minutes; 89.4 s becomes 89 s and then 1 minute.
    const qint64 seconds = from.secsTo(to.addMSecs(500));
    // Also reached when the times are less than half a second apart.
    if (seconds <= 0)
        return 0;
    return static_cast<int>(seconds / 60 + (seconds % 60 >= 30 ? 1 : 0));
}

QList<QPair<int, int>> operatingCounters(const Inputs &in)
{
    QList<QPair<int, int>> out;
    auto add = [&out](int id, int amount) { out << qMakePair(id, amount); };
    const int d = durationMinutes(in.testTimeStart, in.testTimeEnd);
    // Below 29.5 s the duration rounds to 0 and the time and band counters are left out.
    if (d > 0) {
        // Index 168 holds the minutes spent at 40 degrees. Each temperature adds its own entry, so
        // 25 and 30 degrees give two entries with the same id, and the receiver has to add them
        // up.
        for (int i = 0; i < 256; ++i) {
            const int minutes = in.temperatureMinutes[static_cast<size_t>(i)];
            if (minutes == 0)
                continue;
            const int t = i - 128;
            if (t >= 0 && t <= 39)
                add(Statistics_TQA45::OperatingTimeTempBelow40, minutes);
            else if (t >= 40 && t <= 49)
                add(Statistics_TQA45::OperatingTimeTemp40To50, minutes);
            else if (t >= 50 && t <= 59)
                add(Statistics_TQA45::OperatingTimeTemp50To60, minutes);
            else
                add(Statistics_TQA45::OperatingTimeTempAbove60, minutes);
        }

        // d is a whole number, so the bands leave no gap. Exactly 60 has a counter of its own,
        // which after rounding covers tests from 59 min 29.5 s to just under 60 min 29.5 s.
        if (d <= 19)
            add(Statistics_TQA45::MeasurementsBelow20Min, 1);
        else if (d <= 39)
            add(Statistics_TQA45::Measurements20To40Min, 1);
        else if (d <= 59)
            add(Statistics_TQA45::Measurements40To60Min, 1);
        else if (d == 60)
            add(Statistics_TQA45::Measurements60Min, 1);
        else
            add(Statistics_TQA45::MeasurementsAbove60Min, 1);

        // The two sheath modes skip the voltage and output bands but still count under load and
        // HV-on time.
        if (in.mode != OperatingModes::OM_SheathTest &&
            in.mode != OperatingModes::OM_SheathPinpointing) {
            // A unit without a rating counts in the top band rather than
            // dividing by zero.
            const double peak = in.identification.maxVoltagePeak;
            const double r =
                    peak > 0 ? double(in.voltage) / peak : std::numeric_limits<double>::infinity();
            // A bound belongs to the band above it: 70 of 100 gives 0.7 and counts as 70 to 80.
            // Infinity fails each comparison and ends in the last band.
            if (r < 0.7)
                add(Statistics_TQA45::OperatingTimeVoltageBelow70, d);
            else if (r < 0.8)
                add(Statistics_TQA45::OperatingTimeVoltage70To80, d);
            else if (r < 0.95)
                add(Statistics_TQA45::OperatingTimeVoltage80To95, d);
            else
                add(Statistics_TQA45::OperatingTimeVoltageFrom95, d);

            // The second record is the one used, so at(1) needs at least two of them.
            if (in.mode == OperatingModes::OM_VlfWavor && in.periodic.size() >= 2) {
                const stPeriodicMeasurementValues &p = in.periodic.at(1);
                // The voltage is widened before multiplying so that the product is formed in 64
                // bits.
                const qint64 output = qint64(p.voltage) * p.current;
                const qint64 rating =
                        in.identification.secondVoltage * qint64(in.identification.maxVoltage);
                // A rating of 0 goes to the top band, as with the voltage above.
                const double a = rating != 0 ? double(output) / double(rating)
                                             : std::numeric_limits<double>::infinity();
                if (a < 0.2)
                    add(Statistics_TQA45::OperatingTimeOutputBelow20, d);
                else if (a < 0.4)
                    add(Statistics_TQA45::OperatingTimeOutput20To40, d);
                else if (a < 0.6)
                    add(Statistics_TQA45::OperatingTimeOutput40To60, d);
                else if (a < 0.8)
                    add(Statistics_TQA45::OperatingTimeOutput60To80, d);
                else
                    add(Statistics_TQA45::OperatingTimeOutputAbove80, d);
            }
        }
        if (in.hasLoadDetection) {
            // Negative values become 0 first, since the unsigned cast would turn them into huge
            // numbers. The integer division then rounds down to a multiple of 200: 350 gives 200
            // and 199 gives 0.
            const unsigned c = static_cast<unsigned>(std::max(in.capacitance, 0)) / 200u * 200u;
            add(Statistics_TQA45::cLoadBandId(c), d);
        }
        add(Statistics_TQA45::OperatingTimeHVOn, d);
    }
    // Outside the duration check, so a test that ended at once still counts for its mode.
    if (in.mode != OperatingModes::OM_NoMode)
        add(Statistics_TQA45::modeCounterId(in.mode), 1);
    return out;
}

// Gives five lines for the currents and, when there are tan-delta values, five more placed among
// them.
QStringList currentSummaryLines(int mode, int result,
                                const QVector<stPeriodicMeasurementValues> &periodic)
{
    QStringList lines;
    // More than two records are required below, so n - 2 never points at the first record and the
    // averages never divide by zero.
    const int n = periodic.size();
    if (mode != OperatingModes::OM_VlfWavor ||
        (result != testresult::FinishedSuccess && result != testresult::CancelledByOperator) ||
        n <= 2)
        return lines;
    // The raw value counts millionths: 1234 is printed as 0.00123.
    auto tanDelta = [](quint32 value) { return QString::number(value / 1000000.0, 'f', 5); };
    const stPeriodicMeasurementValues &first = periodic.first();
    const stPeriodicMeasurementValues &lastButOne = periodic.at(n - 2);
    // The first record decides for the whole test whether tan-delta lines appear.
    const bool withTanDelta = first.tanDelta != stPeriodicMeasurementValues::NoTanDelta;

    lines << QStringLiteral("first period amperage value = %1 uA (RMS)").arg(first.current / 1000)
          << QStringLiteral("last but one period amperage value = %1 uA (RMS)")
                     .arg(lastButOne.current / 1000);
    if (withTanDelta) {
        lines << QStringLiteral("first period Tan Delta value = %1").arg(tanDelta(first.tanDelta))
              << QStringLiteral("last but one period Tan Delta value = %1")
                         .arg(tanDelta(lastButOne.tanDelta));
    }
    qint64 currentSum = 0;
    // The extremes start at the opposite ends of the range so that the first record replaces them.
    qint64 currentMax = std::numeric_limits<qint64>::min();
    qint64 currentMin = std::numeric_limits<qint64>::max();
    quint64 tanDeltaSum = 0;
    quint32 tanDeltaMax = 1;
    quint32 tanDeltaMin = 4294967295u;
    for (const stPeriodicMeasurementValues &p : periodic) {
        currentSum += p.current;
        currentMax = std::max(currentMax, p.current);
        currentMin = std::min(currentMin, p.current);
        tanDeltaSum += p.tanDelta;
        tanDeltaMax = std::max(tanDeltaMax, p.tanDelta);
        tanDeltaMin = std::min(tanDeltaMin, p.tanDelta);
    }
    // Average and extremes are cut to whole uA before they are subtracted. Currents of 1000, 2000
    // and 4000 average to 2333 and print as 2, with variances of 2 up and 1 down.
    const qint64 avg = currentSum / n / 1000;
    lines << QStringLiteral("average amperage value = %1 uA (RMS)").arg(avg)
          << QStringLiteral("maximal positive variance of amperage value = %1 uA (RMS)")
                     .arg(currentMax / 1000 - avg)
          << QStringLiteral("maximal negative variance of amperage value = %1 uA (RMS)")
                     .arg(avg - currentMin / 1000);
    if (withTanDelta) {
        // The mean is cut to a whole raw unit and then scaled: 1000, 2000 and 4000 give 2333,
        // printed as 0.00233, with variances of 0.00167 and 0.00133.
        const double mean = double(tanDeltaSum / quint64(n)) / 1000000.0;
        lines << QStringLiteral("average Tan Delta value = %1").arg(QString::number(mean, 'f', 5))
              << QStringLiteral("maximal positive variance of Tan Delta value = %1")
                         .arg(QString::number(tanDeltaMax / 1000000.0 - mean, 'f', 5))
              << QStringLiteral("maximal negative variance of Tan Delta value = %1")
                         .arg(QString::number(mean - tanDeltaMin / 1000000.0, 'f', 5));
    }
    return lines;
}

} // namespace TestStatistics
