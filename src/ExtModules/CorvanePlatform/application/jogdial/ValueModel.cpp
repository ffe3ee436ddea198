/*
 * Keeps the state behind a value editor: one parameter record per mode, with m_mode choosing the
 * one in use. The setters for range, scale and step switch to the continuous mode first, while
 * setValueList switches to a list mode, where the value is an index. In the continuous mode
 * m_ranges splits minimum..maximum into stretches with a step of their own; setValue snaps to that
 * grid and step() walks along it. A new value goes out as valueChanged and then changed.
 */
#include "ValueModel.h"

#include "Logging.h"

#include <QMetaObject>

#include <algorithm>

namespace {

// The minimum wins when the bounds cross: an empty value list has minimum 0 and maximum -1, and
// the result is then 0.
int clamped(int value, int minimum, int maximum)
{
    return std::max(minimum, std::min(value, maximum));
}

// 1 -> 1, 10 -> 2, 100 -> 3; 0 -> 0.
int decimalDigits(int scale)
{
    return scale <= 0 ? 0 : QString::number(scale).size();
}

} // namespace

ValueModel::ValueModel(QObject *parent)
    : QObject(parent)
{
    m_records[Continous] = {0, 10, 0, 100, 1, 10, 1, 0, true, true, 1};
    m_records[Discrete] = {0, 1, 0, 0, 1, 1, -1, 0, false, true, 1};
    m_records[DiscreteCont] = m_records[Discrete];
    // This has to run before record() is used, because m_mode starts at -1, which is no valid
    // index.
    setMode(Continous);
    // The continuous record walks its whole range from the start.
    rebuildRanges();
}

ValueModel::ValueParameters &ValueModel::record()
{
    return m_records[m_mode];
}

const ValueModel::ValueParameters &ValueModel::parameters() const
{
    return m_records[m_mode];
}

const ValueModel::ValueParameters &ValueModel::parameters(ValueModes mode) const
{
    return m_records[mode];
}

const QVector<ValueModel::StepRange> &ValueModel::ranges() const
{
    return m_ranges;
}

ValueModel::ValueModes ValueModel::valueMode() const
{
    return ValueModes(m_mode);
}

bool ValueModel::speedup() const
{
    return parameters().speedup;
}

unsigned ValueModel::speedupFactor() const
{
    return parameters().speedupfactor;
}

int ValueModel::minimum() const
{
    return parameters().minimum;
}

int ValueModel::maximum() const
{
    return parameters().maximum;
}

int ValueModel::value() const
{
    return parameters().value;
}

int ValueModel::scale() const
{
    return parameters().scale;
}

int ValueModel::step() const
{
    return parameters().step;
}

int ValueModel::stepCount() const
{
    return parameters().stepCount;
}

int ValueModel::decimals() const
{
    return parameters().autoDecimals ? -1 : parameters().decimals;
}

int ValueModel::baseValue() const
{
    return parameters().baseValue;
}

ValueModel::ValueTypes ValueModel::valueType() const
{
    return m_type;
}

QString ValueModel::measurement() const
{
    return m_measurement;
}

QString ValueModel::zeroRepresentation() const
{
    return m_zeroRepresentation;
}

QString ValueModel::valueText() const
{
    return m_valueText;
}

QStringList ValueModel::valueList() const
{
    return m_valueList;
}

QList<QVariant> ValueModel::stepRanges() const
{
    QList<QVariant> list;
    for (const StepRange &range : m_ranges) {
        QVariantMap map;
        map.insert(QStringLiteral("until"), range.until);
        map.insert(QStringLiteral("step"), range.step);
        list.append(map);
    }
    return list;
}

const ValueFormatter &ValueModel::formatter() const
{
    return m_formatter;
}

// A real switch of mode drops the measurement, and a return to the continuous mode drops the value
// list too. The measurement is therefore set after the call that changes the mode.
void ValueModel::setMode(ValueModes mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (mode == Continous)
        m_valueList.clear();
    m_measurement.clear();
    emit modeChanged(mode);
    emit changed();
}

void ValueModel::setSpeedup(bool on)
{
    record().speedup = on;
}

void ValueModel::setSpeedupFactor(uint factor)
{
    record().speedupfactor = factor;
}

void ValueModel::setBaseValue(int value)
{
    record().baseValue = value;
}

// Appends a stretch of whole steps and returns where the next one starts. From the minimum, the
// length is rounded to the nearest step count: 0 until 7 by 3 gives 2 steps and ends at 6. Further
// on the end is kept and the start computed back: 6 until 10 by 3 gives 7..10, which leaves a gap
// after 6. The step must be at least 1, as it divides.
int ValueModel::addStepRange(int from, int until, int step, bool userDefined)
{
    const ValueParameters &r = m_records[Continous];
    const int u = std::min(until, r.maximum);
    // When one stretch covers the whole range but is no multiple of the step, a short first step
    // keeps both ends reachable: 0..10 by 3 gives 0, 1, 4, 7, 10. It is not marked as
    // user-defined, so setStep does not hand it back.
    if (from == r.minimum && u == r.maximum && (u - from) % step != 0) {
        const int rest = (u - from) % step;
        m_ranges.append({from, from + rest, rest, 1, 0, until});
        from += rest;
    }
    const int count = ((u - from) + step / 2) / step;
    StepRange range {0, 0, step, count, userDefined ? 1 : 0, until};
    if (from == r.minimum) {
        range.from = from;
        range.until = from + count * step;
    } else if (from == r.maximum) {
        return from;
    } else {
        range.from = u - count * step;
        range.until = u;
    }
    m_ranges.append(range);
    return range.until;
}

// Builds default stretches only, so a new minimum or maximum discards the user's step ranges.
void ValueModel::rebuildRanges()
{
    ValueParameters &r = m_records[Continous];
    m_ranges.clear();
    addStepRange(r.minimum, r.maximum, r.step, false);
    r.stepCount = 0;
    for (const StepRange &range : qAsConst(m_ranges))
        r.stepCount += range.count;
}

// Raises the maximum when needed, whereas setMaximum ignores a value below the minimum. To move
// 0..10 down to -20..-10, the minimum has to be set first.
void ValueModel::setMinimum(int minimum)
{
    setMode(Continous);
    ValueParameters &r = record();
    if (minimum == r.minimum)
        return;
    r.minimum = minimum;
    if (r.maximum < minimum)
        r.maximum = minimum;
    rebuildRanges();
    emit minimumChanged(minimum);
    emit changed();
}

void ValueModel::setMaximum(int maximum)
{
    setMode(Continous);
    ValueParameters &r = record();
    if (maximum == r.maximum || maximum < r.minimum)
        return;
    r.maximum = maximum;
    rebuildRanges();
    emit maximumChanged(maximum);
    emit changed();
}

void ValueModel::setScale(int scale)
{
    setMode(Continous);
    ValueParameters &r = record();
    if (scale < 1 || scale == r.scale)
        return;
    r.scale = scale;
    if (r.autoDecimals) {
        r.decimals = decimalDigits(scale);
        emit decimalsChanged(r.decimals);
    }
    emit scaleChanged(scale);
    emit changed();
}

void ValueModel::setStep(int step)
{
    setMode(Continous);
    ValueParameters &r = record();
    if (step < 1 || step == r.step)
        return;
    r.step = step;
    emit stepChanged(step);
    // The user's stretches are rebuilt from the end as requested, not from the rounded one, so
    // repeated changes do not shift them.
    QList<QVariant> pairs;
    for (const StepRange &range : qAsConst(m_ranges)) {
        if (range.userDefined) {
            pairs.append(range.step);
            pairs.append(range.requestedUntil);
        }
    }
    setStepRanges(pairs);
}

// Takes step and until in turn and fills the rest with the default step. For 0..100 with default
// step 10, the list 1, 20 gives 0..20 by 1 and 20..100 by 10, 28 steps in all. A malformed pair
// restores the old ranges, but the switch to the continuous mode stays. The value is snapped again
// at the end, as it may be off the new grid.
bool ValueModel::setStepRanges(const QList<QVariant> &list)
{
    setMode(Continous);
    ValueParameters &r = record();
    const QVector<StepRange> kept = m_ranges;
    m_ranges.clear();
    int start = r.minimum;
    for (int i = 0; i < list.size() && start < r.maximum; i += 2) {
        const QVariant &step = list.at(i);
        const bool wellFormed = step.type() == QVariant::Int && step.toInt() >= 1 &&
                                i + 1 < list.size() && list.at(i + 1).canConvert<int>() &&
                                list.at(i + 1).toInt() > start;
        if (!wellFormed) {
            m_ranges = kept;
            return false;
        }
        start = addStepRange(start, list.at(i + 1).toInt(), step.toInt(), true);
    }
    if (start < r.maximum || m_ranges.isEmpty())
        addStepRange(start, r.maximum, r.step, false);
    r.stepCount = 0;
    for (const StepRange &range : qAsConst(m_ranges))
        r.stepCount += range.count;
    setValue(r.value);
    return true;
}

// A negative count ties the decimals to the scale. The flag is stored before the comparison, so it
// takes effect even when the count stays the same.
void ValueModel::setDecimals(int decimals)
{
    if (m_mode != Continous)
        return;
    ValueParameters &r = record();
    if (decimals < 0) {
        r.autoDecimals = true;
        decimals = decimalDigits(r.scale);
    } else {
        r.autoDecimals = false;
    }
    if (decimals == r.decimals)
        return;
    r.decimals = decimals;
    if (m_type != VT_User)
        m_formatter.setDecimals(decimals);
    emit decimalsChanged(decimals);
    emit changed();
}

// Moves a value to the nearest step of the stretch that holds it, upwards on a tie. In 1..10 by 3,
// 5 is 1 above 4 and 2 below 7, so it becomes 4. A value in a gap stays as it is.
int ValueModel::snapped(int value) const
{
    for (const StepRange &range : m_ranges) {
        if (range.from <= value && value <= range.until && range.step > 0) {
            const int below = (value - range.from) % range.step;
            const int above = (range.until - value) % range.step;
            return below < above ? value - below : value + above;
        }
    }
    return value;
}

void ValueModel::setValue(int value)
{
    ValueParameters &r = record();
    value = clamped(value, r.minimum, r.maximum);
    if (m_mode == Continous)
        value = snapped(value);
    if (value == r.value)
        return;
    r.value = value;
    emit valueChanged(value);
    emit changed();
}

// Walks s knob steps through the step ranges. Whole range counts are taken
// off at a time, so a fast turn crosses a range in one pass.
int ValueModel::walk(int v, int s) const
{
    // With 0..20 by 1 and 20..100 by 10, 22 steps from 0 use 20 in the first stretch and 2 in the
    // second, ending at 40.
    const ValueParameters &r = parameters();
    QVector<StepRange> ranges = m_ranges;
    if (ranges.isEmpty()) {
        const int step = std::max(1, r.step);
        ranges.append({r.minimum, r.maximum, step, (r.maximum - r.minimum) / step, 0, r.maximum});
    }
    int i = 0;
    while (i < ranges.size() && !(ranges[i].from <= v && v <= ranges[i].until))
        ++i;
    // A value in a gap has no stretch to follow; it moves by the default step, and step() clamps
    // the result.
    if (i == ranges.size())
        return v + s * std::max(1, r.step);
    const int last = ranges.size() - 1;
    while (s != 0) {
        if (s > 0) {
            if (v == ranges[i].until) {
                if (i == last)
                    break;
                ++i;
                v = ranges[i].from;
                // Crossing a gap ends the move at the start of the next stretch, however many
                // steps are left.
                if (ranges[i].from > ranges[i - 1].until)
                    s = 0;
            }
            if (ranges[i].count > s)
                break;
            s -= ranges[i].count;
            v = ranges[i].until;
            if (i == last)
                break;
        } else {
            if (v == ranges[i].from) {
                if (i == 0)
                    break;
                --i;
                v = ranges[i].until;
                if (ranges[i + 1].from > ranges[i].until)
                    s = 0;
            }
            if (-s < ranges[i].count)
                break;
            s += ranges[i].count;
            v = ranges[i].from;
            if (i == 0)
                break;
        }
    }
    // The rest of the move stays inside the stretch: 8 steps up from 15 in 0..20 by 1 end at 20,
    // not 23.
    return clamped(v + s * ranges[i].step, ranges[i].from, ranges[i].until);
}

// A turn against a limit emits exceededMinMaxValue and changes nothing; arriving at one emits
// reachedMinMaxValue after valueChanged. The factor counts only above 1 and with speedup on:
// direction -1 with factor 5 makes -5 steps.
void ValueModel::step(int direction, int factor)
{
    ValueParameters &r = record();
    int v = r.value;
    if ((direction > 0 && v >= r.maximum) || (direction < 0 && v <= r.minimum)) {
        emit exceededMinMaxValue(v);
        return;
    }
    const int d = direction > 0 ? 1 : (direction < 0 ? -1 : 0);
    const int s = (factor > 1 && r.speedup) ? d * factor : d;
    if (m_mode == Continous)
        v = walk(v, s);
    else
        v += s * r.step;
    v = clamped(v, r.minimum, r.maximum);
    if (v == r.value)
        return;
    r.value = v;
    emit valueChanged(v);
    if (v == r.minimum || v == r.maximum)
        emit reachedMinMaxValue(v);
    emit changed();
}

// The list records hold scale 0, so multiplying there would lose the index.
int ValueModel::selectedValue() const
{
    return m_mode == Continous ? parameters().value * parameters().scale : parameters().value;
}

// A mode that is not a list mode falls back to Discrete. The maximum becomes the last index: three
// entries give 0..2, an empty list gives -1.
void ValueModel::setValueList(const QStringList &list, ValueModes mode)
{
    if (mode == Continous || mode < 0 || mode >= numValueModes)
        mode = Discrete;
    setMode(mode);
    m_valueList = list;
    ValueParameters &r = record();
    if (list.size() - 1 != r.maximum) {
        r.maximum = list.size() - 1;
        r.stepCount = r.maximum;
        emit maximumChanged(r.maximum);
    }
    emit valueListChanged();
    emit changed();
}

void ValueModel::setValueType(ValueTypes type)
{
    if (type == m_type)
        return;
    m_type = type;
    if (type != VT_User) {
        // VT_VoltageU0 is formatted under the number of VT_Voltage; the other types pass their
        // own.
        m_formatter.setType(type == VT_VoltageU0 ? 4 : int(type));
        m_formatter.setDecimals(parameters().decimals);
    }
    if (m_mode == Continous)
        emit changed();
}

void ValueModel::setMeasurement(const QString &text)
{
    if (text == m_measurement)
        return;
    m_measurement = text;
    emit changed();
}

void ValueModel::setZeroRepresentation(const QString &text)
{
    if (text == m_zeroRepresentation)
        return;
    m_zeroRepresentation = text;
    emit changed();
}

// With a type other than VT_None or VT_User the text is logged and dropped. sender() is null for a
// direct call.
void ValueModel::setValueText(const QString &text)
{
    if (m_type != VT_None && m_type != VT_User) {
        const QObject *from = sender();
        logRecord(
                LL_Warning, "WARN",
                QStringLiteral("void Value::setValueText(const QString&)") +
                        (from ? QString::fromLatin1(from->metaObject()->className()) : QString()) +
                        QStringLiteral(" try to set value text but type is ") +
                        QString::number(int(m_type)) + QStringLiteral(" and not VT_None"),
                -1, "Value", "setValueText");
        return;
    }
    if (text == m_valueText)
        return;
    m_valueText = text;
    emit changed();
}

// Writes number / scale: 150 at scale 100 with 3 decimals gives 1.500, or 1.5 when trimmed. The
// divisor is at least 1 because the list records hold scale 0.
QString ValueModel::userText(int number, bool trimmed) const
{
    if (number == 0 && !m_zeroRepresentation.isEmpty())
        return m_zeroRepresentation;
    const ValueParameters &r = parameters();
    const double x = double(number) / double(std::max(1, r.scale));
    int decimals = std::max(0, r.decimals);
    if (trimmed) {
        QString full = QString::number(x, 'f', 20);
        while (full.endsWith(QLatin1Char('0')))
            full.chop(1);
        const int dot = full.indexOf(QLatin1Char('.'));
        const int digits = dot < 0 ? 0 : full.size() - dot - 1;
        decimals = std::min(digits, decimals);
    }
    return QStringLiteral("%1").arg(x, 0, 'f', decimals);
}
