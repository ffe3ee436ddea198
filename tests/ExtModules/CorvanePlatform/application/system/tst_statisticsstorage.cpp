/*
 * Checks how DBBase keeps event counters and performance indicators, writing through its methods
 * and then reading the stored rows back, often over a separate raw connection to the same file. A
 * DbRoot is declared before the DBBase in each test, so the root outlives the database object
 * using it. Where stored names matter, a Statistics_TQA45 is installed before the write, because a
 * name is stored when its row is created. The later tests reopen the file, write from several
 * threads and make one part of a combined store fail.
 */
#include "DbTestSupport.h"

#include "Statistics.h"
#include "Statistics_TQA45.h"

#include <QThread>

#include <atomic>
#include <thread>

class TestStatisticsStorage : public DbTestCase
{
    Q_OBJECT

private slots:
    void incrementCreatesNamedRowOnce();
    void incrementAddsAnyAmount();
    void eventCountOfAbsentOrBrokenRows();
    void namesAreStoredUnchanged();
    void indicatorClassesStartAndUpdate();
    void indicatorsAreFoundByKey();
    void namesAreLoadedAtStart();
    void severalThreadsAtOnce();
    void testStatisticsStoredAllOrNothing();
};

// The named constant and the plain 1540 address one row: the first call inserts it with its name
// and count 1, the second raises it to 2. The raw query returning a single row shows that the
// second call did not insert again.
void TestStatisticsStorage::incrementCreatesNamedRowOnce()
{
    DbRoot root;
    DBBase db;
    db.setStatistics(new Statistics_TQA45);
    QVERIFY(db.getStatisticIds().isEmpty());
    QVERIFY(db.incrementStatistic(Statistics_TQA45::BreakdownsDetected, 1));
    QCOMPARE(db.getEventCount(1540), qint64(1));
    QVERIFY(db.incrementStatistic(1540, 1));
    QCOMPARE(db.getEventCount(1540), qint64(2));
    RawDb raw(root.file());
    QCOMPARE(raw.rows(QStringLiteral("SELECT param_id, param_name, eventcount FROM statistics")),
             (QVector<QVariantList> {{1540, QStringLiteral("Breakdowns detected"), 2}}));
}

void TestStatisticsStorage::incrementAddsAnyAmount()
{
    DbRoot root;
    DBBase db;
    db.setStatistics(new Statistics_TQA45);
    // The amount is signed, so a counter can also go down: 42 - 5 = 37.
    QVERIFY(db.incrementStatistic(513, 42));
    QVERIFY(db.incrementStatistic(513, -5));
    // 1100 lies between 1000 and 1200, so cLoadBandId yields 0x305, which is 773 in the raw query
    // below.
    QVERIFY(db.incrementStatistic(Statistics_TQA45::cLoadBandId(1100), 7));
    QCOMPARE(db.getEventCount(513), qint64(37));
    QList<int> ids = db.getStatisticIds();
    // Sorted first, so the test does not depend on the order in which getStatisticIds lists the
    // ids.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<int> {513, 0x305}));
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT param_name FROM statistics WHERE param_id = 773"))
                     .toString(),
             QStringLiteral("Operating Time with HV On (C Load > 1000 and < 1200 nF)"));
}

// An absent row, a text that is no number and a NULL count all read as MissingValue, so a caller
// cannot tell these cases apart by the result.
void TestStatisticsStorage::eventCountOfAbsentOrBrokenRows()
{
    DbRoot root;
    DBBase db;
    QCOMPARE(db.getEventCount(1541), DBBase::MissingValue);
    {
        // The broken rows go in through raw SQL, since incrementStatistic takes only integers. The
        // block ends the raw helper's life before DBBase reads the rows.
        RawDb raw(root.file());
        QVERIFY(raw.exec(
                QStringLiteral("INSERT INTO statistics VALUES (1542, 'x', 'not a number')")));
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO statistics VALUES (1543, 'y', NULL)")));
    }
    QCOMPARE(db.getEventCount(1542), DBBase::MissingValue);
    QCOMPARE(db.getEventCount(1543), DBBase::MissingValue);
    // With the database closed both getters still return, and the test pins the literal -1 that
    // callers then get.
    db.closeDatabase();
    QCOMPARE(db.getEventCount(1541), qint64(-1));
    QCOMPARE(db.getPerformanceIndicator(1, 0), qint64(-1));
}

void TestStatisticsStorage::namesAreStoredUnchanged()
{
    DbRoot root;
    DBBase db;
    // The name holds a single quote, double quotes and "%1". Pasted into an SQL text the single
    // quote would end the literal, and a later QString::arg would replace "%1"; only a name passed
    // on as plain data arrives intact.
    db.setStatistics(
            new Statistics_TQA45([](int) { return QStringLiteral("Operator's \"special\" %1"); }));
    const int modeId = Statistics_TQA45::modeCounterId(4);
    QVERIFY(db.incrementStatistic(modeId, 1));
    // One id may serve as counter and as indicator, because the names are kept in two tables,
    // statistics and perf_indicator_names.
    QVERIFY(db.setPerformanceIndicator(modeId, 1, 99));
    RawDb raw(root.file());
    const QString name = QStringLiteral("Operator's \"special\" %1 Mode");
    QCOMPARE(raw.value(QStringLiteral("SELECT param_name FROM statistics WHERE param_id = ?"),
                       {modeId})
                     .toString(),
             name);
    QCOMPARE(raw.value(QStringLiteral(
                               "SELECT param_name FROM perf_indicator_names WHERE param_id = ?"),
                       {modeId})
                     .toString(),
             name);
}

void TestStatisticsStorage::indicatorClassesStartAndUpdate()
{
    DbRoot root;
    DBBase db;
    db.setStatistics(new Statistics_TQA45);
    QVERIFY(db.getPerformanceIndicatorClasses(1).isEmpty());
    QCOMPARE(db.getPerformanceIndicator(1, 0), DBBase::MissingValue);

    // A single set call creates what is missing: the id, its name and the class-0 row. Class 1 of
    // the same id stays missing, since a value belongs to the pair of id and class.
    QVERIFY(db.setPerformanceIndicator(1, 0, 23));
    QCOMPARE(db.getPerformanceIndicator(1, 0), qint64(23));
    QCOMPARE(db.getPerformanceIndicator(1, 1), DBBase::MissingValue);
    QCOMPARE(db.getPerformanceIndicatorClasses(1), QList<int> {0});
    QCOMPARE(db.getPerformanceIndicatorIds(), QList<int> {1});

    // A new class row starts at the lowest value; the class-0 row started at
    // the highest (seen through addPerformanceIndicator alone).
    QVERIFY(db.addPerformanceIndicator(1, QStringLiteral("Temperature at system startup"), 1));
    // The lowest 32-bit value, written as a subtraction because the literal 2147483648 does not
    // fit an int before the minus applies.
    QCOMPARE(db.getPerformanceIndicator(1, 1), qint64(-2147483647 - 1));
    QVERIFY(db.addPerformanceIndicator(7, QStringLiteral("Other"), 0));
    QCOMPARE(db.getPerformanceIndicator(7, 0), qint64(2147483647));

    // Existing rows are updated in place: class 1 goes from its start value to 31, class 0 from 23
    // to -4. The row count of 2 at the end shows that no set call added a second row for a class.
    QVERIFY(db.setPerformanceIndicator(1, 1, 31));
    QCOMPARE(db.getPerformanceIndicator(1, 1), qint64(31));
    QVERIFY(db.setPerformanceIndicator(1, 0, -4));
    QCOMPARE(db.getPerformanceIndicator(1, 0), qint64(-4));
    QList<int> classes = db.getPerformanceIndicatorClasses(1);
    std::sort(classes.begin(), classes.end());
    QCOMPARE(classes, (QList<int> {0, 1}));

    RawDb raw(root.file());
    QCOMPARE(raw.rows(QStringLiteral(
                     "SELECT param_id, param_name FROM perf_indicator_names WHERE param_id = 1")),
             (QVector<QVariantList> {{1, QStringLiteral("Temperature at system startup")}}));
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM perf_indicators WHERE param_id = 1"))
                     .toInt(),
             2);
}

void TestStatisticsStorage::indicatorsAreFoundByKey()
{
    DbRoot root;
    DBBase db;
    // The platform's own namer gives every key the same (empty) name; the
    // device's gives many keys "Unknown parameter".
    QVERIFY(db.setPerformanceIndicator(1, 0, 10));
    QVERIFY(db.setPerformanceIndicator(2, 0, 20));
    // Installed after the first two writes, so ids 1 and 2 are created under the platform's namer,
    // 0x700 and 0x701 under the device's. The four different values would expose a lookup by name.
    db.setStatistics(new Statistics_TQA45);
    QVERIFY(db.setPerformanceIndicator(0x700, 1, 70));
    QVERIFY(db.setPerformanceIndicator(0x701, 1, 71));
    QCOMPARE(db.getPerformanceIndicator(1, 0), qint64(10));
    QCOMPARE(db.getPerformanceIndicator(2, 0), qint64(20));
    QCOMPARE(db.getPerformanceIndicator(0x700, 1), qint64(70));
    QCOMPARE(db.getPerformanceIndicator(0x701, 1), qint64(71));
    // Compared without sorting; creation order and ascending order agree for these four ids.
    QCOMPARE(db.getPerformanceIndicatorIds(), (QList<int> {1, 2, 0x700, 0x701}));
    QCOMPARE(db.getPerformanceIndicator(3, 0), DBBase::MissingValue);
    QVERIFY(!m_log->contains(QStringLiteral("Unable to add performance indicator")));
}

void TestStatisticsStorage::namesAreLoadedAtStart()
{
    DbRoot root;
    {
        DBBase db;
        db.setStatistics(new Statistics_TQA45);
        QVERIFY(db.incrementStatistic(0x601, 3));
        QVERIFY(db.setPerformanceIndicator(1, 0, 12));
        QVERIFY(db.setPerformanceIndicator(5, 1, 55));
    }
    DBBase db;
    db.setStatistics(new Statistics_TQA45);
    // Asked before the second object writes anything, so 1 and 5 can come only from what the first
    // object stored.
    QCOMPARE(db.getPerformanceIndicatorIds(), (QList<int> {1, 5}));
    // A known counter takes no new row.
    QVERIFY(db.incrementStatistic(0x601, 1));
    // 3 from the first object plus 1 from the second; starting afresh would give 1.
    QCOMPARE(db.getEventCount(0x601), qint64(4));
    QCOMPARE(db.countRows(QStringLiteral("statistics")), 1);
}

// Loggers, counters and indicator writers in several threads at once, some
// named Qt threads, some plain ones.
void TestStatisticsStorage::severalThreadsAtOnce()
{
    DbRoot root;
    DBBase db;
    db.setStatistics(new Statistics_TQA45);
    // Six workers with 21 rounds give 126 message rows. Every third round (0, 3, ... 18) also
    // writes a service entry, 7 per worker and 42 in all; keep kRounds divisible by 3, or kRounds
    // / 3 comes out too low.
    constexpr int kThreads = 6;
    constexpr int kRounds = 21;
    // Workers count failures because QVERIFY would only return from the lambda; the sum is checked
    // once all have ended.
    std::atomic<int> failures {0};
    // Every worker starts its first statement at one moment: the first use
    // of whatever a thread builds lazily happens in all of them at once.
    std::atomic<int> ready {0};
    std::atomic<bool> go {false};

    auto work = [&](int t) {
        ++ready;
        while (!go.load())
            std::this_thread::yield();
        // Workers start 1000 s apart and rounds 1 ms apart, so no two workers share a time stamp.
        const QDateTime start = QDateTime(QDate(2024, 6, 1), QTime(8, 0)).addSecs(t * 1000);
        for (int i = 0; i < kRounds; ++i) {
            if (!db.addMessageLogEntry(start.addMSecs(i), 4,
                                       QStringLiteral("thread %1 row %2").arg(t).arg(i)))
                ++failures;
            if (!db.incrementStatistic(Statistics_TQA45::CommunicationErrors, 1))
                ++failures;
            // This counter belongs to one worker, whereas CommunicationErrors is raised by all six
            // and would come out below 126 if an update got lost.
            if (!db.incrementStatistic(Statistics_TQA45::modeCounterId(t), 2))
                ++failures;
            if (i % 3 == 0) {
                db.addServiceLogEntry(start.addMSecs(i),
                                      QStringLiteral("service %1/%2").arg(t).arg(i));
                // Even workers write class 0 and odd ones class 1, so three compete for each row.
                if (!db.setPerformanceIndicator(1, t % 2, i))
                    ++failures;
                // This worker has already added 1 in this round, so less than 1 is wrong; the
                // exact count depends on the others.
                if (db.getEventCount(Statistics_TQA45::CommunicationErrors) < 1)
                    ++failures;
                db.getPerformanceIndicatorIds();
            }
        }
    };

    std::vector<std::unique_ptr<QThread>> qthreads;
    std::vector<std::thread> plain;
    for (int t = 0; t < kThreads; ++t) {
        if (t % 2 == 0) {
            qthreads.emplace_back(QThread::create(work, t));
            qthreads.back()->setObjectName(QStringLiteral("Worker%1").arg(t));
            qthreads.back()->start();
        } else {
            plain.emplace_back(work, t);
        }
    }
    // The result is only kept here. Returning now would leave workers spinning on go and destroy
    // joinable std::thread objects, which ends the program; so go is set in any case and allReady
    // checked after the joins.
    const bool allReady = QTest::qWaitFor([&]() { return ready.load() == kThreads; }, 60000);
    go.store(true);
    for (std::thread &thread : plain)
        thread.join();
    for (auto &thread : qthreads)
        QVERIFY(thread->wait(60000));
    QVERIFY(allReady);

    QCOMPARE(failures.load(), 0);
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), kThreads * kRounds);
    QCOMPARE(db.getEventCount(Statistics_TQA45::CommunicationErrors), qint64(kThreads * kRounds));
    for (int t = 0; t < kThreads; ++t)
        QCOMPARE(db.getEventCount(Statistics_TQA45::modeCounterId(t)), qint64(2 * kRounds));
    // Six mode counters and the shared one make 7 rows; rows inserted twice in a race would raise
    // the number.
    QCOMPARE(db.countRows(QStringLiteral("statistics")), kThreads + 1);
    QCOMPARE(db.countRows(QStringLiteral("perf_indicators")), 2);
    QCOMPARE(db.getPerformanceIndicatorIds(), QList<int> {1});
    // Polled, unlike the other tables, so service entries may reach the table after the call that
    // added them.
    QTRY_COMPARE(db.countRows(QStringLiteral("servicelog")), kThreads * (kRounds / 3));
    // The ended workers' connections are closed at the next opening by a live
    // thread (never by a finishing one), and by the closing.
    QString latest;
    std::thread next([&]() {
        db.addServiceLogEntry(QDateTime(QDate(2024, 6, 2), QTime(8, 0)), QStringLiteral("next"));
        latest = db.connection().connectionName();
    });
    next.join();
    // Only the main thread's connection and that of the thread just ended remain, because nothing
    // has opened one since. The names are sorted as latest is not known beforehand.
    QStringList expected {QString::fromLatin1(QSqlDatabase::defaultConnection), latest};
    expected.sort();
    QCOMPARE(db.connectionNames(), expected);
    db.closeDatabase();
    QVERIFY(db.connectionNames().isEmpty());
}

void TestStatisticsStorage::testStatisticsStoredAllOrNothing()
{
    DbRoot root;
    DBBase db;
    db.setStatistics(new Statistics_TQA45);
    QVERIFY(db.incrementStatistic(Statistics_TQA45::BreakdownsDetected, 2));

    // One test: two counters (one new), the start temperature's two classes.
    const QVector<DBBase::StatisticIncrement> increments = {
            {Statistics_TQA45::BreakdownsDetected, 1},
            {Statistics_TQA45::Measurements20To40Min, 1}};
    // Each entry holds id, class and value: id 1 gets 19 in class 0 and 44 in class 1.
    const QVector<DBBase::IndicatorValue> indicators = {{1, 0, 19}, {1, 1, 44}};
    QVERIFY(db.storeStatistics(increments, indicators));
    QCOMPARE(db.getEventCount(Statistics_TQA45::BreakdownsDetected), qint64(3));
    QCOMPARE(db.getEventCount(Statistics_TQA45::Measurements20To40Min), qint64(1));
    QCOMPARE(db.getPerformanceIndicator(1, 0), qint64(19));
    QCOMPARE(db.getPerformanceIndicator(1, 1), qint64(44));
    QCOMPARE(db.getPerformanceIndicatorClasses(1), (QList<int> {0, 1}));
    QCOMPARE(db.getPerformanceIndicatorIds(), QList<int> {1});
    RawDb raw(root.file());
    // The counter created by the combined store gets its name from the installed statistics
    // object, as with incrementStatistic.
    QCOMPARE(raw.value(QStringLiteral("SELECT param_name FROM statistics WHERE param_id = ?"),
                       {int(Statistics_TQA45::Measurements20To40Min)})
                     .toString(),
             db.getStatistics()->getParameterName(Statistics_TQA45::Measurements20To40Min));

    // When a part cannot be stored, none of the test's figures is.
    QVERIFY(raw.exec(QStringLiteral("DROP TABLE perf_indicators")));
    // The same lists go in again while the indicator table is gone. If the counters were kept
    // without the indicators, they would read 4 and 2 below instead of 3 and 1.
    QVERIFY(!db.storeStatistics(increments, indicators));
    QCOMPARE(db.getEventCount(Statistics_TQA45::BreakdownsDetected), qint64(3));
    QCOMPARE(db.getEventCount(Statistics_TQA45::Measurements20To40Min), qint64(1));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestStatisticsStorage)
#include "tst_statisticsstorage.moc"
