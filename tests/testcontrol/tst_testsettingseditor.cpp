/*
 * Runs small changes through TestSettingsEditor and checks that apply() takes all of their steps
 * or none. The main test is driven by a table: each case records its steps on an editor, and the
 * outcome is compared with a snapshot of the settings, the contents of an in-memory store and the
 * signals seen by spies. For an applied change, the case edits a copy of the earlier snapshot into
 * the expected one, so side effects on other values show up as well. Two further tests cover the
 * order of the steps and the handling of phases that are already selected.
 */
#include "TestControlSupport.h"
#include "TestSettings.h"
#include "TestSettingsEditor.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <functional>

using namespace TestControl;
using TanDelta::evaluation::eEvalCriterions;
using TanDelta::evaluation::eInsulationType;

namespace {

// The values a change may touch, compared as one.
struct Picture
{
    eVoltageType type;
    long voltage;
    unsigned factor;
    unsigned long frequency;
    quint16 minutes;
    eVoltagePolarity polarity;
    bool limiter;
    eEvalCriterions criterion;
    eInsulationType insulation;

    // A field added to Picture must be added here and in toString() too; otherwise a difference in
    // it passes unnoticed or is missing from the failure text.
    bool operator==(const Picture &o) const
    {
        return type == o.type && voltage == o.voltage && factor == o.factor &&
               frequency == o.frequency && minutes == o.minutes && polarity == o.polarity &&
               limiter == o.limiter && criterion == o.criterion && insulation == o.insulation;
    }
};

// QCOMPARE finds this overload through the namespace of Picture and prints both sides with it when
// they differ. The enums appear as their numbers. Qt Test frees the returned buffer.
char *toString(const Picture &p)
{
    return QTest::toString(QStringLiteral("type %1 voltage %2 factor %3 frequency %4 minutes %5 "
                                          "polarity %6 limiter %7 criterion %8 insulation %9")
                                   .arg(int(p.type))
                                   .arg(p.voltage)
                                   .arg(p.factor)
                                   .arg(p.frequency)
                                   .arg(p.minutes)
                                   .arg(int(p.polarity))
                                   .arg(p.limiter)
                                   .arg(int(p.criterion))
                                   .arg(int(p.insulation)));
}

Picture pictureOf(const TestSettings &s)
{
    // The list fills the fields by position, so the getters must stand in the order in which
    // Picture declares its fields.
    return {s.getVoltageType(),        s.getVoltage(),
            s.getVoltageFactor(),      s.getFrequency(),
            s.getTestTimeMinutes(),    s.getVoltagePolarity(),
            s.getBurnCurrentLimiter(), s.getEvaluationCriterion(),
            s.getInsulationType()};
}

// One change and what it must leave: applied, or refused with the reason.
struct Case
{
    const char *name;
    // Only records steps; the test itself calls apply() afterwards.
    std::function<void(TestSettingsEditor &)> change;
    bool applied;
    // Compared word for word with the reason in the result; empty for a change that is applied.
    QString reason;
    // From the picture before the change to the one after it (applied only).
    std::function<void(Picture &)> expected;
};

// Built once on first use and shared by the data function and the test, so a row number means the
// same case in both.
const QList<Case> &cases()
{
    static const QList<Case> table = {
            {"several values taken whole",
             [](TestSettingsEditor &e) {
                 // The steps may be spread over several statements, since the editor collects them
                 // until apply().
                 e.frequency(100).testTime(30).polarity(eVoltagePolarity::Positive);
                 e.burnCurrentLimiter(true);
             },
             true, QString(),
             [](Picture &p) {
                 p.frequency = 100;
                 p.minutes = 30;
                 p.polarity = eVoltagePolarity::Positive;
                 p.limiter = true;
             }},
            {"a value the settings limit is taken, limited",
             [](TestSettingsEditor &e) { e.frequency(668).voltage(99000000); }, true, QString(),
             [](Picture &p) {
                 // Limiting is not a refusal: 668 is asked for and 667 kept, while the result
                 // still says applied and gives no reason.
                 p.frequency = 667;
                 p.voltage = 14142135; // the unit's highest peak voltage
             }},
            {"factor after the change's own FACTOR type",
             [](TestSettingsEditor &e) {
                 // The type step has to come first, because the factor step is checked against the
                 // type the change has reached by then.
                 e.voltageType(eVoltageType::FACTOR).voltage(5000000).voltageFactor(20);
             },
             true, QString(),
             [](Picture &p) {
                 p.type = eVoltageType::FACTOR;
                 p.factor = 20;
                 // 5000000 with factor 20 gives 10000000, so the factor counts in tenths: 20
                 // stands for 2.0.
                 p.voltage = 10000000; // U0 times the factor
             }},
            {"unknown duty cycle refuses the whole change",
             [](TestSettingsEditor &e) {
                 // Two valid steps come before the bad one, so the case fails if either of them is
                 // left behind in the settings.
                 e.testTime(30).polarity(eVoltagePolarity::Positive).dutyCycle(300);
             },
             false, QStringLiteral("Duty Cycle 300 currently not supported!"), nullptr},
            {"unknown voltage type refuses the voltage before it",
             [](TestSettingsEditor &e) { e.voltage(5000000).voltageType(eVoltageType(3)); }, false,
             QStringLiteral("Voltage type 3 unknown, ignored"), nullptr},
            {"factor outside the FACTOR type",
             [](TestSettingsEditor &e) { e.frequency(100).voltageFactor(20); }, false,
             QStringLiteral("Voltage factor 20 needs the voltage type FACTOR, ignored"), nullptr},
            {"factor after the change leaves the FACTOR type",
             [](TestSettingsEditor &e) {
                 // FACTOR was set earlier in this change but PEAK replaced it; what counts is the
                 // latest type, not whether FACTOR occurred.
                 e.voltageType(eVoltageType::FACTOR).voltageType(eVoltageType::PEAK);
                 e.voltageFactor(20);
             },
             false, QStringLiteral("Voltage factor 20 needs the voltage type FACTOR, ignored"),
             nullptr},
            {"unknown evaluation criterion",
             [](TestSettingsEditor &e) {
                 // Here the valid step precedes the unknown value; in the next case it follows it.
                 // Neither may be kept.
                 e.burnCurrentLimiter(true).evaluationCriterion(eEvalCriterions(77));
             },
             false, QStringLiteral("Evaluation criterion 77 unknown, ignored"), nullptr},
            {"unknown insulation type",
             [](TestSettingsEditor &e) { e.insulationType(eInsulationType(55)).frequency(100); },
             false, QStringLiteral("Insulation type 55 unknown, ignored"), nullptr},
    };
    return table;
}

} // namespace

class TestTestSettingsEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }
    // Runs before every test function and every data row. Without it, the count of log lines in
    // one row could include lines left by an earlier row.
    void init() { LogCapture::instance().clear(); }

    void changeIsAppliedOrRefusedWhole_data();
    void changeIsAppliedOrRefusedWhole();
    void stepsRunInTheOrderGiven();
    void phasesAlreadySelectedAreNotStoredAgain();
};

void TestTestSettingsEditor::changeIsAppliedOrRefusedWhole_data()
{
    // The row carries just an index, so Case with its std::function members need not be made known
    // to Qt's meta-type system.
    QTest::addColumn<int>("row");
    for (int i = 0; i < cases().size(); ++i)
        QTest::newRow(cases().at(i).name) << i;
}

// A change is taken whole (every value, each announced once) or refused
// whole (nothing of it stored, kept or announced), with the reason.
void TestTestSettingsEditor::changeIsAppliedOrRefusedWhole()
{
    QFETCH(int, row);
    const Case &c = cases().at(row);

    MemorySettingsStore store;
    OperatingModes modes;
    // Declared after the store and the modes whose addresses it receives, so it is destroyed
    // before them.
    TestSettings settings(nullptr, &store, &modes);
    settings.setHVIdentification(identification({16}));
    settings.changeOperatingMode(OperatingModes::OM_VlfRect);
    // Done before the snapshot is taken and the spies are attached, so that the effects of the
    // mode change are not counted as effects of the edit.
    runPending();

    const Picture before = pictureOf(settings);
    const auto storedBefore = store.defaults;
    QSignalSpy frequency(&settings, &TestSettings::frequencyChanged);
    QSignalSpy polarity(&settings, &TestSettings::voltagePolarityChanged);
    QSignalSpy limiter(&settings, &TestSettings::burnCurrentLimiterChanged);
    QSignalSpy voltage(&settings, &TestSettings::voltageChanged);
    QSignalSpy type(&settings, &TestSettings::voltageTypeChanged);
    QSignalSpy criterion(&settings, &TestSettings::evaluationCriterionChanged);
    QSignalSpy insulation(&settings, &TestSettings::cableInsulationChanged);
    QSignalSpy time(&settings, &TestSettings::testTimeChanged);

    // The expectation must be registered before apply() runs. It is limited to the duty cycle case
    // because Qt Test fails a test whose announced message never arrives.
    if (!c.applied && c.reason.startsWith(QLatin1String("Duty")))
        QTest::ignoreMessage(QtWarningMsg, qPrintable(c.reason));
    TestSettingsEditor editor(settings);
    c.change(editor);
    const TestSettingsEditor::Result result = editor.apply();

    QCOMPARE(result.applied, c.applied);
    QCOMPARE(bool(result), c.applied);
    QCOMPARE(result.reason, c.reason);
    if (!c.applied) {
        QCOMPARE(pictureOf(settings), before);
        QCOMPARE(store.defaults, storedBefore);
        // A value that was set and then put back would leave the snapshot equal but still raise a
        // count here.
        for (QSignalSpy *spy :
             {&frequency, &polarity, &limiter, &voltage, &type, &criterion, &insulation, &time})
            QCOMPARE(spy->count(), 0);
        // The settings' own refusals keep their log line.
        if (c.reason.contains(QLatin1String("unknown")))
            QCOMPARE(countLines(c.reason, QStringLiteral("TestSettings")), 1);
        // Refused cases have no expected function, and calling the empty std::function below would
        // throw.
        return;
    }
    // Starting from the earlier snapshot means that each field the case does not name must have
    // stayed as it was.
    Picture after = before;
    c.expected(after);
    QCOMPARE(pictureOf(settings), after);
    // Each value the change set is announced once.
    QCOMPARE(frequency.count(), after.frequency != before.frequency ? 1 : 0);
    QCOMPARE(polarity.count(), after.polarity != before.polarity ? 1 : 0);
    QCOMPARE(limiter.count(), after.limiter != before.limiter ? 1 : 0);
    QCOMPARE(type.count(), after.type != before.type ? 1 : 0);
    // The store must hold the limited number as text, for example "667" where 668 was asked for.
    if (after.frequency != before.frequency)
        QCOMPARE(store.value(QStringLiteral("VlfRect"), QStringLiteral("Frequency")),
                 QString::number(after.frequency));
    // The editor is used up: a second apply changes nothing.
    const int writes = store.writeCount();
    // The second apply() still reports success, but the write count must stand still.
    QVERIFY(editor.apply());
    QCOMPARE(store.writeCount(), writes);
}

// The steps are the setters' calls, in the caller's order: a voltage after
// a voltage range is the one kept, one before it is moved to the start
// voltage.
void TestTestSettingsEditor::stepsRunInTheOrderGiven()
{
    MemorySettingsStore store;
    OperatingModes modes;
    TestSettings settings(nullptr, &store, &modes);
    settings.setHVIdentification(identification({20}, 28284271));
    settings.changeOperatingMode(OperatingModes::OM_SheathTest);
    runPending();
    // Set before the spy exists, and before the ranges, whose start voltage depends on the ramp
    // mode.
    QVERIFY(TestSettingsEditor(settings).rampMode(eVoltageRampMode::RampManual).apply());

    QSignalSpy voltage(&settings, &TestSettings::voltageChanged);
    QVERIFY(TestSettingsEditor(settings).voltageRange(15000000).voltage(12000000).apply());
    QCOMPARE(settings.getVoltage(), 12000000L);
    QCOMPARE(voltage.count(), 2); // the range's start voltage, then the voltage

    // The steps of the first change reversed: the voltage is accepted, then the new range of
    // 16000000 replaces it with its start voltage.
    QVERIFY(TestSettingsEditor(settings).voltage(12000000).voltageRange(16000000).apply());
    QCOMPARE(settings.getVoltage(), 0L); // manual ramp: the range starts at 0
}

void TestTestSettingsEditor::phasesAlreadySelectedAreNotStoredAgain()
{
    MemorySettingsStore store;
    OperatingModes modes;
    TestSettings settings(nullptr, &store, &modes);
    settings.setHVIdentification(identification({16}));
    settings.changeOperatingMode(OperatingModes::OM_VlfRect);
    runPending();
    QVERIFY(TestSettingsEditor(settings).phases(5).apply());
    QCOMPARE(store.value(QStringLiteral("VlfRect"), QStringLiteral("Phases")), QStringLiteral("5"));

    // Plants a marker directly in the store, behind the settings' back. Another write of the
    // phases would replace it with "5", so its survival shows that nothing was written.
    store.put(QStringLiteral("VlfRect"), QStringLiteral("Phases"), QStringLiteral("x"));
    QVERIFY(TestSettingsEditor(settings).phases(5).apply());
    QCOMPARE(store.value(QStringLiteral("VlfRect"), QStringLiteral("Phases")), QStringLiteral("x"));
    QCOMPARE(settings.getPhases(), 5);
}

QTEST_GUILESS_MAIN(TestTestSettingsEditor)
#include "tst_testsettingseditor.moc"
