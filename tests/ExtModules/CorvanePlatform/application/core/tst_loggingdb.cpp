/*
 * Runs the two database log sinks against a fake database and compares what arrives there. A case
 * builds a record with dbRecord, passes it to LoggingMessagesDB or LoggingServiceDB and reads the
 * result back from the double. The sinks take no database argument but use the one set globally
 * with setCoreDatabase, so a database has to be registered before a write that is expected to
 * store something. The message sink filters by level, the service sink does not.
 */
#include "GlobalInstances.h"
#include "LoggingDB.h"
#include "LoggingTestDoubles.h"

#include <QtTest>

namespace {

LoggingData dbRecord(int level, const QString &message = QStringLiteral("stored text"))
{
    LoggingData record;
    record.sequence = 5;
    record.timestamp.tv_sec = 1797157805;
    record.timestamp.tv_usec = 7512;
    record.level = level;
    record.levelName = QStringLiteral("LVL");
    record.className = QStringLiteral("Cls");
    record.functionName = QStringLiteral("fn");
    record.message = message;
    return record;
}

// Registers the double for one test case.
class RegisteredDatabase
{
public:
    // The member db is complete before this body runs, and the destructor body clears the global
    // pointer before db is destroyed. The pointer therefore never outlives the double, even when a
    // failed QVERIFY returns early from a case.
    RegisteredDatabase() { setCoreDatabase(&db); }
    ~RegisteredDatabase() { setCoreDatabase(nullptr); }
    FakeCoreDatabase db;
};

} // namespace

class TestLoggingDB : public QObject
{
    Q_OBJECT

private slots:
    void messageSinkStoresItsRange_data();
    void messageSinkStoresItsRange();
    void serviceSinkStoresEveryLevel_data();
    void serviceSinkStoresEveryLevel();
    void storesTextAndTimeUnchanged();
    void withoutDatabaseWritesFail();
    void failedInsertIsReported();
    void namesMarkServiceSink();
    void logsNameBoardPaths();
};

void TestLoggingDB::messageSinkStoresItsRange_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("stored");

    QTest::newRow("0 stored as category 0") << 0 << true;
    QTest::newRow("1 fatal") << 1 << true;
    QTest::newRow("6 highest") << 6 << true;
    QTest::newRow("7 above") << 7 << false;
    QTest::newRow("negative") << -1 << false;
}

void TestLoggingDB::messageSinkStoresItsRange()
{
    QFETCH(int, level);
    QFETCH(bool, stored);

    RegisteredDatabase reg;
    LoggingMessagesDB sink(0, 6);
    // A record outside 0 to 6 gives true as well: the result means that nothing failed, not that
    // an entry was stored. Level 7 passes here and leaves zero entries.
    QVERIFY(sink.write(dbRecord(level)));
    const auto entries = reg.db.messageEntries();
    QCOMPARE(entries.size(), stored ? 1 : 0);
    if (stored) {
        QCOMPARE(entries.at(0).category, short(level));
        QCOMPARE(entries.at(0).message, QStringLiteral("stored text"));
    }
    QVERIFY(reg.db.serviceEntries().isEmpty());
}

void TestLoggingDB::serviceSinkStoresEveryLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("0") << 0;
    QTest::newRow("5") << 5;
    QTest::newRow("11") << 11;
    QTest::newRow("negative") << -3;
    QTest::newRow("large") << 1000;
}

void TestLoggingDB::serviceSinkStoresEveryLevel()
{
    QFETCH(int, level);

    RegisteredDatabase reg;
    LoggingServiceDB sink;
    QVERIFY(sink.write(dbRecord(level, QStringLiteral("Serial number changed"))));
    const auto entries = reg.db.serviceEntries();
    // The sink is built without a range, so even -3 and 1000 give one entry each.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).message, QStringLiteral("Serial number changed"));
    QVERIFY(reg.db.messageEntries().isEmpty());
}

void TestLoggingDB::storesTextAndTimeUnchanged()
{
    RegisteredDatabase reg;
    LoggingMessagesDB messages(0, 6);
    LoggingServiceDB service;
    // Quotes, semicolon and dashes have a meaning in SQL, so the sinks must neither escape nor cut
    // them on the way to the database.
    const QString quoted = QStringLiteral("It's a 'quoted' text; DROP TABLE x; --");
    QVERIFY(messages.write(dbRecord(3, quoted)));
    QVERIFY(service.write(dbRecord(0, quoted)));

    const auto stored = reg.db.messageEntries();
    const auto serviced = reg.db.serviceEntries();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(serviced.size(), 1);
    QCOMPARE(stored.at(0).message, quoted);
    QCOMPARE(serviced.at(0).message, quoted);

    // 7512 microseconds after the full second: 7 milliseconds, local time.
    for (const QDateTime &time : {stored.at(0).time, serviced.at(0).time}) {
        QCOMPARE(time.timeSpec(), Qt::LocalTime);
        // The remaining 512 microseconds are cut, not rounded, so both sinks have to deliver
        // 1797157805007.
        QCOMPARE(time.toMSecsSinceEpoch(), 1797157805LL * 1000 + 7);
        QCOMPARE(time.time().msec(), 7);
    }
}

void TestLoggingDB::withoutDatabaseWritesFail()
{
    // Cleared explicitly, so that the case does not depend on what ran before it. The double below
    // exists but is not registered, and its empty lists show that nothing reached it.
    setCoreDatabase(nullptr);
    FakeCoreDatabase unregistered;
    LoggingMessagesDB messages(0, 6);
    LoggingServiceDB service;
    QVERIFY(!messages.write(dbRecord(2)));
    QVERIFY(!service.write(dbRecord(0)));
    // Outside the range the message sink does not even look for a database.
    QVERIFY(messages.write(dbRecord(8)));
    QVERIFY(unregistered.messageEntries().isEmpty());
    QVERIFY(unregistered.serviceEntries().isEmpty());
}

void TestLoggingDB::failedInsertIsReported()
{
    RegisteredDatabase reg;
    // The database is registered but refuses the insert, which separates this failure from a
    // missing database.
    reg.db.failing = true;
    LoggingMessagesDB sink(0, 6);
    QVERIFY(!sink.write(dbRecord(2)));
    QVERIFY(reg.db.messageEntries().isEmpty());
}

void TestLoggingDB::namesMarkServiceSink()
{
    LoggingMessagesDB messages(0, 6);
    LoggingServiceDB service;
    QCOMPARE(QByteArray(messages.name()), QByteArray("LoggingMessages"));
    QCOMPARE(QByteArray(service.name()), QByteArray("LoggingService"));
    QVERIFY(!LoggingInterface::isServiceSink(&messages));
    QVERIFY(LoggingInterface::isServiceSink(&service));
    QCOMPARE(messages.minLevel(), 0);
    QCOMPARE(messages.maxLevel(), 6);
    // Both ends of the range are inclusive.
    QVERIFY(messages.accepts(0) && messages.accepts(6) && !messages.accepts(7));
}

// A desktop run keeps the board's files below a device root; the logs the
// operator reads name the board's paths.
void TestLoggingDB::logsNameBoardPaths()
{
    const QByteArray previous = qgetenv("DEVICE_ROOT");
    qputenv("DEVICE_ROOT", "/tmp/corvane-root-test");
    RegisteredDatabase reg;
    LoggingMessagesDB messages(0, 6);
    LoggingServiceDB service;
    const QString resolved =
            QStringLiteral("Cannot create /tmp/corvane-root-test/USB/tqa45/logfiles");
    const QString board = QStringLiteral("Cannot create /USB/tqa45/logfiles");
    const LoggingData record = dbRecord(3, resolved);
    QVERIFY(messages.write(record));
    // Single and batch writes are checked separately, because both have to remove the device root
    // from the text. That gives two entries per sink.
    QVERIFY(messages.writeBatch({&record}, nullptr));
    QVERIFY(service.write(record));
    QVERIFY(service.writeBatch({&record}, nullptr));
    // qgetenv returns an empty array for an unset variable, so that case removes the variable
    // again instead of leaving it set.
    if (previous.isEmpty())
        qunsetenv("DEVICE_ROOT");
    else
        qputenv("DEVICE_ROOT", previous);

    const auto stored = reg.db.messageEntries();
    const auto serviced = reg.db.serviceEntries();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(serviced.size(), 2);
    for (const auto &entry : stored)
        QCOMPARE(entry.message, board);
    for (const auto &entry : serviced)
        QCOMPARE(entry.message, board);
}

QTEST_GUILESS_MAIN(TestLoggingDB)
#include "tst_loggingdb.moc"
