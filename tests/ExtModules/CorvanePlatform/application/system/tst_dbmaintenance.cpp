/*
 * Exercises the upkeep that DBBase does on its own file: trimming the two logs, the size check
 * that starts the trimming, the switch for that check and the reset of default values. Most tests
 * fill the logs through a separate RawDb connection, make one upkeep call on db, then compare row
 * counts and the lines captured in m_log. Each test body declares root before db, so the file's
 * owner is destroyed after the object that uses it. Row times are computed from an index, which
 * lets a test name the exact row that must be the oldest one left.
 */
#include "DbTestSupport.h"

#include <thread>

namespace {

// Time text of row i: one row per second from a fixed start, so text order is
// insertion order.
QString rowTime(int i)
{
    // The fixed date lies well over a day back, so the rule that spares the last day's rows does
    // not shield these, and the expected counts depend on row numbers alone. Row 250, for example,
    // gets 00:04:10.
    return DBBase::storedTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i));
}

// Fills the logs through a connection of its own, in one transaction.
void fillLogs(const QString &file, int messages, int services, int messageLength = 20)
{
    // The function has to return void, because a failing QVERIFY leaves it with a plain return.
    // One commit for the whole batch also keeps thousands of inserts quick.
    RawDb raw(file);
    QVERIFY(raw.transaction());
    for (int i = 0; i < messages; ++i)
        QVERIFY(raw.exec(
                QStringLiteral("INSERT INTO messagelog VALUES (?, ?, ?)"),
                QVariantList {rowTime(i), 4,
                              QString(messageLength, QLatin1Char('m')) + QString::number(i)}));
    // Numbering starts again at 0, so service row i has the same time as message row i.
    for (int i = 0; i < services; ++i)
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO servicelog VALUES (?, ?)"),
                         QVariantList {rowTime(i), QStringLiteral("service %1").arg(i)}));
    QVERIFY(raw.commit());
}

QString oldestTime(DBBase &db, const QString &table)
{
    // A table name cannot be bound as a parameter, hence the arg() call. On an empty table MIN
    // gives NULL, which ends up here as an empty string.
    return db
            .runStatement(QStringLiteral("SELECT MIN(datetime) FROM %1").arg(table), QVariantList(),
                          true)
            .rows.value(0)
            .value(0)
            .toString();
}

} // namespace

class TestDBMaintenance : public DbTestCase
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the test by its _data suffix and runs the test once for each
    // row it adds.
    void cleanupKeepsNewestRows_data();
    void cleanupKeepsNewestRows();
    void rowsOfTheLastDaySurvive();
    void rowsOfTheBoundaryTimeSurvive();
    void checkCleansOnlyLargeFiles();
    void failedCleanupIsLogged();
    void switchingTheCheckIsLogged();
    void overlappingChecksDoNotRunTogether();
    void resetEmptiesOnlyDefaultValues();
};

void TestDBMaintenance::cleanupKeepsNewestRows_data()
{
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("services");
    QTest::addColumn<int>("messagesKept");
    QTest::addColumn<int>("servicesKept");
    // The message log keeps three quarters of its rows but no fewer than 250: 300 rows would give
    // 225, so 250 stay. The service log has no such share: of 400 old rows 250 stay, not 300.
    QTest::newRow("1000 rows: three quarters") << 1000 << 400 << 750 << 250;
    QTest::newRow("300 rows: at least 250") << 300 << 250 << 250 << 250;
    QTest::newRow("200 rows: none deleted") << 200 << 10 << 200 << 10;
    QTest::newRow("empty message log") << 0 << 300 << 0 << 250;
}

void TestDBMaintenance::cleanupKeepsNewestRows()
{
    QFETCH(int, messages);
    QFETCH(int, services);
    QFETCH(int, messagesKept);
    QFETCH(int, servicesKept);
    DbRoot root;
    DBBase db;
    fillLogs(root.file(), messages, services);

    QVERIFY(db.cleanupDatabase());
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), messagesKept);
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), servicesKept);
    // The newest survive.
    if (messagesKept > 0)
        QCOMPARE(oldestTime(db, QStringLiteral("messagelog")), rowTime(messages - messagesKept));
    // With 400 service rows and 250 kept, rows 0 to 149 go and row 150 is the oldest. The message
    // log is compared only if rows are left, since an empty table has no oldest time to match.
    QCOMPARE(oldestTime(db, QStringLiteral("servicelog")), rowTime(services - servicesKept));
}

// A flood of rows (1000 remote events within minutes) pushes none of the
// last day's rows out; older rows beyond the newest 250 go.
void TestDBMaintenance::rowsOfTheLastDaySurvive()
{
    DbRoot root;
    DBBase db;
    fillLogs(root.file(), 0, 300); // 2024: long ago
    const QDateTime now = QDateTime::currentDateTime();
    {
        RawDb raw(root.file());
        QVERIFY(raw.transaction());
        // At 23 hours old this row is inside the last day, yet the 1000 rows below are all newer.
        // Keeping just the newest 250 would delete it.
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO servicelog VALUES (?, ?)"),
                         QVariantList {DBBase::storedTime(now.addSecs(-23 * 3600)),
                                       QStringLiteral("operator's row")}));
        // The times run from 24 seconds ago in steps of 24 ms, so the last row lies 24 ms before
        // now and none is in the future.
        for (int i = 0; i < 1000; ++i)
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO servicelog VALUES (?, ?)"),
                             QVariantList {DBBase::storedTime(now.addMSecs(-24000 + 24 * i)),
                                           QStringLiteral("remote %1").arg(i)}));
        QVERIFY(raw.commit());
    }
    QVERIFY(db.cleanupDatabase());
    // 1000 remote rows and the operator's row stay; the 300 rows from 2024 go.
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 1001);
    // Guards the test's own premise: were the upper limit below 1001, the count above could not
    // hold.
    QVERIFY(1001 <= DBBase::ServiceLogRowsKeptAtMost);
    QCOMPARE(db.runStatement(QStringLiteral("SELECT COUNT(*) FROM servicelog WHERE message = ?"),
                             QVariantList {QStringLiteral("operator's row")}, true)
                     .rows.value(0)
                     .value(0)
                     .toInt(),
             1);
}

void TestDBMaintenance::rowsOfTheBoundaryTimeSurvive()
{
    DbRoot root;
    DBBase db;
    fillLogs(root.file(), 1000, 0);
    {
        // Rows 248 to 252 share one time; row 250 is the oldest of the 750
        // newest.
        RawDb raw(root.file());
        QVERIFY(raw.exec(
                QStringLiteral(
                        "UPDATE messagelog SET datetime = ? WHERE datetime >= ? AND datetime <= ?"),
                QVariantList {rowTime(250), rowTime(248), rowTime(252)}));
    }
    QVERIFY(db.cleanupDatabase());
    // The cut goes by time, not by row: only rows older than rowTime(250) are deleted. Those are
    // rows 0 to 247, so 752 stay instead of 750, and rows 248 and 249 survive through their shared
    // time.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 752);
}

void TestDBMaintenance::checkCleansOnlyLargeFiles()
{
    DbRoot root;
    DBBase db;
    fillLogs(root.file(), 100, 400);
    QVERIFY(db.databaseFileSize() <= DBBase::CleanupThresholdBytes);
    db.performDiskSpaceCheck();
    // A clean-up would have cut these 400 rows to 250, so the full count shows that the small file
    // was left alone.
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 400);
    QCOMPARE(m_log->serviceCount(QStringLiteral("Database cleaned up successfully!")), 0);

    {
        RawDb raw(root.file());
        QVERIFY(raw.transaction());
        // Starting at 1000 makes these rows newer than the 100 already there. The trim to 825
        // therefore removes those 100 and the first 175 long ones.
        for (int i = 1000; i < 2000; ++i)
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO messagelog VALUES (?, ?, ?)"),
                             QVariantList {rowTime(i), 4,
                                           QString(500, QLatin1Char('x')) + QString::number(i)}));
        QVERIFY(raw.commit());
    }
    const qint64 before = db.databaseFileSize();
    QVERIFY(before > DBBase::CleanupThresholdBytes);
    db.performDiskSpaceCheck();
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 250);
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 825); // three quarters of 1100
    QVERIFY(db.databaseFileSize() < before);                   // compacted
    QCOMPARE(m_log->serviceCount(QStringLiteral("Database cleaned up successfully!")), 1);
}

void TestDBMaintenance::failedCleanupIsLogged()
{
    DbRoot root;
    DBBase db;
    // 300 service rows are needed for the refusal to happen: the trigger fires per deleted row,
    // and with 250 or fewer there would be nothing to delete.
    fillLogs(root.file(), 600, 300, 500);
    {
        // The first clean-up statement, the service-log trim, is refused.
        RawDb raw(root.file());
        QVERIFY(raw.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON servicelog BEGIN "
                                        "SELECT RAISE(ABORT, 'refused'); END")));
    }
    QVERIFY(db.databaseFileSize() > DBBase::CleanupThresholdBytes);
    db.performDiskSpaceCheck();
    QCOMPARE(m_log->count(QStringLiteral("An error occured while cleaning up the database!"), 2),
             1);
    QCOMPARE(m_log->serviceCount(QStringLiteral("Database cleaned up successfully!")), 0);
    // Without the failure 450 messages would be left. All 600 remain, so a refused service-log
    // trim leaves the message log whole too.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 600);
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 300);

    // A closed database is not measured, so the check neither cleans nor
    // complains.
    m_log->clear();
    db.closeDatabase();
    // A size of 0 is below the threshold, which is why the check ends quietly. A direct
    // cleanupDatabase() call has no such gate and reports false.
    QCOMPARE(db.databaseFileSize(), qint64(0));
    db.performDiskSpaceCheck();
    QVERIFY(!m_log->contains(QStringLiteral("cleaning up")));
    QVERIFY(!db.cleanupDatabase());
    RawDb raw(root.file());
    QCOMPARE(raw.count(QStringLiteral("messagelog")), 600);
}

void TestDBMaintenance::switchingTheCheckIsLogged()
{
    DbRoot root;
    DBBase db;
    QVERIFY(db.isDiskSpaceCheckActive());
    QVERIFY(m_log->contains(QStringLiteral("Diskspace Check: Enabled"), 8));
    m_log->clear();
    db.enableDiskSpaceCheck(true);
    // Enabling a check that is already active logs nothing, whereas the two disabling calls below
    // log a line each.
    QCOMPARE(m_log->count(QStringLiteral("Diskspace Check")), 0);
    db.enableDiskSpaceCheck(false);
    db.enableDiskSpaceCheck(false);
    QVERIFY(!db.isDiskSpaceCheckActive());
    QCOMPARE(m_log->count(QStringLiteral("Diskspace Check: Disabled"), 8), 2);
    db.enableDiskSpaceCheck(true);
    QVERIFY(db.isDiskSpaceCheckActive());
    QCOMPARE(m_log->count(QStringLiteral("Diskspace Check: Enabled"), 8), 1);
}

void TestDBMaintenance::overlappingChecksDoNotRunTogether()
{
    DbRoot root;
    DBBase db;
    fillLogs(root.file(), 2000, 300, 500);

    // Timer ticks that come while a check runs are skipped.
    for (int i = 0; i < 5; ++i)
        QVERIFY(QMetaObject::invokeMethod(&db, "checkDiskSpace", Qt::DirectConnection));
    // The clean-up may finish after the calls return, so the test waits for its success line while
    // events are processed.
    QTRY_COMPARE_WITH_TIMEOUT(
            m_log->serviceCount(QStringLiteral("Database cleaned up successfully!")), 1, 15000);
    // One pass takes 2000 to 1500. The file would still be over the threshold, as 600 rows of this
    // length already are in failedCleanupIsLogged, so a second pass would show up as 1125.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 1500);

    // Direct callers wait for each other: the second counts what the first
    // left.
    bool first = false;
    bool second = false;
    std::thread a([&]() { first = db.cleanupDatabase(); });
    std::thread b([&]() { second = db.cleanupDatabase(); });
    // Both threads must be joined before the flags are read, since the lambdas write to them by
    // reference.
    a.join();
    b.join();
    QVERIFY(first);
    QVERIFY(second);
    // The last step rounds down: three quarters of 1125 is 843.75. The success line still counts 1
    // because it comes from the check, not from cleanupDatabase() itself.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 843); // 1500 -> 1125 -> 843
    QCOMPARE(m_log->serviceCount(QStringLiteral("Database cleaned up successfully!")), 1);
}

void TestDBMaintenance::resetEmptiesOnlyDefaultValues()
{
    DbRoot root;
    DBBase db;
    QVERIFY(db.setDefaultValue(QStringLiteral("General"), QStringLiteral("Language"),
                               QStringLiteral("German")));
    QVERIFY(db.setDefaultValue(QStringLiteral("Display"), QStringLiteral("Brightness"),
                               QStringLiteral("4")));
    QVERIFY(db.addMessageLogEntry(QDateTime::currentDateTime(), 4, QStringLiteral("kept")));
    QVERIFY(db.incrementStatistic(0x601, 2));
    // Read before the reset so that the same value can be compared afterwards.
    const QString service = db.getPassword(QStringLiteral("service_menu"));

    QVERIFY(db.resetDatabase());
    QVERIFY(m_log->contains(QStringLiteral("Default values have been reset."), 4));
    QCOMPARE(db.countRows(QStringLiteral("defaultvalues")), 0);
    // Asking through the getter as well as counting rows would reveal an old value still being
    // handed out after the table is empty.
    QVERIFY(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")).isEmpty());
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 1);
    QCOMPARE(db.getEventCount(0x601), qint64(2));
    QCOMPARE(db.getPassword(QStringLiteral("service_menu")), service);
    // Values can be stored again at once.
    QVERIFY(db.setDefaultValue(QStringLiteral("General"), QStringLiteral("Language"),
                               QStringLiteral("English")));
    QCOMPARE(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")),
             QStringLiteral("English"));
}

// Runs the tests under a QCoreApplication without a GUI, which supplies the event handling that
// the timed wait relies on.
QTEST_GUILESS_MAIN(TestDBMaintenance)
#include "tst_dbmaintenance.moc"
