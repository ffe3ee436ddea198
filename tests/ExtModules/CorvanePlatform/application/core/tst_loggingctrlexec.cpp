/*
 * Exercises how the dispatcher owned by a LoggingCtrl routes records to its sinks, combines their
 * results and tears them down. Each case builds a Harness, which registers a controller globally
 * with its standard sinks removed, and then adds capture sinks, database sinks or a trace file.
 * Records go in through the dispatcher, or through the controller's own log call in the threading
 * case. Results are read back from shared capture stores, the fake database, the file on disk or
 * stderr.
 */
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "LoggingCtrlExec.h"
#include "LoggingDB.h"
#include "LoggingFile.h"
#include "LoggingTestDoubles.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QtTest>

#include <memory>
#include <thread>

namespace {

// A registered controller whose standard sinks are replaced by the case's own.
class Harness
{
public:
    // Loops over a snapshot because deleteInterface takes each sink out of the controller's list
    // while the loop runs.
    Harness()
        : ctrl(new LoggingCtrl)
    {
        setLoggingCtrl(ctrl.get());
        for (LoggingInterface *sink : ctrl->interfacesSnapshot())
            ctrl->dispatcher()->deleteInterface(sink);
    }
    ~Harness()
    {
        // The global pointer is cleared before the controller dies, so nothing can look up a dead
        // object. The database is unregistered last, while the db member still exists.
        setLoggingCtrl(nullptr);
        ctrl.reset();
        setCoreDatabase(nullptr);
    }

    // The store is shared between the sink and the case, so counts and the destroyed state stay
    // readable after the dispatcher has deleted the sink.
    std::shared_ptr<CaptureStore> addCapture(const char *name, int minLevel = 0, int maxLevel = 11)
    {
        auto store = std::make_shared<CaptureStore>();
        ctrl->addInterface(new CaptureSink(store, name, minLevel, maxLevel));
        return store;
    }
    // The file takes levels 7 to 10 only. The cases log at 0, 2 or 3, so a line for such a record
    // can only come from the fallback after a database failure. The returned pointer is borrowed;
    // the controller's list holds the sink.
    LoggingFile *addTraceFile()
    {
        QDir().mkpath(root.path(QStringLiteral("/appdata/logfiles")));
        auto *file = new LoggingFile(51200, 1);
        file->setMinLevel(7);
        file->setMaxLevel(10);
        file->open(root.path(QStringLiteral("/appdata/logfiles/TQA45")), QStringLiteral(".trc"),
                   false);
        ctrl->addInterface(file);
        return file;
    }
    // Reads the file afresh on each call and drops blank lines, so sizes and indexes count
    // non-empty lines only. A file that can't be opened gives an empty list.
    QStringList traceLines() const
    {
        QFile file(root.path(QStringLiteral("/appdata/logfiles/TQA45.trc")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Declared first and therefore destroyed last, after the controller and its open trace file
    // are gone.
    TestDeviceRoot root;
    FakeCoreDatabase db;
    std::unique_ptr<LoggingCtrl> ctrl;
};

LoggingData record(int level, const QString &message, int sequence = 9)
{
    LoggingData data;
    data.sequence = sequence;
    data.level = level;
    data.levelName = QStringLiteral("LVL");
    data.message = message;
    return data;
}

} // namespace

class TestLoggingCtrlExec : public QObject
{
    Q_OBJECT

private slots:
    void ordinaryAndServiceRecordsKeepApart();
    void resultCombinesTakingSinks_data();
    void resultCombinesTakingSinks();
    void dispatchesToRegisteredControllerWithoutOwner();
    void failedMessageLogGoesToTraceFile();
    void failedServiceLogGoesToTraceFile();
    void failedDatabaseWithoutTraceFileIsReported();
    void stopWaitsForRunningDispatch();
    void clearDeletesEverySink();
};

void TestLoggingCtrlExec::ordinaryAndServiceRecordsKeepApart()
{
    Harness h;
    auto ordinary = h.addCapture("Capture");
    auto service = h.addCapture("LoggingServiceCapture", 50, 60); // its range is never consulted
    // A null entry must not disturb the two dispatches that follow.
    h.ctrl->addInterface(nullptr);
    LoggingCtrlExec *exec = h.ctrl->dispatcher();

    QVERIFY(exec->logData(record(5, QStringLiteral("ordinary"))));
    // Level 0 lies inside the ordinary sink's 0 to 11 and outside the service sink's 50 to 60, yet
    // only the service sink may receive it. The call used decides the route, not the level.
    QVERIFY(exec->logServiceData(record(0, QStringLiteral("service"))));

    QCOMPARE(ordinary->count(), 1);
    QCOMPARE(ordinary->snapshot().at(0).message, QStringLiteral("ordinary"));
    QCOMPARE(service->count(), 1);
    QCOMPARE(service->snapshot().at(0).message, QStringLiteral("service"));
}

void TestLoggingCtrlExec::resultCombinesTakingSinks_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("reachedGood");

    // "Failing" takes 0 to 5 and fails; "Good" takes 3 to 8 and succeeds.
    QTest::newRow("both take, one fails") << 4 << false << 1;
    QTest::newRow("only the failing one") << 1 << false << 0;
    QTest::newRow("only the good one") << 7 << true << 1;
    // With no taker nothing has failed, so the result is true. Level 11 is above both 5 and 8.
    QTest::newRow("nobody takes it") << 11 << true << 0;
}

void TestLoggingCtrlExec::resultCombinesTakingSinks()
{
    QFETCH(int, level);
    QFETCH(bool, result);
    QFETCH(int, reachedGood);

    Harness h;
    auto failing = h.addCapture("Failing", 0, 5);
    failing->fail = true;
    auto good = h.addCapture("Good", 3, 8);

    QCOMPARE(h.ctrl->dispatcher()->logData(record(level, QStringLiteral("x"))), result);
    // A failing sink does not keep the record from the others.
    QCOMPARE(good->count(), reachedGood);

    auto failingService = h.addCapture("LoggingServiceFailing");
    failingService->fail = true;
    QVERIFY(!h.ctrl->dispatcher()->logServiceData(record(0, QStringLiteral("s"))));
}

void TestLoggingCtrlExec::dispatchesToRegisteredControllerWithoutOwner()
{
    Harness h;
    auto store = h.addCapture("Capture");

    LoggingCtrlExec exec;
    QVERIFY(exec.logData(record(5, QStringLiteral("through the registry"))));
    QCOMPARE(store->count(), 1);

    // The same dispatcher object is used before and after this, so it has to look up the
    // controller on each call rather than keep the first one. Without a controller, logging counts
    // as success.
    setLoggingCtrl(nullptr);
    QVERIFY(exec.logData(record(5, QStringLiteral("nobody registered"))));
    QVERIFY(exec.logServiceData(record(0, QStringLiteral("nobody registered"))));
    QCOMPARE(store->count(), 1);
}

void TestLoggingCtrlExec::failedMessageLogGoesToTraceFile()
{
    Harness h;
    setCoreDatabase(&h.db);
    h.db.failing = true;
    h.db.setLastError(QStringLiteral("disk I/O error"));
    h.addTraceFile();
    h.ctrl->addInterface(new LoggingMessagesDB(0, 6));

    QVERIFY(!h.ctrl->dispatcher()->logData(record(2, QStringLiteral("lost before"), 42)));
    const QStringList lines = h.traceLines();
    // Two lines come before the fallback output. Index 2 is the lost record and index 3 is an
    // added FATAL record carrying the database's last error, both under sequence 42 padded to five
    // characters.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(2).startsWith(QStringLiteral("   42|   42|")));
    QVERIFY(lines.at(2).endsWith(QStringLiteral("|LVL |-1|||lost before")));
    QVERIFY(lines.at(3).startsWith(QStringLiteral("   42|   42|")));
    QVERIFY(lines.at(3).endsWith(QStringLiteral("|FATAL|-1|||disk I/O error")));

    // A stored record is not duplicated into the file.
    h.db.failing = false;
    QVERIFY(h.ctrl->dispatcher()->logData(record(2, QStringLiteral("stored"))));
    QCOMPARE(h.traceLines().size(), 4);
    QCOMPARE(h.db.messageEntries().size(), 1);
}

void TestLoggingCtrlExec::failedServiceLogGoesToTraceFile()
{
    Harness h; // no database registered yet, as during start-up
    h.addTraceFile();
    h.ctrl->addInterface(new LoggingServiceDB);

    QVERIFY(!h.ctrl->dispatcher()->logServiceData(
            record(0, QStringLiteral("Calibration changed"))));
    // The last line is the record itself here, whereas the message log case ends with the database
    // error.
    QVERIFY(h.traceLines().last().endsWith(QStringLiteral("|Calibration changed")));
}

void TestLoggingCtrlExec::failedDatabaseWithoutTraceFileIsReported()
{
    Harness h;
    setCoreDatabase(&h.db);
    h.db.failing = true;
    h.ctrl->addInterface(new LoggingMessagesDB(0, 6));

    StreamCapture errors(STDERR_FILENO);
    QVERIFY(!h.ctrl->dispatcher()->logData(record(3, QStringLiteral("first failure"))));
    QVERIFY(!h.ctrl->dispatcher()->logData(record(3, QStringLiteral("second failure"))));
    const QByteArray text = errors.bytes();
    // Two failures give two notices, so the report is repeated for each lost record and not
    // limited to the first.
    QCOMPARE(text.count("ERROR: DB logger error and no LoggingFile interface found!\n"), 2);
    // The record itself is not lost without a trace.
    QVERIFY(text.contains("|first failure\n"));
    QVERIFY(text.contains("|second failure\n"));
}

void TestLoggingCtrlExec::stopWaitsForRunningDispatch()
{
    Harness h;
    auto store = h.addCapture("Capture");
    store->block = true;

    // The sink blocks inside its write, so log can only return because the dispatch runs on
    // another thread. Waiting for entered to reach 1 ensures that stop is called in the middle of
    // a write.
    QVERIFY(h.ctrl->log(5, "MSG", "held in the sink", -1, nullptr, nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(store->entered.load(), 1, 10000);

    std::atomic<bool> stopped {false};
    std::thread stopper([&] {
        h.ctrl->stop();
        stopped = true;
    });
    WaitFor::pass(200);
    QVERIFY2(!stopped.load(), "stop returned while a dispatch was still writing");

    // Must come before the join: stop waits for the held write, so joining first would hang.
    store->release.release();
    stopper.join();
    QVERIFY(stopped.load());
    // The write finishes before the sink is destroyed, and stop itself destroys it, as the harness
    // is still alive here.
    QCOMPARE(store->eventLog(), QStringList({"write 1", "done 1", "destroyed"}));
}

void TestLoggingCtrlExec::clearDeletesEverySink()
{
    Harness h;
    auto a = h.addCapture("A");
    auto b = h.addCapture("LoggingServiceB");
    h.ctrl->addInterface(nullptr);

    auto single = h.addCapture("Single");
    LoggingInterface *singleSink = h.ctrl->findInterface("Single");
    QVERIFY(h.ctrl->dispatcher()->deleteInterface(singleSink));
    QVERIFY(single->destroyed());
    QVERIFY(!a->destroyed());
    // The pointer is dangling by now, so deleteInterface may only compare it with the listed
    // addresses and must not dereference it.
    QVERIFY(!h.ctrl->dispatcher()->deleteInterface(
            singleSink)); // no longer listed, not deleted twice

    h.ctrl->dispatcher()->clearInterfaces();
    QVERIFY(h.ctrl->interfacesSnapshot().isEmpty());
    QVERIFY(a->destroyed());
    QVERIFY(b->destroyed());
    // The dispatcher stays usable after clearing; an empty list gives true, like a record that no
    // sink takes.
    QVERIFY(h.ctrl->dispatcher()->logData(record(5, QStringLiteral("to nobody"))));
}

QTEST_GUILESS_MAIN(TestLoggingCtrlExec)
#include "tst_loggingctrlexec.moc"
