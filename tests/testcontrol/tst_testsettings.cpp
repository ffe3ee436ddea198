/*
 * Exercises TestSettings through a fake context, an in-memory store and a private operating-mode
 * table, so that a case can be set up without a device. Changes go in through TestSettingsEditor;
 * results are read back from getters, signal spies, stored texts and captured log lines. The usual
 * order is identification, then mode change, then runPending, because names and visibility come
 * from the identification and a mode's defaults load only once pending work has run. The last test
 * replaces the in-memory store with a real settings database to check that values outlive the
 * settings object that wrote them.
 */
#include "DBBase.h"
#include "ITestSettingsContext.h"
#include "TestControlSupport.h"
#include "TestDeviceRoot.h"
#include "TestSettings.h"
#include "TestSettingsEditor.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace TestControl;

namespace {

// Answers the questions TestSettings asks about its surroundings from plain public fields. A test
// can change a field between two calls, and the next query already sees the new value.
class FakeContext : public ITestSettingsContext
{
public:
    bool remote = false;
    bool allAvailable = false; // else: a test-boost mode only with a test boost
    // Modes listed here count as available whatever the test-boost state, because
    // isOperatingModeAvailable checks this set before its own rule.
    QSet<int> forced;
    // The first value shows up as the lowest voltage of modes 17 and 19 in the limit table. The
    // second lies above the 14142135 used as the unit's peak, so there the unit sets the upper
    // limit, not the test boost.
    QPair<int, int> testBoost {3000000, 40000000};
    // Records each phase selection passed on by the settings, in order, so a test can check the
    // last one and not just the getter.
    QList<int> selected;

    bool isRemoteControlled() const override { return remote; }
    bool isOperatingModeForced(int mode) override { return forced.contains(mode); }
    bool isOperatingModeAvailable(int mode, bool present) override
    {
        if (allAvailable || forced.contains(mode))
            return true;
        // Both sides are bools, so equality covers all four cases: 17 with a test boost gives true
        // == true and is offered, 16 without one gives false == false and is offered, while 17
        // without and 16 with a test boost are refused.
        return (mode == 17 || mode == 19) == present;
    }
    bool getDevelCosRectType() override { return false; }
    QPair<int, int> testBoostVoltageLimits() const override { return testBoost; }
    void selectPhases(int phases) override { selected << phases; }
};

// One set of test settings with its own operating-mode table and defaults.
struct Fixture
{
    // The settings receive pointers to the other three members, so those have to live at least as
    // long as the settings do.
    Fixture()
        : settings(&context, &store, &modes)
    { }

    // Makes the modes known and visible, then enters the mode and lets its
    // defaults load.
    void enter(int mode, std::initializer_list<int> supported, quint32 peak = 14142135,
               quint8 features = 0)
    {
        // The identification goes first because it decides which modes are visible and makes their
        // names known; the names in turn are the keys under which defaults are stored.
        settings.setHVIdentification(identification(supported, peak, features));
        settings.changeOperatingMode(OperatingModes::eOperatingMode(mode));
        // Changing the mode does not finish the load by itself. Without this call a test would
        // still read the values from before the change.
        runPending();
    }

    // Looks up the key under the name of the current mode, so it gives a mode's text only while
    // that mode is active. After a switch the same key refers to another mode's value.
    QString stored(const QString &key)
    {
        return store.value(modes.getName(settings.getOperatingMode()), key);
    }

    // Declaration order matters: members are constructed from top to bottom and destroyed in
    // reverse. With the settings last, the store, mode table and context exist before the settings
    // are built and are still there while they are destroyed.
    MemorySettingsStore store;
    OperatingModes modes;
    FakeContext context;
    TestSettings settings;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name without that ending, which then runs once per row.
class TestTestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests, so the log capture is in place before the first settings object
    // exists. init() runs before each test and each data row, which keeps the exact line counts
    // below independent of earlier cases.
    void initTestCase() { LogCapture::instance(); }
    void init() { LogCapture::instance().clear(); }

    void newInstanceHoldsTheBuiltInValues();
    void frequencyAndDutyCycle();
    void modeVoltageLimits_data();
    void modeVoltageLimits();
    void startAndHighestVoltage_data();
    void startAndHighestVoltage();
    void rmsVoltageIsStoredAsPeak();
    void leavingFactorTypeKeepsTheTestVoltage();
    void zeroDivisorsAreGuarded();
    void voltageStepsSignalTheStoredCount();
    void factorListText_data();
    void factorListText();
    void factorListIsNormalisedWhenSet();
    void visibilityFollowsTheIdentification();
    void groupsStayWithTheirModes_data();
    void groupsStayWithTheirModes();
    void neverUsedModesLoadTheFallbacks();
    void tanDeltaModeLoadsItsFallbacks();
    void cosRectModeRunsAtTheFixedFrequency();
    void unsupportedOrRemoteModeLoadsNothing();
    void leavingAllModesKeepsTheLastMode();
    void damagedDefaultsAreReplaced_data();
    void damagedDefaultsAreReplaced();
    void storedValuesComeBack();
    void defaultsLiveInTheSettingsDatabase();
};

// Checks the state before an identification or a mode change. These values differ from the
// fallbacks a mode loads: the test time is 60 here, but 0 after entering mode 22 or 44 with an
// empty store.
void TestTestSettings::newInstanceHoldsTheBuiltInValues()
{
    Fixture f;
    TestSettings &s = f.settings;
    QCOMPARE(s.getVoltageType(), eVoltageType::RMS);
    QCOMPARE(s.getVoltage(), 10000000L);
    QCOMPARE(s.getVoltageRange(), 10000000L);
    QCOMPARE(s.getTestTimeMinutes(), quint16(60));
    QCOMPARE(s.getFrequency(), 0UL);
    QCOMPARE(s.getVoltageFactor(), 10u); // the factor counts only in FACTOR type
    QCOMPARE(s.getPhases(), 7);
    QCOMPARE(s.getHVUnitControlFlag(), 1);
    QCOMPARE(s.getVoltagePolarity(), eVoltagePolarity::Negative);
    QCOMPARE(s.getVoltageSteps(), (unsigned char)3);
    QCOMPARE(s.getValuesPerVoltageStep(), (unsigned char)5);
    QVERIFY(s.getVoltageFactorList().isEmpty());
    QCOMPARE(s.getCurrentPhase(), -1);
    QCOMPARE(s.getTanDeltaStateword(), -1);
    QCOMPARE(s.getEffectiveTestTime(), stTestTime());
    QCOMPARE(s.getEffectiveFrequency(), 0L);
    QCOMPARE(s.getOperatingMode(), OperatingModes::OM_NoMode);
}

void TestTestSettings::frequencyAndDutyCycle()
{
    Fixture f;
    // The spy is attached before the first edit, so it sees the accepted request as well as the
    // limited one.
    QSignalSpy changed(&f.settings, &TestSettings::frequencyChanged);
    QCOMPARE(f.settings.getDutyCycle(), 250UL); // frequency 0

    TestSettingsEditor(f.settings).frequency(667).apply();
    QCOMPARE(countLines(QStringLiteral("INVALID FREQUENCY")), 0);
    // 667 is the highest value accepted here. 668 is brought down to 667, and the log line names
    // the value kept rather than the one requested.
    TestSettingsEditor(f.settings).frequency(668).apply();
    QCOMPARE(logLines(QStringLiteral("TestSettings")),
             QStringList {QStringLiteral("2 ERR TestSettings::setFrequencyToTest INVALID "
                                         "FREQUENCY IN MODE: 0\tFREQUENCY: 667")});
    QCOMPARE(f.settings.getFrequency(), 667UL);
    // Two requests, two signals: the second is sent although the frequency stays at 667, so a
    // control that showed 668 is told to go back.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).value<ulong>(), 667UL);

    TestSettingsEditor(f.settings).dutyCycle(333).apply();
    QCOMPARE(f.settings.getDutyCycle(), 333UL);
    // The expected warning has to be announced before the call that causes it; Qt Test also fails
    // the case if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "Duty Cycle 300 currently not supported!");
    QVERIFY(!TestSettingsEditor(f.settings).dutyCycle(300).apply());
    // Duty cycle and frequency share one value: setting the duty cycle to 333 made the frequency
    // 333, and the refused 300 leaves it there.
    QCOMPARE(f.settings.getFrequency(), 333UL);
}

void TestTestSettings::modeVoltageLimits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<quint16>>("factors");
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");

    const QVector<quint16> none;
    // The peak value of 10 kV RMS in millivolts: 10000000 times the square root of 2 is
    // 14142135.6, cut to a whole number.
    const int m = 14142135;
    QTest::newRow("plain mode") << 16 << none << 3 << 2000000 << m;
    QTest::newRow("cosine-rectangular: test boost") << 17 << none << 3 << 3000000 << m;
    QTest::newRow("DAC: test boost") << 19 << none << 3 << 3000000 << m;
    QTest::newRow("sheath test") << 20 << none << 3 << 0 << m;
    QTest::newRow("decay") << 32 << none << 3 << 0 << m;
    // With no levels the limits are those of a single 50 % level: the minimum 2000000 * 100 / 50 =
    // 4000000, and the maximum twice the unit's peak.
    QTest::newRow("step test without levels") << 22 << none << 3 << 4000000 << 2 * m;
    // Only the levels in use count. The lowest sets the minimum, 2000000 * 100 / 50 = 4000000, and
    // the highest of the first three, 150 %, sets the maximum, 14142135 * 100 / 150 = 9428090. The
    // 300 % entry has no effect.
    QTest::newRow("step test, three of six levels")
            << 22 << QVector<quint16> {50, 100, 150, 200, 250, 300} << 3 << 4000000
            << int(qint64(m) * 100 / 150);
    // With all levels below 100 % the set voltage may exceed the unit's peak, since it is never
    // put out in full: the maximum is 14142135 * 100 / 75 = 18856180. The 25 % level raises the
    // minimum to 2000000 * 100 / 25 = 8000000.
    QTest::newRow("step test, levels below U0")
            << 22 << QVector<quint16> {25, 75} << 2 << 8000000 << int(qint64(m) * 100 / 75);
}

void TestTestSettings::modeVoltageLimits()
{
    QFETCH(int, mode);
    QFETCH(QVector<quint16>, factors);
    QFETCH(int, levels);
    QFETCH(int, min);
    QFETCH(int, max);

    Fixture f;
    f.settings.setHVIdentification(identification({}));
    TestSettingsEditor(f.settings).voltageFactorList(factors).apply();
    TestSettingsEditor(f.settings)
            .voltageFactorList(factors)
            .apply(); // keeps the level count below
    // The count is set after the list because it is capped at the list's length, and a shorter
    // list set later would lower it again.
    TestSettingsEditor(f.settings).voltageSteps(unsigned(levels)).apply();
    QCOMPARE(f.settings.getModeVoltageLimits(mode), qMakePair(min, max));
}

void TestTestSettings::startAndHighestVoltage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("ramp");
    QTest::addColumn<long>("start");
    QTest::addColumn<long>("highest");

    // Set voltage 8 kV, range 5 kV, level factors 50 % and 100 %.
    QTest::newRow("plain mode") << 16 << false << 0 << 8000000L << 8000000L;
    QTest::newRow("DAC, automatic ramp") << 19 << false << 0 << 5000000L << 5000000L;
    QTest::newRow("DAC, manual ramp") << 19 << false << 1 << 0L << 5000000L;
    QTest::newRow("DAC, remote") << 19 << true << 0 << 0L << 5000000L;
    QTest::newRow("sheath test, automatic ramp") << 20 << false << 0 << 5000000L << 5000000L;
    QTest::newRow("sheath test, ramp off") << 20 << false << 2 << 0L << 5000000L;
    QTest::newRow("sheath test, remote") << 20 << true << 0 << 8000000L << 5000000L;
    // The step test takes both results from its levels and ignores the 5 kV range: 50 % of 8 kV
    // gives the start of 4000000, 100 % gives the highest of 8000000.
    QTest::newRow("step test: its levels") << 22 << false << 0 << 4000000L << 8000000L;
}

void TestTestSettings::startAndHighestVoltage()
{
    QFETCH(int, mode);
    QFETCH(bool, remote);
    QFETCH(int, ramp);
    QFETCH(long, start);
    QFETCH(long, highest);

    Fixture f;
    // PEAK is chosen before the voltages are set, so that 8000000 is kept as given. As an RMS
    // value it would be scaled by the square root of 2 and the expected numbers would not hold.
    TestSettingsEditor(f.settings).voltageType(eVoltageType::PEAK).apply();
    TestSettingsEditor(f.settings).rampMode(eVoltageRampMode(ramp)).apply();
    TestSettingsEditor(f.settings).voltageRange(5000000).apply();
    TestSettingsEditor(f.settings).voltageFactorList({50, 100}).apply();
    TestSettingsEditor(f.settings).voltage(8000000).apply();
    f.context.remote = remote;
    // Not listed by the unit: entering the mode loads no defaults.
    f.settings.changeOperatingMode(OperatingModes::eOperatingMode(mode));
    runPending();
    QCOMPARE(f.settings.getStartVoltage(), start);
    QCOMPARE(f.settings.getMaxTestVoltage(), highest);
}

void TestTestSettings::rmsVoltageIsStoredAsPeak()
{
    Fixture f;
    f.enter(22, {22});
    QCOMPARE(f.settings.getVoltageType(), eVoltageType::RMS);
    TestSettingsEditor(f.settings).voltage(5000000).apply();
    // 5000000 times the square root of 2 is 7071067.8, so the result is rounded, not cut. The
    // store receives the same peak number, which means a reader of the stored text must not scale
    // it again.
    QCOMPARE(f.settings.getVoltage(), 7071068L);
    QCOMPARE(f.stored(QStringLiteral("Voltage")), QStringLiteral("7071068"));
}

void TestTestSettings::leavingFactorTypeKeepsTheTestVoltage()
{
    Fixture f;
    // A peak of 80000000 leaves room for U0 times the factor, so no limit interferes with the
    // first half of this test.
    f.settings.setHVIdentification(identification({}, 80000000));
    TestSettingsEditor(f.settings).voltageType(eVoltageType::FACTOR).apply();
    TestSettingsEditor(f.settings).voltage(10000000).apply();
    TestSettingsEditor(f.settings).voltageFactor(30).apply();
    // The factor counts in tenths: 10000000 * 30 / 10 = 30000000.
    QCOMPARE(f.settings.getVoltage(), 30000000L);

    QSignalSpy voltage(&f.settings, &TestSettings::voltageChanged);
    // Leaving FACTOR type folds the factor into the voltage. The product becomes the set voltage
    // and the factor returns to 10, that is 1.0; if it stayed at 30, going back to FACTOR type
    // would multiply by three a second time.
    TestSettingsEditor(f.settings).voltageType(eVoltageType::PEAK).apply();
    QCOMPARE(f.settings.getVoltage(), 30000000L);
    QCOMPARE(f.settings.getVoltageFactor(), 10u);
    QCOMPARE(voltage.count(), 1);

    // The same switch with U0 times the factor above the unit: clamped.
    Fixture g;
    g.settings.setHVIdentification(identification({}, 20000000));
    TestSettingsEditor(g.settings).voltageType(eVoltageType::FACTOR).apply();
    TestSettingsEditor(g.settings).voltage(10000000).apply();
    TestSettingsEditor(g.settings).voltageFactor(20).apply();
    TestSettingsEditor(g.settings).voltageType(eVoltageType::PEAK).apply();
    QCOMPARE(g.settings.getVoltage(), 20000000L);
}

// A set voltage of 0 (possible in the sheath test, whose minimum is 0) must
// not be divided by when the factor is limited; a factor of 0 is never kept.
void TestTestSettings::zeroDivisorsAreGuarded()
{
    Fixture f;
    f.enter(20, {20});
    TestSettingsEditor(f.settings).voltageType(eVoltageType::FACTOR).apply();
    TestSettingsEditor(f.settings).voltage(0).apply();
    QCOMPARE(f.settings.getSetVoltage(), 0L);
    // A factor of 0 is raised to 1, the smallest step, so later code can divide by it.
    TestSettingsEditor(f.settings).voltageFactor(0).apply();
    QCOMPARE(f.settings.getVoltageFactor(), 1u);
    // With a voltage of 0 no upper limit for the factor can be worked out, so 25 is taken as it
    // is.
    TestSettingsEditor(f.settings).voltageFactor(25).apply();
    QCOMPARE(f.settings.getVoltageFactor(), 25u);
    TestSettingsEditor(f.settings).voltage(1000000).apply();
    // The factor accepted while the voltage was 0 takes effect as soon as there is a voltage:
    // 1000000 * 25 / 10 = 2500000.
    QCOMPARE(f.settings.getVoltage(), 2500000L);
}

void TestTestSettings::voltageStepsSignalTheStoredCount()
{
    Fixture f;
    TestSettingsEditor(f.settings).voltageFactorList({50, 100, 150, 200, 250, 300}).apply();
    // Attached after the list is set, so that only the signal of the request for 10 steps is
    // counted.
    QSignalSpy steps(&f.settings, &TestSettings::voltageStepsChanged);
    TestSettingsEditor(f.settings).voltageSteps(10).apply();
    QCOMPARE(f.settings.getVoltageSteps(), (unsigned char)6);
    QCOMPARE(steps.count(), 1);
    // The signal carries 6, the number of levels in the list, and not the 10 asked for. A listener
    // may therefore use the argument without reading the getter.
    QCOMPARE(steps.at(0).at(0).value<unsigned char>(), (unsigned char)6);

    // A shorter list lowers the count, again signalled as kept.
    TestSettingsEditor(f.settings).voltageFactorList({50, 100}).apply();
    QCOMPARE(f.settings.getVoltageSteps(), (unsigned char)2);
    QCOMPARE(steps.last().at(0).value<unsigned char>(), (unsigned char)2);
}

void TestTestSettings::factorListText_data()
{
    QTest::addColumn<QVector<quint16>>("factors");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<quint16>>("decoded");

    // Each factor becomes one character for its multiple of 25. 20 / 25 gives 0 and the text 0, 50
    // gives 2, and 1600 gives 64, which is past the last letter and is written as #. Both 0 and #
    // decode to 0, so raw values outside the range do not survive the round trip.
    QTest::newRow("stored form of raw values")
            << QVector<quint16> {20, 50, 1600} << "02#" << QVector<quint16> {0, 50, 0};
    // The edges of the alphabet: 225 / 25 = 9 is the last digit, 250 gives 10 and A, 875 gives 35
    // and Z, 900 gives 36 and a, and 1525 gives 61 and z, the highest factor a character can stand
    // for.
    QTest::newRow("digits and both letter ranges")
            << QVector<quint16> {225, 250, 875, 900, 1525} << "9AZaz"
            << QVector<quint16> {225, 250, 875, 900, 1525};
    // The division drops the remainder: 74 / 25 gives 2 and comes back as 50, 101 gives 4 and
    // comes back as 100.
    QTest::newRow("rounded down") << QVector<quint16> {74, 101} << "24"
                                  << QVector<quint16> {50, 100};
}

void TestTestSettings::factorListText()
{
    QFETCH(QVector<quint16>, factors);
    QFETCH(QString, text);
    QFETCH(QVector<quint16>, decoded);
    QCOMPARE(TestSettings::encodeFactorList(factors), text);
    QCOMPARE(TestSettings::decodeFactorList(text), decoded);
}

// What is kept in memory is what the stored text gives back: no factor of 0,
// none above what the text can carry.
void TestTestSettings::factorListIsNormalisedWhenSet()
{
    Fixture f;
    f.enter(22, {22});
    TestSettingsEditor(f.settings).voltageFactorList({20, 50, 1600, 101}).apply();
    // Setting a list first brings it into the range the text can hold: 20 is raised to 25, 1600 is
    // lowered to 1525 and 101 is rounded down to 100. The plain encoder does not do this, which is
    // why its own test sees 0 and # for such values.
    const QVector<quint16> kept {25, 50, 1525, 100};
    QCOMPARE(f.settings.getVoltageFactorList(), kept);
    QCOMPARE(f.stored(QStringLiteral("VoltageFactorList")), QStringLiteral("12z4"));
    QCOMPARE(TestSettings::decodeFactorList(f.stored(QStringLiteral("VoltageFactorList"))), kept);
}

void TestTestSettings::visibilityFollowsTheIdentification()
{
    Fixture f;
    // The unit lists 16 and 20 but not 21, which gives one visible and one hidden mode to compare.
    f.enter(20, {16, 20});
    QCOMPARE(f.settings.getOperatingMode(), OperatingModes::OM_SheathTest);
    QVERIFY(f.modes.isVisible(16));
    QVERIFY(!f.modes.isVisible(21));
    QVERIFY(f.modes.getFunctions(20, 0)->isEnabled(OpModeFunctions::Ramp));
    // The burn-mode rows need feature bit 2.
    QVERIFY(!f.modes.getFunctions(16, 0)->isEnabled(OpModeFunctions::BurnMode));
    f.settings.setHVIdentification(
            identification({16, 20}, 14142135, stHVIdentification::FeatureBurnMode));
    QVERIFY(f.modes.getFunctions(16, 0)->isEnabled(OpModeFunctions::BurnMode));

    // Passing false leaves the current mode in place; the call with true at the end of this test
    // finishes with no mode.
    f.settings.communicationDown(false);
    QCOMPARE(f.settings.getOperatingMode(), OperatingModes::OM_SheathTest);

    // A test-boost mode is shown only with a test boost, the others only
    // without one; the current mode, no longer offered, is left.
    f.settings.setHVIdentification(identification({16, 19, 20}));
    QVERIFY(!f.modes.isVisible(19));
    f.settings.TestBoostDetected(true);
    QVERIFY(f.modes.isVisible(19));
    QVERIFY(!f.modes.isVisible(16));
    QCOMPARE(f.settings.getOperatingMode(), OperatingModes::OM_NoMode);

    f.enter(16, {16});
    f.settings.communicationDown(true);
    QCOMPARE(f.settings.getOperatingMode(), OperatingModes::OM_NoMode);
}

// The groups shown after the unit is identified and the test boost evaluated
// again, as happens at every start of the HV unit and whenever a test boost
// comes or goes: exactly those that hold a visible mode, never the root of
// the hidden groups (59).
void TestTestSettings::groupsStayWithTheirModes_data()
{
    QTest::addColumn<QList<int>>("supported");
    QTest::addColumn<bool>("allWithBoost");
    QTest::addColumn<QList<bool>>("boosts"); // evaluations after the identification
    QTest::addColumn<QList<int>>("groups");
    // The expected groups are in ascending order, because the test collects them by counting the
    // mode number upwards.
    QTest::newRow("sine unit identified") << QList<int> {21, 22, 23} << false << QList<bool> {}
                                          << QList<int> {2, 7, 8, 9, 13, 14};
    QTest::newRow("sine unit identified again")
            << QList<int> {21, 22, 23} << false << QList<bool> {false, false}
            << QList<int> {2, 7, 8, 9, 13, 14};
    QTest::newRow("DC unit identified again")
            << QList<int> {18} << false << QList<bool> {false} << QList<int> {2, 13};
    QTest::newRow("sheath unit identified again")
            << QList<int> {20, 44} << false << QList<bool> {false} << QList<int> {2, 5, 14};
    // Here the context allows all modes with or without a test boost, so attaching and removing
    // one must leave the groups unchanged.
    QTest::newRow("every mode allowed, evaluated again")
            << QList<int> {16, 17, 18, 19} << true << QList<bool> {true, false}
            << QList<int> {2, 7, 8, 9, 13, 14};
    // The test boost hides 16 and shows 17, so only the groups above 17 remain. In the next row it
    // is removed again, and the groups of 16 must return in full.
    QTest::newRow("test boost attached")
            << QList<int> {16, 17} << false << QList<bool> {true} << QList<int> {2, 7, 13};
    QTest::newRow("test boost taken off")
            << QList<int> {16, 17} << false << QList<bool> {true, false}
            << QList<int> {2, 7, 8, 9, 13, 14};
}

void TestTestSettings::groupsStayWithTheirModes()
{
    QFETCH(QList<int>, supported);
    QFETCH(bool, allWithBoost);
    QFETCH(QList<bool>, boosts);
    QFETCH(QList<int>, groups);
    Fixture f;
    f.context.allAvailable = allWithBoost;
    stHVIdentification id;
    // The supported modes form a bit mask with one bit per mode number. The 1 has to be 64 bits
    // wide before the shift: the rows go up to mode 44, and shifting a 32-bit value that far is
    // undefined.
    for (int mode : supported)
        id.supportedModes |= quint64(1) << mode;
    f.settings.setHVIdentification(id);
    for (bool boost : boosts)
        f.settings.TestBoostDetected(boost);
    QList<int> shown;
    // Starts at 1 because 0 stands for no mode. The non-empty path separates groups from the modes
    // themselves, which are visible too but are not part of the expected list.
    for (int mode = 1; mode < OperatingModes::ModeCount; ++mode)
        if (f.modes.isVisible(mode) && !f.modes.getPath(mode).isEmpty())
            shown << mode;
    QCOMPARE(shown, groups);
}

void TestTestSettings::neverUsedModesLoadTheFallbacks()
{
    Fixture f;
    // The limiter is switched on first and the spy attached afterwards, so the one signal counted
    // comes from the load switching it off.
    TestSettingsEditor(f.settings).burnCurrentLimiter(true).apply();
    QSignalSpy limiter(&f.settings, &TestSettings::burnCurrentLimiterChanged);
    f.enter(44, {44});
    QCOMPARE(f.settings.getPhases(), 7);
    // Loading also hands the phases to the context; the getter alone would not show that.
    QCOMPARE(f.context.selected.last(), 7);
    QVERIFY(!f.settings.getBurnCurrentLimiter());
    QCOMPARE(limiter.count(), 1);
    QCOMPARE(f.settings.getVoltageType(), eVoltageType::PEAKRMS);
    QCOMPARE(f.settings.getFrequency(), 250UL); // the mode has a duty cycle
    QCOMPARE(f.settings.getTestTimeMinutes(), quint16(0));
    // Loading writes the normalised values back.
    QCOMPARE(f.stored(QStringLiteral("Frequency")), QStringLiteral("250"));
    // The last mode is kept as its number and its name, separated by a bar.
    QCOMPARE(f.store.value(QStringLiteral("General"), QStringLiteral("LastOpMode")),
             QStringLiteral("44|SheathPinpointing"));
    QCOMPARE(countLines(QStringLiteral("Entering operating mode: SheathPinpointing")), 1);
}

void TestTestSettings::tanDeltaModeLoadsItsFallbacks()
{
    Fixture f;
    // A new instance already has frequency 0. Setting 100 first makes the 0 below proof that the
    // load replaced it.
    TestSettingsEditor(f.settings).frequency(100).apply();
    f.enter(22, {22});
    QCOMPARE(f.settings.getVoltageFactorList(), TestSettings::defaultFactorList());
    QCOMPARE(f.settings.getFrequency(), 0UL);
    QCOMPARE(f.settings.getTestTimeMinutes(), quint16(0));
    QCOMPARE(f.settings.getTanDeltaStateword(), 16);
    QCOMPARE(f.settings.getEvaluationCriterion(), TanDelta::evaluation::IEEE2013);
    QCOMPARE(f.settings.getInsulationType(), TanDelta::evaluation::Mixed);
    QCOMPARE(f.settings.getVoltageType(), eVoltageType::RMS);
    QCOMPARE(f.stored(QStringLiteral("PhasesUsed")), QStringLiteral("16"));
}

void TestTestSettings::cosRectModeRunsAtTheFixedFrequency()
{
    Fixture f;
    // Mode 17 is normally offered only with a test boost, and this test attaches none.
    f.context.allAvailable = true;
    // The stored 50 must lose against the fixed value. The limits of 100 to 100 leave a single
    // choice, so the frequency becomes 100.
    f.store.put(QStringLiteral("VlfCosRect"), QStringLiteral("Frequency"), QStringLiteral("50"));
    f.enter(17, {17}, 14142135, stHVIdentification::FeatureCosRectType2);
    QCOMPARE(f.settings.getFrequency(), 100UL);
    QCOMPARE(f.settings.getVLFCosRectType(), 2);
    QCOMPARE(f.settings.getFrequencyLimits(17), qMakePair(100, 100));
}

// A test boost that comes and goes takes the mode away and back: the mode
// restored afterwards is the last one chosen, not "No mode".
void TestTestSettings::leavingAllModesKeepsTheLastMode()
{
    Fixture f;
    f.enter(16, {16});
    // Mode 0 is entered like any other, but the entry for the last mode still names 16 afterwards.
    f.enter(0, {16});
    QCOMPARE(int(f.settings.getOperatingMode()), 0);
    QCOMPARE(f.store.value(QStringLiteral("General"), QStringLiteral("LastOpMode")),
             QStringLiteral("16|VlfRect"));
    QCOMPARE(countLines(QStringLiteral("Leaving all operating modes")), 1);
}

void TestTestSettings::unsupportedOrRemoteModeLoadsNothing()
{
    {
        Fixture f;
        // Two conditions are needed to load defaults: the unit lists the mode, and the settings
        // are not under remote control. This block breaks the first and the next block the second;
        // in both, the mode is still entered and remembered as the last one.
        f.context.forced.insert(21); // shown, though the unit does not list it
        // The stored 1 differs from the built-in 7, so an unwanted load would show in the phases.
        f.store.put(QStringLiteral("VlfWavor"), QStringLiteral("Phases"), QStringLiteral("1"));
        QSignalSpy mode(&f.settings, &TestSettings::operatingModeChanged);
        f.enter(21, {16});
        QCOMPARE(mode.count(), 1);
        QCOMPARE(f.store.value(QStringLiteral("General"), QStringLiteral("LastOpMode")),
                 QStringLiteral("21|VlfWavor"));
        QCOMPARE(f.settings.getPhases(), 7);
        QCOMPARE(logLines(QStringLiteral("TestSettings")), QStringList());
    }
    {
        Fixture f;
        f.context.remote = true;
        f.store.put(QStringLiteral("VlfRect"), QStringLiteral("Phases"), QStringLiteral("1"));
        f.enter(16, {16});
        QCOMPARE(f.store.value(QStringLiteral("General"), QStringLiteral("LastOpMode")),
                 QStringLiteral("16|VlfRect"));
        QCOMPARE(f.settings.getPhases(), 7);
        // Taken after the mode change, which itself writes the last mode. From here on edits made
        // under remote control must not reach the store, so the defaults of the local user stay as
        // they were.
        const int writes = f.store.writeCount();
        TestSettingsEditor(f.settings).voltage(5000000).apply();
        TestSettingsEditor(f.settings).phases(3).apply();
        QCOMPARE(f.store.writeCount(), writes);
    }
}

void TestTestSettings::damagedDefaultsAreReplaced_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("property");
    // One wide integer type serves all the properties; enumerations are compared by their number.
    QTest::addColumn<qlonglong>("expected");

    QTest::newRow("negative phases") << 16 << "Phases"
                                     << "-3"
                                     << "phases" << 7LL;
    QTest::newRow("unknown phase bits") << 16 << "Phases"
                                        << "4096"
                                        << "phases" << 7LL;
    QTest::newRow("test time beyond the unit") << 16 << "TestTime"
                                               << "99999"
                                               << "minutes" << 90LL;
    // Unreadable text ends at the lowest voltage of the mode, the same 2000000 that the limit
    // table gives for mode 16.
    QTest::newRow("voltage not a number: raised to the minimum") << 16 << "Voltage"
                                                                 << "12kV"
                                                                 << "voltage" << 2000000LL;
    QTest::newRow("unknown voltage type") << 21 << "VoltageType"
                                          << "3"
                                          << "type" << 2LL;
    QTest::newRow("unknown polarity") << 18 << "Polarity"
                                      << "5"
                                      << "polarity" << 1LL;
    QTest::newRow("range beyond the unit") << 32 << "VoltageRange"
                                           << "999999999"
                                           << "range" << 14142135LL;
    QTest::newRow("unknown criterion") << 22 << "EvaluationCriterion"
                                       << "7"
                                       << "criterion" << 0LL;
    QTest::newRow("criterion not a number") << 22 << "EvaluationCriterion"
                                            << "x"
                                            << "criterion" << 0LL;
    QTest::newRow("unknown insulation") << 22 << "InsulationType"
                                        << "-1"
                                        << "insulation" << 0LL;
    QTest::newRow("no values per level") << 22 << "ValuesPerLevel"
                                         << "0"
                                         << "values" << 5LL;
    // One bad character discards the whole list, not just its entry. The expected 6 is a marker
    // that the test sets when the list equals the default one.
    QTest::newRow("factor list with unreadable characters") << 22 << "VoltageFactorList"
                                                            << "2#4"
                                                            << "factors" << 6LL;
    // The ceiling follows the step-test rule of the limit table with 150 % as the highest level in
    // use: 14142135 * 100 / 150 = 9428090.
    QTest::newRow("step-test voltage beyond the unit")
            << 22 << "Voltage"
            << "999999999"
            << "voltage"
            // Highest of the first three default levels (9428090 mV peak); the
            // level count passes the voltage once through its RMS value,
            // 6666666 mV, which reads back as 9428089 mV.
            << 9428089LL;
}

void TestTestSettings::damagedDefaultsAreReplaced()
{
    QFETCH(int, mode);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, property);
    QFETCH(qlonglong, expected);

    Fixture f;
    // The mode's name is known once the mode has been shown.
    f.settings.setHVIdentification(identification({mode}));
    f.store.put(f.modes.getName(mode), key, text);
    // Drops what the identification logged, so the counts at the end cover only the load of the
    // damaged value.
    LogCapture::instance().clear();
    f.settings.changeOperatingMode(OperatingModes::eOperatingMode(mode));
    runPending();

    // No row expects -1, so a property name that matches none of the branches fails the
    // comparison.
    qlonglong actual = -1;
    if (property == "phases")
        actual = f.settings.getPhases();
    else if (property == "minutes")
        actual = f.settings.getTestTimeMinutes();
    else if (property == "voltage")
        actual = mode == 22 ? f.settings.getSetVoltage() : f.settings.getVoltage();
    else if (property == "type")
        actual = int(f.settings.getVoltageType());
    else if (property == "polarity")
        actual = int(f.settings.getVoltagePolarity());
    else if (property == "range")
        actual = f.settings.getVoltageRange();
    else if (property == "criterion")
        actual = f.settings.getEvaluationCriterion();
    else if (property == "insulation")
        actual = f.settings.getInsulationType();
    else if (property == "values")
        actual = f.settings.getValuesPerVoltageStep();
    else if (property == "factors")
        actual = f.settings.getVoltageFactorList() == TestSettings::defaultFactorList() ? 6 : 0;
    QCOMPARE(actual, expected);

    int warnings = 0;
    for (const QString &line : logLines(QStringLiteral("TestSettings"))) {
        // The key is compared without regard to case, so the message may spell the value's name
        // differently from the store. Requiring the key keeps warnings about other values out of
        // the count.
        if (line.startsWith(QStringLiteral("3 WARN")) && line.contains(key, Qt::CaseInsensitive))
            ++warnings;
    }
    // Exactly one line names the damaged value (the step-test voltage's line
    // names its limits rather than its key).
    if (key == QLatin1String("Voltage") && mode == 22)
        QCOMPARE(countLines(QStringLiteral("outside"), QStringLiteral("TestSettings")), 1);
    else
        QCOMPARE(warnings, 1);
}

void TestTestSettings::storedValuesComeBack()
{
    Fixture f;
    // Both modes are listed by the unit, so going to the sheath test and back loads defaults each
    // time.
    f.enter(16, {16, 20});
    TestSettingsEditor(f.settings).voltage(8000000).apply();
    TestSettingsEditor(f.settings).testTime(30).apply();
    TestSettingsEditor(f.settings).phases(3).apply();
    TestSettingsEditor(f.settings).frequency(50).apply();
    // The sheath test loads its own values over the current ones. What is read after the return
    // must therefore come from the store and cannot simply be left over in memory.
    f.settings.changeOperatingMode(OperatingModes::OM_SheathTest);
    runPending();
    f.settings.changeOperatingMode(OperatingModes::OM_VlfRect);
    runPending();
    QCOMPARE(f.settings.getVoltage(), 8000000L);
    QCOMPARE(f.settings.getTestTimeMinutes(), quint16(30));
    QCOMPARE(f.settings.getPhases(), 3);
    QCOMPARE(f.settings.getFrequency(), 50UL);
    // The settings accept their own stored texts: reading them back causes no complaint about an
    // unusable value.
    QCOMPARE(countLines(QStringLiteral("not usable")), 0);
}

// Without a store of its own the settings use the registered settings
// database's table of default values.
void TestTestSettings::defaultsLiveInTheSettingsDatabase()
{
    TestDeviceRoot root;
    // The directory and the application name are set up before the database is opened.
    root.mkdir(QStringLiteral("/appdata"));
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    DBBase db;
    QVERIFY(db.isOpen());
    setDBBase(&db);
    {
        OperatingModes modes;
        FakeContext context;
        // The null store makes the settings turn to the registered database, so setDBBase has to
        // come before this.
        TestSettings settings(&context, nullptr, &modes);
        settings.setHVIdentification(identification({16}));
        settings.changeOperatingMode(OperatingModes::OM_VlfRect);
        runPending();
        TestSettingsEditor(settings).voltage(7000000).apply();
        QCOMPARE(db.getDefaultValue(QStringLiteral("VlfRect"), QStringLiteral("Voltage")),
                 QStringLiteral("7000000"));
        QCOMPARE(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("LastOpMode")),
                 QStringLiteral("16|VlfRect"));
    }
    {
        OperatingModes modes;
        // New objects with an empty mode table share nothing with the first block except the
        // database, so the 7000000 can only come from there. The context is null as well, and mode
        // 16 can still be entered and loaded.
        TestSettings settings(nullptr, nullptr, &modes);
        settings.setHVIdentification(identification({16}));
        settings.changeOperatingMode(OperatingModes::OM_VlfRect);
        runPending();
        QCOMPARE(settings.getVoltage(), 7000000L);
    }
    // The database is a local object, so it is unregistered before it is destroyed; otherwise the
    // registered pointer would dangle. The settings that used it are already gone, as their blocks
    // have ended.
    setDBBase(nullptr);
}

// Runs the tests with a QCoreApplication, which gives an event loop without needing a display. The
// moc file is included below because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestTestSettings)
#include "tst_testsettings.moc"
