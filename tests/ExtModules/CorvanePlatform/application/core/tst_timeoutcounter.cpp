#include "TimeoutCounter.h"

#include <QtTest>

#include <functional>

// Records both signals of one counter in the order they arrive; 'T' stands for
// timeout(), numbers for updateTimeoutTime().
class Recorder : public QObject
{
    Q_OBJECT

public:
    explicit Recorder(TimeoutCounter *counter)
    {
        connect(counter, &TimeoutCounter::updateTimeoutTime, this, [this](uint ms) {
            events.append(qint64(ms));
            if (onUpdate)
                onUpdate(ms);
        });
        connect(counter, &TimeoutCounter::timeout, this, [this] {
            events.append(kTimeout);
            if (onTimeout)
                onTimeout();
        });
    }

    int timeouts() const { return int(events.count(kTimeout)); }
    QList<qint64> updates() const
    {
        QList<qint64> values;
        for (qint64 e : events)
            if (e != kTimeout)
                values.append(e);
        return values;
    }

    static constexpr qint64 kTimeout = -1;
    QList<qint64> events;
    std::function<void(uint)> onUpdate;
    std::function<void()> onTimeout;
};

class TestTimeoutCounter : public QObject
{
    Q_OBJECT

private slots:
    void countsDownAndEndsOnce();
    void zeroTimeoutEndsOnce();
    void negativeTimeoutEndsAtOnce();
    void tickCoincidingWithEndEndsOnce();
    void stopBetweenTicksSilences();
    void restartWhileRunning();
    void restartFromInsideTimeout();
    void zeroRestartFromInsideTimeout();
    void stopFromInsideFirstReport();
};

// The counter reports the remaining time at start, at every tick and at the
// end, then timeout() once; afterwards it is idle and silent.
void TestTimeoutCounter::countsDownAndEndsOnce()
{
    TimeoutCounter counter;
    Recorder rec(&counter);

    counter.start(2200);
    QCOMPARE(rec.events.size(), 1); // reported during start()
    QVERIFY2(rec.events.first() <= 2200 && rec.events.first() > 1700,
             "first report is the full timeout");
    QVERIFY(counter.isActive());

    QTRY_COMPARE_WITH_TIMEOUT(rec.timeouts(), 1, 10000);
    QVERIFY(!counter.isActive());
    QCOMPARE(rec.events.last(), Recorder::kTimeout);
    const QList<qint64> updates = rec.updates();
    QCOMPARE(updates.last(), qint64(0));
    QCOMPARE(updates.count(0), 1);
    QVERIFY2(updates.size() >= 3, "at least the start, one tick and the end");
    for (int i = 1; i < updates.size(); ++i)
        QVERIFY2(updates.at(i) < updates.at(i - 1), "remaining time falls at every report");

    // The ticks of a finished count-down must not come back.
    const int seen = rec.events.size();
    QTest::qWait(1100);
    QCOMPARE(rec.events.size(), seen);
}

void TestTimeoutCounter::zeroTimeoutEndsOnce()
{
    TimeoutCounter counter;
    Recorder rec(&counter);

    counter.start(0);
    QCOMPARE(rec.events, (QList<qint64> {0, Recorder::kTimeout}));
    QVERIFY(!counter.isActive());

    // Let any zero-interval timer fire: nothing more may arrive.
    QTest::qWait(100);
    QCOMPARE(rec.events, (QList<qint64> {0, Recorder::kTimeout}));
}

void TestTimeoutCounter::negativeTimeoutEndsAtOnce()
{
    TimeoutCounter counter;
    Recorder rec(&counter);

    counter.start(-250);
    QCOMPARE(rec.events, (QList<qint64> {0, Recorder::kTimeout}));
    QTest::qWait(100);
    QCOMPARE(rec.events.size(), 2);
}

// With a whole second the tick and the end fall together; whichever comes
// first ends the count-down and the other must stay silent.
void TestTimeoutCounter::tickCoincidingWithEndEndsOnce()
{
    TimeoutCounter counter;
    Recorder rec(&counter);

    for (int run = 0; run < 2; ++run) {
        rec.events.clear();
        counter.start(1000);
        QTRY_COMPARE_WITH_TIMEOUT(rec.timeouts(), 1, 10000);
        QTest::qWait(1100);
        QCOMPARE(rec.timeouts(), 1);
        QCOMPARE(rec.updates().count(0), 1);
        QCOMPARE(rec.events.last(), Recorder::kTimeout);
    }
}

void TestTimeoutCounter::stopBetweenTicksSilences()
{
    TimeoutCounter counter;
    Recorder rec(&counter);

    counter.start(1500);
    QTRY_COMPARE_WITH_TIMEOUT(rec.events.size(), 2, 10000); // the first tick
    counter.stop();
    QVERIFY(!counter.isActive());

    QTest::qWait(1600);
    QCOMPARE(rec.events.size(), 2);
    QCOMPARE(rec.timeouts(), 0);
}

void TestTimeoutCounter::restartWhileRunning()
{
    TimeoutCounter counter;
    Recorder rec(&counter);

    counter.start(600000);
    counter.start(1500);
    QCOMPARE(rec.events.size(), 2);
    QVERIFY2(rec.events.at(1) <= 1500 && rec.events.at(1) > 1000,
             "restart reports the new timeout at once");

    // Only the new, short timeout can end within the wait.
    QTRY_COMPARE_WITH_TIMEOUT(rec.timeouts(), 1, 10000);
    for (qint64 e : rec.events.mid(1))
        QVERIFY(e <= 1500);
}

// The state machine restarts the counter for its next state from inside
// timeout(); the new run must count down and end on its own.
void TestTimeoutCounter::restartFromInsideTimeout()
{
    TimeoutCounter counter;
    Recorder rec(&counter);
    int restarts = 0;
    rec.onTimeout = [&] {
        if (restarts++ == 0)
            counter.start(1200);
    };

    counter.start(300);
    QTRY_COMPARE_WITH_TIMEOUT(rec.timeouts(), 2, 10000);
    QVERIFY(!counter.isActive());
    QTest::qWait(1100);
    QCOMPARE(rec.timeouts(), 2);
    QCOMPARE(rec.updates().count(0), 2);
}

// A restart with 0 inside timeout() ends the new run within the call; the
// outer report must not add anything after it.
void TestTimeoutCounter::zeroRestartFromInsideTimeout()
{
    TimeoutCounter counter;
    Recorder rec(&counter);
    int restarts = 0;
    rec.onTimeout = [&] {
        if (restarts++ == 0)
            counter.start(0);
    };

    counter.start(0);
    QCOMPARE(rec.events, (QList<qint64> {0, Recorder::kTimeout, 0, Recorder::kTimeout}));
    QTest::qWait(100);
    QCOMPARE(rec.events.size(), 4);
}

void TestTimeoutCounter::stopFromInsideFirstReport()
{
    TimeoutCounter counter;
    Recorder rec(&counter);
    rec.onUpdate = [&](uint) { counter.stop(); };

    counter.start(0);
    QCOMPARE(rec.events, (QList<qint64> {0})); // stopped before timeout()
    QTest::qWait(100);
    QCOMPARE(rec.events.size(), 1);
}

QTEST_GUILESS_MAIN(TestTimeoutCounter)
#include "tst_timeoutcounter.moc"
