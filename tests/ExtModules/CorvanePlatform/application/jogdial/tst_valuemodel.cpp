/*
 * Checks ValueModel, which holds a value between limits and moves it along a grid of step ranges,
 * or along the indexes of a list. The tests set limits and steps, read back the resulting ranges,
 * and then set or step the value and compare it and the signals. The order of calls matters: a new
 * limit discards the user's step ranges, and calls that belong to the continuous range, such as
 * setMinimum, leave a list mode. Limits do not touch the stored value; setValue, step and new step
 * ranges do.
 */
#include "ValueModel.h"

#include "NumberLocale.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

using Range = QVector<int>; // from, until, step, count

namespace {

// Turns the ranges into plain vectors, which QCOMPARE can compare as a whole and a test table can
// hold.
QVector<Range> rangesOf(const ValueModel &model)
{
    QVector<Range> ranges;
    for (const ValueModel::StepRange &r : model.ranges())
        ranges.append({r.from, r.until, r.step, r.count});
    return ranges;
}

// Sets the limits, the base step and (when given) the step-range pairs.
void configure(ValueModel &model, int minimum, int maximum, int step, const QList<QVariant> &pairs)
{
    model.setMaximum(maximum);
    model.setMinimum(minimum);
    model.setStep(step);
    if (!pairs.isEmpty())
        QVERIFY(model.setStepRanges(pairs));
}

} // namespace

// A column type has to be known to Qt's meta-type system; ranges_data uses this one for its
// expected ranges.
Q_DECLARE_METATYPE(QVector<Range>)

class TestValueModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ranges_data();
    void ranges();
    void walks_data();
    void walks();
    void limits();
    void snapping();
    void malformedRangeLists_data();
    void malformedRangeLists();
    void stepKeepsUserRanges();
    void scaleAndDecimals();
    void lists();
    void texts();
    void properties();
};

// Runs before the other slots, so that texts such as 12.50 have a point on every machine.
void TestValueModel::initTestCase()
{
    setDefaultNumberLocale(QLocale::c());
}

// The pairs are a step and the value up to which it applies, each range starting where the last
// one ended. Two pairs {10, 100, 50, 1000} give 100 / 10 = 10 steps and then 900 / 50 = 18,
// together 28.
void TestValueModel::ranges_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<QVariant>>("pairs");
    QTest::addColumn<QVector<Range>>("expected");
    QTest::addColumn<int>("stepCount");
    QTest::newRow("construction") << 0 << 10 << 1 << QList<QVariant>()
                                  << QVector<Range> {{0, 10, 1, 10}} << 10;
    // 10 is no multiple of 3, so the remainder of 1 becomes a short first range and the grid is 0,
    // 1, 4, 7, 10. The maximum stays reachable by full steps.
    QTest::newRow("remainder first") << 0 << 10 << 3 << QList<QVariant>()
                                     << QVector<Range> {{0, 1, 1, 1}, {1, 10, 3, 3}} << 4;
    QTest::newRow("two user ranges")
            << 0 << 1000 << 1 << QList<QVariant> {10, 100, 50, 1000}
            << QVector<Range> {{0, 100, 10, 10}, {100, 1000, 50, 18}} << 28;
    // The pair ends at 1000, so the base step covers the rest: 79000 / 1000 = 79 steps after the
    // first 10.
    QTest::newRow("gap closed with the base step")
            << 0 << 80000 << 1000 << QList<QVariant> {100, 1000}
            << QVector<Range> {{0, 1000, 100, 10}, {1000, 80000, 1000, 79}} << 89;
    // The first range is cut at the maximum of 500, which leaves no room for the second pair.
    QTest::newRow("range beyond the maximum stops")
            << 0 << 500 << 1 << QList<QVariant> {100, 2000, 5, 3000}
            << QVector<Range> {{0, 500, 100, 5}} << 5;
    // 95 is not on the grid of 10, so the first range ends at 100 after 10 steps, and the second
    // has (1000 - 100) / 30 = 30.
    QTest::newRow("second range moved down to the grid")
            << 0 << 1000 << 1 << QList<QVariant> {10, 95, 30, 1000}
            << QVector<Range> {{0, 100, 10, 10}, {100, 1000, 30, 30}} << 40;
}

void TestValueModel::ranges()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(QList<QVariant>, pairs);
    ValueModel model;
    // The row with the construction values skips configure, so that it checks the ranges made by
    // the constructor itself.
    if (maximum != 10 || step != 1)
        configure(model, minimum, maximum, step, pairs);
    QTEST(rangesOf(model), "expected");
    QTEST(model.stepCount(), "stepCount");
}

void TestValueModel::walks_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<QVariant>>("pairs");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("expected");
    const QList<QVariant> two {10, 100, 50, 1000};
    // Nine steps of 10 from 50 would give 140, but the move halts at 100, where the step size
    // changes. A factor of 32 is not held there and runs through to the limit.
    QTest::newRow("factor 9 stops at the range end") << 1000 << 1 << two << 50 << 1 << 9 << 100;
    QTest::newRow("factor 32 crosses both ranges") << 1000 << 1 << two << 0 << 1 << 32 << 1000;
    QTest::newRow("factor 32 back to the minimum") << 1000 << 1 << two << 1000 << -1 << 32 << 0;
    // At the border value 100 the direction decides the step: up uses 50 and gives 150, down uses
    // 10 and gives 90.
    QTest::newRow("into the second range") << 1000 << 1 << two << 100 << 1 << 1 << 150;
    QTest::newRow("back into the first range") << 1000 << 1 << two << 100 << -1 << 1 << 90;
    QTest::newRow("factor 2 inside a range") << 1000 << 1 << two << 200 << 1 << 2 << 300;
    QTest::newRow("remainder range up") << 10 << 3 << QList<QVariant>() << 0 << 1 << 1 << 1;
    QTest::newRow("after the remainder") << 10 << 3 << QList<QVariant>() << 1 << 1 << 1 << 4;
    QTest::newRow("down from the maximum") << 10 << 3 << QList<QVariant>() << 10 << -1 << 1 << 7;
    QTest::newRow("down to the remainder") << 10 << 3 << QList<QVariant>() << 4 << -1 << 1 << 1;
    QTest::newRow("down to the minimum") << 10 << 3 << QList<QVariant>() << 1 << -1 << 1 << 0;
    QTest::newRow("direction 0") << 1000 << 1 << two << 200 << 0 << 32 << 200;
}

void TestValueModel::walks()
{
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(QList<QVariant>, pairs);
    QFETCH(int, start);
    QFETCH(int, direction);
    QFETCH(int, factor);
    ValueModel model;
    configure(model, 0, maximum, step, pairs);
    model.setValue(start);
    // The start has to lie on the grid; otherwise setValue would snap it and the walk would begin
    // somewhere else.
    QCOMPARE(model.value(), start);
    model.step(direction, factor);
    QTEST(model.value(), "expected");
}

// The three signals write to one list, so the comparisons check their order as well as their
// number.
void TestValueModel::limits()
{
    ValueModel model;
    QVERIFY(model.speedup());
    QStringList events;
    connect(&model, &ValueModel::valueChanged, this,
            [&](int v) { events << QStringLiteral("changed %1").arg(v); });
    connect(&model, &ValueModel::reachedMinMaxValue, this,
            [&](int v) { events << QStringLiteral("reached %1").arg(v); });
    connect(&model, &ValueModel::exceededMinMaxValue, this,
            [&](int v) { events << QStringLiteral("exceeded %1").arg(v); });

    // Arriving at 10 gives "changed" and then "reached"; a further step, which cannot move, gives
    // only "exceeded". Direction 0 is silent.
    model.setValue(9); // construction range 0..10 step 1
    model.step(1, 1);
    model.step(1, 1);
    model.step(0, 1);
    QCOMPARE(events, (QStringList {"changed 9", "changed 10", "reached 10", "exceeded 10"}));
    events.clear();
    // setValue clamps -5 to 0 and reports a change but no "reached", which belongs to step.
    // Setting the same value again emits nothing.
    model.setValue(-5);
    model.step(-1, 32);
    model.setValue(0);
    QCOMPARE(events, (QStringList {"changed 0", "exceeded 0"}));

    // Speed-up off: a factor of 32 still moves one step.
    events.clear();
    model.setSpeedup(false);
    model.step(1, 32);
    QCOMPARE(events, (QStringList {"changed 1"}));

    // A maximum below the minimum is ignored; a minimum above the maximum lifts it.
    QSignalSpy maximum(&model, &ValueModel::maximumChanged);
    model.setMinimum(5);
    model.setMaximum(3);
    QCOMPARE(model.maximum(), 10);
    QCOMPARE(maximum.count(), 0);
    model.setMinimum(20);
    QCOMPARE(model.maximum(), 20);
    // Equal limits leave one range with a count of 0.
    QCOMPARE(rangesOf(model), (QVector<Range> {{20, 20, 1, 0}}));
    QCOMPARE(model.value(), 1); // limits never re-clamp the stored value
    model.step(1, 1);           // a range of one value: the step lands on it
    QCOMPARE(model.value(), 20);
}

// Values are moved to the nearest grid point of the range they fall in. With steps of 50 from 100,
// 437 lies 13 below 450 and 37 above 400, so it becomes 450; 124 is 24 from 100 and 26 from 150,
// so it becomes 100.
void TestValueModel::snapping()
{
    ValueModel model;
    configure(model, 0, 1000, 1, {});
    model.setValue(437);
    QCOMPARE(model.value(), 437);
    QSignalSpy changed(&model, &ValueModel::valueChanged);
    QVERIFY(model.setStepRanges({10, 100, 50, 1000}));
    QCOMPARE(model.value(), 450); // snapped as the ranges change
    QCOMPARE(changed.count(), 1);
    model.setValue(15);
    QCOMPARE(model.value(), 20); // a tie goes up
    model.setValue(14);
    QCOMPARE(model.value(), 10);
    model.setValue(124);
    QCOMPARE(model.value(), 100);
    // Values beyond the maximum are clamped to it.
    model.setValue(5000);
    QCOMPARE(model.value(), 1000);
    // The ranges are written as a flat list of pairs but read back as one map for each range.
    QVariantMap first = model.stepRanges().at(0).toMap();
    QCOMPARE(first.value(QStringLiteral("until")).toInt(), 100);
    QCOMPARE(first.value(QStringLiteral("step")).toInt(), 10);
}

// A number given as text is refused and not converted. In the last row the first pair is valid and
// only the second is wrong, yet the whole list has to be refused.
void TestValueModel::malformedRangeLists_data()
{
    QTest::addColumn<QList<QVariant>>("pairs");
    QTest::newRow("step as text") << QList<QVariant> {QStringLiteral("10"), 100};
    QTest::newRow("step without until") << QList<QVariant> {10, 100, 50};
    QTest::newRow("step 0") << QList<QVariant> {0, 100};
    QTest::newRow("negative step") << QList<QVariant> {-5, 100};
    QTest::newRow("until below the start") << QList<QVariant> {10, 100, 50, 60};
}

void TestValueModel::malformedRangeLists()
{
    QFETCH(QList<QVariant>, pairs);
    ValueModel model;
    // Starts from ranges of its own, 10 steps of 20 and 800 of 1, so that a partly applied list or
    // a fall back to the default would show.
    configure(model, 0, 1000, 1, {20, 200});
    const QVector<Range> before = rangesOf(model);
    const int count = model.stepCount();
    QVERIFY(!model.setStepRanges(pairs));
    QCOMPARE(rangesOf(model), before);
    QCOMPARE(model.stepCount(), count);
}

// The base step fills only what the user's pairs leave open, so changing it to 100 alters the
// second range and not the first. A step of 0 is ignored and emits nothing, hence the count of 1.
void TestValueModel::stepKeepsUserRanges()
{
    ValueModel model;
    configure(model, 0, 1000, 1, {10, 100});
    QSignalSpy steps(&model, &ValueModel::stepChanged);
    model.setStep(100);
    model.setStep(0);
    QCOMPARE(steps.count(), 1);
    QCOMPARE(rangesOf(model), (QVector<Range> {{0, 100, 10, 10}, {100, 1000, 100, 9}}));
    // A new limit drops the user ranges.
    model.setMaximum(2000);
    QCOMPARE(rangesOf(model), (QVector<Range> {{0, 2000, 100, 20}}));
}

// decimals() returns what was set, or -1 when nothing was; the number in effect is then the digit
// count of the scale, which decimalsChanged and parameters() report. A scale of 1000 therefore
// signals 4.
void TestValueModel::scaleAndDecimals()
{
    ValueModel model;
    model.setMaximum(100);
    QSignalSpy decimals(&model, &ValueModel::decimalsChanged);
    model.setScale(1000);
    QCOMPARE(decimals.count(), 1);
    QCOMPARE(decimals.at(0).at(0).toInt(), 4);
    QCOMPARE(model.decimals(), -1);
    // A scale of 0 is ignored and the old one stays.
    model.setScale(0);
    QCOMPARE(model.scale(), 1000);
    model.setValue(25);
    // selectedValue is the value times the scale, 25 * 1000.
    QCOMPARE(model.selectedValue(), 25000);

    model.setDecimals(2);
    QCOMPARE(model.decimals(), 2);
    model.setValueList({"a", "b"});
    model.setDecimals(5); // no effect on a list
    QCOMPARE(model.decimals(), -1);
    // Setting the scale leaves the list and empties it. The 2 decimals set before the list are
    // back, which shows that the 5 was not stored.
    model.setScale(10);
    QCOMPARE(model.valueMode(), ValueModel::Continous);
    QVERIFY(model.valueList().isEmpty());
    QCOMPARE(model.decimals(), 2);
    model.setDecimals(-1);
    QCOMPARE(model.decimals(), -1);
    QCOMPARE(model.parameters().decimals, 2); // 10 has two digits
}

// The continuous range and the lists keep separate records: the 7 set first is untouched by the
// lists and is there again at the end.
void TestValueModel::lists()
{
    ValueModel model;
    model.setValue(7);
    QSignalSpy modes(&model, &ValueModel::modeChanged);
    QSignalSpy maximum(&model, &ValueModel::maximumChanged);
    // A list cannot be continuous, so that mode is replaced by Discrete. The maximum becomes the
    // last index, 4 for five entries.
    model.setValueList({"a", "b", "c", "d", "e"}, ValueModel::Continous);
    QCOMPARE(model.valueMode(), ValueModel::Discrete);
    QCOMPARE(modes.count(), 1);
    QCOMPARE(model.maximum(), 4);
    QCOMPARE(maximum.count(), 1);
    // A large factor stops at the last index and does not wrap round. In a list the selected value
    // is the index itself, without scale.
    model.step(1, 9);
    QCOMPARE(model.value(), 4);
    QCOMPARE(model.selectedValue(), 4);
    model.step(-1, 1);
    QCOMPARE(model.value(), 3);

    // Switching modes keeps each record.
    model.setValueList({"x", "y"}, ValueModel::DiscreteCont);
    QCOMPARE(model.valueMode(), ValueModel::DiscreteCont);
    QCOMPARE(model.maximum(), 1);
    // The limit already is 0, yet the call still ends the list mode.
    model.setMinimum(0);
    QCOMPARE(model.valueMode(), ValueModel::Continous);
    QCOMPARE(model.value(), 7);
}

// 125 at scale 10 with two decimals is 12.50. The second argument drops trailing zeros, and the
// point too when nothing follows it, so 120 gives 12.
void TestValueModel::texts()
{
    ValueModel model;
    model.setScale(10);
    model.setDecimals(2);
    QCOMPARE(model.userText(125, false), QStringLiteral("12.50"));
    QCOMPARE(model.userText(125, true), QStringLiteral("12.5"));
    QCOMPARE(model.userText(120, true), QStringLiteral("12"));
    model.setZeroRepresentation(QStringLiteral("\u221e"));
    QCOMPARE(model.userText(0, false), QStringLiteral("\u221e"));

    // A free text is accepted only while the type is VT_None; under another type setValueText is
    // ignored and the earlier text stays.
    model.setValueType(ValueModel::VT_None);
    model.setValueText(QStringLiteral("Auto"));
    QCOMPARE(model.valueText(), QStringLiteral("Auto"));
    model.setValueType(ValueModel::VT_Voltage);
    QCOMPARE(model.formatter().type(), 4);
    model.setValueText(QStringLiteral("Manual"));
    QCOMPARE(model.valueText(), QStringLiteral("Auto"));
    // Several value types can share one formatter kind: this one uses kind 4 just as VT_Voltage
    // does.
    model.setValueType(ValueModel::VT_VoltageU0);
    QCOMPARE(model.formatter().type(), 4);
}

// Goes through Qt's property names instead of the setters. setProperty returns true only for a
// declared, writable property, so a renamed or lost one fails here. The limits come before
// stepRanges, which a later change of limit would drop.
void TestValueModel::properties()
{
    ValueModel model;
    QVERIFY(model.setProperty("maximum", 80000));
    QVERIFY(model.setProperty("step", 1000));
    QVERIFY(model.setProperty("stepRanges", QList<QVariant> {100, 1000}));
    QVERIFY(model.setProperty("value", 1600));
    QCOMPARE(model.property("value").toInt(), 2000); // snapped on the 1000 grid
    const QList<QVariant> ranges = model.property("stepRanges").toList();
    QCOMPARE(ranges.size(), 2);
    QCOMPARE(ranges.at(1).toMap().value(QStringLiteral("until")).toInt(), 80000);
    QCOMPARE(ranges.at(1).toMap().value(QStringLiteral("step")).toInt(), 1000);
    QVERIFY(model.setProperty("valuetype", int(ValueModel::VT_Voltage)));
    QCOMPARE(model.valueType(), ValueModel::VT_Voltage);
    // Writing the list switches the mode and the limits as the setter does: two entries give
    // Discrete and a maximum of 1.
    QVERIFY(model.setProperty("valueList", QStringList {"a", "b"}));
    QCOMPARE(model.property("valueMode").toInt(), int(ValueModel::Discrete));
    QCOMPARE(model.property("maximum").toInt(), 1);
    QVERIFY(!model.setProperty("valueMode", int(ValueModel::Continous))); // read only
}

// Only the model is used, without widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestValueModel)
#include "tst_valuemodel.moc"
