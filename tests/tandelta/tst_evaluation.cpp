/*
 * Checks how Standard classifies tan-delta measurements under each criterion, which voltage levels
 * it needs and which insulations it accepts. Expected results come from a small interpreter for
 * textual rules: criterionTable() holds the texts, holds() and classOf() read one quantity's rule,
 * and combined() merges three classes into one result. boundsOf() takes the numbers from the same
 * texts, so the threshold rows follow the table when it changes. recordsFor() and levelsFor() go
 * the other way and build input from which the standard must compute the wanted sigma, delta and
 * mean. Their results match index by index and have to be changed together.
 */
#include "Evaluation.h"

#include <QRegularExpression>
#include <QtTest/QtTest>

using namespace TanDelta::evaluation;

namespace {

// The decision table as the criteria define it, in integer units of 1e-6:
// "no action / action" per quantity, copied row by row. The test derives its
// expectations from these texts, never from the code under test.
struct CriterionRow
{
    int criterion;
    // Insulations listed together share all three rules; thresholds_data() still makes separate
    // rows for each of them.
    QVector<int> insulations;
    // Each text must hold exactly one " / ", with a space on both sides, because classOf() splits
    // there. A value that satisfies neither side means further study: 101 to 499 for "<= 100 / >=
    // 500".
    const char *sigma;
    const char *delta;
    const char *mean;
};

const QVector<CriterionRow> &criterionTable()
{
    // Built once and returned by reference, so callers can loop over the rows without copying
    // them.
    static const QVector<CriterionRow> rows = {
            {IEEE2001, {PE_XLPE}, "<= 100 / >= 500", "<= 600 / >= 1000", "<= 1200 / >= 2000"},
            {IEEE2001, {TRXLPE}, "< 500 / >= 1000", "< 1500 / >= 3000", "< 8000 / > 10000"},
            {IEEE2001,
             {PILC},
             "< 500 / >= 1000",
             "-20000 .. 20000 / < -50000 or > 50000",
             "< 50000 / >= 100000"},
            {IEEE2001, {EPR}, "< 500 / >= 1000", "< 4000 / > 10000", "<= 10000 / > 80000"},
            {IEEE2013,
             {PE_XLPE, TRXLPE},
             "<= 100 / >= 500",
             "<= 5000 / > 80000",
             "< 4000 / >= 50000"},
            {IEEE2013, {EPR}, "<= 100 / >= 1300", "<= 5000 / >= 100000", "< 35000 / > 120000"},
            {IEEE2013,
             {PILC, Mixed},
             "<= 100 / > 400",
             "-35000 .. 10000 / < -50000 or > 100000",
             "< 85000 / >= 200000"},
    };
    return rows;
}

// Evaluates one side of a rule for x. It understands "a .. b" with both ends included, two
// conditions joined by " or ", and a single operator and number separated by one space.
bool holds(const QString &condition, qint64 x)
{
    const QString c = condition.trimmed();
    // The range has to be tried first: "-20000 .. 20000" has no operator, and the split on spaces
    // further down would take "-20000" for one.
    static const QRegularExpression range(QStringLiteral("^(-?\\d+) \\.\\. (-?\\d+)$"));
    const QRegularExpressionMatch m = range.match(c);
    if (m.hasMatch())
        return x >= m.captured(1).toLongLong() && x <= m.captured(2).toLongLong();
    // Each half is a complete condition, so the function calls itself. For "< -50000 or > 50000",
    // -50001 meets the first half, 50001 the second, and -50000 neither.
    if (c.contains(QLatin1String(" or "))) {
        const QStringList parts = c.split(QStringLiteral(" or "));
        return holds(parts.at(0), x) || holds(parts.at(1), x);
    }
    const QStringList parts = c.split(QLatin1Char(' '));
    const QString op = parts.at(0);
    const qint64 v = parts.at(1).toLongLong();
    if (op == QLatin1String("<"))
        return x < v;
    if (op == QLatin1String("<="))
        return x <= v;
    if (op == QLatin1String(">"))
        return x > v;
    // Whatever operator is left counts as ">=", so a new operator in the table needs its own
    // branch above.
    return x >= v;
}

enum class Cls { NoAction, Further, Action };

// The no-action side is asked first and wins if both sides should hold. With "< 500 / >= 1000",
// 499 gives NoAction, 500 and 999 give Further, and 1000 gives Action.
Cls classOf(const QString &rule, qint64 x)
{
    const QStringList sides = rule.split(QStringLiteral(" / "));
    if (holds(sides.at(0), x))
        return Cls::NoAction;
    return holds(sides.at(1), x) ? Cls::Action : Cls::Further;
}

// No action needs all three quantities in their no-action range, while a single one in its action
// range is enough for action. For PE_XLPE under IEEE2001, sigma 101 with delta 600 and mean 1200
// gives further study; raising the mean to 2000 gives action.
eEvalResult combined(const CriterionRow &row, qint64 sigma, qint64 delta, qint64 mean)
{
    const Cls c[] = {classOf(QString::fromLatin1(row.sigma), sigma),
                     classOf(QString::fromLatin1(row.delta), delta),
                     classOf(QString::fromLatin1(row.mean), mean)};
    if (c[0] == Cls::NoAction && c[1] == Cls::NoAction && c[2] == Cls::NoAction)
        return NoActionRequired;
    for (Cls one : c) {
        if (one == Cls::Action)
            return ActionRequired;
    }
    return FurtherStudyAdvised;
}

QList<qint64> boundsOf(const char *rule)
{
    QList<qint64> bounds;
    // The optional minus sign belongs to the number, so the delta rule of PILC under IEEE2001
    // yields -20000, 20000, -50000 and 50000. The ".." has spaces around it and does not disturb
    // the match.
    QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("-?\\d+")).globalMatch(QString::fromLatin1(rule));
    while (it.hasNext())
        bounds << it.next().captured(0).toLongLong();
    return bounds;
}

// The voltage is the same in every record; the tests pass the levels to Standard separately, as
// their own list.
stTanDeltaStep step(quint32 mean, qint64 stdDev = 0)
{
    stTanDeltaStep s;
    s.voltage = 1000;
    s.mean = mean;
    s.stdDev = stdDev;
    return s;
}

// Value records for levels 100, 200 (2001) or 50, 100, 150 (2013) that give
// exactly sigma, delta and mean to the standard.
QVector<stTanDeltaStep> recordsFor(int criterion, qint64 sigma, qint64 delta, qint64 mean)
{
    // The means are unsigned, so a negative delta is made by raising the low level instead of
    // going below zero at the high one. Delta -35000 gives 35000 at level 50 and 0 at level 150;
    // delta 5000 gives 0 and 5000. The middle record alone carries mean and sigma, which leaves
    // the three quantities independent of each other.
    if (criterion == IEEE2013) {
        const qint64 low = delta < 0 ? -delta : 0;
        return {step(quint32(low)), step(quint32(mean), sigma), step(quint32(low + delta))};
    }
    // 2001: mean and stability at 200 %, tip-up from 100 % to 200 %.
    return {step(quint32(mean - delta)), step(quint32(mean), sigma)};
}

// The order matches the records of recordsFor(): the level at index i belongs to the record at
// index i.
QVector<quint16> levelsFor(int criterion)
{
    return criterion == IEEE2013 ? QVector<quint16> {50, 100, 150} : QVector<quint16> {100, 200};
}

} // namespace

// QtTest pairs each slot with the one of the same name ending in _data and runs it once per row
// added there; the slots without such a partner run once.
class tst_Evaluation : public QObject
{
    Q_OBJECT

private slots:
    void thresholds_data();
    void thresholds();
    void insulationAcceptance_data();
    void insulationAcceptance();
    void levelMatching_data();
    void levelMatching();
    void missingValueMarker();
    void factoryAndLists();
};

// Each bound of each quantity, one unit inside and outside, with the other two
// quantities at a value that needs no action.
void tst_Evaluation::thresholds_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<int>("insulation");
    QTest::addColumn<qint64>("sigma");
    QTest::addColumn<qint64>("delta");
    QTest::addColumn<qint64>("mean");
    QTest::addColumn<int>("expected");

    // The expected result is always computed for the complete triple, never assumed from the
    // quantity being varied. In the falling rows, for example, the mean of 3000 lies in the action
    // range of PE_XLPE under IEEE2001, so that row expects action although its delta alone needs
    // none.
    for (const CriterionRow &row : criterionTable()) {
        for (int insulation : row.insulations) {
            const QString name = QStringLiteral("%1/%2/").arg(row.criterion).arg(insulation);
            for (qint64 b : boundsOf(row.sigma)) {
                // The neighbours on both sides tell "<" from "<=" and ">" from ">=". For "<= 100",
                // 99 and 100 must need no action and 101 must not pass; a wrong operator would
                // show at exactly one of the three.
                for (qint64 x : {b - 1, b, b + 1}) {
                    QTest::addRow("%s", qPrintable(name + QStringLiteral("sigma=%1").arg(x)))
                            << row.criterion << insulation << x << qint64(0) << qint64(0)
                            << int(combined(row, x, 0, 0));
                }
            }
            for (qint64 b : boundsOf(row.delta)) {
                for (qint64 x : {b - 1, b, b + 1}) {
                    // 2001 reads the mean at the tip-up's high level, so the
                    // mean follows a rising delta there.
                    const qint64 mean = (row.criterion == IEEE2001 && x > 0) ? x : 0;
                    // With the mean equal to a rising delta, recordsFor() puts 0 at level 100. A
                    // mean of 0 with delta 600 would wrap the unsigned low value round to
                    // 4294966696. The mean may leave its own no-action range this way, which is
                    // why it is passed to combined() as well.
                    QTest::addRow("%s", qPrintable(name + QStringLiteral("delta=%1").arg(x)))
                            << row.criterion << insulation << qint64(0) << x << mean
                            << int(combined(row, 0, x, mean));
                }
            }
            for (qint64 b : boundsOf(row.mean)) {
                for (qint64 x : {b - 1, b, b + 1}) {
                    QTest::addRow("%s", qPrintable(name + QStringLiteral("mean=%1").arg(x)))
                            << row.criterion << insulation << qint64(0) << qint64(0) << x
                            << int(combined(row, 0, 0, x));
                }
            }
            // Without a lower bound a falling tan delta needs no action.
            if (!QByteArray(row.delta).contains(".."))
                QTest::addRow("%s", qPrintable(name + QStringLiteral("falling")))
                        << row.criterion << insulation << qint64(0) << qint64(-100) << qint64(3000)
                        << int(combined(row, 0, -100, 3000));
        }
    }
    // The worked examples of the criteria.
    QTest::newRow("2001 XLPE all at no-action bound")
            << int(IEEE2001) << int(PE_XLPE) << qint64(100) << qint64(600) << qint64(1200)
            << int(NoActionRequired);
    QTest::newRow("2001 XLPE sigma 101") << int(IEEE2001) << int(PE_XLPE) << qint64(101)
                                         << qint64(600) << qint64(1200) << int(FurtherStudyAdvised);
    QTest::newRow("2001 XLPE sigma 101 mean 2000")
            << int(IEEE2001) << int(PE_XLPE) << qint64(101) << qint64(600) << qint64(2000)
            << int(ActionRequired);
    QTest::newRow("2001 PILC delta -30000")
            << int(IEEE2001) << int(PILC) << qint64(0) << qint64(-30000) << qint64(0)
            << int(FurtherStudyAdvised);
    // The action side reads "< -50000", so the bound itself still means further study and only the
    // next row, one unit lower, requires action.
    QTest::newRow("2001 PILC delta -50000")
            << int(IEEE2001) << int(PILC) << qint64(0) << qint64(-50000) << qint64(0)
            << int(FurtherStudyAdvised);
    QTest::newRow("2001 PILC delta -50001") << int(IEEE2001) << int(PILC) << qint64(0)
                                            << qint64(-50001) << qint64(0) << int(ActionRequired);
    QTest::newRow("2013 XLPE falling -100") << int(IEEE2013) << int(PE_XLPE) << qint64(0)
                                            << qint64(-100) << qint64(0) << int(NoActionRequired);
}

void tst_Evaluation::thresholds()
{
    QFETCH(int, criterion);
    QFETCH(int, insulation);
    QFETCH(qint64, sigma);
    QFETCH(qint64, delta);
    QFETCH(qint64, mean);
    QFETCH(int, expected);

    const QSharedPointer<Standard> standard = Standard::create(criterion);
    QCOMPARE(int(standard->criterion()), criterion);
    // Evaluation gets only levels and records, so this also checks that the standard picks the
    // right records and derives sigma, delta and mean from them.
    QCOMPARE(int(standard->evaluate(insulation, levelsFor(criterion),
                                    recordsFor(criterion, sigma, delta, mean))),
             expected);
}

void tst_Evaluation::insulationAcceptance_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QVector<int>>("accepted");
    // The empty list is not consulted for None; the test expects acceptance of every number there.
    QTest::newRow("none accepts all") << int(None) << QVector<int> {};
    QTest::newRow("2001") << int(IEEE2001) << QVector<int> {PE_XLPE, PILC, EPR, TRXLPE};
    QTest::newRow("2013") << int(IEEE2013) << QVector<int> {PE_XLPE, PILC, Mixed, EPR, TRXLPE};
}

void tst_Evaluation::insulationAcceptance()
{
    QFETCH(int, criterion);
    QFETCH(QVector<int>, accepted);
    const QSharedPointer<Standard> standard = Standard::create(criterion);
    // Nine numbers are tried, while availableInsulationTypes() has six entries, so numbers that
    // stand for no listed insulation are asked as well.
    for (int insulation = -1; insulation <= 7; ++insulation) {
        const bool expect = criterion == None || accepted.contains(insulation);
        QCOMPARE(standard->isInsulationSupported(insulation), expect);
        if (criterion != None && !expect) {
            // Good values, but the insulation does not fit.
            QCOMPARE(standard->evaluate(insulation, levelsFor(criterion),
                                        recordsFor(criterion, 0, 0, 0)),
                     EvaluationNotPossible);
        }
    }
    // Without a criterion the answer is NoEvaluation even for complete, good values, which keeps
    // it distinct from EvaluationNotPossible.
    if (criterion == None)
        QCOMPARE(standard->evaluate(PE_XLPE, {50, 100, 150}, recordsFor(IEEE2013, 0, 0, 0)),
                 NoEvaluation);
}

void tst_Evaluation::levelMatching_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QVector<quint16>>("levels");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("supports");
    // Indices into levels of the two ends of the tip-up, or -1 for both when no such pair is
    // found. They depend on the levels alone, not on how many records exist.
    QTest::addColumn<int>("tipLow");
    QTest::addColumn<int>("tipHigh");
    QTest::addColumn<bool>("evaluates");

    using L = QVector<quint16>;
    QTest::newRow("2013 50 100 150")
            << int(IEEE2013) << L {50, 100, 150} << 3 << true << 0 << 2 << true;
    // The tip-up pair 50 and 150 is still found without level 100, but the evaluation is refused
    // because the level for mean and stability is absent.
    QTest::newRow("2013 no 100") << int(IEEE2013) << L {50, 150} << 2 << false << 0 << 1 << false;
    QTest::newRow("2013 120 breaks run")
            << int(IEEE2013) << L {50, 120, 150} << 3 << false << 0 << 2 << false;
    QTest::newRow("2013 levels between")
            << int(IEEE2013) << L {50, 70, 100, 120, 150} << 5 << true << 0 << 4 << true;
    QTest::newRow("2013 missing 50")
            << int(IEEE2013) << L {100, 150} << 2 << false << -1 << -1 << false;
    // The levels fit, but only indices 0 to 2 have records. The high end at index 3 is not
    // measured yet, so there is neither a tip-up nor an evaluation.
    QTest::newRow("2001 beyond measured")
            << int(IEEE2001) << L {50, 100, 150, 200, 250, 300} << 3 << true << 1 << 3 << false;
    // The sequence starts again after the first 100, so the pair is the later 100 at index 2 and
    // the 200 at index 3, not indices 0 and 3.
    QTest::newRow("2001 restart") << int(IEEE2001) << L {100, 50, 100, 200} << 4 << true << 2 << 3
                                  << true;
    QTest::newRow("2001 falling") << int(IEEE2001) << L {200, 100} << 2 << false << -1 << -1
                                  << false;
    QTest::newRow("none") << int(None) << L {} << 0 << true << -1 << -1 << false;
}

void tst_Evaluation::levelMatching()
{
    QFETCH(int, criterion);
    QFETCH(QVector<quint16>, levels);
    QFETCH(int, records);
    QFETCH(bool, supports);
    QFETCH(int, tipLow);
    QFETCH(int, tipHigh);
    QFETCH(bool, evaluates);

    const QSharedPointer<Standard> standard = Standard::create(criterion);
    QCOMPARE(standard->supportsVoltageLevels(levels, true), supports);
    QCOMPARE(standard->tipUpIndices(levels), qMakePair(tipLow, tipHigh));

    QVector<stTanDeltaStep> values;
    for (int i = 0; i < records; ++i)
        values << step(quint32(1000 + 10 * i));
    const eEvalResult result = standard->evaluate(PE_XLPE, levels, values);
    // None is left out because it answers NoEvaluation, which also differs from
    // EvaluationNotPossible and would contradict the false in its row.
    if (criterion != None)
        QCOMPARE(result != EvaluationNotPossible, evaluates);

    const std::optional<qint64> tip = standard->tipUp(levels, values);
    QCOMPARE(tip.has_value(), tipLow >= 0 && tipHigh < records);
    // The means rise by 10 per index, so the tip-up shows which records were used: indices 0 and 4
    // give 40, indices 2 and 3 give 10.
    if (tip)
        QCOMPARE(*tip, qint64(10 * (tipHigh - tipLow)));
}

void tst_Evaluation::missingValueMarker()
{
    const QSharedPointer<Standard> s2013 = Standard::create(IEEE2013);
    const QVector<quint16> levels {50, 100, 150};
    // Each of the three levels is needed by the 2013 criterion, so the marker in any one mean must
    // prevent the evaluation.
    for (int i = 0; i < 3; ++i) {
        QVector<stTanDeltaStep> values {step(1000), step(1000), step(1000)};
        values[i].mean = NoValue;
        QCOMPARE(s2013->evaluate(PE_XLPE, levels, values), EvaluationNotPossible);
    }
    // A missing standard deviation at level 100 counts as much as a missing mean.
    QVector<stTanDeltaStep> values {step(1000), step(1000, NoValue), step(1000)};
    QCOMPARE(s2013->evaluate(PE_XLPE, levels, values), EvaluationNotPossible);

    values = {step(1000), step(1000), step(NoValue)};
    QVERIFY(!s2013->tipUp(levels, values).has_value());

    // The marker on a level the standard does not use changes nothing.
    const QSharedPointer<Standard> s2001 = Standard::create(IEEE2001);
    // Only 100 and 200 count here: mean 200 and delta 100 with sigma 0 all lie within the
    // no-action limits of PE_XLPE.
    QCOMPARE(s2001->evaluate(PE_XLPE, {50, 100, 200}, {step(NoValue), step(100), step(200)}),
             NoActionRequired);
}

void tst_Evaluation::factoryAndLists()
{
    // A number that matches no criterion yields a usable object that behaves like None, not a null
    // pointer.
    const QSharedPointer<Standard> unknown = Standard::create(7);
    QCOMPARE(unknown->criterion(), None);
    QCOMPARE(unknown->evaluate(PE_XLPE, {50, 100, 150}, recordsFor(IEEE2013, 0, 0, 0)),
             NoEvaluation);
    QVERIFY(unknown->requiredLevels(true).isEmpty());

    QCOMPARE(Standard::create(IEEE2013)->requiredLevels(false),
             (RequiredLevels {{50, -1}, {150, -1}}));
    QCOMPARE(Standard::create(IEEE2001)->requiredLevels(false),
             (RequiredLevels {{100, -1}, {200, -1}}));

    for (int f : {0, 100})
        QVERIFY(Standard::isFrequencySupported(f));
    for (int f : {50, 1000, -100})
        QVERIFY(!Standard::isFrequencySupported(f));
    QCOMPARE(Standard::requiredFrequency(), 100);

    // The comparison covers the order too, so rearranging the list breaks this test.
    QCOMPARE(availableCriterions(), (QVector<eEvalCriterions> {IEEE2013, IEEE2001, None}));
    QCOMPARE(availableInsulationTypes().size(), 6);
    QCOMPARE(availableInsulationTypes().first(), PE_XLPE);
    QCOMPARE(availableInsulationTypes().last(), TRXLPE);

    registerMetaTypes();
    QCOMPARE(QByteArray(QMetaType::typeName(qMetaTypeId<eEvalCriterions>())),
             QByteArray("TanDelta::evaluation::eEvalCriterions"));
}

QTEST_GUILESS_MAIN(tst_Evaluation)
#include "tst_evaluation.moc"
