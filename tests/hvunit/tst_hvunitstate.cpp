/*
 * Exercises HVUnitState, the holder that stores the latest state record, keeps a latched copy and
 * emits HVStateChanged on a change. Records built from a state word go in through
 * setHVUnitState(); the results are read back from the getters, from signal spies and from the
 * captured log lines. The order of calls matters: the log is cleared and spies are attached after
 * the preparing write, and LogCapture is synced before its lines are compared. The last tests
 * cross threads, first with a queued receiver, then with writers and readers working on one
 * holder.
 */
#include "HVUnitState.h"
#include "LogCapture.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The flags come from the word through fromStateWord(), so word and flags agree by construction.
// comError is no part of the word and is set afterwards. readOrder is not touched here; tests that
// depend on the order of reading set it themselves.
stHVUnitState state(quint32 word, bool comError = false)
{
    stHVUnitState s = stHVUnitState::fromStateWord(word);
    s.comError = comError;
    return s;
}

// Leaves readOrder out on purpose: a stored record that was numbered still equals a fresh
// state(word) that was not.
bool sameRecord(const stHVUnitState &a, const stHVUnitState &b)
{
    if (a.comError != b.comError || a.stateWord != b.stateWord)
        return false;
    for (int i = 0; i < stHVUnitState::FlagCount; ++i) {
        if (a.flag[i] != b.flag[i])
            return false;
    }
    return true;
}

// Lives in a thread of its own and records what reaches it queued.
class Receiver : public QObject
{
    Q_OBJECT
public:
    // Atomic because the slot writes these in the receiver's thread while the test function reads
    // them from its own.
    std::atomic<int> received {0};
    std::atomic<quint32> lastNewWord {0};
    std::atomic<bool> wrongThread {false};

public slots:
    void onChanged(stHVUnitState, stHVUnitState newState)
    {
        // thread() is the thread the object was moved to. A direct call from the emitting thread
        // would show up as a difference here.
        if (QThread::currentThread() != thread())
            wrongThread = true;
        lastNewWord = newState.stateWord;
        // Counted last: once the test sees the expected count, lastNewWord and wrongThread of that
        // delivery are already written.
        ++received;
    }
};

} // namespace

// Qt Test runs the private slots as tests and feeds each one that has a _data partner row by row.
// Every test function builds its own holder, so only the LogCapture singleton carries anything
// from one test to the next.
class TestHVUnitState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void initialState();
    void changeRules_data();
    void changeRules();
    void logLines();
    void olderReadIsDropped_data();
    void olderReadIsDropped();
    void unchangedWritesNothing();
    void latch();
    void stateOkFlag();
    void directReceiverMayReadBack();
    void queuedAcrossThreads();
    void stressFromSeveralThreads();
};

void TestHVUnitState::initTestCase()
{
    LogCapture::instance();
}

void TestHVUnitState::init()
{
    // Runs before every test function and every data row; otherwise lines logged by an earlier row
    // would appear in the exact list comparisons.
    LogCapture::instance().clear();
}

void TestHVUnitState::initialState()
{
    HVUnitState holder;
    QVERIFY(sameRecord(holder.getHVUnitState(), stHVUnitState()));
    QVERIFY(sameRecord(holder.getLatchedHVUnitState(), stHVUnitState()));
    // The flag starts as true, before any state has been set.
    QVERIFY(holder.isHVUnitStateOk());
}

// A word that differs from the stored one only in bits 16 and 19 to 31 is
// no change: not stored (the stored word, and the latched copy taken from it,
// keep their bits), not logged, not announced; its place in the order of
// reading still counts, so that a word read before it and arriving after it
// is dropped.
void TestHVUnitState::changeRules_data()
{
    QTest::addColumn<quint32>("firstWord");
    QTest::addColumn<quint32>("secondWord");
    QTest::addColumn<bool>("secondComError");
    QTest::addColumn<bool>("counts");

    // 0x3 against 0x80003: the only difference is an ignored bit, so the second write must leave
    // 0x3 stored.
    QTest::newRow("bit 19 alone") << 0x3u << (0x3u | (1u << 19)) << false << false;
    QTest::newRow("bit 16 alone") << 0x3u << (0x3u | (1u << 16)) << false << false;
    QTest::newRow("bits 20 to 31") << 0x3u << (0x3u | 0xABC00000u) << false << false;
    // 0xfff90001 has bits 19 to 31 and bit 16 set, with bits 17 and 18 clear, so against 0x1 every
    // differing bit is an ignored one.
    QTest::newRow("bits 16 and 19 to 31 rise") << 0x1u << 0xfff90001u << false << false;
    QTest::newRow("bits 16 and 19 to 31 fall") << 0xfff90001u << 0x1u << false << false;
    // Bit 18 lies between the ignored bits 16 and 19 and does count, which pins the edge of the
    // ignored range.
    QTest::newRow("bit 18 rises") << 0x3u << (0x3u | (1u << 18)) << false << true;
    QTest::newRow("bit 1 falls") << 0x3u << 0x1u << false << true;
    // One relevant bit is enough: the whole word 0xABC00001 is then stored, ignored bits included.
    QTest::newRow("bit 1 falls, bits 20 to 31 rise")
            << 0x3u << (0x1u | 0xABC00000u) << false << true;
    // The com error counts on its own. The expected log line then names the same word twice, from
    // 0x3 to 0x3.
    QTest::newRow("com error only") << 0x3u << 0x3u << true << true;
}

void TestHVUnitState::changeRules()
{
    QFETCH(quint32, firstWord);
    QFETCH(quint32, secondWord);
    QFETCH(bool, secondComError);
    QFETCH(bool, counts);

    HVUnitState holder;
    stHVUnitState first = state(firstWord);
    first.readOrder = 1;
    holder.setHVUnitState(first);
    LogCapture::instance().clear();
    // Attached after the first write, so the spy counts only what the second and the late record
    // cause.
    QSignalSpy spy(&holder, &HVUnitState::HVStateChanged);
    stHVUnitState second = state(secondWord, secondComError);
    // Number 2 is left free for the record that arrives late at the end of the test.
    second.readOrder = 3;
    holder.setHVUnitState(second);
    // Latched after the second write: if that write did not count, the latched copy must still
    // show the first word with its own ignored bits.
    holder.latchHVUnitState();

    QCOMPARE(spy.count(), counts ? 1 : 0);
    const stHVUnitState kept = counts ? state(secondWord, secondComError) : state(firstWord);
    QVERIFY(sameRecord(holder.getHVUnitState(), kept));
    QVERIFY(sameRecord(holder.getLatchedHVUnitState(), kept));
    // sync() has to succeed before lines() is read, here and in the other log checks.
    QVERIFY(LogCapture::instance().sync());
    const QStringList changes = LogCapture::instance()
                                        .lines(QStringLiteral("HVUnitState"))
                                        .filter(QStringLiteral("Stateword changed"));
    if (counts) {
        // The words are printed in lower-case hex without leading zeros, which is what arg() with
        // width 0 and base 16 gives.
        QCOMPARE(changes,
                 QStringList {QStringLiteral("8 DBG HVUnitState::setHVUnitState HV Unit Stateword "
                                             "changed from 0x%1 to 0x%2")
                                      .arg(firstWord, 0, 16)
                                      .arg(secondWord, 0, 16)});
        // The signal carries the old record first, then the new one. Both are compared whole, so
        // flags and com error must match the word as well.
        const auto oldState = spy.at(0).at(0).value<stHVUnitState>();
        const auto newState = spy.at(0).at(1).value<stHVUnitState>();
        QVERIFY(sameRecord(oldState, state(firstWord)));
        QVERIFY(sameRecord(newState, state(secondWord, secondComError)));
    } else {
        QVERIFY2(changes.isEmpty(), qPrintable(changes.join('\n')));
    }

    // Read between the two, arriving after the second: older than what the
    // holder was last given, whether that was stored or not.
    stHVUnitState late = state(0x7);
    // In the rows that do not count, the stored record came from number 1. Comparing with that
    // alone would let 2 through; the holder must remember that 3 was seen.
    late.readOrder = 2;
    holder.setHVUnitState(late);
    QCOMPARE(spy.count(), counts ? 1 : 0);
    QVERIFY(sameRecord(holder.getHVUnitState(), kept));
}

void TestHVUnitState::logLines()
{
    HVUnitState holder;
    holder.setHVUnitState(state(0x40046));
    // The same word with the com error raised: two lines are expected, a Stateword line from
    // 0x40046 to 0x40046 and the ComError line.
    holder.setHVUnitState(state(0x40046, true));
    holder.setHVUnitState(state(0x2, false));
    QVERIFY(LogCapture::instance().sync());
    // The list is compared exactly. The first write gives no ComError line, because that flag was
    // 0 before and stays 0.
    QCOMPARE(LogCapture::instance().lines(QStringLiteral("HVUnitState")),
             (QStringList {
                     "8 DBG HVUnitState::setHVUnitState HV Unit Stateword changed from 0x0 to "
                     "0x40046",
                     "8 DBG HVUnitState::setHVUnitState HV Unit Stateword changed from 0x40046 to "
                     "0x40046",
                     "8 DBG HVUnitState::setHVUnitState HV Unit ComError changed from 0 to 1",
                     "8 DBG HVUnitState::setHVUnitState HV Unit Stateword changed from 0x40046 to "
                     "0x2",
                     "8 DBG HVUnitState::setHVUnitState HV Unit ComError changed from 1 to 0",
             }));
}

// A state read before the one stored is dropped whole: not stored, not
// logged as a change, not announced. One not numbered (not from the link)
// is taken as it comes.
void TestHVUnitState::olderReadIsDropped_data()
{
    QTest::addColumn<quint64>("storedOrder");
    QTest::addColumn<quint64>("incomingOrder");
    QTest::addColumn<bool>("taken");

    QTest::newRow("read before") << quint64(5) << quint64(4) << false;
    QTest::newRow("read after") << quint64(5) << quint64(6) << true;
    // 0 stands for "not numbered": such a record replaces number 5, and the stored order becomes 0
    // with it.
    QTest::newRow("not numbered") << quint64(5) << quint64(0) << true;
    // After an unnumbered record any numbered one is news, so 1 is enough to replace it.
    QTest::newRow("numbered after one that was not") << quint64(0) << quint64(1) << true;
}

void TestHVUnitState::olderReadIsDropped()
{
    QFETCH(quint64, storedOrder);
    QFETCH(quint64, incomingOrder);
    QFETCH(bool, taken);

    HVUnitState holder;
    // 0x9 and 0x7 differ in bits 1 to 3, all relevant, so a record that is not taken can only have
    // been refused for its order.
    stHVUnitState newer = state(0x9);
    newer.readOrder = storedOrder;
    holder.setHVUnitState(newer);
    QSignalSpy spy(&holder, &HVUnitState::HVStateChanged);
    stHVUnitState incoming = state(0x7);
    incoming.readOrder = incomingOrder;
    holder.setHVUnitState(incoming);

    QCOMPARE(spy.count(), taken ? 1 : 0);
    const stHVUnitState stored = holder.getHVUnitState();
    QCOMPARE(stored.stateWord, taken ? 0x7u : 0x9u);
    // The order travels with the record: a taken one brings its own number, a dropped one leaves
    // the stored number as it was.
    QCOMPARE(stored.readOrder, taken ? incomingOrder : storedOrder);
}

void TestHVUnitState::unchangedWritesNothing()
{
    HVUnitState holder;
    holder.setHVUnitState(state(0x5));
    LogCapture::instance().clear();
    QSignalSpy spy(&holder, &HVUnitState::HVStateChanged);
    // 0x80005 against the stored 0x5, then 0x5 again: neither write may count. Unlike
    // changeRules(), this test accepts no line at all from HVUnitState, whatever its text.
    holder.setHVUnitState(state(0x5 | (1u << 19)));
    holder.setHVUnitState(state(0x5));
    QVERIFY(LogCapture::instance().sync());
    QCOMPARE(spy.count(), 0);
    QVERIFY(LogCapture::instance().lines(QStringLiteral("HVUnitState")).isEmpty());
}

void TestHVUnitState::latch()
{
    HVUnitState holder;
    holder.setHVUnitState(state(0x43, true));
    holder.latchHVUnitState();
    // Not latched again, so the latched copy must keep 0x43 and its com error while the current
    // state moves on.
    holder.setHVUnitState(state(0x1));
    QVERIFY(sameRecord(holder.getLatchedHVUnitState(), state(0x43, true)));
    QVERIFY(sameRecord(holder.getHVUnitState(), state(0x1)));

    // Clearing puts the latched copy back to a default record and must leave the current state
    // alone.
    holder.clearLatchedHVUnitState();
    QVERIFY(sameRecord(holder.getLatchedHVUnitState(), stHVUnitState()));
    QVERIFY(sameRecord(holder.getHVUnitState(), state(0x1)));
}

void TestHVUnitState::stateOkFlag()
{
    HVUnitState holder;
    // The flag starts as true, so false is set first to see the setter take effect.
    holder.setHVUnitStateOk(false);
    QVERIFY(!holder.isHVUnitStateOk());
    holder.setHVUnitStateOk(true);
    QVERIFY(holder.isHVUnitStateOk());
}

void TestHVUnitState::directReceiverMayReadBack()
{
    HVUnitState holder;
    quint32 seen = 0;
    // The direct connection runs the lambda inside setHVUnitState(). It would hang if the holder
    // emitted while keeping a non-recursive lock that the getter needs, and it would see 0 if the
    // signal came before the new state was stored.
    connect(
            &holder, &HVUnitState::HVStateChanged, this,
            [&](stHVUnitState, stHVUnitState) { seen = holder.getHVUnitState().stateWord; },
            Qt::DirectConnection);
    holder.setHVUnitState(state(0x7));
    QCOMPARE(seen, 0x7u);
}

void TestHVUnitState::queuedAcrossThreads()
{
    HVUnitState holder;
    QThread thread;
    thread.setObjectName(QStringLiteral("receiver"));
    Receiver receiver;
    // Moving the object decides where queued calls are run: in the event loop of this thread, not
    // in the one that emits.
    receiver.moveToThread(&thread);
    connect(&holder, &HVUnitState::HVStateChanged, &receiver, &Receiver::onChanged,
            Qt::QueuedConnection);
    thread.start();

    holder.setHVUnitState(state(0x1));
    // Two distinct words, because an equal second one would not be announced. Queued calls to one
    // receiver keep their order, so 0x3 must be the last word seen.
    holder.setHVUnitState(state(0x3));
    // Polls for up to 10 seconds, since delivery depends on when the other thread gets to run.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.received.load(), 2, 10000);
    QCOMPARE(receiver.lastNewWord.load(), 0x3u);
    QVERIFY(!receiver.wrongThread.load());

    // The event loop must have ended before the locals go out of scope: destroying a QThread that
    // still runs aborts the program.
    thread.quit();
    QVERIFY(thread.wait(10000));
}

void TestHVUnitState::stressFromSeveralThreads()
{
    HVUnitState holder;
    std::atomic<int> emitted {0};
    std::atomic<int> torn {0};
    std::atomic<int> noChange {0};
    connect(
            &holder, &HVUnitState::HVStateChanged, this,
            [&](stHVUnitState oldState, stHVUnitState newState) {
                // Runs in whichever writer thread emitted, several at a time, hence the atomic
                // counters.
                ++emitted;
                if (!stHVUnitState::differsInRelevantBits(oldState, newState))
                    ++noChange;
            },
            Qt::DirectConnection);

    constexpr int kWriters = 4;
    constexpr int kReaders = 3;
    constexpr int kRounds = 4000;
    std::atomic<bool> stop {false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                // Writer number in bits 8 and 9, round in the low byte: w = 2 and i = 300 give
                // 0x22C. Consecutive rounds of one writer thus differ in relevant bits.
                const quint32 word = (quint32(w) << 8) | quint32(i & 0xFF);
                // The com error is set in every eighth round, so it changes along with the words.
                holder.setHVUnitState(state(word, (i & 7) == 0));
                if ((i & 63) == 0)
                    holder.latchHVUnitState();
                holder.setHVUnitStateOk((i & 1) != 0);
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                // Each record must be one that a writer built whole.
                for (const stHVUnitState &s :
                     {holder.getHVUnitState(), holder.getLatchedHVUnitState()}) {
                    // The flags are worked out again from the word that was read. A record mixed
                    // from two writes would hold flags that do not fit its word. comError is
                    // copied over and so not judged here.
                    stHVUnitState expected = stHVUnitState::fromStateWord(s.stateWord);
                    expected.comError = s.comError;
                    if (!sameRecord(s, expected))
                        ++torn;
                }
                // The result is not used; the call only adds a concurrent read of the flag that
                // the writers keep changing.
                holder.isHVUnitStateOk();
            }
        });
    }
    // The writers fill the first kWriters places of the vector and end by themselves. The readers
    // loop until stop is set, so they can be joined only after it.
    for (int w = 0; w < kWriters; ++w)
        threads[w].join();
    stop = true;
    for (std::size_t t = kWriters; t < threads.size(); ++t)
        threads[t].join();

    QCOMPARE(torn.load(), 0);
    // An announced pair must differ in relevant bits. It would not if the old record were taken at
    // another moment than the one in which the new one replaced it.
    QCOMPARE(noChange.load(), 0);
    QVERIFY(emitted.load() > 0);
    // At most one signal for each setHVUnitState() call, 4 * 4000 = 16000 in all. Writes that
    // happen to equal the stored state lower the number.
    QVERIFY(emitted.load() <= kWriters * kRounds);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// below it because the Q_OBJECT classes are declared in this source file.
QTEST_GUILESS_MAIN(TestHVUnitState)
#include "tst_hvunitstate.moc"
