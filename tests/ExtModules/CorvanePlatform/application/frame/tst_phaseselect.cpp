/*
 * Exercises the phase selection as a bit mask that clicks, mode changes, stored values and text
 * can alter, and checks what is announced or published after each step. Most tests first register
 * a GUI double and a data model, then open the selectable sets, choose a mode and set a starting
 * mask, and only then attach signal spies, so that the counts cover just the step under test.
 * Committed selections are followed into the data model's PhaseState, where pairs become single
 * phases. The last test checks from a second thread that signals are sent without the selection's
 * lock held.
 */
#include "DataModelBase.h"
#include "FrameTestSupport.h"
#include "GlobalInstances.h"
#include "PhaseSelect.h"
#include "PhaseState.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using P = IPhaseSelect;

namespace {

// Registers the GUI double and a data model for one test; removes both again.
struct Neighbours
{
    FrameTest::FakeGUI gui;
    FrameTest::MemoryStore store;
    // The model is built on the store, so the store must be declared first; members are also
    // destroyed in reverse order, which lets the model go before its store.
    DataModelBase model {&store};

    Neighbours()
    {
        setCoreGUI(&gui);
        setCoreDataModel(&model);
    }
    ~Neighbours()
    {
        // The destructor body runs before the members are destroyed, so the global pointers are
        // cleared while both objects still exist and no later test can reach a dead one.
        setCoreDataModel(nullptr);
        setCoreGUI(nullptr);
    }
};

// Returns -1 when nothing was announced, which no valid mask equals, so a missing signal cannot
// pass for an empty selection.
int lastPhases(const QSignalSpy &spy)
{
    return spy.isEmpty() ? -1 : int(spy.last().at(0).value<P::Phases>());
}

} // namespace

class TestPhaseSelect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsEmpty();
    void clicksPerMode_data();
    void clicksPerMode();
    void clicksWhileSelectionDisabled();
    void modeChangesReduceTheSelection_data();
    void modeChangesReduceTheSelection();
    void selectableSets();
    void selectPhasesKeepsToTheSelectableSet();
    void commitPublishesActivePhases();
    void restoreOnHideWhenSelectionDisabled();
    void initPhasesInTheCoilModes();
    void lastIndex();
    void textRoundTrip_data();
    void textRoundTrip();
    void phaseState();
    void announcementsLeaveTheLockFree();
};

void TestPhaseSelect::initTestCase()
{
    FrameTest::installTaggedIcons();
    // QSignalSpy can only record argument types known to Qt's meta-type system, so registration
    // comes before any spy is created.
    DataModelBase::registerMetaTypes();
}

void TestPhaseSelect::startsEmpty()
{
    // No neighbours are registered here: the selection must also work without a GUI or a data
    // model.
    PhaseSelect select;
    QCOMPARE(int(select.getPhases(true)), 0);
    // With false the getter returns the phases that are not selected. For an empty selection that
    // is every used bit: 0x07 for singles, 0x70 for pairs and 0x100 for EXTERNAL.
    QCOMPARE(int(select.getPhases(false)), 0x177);
    QCOMPARE(select.getMode(), P::Single);
    QVERIFY(select.isSelectionEnabled());
    QVERIFY(!select.isAsymmetricSelectable());
    // Zero counts as selected even though nothing is, while a negative value does not.
    QVERIFY(select.isSelected(0));
    QVERIFY(!select.isSelected(-1));
}

// Row n stands for bit n of the mask. Bits 0 to 2 are the single phases, bits 4 to 6 the pairs and
// bit 8 is EXTERNAL. In the coil modes bit 4 is the coil sum and bits 5 to 7 are coils, so the
// same mask reads differently there.
void TestPhaseSelect::clicksPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("announcements");

    QTest::newRow("multiple: rows 0 and 2") << int(P::Multiple) << 0 << QList<int> {0, 2} << 5 << 2;
    // The mask goes 0, 1, 5 and then 4, because a second click on row 0 removes its bit. Each
    // accepted click is announced once.
    QTest::newRow("multiple: row 0 again")
            << int(P::Multiple) << 0 << QList<int> {0, 2, 0} << 4 << 3;
    QTest::newRow("multiple: unused bit 3 refused")
            << int(P::Multiple) << 1 << QList<int> {3} << 1 << 0;
    QTest::newRow("multiple: row 40 refused") << int(P::Multiple) << 1 << QList<int> {40} << 1 << 0;
    QTest::newRow("single: L1 then pair") << int(P::Single) << 1 << QList<int> {4} << 0x10 << 1;
    QTest::newRow("single: pair twice") << int(P::Single) << 1 << QList<int> {4, 4} << 0 << 2;
    // Single mode treats an unused row as a click on nothing and empties the mask, whereas the
    // multiple mode above refuses the same row without a signal.
    QTest::newRow("single: unused row empties") << int(P::Single) << 3 << QList<int> {3} << 0 << 1;
    QTest::newRow("single: negative row empties")
            << int(P::Single) << 3 << QList<int> {-1} << 0 << 1;
    QTest::newRow("single or pair: pair replaces")
            << int(P::SingleOrPair) << 3 << QList<int> {5} << 0x20 << 1;
    // Row 5 replaces 3 with 0x20, then row 0 drops the pair and leaves 1: singles and pairs never
    // stay together in this mode.
    QTest::newRow("single or pair: single removes pairs")
            << int(P::SingleOrPair) << 3 << QList<int> {5, 0} << 1 << 2;
    QTest::newRow("single or pair: deselect")
            << int(P::SingleOrPair) << 3 << QList<int> {1} << 1 << 1;
    QTest::newRow("single or pair: external added")
            << int(P::SingleOrPair) << 1 << QList<int> {8} << 0x101 << 1;
    QTest::newRow("single or pair: row 3 refused")
            << int(P::SingleOrPair) << 1 << QList<int> {3} << 1 << 0;
    QTest::newRow("coil: coil 1 refused") << int(P::Coil) << 1 << QList<int> {5} << 1 << 0;
    QTest::newRow("coil: coil sum") << int(P::Coil) << 1 << QList<int> {4} << 0x11 << 1;
    // Row 3, unused in the other modes, serves here to clear the coil bits: 1 becomes 0x11 and
    // then 1 again.
    QTest::newRow("coil: row 3 clears coils") << int(P::Coil) << 1 << QList<int> {4, 3} << 1 << 2;
    // The coil sum survives clicks on single phases: 1, 0x11, 0x13, 0x12.
    QTest::newRow("coil: singles toggle") << int(P::Coil) << 1 << QList<int> {4, 1, 0} << 0x12 << 3;
    QTest::newRow("coil: external gives none") << int(P::Coil) << 1 << QList<int> {8} << 1 << 0;
    QTest::newRow("coil always: as coil") << int(P::CoilAlways) << 2 << QList<int> {4} << 0x12 << 1;
    // The click is announced although the mask was empty before and stays empty.
    QTest::newRow("off: every click empties") << int(P::Off) << 0 << QList<int> {0} << 0 << 1;
}

void TestPhaseSelect::clicksPerMode()
{
    QFETCH(int, mode);
    QFETCH(int, start);
    QFETCH(QList<int>, rows);
    QFETCH(int, expected);
    QFETCH(int, announcements);

    // Declared before the selection in each test, so the selection is destroyed first, while the
    // GUI and the model are still registered.
    Neighbours neighbours;
    PhaseSelect select;
    // All three sets are opened so that a refused click can only come from the mode or an unused
    // row, not from a closed set.
    select.setAsymmetricSelectable(true);
    select.setSymmetricSelectable(true);
    select.setExternalSelectable(true);
    QVERIFY(select.setMode(static_cast<P::Modes>(mode)));
    select.setPhases(start);

    // Attached after the starting mask is set, otherwise that change would be counted as well.
    QSignalSpy spy(&select, &IPhaseSelect::updatePhases);
    for (int row : rows)
        select.phaseSelected(row);
    QCOMPARE(int(select.getPhases(true)), expected);
    QCOMPARE(spy.count(), announcements);
    if (announcements > 0)
        QCOMPARE(lastPhases(spy), expected);
}

void TestPhaseSelect::clicksWhileSelectionDisabled()
{
    Neighbours neighbours;
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    select.setPhases(P::L1);
    select.setSelectionEnabled(false);
    QSignalSpy spy(&select, &IPhaseSelect::updatePhases);
    select.phaseSelected(1);
    QCOMPARE(int(select.getPhases(true)), int(P::L1));

    select.setMode(P::Coil);
    select.phaseSelected(4);
    QCOMPARE(int(select.getPhases(true)), int(P::L1));

    // Mode 3 takes the coil rows also now, but not the single phases.
    select.setMode(P::CoilAlways);
    select.phaseSelected(0);
    QCOMPARE(int(select.getPhases(true)), int(P::L1));
    select.phaseSelected(4);
    QCOMPARE(int(select.getPhases(true)), 0x11);
    // Only the last click is announced. The refused clicks and both mode changes, which left the
    // mask as it was, send nothing.
    QCOMPARE(spy.count(), 1);
}

void TestPhaseSelect::modeChangesReduceTheSelection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("expected");

    // 0x13 is L1, L2 and the first pair. Since singles and pairs cannot coexist here, the pair bit
    // goes and 3 remains.
    QTest::newRow("to 2: singles stay, pairs go")
            << int(P::Multiple) << 0x13 << int(P::SingleOrPair) << 3;
    // 0x60 holds two pairs and no single phase, so the lowest pair, 0x20, is kept.
    QTest::newRow("to 2: first pair alone")
            << int(P::Multiple) << 0x60 << int(P::SingleOrPair) << 0x20;
    QTest::newRow("to 2: nothing selected") << int(P::Multiple) << 0 << int(P::SingleOrPair) << 0;
    QTest::newRow("to 5: emptied") << int(P::Multiple) << 0x13 << int(P::Off) << 0;
    // 0x16 has bits 1, 2 and 4 set. Single mode keeps only the lowest one, giving 2.
    QTest::newRow("to 0: first bit alone")
            << int(P::Multiple) << 0x16 << int(P::Single) << int(P::L2);
    QTest::newRow("to 0: first pair alone") << int(P::Multiple) << 0x60 << int(P::Single) << 0x20;
    QTest::newRow("to 0: external alone is kept")
            << int(P::Multiple) << 0x100 << int(P::Single) << 0x100;
    QTest::newRow("to 1: unchanged") << int(P::Single) << 0x10 << int(P::Multiple) << 0x10;
}

void TestPhaseSelect::modeChangesReduceTheSelection()
{
    QFETCH(int, from);
    QFETCH(int, start);
    QFETCH(int, to);
    QFETCH(int, expected);

    Neighbours neighbours;
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    select.setSymmetricSelectable(true);
    select.setExternalSelectable(true);
    select.setMode(static_cast<P::Modes>(from));
    select.setPhases(start);

    QSignalSpy modeSpy(&select, &PhaseSelect::modeChanged);
    QVERIFY(select.setMode(static_cast<P::Modes>(to)));
    QCOMPARE(int(select.getPhases(true)), expected);
    QCOMPARE(modeSpy.count(), 1);
    // The signal carries the new mode first and the previous one second.
    QCOMPARE(modeSpy.at(0).at(0).value<P::Modes>(), static_cast<P::Modes>(to));
    QCOMPARE(modeSpy.at(0).at(1).value<P::Modes>(), static_cast<P::Modes>(from));
    // The same mode again is no change.
    QVERIFY(select.setMode(static_cast<P::Modes>(to)));
    QCOMPARE(modeSpy.count(), 1);
}

void TestPhaseSelect::selectableSets()
{
    Neighbours neighbours;
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    QVERIFY(select.isAsymmetricSelectable());
    // The GUI receives the complete selectable mask on each real change, not just the set that was
    // switched. Repeating the same setting sends nothing.
    QCOMPARE(neighbours.gui.selectable, QList<int> {7});
    select.setAsymmetricSelectable(true);
    QCOMPARE(neighbours.gui.selectable.size(), 1);

    // Not selectable: switching it off changes nothing, not even the GUI.
    select.setPhases(P::L1);
    select.setExternalSelectable(false);
    QCOMPARE(neighbours.gui.selectable.size(), 1);
    QCOMPARE(int(select.getPhases(true)), int(P::L1));

    select.setExternalSelectable(true);
    select.setPhases(0x101);
    select.setExternalSelectable(false);
    QVERIFY(!select.isExternalSelectable());
    // Closing a set empties the whole selection, not only the bits of that set: L1 is lost too,
    // although it is still selectable.
    QCOMPARE(int(select.getPhases(true)), 0);
    QCOMPARE(neighbours.gui.selectable, (QList<int> {7, 0x107, 7}));

    // In the coil modes the selection stays when a set is switched off.
    select.setPhases(P::L2);
    select.setMode(P::Coil);
    select.setAsymmetricSelectable(false);
    QCOMPARE(int(select.getPhases(true)), int(P::L2));
    // The GUI is told that nothing is selectable any more even though the selection itself was
    // kept.
    QCOMPARE(neighbours.gui.selectable.last(), 0);
}

void TestPhaseSelect::selectPhasesKeepsToTheSelectableSet()
{
    Neighbours neighbours;
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    QSignalSpy spy(&select, &IPhaseSelect::updatePhases);
    // Of 0x177 the three singles and EXTERNAL pass and the pairs 0x70 are masked out, which leaves
    // 0x107.
    select.selectPhases(0x177, true);
    // Pairs are not selectable; EXTERNAL always passes.
    QCOMPARE(int(select.getPhases(true)), 0x107);
    select.selectPhases(-1, true);
    select.selectPhases(0x8, true);
    // Still one announcement: neither the negative value nor the unused bit 3 had any effect.
    QCOMPARE(spy.count(), 1);
    // Passing false does not subtract L1 from 0x107; the selection ends up empty.
    select.selectPhases(P::L1, false);
    QCOMPARE(int(select.getPhases(true)), 0);
    // A stored mask is taken whole.
    select.setPhases(0x70);
    QCOMPARE(int(select.getPhases(true)), 0x70);
    // A negative mask is ignored and the previous selection stays.
    select.setPhases(-1);
    QCOMPARE(int(select.getPhases(true)), 0x70);
}

void TestPhaseSelect::commitPublishesActivePhases()
{
    Neighbours neighbours;
    PhaseState *state = neighbours.model.getPhaseState();
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    select.setSymmetricSelectable(true);

    // setPhases commits at once, so the model is up to date without a separate call. A pair is
    // published as its two single phases.
    select.setPhases(P::L2L3);
    QCOMPARE(int(state->activePhases()), int(P::L2 | P::L3));
    select.setPhases(P::L3L1 | P::L1);
    // The pair contributes L3 and L1, and the separately selected L1 merges into the same bit.
    QCOMPARE(int(state->activePhases()), int(P::L1 | P::L3));

    // In the coil modes the pair bits are coils, not phases.
    select.setMode(P::Coil);
    select.setPhases(P::L2);
    select.phaseSelected(4);
    // The slot is called by name through the meta-object system, so renaming it still compiles and
    // only fails at run time.
    QMetaObject::invokeMethod(&select, "setSelectedPhases");
    // The mask is 0x12. Read as a pair, bit 4 would have added L1 to the active phases.
    QCOMPARE(int(state->activePhases()), int(P::L2));

    QSignalSpy texts(&select, &PhaseSelect::updateStateTexts);
    select.setPhases(P::L1);
    QCOMPARE(texts.count(), 1);
}

void TestPhaseSelect::restoreOnHideWhenSelectionDisabled()
{
    Neighbours neighbours;
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    select.setMode(P::Multiple);
    select.setPhases(P::L1);

    QSignalSpy texts(&select, &PhaseSelect::updateStateTexts);
    // Showing the frame saves the current selection, L1, as the state to return to, and refreshes
    // the state texts twice.
    QMetaObject::invokeMethod(&select, "frameShown");
    QCOMPARE(texts.count(), 2);
    select.phaseSelected(1);
    QCOMPARE(int(select.getPhases(true)), int(P::L1 | P::L2));

    select.setSelectionEnabled(false);
    QSignalSpy phases(&select, &IPhaseSelect::updatePhases);
    // Hiding commits, but with selection disabled the saved copy wins: the mask went from 1 to 3
    // by the click and returns to 1, which is announced so that views follow.
    QMetaObject::invokeMethod(&select, "frameHided");
    QCOMPARE(int(select.getPhases(true)), int(P::L1));
    QCOMPARE(lastPhases(phases), int(P::L1));

    // The saved copy is used once: a second commit keeps the selection.
    select.setSelectionEnabled(true);
    // L3 joins L1, giving 5. With the saved copy used up, the commit below has nothing to restore
    // and keeps 5.
    select.phaseSelected(2);
    select.setSelectionEnabled(false);
    QMetaObject::invokeMethod(&select, "setSelectedPhases");
    QCOMPARE(int(select.getPhases(true)), int(P::L1 | P::L3));
}

void TestPhaseSelect::initPhasesInTheCoilModes()
{
    Neighbours neighbours;
    PhaseSelect select;
    // No set has been made selectable, yet the pair is accepted: initial phases are not filtered
    // by the selectable sets, and they are published to the model straight away.
    select.initPhases(P::L1L2);
    QCOMPARE(int(select.getPhases(true)), int(P::L1L2));
    QCOMPARE(int(neighbours.model.getPhaseState()->activePhases()), int(P::L1 | P::L2));

    select.setMode(P::Coil);
    QSignalSpy phases(&select, &IPhaseSelect::updatePhases);
    select.initPhases(P::L3 | P::COIL2);
    // Coil 2 cannot be chosen here: the coil sum takes its place.
    QCOMPARE(int(select.getPhases(true)), int(P::L3 | P::COILSUM));
    QCOMPARE(lastPhases(phases), int(P::L3 | P::COILSUM));
}

void TestPhaseSelect::lastIndex()
{
    Neighbours neighbours;
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    select.setMode(P::Multiple);
    select.phaseSelected(2);
    // The index is the row of the selected bit, not its mask value, which would be 4.
    QCOMPARE(select.getLastIndex(), 2);
    select.setMode(P::Single);
    select.phaseSelected(5);
    // A refused row gives 0 rather than leaving the earlier 2 in place.
    QCOMPARE(select.getLastIndex(), 0); // pairs are not selectable
    select.phaseSelected(31);
    QCOMPARE(select.getLastIndex(), 0);
}

void TestPhaseSelect::textRoundTrip_data()
{
    QTest::addColumn<bool>("coilMode");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("text");
    // Kept apart from the starting mask because the text can lose bits on the way.
    QTest::addColumn<int>("back");

    QTest::newRow("singles") << false << 7 << "L1 L2 L3" << 7;
    QTest::newRow("pair") << false << 0x10 << "L1L2" << 0x10;
    QTest::newRow("all") << false << 0x77 << "L1 L2 L3 L1L2 L2L3 L3L1" << 0x77;
    // EXTERNAL suppresses the single phases in the text, so 0x107 comes back as 0x100.
    QTest::newRow("external wins") << false << 0x107 << "EXTERNAL" << 0x100;
    QTest::newRow("nothing") << false << 0 << "" << 0;
    QTest::newRow("coils") << true << 0xE1 << "L1 COIL1 COIL2 COIL3" << 0xE1;
    // 0x12 is L2 plus the coil sum. Only L2 is written, so bit 4 is gone after reading the text
    // back.
    QTest::newRow("coil sum is not written") << true << 0x12 << "L2" << 0x2;
}

void TestPhaseSelect::textRoundTrip()
{
    QFETCH(bool, coilMode);
    QFETCH(int, mask);
    QFETCH(QString, text);
    QFETCH(int, back);

    Neighbours neighbours;
    PhaseSelect select;
    // The mode must be set before converting, as it decides whether bits 4 to 7 are named as pairs
    // or as coils.
    if (coilMode)
        select.setMode(P::Coil);
    QCOMPARE(select.toString(mask), text);
    QCOMPARE(int(select.fromString(text)), back);
}

void TestPhaseSelect::phaseState()
{
    PhaseSelect select;
    QCOMPARE(int(select.fromString(QStringLiteral("ASYMMETRIC"))), 7);
    // Group words expand to their full sets, 0x70 and 0x100 here, and a comma separates words as
    // well as a space does.
    QCOMPARE(int(select.fromString(QStringLiteral("SYMMETRIC, EXTERNAL"))), 0x170);
    // Words must match exactly: lower case, a coil name outside the coil modes and a trailing
    // letter each contribute nothing.
    QCOMPARE(int(select.fromString(QStringLiteral("l1 COIL1 L1L2x"))), 0);
    select.setMode(P::Coil);
    QCOMPARE(int(select.fromString(QStringLiteral("ALLCOILS L1L2"))), 0xF0);
    // The coil sum is understood when read, although toString leaves it out.
    QCOMPARE(int(select.fromString(QStringLiteral("COILSUM"))), 0x10);

    // With one phase there is nothing to choose, so L1 is active from the start; with three phases
    // none is active until a selection is published.
    PhaseState one(1);
    QCOMPARE(int(one.activePhases()), int(P::L1));
    PhaseState three(3);
    QCOMPARE(int(three.activePhases()), 0);
    QCOMPARE(int(three.validPhases()), 7);
    QCOMPARE(int(three.groundedPhases()), 7);

    QSignalSpy valid(&three, &PhaseState::validPhasesChanged);
    QVERIFY(three.setProperty("validPhase", QVariant::fromValue(P::Phases(3))));
    QCOMPARE(three.property("validPhase").value<P::Phases>(), P::Phases(3));
    // Sets the value the property already wrote, so the count below stays at one signal.
    three.setValidPhases(P::Phases(3));
    QCOMPARE(valid.count(), 1);

    QSignalSpy grounded(&three, &PhaseState::phaseGrounded);
    QSignalSpy groundedChanged(&three, &PhaseState::groundedPhasesChanged);
    three.setGroundedPhases(P::Phases(P::L2));
    // The change from 7 to L2 alone is reported once per phase, as index and grounded state,
    // including L2, which did not change. Setting the same mask again reports nothing.
    QCOMPARE(grounded.count(), 3);
    QCOMPARE(grounded.at(1).at(0).toInt(), 1);
    QVERIFY(grounded.at(1).at(1).toBool());
    QVERIFY(!grounded.at(0).at(1).toBool());
    three.setGroundedPhases(P::Phases(P::L2));
    QCOMPARE(grounded.count(), 3);
    QCOMPARE(groundedChanged.count(), 0);
    QCOMPARE(int(three.groundedPhases()), int(P::L2));
}

// A slot connected directly may hand work to another thread that calls back
// into the selection (a screen of its own thread, a blocking queued call):
// nothing is announced while the selection's lock is held, so that thread is
// answered at once, with the state just announced.
void TestPhaseSelect::announcementsLeaveTheLockFree()
{
    Neighbours neighbours;
    PhaseSelect select;
    // One request from another thread. The result is atomic because that thread writes it while
    // the test's thread may read it, and -1 means no answer yet.
    struct Call
    {
        QSemaphore answered;
        std::atomic<int> phases {-1};
        std::thread thread;
    };
    // Held by pointer so that each Call keeps its address while the vector grows; the running
    // threads use that address.
    std::vector<std::unique_ptr<Call>> calls;
    QStringList seen;
    const auto askFromAnotherThread = [&](const QString &what, int announced) {
        calls.push_back(std::make_unique<Call>());
        Call *call = calls.back().get();
        call->thread = std::thread([&select, call] {
            call->phases = int(select.getPhases(true));
            call->answered.release();
        });
        // Bounded, so that a lock still held fails the test instead of
        // hanging it; the thread is joined once the operation has returned.
        const bool answered = call->answered.tryAcquire(1, 10000);
        // Signals that carry no mask pass -1, which skips the comparison and leaves only the check
        // for a timely answer.
        seen << QStringLiteral("%1 answered %2 consistent %3")
                        .arg(what)
                        .arg(answered)
                        .arg(announced < 0 || call->phases == announced);
    };
    // A direct connection runs the lambda inside the emitting call, so a lock held during the
    // emission would still be held while the other thread asks.
    connect(
            &select, &IPhaseSelect::updatePhases, this,
            [&](P::Phases phases) { askFromAnotherThread(QStringLiteral("phases"), int(phases)); },
            Qt::DirectConnection);
    connect(
            &select, &PhaseSelect::modeChanged, this,
            [&] { askFromAnotherThread(QStringLiteral("mode"), -1); }, Qt::DirectConnection);
    connect(
            &select, &PhaseSelect::updateStateTexts, this,
            [&] { askFromAnotherThread(QStringLiteral("texts"), -1); }, Qt::DirectConnection);

    // The steps below go through a mode change, a click, a stored mask and a commit on hiding, so
    // that each way of announcing is covered.
    select.setAsymmetricSelectable(true);
    QVERIFY(select.setMode(P::Multiple));
    select.phaseSelected(0);
    select.setPhases(P::L1 | P::L2);
    select.setSelectionEnabled(false);
    QMetaObject::invokeMethod(&select, "frameHided");
    // Joined before the checks, because a failing check returns at once and destroying a joinable
    // std::thread terminates the program.
    for (const std::unique_ptr<Call> &call : calls)
        call->thread.join();

    // Without a minimum count the loop below would pass on an empty list, for example if no signal
    // had been sent at all.
    QVERIFY(seen.size() >= 5);
    for (const QString &line : qAsConst(seen))
        QVERIFY2(line.endsWith(QLatin1String("answered 1 consistent 1")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestPhaseSelect)
#include "tst_phaseselect.moc"
