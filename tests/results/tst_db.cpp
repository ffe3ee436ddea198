/*
 * Tests the device's database class: its tan delta tables, the menu password records it puts in
 * place on opening, and its use from a second thread. Each test first creates a DbRoot, which
 * provides the database file, and then opens DB on it. Results are read back through DB or through
 * a RawDb on the same file, which shows the stored rows without DB's own methods. For the password
 * tests opening is the step under test, so they open and close the same file several times in a
 * fixed order.
 */
#include "DB.h"
#include "GlobalFuncs.h"

#include "DbTestSupport.h"
#include "DatabaseSettings.h"

#include <QThread>

#include <limits>

namespace {

// Takes the values in the order in which levels() prints them, so level(1, 2, 3) reads back as
// "1/2/3".
stTanDeltaStep level(qint64 voltage, quint32 mean, qint64 stdDev)
{
    stTanDeltaStep s;
    s.voltage = voltage;
    s.mean = mean;
    s.stdDev = stdDev;
    return s;
}

// Turns a summary into text such as "7/70/7 8/80/8", so one QCOMPARE covers the number, order and
// values of the levels and prints them when it fails. An empty summary gives an empty string.
QString levels(const QVector<stTanDeltaStep> &summary)
{
    QStringList parts;
    for (const stTanDeltaStep &s : summary)
        parts << QStringLiteral("%1/%2/%3").arg(s.voltage).arg(s.mean).arg(s.stdDev);
    return parts.join(QLatin1Char(' '));
}

// Some SQL statements below spell these table names out again, so a rename has to reach them too.
const QString kSummary = QStringLiteral("tqa45_tanDeltaSummary");
const QString kMetainfo = QStringLiteral("tqa45_tanDeltaMetainfo");

} // namespace

class tst_DB : public DbTestCase
{
    Q_OBJECT

private slots:
    void startPreparesDeviceTables_data();
    void startPreparesDeviceTables();
    void changedServicePasswordSurvives();
    void formerShippedServiceRecordReplaced();
    void sharedRecordsReplacedByTheBuilds_data();
    void sharedRecordsReplacedByTheBuilds();
    void summaryRoundTrip();
    void summaryReplacedAsOneUnit();
    void rowsThatAreNoIntegers();
    void metainfo();
    void deleteOnlyDeviceTables_data();
    void deleteOnlyDeviceTables();
    void eachThreadItsOwnConnection();
};

void tst_DB::startPreparesDeviceTables_data()
{
    QTest::addColumn<bool>("storedRecord");
    QTest::newRow("another service record stored") << true;
    QTest::newRow("no service record stored") << false;
}

// Existing rows survive, the obsolete table goes, the device's service-menu
// record replaces another one or fills a missing row, and never reaches a log.
void tst_DB::startPreparesDeviceTables()
{
    QFETCH(bool, storedRecord);
    DbRoot root;
    {
        // DBBase alone leaves the file as the platform would, so the DB opened afterwards finds an
        // existing database with the obsolete table in it.
        DBBase platform(DatabaseSettings::factoryDefaults());
        QVERIFY(platform.isOpen());
        QVERIFY(platform.executeSQLStatement(
                QStringLiteral("CREATE TABLE tqa45_tandelta (a INTEGER)")));
        // With the row deleted, DB has to insert its record; otherwise it has to replace the
        // platform's.
        if (!storedRecord)
            QVERIFY(platform.executeSQLStatement(
                    QStringLiteral("DELETE FROM passwords WHERE type = 'service_menu'")));
        platform.closeDatabase();
    }
    {
        DB db(DatabaseSettings::factoryDefaults());
        QVERIFY(db.isOpen());
        QVERIFY(!db.containsTable(QStringLiteral("tqa45_tandelta")));
        QVERIFY(db.containsTable(kSummary));
        QVERIFY(db.containsTable(kMetainfo));
        // These rows are there for the second start below, which must keep them.
        QVERIFY(db.setTanDeltaSummary(0, {level(1, 2, 3)}));
        QVERIFY(db.setTanDeltaMetainfo(0, 1, 100));
        db.closeDatabase();
    }
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT password FROM passwords WHERE type = 'service_menu'"))
                     .toString(),
             DB::deviceServiceMenuRecord());
    // Guards the comparison above: if both records were equal, it would pass even when nothing had
    // been replaced.
    QVERIFY(DB::deviceServiceMenuRecord() !=
            DatabaseSettings::factoryDefaults().factoryRecord(QStringLiteral("service_menu")));

    // A second start keeps the rows and writes no record again.
    m_log->clear();
    {
        DB db(DatabaseSettings::factoryDefaults());
        QCOMPARE(levels(db.getTanDeltaSummary(0)), QStringLiteral("1/2/3"));
        QCOMPARE(raw.count(kMetainfo), 1);
        db.closeDatabase();
    }
    // section(':', 1) is the part of the record after the first colon, so an entry that holds only
    // that part is found as well.
    for (const LoggingData &entry : m_log->records())
        QVERIFY(!entry.message.contains(DB::deviceServiceMenuRecord().section(':', 1)));
}

// The build's service record is a default: a password changed at the panel
// survives a restart and an update (a build with another default), in the
// current record form and in the older one.
void tst_DB::changedServicePasswordSurvives()
{
    DbRoot root;
    const QString menu = QStringLiteral("service_menu");
    // Stands for the default of a later build and is passed to DB below in place of the built-in
    // one.
    const QString otherBuild = GlobalFuncs::makePasswordRecord(QStringLiteral("next build"));
    // Both passes use the same database: the second overwrites the record the first one left, so
    // the older form is tested on its own.
    for (const QString &changed :
         {GlobalFuncs::makePasswordRecord(QStringLiteral("changed")),
          GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("changed"), QString())}) {
        {
            DB db(DatabaseSettings::factoryDefaults());
            QVERIFY(db.setPassword(menu, changed));
            db.closeDatabase();
        }
        {
            DB restarted(DatabaseSettings::factoryDefaults());
            QCOMPARE(restarted.getPassword(menu), changed);
            restarted.closeDatabase();
        }
        {
            DB updated(DatabaseSettings::factoryDefaults(), otherBuild);
            QCOMPARE(updated.getPassword(menu), changed);
            // The record must not only be unchanged but still accept the password it was made
            // from.
            QVERIFY(GlobalFuncs::checkPassword(QStringLiteral("changed"),
                                               updated.getPassword(menu)));
            updated.closeDatabase();
        }
    }
}

// A database filled by an earlier build holds the service record it shipped
// (a salted SHA-1); this build's record wraps it (the same password) and
// takes its place at the start. Another build's record wrapping another one
// leaves it alone.
void tst_DB::formerShippedServiceRecordReplaced()
{
    DbRoot root;
    const QString menu = QStringLiteral("service_menu");
    const QString former =
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("service pw"), QString());
    // Made from the former record alone, without the password in clear; that is how a build can
    // recognise the record it succeeds.
    const QString wrapping = GlobalFuncs::wrapLegacyPasswordRecord(former);
    // Also a wrapping record, but of a different password, so it is no successor of the stored
    // one.
    const QString unrelated = GlobalFuncs::wrapLegacyPasswordRecord(
            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("other"), QString()));
    {
        // On the fresh database this start puts the former record in place of the platform's.
        DB earlier(DatabaseSettings::factoryDefaults(), former);
        QCOMPARE(earlier.getPassword(menu), former);
        earlier.closeDatabase();
    }
    {
        // Has to run before the start with the matching record: after that one, the former record
        // would be gone and this check would prove nothing.
        DB unrelatedBuild(DatabaseSettings::factoryDefaults(), unrelated);
        QCOMPARE(unrelatedBuild.getPassword(menu), former);
        unrelatedBuild.closeDatabase();
    }
    DB db(DatabaseSettings::factoryDefaults(), wrapping);
    QCOMPARE(db.getPassword(menu), wrapping);
    // The password in use before the replacement still opens the menu.
    QVERIFY(GlobalFuncs::checkPassword(QStringLiteral("service pw"), db.getPassword(menu)));
    db.closeDatabase();
#ifdef CORVANE_SERVICE_RECORD_AS_SHIPPED
    // The record this build ships wraps the one the builds before shipped.
    QVERIFY(GlobalFuncs::wrapsLegacyPasswordRecord(
            DB::deviceServiceMenuRecord(),
            QStringLiteral("Pv6tLhXe9KcWz2Ua:b3d5f7a9c1e3b5d7f9a2c4e6b8d0f2a4c6e8b1d3")));
#endif
}

void tst_DB::sharedRecordsReplacedByTheBuilds_data()
{
    // What the database holds for the service, admin and QRX menus before
    // the first start of a build with records of its own.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("replaced"); // menu types named in the one service row
    const DB::MenuRecords development = DB::deviceMenuRecords();
    const DatabaseSettings platform = DatabaseSettings::factoryDefaults();
    // The lists in each row run parallel to this one: entry i of stored belongs to menu type i.
    const QStringList menus = DatabaseSettings::passwordMenuTypes();
    QStringList developmentRecords, platformRecords;
    for (const QString &menu : menus) {
        developmentRecords << development.value(menu);
        platformRecords << platform.factoryRecord(menu);
    }
#ifdef CORVANE_SERVICE_RECORD_AS_SHIPPED
    QTest::newRow("the development records") << developmentRecords << menus;
#endif
    // The records the database of an earlier build was filled with.
    QTest::newRow("the shipped records in the older form")
            << QStringList {QStringLiteral(
                                    "Hq8mZpLr2TnBv6Xc:a0c3f5e7b9d1a2c4e6f8b0d3a5c7e9f1b2d4a6c8"),
                            QStringLiteral(
                                    "Ju3kYsNw7QgDx5Rm:c1e3a5b7d9f0c2e4a6b8d0f1c3e5a7b9d2f4c6e8"),
                            QStringLiteral(
                                    "Pv6tLhXe9KcWz2Ua:e2a4c6f8b0d2e4a1c3f5b7d9e0a2c4f6b8d1e3a5")}
            << menus;
    // An untouched platform database counts as shared too, so all menus are replaced.
    QTest::newRow("the platform's records") << platformRecords << menus;
    // The empty entry means that the menu has no row. It is filled at the start but not counted as
    // replaced, so the expected list is empty and no service-log row is due.
    QTest::newRow("records set at the panel, one missing")
            << QStringList {GlobalFuncs::makePasswordRecord(QStringLiteral("service at panel")),
                            QString(),
                            GlobalFuncs::makeLegacyPasswordRecord(QStringLiteral("qrx at panel"),
                                                                  QString())}
            << QStringList();
}

// A database filled with records every device of a build shares ends with
// the build's own after one start, with one service-log row naming the
// menus; a record set at the panel stays, and no record reaches a log.
void tst_DB::sharedRecordsReplacedByTheBuilds()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, replaced);
    const QStringList menus = DatabaseSettings::passwordMenuTypes();
    DbRoot root;
    {
        DBBase platform(DatabaseSettings::factoryDefaults());
        for (int i = 0; i < menus.size(); ++i) {
            // Opening DBBase has already filled the table, so a missing record has to be made by
            // deleting its row.
            QVERIFY(stored.at(i).isEmpty()
                            ? platform.executeSQLStatement(
                                      QStringLiteral("DELETE FROM passwords WHERE type = '%1'")
                                              .arg(menus.at(i)))
                            : platform.setPassword(menus.at(i), stored.at(i)));
        }
        platform.closeDatabase();
    }
    DB::MenuRecords own;
    // Each menu gets a record of a different password, so a mix-up between menus shows.
    for (const QString &menu : menus)
        own.insert(menu, GlobalFuncs::makePasswordRecord(QStringLiteral("own ") + menu));
    // From here on the log holds only what the two starts write.
    m_log->clear();
    // The second start finds the build's own records in place and must not add another service-log
    // row.
    for (int start = 0; start < 2; ++start) {
        DB db(DatabaseSettings::factoryDefaults(), own);
        db.closeDatabase();
    }
    RawDb raw(root.file());
    for (int i = 0; i < menus.size(); ++i) {
        const QString now =
                raw.value(QStringLiteral("SELECT password FROM passwords WHERE type = ?"),
                          {menus.at(i)})
                        .toString();
        // A menu ends with the build's own record if its row was missing or held a shared one; any
        // other stored record must come back unchanged.
        const bool set = stored.at(i).isEmpty() || replaced.contains(menus.at(i));
        QCOMPARE(now, set ? own.value(menus.at(i)) : stored.at(i));
    }
    QStringList rows;
    for (const QVariantList &row : raw.rows(QStringLiteral("SELECT message FROM servicelog")))
        rows << row.value(0).toString();
    // Looks only at the rows about replacing, so other service-log entries don't disturb the
    // count.
    const QStringList replacing = rows.filter(QStringLiteral("replaced by this build's own"));
    QCOMPARE(replacing.size(), replaced.isEmpty() ? 0 : 1);
    // The row must end with the menu types in the order of the list, separated by commas.
    if (!replaced.isEmpty())
        QVERIFY(replacing.first().endsWith(QStringLiteral(": ") +
                                           replaced.join(QStringLiteral(", "))));
    // Gathers the service-log rows and the captured log entries, so the check below covers both.
    QStringList logged = rows;
    for (const LoggingData &entry : m_log->records())
        logged << entry.message;
    for (const QString &record : own.values() + stored) {
        // An empty entry must be skipped: filtering by an empty string matches every line and
        // would fail the test.
        if (!record.isEmpty())
            QVERIFY(logged.filter(record.section(QLatin1Char(':'), 1)).isEmpty());
    }
}

void tst_DB::summaryRoundTrip()
{
    DbRoot root;
    DB db(DatabaseSettings::factoryDefaults());
    const quint32 largest = std::numeric_limits<quint32>::max();
    // Covers the ends of the ranges: the largest quint32 for the mean, which a signed 32-bit value
    // can't hold, the largest qint64 for the deviation, and negative numbers for both signed
    // fields.
    const QVector<stTanDeltaStep> three {level(5000000, 1200, 30), level(10000000, largest, -4),
                                         level(-15000000, 0, std::numeric_limits<qint64>::max())};
    QVERIFY(db.setTanDeltaSummary(1, three));
    QCOMPARE(levels(db.getTanDeltaSummary(1)), levels(three));
    // A phase that was never written reads as empty, so the levels of phase 1 don't leak into it.
    QVERIFY(db.getTanDeltaSummary(2).isEmpty());

    RawDb raw(root.file());
    QCOMPARE(raw.rows(QStringLiteral("SELECT phase, idx FROM tqa45_tanDeltaSummary ORDER BY idx"))
                     .size(),
             3);

    // An empty summary writes nothing, keeps what is stored and says so.
    QVERIFY(db.setTanDeltaSummary(1, {}));
    // The write reports success although it does nothing, so a caller can't clear a phase with an
    // empty list; the reset below is the way to do that.
    QCOMPARE(db.getTanDeltaSummary(1).size(), 3);
    QVERIFY(m_log->contains(QStringLiteral("Empty tanDelta summary for index: 1"), 8));

    QVERIFY(db.resetTanDeltaSummary());
    QVERIFY(db.resetTanDeltaMetainfo());
    // A reset removes the rows but keeps the tables, so later writes still find them.
    QVERIFY(db.containsTable(kSummary) && db.containsTable(kMetainfo));
    QCOMPARE(raw.count(kSummary), 0);
    db.closeDatabase();
}

// A shorter summary leaves no level of the longer one behind, and a failing
// write changes nothing at all.
void tst_DB::summaryReplacedAsOneUnit()
{
    DbRoot root;
    DB db(DatabaseSettings::factoryDefaults());
    const QVector<stTanDeltaStep> three {level(1, 10, 1), level(2, 20, 2), level(3, 30, 3)};
    QVERIFY(db.setTanDeltaSummary(0, three));
    // Phase 2 gets the same levels so that the next write, to phase 0, can be seen to leave it
    // alone.
    QVERIFY(db.setTanDeltaSummary(2, three));
    // Two levels take the place of three; a write that only overwrote matching indexes would leave
    // 3/30/3 behind.
    QVERIFY(db.setTanDeltaSummary(0, {level(7, 70, 7), level(8, 80, 8)}));
    QCOMPARE(levels(db.getTanDeltaSummary(0)), QStringLiteral("7/70/7 8/80/8"));
    QCOMPARE(levels(db.getTanDeltaSummary(2)), levels(three));

    {
        RawDb raw(root.file());
        // The trigger lets the level with index 0 in and refuses index 1, so the write fails
        // halfway. RAISE(ABORT) undoes only the refused statement; the old levels come back only
        // if DB rolls back the whole replacement.
        QVERIFY(raw.exec(QStringLiteral(
                "CREATE TRIGGER refuse_second BEFORE INSERT ON tqa45_tanDeltaSummary "
                "WHEN NEW.idx = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    QVERIFY(!db.setTanDeltaSummary(0, {level(9, 90, 9), level(10, 100, 10)}));
    QCOMPARE(levels(db.getTanDeltaSummary(0)), QStringLiteral("7/70/7 8/80/8"));
    db.closeDatabase();
}

void tst_DB::rowsThatAreNoIntegers()
{
    DbRoot root;
    DB db(DatabaseSettings::factoryDefaults());
    {
        RawDb raw(root.file());
        // The values are phase, index, voltage, mean and deviation, in the order of the table's
        // columns.
        QVERIFY(raw.exec(
                QStringLiteral("INSERT INTO tqa45_tanDeltaSummary VALUES (0, 0, 1, 2, 3)")));
        // SQLite keeps text that it can't convert to a number as text, so this row is stored
        // although its voltage is no integer.
        QVERIFY(raw.exec(
                QStringLiteral("INSERT INTO tqa45_tanDeltaSummary VALUES (0, 1, 'high', 2, 3)")));
        QVERIFY(raw.exec(
                QStringLiteral("INSERT INTO tqa45_tanDeltaSummary VALUES (0, 2, 4, 5, 6)")));
    }
    // The bad row is left out on reading, and the one after it is still returned.
    QCOMPARE(levels(db.getTanDeltaSummary(0)), QStringLiteral("1/2/3 4/5/6"));
    db.closeDatabase();
}

void tst_DB::metainfo()
{
    DbRoot root;
    DB db(DatabaseSettings::factoryDefaults());
    QVERIFY(db.setTanDeltaMetainfo(1, DB::MI_CableResistance, 123));
    // Writes the same phase and id a second time; the later value must replace the first instead
    // of adding a row.
    QVERIFY(db.setTanDeltaMetainfo(1, DB::MI_CableResistance, std::numeric_limits<qint64>::min()));
    QVERIFY(db.setTanDeltaMetainfo(2, DB::MI_CableResistance, 5));
    RawDb raw(root.file());
    // The id column holds 3 for MI_CableResistance. The expected value stands in parentheses
    // because the commas within its braces would otherwise split the macro's arguments.
    QCOMPARE(raw.rows(QStringLiteral("SELECT phase, id, value FROM tqa45_tanDeltaMetainfo "
                                     "ORDER BY phase")),
             (QVector<QVariantList> {{1, 3, std::numeric_limits<qint64>::min()}, {2, 3, 5}}));
    db.closeDatabase();
}

void tst_DB::deleteOnlyDeviceTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("summary") << kSummary << true;
    QTest::newRow("metainfo") << kMetainfo << true;
    QTest::newRow("platform table") << QStringLiteral("passwords") << false;
    // The name starts like a device table but is not equal to one, so it must be refused as a
    // whole and the statement in it must not run.
    QTest::newRow("statement in the name")
            << QStringLiteral("tqa45_tanDeltaSummary'; DELETE FROM passwords; --") << false;
}

void tst_DB::deleteOnlyDeviceTables()
{
    QFETCH(QString, table);
    QFETCH(bool, allowed);
    DbRoot root;
    DB db(DatabaseSettings::factoryDefaults());
    QVERIFY(db.setTanDeltaSummary(0, {level(1, 2, 3)}));
    QVERIFY(db.setTanDeltaMetainfo(0, 1, 1));
    RawDb raw(root.file());
    const int passwords = raw.count(QStringLiteral("passwords"));
    // With an empty table the count compared below would be the same whether or not rows had been
    // deleted.
    QVERIFY(passwords > 0);

    QCOMPARE(db.deleteFromTable(table), allowed);
    QCOMPARE(raw.count(QStringLiteral("passwords")), passwords);
    if (allowed) {
        QCOMPARE(raw.count(table), 0);
    } else {
        // A refused call must leave the device tables as they were, not only the one that was
        // named.
        QCOMPARE(raw.count(kSummary), 1);
        QVERIFY(m_log->contains(QStringLiteral("Unable to reset table: ") + table, 3));
    }
    db.closeDatabase();
}

void tst_DB::eachThreadItsOwnConnection()
{
    DbRoot root;
    DB db(DatabaseSettings::factoryDefaults());
    QVERIFY(db.setTanDeltaSummary(1, {level(1, 2, 3)}));
    QVector<stTanDeltaStep> readThere;
    bool wroteThere = false;
    // Qt ties an SQL connection to the thread that created it, so the same DB object has to use
    // another one in here. The lambda works on locals by reference, which is why the test waits
    // for the thread before it reads them.
    QThread *worker = QThread::create([&] {
        wroteThere = db.setTanDeltaSummary(2, {level(4, 5, 6)});
        readThere = db.getTanDeltaSummary(1);
    });
    worker->setObjectName(QStringLiteral("TestThread"));
    worker->start();
    QVERIFY(worker->wait(30000));
    delete worker;
    // Checked here and not in the thread, where a failing QVERIFY would only return from the
    // lambda.
    QVERIFY(wroteThere);
    QCOMPARE(levels(readThere), QStringLiteral("1/2/3"));
    // What the worker wrote through its connection is visible through this thread's.
    QCOMPARE(levels(db.getTanDeltaSummary(2)), QStringLiteral("4/5/6"));
    db.closeDatabase();
}

QTEST_GUILESS_MAIN(tst_DB)
#include "tst_db.moc"
