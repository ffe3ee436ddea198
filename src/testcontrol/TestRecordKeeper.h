#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class DataModell;
class ITestResultStore;

// What became of a finished test's values in the history on the memory card.
// The numbers are also what a remote client reads (GET_TESTRESULTINFO) and
// appear in the log.
namespace teststore {
enum Outcome : int {
    Pending = -1,        // the test has not ended yet
    Stored = 0,          // the result file is on the card
    NothingMeasured = 1, // no value was measured: there is nothing to keep
    NoCard = 2,          // no memory card mounted
    CaptureFailed = 3,   // the values (or the step test's earlier file) unreadable
    StoreFull = 4,       // the card had no room for the file
    WriteFailed = 5      // the file could not be written
};
// True for the outcomes that lose a measured test.
bool isLoss(int outcome);
// The text key (context "ErrorMessages") that tells the operator why; empty
// for the outcomes that lose nothing.
QString messageKey(int outcome);
// The log text.
QString outcomeText(int outcome);
} // namespace teststore

// One test's way into the result store, the same for the board's test
// sequence and the demonstration: whatever ended the test, its values are
// captured and written to the card once, and to the stick at most once and
// only after a test the panel ran; a test that cannot be stored says so, and
// why, once. Used from one thread at a time (the test sequence's, or the
// GUI thread in the demonstration).
class TestRecordKeeper
{
public:
    // Neither is owned; both outlive the keeper.
    TestRecordKeeper(ITestResultStore *store, DataModell *model);

    // Free bytes on the memory card (tests replace it); -1 when unknown.
    void setFreeSpaceProbe(std::function<qint64()> probe) { m_freeSpace = std::move(probe); }

    // A new test is set up; remote: a remote client holds control.
    void beginTest(bool remote);
    // The test was run by a remote client (at its set-up).
    bool remoteTest() const { return m_remoteTest; }

    // The run is about to go out to the unit (before the run command, so
    // before the unit's state word can take the test to TestRunning): from
    // here until its outcome is known, a mark with the test's set-up time
    // stays on the device, so that a power cut or a kill before the store is
    // told at the next start. The store removes it, whatever its outcome,
    // once the outcome has been told.
    void runGoesOut();
    // The mark of this test is on the device (its outcome not yet known).
    bool marked() const { return m_marked; }
    // The test has ended: the mark as above, for a test that measured
    // something and was not marked yet.
    void testEnded();
    // Where the mark lies (in the configuration folder, which every start
    // has, card or not).
    static QString markPath();
    // At start: whether the last run left a test unstored, and the test's
    // set-up time (invalid when the mark could not be read). A test whose
    // whole file the store holds was stored after all: not reported. The
    // mark and what a write of it cut short left beside it are removed.
    static bool takeUnstoredTest(const ITestResultStore *store, QDateTime *time);

    // Captures the test (continuing the named step-test file when the name
    // is not empty) and writes it to the card; the outcome goes to the data
    // model. Only the first call of a test writes: later ones (a state
    // entered again, the shutdown after the end) answer that first outcome.
    int storeInHistory(const QString &continuedFile);
    // The history write of this test has begun (it may still be waiting
    // for the file) or is done.
    bool historyDone() const { return m_historyBegun; }

    // Whether the finished test may go to the stick: the panel ran it, and
    // it has not gone there yet.
    bool mayExport() const;
    // Writes the captured test to the stick, once per test; false when it
    // failed or was not allowed.
    bool exportToStick();

    // Below this many free bytes a failed write counts as a full card.
    static constexpr qint64 FullBelowBytes = 2 * 1024 * 1024;

private:
    ITestResultStore *m_store; // not owned
    DataModell *m_model;       // not owned
    std::function<qint64()> m_freeSpace;
    int m_history = teststore::Pending;
    bool m_historyBegun = false;
    bool m_remoteTest = false;
    bool m_exported = false;
    bool m_marked = false; // the mark of this test is on the device

    void writeMark(const char *method);
};
