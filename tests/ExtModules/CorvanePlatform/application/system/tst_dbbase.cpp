/*
 * Exercises DBBase against real SQLite files: opening, closing, statements, tables, one connection
 * per thread, and files that are damaged, newer, locked, read-only or full. A test builds a device
 * root first and its DBBase afterwards, so the database object is destroyed before the folder it
 * works in. Outcomes are often checked through RawDb, a separate connection to the same file. Work
 * on other threads goes through blocking queued calls or plain std::threads. The tests with a
 * QThread worker end by checking that the message handler collected no Qt warning about a
 * connection used in a foreign thread.
 */
#include "DbTestSupport.h"

#include "DatabaseSettings.h"

#include <QProcess>
#include <QThread>

#include <thread>

#include <unistd.h>

namespace {

// Qt's complaints about a connection used in a foreign thread, caught while a
// test runs.
QStringList s_foreignThreadWarnings;
QMutex s_warningsMutex; // guards s_foreignThreadWarnings
// Stays null until initTestCase() has stored what qInstallMessageHandler() returned. A message
// that arrives between the installation and that assignment finds null here, which is why the
// handler tests it before calling.
QtMessageHandler s_previousHandler = nullptr;

// Qt calls the handler in whichever thread emits the message, so the list is touched only under
// the mutex. The locker lives inside the if block and is gone before the previous handler runs;
// that handler may therefore log or lock without meeting this mutex. Every message is passed on,
// matching or not.
void catchForeignThreadWarnings(QtMsgType type, const QMessageLogContext &context,
                                const QString &message)
{
    // Recognised by its wording alone: the handler gets no better mark of this warning. If Qt
    // worded it differently, the list would stay empty and the checks on it would pass without
    // testing anything.
    if (message.contains(QLatin1String("does not belong to the calling thread"))) {
        QMutexLocker lock(&s_warningsMutex);
        s_foreignThreadWarnings << message;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

// Makes a file or folder read-only for its lifetime: by its permissions, or,
// for the superuser whom permissions do not bind, by the immutable attribute.
class ReadOnly
{
public:
    // The old permissions are read in the initialiser list, before the body changes them; the
    // destructor needs them to restore the path.
    explicit ReadOnly(const QString &path)
        : m_path(path)
        , m_permissions(QFile::permissions(path))
    {
        if (geteuid() != 0) {
            // A folder keeps its execute bit, because without it the files inside could not be
            // reached even for reading. Only creating, renaming and deleting entries is to be
            // refused.
            const bool folder = QFileInfo(path).isDir();
            m_readOnly = QFile::setPermissions(
                    path, folder ? (QFileDevice::ReadOwner | QFileDevice::ExeOwner)
                                 : QFileDevice::ReadOwner);
        } else {
            // Only exit code 0 counts. A chattr that is missing or not supported by the file
            // system leaves both flags false, and the test then skips itself.
            m_immutable =
                    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
            m_readOnly = m_immutable;
        }
    }
    // Undoes whichever of the two ways was used. If chattr failed, the permissions were not
    // changed and writing them back has no effect. The restoring has to happen before the test's
    // folder is cleared away, so a guard is declared after the root it works on.
    ~ReadOnly()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, m_permissions);
    }
    // A copy would restore the path when it goes, while the first guard still counts on it being
    // read-only.
    ReadOnly(const ReadOnly &) = delete;
    ReadOnly &operator=(const ReadOnly &) = delete;

    // Tells whether the system accepted the change. A test must ask before it relies on a refused
    // write.
    bool isReadOnly() const { return m_readOnly; }

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_immutable = false;
    bool m_readOnly = false;
};

// Qt declares the name as a character array; the tests compare it with QString lists.
QString defaultConnection()
{
    return QString::fromLatin1(QSqlDatabase::defaultConnection);
}

// A fixed local time plus a number of milliseconds, so that rows of one test get distinct, ordered
// times: someTime(3) is 10:20:30.003 and someTime(1999) is 10:20:31.999.
QDateTime someTime(int ms = 0)
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 0)).addMSecs(ms);
}

} // namespace

// Qt Test runs the slots in the order declared here, not in the order of the definitions below. A
// failing QVERIFY or QCOMPARE only returns from the function it stands in, so lambdas on other
// threads carry their results out in locals and the test function checks them.
class TestDBBase : public DbTestCase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void opensUnderDeviceRoot();
    void statementsBindValuesAndReportFailures();
    void duplicateKeyIsReportedAtOnce();
    void createTableLeavesExistingTables();
    void containsTableAndRegistry();
    void namedThreadGetsItsOwnConnection();
    void adoptedThreadConnectionIsReleased();
    void closedDatabaseRefusesAndReopens();
    void secondObjectLeavesTheDefaultConnection();
    void queuedStatementRunsInObjectThread();
    void retryPauseLeavesTheMutexFree();
    void closingLeavesEachConnectionToItsThread();
    void destructionClosesWhatABusyThreadLeft();

    void damagedFileIsMovedAside();
    void futureVersionIsLeftAlone();
    void unopenableFolderRunsWithoutDatabase();
    void readOnlyFolderKeepsFile_data();
    void readOnlyFolderKeepsFile();
    void fullDiskKeepsDeviceRunning();
    void lockedFileIsTriedAgainLater();
};

void TestDBBase::initTestCase()
{
    // Qt Test calls the slot of the derived class only, so the set-up of the base class has to be
    // run from here. The handler goes in afterwards and thus passes messages on to whatever
    // handler that set-up left in place.
    DbTestCase::initTestCase();
    s_previousHandler = qInstallMessageHandler(catchForeignThreadWarnings);
}

// Runs before every test function and every data row. Emptying the list here keeps a warning from
// one test from failing the next.
void TestDBBase::init()
{
    DbTestCase::init();
    QMutexLocker lock(&s_warningsMutex);
    s_foreignThreadWarnings.clear();
}

void TestDBBase::opensUnderDeviceRoot()
{
    DbRoot root;
    {
        // The inner block ends the object while the device root lives on, so the checks after it
        // see the effect of the destructor alone.
        DBBase db;
        QVERIFY(db.isOpen());
        QCOMPARE(db.databaseFilePath(), root.file());
        QVERIFY(QFileInfo::exists(root.file()));
        // The owner thread works on Qt's default connection, which the log
        // viewer shares.
        QCOMPARE(db.connectionNames(), QStringList {defaultConnection()});
        QCOMPARE(db.connection().databaseName(), root.file());

        setDBBase(&db);
        QCOMPARE(getDBBase(), &db);
        // The cast gives both sides of the comparison the same pointer type and lets the compiler
        // adjust the address to the interface part of the object.
        QCOMPARE(getCoreDatabase(), static_cast<ICoreDatabase *>(&db));
        QVERIFY(hasDBBase());
    }
    // A destroyed database does not stay registered.
    QVERIFY(!hasDBBase());
    // Qt's table of connections is global to the process. A name left there would be met by the
    // next test that opens the default connection.
    QVERIFY(!QSqlDatabase::contains(defaultConnection()));
}

// Checks that values travel as bound parameters. The text holds a quote, a %1, a comment mark and
// a DROP statement: pasted into the SQL it would break the insert or remove messagelog, and run
// through arg() it would lose the %1.
void TestDBBase::statementsBindValuesAndReportFailures()
{
    DbRoot root;
    DBBase db;
    const QString tricky = QStringLiteral("it's 100% \"%1\" -- ; DROP TABLE messagelog;");
    QVERIFY(db.executeSQLStatement(
            QStringLiteral("INSERT INTO defaultvalues (category, feature, value) VALUES (?, ?, ?)"),
            QVariantList {QStringLiteral("General"), QStringLiteral("x"), tricky}));

    QSqlQuery query = db.createQuery();
    // The optional third argument receives the executed query, and the rows are read from it
    // afterwards.
    QVERIFY(db.executeSQLStatement(
            QStringLiteral("SELECT value FROM defaultvalues WHERE category = ?"),
            QVariantList {QStringLiteral("General")}, &query));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), tricky);
    QVERIFY(!query.next());
    QVERIFY(db.containsTable(QStringLiteral("messagelog")));

    // The successful statements before must have left no error text; otherwise the check after the
    // failing select would prove nothing.
    QVERIFY(db.lastError().isEmpty());
    QVERIFY(!db.executeSQLStatement(QStringLiteral("SELECT missing FROM nowhere")));
    QVERIFY(db.lastError().contains(QLatin1String("nowhere")));
    // A failed statement is reported once through the log, later, by the
    // object's thread.
    QTRY_VERIFY(m_log->contains(QStringLiteral("Database statement failed")));
}

// Runs the same insert twice with the same values. The second run must report ES_Duplicate, a
// status of its own that callers can tell from a failure, and leave the single row in place.
void TestDBBase::duplicateKeyIsReportedAtOnce()
{
    DbRoot root;
    DBBase db;
    const QString insert =
            QStringLiteral("INSERT INTO servicelog (datetime, message) VALUES (?, ?)");
    const QVariantList row {QStringLiteral("2024-01-01 00:00:00.000"), QStringLiteral("same")};
    QCOMPARE(db.runStatement(insert, row).status, DBBase::ES_Ok);
    const DBBase::StatementResult again = db.runStatement(insert, row);
    QCOMPARE(again.status, DBBase::ES_Duplicate);
    QCOMPARE(db.countRows(QStringLiteral("servicelog")), 1);
}

void TestDBBase::createTableLeavesExistingTables()
{
    DbRoot root;
    DBBase db;
    // The table name is passed separately and takes the place of %1, so the same text can serve
    // for any table.
    const QString statement = QStringLiteral("CREATE TABLE %1(id integer, name text)");
    QVERIFY(db.createTable(statement, QStringLiteral("devicetable")));
    QVERIFY(db.tableRegistry().contains(QStringLiteral("devicetable")));
    QVERIFY(db.executeSQLStatement(
            QStringLiteral("INSERT INTO devicetable (id, name) VALUES (?, ?)"),
            QVariantList {1, QStringLiteral("kept")}));

    // Without dropFirst an existing table and its rows stay.
    QVERIFY(db.createTable(QStringLiteral("CREATE TABLE %1(other integer)"),
                           QStringLiteral("devicetable")));
    QCOMPARE(db.countRows(QStringLiteral("devicetable")), 1);

    // With dropFirst it is built again, empty.
    QVERIFY(db.createTable(statement, QStringLiteral("devicetable"), true));
    // The row "kept" has gone with the old table, which is how the test tells a rebuilt table from
    // one left in place.
    QCOMPARE(db.countRows(QStringLiteral("devicetable")), 0);

    // The missing bracket makes SQLite refuse the statement. A table that was not created must not
    // enter the registry either.
    QVERIFY(!db.createTable(QStringLiteral("CREATE TABLE %1(broken"), QStringLiteral("badtable")));
    QVERIFY(m_log->contains(QStringLiteral("Cannot create badtable table!"), 8));
    QVERIFY(!db.tableRegistry().contains(QStringLiteral("badtable")));
}

// containsTable() is expected to match the exact name: another spelling by case is not found,
// although SQLite itself ignores case in table names, and its own schema table does not count. The
// name with the OR clause would match any table if it were pasted into the lookup.
void TestDBBase::containsTableAndRegistry()
{
    DbRoot root;
    DBBase db;
    QVERIFY(db.containsTable(QStringLiteral("messagelog")));
    QVERIFY(!db.containsTable(QStringLiteral("MessageLog")));
    QVERIFY(!db.containsTable(QStringLiteral("sqlite_master")));
    QVERIFY(!db.containsTable(QStringLiteral("x' OR '1'='1")));

    const QStringList base {QStringLiteral("statistics"),
                            QStringLiteral("perf_indicators"),
                            QStringLiteral("perf_indicator_names"),
                            QStringLiteral("messagelog"),
                            QStringLiteral("servicelog"),
                            QStringLiteral("categories"),
                            QStringLiteral("metadata"),
                            QStringLiteral("defaultvalues")};
    // The base names first, in their order; a new file adds "passwords".
    QCOMPARE(db.tableRegistry().mid(0, base.size()), base);
    QVERIFY(db.addTable(QStringLiteral("extra")));
    // A name already registered is refused with false, and the list keeps one entry for it.
    QVERIFY(!db.addTable(QStringLiteral("extra")));
    QCOMPARE(db.tableRegistry().count(QStringLiteral("extra")), 1);
}

// Counterpart of closingLeavesEachConnectionToItsThread(): closeDatabase() leaves a busy thread
// its connection, but the destructor must not, since afterwards no object would be there to close
// it.
void TestDBBase::destructionClosesWhatABusyThreadLeft()
{
    DbRoot root;
    auto *db = new DBBase;
    QThread worker;
    worker.setObjectName(QStringLiteral("StuckThread"));
    // Made without a parent, because moveToThread() refuses an object that has one. Its only use
    // is to carry calls into the worker's event loop.
    QObject *context = new QObject;
    context->moveToThread(&worker);
    worker.start();

    QString name;
    // The call blocks until the lambda has returned, so the lambda may write to locals of this
    // function without a lock. Its first database use in the worker is what opens the connection
    // there.
    QMetaObject::invokeMethod(
            context,
            [&]() {
                db->addMessageLogEntry(someTime(), 4, QStringLiteral("worker"));
                name = db->connection().connectionName();
            },
            Qt::BlockingQueuedConnection);
    QVERIFY(QSqlDatabase::contains(name));

    // The worker's loop does not turn while the object goes: the connection
    // is closed for it, not left open behind the object.
    QSemaphore busy;
    QSemaphore release;
    // Here the call does not block: the context lives in another thread, so it is queued and this
    // thread goes on. The semaphores are captured by reference and have to outlive the lambda,
    // which the wait() below ensures.
    QMetaObject::invokeMethod(context, [&]() {
        busy.release();
        release.acquire();
    });
    // Returns only once the worker is inside the lambda and held at release. Without this the
    // object might be deleted while the worker's loop still turns, and the case would not be
    // tested.
    busy.acquire();
    delete db;
    QVERIFY(!QSqlDatabase::contains(name));

    // The calls posted for it find nothing left to do.
    release.release();
    QMetaObject::invokeMethod(context, &QObject::deleteLater);
    worker.quit();
    // A QThread destroyed while it still runs aborts the program, so the end of the thread is
    // awaited for up to ten seconds.
    QVERIFY(worker.wait(10000));
    QVERIFY(!QSqlDatabase::contains(name));
    // The worker has ended by now; the lock is still needed because other threads may log through
    // the handler.
    QMutexLocker lock(&s_warningsMutex);
    QVERIFY2(s_foreignThreadWarnings.isEmpty(),
             qPrintable(s_foreignThreadWarnings.join(QLatin1Char('\n'))));
}

void TestDBBase::namedThreadGetsItsOwnConnection()
{
    DbRoot root;
    DBBase db;
    QThread worker;
    // Set before the start, so that the name is in place when the worker opens its connection; the
    // test looks for it in the connection's name.
    worker.setObjectName(QStringLiteral("TestThread"));
    QObject *context = new QObject;
    context->moveToThread(&worker);
    worker.start();

    bool stored = false;
    QStringList namesDuring;
    QString threadDatabase;
    QMetaObject::invokeMethod(
            context,
            [&]() {
                stored = db.addMessageLogEntry(someTime(), 4, QStringLiteral("from the worker"));
                threadDatabase = db.connection().connectionName();
                namesDuring = db.connectionNames();
            },
            Qt::BlockingQueuedConnection);
    QVERIFY(stored);
    QVERIFY(threadDatabase.contains(QLatin1String("TestThread")));
    // Two connections: the default one of the owner thread and the one the worker just opened.
    QCOMPARE(namesDuring.size(), 2);
    QVERIFY(namesDuring.contains(defaultConnection()));
    QVERIFY(namesDuring.contains(threadDatabase));
    QVERIFY(QSqlDatabase::contains(threadDatabase));

    // The owner thread sees the worker's row.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 1);

    // Before it ends, the thread closes its connection itself.
    QMetaObject::invokeMethod(
            context, [&]() { db.releaseThreadConnection(); }, Qt::BlockingQueuedConnection);
    QCOMPARE(db.connectionNames(), QStringList {defaultConnection()});
    QVERIFY(!QSqlDatabase::contains(threadDatabase));
    QMetaObject::invokeMethod(context, &QObject::deleteLater);
    worker.quit();
    QVERIFY(worker.wait(10000));
    QMutexLocker lock(&s_warningsMutex);
    QVERIFY2(s_foreignThreadWarnings.isEmpty(),
             qPrintable(s_foreignThreadWarnings.join(QLatin1Char('\n'))));
}

// A thread that ends without closing its connection: nothing happens at its
// end (that may come after the SQL layer is gone); the next opening by a live
// thread closes the connection left behind.
void TestDBBase::adoptedThreadConnectionIsReleased()
{
    DbRoot root;
    DBBase db;
    bool stored = false;
    QString name;
    // A plain std::thread has no QThread event loop, so nothing can be queued to it to close its
    // connection. It has ended when join() returns and its connection is still there.
    std::thread plain([&]() {
        stored = db.setDefaultValue(QStringLiteral("Display"), QStringLiteral("Brightness"),
                                    QStringLiteral("5"));
        name = db.connection().connectionName();
    });
    plain.join();
    QVERIFY(stored);
    QVERIFY(!name.isEmpty());
    QVERIFY(name != defaultConnection());

    QString next;
    std::thread later([&]() {
        stored = db.setDefaultValue(QStringLiteral("Display"), QStringLiteral("Contrast"),
                                    QStringLiteral("7"));
        next = db.connection().connectionName();
    });
    later.join();
    QVERIFY(stored);
    // The old connection is either gone or its name was given to the new thread. Both are right,
    // because a name may be used again once it is free.
    QVERIFY(!QSqlDatabase::contains(name) || name == next);
    // The default connection and the one of the second thread. A third would mean that the one
    // left by the first thread was not closed.
    QCOMPARE(db.connectionNames().size(), 2);
    QCOMPARE(db.getDefaultValue(QStringLiteral("Display"), QStringLiteral("Brightness")),
             QStringLiteral("5"));
    // Closing takes what the ended threads left.
    db.closeDatabase();
    QVERIFY(db.connectionNames().isEmpty());
    QVERIFY(!QSqlDatabase::contains(next));
}

// While closed, a write is refused with false and not kept for later. Of the four entries, at 0,
// 1, 2 and 3 ms, only "before" and "after" may therefore be in the file.
void TestDBBase::closedDatabaseRefusesAndReopens()
{
    DbRoot root;
    DBBase db;
    QVERIFY(db.addMessageLogEntry(someTime(), 3, QStringLiteral("before")));
    db.closeDatabase();
    QVERIFY(!db.isOpen());
    QVERIFY(db.connectionNames().isEmpty());
    QVERIFY(!QSqlDatabase::contains(defaultConnection()));
    QVERIFY(!db.addMessageLogEntry(someTime(1), 3, QStringLiteral("while closed")));

    // No thread opens the file again behind the closing.
    bool workerStored = true;
    std::thread plain([&]() {
        workerStored = db.addMessageLogEntry(someTime(2), 3, QStringLiteral("worker"));
    });
    // The join orders the worker's write to workerStored before the read below. The flag starts as
    // true so that only a real refusal can make it false.
    plain.join();
    QVERIFY(!workerStored);
    QVERIFY(db.connectionNames().isEmpty());

    QVERIFY(db.openDatabase());
    QVERIFY(db.addMessageLogEntry(someTime(3), 3, QStringLiteral("after")));
    RawDb raw(root.file());
    QCOMPARE(raw.rows(QStringLiteral("SELECT message FROM messagelog ORDER BY datetime")),
             (QVector<QVariantList> {{QStringLiteral("before")}, {QStringLiteral("after")}}));
}

// Two objects on the same file in one thread. The default connection name is already taken by the
// first, so the second must use another, and its destruction must not take the first one's away.
// Both rows end up in the one file.
void TestDBBase::secondObjectLeavesTheDefaultConnection()
{
    DbRoot root;
    DBBase first;
    {
        DBBase second;
        QVERIFY(!second.connectionNames().contains(defaultConnection()));
        QVERIFY(second.addMessageLogEntry(someTime(), 4, QStringLiteral("second")));
    }
    QCOMPARE(first.connectionNames(), QStringList {defaultConnection()});
    QVERIFY(QSqlDatabase::contains(defaultConnection()));
    QVERIFY(first.addMessageLogEntry(someTime(1), 4, QStringLiteral("first")));
    QCOMPARE(first.countRows(QStringLiteral("messagelog")), 2);
}

void TestDBBase::queuedStatementRunsInObjectThread()
{
    DbRoot root;
    DBBase db;
    std::thread plain([&]() {
        // The signal is emitted in the foreign thread, but the object belongs to this one, so the
        // statement is queued and runs when this thread's event loop turns.
        emit db.triggerExecuteSQLStatement(
                QStringLiteral(
                        "INSERT INTO defaultvalues (category, feature, value) VALUES (?, ?, ?)"),
                QVariantList {QStringLiteral("General"), QStringLiteral("Language"),
                              QStringLiteral("English")});
    });
    plain.join();
    // Queued to the object's (this) thread; nothing opened a connection for
    // the emitting thread.
    QCOMPARE(db.connectionNames(), QStringList {defaultConnection()});
    // The macro turns the event loop between its tries, and that is what lets the queued insert
    // run.
    QTRY_COMPARE(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")),
                 QStringLiteral("English"));
}

void TestDBBase::retryPauseLeavesTheMutexFree()
{
    DbRoot root;
    DBBase db;
    // The worker's insert fails while the table is missing; the table is
    // created in the pause after its first failure, which needs the mutex.
    std::atomic<bool> done {false};
    // Written by the worker and read only after join(), so it needs no lock.
    DBBase::StatementResult result;
    std::thread worker([&]() {
        result = db.runStatement(QStringLiteral("INSERT INTO latetable VALUES (?)"),
                                 QVariantList {42});
        done = true;
    });
    while (db.retriedAttempts() == 0 && !done)
        QThread::yieldCurrentThread();
    // This call needs the same mutex as the worker's statement. If the worker held it through its
    // pause, the table could come only after the last try and the insert would fail.
    const bool created = db.createTable(QStringLiteral("CREATE TABLE %1(id integer)"),
                                        QStringLiteral("latetable"));
    worker.join();
    QVERIFY(created);
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT id FROM latetable")).toInt(), 42);
}

// A connection may be closed only in its own thread, so closeDatabase() has to leave a busy
// worker's connection for the worker to close. The semaphores hold the worker still long enough to
// see this state.
void TestDBBase::closingLeavesEachConnectionToItsThread()
{
    DbRoot root;
    DBBase db;
    QThread worker;
    worker.setObjectName(QStringLiteral("BusyThread"));
    QObject *context = new QObject;
    context->moveToThread(&worker);
    worker.start();

    QString name;
    bool first = false;
    QMetaObject::invokeMethod(
            context,
            [&]() {
                first = db.addMessageLogEntry(someTime(), 4, QStringLiteral("worker"));
                name = db.connection().connectionName();
            },
            Qt::BlockingQueuedConnection);
    QVERIFY(first);
    QVERIFY(QSqlDatabase::contains(name));

    // While the worker is busy, its connection stays; it closes the
    // connection itself once its event loop runs again.
    QSemaphore busy;
    QSemaphore release;
    QMetaObject::invokeMethod(context, [&]() {
        busy.release();
        release.acquire();
    });
    busy.acquire();
    db.closeDatabase();
    QVERIFY(!db.isOpen());
    // The object already counts as closed while Qt still lists the connection.
    QVERIFY(QSqlDatabase::contains(name));
    release.release();
    QTRY_VERIFY(!QSqlDatabase::contains(name));
    QVERIFY(db.connectionNames().isEmpty());

    // Opened again, the worker gets a fresh connection of its own.
    QVERIFY(db.openDatabase());
    bool stored = false;
    QMetaObject::invokeMethod(
            context,
            [&]() { stored = db.addMessageLogEntry(someTime(1), 4, QStringLiteral("again")); },
            Qt::BlockingQueuedConnection);
    QVERIFY(stored);
    // One row from before the closing and one through the fresh connection.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 2);

    QMetaObject::invokeMethod(context, &QObject::deleteLater);
    worker.quit();
    QVERIFY(worker.wait(10000));
    QMutexLocker lock(&s_warningsMutex);
    QVERIFY2(s_foreignThreadWarnings.isEmpty(),
             qPrintable(s_foreignThreadWarnings.join(QLatin1Char('\n'))));
}

void TestDBBase::damagedFileIsMovedAside()
{
    DbRoot root;
    // 25 characters repeated 400 times give 10,000 bytes: enough to fill a SQLite header, but
    // without the signature a database file begins with.
    const QByteArray damaged = QByteArray("this is no database file\n").repeated(400);
    QVERIFY(root.root().writeFile(DbRoot::boardFile(), damaged));
    {
        DBBase db;
        QVERIFY(db.isOpen());
        // The new file has the current version, so the damage leads to a fresh database and not to
        // an unusable one.
        QCOMPARE(db.getDatabaseVersion(), 4);
        QVERIFY(db.addMessageLogEntry(someTime(), 2, QStringLiteral("runs on")));
    }
    const QStringList backups = root.backups();
    QCOMPARE(backups.size(), 1);
    // The backup must hold the damaged bytes unchanged, so that its content can still be examined.
    QCOMPARE(root.root().readFile(QStringLiteral("/appdata/") + backups.first()), damaged);
    QVERIFY(m_log->contains(
            QStringLiteral("has no readable version; it was moved to /appdata/TQA45.sqlite3.")));
}

// A file written by newer software must be used as it is: neither moved aside nor rebuilt nor
// marked with the older version. The table unknown to this version and the existing row show that
// nothing was taken away.
void TestDBBase::futureVersionIsLeftAlone()
{
    DbRoot root;
    {
        // The block closes the raw connection before DBBase opens the file.
        RawDb raw(root.file());
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE metadata(key char(20),value char(20))")));
        // The column is declared char(20), so SQLite stores the 7 as text; the reading back below
        // therefore goes through toInt().
        QVERIFY(raw.exec(
                QStringLiteral("INSERT INTO metadata(key, value) VALUES('db_version', 7)")));
        QVERIFY(raw.exec(QStringLiteral(
                "CREATE TABLE messagelog(datetime DATETIME NOT NULL,category TINYINT NOT "
                "NULL,message VARCHAR(255) NOT NULL,PRIMARY KEY (datetime, category, message))")));
        QVERIFY(raw.exec(QStringLiteral(
                "INSERT INTO messagelog VALUES ('2030-01-01 00:00:00.000', 4, 'future row')")));
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE futurethings(x integer)")));
    }
    {
        DBBase db;
        QVERIFY(db.isOpen());
        QCOMPARE(db.getDatabaseVersion(), 7);
        QVERIFY(db.addMessageLogEntry(someTime(), 4, QStringLiteral("still logging")));
    }
    QVERIFY(root.backups().isEmpty());
    RawDb raw(root.file());
    QCOMPARE(raw.value(QStringLiteral("SELECT value FROM metadata WHERE key = 'db_version'"))
                     .toInt(),
             7);
    // The row put in beforehand and the one logged through DBBase.
    QCOMPARE(raw.count(QStringLiteral("messagelog")), 2);
    QCOMPARE(raw.value(QStringLiteral(
                               "SELECT COUNT(*) FROM sqlite_master WHERE name = 'futurethings'"))
                     .toInt(),
             1);
    QVERIFY(m_log->contains(QStringLiteral("Database version 7 is newer than version 4")));
}

// Without a database each call must still give a usable answer: writes return false, a password
// comes from the factory record, a default value is null, and an event count is -1, which cannot
// be taken for a count of zero.
void TestDBBase::unopenableFolderRunsWithoutDatabase()
{
    TestDeviceRoot root;
    // The application-data "folder" cannot hold a file.
    QVERIFY(root.writeFile(QStringLiteral("/appdata"), "not a folder"));
    const DatabaseSettings factory = DatabaseSettings::factoryDefaults();
    {
        DBBase db;
        QVERIFY(!db.isOpen());
        QVERIFY(!db.addMessageLogEntry(someTime(), 2, QStringLiteral("lost")));
        // Reported, so that the logger keeps the row in the trace file.
        QVERIFY(!db.addServiceLogEntry(someTime(), QStringLiteral("lost")));
        QCOMPARE(db.getPassword(QStringLiteral("admin_menu")),
                 factory.factoryRecord(QStringLiteral("admin_menu")));
        QVERIFY(db.getDefaultValue(QStringLiteral("General"), QStringLiteral("Language")).isNull());
        QCOMPARE(db.getEventCount(0x604), qint64(-1));
        QVERIFY(!db.incrementStatistic(0x604, 1));
        QVERIFY(!db.cleanupDatabase());
        // Closing has to be harmless for an object that never opened its file.
        db.closeDatabase();
    }
    QVERIFY(m_log->contains(
            QStringLiteral("Could not open SQLITE database. Database logging deactivated!"), 8));
    // The file in the way must not be removed or overwritten to make room for the folder.
    QCOMPARE(root.readFile(QStringLiteral("/appdata")), QByteArray("not a folder"));
}

void TestDBBase::readOnlyFolderKeepsFile_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("readable file") << false;
    QTest::newRow("damaged file") << true;
}

void TestDBBase::readOnlyFolderKeepsFile()
{
    QFETCH(bool, damaged);
    DbRoot root;
    if (damaged) {
        QVERIFY(root.root().writeFile(DbRoot::boardFile(), QByteArray("damaged\n").repeated(1000)));
    } else {
        // The block closes the database again, so the bytes read next are those of a finished
        // file.
        DBBase db;
        QVERIFY(db.addMessageLogEntry(someTime(), 4, QStringLiteral("written before")));
    }
    const QByteArray original = root.root().readFile(DbRoot::boardFile());
    {
        // Both are needed: the file refuses new content, and the folder refuses the rename that
        // would move a damaged file aside. They are released in reverse order, the folder first.
        ReadOnly file(root.file());
        ReadOnly folder(root.root().path(QStringLiteral("/appdata")));
        // QSKIP returns from the function, and the destructors of the two guards still run.
        if (!file.isReadOnly() || !folder.isReadOnly())
            QSKIP("This file system cannot make a folder read-only here");
        DBBase db;
        QVERIFY(!db.addMessageLogEntry(someTime(1), 4, QStringLiteral("refused")));
        if (damaged) {
            QVERIFY(!db.isOpen());
            QVERIFY(m_log->contains(QStringLiteral(
                    "Could not move the unreadable database /appdata/TQA45.sqlite3 aside")));
        } else {
            // The readable file still serves reads: its version and the row written before.
            QCOMPARE(db.getDatabaseVersion(), 4);
            QCOMPARE(db.countRows(QStringLiteral("messagelog")), 1);
            QTRY_VERIFY(m_log->contains(QStringLiteral(
                    "Database statement failed: attempt to write a readonly database")));
        }
        db.closeDatabase();
    }
    QVERIFY(root.backups().isEmpty());
    // Compared byte by byte: neither the opening nor the refused write may have changed the file.
    QCOMPARE(root.root().readFile(DbRoot::boardFile()), original);
}

void TestDBBase::fullDiskKeepsDeviceRunning()
{
    DbRoot root;
    DBBase db;
    // Written before the limit is set, so that there is a record to read back once the disk is
    // "full".
    QVERIFY(db.setPassword(QStringLiteral("admin_menu"),
                           QStringLiteral("salt:") + QString(40, QLatin1Char('a'))));
    // The file may not grow beyond its present pages: every insert that needs
    // a new page meets a full disk.
    QVERIFY(db.executeSQLStatement(QStringLiteral("PRAGMA max_page_count = 1")));
    int stored = 0;
    bool refused = false;
    // The bound of 2000 ends the loop if the limit should not take effect. Time and text differ in
    // each round, so no insert can pass as a repeated row.
    for (int i = 0; i < 2000 && !refused; ++i) {
        if (db.addMessageLogEntry(someTime(i), 4,
                                  QString(200, QLatin1Char('x')) + QString::number(i)))
            ++stored;
        else
            refused = true;
    }
    QVERIFY(refused);
    QVERIFY2(db.lastError().contains(QLatin1String("full")), qPrintable(db.lastError()));
    QTRY_VERIFY(
            m_log->contains(QStringLiteral("Database statement failed: database or disk is full")));

    // Nothing written before is lost and the device reads on.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), stored);
    QCOMPARE(db.getPassword(QStringLiteral("admin_menu")),
             QStringLiteral("salt:") + QString(40, QLatin1Char('a')));
    QVERIFY(db.isOpen());
}

// A locked file is healthy, so it must not be treated like a damaged one: the object stays closed,
// marks a new try as pending and leaves the file where it is.
void TestDBBase::lockedFileIsTriedAgainLater()
{
    DbRoot root;
    {
        DBBase db;
        QVERIFY(db.addMessageLogEntry(someTime(), 4, QStringLiteral("kept")));
    }
    const QString fragment = QStringLiteral("Could not open SQLITE database");
    // Held by pointer so that the connection can be closed in the middle of the test, before the
    // try that is to succeed.
    auto holder = std::make_unique<RawDb>(root.file());
    // Another process (here: another connection) holds the file locked.
    QVERIFY(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(holder->exec(QStringLiteral("DELETE FROM defaultvalues")));

    DatabaseSettings settings = DatabaseSettings::factoryDefaults();
    // 3,600,000 ms are one hour, far beyond the run of this test, so no automatic try can get
    // between the steps.
    settings.reopenIntervalMs = 3600 * 1000; // tries are made by hand below
    DBBase db(settings);
    QVERIFY(!db.isOpen());
    QVERIFY(db.isReopenPending());
    QVERIFY(!db.addMessageLogEntry(someTime(1), 4, QStringLiteral("while locked")));

    // Still locked: the try fails without a further line.
    QVERIFY(!db.tryReopen());
    // Still the one line from the constructor. A device locked out for long would otherwise fill
    // its log with repeats.
    QCOMPARE(m_log->count(fragment), 1);
    QVERIFY(db.isReopenPending());

    QVERIFY(holder->exec(QStringLiteral("ROLLBACK")));
    holder.reset();
    QVERIFY(db.tryReopen());
    QVERIFY(db.isOpen());
    QVERIFY(!db.isReopenPending());
    QVERIFY(db.addMessageLogEntry(someTime(2), 4, QStringLiteral("after the lock")));
    // "kept" and "after the lock"; the row offered while the file was locked was refused and is
    // not made up for later.
    QCOMPARE(db.countRows(QStringLiteral("messagelog")), 2);
    QVERIFY(root.backups().isEmpty());
    QCOMPARE(m_log->count(fragment), 1);
    QCOMPARE(m_log->count(QStringLiteral("/appdata/TQA45.sqlite3 is usable again")), 1);

    // The object stays registered while the two lines are awaited, and is taken out again before
    // the second half of the test.
    setDBBase(&db);
    QTRY_VERIFY(m_log->contains(
            QStringLiteral("Settings database /appdata/TQA45.sqlite3 is not usable"), 2));
    QTRY_VERIFY(m_log->contains(QStringLiteral("/appdata/TQA45.sqlite3 is usable again"), 4));
    unregisterDatabase();

    // Closed on purpose (shutdown), a database that could not be opened is
    // not tried again.
    RawDb again(root.file());
    QVERIFY(again.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(again.exec(QStringLiteral("DELETE FROM defaultvalues")));
    DBBase locked(settings);
    QVERIFY(!locked.isOpen());
    QVERIFY(locked.isReopenPending());
    locked.closeDatabase();
    QVERIFY(!locked.isReopenPending());
    QVERIFY(again.exec(QStringLiteral("ROLLBACK")));
}

// Builds a QCoreApplication without a GUI: the queued calls and the QTRY macros need its event
// loop, but no display is needed.
QTEST_GUILESS_MAIN(TestDBBase)
#include "tst_dbbase.moc"
