/*
 * Checks what DBBase stores and gives back for the message log, the service log, passwords and
 * default values. The tests write through DBBase and mostly read the file through a separate RawDb
 * connection, so they see what was committed and not what the object remembers. Several write from
 * plain threads, or without turning the event loop, to show that no row waits for the owner's
 * events. One test runs the whole way from LoggingCtrl to the file, and the last ones compare the
 * exported listings byte by byte. Helpers supply fixed times, password records, a configuration
 * stub and a fixed time zone.
 */
#include "DbTestSupport.h"
#include "GlobalFuncs.h"

#include "DatabaseSettings.h"
#include "ConfigStoreStub.h"

#include <QThread>

#include <ctime>
#include <thread>

namespace {

// A local time in March 2024, on the 5th unless another day is given. Digits and zone are fixed,
// so the expected texts can be written out in full.
QDateTime at(int h, int m, int s, int ms, int day = 5)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, m, s, ms));
}

// Builds a record in the older form: a salt, a colon and 40 equal digits. The digit tells the
// records of a test apart, and 40 of them in a row are easy to search for in the log.
QString record(char digit, const char *salt = "SaltSaltSaltSalt")
{
    return QString::fromLatin1(salt) + QLatin1Char(':') + QString(40, QLatin1Char(digit));
}

// A configuration store that answers text values from a map and nothing else.
class FakeConfig : public ConfigStoreStub
{
public:
    // Maps a configuration path to its value; a path that is not in it counts as not found.
    QMap<QString, QString> strings;

    // Leaves value untouched when the path is missing, so the caller has to go by the return code.
    int getString(IKey *, const QString &path, QString &value, const QString &) override
    {
        if (!strings.contains(path))
            return RC_NotFound;
        value = strings.value(path);
        return RC_Ok;
    }
    // This and the next override go through getString(), so a configured value is found whichever
    // of the reading functions the settings use. No default value or former path is looked at.
    int getStringDefault(IKey *key, const QString &path, QString &value,
                         const QString &list) override
    {
        return getString(key, path, value, list);
    }
    int getStringMigrate(IKey *key, const QString &path, const QString &, QString &value,
                         const QString &list) override
    {
        return getString(key, path, value, list);
    }
};

// Puts the process into a fixed time zone while it lives.
class ZoneGuard
{
public:
    // Both members take the old state in the initialiser list, before TZ is overwritten. tzset()
    // makes the C library read the variable again; without it the old zone could stay in force.
    explicit ZoneGuard(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    // An unset TZ and an empty one mean different zones to the C library, so a variable that was
    // not set is removed again and not written back empty.
    ~ZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    // A copy would put the old zone back as soon as it was destroyed, while the first guard is
    // still meant to hold the new one.
    ZoneGuard(const ZoneGuard &) = delete;
    ZoneGuard &operator=(const ZoneGuard &) = delete;

private:
    bool m_had;
    QByteArray m_previous;
};

} // namespace

class TestDBLogs : public DbTestCase
{
    Q_OBJECT

private slots:
    void messageLogStoresTextUnchanged_data();
    void messageLogStoresTextUnchanged();
    void repeatedMessageRowCountsAsStored();
    void refusedRowIsNotReportedAsStored_data();
    void refusedRowIsNotReportedAsStored();
    void storedTimeTexts_data();
    void storedTimeTexts();
    void serviceLogInObjectThreadIsWrittenAtOnce();
    void serviceBatchIsOneTransactionInTheCallingThread();
    void loggingControllerFillsBothLogs();

    void missingPasswordFallsBackToItsOwnFactoryRecord_data();
    void missingPasswordFallsBackToItsOwnFactoryRecord();
    void setPasswordInsertsOrReplaces();
    void factoryRecordsAreSettings();
    void shippedFactoryRecords();
    void factoryRecordsFromConfiguration();

    void defaultValuesKeepOneRowPerKey();
    void concurrentNewDefaultValueKeepsOneRow();

    void listingsGiveReadableLines();
    void listingsAppendAndFailWhenClosed();
    void listingsAndCountsRunNoOtherEvent();
};

// Texts that would suffer if they were pasted into SQL, run through QString::arg() or cut to
// Latin-1. The row of 1000 characters checks that nothing shortens a long message.
void TestDBLogs::messageLogStoresTextUnchanged_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("message");
    QTest::newRow("apostrophes") << 3 << QStringLiteral("Cable's end can't be reached");
    QTest::newRow("sql looking") << 2 << QStringLiteral("x'); DELETE FROM messagelog; --");
    QTest::newRow("percent and placeholders")
            << 4 << QStringLiteral("100% of %1 and %2 \"quoted\"");
    QTest::newRow("non-latin") << 5 << QStringLiteral("Spannung \u00dcber 10 kV \u2013 \u03c9");
    QTest::newRow("category 0") << 0 << QStringLiteral("level zero");
    QTest::newRow("long") << 6 << QString(1000, QLatin1Char('m'));
}

// Reads the row back through another connection right after the call, so it must already be
// committed. typeof() shows that the category was stored as a number; a text such as '3' would
// otherwise look the same.
void TestDBLogs::messageLogStoresTextUnchanged()
{
    QFETCH(int, category);
    QFETCH(QString, message);
    DbRoot root;
    DBBase db;
    QVERIFY(db.addMessageLogEntry(at(13, 2, 3, 4), static_cast<short>(category), message));
    RawDb raw(root.file());
    QCOMPARE(raw.rows(QStringLiteral(
                     "SELECT datetime, category, typeof(category), message FROM messagelog")),
             (QVector<QVariantList> {{QStringLiteral("2024-03-05 13:02:03.004"), category,
                                      QStringLiteral("integer"), message}}));
}

// Time, category and message together make a row distinct. The same three again count as stored,
// since the entry is already there; three calls thus leave two rows.
void TestDBLogs::repeatedMessageRowCountsAsStored()
{
    DbRoot root;
    DBBase db;
    // Begun after the object has opened its file, so only output from the inserts is caught.
    StreamCapture cerr(STDERR_FILENO);
    QVERIFY(db.addMessageLogEntry(at(1, 0, 0, 7), 4, QStringLiteral("twice")));
    QVERIFY(db.addMessageLogEntry(at(1, 0, 0, 7), 4, QStringLiteral("twice")));
    // A different category is a different row.
    QVERIFY(db.addMessageLogEntry(at(1, 0, 0, 7), 3, QStringLiteral("twice")));
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 2);
    // The repeated row went through no failing attempts.
    QVERIFY2(!cerr.text().contains(QLatin1String("Unable to execute SQL command")),
             qPrintable(cerr.text()));
}

// A row the table refuses for any reason but a repeated key is not stored:
// the caller hears so at once (no retries), in the batch path as well, and
// the kept insert statement serves the next row.
void TestDBLogs::refusedRowIsNotReportedAsStored_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("message");
    // An invalid time becomes a null text and is bound as NULL, which the table refuses.
    QTest::newRow("no time") << QDateTime() << QStringLiteral("refused");
    // A null QString is bound as NULL as well; an empty one that is not null would be stored as
    // empty text.
    QTest::newRow("no text") << at(2, 0, 0, 1) << QString();
}

void TestDBLogs::refusedRowIsNotReportedAsStored()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, message);
    DbRoot root;
    DBBase db;
    StreamCapture cerr(STDERR_FILENO);

    QVERIFY(!db.addMessageLogEntry(time, 4, message));
    // A broken constraint does not mend itself by waiting, so no retry may be spent on it.
    QCOMPARE(db.retriedAttempts(), 0);
    QVERIFY2(cerr.text().contains(QLatin1String("NOT NULL constraint failed")),
             qPrintable(cerr.text()));
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 0);

    // The batch path takes the time already formatted, hence the call of storedTime() here.
    const ICoreDatabase::MessageLogRow good {DBBase::storedTime(at(3, 0, 0, 0)), 4,
                                             QStringLiteral("good")};
    const ICoreDatabase::MessageLogRow refused {DBBase::storedTime(time), 4, message};
    QVERIFY(!db.addMessageLogEntries({good, refused}));
    // The good row stood first in the batch and must have been rolled back with the refused one.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 0);

    // Shows that the insert statement works again after two refusals, and puts "good" in place for
    // the batch below to repeat.
    QVERIFY(db.addMessageLogEntry(at(3, 0, 0, 0), 4, QStringLiteral("good")));
    // A repeated row within a batch still counts as stored.
    QVERIFY(db.addMessageLogEntries(
            {good, {DBBase::storedTime(at(4, 0, 0, 0)), 5, QStringLiteral("after")}}));
    RawDb raw(root.file());
    QCOMPARE(raw.rows(QStringLiteral("SELECT datetime, category, message FROM messagelog ORDER "
                                     "BY datetime")),
             (QVector<QVariantList> {
                     {QStringLiteral("2024-03-05 03:00:00.000"), 4, QStringLiteral("good")},
                     {QStringLiteral("2024-03-05 04:00:00.000"), 5, QStringLiteral("after")}}));
    QCOMPARE(db.retriedAttempts(), 0);
}

// The expected texts are in Central European time: one hour ahead of UTC in winter, two in summer.
// Each row aims at one conversion: summer time, a change of year, times before 1970 and after
// 2038, and an offset of its own.
void TestDBLogs::storedTimeTexts_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    // The time specification travels as an int, a type the data table knows without further
    // registration.
    QTest::addColumn<int>("spec");
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("expected");
    const int local = Qt::LocalTime;
    const int utc = Qt::UTC;
    const int offset = Qt::OffsetFromUTC;
    QTest::newRow("local winter") << QDate(2024, 3, 5) << QTime(13, 2, 3, 4) << local << 0
                                  << QStringLiteral("2024-03-05 13:02:03.004");
    QTest::newRow("local summer") << QDate(2024, 7, 1) << QTime(0, 0, 0, 999) << local << 0
                                  << QStringLiteral("2024-07-01 00:00:00.999");
    // 10:00 UTC in July plus two hours gives 12:00.
    QTest::newRow("utc into summer time") << QDate(2024, 7, 1) << QTime(10, 0, 0, 500) << utc << 0
                                          << QStringLiteral("2024-07-01 12:00:00.500");
    // 23:30 UTC plus one hour is 00:30 on the next day, here also in the next year.
    QTest::newRow("utc over midnight and the year")
            << QDate(2024, 12, 31) << QTime(23, 30, 0, 1) << utc << 0
            << QStringLiteral("2025-01-01 00:30:00.001");
    // This lies 3,600.999 seconds before 1970. Rounding down gives second -3601 and 1 ms; rounding
    // towards zero would give -3600 and a negative rest of 999 ms, and so a wrong text.
    QTest::newRow("before 1970") << QDate(1969, 12, 31) << QTime(22, 59, 59, 1) << utc << 0
                                 << QStringLiteral("1969-12-31 23:59:59.001");
    // 19,800 seconds are five and a half hours: 15:30 at that offset is 10:00 UTC and 12:00 in
    // local summer time.
    QTest::newRow("other offset") << QDate(2024, 7, 1) << QTime(15, 30) << offset << 19800
                                  << QStringLiteral("2024-07-01 12:00:00.000");
    // Too late for a signed 32-bit count of seconds, and on a leap day.
    QTest::newRow("after 2038") << QDate(2040, 2, 29) << QTime(6, 7, 8, 9) << utc << 0
                                << QStringLiteral("2040-02-29 07:07:08.009");
    QTest::newRow("invalid") << QDate() << QTime() << local << 0 << QString();
}

void TestDBLogs::storedTimeTexts()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(int, spec);
    QFETCH(int, offsetSeconds);
    QFETCH(QString, expected);
    // Has to stand before the QDateTime is built and converted, since both depend on the zone in
    // force. The zone is spelt out as a POSIX rule, where -1 means one hour east of UTC, so no
    // zone database is needed.
    const ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const QDateTime value(date, time, static_cast<Qt::TimeSpec>(spec), offsetSeconds);
    const QString text = DBBase::storedTime(value);
    QCOMPARE(text, expected);
    // QString takes a null and an empty text as equal, so the comparison above cannot tell them
    // apart. The difference counts: a null text is bound as NULL and refused by the table.
    QCOMPARE(text.isNull(), expected.isNull());
}

// No event loop turns between the calls and the reading, so a row that was only queued would be
// missing. The second, equal entry counts as stored and adds no row.
void TestDBLogs::serviceLogInObjectThreadIsWrittenAtOnce()
{
    DbRoot root;
    DBBase db;
    const QString message = QStringLiteral("Serial number '4711' set to \"%1\" (100%)");
    QVERIFY(db.addServiceLogEntry(at(9, 8, 7, 6), message));
    QVERIFY(db.addServiceLogEntry(at(9, 8, 7, 6), message));
    RawDb raw(root.file());
    QCOMPARE(raw.rows(QStringLiteral("SELECT datetime, message FROM servicelog")),
             (QVector<QVariantList> {{QStringLiteral("2024-03-05 09:08:07.006"), message}}));
}

// The service sink's batch is written by the calling (logging) thread at
// once, as one transaction: no row waits for the database object's thread,
// whose events never run here, and a row the table refuses takes the whole
// batch with it (the dispatcher then keeps it in the trace file).
void TestDBLogs::serviceBatchIsOneTransactionInTheCallingThread()
{
    DbRoot root;
    DBBase db;
    QVector<ICoreDatabase::ServiceLogRow> rows;
    // The entries lie one millisecond apart, from 0 to 299, so no two share a time and sorting by
    // time gives back the order of the batch.
    for (int i = 0; i < 300; ++i)
        rows.append({DBBase::storedTime(at(11, 0, 0, i)), QStringLiteral("entry %1").arg(i)});
    bool stored = false;
    std::thread plain([&]() { stored = db.addServiceLogEntries(rows); });
    plain.join();
    QVERIFY(stored);
    RawDb raw(root.file());
    // Sorting the stored text also sorts by time, because its fields have a fixed width and run
    // from year to millisecond.
    const QVector<QVariantList> written =
            raw.rows(QStringLiteral("SELECT message FROM servicelog ORDER BY datetime"));
    QCOMPARE(written.size(), 300);
    QCOMPARE(written.first().value(0).toString(), QStringLiteral("entry 0"));
    QCOMPARE(written.last().value(0).toString(), QStringLiteral("entry 299"));

    StreamCapture cerr(STDERR_FILENO);
    // The second row has a null time, which the table refuses. The valid row stands first so that
    // its absence afterwards proves the rollback.
    const QVector<ICoreDatabase::ServiceLogRow> refused {
            {DBBase::storedTime(at(12, 0, 0, 0)), QStringLiteral("good")},
            {QString(), QStringLiteral("no time")}};
    std::thread second([&]() { stored = db.addServiceLogEntries(refused); });
    second.join();
    QVERIFY(!stored);
    // Still the 300 rows of the first batch; "good" was not left behind.
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 300);
}

// The whole road: log calls in several threads, the dispatcher, the two
// database sinks, and the shutdown that the application and the firmware
// update run. This thread's events never run in between: no row may wait for
// them.
void TestDBLogs::loggingControllerFillsBothLogs()
{
    DbRoot root;
    // Kept so that the controller which was registered before can be put back; the local one ends
    // with the block.
    LoggingCtrl *const previous = getLoggingCtrl();
    {
        LoggingCtrl ctrl; // outside console mode: trace file, message log and service log
        QVERIFY(ctrl.findInterface("LoggingMessages"));
        QVERIFY(ctrl.findInterface("LoggingService"));
        setLoggingCtrl(&ctrl);
        // Declared after the controller, so it is destroyed first.
        DBBase db;
        setDBBase(&db);

        // Indexed by the level, 0 to 10. The last three levels share one name.
        const char *const names[] = {"",     "FATAL",  "ERR", "WARN", "INF", "MSG",
                                     "MEAS", "METHOD", "DBG", "DBG",  "DBG"};
        for (int level = 0; level <= 10; ++level) {
            // Kept in a named variable: constData() points into it and must stay valid for the
            // whole call.
            const QByteArray text = QStringLiteral("level %1 isn't lost").arg(level).toUtf8();
            QVERIFY(ctrl.log(level, names[level], text.constData(), -1, "TestDBLogs",
                             "loggingControllerFillsBothLogs"));
        }
        std::thread worker([&ctrl]() {
            for (int i = 0; i < 40; ++i) {
                const QByteArray text = QStringLiteral("service '%1'").arg(i).toUtf8();
                ctrl.logService(text.constData());
                ctrl.log(5, "MSG", text.constData(), -1, "TestDBLogs", "worker");
            }
        });
        worker.join();

        // Must bring every waiting row into the database before closing it. Nothing is written
        // after this, so a row missing below was lost on the way.
        QVERIFY(shutdownGlobals());
        QVERIFY(!db.isOpen());
        // Both registrations are taken back before the block ends, so no pointer to a destroyed
        // object stays behind.
        setDBBase(nullptr);
        setLoggingCtrl(previous);
    }

    RawDb raw(root.file());
    QVector<QVariantList> expected;
    // Only levels 0 to 6 are expected. The query selects every "level" text, so a row for level 7
    // to 10 would make the comparison fail.
    for (int level = 0; level <= 6; ++level)
        expected << QVariantList {level, QStringLiteral("level %1 isn't lost").arg(level)};
    QCOMPARE(raw.rows(QStringLiteral(
                     "SELECT category, message FROM messagelog WHERE message LIKE 'level %' "
                     "ORDER BY category")),
             expected);
    // The LIKE patterns leave out the lines that the program itself may have logged meanwhile.
    QCOMPARE(raw.value(QStringLiteral(
                               "SELECT COUNT(*) FROM messagelog WHERE message LIKE 'service %'"))
                     .toInt(),
             40);
    QCOMPARE(raw.value(QStringLiteral(
                               "SELECT COUNT(*) FROM servicelog WHERE message LIKE 'service %'"))
                     .toInt(),
             40);
    // The last entry of the worker, the one most easily lost at a shutdown. Its text holds
    // apostrophes and is therefore bound.
    QCOMPARE(raw.value(QStringLiteral("SELECT message FROM servicelog WHERE message = ?"),
                       {QStringLiteral("service '39'")})
                     .toString(),
             QStringLiteral("service '39'"));
}

void TestDBLogs::missingPasswordFallsBackToItsOwnFactoryRecord_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dropTable");
    // Four types with two states each give eight rows. "other_menu" stands for a type that has no
    // factory record.
    for (const char *type : {"service_menu", "admin_menu", "qrx_menu", "other_menu"}) {
        QTest::newRow(QByteArray(type) + " row missing") << QString::fromLatin1(type) << false;
        QTest::newRow(QByteArray(type) + " table missing") << QString::fromLatin1(type) << true;
    }
}

void TestDBLogs::missingPasswordFallsBackToItsOwnFactoryRecord()
{
    QFETCH(QString, type);
    QFETCH(bool, dropTable);
    DbRoot root;
    DBBase db;
    // Gives service_menu a record that differs from its factory one, so the test can tell which of
    // the two comes back.
    QVERIFY(db.setPassword(QStringLiteral("service_menu"), record('5')));
    // Either the whole table goes, or only the rows of the other types.
    QVERIFY(db.executeSQLStatement(
            dropTable ? QStringLiteral("DROP TABLE passwords")
                      : QStringLiteral("DELETE FROM passwords WHERE type <> 'service_menu'")));
    // Only service_menu with its table in place still has the stored record. Everything else falls
    // back to the factory record of the very type asked for, never to that of another menu.
    const QString expected = type == QLatin1String("service_menu") && !dropTable
                                     ? record('5')
                                     : DatabaseSettings::factoryDefaults().factoryRecord(type);
    QCOMPARE(db.getPassword(type), expected);
    if (type == QLatin1String("other_menu"))
        QVERIFY(db.getPassword(type).isEmpty());
}

// Covers both ways: calibration_menu has no row yet and is added, while admin_menu has one and is
// replaced twice without adding another.
void TestDBLogs::setPasswordInsertsOrReplaces()
{
    DbRoot root;
    DBBase db;
    QVERIFY(db.setPassword(QStringLiteral("calibration_menu"), record('1')));
    QCOMPARE(db.getPassword(QStringLiteral("calibration_menu")), record('1'));
    QVERIFY(db.setPassword(QStringLiteral("admin_menu"), record('2')));
    QVERIFY(db.setPassword(QStringLiteral("admin_menu"), record('3')));
    QCOMPARE(db.getPassword(QStringLiteral("admin_menu")), record('3'));
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM passwords WHERE type = 'admin_menu'"))
                     .toInt(),
             1);
    // Three rows from the factory records and the added calibration_menu.
    QCOMPARE(raw.count(QStringLiteral("passwords")), 4);
    // Records never reach a log line.
    QVERIFY(!m_log->anyContains(QString(40, QLatin1Char('3'))));
}

// The records in the settings serve twice: they fill the password table of a new file, and they
// answer when a row is missing later. Types left alone in the settings keep their usual record.
void TestDBLogs::factoryRecordsAreSettings()
{
    DbRoot root;
    DatabaseSettings settings = DatabaseSettings::factoryDefaults();
    settings.factoryPasswordRecords.insert(QStringLiteral("admin_menu"),
                                           record('9', "ProvisionedSalt1"));
    DBBase db(settings);
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT password FROM passwords WHERE type = 'admin_menu'"))
                     .toString(),
             record('9', "ProvisionedSalt1"));
    // With the rows gone, the answers below can come only from the settings.
    QVERIFY(db.executeSQLStatement(QStringLiteral("DELETE FROM passwords")));
    QCOMPARE(db.getPassword(QStringLiteral("admin_menu")), record('9', "ProvisionedSalt1"));
    QCOMPARE(db.getPassword(QStringLiteral("qrx_menu")),
             DatabaseSettings::factoryDefaults().factoryRecord(QStringLiteral("qrx_menu")));
}

void TestDBLogs::shippedFactoryRecords()
{
#ifndef CORVANE_FACTORY_RECORDS_AS_SHIPPED
    QSKIP("This build is provisioned with factory password records of its own");
#else
    // The records of earlier builds (salted SHA-1) and the ones shipped now,
    // which wrap them: the same passwords, no SHA-1 record on the device.
    QMap<QString, QString> former;
    former.insert(QStringLiteral("service_menu"),
                  QStringLiteral("Hq8mZpLr2TnBv6Xc:a0c3f5e7b9d1a2c4e6f8b0d3a5c7e9f1b2d4a6c8"));
    former.insert(QStringLiteral("admin_menu"),
                  QStringLiteral("Ju3kYsNw7QgDx5Rm:c1e3a5b7d9f0c2e4a6b8d0f1c3e5a7b9d2f4c6e8"));
    former.insert(QStringLiteral("qrx_menu"),
                  QStringLiteral("Pv6tLhXe9KcWz2Ua:e2a4c6f8b0d2e4a1c3f5b7d9e0a2c4f6b8d1e3a5"));
    const QMap<QString, QString> shipped =
            DatabaseSettings::factoryDefaults().factoryPasswordRecords;
    // QMap gives its keys sorted, so the two lists can be compared directly.
    QCOMPARE(shipped.keys(), former.keys());
    for (const QString &type : former.keys()) {
        QVERIFY2(GlobalFuncs::isWrappedPasswordRecord(shipped.value(type)), qPrintable(type));
        // Ties each new record to the former one of the same type, so a mix-up between menus would
        // be found.
        QVERIFY2(GlobalFuncs::wrapsLegacyPasswordRecord(shipped.value(type), former.value(type)),
                 qPrintable(type));
    }

    // A database that an earlier build filled holds the new records after the
    // start; a record changed at the panel stays.
    DbRoot root;
    // In the older form like the factory records, but for another password. It must survive the
    // start, so a record may be replaced only when it equals the former factory one, not because
    // of its form.
    const QString changed =
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("mine"), QString());
    {
        // Brings the file into the state left by an earlier build; the next DBBase then stands for
        // the first start of the present one.
        DBBase db;
        QVERIFY(db.setPassword(QStringLiteral("service_menu"), former.value("service_menu")));
        QVERIFY(db.setPassword(QStringLiteral("admin_menu"), changed));
        db.closeDatabase();
    }
    DBBase db;
    QCOMPARE(db.getPassword(QStringLiteral("service_menu")), shipped.value("service_menu"));
    QCOMPARE(db.getPassword(QStringLiteral("admin_menu")), changed);
    QCOMPARE(db.getPassword(QStringLiteral("qrx_menu")), shipped.value("qrx_menu"));
    db.closeDatabase();
#endif
}

void TestDBLogs::factoryRecordsFromConfiguration()
{
    const DatabaseSettings factory = DatabaseSettings::factoryDefaults();
    // In alphabetical order, as QMap sorts its keys.
    QCOMPARE(factory.factoryPasswordRecords.keys(),
             (QStringList {QStringLiteral("admin_menu"), QStringLiteral("qrx_menu"),
                           QStringLiteral("service_menu")}));
    for (const QString &value : factory.factoryPasswordRecords)
        QVERIFY(DatabaseSettings::isWellFormedRecord(value));
    // The current record form (64 digits) is as well-formed as the older one.
    QVERIFY(DatabaseSettings::isWellFormedRecord(
            GlobalFuncs::makePasswordRecord(QStringLiteral("pw"))));
    // 50 digits match neither of the two accepted lengths, 40 and 64.
    QVERIFY(!DatabaseSettings::isWellFormedRecord(QStringLiteral("s:") +
                                                  QString(50, QLatin1Char('d'))));

    FakeConfig config;
    config.strings.insert(DatabaseSettings::configurationPath(QStringLiteral("service_menu")),
                          record('c', "FromTheConfigXYZ"));
    // A clear text in place of a record: it has no salt and no digits, so it must be refused.
    config.strings.insert(DatabaseSettings::configurationPath(QStringLiteral("qrx_menu")),
                          QStringLiteral("secret-in-clear"));
    // The test sets the global configuration back to null below, which is right only if none was
    // registered before.
    QVERIFY(!hasConfig());
    setConfig(&config);
    const DatabaseSettings configured = DatabaseSettings::fromConfiguration();
    // Taken out before the first comparison: a failing one returns at once and would leave the
    // global pointer on a destroyed local.
    setConfig(nullptr);

    QCOMPARE(configured.factoryRecord(QStringLiteral("service_menu")),
             record('c', "FromTheConfigXYZ"));
    // A malformed value is not taken, and not logged either.
    QCOMPARE(configured.factoryRecord(QStringLiteral("qrx_menu")),
             factory.factoryRecord(QStringLiteral("qrx_menu")));
    // A type without a configured value keeps its factory record.
    QCOMPARE(configured.factoryRecord(QStringLiteral("admin_menu")),
             factory.factoryRecord(QStringLiteral("admin_menu")));
    // The line names the menu concerned but not the value, which may be a real password typed in
    // the wrong place.
    QVERIFY(m_log->contains(QStringLiteral("malformed factory password record of qrx_menu")));
    QVERIFY(!m_log->anyContains(QStringLiteral("secret-in-clear")));
    QVERIFY(!m_log->anyContains(QString(40, QLatin1Char('c'))));
}

// Setting a key again replaces its value. A key that was never set reads as a null text, so a
// caller can tell that nothing is stored.
void TestDBLogs::defaultValuesKeepOneRowPerKey()
{
    DbRoot root;
    DBBase db;
    QVERIFY(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")).isNull());
    QVERIFY(db.setDefaultValue(QStringLiteral("General"), QStringLiteral("Language"),
                               QStringLiteral("German")));
    QVERIFY(db.setDefaultValue(QStringLiteral("General"), QStringLiteral("Language"),
                               QStringLiteral("English")));
    QCOMPARE(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")),
             QStringLiteral("English"));
    QCOMPARE(db.countRows(QStringLiteral("defaultvalues")), 1);

    // Longer than the declared widths, matched whole.
    const QString category = QStringLiteral("VeryLongOperatingModeCategoryName");
    const QString feature = QStringLiteral("TestVoltageInKilovoltsRms");
    QVERIFY(db.setDefaultValue(category, feature, QStringLiteral("12.5")));
    // The feature has 25 characters. If it were cut to 20 when stored or compared, this shortened
    // name would find the row.
    QVERIFY(db.getDefaultValue(category, feature.left(20)).isNull());
    QCOMPARE(db.getDefaultValue(category, feature), QStringLiteral("12.5"));
    // An empty value is a stored value that reads back empty.
    QVERIFY(db.setDefaultValue(QStringLiteral("Display"), QStringLiteral("Type"), QString()));
    QVERIFY(db.getDefaultValue(QStringLiteral("Display"), QStringLiteral("Type")).isEmpty());
}

// Six threads set the same ten keys, 60 calls in all, and ten rows must remain. Looking for a row
// and then inserting it in two unguarded steps would let two threads add the same key. Which
// thread's value stays is open, so only the number is checked.
void TestDBLogs::concurrentNewDefaultValueKeepsOneRow()
{
    DbRoot root;
    DBBase db;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The number is captured by value, because the loop changes t while the threads already
        // run.
        threads.emplace_back([&db, t]() {
            for (int i = 0; i < 10; ++i)
                db.setDefaultValue(QStringLiteral("Mode%1").arg(i), QStringLiteral("Voltage"),
                                   QStringLiteral("%1").arg(t));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    RawDb raw(root.file());
    QCOMPARE(raw.count(QStringLiteral("defaultvalues")), 10);
}

void TestDBLogs::listingsGiveReadableLines()
{
    DbRoot root;
    DBBase db;
    // The entries are written out of time order and one lies on the day before, so the listing
    // must do the sorting itself.
    QVERIFY(db.addMessageLogEntry(at(13, 2, 3, 4), 3, QStringLiteral("x")));
    QVERIFY(db.addMessageLogEntry(at(0, 15, 0, 0), 8, QStringLiteral("after midnight")));
    QVERIFY(db.addMessageLogEntry(at(23, 59, 59, 999, 4), 11, QStringLiteral("odd category")));
    QVERIFY(db.addMessageLogEntry(at(12, 0, 0, 0), 1,
                                  QStringLiteral("Spannung \u2013 \u00dcberlast")));
    QVERIFY(db.addServiceLogEntry(at(12, 30, 0, 5), QStringLiteral("Configuration exported")));
    QVERIFY(db.addServiceLogEntry(at(8, 0, 0, 0), QStringLiteral("it's 'quoted'")));

    QByteArray messages;
    QVERIFY(db.exportMessageLog(messages));
    // Newest first, on a 12-hour clock: 00:15 becomes 12:15 AM and noon 12:00 PM. Categories
    // appear by name, an unknown one as UNKNOWN. The text is Latin-1, so the dash becomes a
    // question mark. The literal is split after \xdc because the following "be" would be read as
    // more hex digits.
    QCOMPARE(messages, QByteArray("2024/03/05 01:02:03:004 PM\tWARN\tx\n"
                                  "2024/03/05 12:00:00:000 PM\tFATAL\tSpannung ? \xdc"
                                  "berlast\n"
                                  "2024/03/05 12:15:00:000 AM\tDBG\tafter midnight\n"
                                  "2024/03/04 11:59:59:999 PM\tUNKNOWN\todd category\n"));

    QByteArray service;
    QVERIFY(db.exportServiceLog(service));
    QCOMPARE(service, QByteArray("2024/03/05 12:30:00:005 PM\tConfiguration exported\n"
                                 "2024/03/05 08:00:00:000 AM\tit's 'quoted'\n"));
}

// The caller's buffer is added to, never replaced: the system log's export puts several parts into
// one. Empty logs add nothing and still succeed, while a closed database gives false and leaves
// the buffer as it was.
void TestDBLogs::listingsAppendAndFailWhenClosed()
{
    DbRoot root;
    DBBase db;
    QByteArray out(";error log\n");
    QVERIFY(db.exportMessageLog(out));
    QVERIFY(db.exportServiceLog(out));
    QCOMPARE(out, QByteArray(";error log\n"));

    QVERIFY(db.addMessageLogEntry(at(1, 2, 3, 4), 4, QStringLiteral("one")));
    QVERIFY(db.exportMessageLog(out));
    QCOMPARE(out, QByteArray(";error log\n2024/03/05 01:02:03:004 AM\tINF\tone\n"));

    db.closeDatabase();
    const QByteArray before = out;
    QVERIFY(!db.exportMessageLog(out));
    QVERIFY(!db.exportServiceLog(out));
    QCOMPARE(out, before);
}

// The listings (made inside the system log's export) and a statistic's
// first count turn no event loop: a call queued before them runs after them,
// from the loop itself, not in their middle.
void TestDBLogs::listingsAndCountsRunNoOtherEvent()
{
    DbRoot root;
    DBBase db;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(db.addMessageLogEntry(at(1, 2, 3, i), 4, QStringLiteral("row %1").arg(i)));
        QVERIFY(db.addServiceLogEntry(at(1, 2, 3, i), QStringLiteral("service %1").arg(i)));
    }
    // True only while one of the observed calls runs, so the queued lambda can tell whether it was
    // run from inside.
    bool working = false;
    int ranInside = 0;
    int ran = 0;
    // Posts a call to this same thread. The queued connection type is needed, since a direct call
    // would run at once and show nothing.
    const auto queue = [&] {
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    ++ran;
                    if (working)
                        ++ranInside;
                },
                Qt::QueuedConnection);
    };
    QByteArray out;
    queue();
    working = true;
    QVERIFY(db.exportMessageLog(out));
    QVERIFY(db.exportServiceLog(out));
    working = false;
    // A second call, because the first count of a statistic is observed separately from the
    // listings.
    queue();
    working = true;
    QVERIFY(db.incrementStatistic(7, 1));
    working = false;
    QCOMPARE(ranInside, 0);
    QCoreApplication::processEvents();
    // Both calls were still waiting and run now. Without this check, a zero in ranInside could
    // also mean that nothing had ever been queued.
    QCOMPARE(ran, 2);
}

// Gives the tests a QCoreApplication, the object to which the last test posts its calls, and needs
// no display.
QTEST_GUILESS_MAIN(TestDBLogs)
#include "tst_dblogs.moc"
