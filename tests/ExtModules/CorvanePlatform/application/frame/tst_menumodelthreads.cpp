/*
 * Runs random calls against one shared object from several threads, then checks that its state
 * still makes sense. Each test builds the object, passes its jobs to runAll() and asserts after
 * that call has returned, when the workers are joined. Jobs report a bad reading through an atomic
 * flag, because QVERIFY inside a lambda would only return from that lambda. The seeds are fixed,
 * so each job draws the same numbers in every run, while the interleaving of the threads still
 * varies.
 */
#include "FrameTestSupport.h"
#include "GlobalFuncs.h"
#include "OperatingModes.h"
#include "PhaseSelect.h"
#include "SystemFunctions.h"

#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// The menu model and the phase selection are shared by the data model's
// thread, the GUI thread and the remote-control server. These tests hammer
// them from several threads at once; the sanitizers report any race or
// use-after-free, and the invariants checked afterwards fail when a change
// was seen half-done.

using OM = OperatingModes;

namespace {

constexpr int kIterations = 3000;

// Starts one thread per job and returns only when all of them have finished. The jobs capture
// locals of the calling test by reference, so joining here is what keeps those locals alive long
// enough.
void runAll(const std::vector<std::function<void(QRandomGenerator &)>> &jobs)
{
    std::vector<std::thread> threads;
    quint32 seed = 4711;
    for (const auto &job : jobs) {
        // Job and seed are captured by value: seed is incremented right after the thread starts,
        // and a reference could read the next job's number. Four jobs get 4711, 4712, 4713 and
        // 4714.
        threads.emplace_back([job, seed] {
            QRandomGenerator random(seed);
            job(random);
        });
        ++seed;
    }
    for (std::thread &thread : threads)
        thread.join();
}

// Leaf modes only: hiding a group directly would leave its members visible.
int randomLeaf(QRandomGenerator &random)
{
    int mode = 0;
    do {
        // The upper bound is exclusive, so this draws 16 to 58. The three groups inside that range
        // are drawn again.
        mode = random.bounded(16, 59);
    } while (mode == OM::OM_SZG || mode == OM::OM_SZGTestModes || mode == OM::OM_TdmTest);
    return mode;
}

} // namespace

class TestMenuModelThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void operatingModesUnderConcurrentChange();
    void systemMenuLocksAndRecords();
    void phaseSelectionFromTwoThreads();
};

void TestMenuModelThreads::initTestCase()
{
    FrameTest::installTaggedIcons();
}

void TestMenuModelThreads::operatingModesUnderConcurrentChange()
{
    OperatingModes modes;
    std::atomic<int> announced {0};
    // The direct connection runs the lambda in the thread that emits. A queued call would wait for
    // the main thread's event loop, which is blocked in join() meanwhile. Two jobs change the
    // mode, hence the atomic counter.
    connect(
            &modes, &OperatingModes::operatingModeChanged, &modes,
            [&announced](OperatingModes::eOperatingMode) { ++announced; }, Qt::DirectConnection);
    std::atomic<bool> readsOk {true};

    runAll({
            // The data model: visibility, mode changes, function pages.
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations; ++i) {
                    modes.setVisible(randomLeaf(random), random.bounded(2) == 0);
                    // Draws 0 to 60, so "no mode" and the root are among the targets.
                    modes.changeOperatingMode(
                            static_cast<OM::eOperatingMode>(random.bounded(0, 61)));
                    modes.setFunctionEnabled(randomLeaf(random), random.bounded(3),
                                             random.bounded(21), random.bounded(2) == 0);
                }
            },
            // The main window: parents added to groups.
            [&](QRandomGenerator &random) {
                for (int i = 0; i < 200; ++i) {
                    // Draws the groups 1 to 15. A parent is appended even if the mode already has
                    // it, so the parent lists grow with the number of rounds.
                    const int group = random.bounded(1, 16);
                    modes.addParent(randomLeaf(random), group);
                    modes.changeOperatingMode(static_cast<OM::eOperatingMode>(group));
                }
            },
            // The GUI and the remote-control server: readers.
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations; ++i) {
                    // Draws -1 to 61, which includes an invalid id on either side of the valid
                    // ones. Their full path is "/", so the slash check below holds for them too.
                    const int mode = random.bounded(-1, 62);
                    const QString path = modes.getFullPath(mode);
                    if (!path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1Char('/')))
                        readsOk = false;
                    modes.getChildren(mode);
                    modes.getName(mode);
                    // The page is null for groups, for invalid ids and for modes not filled yet.
                    // The shared pointer keeps it alive during the call.
                    if (auto page = modes.getFunctions(mode, random.bounded(3)))
                        page->isEnabled(random.bounded(21));
                    if (auto icon = modes.getIcon(mode))
                        icon->isNull();
                    modes.isPhaseFreeMode(OM::OM_Current);
                }
            },
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations / 10; ++i) {
                    const QList<OM::stOperatingMode> records = modes.getModes();
                    if (records.size() != OM::ModeCount)
                        readsOk = false;
                    modes.findMode(QStringLiteral("VlfRect"));
                    const int mode = modes.getOperatingModeRef();
                    if (mode < 0 || mode > OM::OM_Root)
                        readsOk = false;
                    Q_UNUSED(random)
                }
            },
    });

    QVERIFY(readsOk);
    QVERIFY(announced > 0);
    // Every change ran whole: a visible mode never sits in a hidden group,
    // and a visible group always holds a visible member.
    for (int mode = 0; mode < OM::ModeCount; ++mode) {
        if (!modes.isVisible(mode))
            continue;
        for (OM::eOperatingMode parent : modes.getParents(mode)) {
            // The root is skipped because isVisible() answers false for it.
            if (parent != OM::OM_Root)
                QVERIFY2(modes.isVisible(parent),
                         qPrintable(QStringLiteral("%1 in %2").arg(mode).arg(parent)));
        }
        // A non-empty path marks a group; leaf modes have an empty one.
        if (!modes.getPath(mode).isEmpty())
            QVERIFY2(modes.hasChildren(mode), qPrintable(QString::number(mode)));
    }
}

void TestMenuModelThreads::systemMenuLocksAndRecords()
{
    FrameTest::MemoryStore store;
    // The menu takes its Administration record from this store at construction, so the entry must
    // be inserted first.
    store.passwords.insert(QStringLiteral("admin_menu"),
                           GlobalFuncs::makePasswordRecord(QStringLiteral("a")));
    SystemFunctions menu(false, &store);
    const QString recordA = menu.getPassword(SystemFunctions::Administration);
    const QString recordB = GlobalFuncs::makePasswordRecord(QStringLiteral("b"));
    std::atomic<bool> readsOk {true};

    runAll({
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations; ++i) {
                    // Draws -1 to 37 while the valid ids are 0 to 36, so both neighbours of the
                    // valid range are hit.
                    const int id = random.bounded(-1, 38);
                    if (random.bounded(2) == 0)
                        menu.lock(id);
                    else
                        menu.unlock(id);
                    menu.setEnabled(random.bounded(37), random.bounded(2) == 0);
                }
            },
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations / 10; ++i)
                    menu.setPasswordRecord(SystemFunctions::Administration,
                                           random.bounded(2) == 0 ? recordA : recordB);
            },
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations / 10; ++i) {
                    const QString record = menu.getPassword(SystemFunctions::Administration);
                    // Only the two whole records are ever set; any other text would be a half-made
                    // change.
                    if (record != recordA && record != recordB)
                        readsOk = false;
                    // The check runs against whichever record is in force; the
                    // sanitizers watch the hand-over.
                    menu.checkPassword(SystemFunctions::Administration, QStringLiteral("a"));
                    menu.isLocked(random.bounded(37));
                    menu.getFullPath(random.bounded(37));
                    menu.isEnabled(random.bounded(37));
                }
            },
    });

    QVERIFY(readsOk);
    const QString record = menu.getPassword(SystemFunctions::Administration);
    // Which record was set last depends on the interleaving, so the expected answers are derived
    // from the record found. If it is recordB, "a" must fail and "b" must pass.
    QCOMPARE(menu.checkPassword(SystemFunctions::Administration, QStringLiteral("a")),
             record == recordA);
    QCOMPARE(menu.checkPassword(SystemFunctions::Administration, QStringLiteral("b")),
             record == recordB);
    // The flag changes left the table's shape alone.
    QCOMPARE(menu.getFullPath(SystemFunctions::SetAdminPassword),
             QStringLiteral("/System/Password/Administration/SetAdminPassword"));
    QCOMPARE(menu.count(), 37);
}

void TestMenuModelThreads::phaseSelectionFromTwoThreads()
{
    PhaseSelect select;
    select.setAsymmetricSelectable(true);
    select.setSymmetricSelectable(true);
    std::atomic<bool> readsOk {true};

    runAll({
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations; ++i) {
                    select.phaseSelected(random.bounded(0, 9));
                    if (i % 50 == 0)
                        select.setMode(static_cast<IPhaseSelect::Modes>(random.bounded(0, 6)));
                }
            },
            [&](QRandomGenerator &random) {
                for (int i = 0; i < kIterations; ++i) {
                    // Draws every pattern of nine bits, 0 to 0x1FF.
                    select.setPhases(random.bounded(0, 0x200));
                    const int phases = select.getPhases(true);
                    // 0x1F7 is 0x1FF without 0x008, so a result fails if it holds that bit or one
                    // above 0x100, even though setPhases() is given such patterns.
                    if (phases & ~0x1F7)
                        readsOk = false;
                    select.toString(phases);
                }
            },
    });

    QVERIFY(readsOk);
}

QTEST_GUILESS_MAIN(TestMenuModelThreads)
#include "tst_menumodelthreads.moc"
