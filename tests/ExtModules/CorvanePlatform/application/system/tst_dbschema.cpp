/*
 * Checks how DBBase brings a SQLite file to schema version 4: from no file, from versions 1 to 3,
 * and from files that are incomplete, damaged or without a version. A test creates a DbRoot,
 * places a file at root.file() through buildVersionFile, a copied fixture or plain SQL, and then
 * constructs a DBBase, whose constructor does the checking and upgrading. The result is read back
 * through the object and through RawDb, a second access that does not depend on DBBase. Progress
 * lines are caught from stderr, while the final report appears in m_log after setDBBase has
 * registered the object, so tests that register one unregister it before it goes out of scope.
 */
#include "DbTestSupport.h"
#include "WaitFor.h"

#include "DatabaseSettings.h"

// Fixture files of the older schema versions are built here, statement by
// statement, with the exact DDL each version had: versions 1 and 2 carry the
// base tables with the service-log trigger (the step from 1 to 2 changed
// nothing), version 3 adds the passwords table. Each gets a few rows in every
// table so that an upgrade can be checked for keeping them.
//
// The files the upgrade test starts from are committed under fixtures/
// (settings-v1.sqlite3 to settings-v3.sqlite3); fixturesMatchTheirBuilder
// checks that they still hold what buildVersionFile makes, and rewrites them
// when CORVANE_WRITE_DB_FIXTURES is set (see fixtures/README.md).

namespace {

// newFileIsBuiltToCurrentVersion compares these strings with the text SQLite keeps in
// sqlite_master, character by character. A changed space or a different case in a column type is
// therefore enough to fail the test, even when the table would behave the same.
const char *const kMetadata = "CREATE TABLE metadata(key char(20),value char(20))";
const char *const kStatistics = "CREATE TABLE statistics(param_id integer NOT NULL PRIMARY KEY "
                                "AUTOINCREMENT,param_name char(20),eventcount integer)";
const char *const kDefaultValues =
        "CREATE TABLE defaultvalues(category char(20),feature char(20),value char(20))";
const char *const kPerfNames = "CREATE TABLE perf_indicator_names(param_id integer NOT NULL "
                               "PRIMARY KEY,param_name char(20))";
// This statement ends in a semicolon, which SQLite leaves out of the text it stores. The
// comparison therefore goes through withoutSemicolon.
const char *const kPerf = "CREATE TABLE perf_indicators(param_id integer NOT NULL,indicator_class "
                          "integer,value integer,PRIMARY KEY "
                          "(param_id, indicator_class),FOREIGN KEY (param_id) references "
                          "perf_indicator_names(param_id));";
// The foreign key names categories, which buildVersionFile creates after this table. SQLite
// accepts a reference to a table that does not exist yet. The primary key spans all three columns,
// so the same message can't be stored twice for one time and category.
const char *const kMessageLog = "CREATE TABLE messagelog(datetime DATETIME NOT NULL,category "
                                "TINYINT NOT NULL,message VARCHAR(255) NOT "
                                "NULL,PRIMARY KEY (datetime, category, message),FOREIGN KEY "
                                "(category) references categories(mc))";
const char *const kServiceLog = "CREATE TABLE servicelog(datetime DATETIME NOT NULL,message "
                                "VARCHAR(255) NOT NULL,PRIMARY KEY (datetime, message))";
const char *const kCategories = "CREATE TABLE categories(mc TINYINT NOT NULL,short_name "
                                "VARCHAR(10) NOT NULL,PRIMARY KEY (mc))";
// The type is the primary key, so there is at most one password record per menu type.
const char *const kPasswords =
        "CREATE TABLE passwords(type CHAR(20) PRIMARY KEY,password VARCHAR(255) NOT NULL)";
// After an insert the trigger deletes the rows whose datetime is not among the newest 250. It
// compares times and not rows, so entries that share a kept datetime stay together. Version 4 has
// no trigger, and the tests count triggers to confirm that an upgrade removes this one.
const char *const kTrigger =
        "CREATE TRIGGER roll_servicelog INSERT ON servicelog BEGIN DELETE FROM servicelog WHERE "
        "datetime NOT "
        "IN(SELECT datetime FROM servicelog ORDER BY datetime DESC LIMIT 250);END;";

// Sixteen characters, a colon and forty times the digit 7. The record has to differ from the
// factory records, or the tests could not tell a kept password from one that was filled in again.
const QString kOwnRecord = QStringLiteral("OwnSaltOwnSalt12:") + QString(40, QLatin1Char('7'));

// Gives a statement the form it has in sqlite_master. One semicolon at the very end is removed;
// those inside the text stay.
QString withoutSemicolon(const char *statement)
{
    QString text = QString::fromLatin1(statement);
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

// The directory macro is a string literal set by the build and is joined with the file name at
// compile time. Version 2 gives settings-v2.sqlite3 in that directory.
QString fixtureFile(int version)
{
    return QStringLiteral(CORVANE_DB_FIXTURES_DIR "/settings-v%1.sqlite3").arg(version);
}

// Creates the file at path in the state a given version left it in. The path should not hold a
// database yet, since the CREATE statements fail on existing tables. withPasswordsView is meant
// for versions below 3: tables and views share one set of names, so from version 3 on the view
// would collide with the real table. The function returns void because a failing QVERIFY leaves it
// with a plain return.
void buildVersionFile(const QString &path, int version, bool withPasswordsView = false)
{
    RawDb raw(path);
    QVERIFY(raw.isOpen());
    // Small pages keep the committed fixtures small.
    QVERIFY(raw.exec(QStringLiteral("PRAGMA page_size = 1024")));
    // The tables come after the page size, because SQLite applies that setting only while the
    // database is still empty. The trigger comes last because the table it belongs to must exist.
    for (const char *statement : {kMetadata, kStatistics, kDefaultValues, kPerfNames, kPerf,
                                  kMessageLog, kServiceLog, kCategories, kTrigger})
        QVERIFY(raw.exec(QString::fromLatin1(statement)));
    // The position gives the category number: names[mc - 1] makes 1 FATAL, 2 ERR, 4 INF and 8 DBG.
    // The message rows below use 2 and 4.
    const char *names[] = {"FATAL", "ERR", "WARN", "INF", "MSG", "MEAS", "METHOD", "DBG"};
    for (int mc = 1; mc <= 8; ++mc)
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO categories(mc, short_name)VALUES (%1, '%2');")
                                 .arg(mc)
                                 .arg(QString::fromLatin1(names[mc - 1]))));
    // The number is written without quotes, but the char(20) column has text affinity, so SQLite
    // stores it as text.
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO metadata(key, value) VALUES('db_version', %1)")
                             .arg(version)));
    if (version >= 3) {
        QVERIFY(raw.exec(QString::fromLatin1(kPasswords)));
        // All three types get the same record, so the upgrade test can compare whatever it finds
        // with a single value.
        for (const char *type : {"service_menu", "admin_menu", "qrx_menu"})
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO passwords VALUES (?, ?)"),
                             QVariantList {QString::fromLatin1(type), kOwnRecord}));
    }
    // The view takes the name that the step from 2 to 3 needs for its table, which makes that step
    // fail in failingStepKeepsItsVersion.
    if (withPasswordsView)
        QVERIFY(raw.exec(QStringLiteral("CREATE VIEW passwords AS SELECT 1 AS type")));

    // Later tests ask for these values by number and name: 7 events for 1540, German as the
    // language, 44 for indicator 1 in class 1. A change here has to be made in those tests and in
    // the committed fixtures as well.
    QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO messagelog VALUES ('2023-05-01 08:00:00.000', 4, 'old info')")));
    QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO messagelog VALUES ('2023-05-01 08:00:01.500', 2, 'it''s an error')")));
    QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO servicelog VALUES ('2023-05-02 09:00:00.000', 'Serial number changed')")));
    QVERIFY(raw.exec(
            QStringLiteral("INSERT INTO statistics VALUES (1540, 'Breakdowns detected', 7)")));
    QVERIFY(raw.exec(
            QStringLiteral("INSERT INTO defaultvalues VALUES ('General', 'Language', 'German')")));
    QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO perf_indicator_names VALUES (1, 'Temperature at system startup')")));
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO perf_indicators VALUES (1, 0, 19)")));
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO perf_indicators VALUES (1, 1, 44)")));
}

// The rows of the tables an upgrade must keep, as text.
QStringList dumpKeptRows(const QString &path)
{
    // metadata and passwords are left out because an upgrade may change them: the version rises,
    // and passwords are added below version 3. A row becomes, for example, "messagelog:2023-05-01
    // 08:00:00.000|4|old info", so rows of different tables can't be mistaken for one another.
    RawDb raw(path);
    QStringList dump;
    for (const char *table : {"messagelog", "servicelog", "statistics", "defaultvalues",
                              "perf_indicator_names", "perf_indicators", "categories"}) {
        for (const QVariantList &row : raw.rows(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2")
                                                        .arg(QString::fromLatin1(table)))) {
            QStringList fields;
            for (const QVariant &field : row)
                fields << field.toString();
            dump << QString::fromLatin1(table) + QLatin1Char(':') + fields.join(QLatin1Char('|'));
        }
    }
    return dump;
}

// Every schema object and every row of every table, as text.
QStringList dumpFile(const QString &path)
{
    RawDb raw(path);
    QStringList dump;
    QStringList tables;
    // The first pass lists the schema and collects the table names for the second. Indexes that
    // SQLite makes for primary keys have no SQL text, so their entries end after the second colon.
    // The internal sqlite_sequence table, which AUTOINCREMENT brings along, is listed as a table
    // too and its rows are dumped with the others.
    for (const QVariantList &row : raw.rows(
                 QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))) {
        dump << row.value(0).toString() + QLatin1Char(':') + row.value(1).toString() +
                        QLatin1Char(':') + row.value(2).toString();
        if (row.value(0).toString() == QLatin1String("table"))
            tables << row.value(1).toString();
    }
    for (const QString &table : tables) {
        // Sorting by rowid gives a fixed order that does not depend on the columns, so two files
        // filled by the same statements give the same list.
        for (const QVariantList &row :
             raw.rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table))) {
            QStringList fields;
            // A null is spelled out, as toString would turn it into the same empty text as an
            // empty string.
            for (const QVariant &field : row)
                fields << (field.isNull() ? QStringLiteral("NULL") : field.toString());
            dump << table + QLatin1Char('=') + fields.join(QLatin1Char('|'));
        }
    }
    return dump;
}

// Returns the records keyed by type, the same shape as factoryPasswordRecords, so that the two
// maps can be compared directly whatever the order of the rows.
QMap<QString, QString> passwordRows(RawDb &raw)
{
    QMap<QString, QString> rows;
    for (const QVariantList &row : raw.rows(QStringLiteral("SELECT type, password FROM passwords")))
        rows.insert(row.value(0).toString(), row.value(1).toString());
    return rows;
}

} // namespace

// The slots ending in _data supply the rows for the test of the same name, which Qt Test runs once
// per row. Each test creates its own DbRoot before any DBBase, because the object opens the file
// that belongs to that root. Declared in this order, the database object is also destroyed before
// its root.
class TestDBSchema : public DbTestCase
{
    Q_OBJECT

private slots:
    void newFileIsBuiltToCurrentVersion();
    void fixturesMatchTheirBuilder_data();
    void fixturesMatchTheirBuilder();
    void olderVersionsAreUpgradedKeepingRows_data();
    void olderVersionsAreUpgradedKeepingRows();
    void failingStepKeepsItsVersion();
    void fileWithoutVersionIsMovedAside();
    void missingTablesOfTheVersionAreCreated_data();
    void missingTablesOfTheVersionAreCreated();
    void schemaIsBuiltInOneTransaction();
    void fileFailingQuickCheckIsMovedAside();
    void clearingLogsKeepsServiceLogPasswordsAndVersion();
    void updateDatabaseNeedsAHigherTarget();
};

// Without a file the object starts at version 0 and climbs through the same steps as an upgrade.
// The capture has to start before the constructor, since the steps run and print there.
void TestDBSchema::newFileIsBuiltToCurrentVersion()
{
    DbRoot root;
    StreamCapture clog(STDERR_FILENO);
    DBBase db;
    QCOMPARE(db.getDatabaseVersion(), 4);
    for (int v = 0; v < 4; ++v)
        QVERIFY(clog.text().contains(
                QStringLiteral("Updating database from version %1 to %2\n").arg(v).arg(v + 1)));

    {
        // The extra scope ends the raw access before the database is registered and starts to
        // store log messages.
        RawDb raw(root.file());
        QMap<QString, QString> tables;
        // The name filter drops SQLite's own tables, such as sqlite_sequence, which exists because
        // statistics uses AUTOINCREMENT.
        for (const QVariantList &row :
             raw.rows(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND "
                                     "name NOT LIKE 'sqlite_%'")))
            tables.insert(row.value(0).toString(), row.value(1).toString());
        QMap<QString, QString> expected;
        expected.insert(QStringLiteral("metadata"), withoutSemicolon(kMetadata));
        expected.insert(QStringLiteral("statistics"), withoutSemicolon(kStatistics));
        expected.insert(QStringLiteral("defaultvalues"), withoutSemicolon(kDefaultValues));
        expected.insert(QStringLiteral("perf_indicator_names"), withoutSemicolon(kPerfNames));
        expected.insert(QStringLiteral("perf_indicators"), withoutSemicolon(kPerf));
        expected.insert(QStringLiteral("messagelog"), withoutSemicolon(kMessageLog));
        expected.insert(QStringLiteral("servicelog"), withoutSemicolon(kServiceLog));
        expected.insert(QStringLiteral("categories"), withoutSemicolon(kCategories));
        expected.insert(QStringLiteral("passwords"), withoutSemicolon(kPasswords));
        // Comparing whole maps catches a surplus table as well as a missing one or a differing
        // statement.
        QCOMPARE(tables, expected);
        QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type IN "
                                          "('trigger', 'view')"))
                         .toInt(),
                 0);

        // typeof confirms that the version is stored as text, as in the older files, and the full
        // list confirms that metadata holds no second row.
        QCOMPARE(raw.rows(QStringLiteral("SELECT key, value, typeof(value) FROM metadata")),
                 (QVector<QVariantList> {{QStringLiteral("db_version"), QStringLiteral("4"),
                                          QStringLiteral("text")}}));
        QVector<QVariantList> categories;
        int mc = 1;
        for (const char *name : {"FATAL", "ERR", "WARN", "INF", "MSG", "MEAS", "METHOD", "DBG"})
            categories << QVariantList {mc++, QString::fromLatin1(name)};
        // Reading by rowid also checks the order in which the categories were inserted, from 1
        // FATAL to 8 DBG.
        QCOMPARE(raw.rows(QStringLiteral("SELECT mc, short_name FROM categories ORDER BY rowid")),
                 categories);
        QCOMPARE(passwordRows(raw), DatabaseSettings::factoryDefaults().factoryPasswordRecords);
        for (const char *table : {"statistics", "defaultvalues", "perf_indicator_names",
                                  "perf_indicators", "messagelog", "servicelog"})
            QCOMPARE(raw.count(QString::fromLatin1(table)), 0);
    }

    // The result is logged once the database is registered, and lands in the
    // message log through the logging controller.
    WaitFor::pass(1300);
    // The wait before this check gives a report that comes too early the time to show up. Without
    // it the check would pass simply because it ran first.
    QVERIFY(!m_log->contains(QStringLiteral("Database has been updated")));
    setDBBase(&db);
    QTRY_VERIFY_WITH_TIMEOUT(
            m_log->contains(QStringLiteral("Database has been updated from version 0 to 4"), 4),
            5000);
    // Storing the message happens some time after logging it, so the table is polled. Exactly one
    // row is expected, which also rules out a report that is stored twice.
    QTRY_COMPARE_WITH_TIMEOUT(
            db.runStatement(QStringLiteral("SELECT category FROM messagelog WHERE message = ?"),
                            QVariantList {QStringLiteral(
                                    "Database has been updated from version 0 to 4")},
                            true)
                    .rows.size(),
            1, 5000);
    // The registration refers to the local object, so it is withdrawn while db still exists.
    unregisterDatabase();
    QVERIFY(root.backups().isEmpty());
}

void TestDBSchema::fixturesMatchTheirBuilder_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
}

// The files are compared as text dumps and not as bytes, so differences in page layout or in the
// file header do not matter, while a changed statement, row or row order does.
void TestDBSchema::fixturesMatchTheirBuilder()
{
    QFETCH(int, version);
    DbRoot root;
    const QString built = root.root().path(QStringLiteral("/appdata/built.sqlite3"));
    buildVersionFile(built, version);
    // It is enough that the variable exists; its value is not looked at. QFile::copy does not
    // overwrite, so the old file goes first, and the result of remove is ignored because there may
    // be no old file. The comparison below still runs, now against the fresh copy.
    if (qEnvironmentVariableIsSet("CORVANE_WRITE_DB_FIXTURES")) {
        QFile::remove(fixtureFile(version));
        QVERIFY(QFile::copy(built, fixtureFile(version)));
    }
    QVERIFY2(QFileInfo::exists(fixtureFile(version)), qPrintable(fixtureFile(version)));
    const QStringList expected = dumpFile(built);
    // Guards against an empty match: if neither file could be read, both dumps would be empty and
    // compare equal. For version 2 the expected entry is "metadata=db_version|2".
    QVERIFY(expected.contains(QStringLiteral("metadata=db_version|%1").arg(version)));
    QCOMPARE(dumpFile(fixtureFile(version)), expected);
}

void TestDBSchema::olderVersionsAreUpgradedKeepingRows_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
}

// Starts from a committed file, lets the constructor upgrade it and then checks three things:
// which steps ran, that the old rows survived, and what became of the passwords.
void TestDBSchema::olderVersionsAreUpgradedKeepingRows()
{
    QFETCH(int, version);
    DbRoot root;
    // The committed file of that version (a copy: the upgrade changes it).
    QVERIFY(QFile::copy(fixtureFile(version), root.file()));
    // QFile::copy takes over the permissions of its source, which may be read-only in a source
    // tree. The upgrade has to write to the copy.
    QVERIFY(QFile::setPermissions(root.file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QStringList before = dumpKeptRows(root.file());
    // The builder makes 16 such rows: 2 messages, 1 service entry, 1 statistic, 1 default value, 1
    // indicator name, 2 indicators and 8 categories. The check keeps the later loop from passing
    // on an empty list.
    QVERIFY(before.size() > 10);

    StreamCapture clog(STDERR_FILENO);
    {
        DBBase db;
        QCOMPARE(db.getDatabaseVersion(), 4);
        // Rows written through the object are there too.
        QCOMPARE(db.getEventCount(1540), qint64(7));
        QCOMPARE(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")),
                 QStringLiteral("German"));
        QCOMPARE(db.getPerformanceIndicator(1, 1), qint64(44));
        QCOMPARE(db.getPerformanceIndicatorIds(), QList<int> {1});
        setDBBase(&db);
        QTRY_VERIFY_WITH_TIMEOUT(
                m_log->contains(QStringLiteral("Database has been updated from version %1 to 4")
                                        .arg(version),
                                4),
                5000);
        unregisterDatabase();
    }
    // Only the steps from the file's own version upwards may run. For version 2 that means no
    // lines for 0 and 1, and lines for 2 and 3.
    for (int v = 0; v < 4; ++v) {
        const bool ran =
                clog.text().contains(QStringLiteral("Updating database from version %1 to").arg(v));
        QCOMPARE(ran, v >= version);
    }

    // Every old row is there; the only new ones are log lines written since.
    QStringList after = dumpKeptRows(root.file());
    // removeOne takes out a single match for each old row, so what remains in the list afterwards
    // is exactly what was added.
    for (const QString &row : before)
        QVERIFY2(after.removeOne(row), qPrintable(row));
    for (const QString &row : after)
        QVERIFY2(row.startsWith(QLatin1String("messagelog:")), qPrintable(row));
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT value FROM metadata WHERE key = 'db_version'"))
                     .toString(),
             QStringLiteral("4"));
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"))
                     .toInt(),
             0);
    const QMap<QString, QString> passwords = passwordRows(raw);
    // Versions 1 and 2 had no passwords table, so the upgrade creates it with the factory records.
    // Version 3 already had one, and its records must not be replaced by factory ones.
    if (version < 3) {
        QCOMPARE(passwords, DatabaseSettings::factoryDefaults().factoryPasswordRecords);
    } else {
        QCOMPARE(passwords.size(), 3);
        for (const QString &record : passwords)
            QCOMPARE(record, kOwnRecord);
    }
    QVERIFY(root.backups().isEmpty());
}

// A step that can't be completed leaves the file at the last version reached, and the steps after
// it are not tried. The first object shows how the failure is reported, the second that the next
// start tries the same step again.
void TestDBSchema::failingStepKeepsItsVersion()
{
    DbRoot root;
    // An object named "passwords" that is no table: creating the table fails.
    buildVersionFile(root.file(), 2, true);
    {
        DBBase db;
        QCOMPARE(db.getDatabaseVersion(), 2);
        // The message about the single step is there before the object is registered. The one
        // about the whole upgrade, from 2 to the target 4, is awaited after setDBBase.
        QVERIFY(m_log->contains(QStringLiteral("Unable to update database from version 2 to 3"),
                                8));
        setDBBase(&db);
        QTRY_VERIFY_WITH_TIMEOUT(
                m_log->contains(QStringLiteral("Unable to update database from version 2 to 4"), 2),
                5000);
        unregisterDatabase();
    }
    StreamCapture clog(STDERR_FILENO);
    {
        DBBase db;
        QCOMPARE(db.getDatabaseVersion(), 2);
    }
    // The step from 2 to 3 is tried again and fails again, so the step from 3 to 4 must not
    // appear.
    QVERIFY(clog.text().contains(QStringLiteral("Updating database from version 2 to 3")));
    QVERIFY(!clog.text().contains(QStringLiteral("Updating database from version 3 to 4")));
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM messagelog WHERE message IN ('old "
                                      "info', 'it''s an error')"))
                     .toInt(),
             2);
}

// A file that has tables but no metadata can't be assigned to a version. It is renamed to a backup
// and a new database is built in its place, so nothing the old file held is lost.
void TestDBSchema::fileWithoutVersionIsMovedAside()
{
    DbRoot root;
    {
        RawDb raw(root.file());
        QVERIFY(raw.exec(QString::fromLatin1(kMessageLog)));
        QVERIFY(raw.exec(QStringLiteral(
                "INSERT INTO messagelog VALUES ('2023-05-01 08:00:00.000', 4, 'precious')")));
    }
    // Taken after the raw access has ended and before DBBase sees the file, so the backup can be
    // compared byte for byte.
    const QByteArray original = root.root().readFile(DbRoot::boardFile());
    {
        DBBase db;
        QCOMPARE(db.getDatabaseVersion(), 4);
        QCOMPARE(db.countRows(QStringLiteral("messagelog")), 0);
    }
    const QStringList backups = root.backups();
    QCOMPARE(backups.size(), 1);
    QCOMPARE(root.root().readFile(QStringLiteral("/appdata/") + backups.first()), original);
    RawDb raw(root.root().path(QStringLiteral("/appdata/") + backups.first()));
    QCOMPARE(raw.value(QStringLiteral("SELECT message FROM messagelog")).toString(),
             QStringLiteral("precious"));
    QVERIFY(m_log->contains(QStringLiteral(
            "/appdata/TQA45.sqlite3 has no readable version; it was moved to /appdata/")));
}

void TestDBSchema::missingTablesOfTheVersionAreCreated_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("dropped");
    // A crash during the first creation left the version behind without the
    // tables it promises.
    QTest::newRow("version 4 without passwords") << 4 << QStringList {QStringLiteral("passwords")};
    // The names must stand in the order in which the log message lists them, because the test
    // joins them with commas and looks for that exact text.
    QTest::newRow("version 4 without the later tables")
            << 4
            << QStringList {QStringLiteral("messagelog"), QStringLiteral("servicelog"),
                            QStringLiteral("categories"), QStringLiteral("passwords")};
    // Here the missing table has to be created and the step from 3 to 4 has to run as well, since
    // the test expects version 4 in the end.
    QTest::newRow("version 3 without categories")
            << 3 << QStringList {QStringLiteral("categories")};
}

// The file claims a version but lacks some of its tables. These are created in place: no backup is
// made, and the tables that were there keep their rows.
void TestDBSchema::missingTablesOfTheVersionAreCreated()
{
    QFETCH(int, version);
    QFETCH(QStringList, dropped);
    DbRoot root;
    buildVersionFile(root.file(), 3);
    {
        RawDb raw(root.file());
        // The file is built as version 3 and then stamped with the version of the data row, as the
        // builder has no version 4 of its own. For the row with version 3 the value stays the
        // same.
        QVERIFY(raw.exec(QStringLiteral("UPDATE metadata SET value = ? WHERE key = 'db_version'"),
                         QVariantList {version}));
        for (const QString &table : dropped)
            QVERIFY(raw.exec(QStringLiteral("DROP TABLE %1").arg(table)));
    }
    {
        DBBase db;
        setDBBase(&db);
        QVERIFY(db.isOpen());
        QCOMPARE(db.getDatabaseVersion(), 4);
        for (const QString &table : dropped)
            QVERIFY2(db.containsTable(table), qPrintable(table));
        // Writing an entry shows that the message log can be used, also in the row where it had
        // been dropped.
        QVERIFY(db.addMessageLogEntry(QDateTime(QDate(2024, 1, 1), QTime(1, 2, 3)), 4,
                                      QStringLiteral("stored again")));
        QTRY_VERIFY(m_log->contains(
                QStringLiteral("Database tables missing at version %1 were created: %2")
                        .arg(version)
                        .arg(dropped.join(QStringLiteral(", "))),
                3));
        unregisterDatabase();
    }
    QVERIFY(root.backups().isEmpty());
    RawDb raw(root.file());
    // The rows of the tables that were there are kept.
    QCOMPARE(raw.value(QStringLiteral("SELECT eventcount FROM statistics WHERE param_id = 1540"))
                     .toInt(),
             7);
    QCOMPARE(raw.value(QStringLiteral("SELECT value FROM defaultvalues")).toString(),
             QStringLiteral("German"));
    // Eight categories are expected in every data row, whether the table was kept or had to be
    // created and filled again.
    QCOMPARE(raw.count(QStringLiteral("categories")), 8);
    const DatabaseSettings factory = DatabaseSettings::factoryDefaults();
    // A passwords table that was missing comes back with the factory record, while one that was
    // present keeps its own.
    const QString expectedAdmin = dropped.contains(QStringLiteral("passwords"))
                                          ? factory.factoryRecord(QStringLiteral("admin_menu"))
                                          : kOwnRecord;
    QCOMPARE(raw.value(QStringLiteral("SELECT password FROM passwords WHERE type = 'admin_menu'"))
                     .toString(),
             expectedAdmin);
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM messagelog WHERE message = ?"),
                       QVariantList {QStringLiteral("stored again")})
                     .toInt(),
             1);
}

// The file is exchanged beneath a closed object, and openDatabase and initDatabase are then called
// one by one. A constructor that met such a file would find no version and move it aside, as
// fileWithoutVersionIsMovedAside shows, and the creation would not fail.
void TestDBSchema::schemaIsBuiltInOneTransaction()
{
    DbRoot root;
    DBBase db;
    db.closeDatabase();
    QVERIFY(QFile::remove(root.file()));
    {
        // A name the schema needs is taken, so its creation fails half-way.
        RawDb raw(root.file());
        QVERIFY(raw.exec(QStringLiteral("CREATE VIEW messagelog AS SELECT 1 AS datetime")));
    }
    QVERIFY(db.openDatabase());
    QVERIFY(!db.initDatabase());
    // Nothing of the half-built schema stays, above all no version.
    QCOMPARE(db.getDatabaseVersion(), 0);
    // messagelog is not in this list because the view holds that name.
    for (const char *table : {"metadata", "statistics", "defaultvalues", "perf_indicators"})
        QVERIFY2(!db.containsTable(QString::fromLatin1(table)), table);
}

// Damages one page of a finished database in such a way that the version can still be read, so
// that the file is rejected by the integrity check and not for a missing version.
void TestDBSchema::fileFailingQuickCheckIsMovedAside()
{
    DbRoot root;
    {
        DBBase db;
        QVERIFY(db.addServiceLogEntry(QDateTime(QDate(2024, 1, 1), QTime(0, 0)),
                                      QStringLiteral("Serial number changed")));
        db.closeDatabase();
    }
    int pageSize = 0;
    int rootPage = 0;
    {
        RawDb raw(root.file());
        // Enough rows for the message log to span pages of its own.
        QVERIFY(raw.transaction());
        // The times repeat after 60 rows, but the row number in the message keeps the primary key
        // unique. The filler alone comes to 400 times 60, or 24000 characters, which is more than
        // a page of the usual 4096 bytes holds.
        for (int i = 0; i < 400; ++i)
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO messagelog VALUES (?, 4, ?)"),
                             QVariantList {QStringLiteral("2024-01-01 00:00:%1.000").arg(i % 60),
                                           QStringLiteral("row %1 ").arg(i) +
                                                   QString(60, QLatin1Char('x'))}));
        QVERIFY(raw.commit());
        pageSize = raw.value(QStringLiteral("PRAGMA page_size")).toInt();
        rootPage =
                raw.value(QStringLiteral(
                                  "SELECT rootpage FROM sqlite_master WHERE name = 'messagelog'"))
                        .toInt();
    }
    // Page 1 is ruled out because it starts with the file header and holds the schema table.
    // Damage there would affect far more than the message log.
    QVERIFY(pageSize > 0 && rootPage > 1);
    {
        // The message log's root page gets a type no b-tree page has; the
        // version is still readable.
        QFile file(root.file());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // SQLite counts pages from 1, so page 5 of a file with 4096-byte pages starts at 4 times
        // 4096, or 16384. The first byte of a b-tree page other than page 1 is its type.
        QVERIFY(file.seek(qint64(rootPage - 1) * pageSize));
        QCOMPARE(file.write("\x07", 1), qint64(1));
    }
    const QByteArray damaged = root.root().readFile(DbRoot::boardFile());
    {
        DBBase db;
        QVERIFY(db.isOpen());
        QCOMPARE(db.getDatabaseVersion(), 4);
        QCOMPARE(db.countRows(QStringLiteral("messagelog")), 0);
        QVERIFY(db.addMessageLogEntry(QDateTime::currentDateTime(), 2, QStringLiteral("new")));
    }
    const QStringList backups = root.backups();
    QCOMPARE(backups.size(), 1);
    // The damaged file is moved as it is, without an attempt to repair it, so its bytes match
    // those read before.
    QCOMPARE(root.root().readFile(QStringLiteral("/appdata/") + backups.first()), damaged);
    // The search text ends at the bracket because the details of the damage follow there.
    QVERIFY(m_log->contains(QStringLiteral("The database /appdata/TQA45.sqlite3 is damaged (")));
    QVERIFY(m_log->contains(QStringLiteral("and a new one is built")));
}

// Fills every kind of table, clears them through resetTables and opens the database again. Service
// log, passwords, categories and version have to survive, while the other tables stay but lose
// their rows.
void TestDBSchema::clearingLogsKeepsServiceLogPasswordsAndVersion()
{
    DbRoot root;
    DBBase db;
    // A table outside the schema, to show that clearing also reaches tables DBBase did not create
    // itself.
    QVERIFY(db.createTable(QStringLiteral("CREATE TABLE %1(id integer, note text)"),
                           QStringLiteral("devicetable")));
    QVERIFY(db.executeSQLStatement(QStringLiteral("INSERT INTO devicetable VALUES (?, ?)"),
                                   QVariantList {1, QStringLiteral("x")}));
    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    QVERIFY(db.addMessageLogEntry(t, 4, QStringLiteral("message")));
    QVERIFY(db.addServiceLogEntry(t, QStringLiteral("Calibration changed")));
    QVERIFY(db.addServiceLogEntry(t.addSecs(1), QStringLiteral("Log export")));
    // 0x604 is 1540 in decimal, the same statistic the fixture files use.
    QVERIFY(db.incrementStatistic(0x604, 3));
    QVERIFY(db.setPerformanceIndicator(1, 0, 21));
    QVERIFY(db.setDefaultValue(QStringLiteral("General"), QStringLiteral("Language"),
                               QStringLiteral("French")));
    QVERIFY(db.setPassword(QStringLiteral("admin_menu"), kOwnRecord));
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 2);

    StreamCapture clog(STDERR_FILENO);
    QVERIFY(db.resetTables(true));
    // What the log clearing does next.
    db.closeDatabase();
    QVERIFY(db.initialize());

    // The version outlived the clearing, so opening the file again finds nothing to upgrade and
    // prints no step.
    QVERIFY(!clog.text().contains(QStringLiteral("Updating database")));
    QVERIFY(clog.text().contains(QStringLiteral("DBBase\tResetting Database")));
    QVERIFY(root.backups().isEmpty());
    QCOMPARE(db.getDatabaseVersion(), 4);
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 2);
    QCOMPARE(db.getPassword(QStringLiteral("admin_menu")), kOwnRecord);
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 0);
    QCOMPARE(db.countRows(QStringLiteral("statistics")), 0);
    QCOMPARE(db.countRows(QStringLiteral("perf_indicators")), 0);
    QCOMPARE(db.countRows(QStringLiteral("defaultvalues")), 0);
    QCOMPARE(db.countRows(QStringLiteral("categories")), 8);
    QVERIFY(db.containsTable(QStringLiteral("devicetable")));
    QCOMPARE(db.countRows(QStringLiteral("devicetable")), 0);
    // The row itself is gone, so the answer is the value for a missing entry and not a count of 0.
    QCOMPARE(db.getEventCount(0x604), DBBase::MissingValue);
    QVERIFY(db.getPerformanceIndicatorIds().isEmpty());

    // Counting starts again from nothing.
    QVERIFY(db.incrementStatistic(0x604, 1));
    // The count is 1 and not 4, so the earlier 3 is neither in the table nor remembered by the
    // object.
    QCOMPARE(db.getEventCount(0x604), qint64(1));
    // Time, category and message equal those of the entry stored before the clearing. The primary
    // key would refuse them if the old row were still there.
    QVERIFY(db.addMessageLogEntry(t, 4, QStringLiteral("message")));
}

// A target equal to or below the starting version is refused before anything is printed.
void TestDBSchema::updateDatabaseNeedsAHigherTarget()
{
    DbRoot root;
    DBBase db;
    StreamCapture clog(STDERR_FILENO);
    QVERIFY(!db.updateDatabase(4, 4));
    QVERIFY(!db.updateDatabase(3, 2));
    QVERIFY(clog.text().isEmpty());
    // Only the missing steps run.
    QVERIFY(db.setDatabaseVersion(3));
    QVERIFY(db.updateDatabase(3, 4));
    // The captured text is compared as a whole, so one further step or message would fail the
    // test.
    QCOMPARE(clog.text(), QStringLiteral("Updating database from version 3 to 4\n"));
    QCOMPARE(db.getDatabaseVersion(), 4);
}

QTEST_GUILESS_MAIN(TestDBSchema)
#include "tst_dbschema.moc"
