/*
 * Takes the tan delta series of DataModell through its states, one phase after another. The state
 * is one word: the upper four bits hold idle (0x10), running (0x20), pending (0x40) or finished
 * (0x80), the lower ones a bit for the phase. startTanDeltaPhase() moves to running; the end of
 * the test time or advanceTanDeltaPhase() then moves to pending or finished, and a phase that
 * ended well leaves its levels in the summary. The tests read the results back from the word and
 * from the fixture's store and summary.
 */
#include "DataModelFixture.h"
#include "TestData.h"

#include <QtTest/QtTest>

using namespace TestControl;

namespace {

// One phase's measuring: a live sample and three periods with a tan delta.
void measure(DataModell &dm, quint32 tanDelta)
{
    stMeasurementValues sample;
    sample.voltage = 1000;
    dm.addMeasurementValues(sample);
    // Three equal values give a mean of exactly tanDelta, so a phase can be recognised by its
    // mean.
    for (int i = 0; i < 3; ++i) {
        stPeriodicMeasurementValues period;
        period.voltage = 5000000;
        period.tanDelta = tanDelta;
        dm.getTestData()->addPeriodicMeasurementValues(period);
    }
}

} // namespace

class TestTanDeltaPhases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }
    void init() { LogCapture::instance().clear(); }

    void seriesOverTwoPhases();
    void singlePhase();
    void noPhaseSelected();
    void advanceWithoutARunningPhaseResets();
    void cancelledPhaseLeavesNoSummary();
    void valuesOfEachPhase();
    void invalidWordsAreDropped();
    void otherModesHaveNoSeries();
};

void TestTanDeltaPhases::seriesOverTwoPhases()
{
    DataModelFixture f;
    f.enter(22, {22});
    DataModell &dm = f.dm();
    dm.setPhases(5); // L1 and L3
    QVERIFY(dm.tanDeltaPhases()->isTanDeltaIdle());
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaNextPhase(), 0);

    QCOMPARE(dm.tanDeltaPhases()->startTanDeltaPhase(), 0);
    // 0x20 for running plus 0x01 for L1. Phases are counted from 0, so L1 is 0 and L3 is 2 with
    // the bit 0x04.
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaStateword(), 0x21);
    QCOMPARE(dm.settingsView()->getCurrentPhase(), 0);
    measure(dm, 4000);
    // The phase's time is up in a running test: its result is 1 (the event
    // names it only within a test's course, which this fixture does not
    // run), then the series moves on.
    QVERIFY(dm.setTestResult(1));
    dm.receiveAppEvent(eAppEvent::TestTimeUp);
    QCOMPARE(dm.getTestResult(), 1);
    // 0x40 for pending plus 0x04: the word already names the phase to be measured next, L3, not
    // the one just finished.
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaStateword(), 0x44);
    QVERIFY(dm.tanDeltaPhases()->isTanDeltaPhasePending());
    QCOMPARE(f.tanDelta.summary.value(0).size(), 1);
    QCOMPARE(f.tanDelta.summary.value(0).first().mean, 4000u);
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaNextPhase(), 2);
    // The word is kept as decimal text, so 0x44 is stored as 68.
    QCOMPARE(f.store.value(QStringLiteral("TanDeltaStepTest"), QStringLiteral("PhasesUsed")),
             QStringLiteral("68"));

    // Values of L1 and L3 in one level would average 4500 instead of 5000, so the data of L1 goes
    // first.
    dm.getTestData()->resetTestData();
    QCOMPARE(dm.tanDeltaPhases()->startTanDeltaPhase(), 2); // the pending phase, no new series
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaStateword(), 0x24);
    QCOMPARE(f.tanDelta.summaryResets, 1); // only the one of entering the mode
    measure(dm, 5000);
    dm.receiveAppEvent(eAppEvent::TestTimeUp);
    // No selected phase is left after L3, so the word turns to finished (0x80) and keeps the bit
    // of the last phase.
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaStateword(), 0x84);
    QVERIFY(dm.tanDeltaPhases()->isTanDeltaFinished());
    QCOMPARE(countLines(QStringLiteral("tdStateword: 0x84"), QStringLiteral("DataModell")), 1);
    QCOMPARE(f.tanDelta.summary.value(2).first().mean, 5000u);

    // A start after the end begins a new series and cleans the stored data.
    f.store.put(QStringLiteral("TanDelta"), QStringLiteral("FileName"), QStringLiteral("a.td"));
    QCOMPARE(dm.tanDeltaPhases()->startTanDeltaPhase(), 0);
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaStateword(), 0x21);
    QVERIFY(f.tanDelta.summary.isEmpty());
    QCOMPARE(f.store.value(QStringLiteral("TanDelta"), QStringLiteral("FileName")), QString());
    QVERIFY(countLines(QStringLiteral("Perform tanDelta data cleanup!")) > 0);
}

void TestTanDeltaPhases::singlePhase()
{
    DataModelFixture f;
    f.enter(22, {22});
    f.dm().setPhases(2);
    QCOMPARE(f.dm().tanDeltaPhases()->startTanDeltaPhase(), 1);
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), 0x22);
    // With L2 alone there is no pending step: 0x22 goes straight to 0x82. The next phase is then
    // L2 again, the first one of a new series.
    QVERIFY(f.dm().tanDeltaPhases()->advanceTanDeltaPhase());
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), 0x82);
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaNextPhase(), 1);
}

void TestTanDeltaPhases::noPhaseSelected()
{
    DataModelFixture f;
    f.enter(22, {22});
    f.dm().setPhases(0);
    // Set to a real phase first, so that the -1 below shows that the refused start cleared it.
    f.dm().runValues()->setCurrentPhase(1);
    QCOMPARE(f.dm().tanDeltaPhases()->startTanDeltaPhase(), -1);
    QCOMPARE(f.dm().settingsView()->getCurrentPhase(), -1);
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), 16);
}

void TestTanDeltaPhases::advanceWithoutARunningPhaseResets()
{
    DataModelFixture f;
    f.enter(22, {22});
    f.dm().tanDeltaPhases()->setTanDeltaStateword(0x44);
    // Entering the mode has already reset the summary, so the count is taken here and compared by
    // its difference. 0x44 is pending, which leaves no running phase to end: the call returns
    // false and the word falls back to idle, 16.
    const int resets = f.tanDelta.summaryResets;
    QVERIFY(!f.dm().tanDeltaPhases()->advanceTanDeltaPhase());
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), 16);
    QCOMPARE(f.tanDelta.summaryResets, resets + 1);
}

void TestTanDeltaPhases::cancelledPhaseLeavesNoSummary()
{
    DataModelFixture f;
    f.enter(22, {22});
    f.dm().setPhases(3);
    f.dm().tanDeltaPhases()->startTanDeltaPhase();
    measure(f.dm(), 400);
    // With the result 2 instead of 1 the three values stay out of the summary, but the series
    // still moves on to L2.
    f.dm().setTestResult(2);
    QVERIFY(f.dm().tanDeltaPhases()->advanceTanDeltaPhase());
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), 0x42);
    QVERIFY(f.tanDelta.summary.isEmpty());
}

void TestTanDeltaPhases::valuesOfEachPhase()
{
    DataModelFixture f;
    f.enter(22, {22});
    DataModell &dm = f.dm();
    QVERIFY(dm.tanDeltaPhases()->getTanDeltaValues(0).isEmpty()); // idle
    stTanDeltaStep stored;
    stored.mean = 111;
    f.tanDelta.summary.insert(0, {stored});
    dm.setPhases(7);
    dm.tanDeltaPhases()->setTanDeltaStateword(0x22); // L2 being measured
    measure(dm, 3000);
    // L1 comes from the stored summary, L2 as the running phase from the live test data, and L3
    // has neither.
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaValues(0).first().mean, 111u);
    QCOMPARE(dm.tanDeltaPhases()->getTanDeltaValues(1).first().mean, 3000u);
    QVERIFY(dm.tanDeltaPhases()->getTanDeltaValues(2).isEmpty());
    dm.tanDeltaPhases()->setTanDeltaStateword(0x42); // L2 waits to be connected
    // The test data still holds the values of 3000, but a pending phase has not been measured yet,
    // so they must not appear as its own.
    QVERIFY(dm.tanDeltaPhases()->getTanDeltaValues(1).isEmpty());
}

void TestTanDeltaPhases::invalidWordsAreDropped()
{
    DataModelFixture f;
    f.enter(22, {22});
    f.dm().tanDeltaPhases()->setTanDeltaStateword(0x21);
    // 0x30 has two states, 0x23 has two phases, 0x0 has neither, and 0x11F is wider than eight
    // bits. After all four the word set before them still stands.
    for (int word : {0x30, 0x23, 0x0, 0x11F})
        f.dm().tanDeltaPhases()->setTanDeltaStateword(word);
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaStateword(), 0x21);

    // A damaged stored word reads as idle and is not written back.
    DataModelFixture g;
    // 255 sets all eight bits, so it names four states and is no valid word.
    g.store.put(QStringLiteral("TanDeltaStepTest"), QStringLiteral("PhasesUsed"),
                QStringLiteral("255"));
    g.enter(22, {22});
    QCOMPARE(g.dm().tanDeltaPhases()->getTanDeltaStateword(), 16);
    QVERIFY(g.dm().tanDeltaPhases()->isTanDeltaIdle());
}

void TestTanDeltaPhases::otherModesHaveNoSeries()
{
    DataModelFixture f;
    f.enter(22, {22, 16});
    f.dm().tanDeltaPhases()->setTanDeltaStateword(0x84);
    f.enter(16, {22, 16});
    // Emptied after the switch of mode, so that the list compared below holds just what
    // isTanDeltaFinished() logs: nothing, although the word is still 0x84.
    LogCapture::instance().clear();
    QVERIFY(!f.dm().tanDeltaPhases()->isTanDeltaFinished());
    QCOMPARE(logLines(QStringLiteral("DataModell")), QStringList());
    QCOMPARE(f.dm().tanDeltaPhases()->getTanDeltaCurrentPhase(), -1);
    QCOMPARE(f.dm().tanDeltaPhases()->startTanDeltaPhase(), -1);
    QVERIFY(!f.dm().tanDeltaPhases()->advanceTanDeltaPhase());
    // Leaving the mode does not touch the word.
    f.enter(22, {22, 16});
    // The start and the advance refused in mode 16 have left 0x84 alone as well.
    QVERIFY(f.dm().tanDeltaPhases()->isTanDeltaFinished());
}

QTEST_GUILESS_MAIN(TestTanDeltaPhases)
#include "tst_tandeltaphases.moc"
