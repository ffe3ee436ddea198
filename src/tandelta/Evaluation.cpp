/*
 * Rates a step test by matching its voltage levels to those a standard requires and sorting three
 * quantities into classes by integer bounds. An evaluate() call checks the insulation, lets
 * matchLevels() find the record positions, picks the row of rules for the insulation and hands
 * both to assess(). Level and value lists run in parallel: value i belongs to level i. Anything
 * unsupported, unmatched or missing ends in EvaluationNotPossible, not in a rating.
 */
#include "Evaluation.h"

namespace TanDelta {
namespace evaluation {

namespace {

enum class Class { NoAction, FurtherStudy, Action };

// One quantity's decision. The bounds were first given as decimal tan-delta
// values compared in single precision, so each boundary has its own mix of
// "<", "<=", ">" and ">="; this table holds the integer decisions (1e-6).
struct Rule
{
    // No action: noActionFrom <= q (when set), and q <= noActionTo (inclusive)
    // or q < noActionTo.
    std::optional<qint64> noActionFrom;
    qint64 noActionTo;
    bool noActionInclusive;
    // Action: q < actionBelow (when set), or q >= actionFrom (inclusive) or
    // q > actionFrom.
    std::optional<qint64> actionBelow;
    qint64 actionFrom;
    bool actionInclusive;

    // No action is tested first, then action; what neither claims is further study. With upTo(100,
    // Incl, 500, Incl) 100 gives no action, 101 to 499 further study and 500 action.
    Class classify(qint64 q) const
    {
        const bool aboveFloor = !noActionFrom || q >= *noActionFrom;
        if (aboveFloor && (noActionInclusive ? q <= noActionTo : q < noActionTo))
            return Class::NoAction;
        if ((actionBelow && q < *actionBelow) ||
            (actionInclusive ? q >= actionFrom : q > actionFrom))
            return Class::Action;
        return Class::FurtherStudy;
    }
};

constexpr bool Incl = true;
constexpr bool Excl = false;

// Sets no lower bounds, so a negative tip-up counts as no action.
Rule upTo(qint64 noAction, bool noInclusive, qint64 action, bool actionInclusive)
{
    return Rule {std::nullopt, noAction, noInclusive, std::nullopt, action, actionInclusive};
}

// No action inside [from, to]; action below actionBelow or above actionAbove.
Rule band(qint64 from, qint64 to, qint64 actionBelow, qint64 actionAbove)
{
    // Both action bounds are exclusive: with band(-20000, 20000, -50000, 50000) a value of -50000
    // is still further study and -50001 is action.
    return Rule {from, to, Incl, actionBelow, actionAbove, Excl};
}

struct Row
{
    Rule sigma; // stability: standard deviation
    Rule delta; // tip-up: mean(high) - mean(low)
    Rule mean;
};

// IEEE 400.2, highest level 2U0.
Row row2001(int insulation)
{
    switch (insulation) {
    case PE_XLPE:
        // The mean's action bound is 2000 (2.0e-3) as the criterion table of the
        // device gives it; it is kept so that results match earlier devices.
        return Row {upTo(100, Incl, 500, Incl), upTo(600, Incl, 1000, Incl),
                    upTo(1200, Incl, 2000, Incl)};
    case TRXLPE:
        return Row {upTo(500, Excl, 1000, Incl), upTo(1500, Excl, 3000, Incl),
                    upTo(8000, Excl, 10000, Excl)};
    case PILC:
        return Row {upTo(500, Excl, 1000, Incl), band(-20000, 20000, -50000, 50000),
                    upTo(50000, Excl, 100000, Incl)};
    // evaluate() turns away unsupported insulations first, so from there only EPR arrives here.
    case EPR:
    default:
        return Row {upTo(500, Excl, 1000, Incl), upTo(4000, Excl, 10000, Excl),
                    upTo(10000, Incl, 80000, Excl)};
    }
}

// IEEE 400.2, highest level 1.5U0.
Row row2013(int insulation)
{
    switch (insulation) {
    case PE_XLPE:
    case TRXLPE:
        return Row {upTo(100, Incl, 500, Incl), upTo(5000, Incl, 80000, Excl),
                    upTo(4000, Excl, 50000, Incl)};
    case EPR:
        return Row {upTo(100, Incl, 1300, Incl), upTo(5000, Incl, 100000, Incl),
                    upTo(35000, Excl, 120000, Excl)};
    case PILC:
    case Mixed:
    default:
        // The tip-up band is lopsided: -35000 to 10000 is no action, while action starts below
        // -50000 or above 100000.
        return Row {upTo(100, Incl, 400, Excl), band(-35000, 10000, -50000, 100000),
                    upTo(85000, Excl, 200000, Incl)};
    }
}

bool acceptedBy(unsigned mask, int insulation)
{
    // Bit n of the mask stands for insulation type n. The range check comes first because shifting
    // by a negative or too large count is undefined.
    return insulation >= 0 && insulation <= TRXLPE && ((mask >> insulation) & 1u);
}

int positionOf(const RequiredLevels &levels, int level)
{
    for (const auto &entry : levels) {
        if (entry.first == level)
            return entry.second;
    }
    return -1;
}

// The three quantities from the records at the matched positions, then the
// combined class. stabilityAt and meanAt are the same level for both
// standards; low and high form the tip-up.
eEvalResult assess(const Row &row, const QVector<stTanDeltaStep> &values, int stabilityAt, int low,
                   int high)
{
    // The positions are valid for values because matchMeasured() looked only at levels that have a
    // record.
    const stTanDeltaStep &s = values.at(stabilityAt);
    const stTanDeltaStep &l = values.at(low);
    const stTanDeltaStep &h = values.at(high);
    // Has to precede the arithmetic, or the marker 1000000000 would be rated as a real reading.
    // The deviation is signed and is cast so that it compares with the unsigned marker.
    if (s.mean == NoValue || quint64(s.stdDev) == NoValue || l.mean == NoValue || h.mean == NoValue)
        return EvaluationNotPossible;

    const qint64 sigma = s.stdDev;
    // Widened before subtracting, since the unsigned 32-bit difference would wrap: high 1200 and
    // low 1500 give -300.
    const qint64 delta = qint64(h.mean) - qint64(l.mean);
    const qint64 mean = s.mean;
    const Class classes[] = {row.sigma.classify(sigma), row.delta.classify(delta),
                             row.mean.classify(mean)};
    // No action needs all three classes to agree, while a single action decides for action. For
    // PE_XLPE at 2U0, sigma 80, tip-up 500 and mean 1500 give further study because of the mean
    // alone; a mean of 2000 gives action.
    bool allNoAction = true;
    bool anyAction = false;
    for (Class c : classes) {
        allNoAction = allNoAction && c == Class::NoAction;
        anyAction = anyAction || c == Class::Action;
    }
    if (allNoAction)
        return NoActionRequired;
    return anyAction ? ActionRequired : FurtherStudyAdvised;
}

// Matches the first min(levels, values) levels against the standard's
// required levels (optional ones included).
bool matchMeasured(const Standard &standard, const QVector<quint16> &levels,
                   const QVector<stTanDeltaStep> &values, RequiredLevels &required)
{
    required = standard.requiredLevels(true);
    // Cuts off levels without a record, so a test stopped early cannot match a level it did not
    // reach: 100, 150, 200 with two values fails for a required 200.
    return matchLevels(levels.mid(0, qMin(levels.size(), values.size())), required);
}

} // namespace

QSharedPointer<Standard> Standard::create(int criterion)
{
    switch (criterion) {
    case IEEE2001:
        return QSharedPointer<Standard>(new StandardIEEE2001);
    case IEEE2013:
        return QSharedPointer<Standard>(new StandardIEEE2013);
    default:
        return QSharedPointer<Standard>(new StandardNone);
    }
}

bool Standard::supportsVoltageLevels(const QVector<quint16> &levels, bool withOptional) const
{
    RequiredLevels required = requiredLevels(withOptional);
    return matchLevels(levels, required);
}

std::optional<qint64> Standard::tipUp(const QVector<quint16> &levels,
                                      const QVector<stTanDeltaStep> &values) const
{
    const QPair<int, int> at = tipUpIndices(levels);
    // The first test catches the (-1, -1) of a failed match. The last one is needed because all
    // levels were matched here, measured or not: levels 100, 200 with one value give positions (0,
    // 1), and record 1 does not exist.
    if (at.first < 0 || at.first >= at.second || at.second >= values.size())
        return std::nullopt;
    const quint32 low = values.at(at.first).mean;
    const quint32 high = values.at(at.second).mean;
    if (low == NoValue || high == NoValue)
        return std::nullopt;
    return qint64(high) - qint64(low);
}

bool Standard::isFrequencySupported(int frequencyMHz)
{
    return frequencyMHz == 0 || frequencyMHz == 100;
}

bool StandardIEEE2001::isInsulationSupported(int insulation) const
{
    // 0x2b has bits 0, 1, 3 and 5 set: PE_XLPE, PILC, EPR and TRXLPE.
    return acceptedBy(0x2b, insulation);
}

RequiredLevels StandardIEEE2001::requiredLevels(bool) const
{
    return {{100, -1}, {200, -1}};
}

QPair<int, int> StandardIEEE2001::tipUpIndices(const QVector<quint16> &levels) const
{
    RequiredLevels required = requiredLevels(true);
    if (!matchLevels(levels, required))
        return {-1, -1};
    return {positionOf(required, 100), positionOf(required, 200)};
}

eEvalResult StandardIEEE2001::evaluate(int insulation, const QVector<quint16> &levels,
                                       const QVector<stTanDeltaStep> &values) const
{
    RequiredLevels required;
    if (!isInsulationSupported(insulation) || !matchMeasured(*this, levels, values, required))
        return EvaluationNotPossible;
    const int at100 = positionOf(required, 100);
    const int at200 = positionOf(required, 200);
    // Stability and mean are taken at 2U0, the tip-up from U0 to 2U0.
    return assess(row2001(insulation), values, at200, at100, at200);
}

bool StandardIEEE2013::isInsulationSupported(int insulation) const
{
    // 0x2f adds bit 2, Mixed, to the types of the 2001 standard.
    return acceptedBy(0x2f, insulation);
}

RequiredLevels StandardIEEE2013::requiredLevels(bool withOptional) const
{
    if (withOptional)
        return {{50, -1}, {100, -1}, {150, -1}};
    return {{50, -1}, {150, -1}};
}

QPair<int, int> StandardIEEE2013::tipUpIndices(const QVector<quint16> &levels) const
{
    RequiredLevels required = requiredLevels(true);
    if (!matchLevels(levels, required)) {
        // The list is fetched anew because a failed match can leave positions in it. Without the
        // optional 100, levels 50, 75, 150 yield (0, 2).
        required = requiredLevels(false);
        if (!matchLevels(levels, required))
            return {-1, -1};
    }
    return {positionOf(required, 50), positionOf(required, 150)};
}

eEvalResult StandardIEEE2013::evaluate(int insulation, const QVector<quint16> &levels,
                                       const QVector<stTanDeltaStep> &values) const
{
    RequiredLevels required;
    if (!isInsulationSupported(insulation) || !matchMeasured(*this, levels, values, required))
        return EvaluationNotPossible;
    // Stability and mean come from the level 100, which is why the optional level is required here
    // although tipUpIndices() can do without it.
    return assess(row2013(insulation), values, positionOf(required, 100), positionOf(required, 50),
                  positionOf(required, 150));
}

bool matchLevels(const QVector<quint16> &levels, RequiredLevels &required)
{
    if (required.size() > levels.size())
        return false;
    // No requirement matches any list, even an empty one; this is how StandardNone supports all
    // levels.
    if (required.isEmpty())
        return true;
    const quint16 first = quint16(required.at(0).first);
    const int start = levels.indexOf(first);
    if (start < 0)
        return false;

    int q = 0;
    int last = start;
    quint16 target = first;
    for (int i = start; i < levels.size() && q < required.size(); ++i) {
        const quint16 level = levels.at(i);
        // A level continues the run if it rises above the last accepted one without passing the
        // next required one. For 50, 100, 150 the list 50, 75, 100, 150 gives positions 0, 2, 3.
        if (level > levels.at(last) && level <= quint16(required.at(q).first)) {
            last = i;
            target = quint16(required.at(q).first);
        } else {
            // The run is broken and the search returns to the first required level, which this
            // same entry may be: 50, 100, 50, 100, 150 gives 2, 3, 4. A repeated middle level, as
            // in 50, 100, 100, 150, breaks the run for good. The start entry also passes through
            // here, as it is not above itself.
            required[q].second = -1;
            q = 0;
            target = first;
        }
        if (level == target) {
            required[q].second = i;
            last = i;
            ++q;
        }
    }
    // Relies on the positions coming in as -1, so that a level not reached still shows.
    for (const auto &entry : required) {
        if (entry.second < 0)
            return false;
    }
    return true;
}

QVector<eEvalCriterions> availableCriterions()
{
    return {IEEE2013, IEEE2001, None};
}

QVector<eInsulationType> availableInsulationTypes()
{
    return {PE_XLPE, PILC, Mixed, EPR, PVC, TRXLPE};
}

void registerMetaTypes()
{
    // Qt finds these types by name, for instance in queued connections, so the names carry the
    // full scope.
    qRegisterMetaType<eEvalCriterions>("TanDelta::evaluation::eEvalCriterions");
    qRegisterMetaType<eInsulationType>("TanDelta::evaluation::eInsulationType");
    qRegisterMetaType<eEvalResult>("TanDelta::evaluation::eEvalResult");
}

} // namespace evaluation
} // namespace TanDelta
