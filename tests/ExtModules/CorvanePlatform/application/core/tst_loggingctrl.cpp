/*
 * Logs through the calls a program would use and checks what arrives in the trace file, the fake
 * database, the console stream or a capturing sink. Records travel from the calling thread through
 * a queue to a dispatcher with its own thread, so a test calls flush() or stop() before it reads
 * results. Harness gives a case its own device root, database and registered controller. To
 * examine a full queue or an unfinished stop, tests hold the dispatcher inside a CaptureSink with
 * the store's block flag and let it go again with release. The program also starts itself as a
 * child process for the one case in which the application object must go first.
 */
#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingConsole.h"
#include "LoggingCtrl.h"
#include "LoggingCtrlExec.h"
#include "LoggingFile.h"
#include "LoggingTestDoubles.h"
#include "TestDeviceRoot.h"

#include <QtTest>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

// One controller per test case, inside its own device root, registered for
// the case and unregistered before it is destroyed.
class Harness
{
public:
    // Without the database, db still exists as a member but is not registered, so the logger finds
    // none.
    explicit Harness(bool withDatabase = true)
    {
        if (withDatabase)
            setCoreDatabase(&db);
        // Created only after the database is registered and the device root exists, since the
        // constructor already opens the trace file below that root.
        ctrl.reset(new LoggingCtrl);
        setLoggingCtrl(ctrl.get());
    }
    ~Harness()
    {
        setLoggingCtrl(nullptr);
        // Destroying the controller writes what is still queued, possibly to the database, so the
        // database stays registered until this is done.
        ctrl.reset();
        setCoreDatabase(nullptr);
    }

    QString traceFile() const
    {
        return root.path(QStringLiteral("/appdata/logfiles/") +
                         QCoreApplication::applicationName() + QStringLiteral(".trc"));
    }
    // A file that cannot be opened gives an empty list, the same as an empty file. Tests that
    // depend on the difference check that the file exists.
    QStringList traceLines() const
    {
        QFile file(traceFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The names come in the controller's own order, and sinksFollowConsoleSwitch() compares that
    // order too.
    QStringList sinkNames() const
    {
        QStringList names;
        for (LoggingInterface *sink : ctrl->interfacesSnapshot())
            names << QString::fromLatin1(sink->name());
        return names;
    }
    // The controller takes over the sink and deletes it, while the shared store lives on, so a
    // test can still read the records after a stop. The name decides what the sink receives:
    // "LoggingServiceCapture" gets the service records, the other names used here get the ordinary
    // ones.
    std::shared_ptr<CaptureStore> addCapture(const char *name = "Capture")
    {
        auto store = std::make_shared<CaptureStore>();
        ctrl->addInterface(new CaptureSink(store, name));
        return store;
    }

    // Declared first, so the directory is there before the other members are built and goes after
    // them.
    TestDeviceRoot root;
    FakeCoreDatabase db;
    std::unique_ptr<LoggingCtrl> ctrl;
};

// Sets CONSOLE_LOGGING for a scope; "unset" removes it.
class ConsoleSwitch
{
public:
    // Must be constructed before the controller it is meant for, as the controller reads the
    // variable in its constructor.
    explicit ConsoleSwitch(const QByteArray &value)
    {
        // qgetenv() returns an empty array both for an unset and for an empty variable, so the
        // difference is kept separately for the destructor.
        m_had = qEnvironmentVariableIsSet("CONSOLE_LOGGING");
        m_previous = qgetenv("CONSOLE_LOGGING");
        if (value == "unset")
            qunsetenv("CONSOLE_LOGGING");
        else
            qputenv("CONSOLE_LOGGING", value);
    }
    ~ConsoleSwitch()
    {
        if (m_had)
            qputenv("CONSOLE_LOGGING", m_previous);
        else
            qunsetenv("CONSOLE_LOGGING");
    }

private:
    bool m_had = false;
    QByteArray m_previous;
};

// The calls headerFunctions() can make; the data rows carry them as int.
enum HelperCall { ByLevel, Error, Debug, CtxWarning, CtxDebug, CtxMethod };

QString messageField(const QString &traceLine)
{
    // Sections count from 0 and no end is given, so the thirteenth field is returned together with
    // all that follows, and a message that contains '|' stays whole.
    return traceLine.section(QLatin1Char('|'), 12);
}

} // namespace

// The cases share one process and its global registrations, so each must leave no controller and
// no database registered for the next.
class TestLoggingCtrl : public QObject
{
    Q_OBJECT

private slots:
    void sinksFollowConsoleSwitch_data();
    void sinksFollowConsoleSwitch();
    void recordsAreNumberedAndStamped();
    void routesByLevel_data();
    void routesByLevel();
    void consoleModeRoutesEverythingButService();
    void failedDatabaseRecordsFallBackToTraceFile_data();
    void failedDatabaseRecordsFallBackToTraceFile();
    void stopFlushesThenDeletesSinks();
    void destructionFlushesAndEndsDispatcher();
    void dispatcherRunsFromTheStart();
    void destructionAfterTheApplicationFlushesAtOnce();
    void hangingSinkBoundsFlushStopAndShutdown();
    void translateWithoutTranslation();
    void translateWithEnglishFile();
    void translatorReplacedWhileTranslating();
    void logFmt_data();
    void logFmt();
    void headerFunctions_data();
    void headerFunctions();
    void manyThreadsAllRecordsArrive();
    void burstDropsLeastImportantLevelsFirst();
};

void TestLoggingCtrl::sinksFollowConsoleSwitch_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("sinks");

    // Service logging is present in both lists; the switch exchanges only the trace file and
    // message log for the console.
    const QStringList standard {"LoggingFile", "LoggingMessages", "LoggingService"};
    const QStringList console {"LoggingConsole", "LoggingService"};
    QTest::newRow("unset") << QByteArray("unset") << standard;
    QTest::newRow("empty counts as unset") << QByteArray("") << standard;
    QTest::newRow("zero is a text") << QByteArray("0") << console;
    QTest::newRow("any text") << QByteArray("yes") << console;
}

void TestLoggingCtrl::sinksFollowConsoleSwitch()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, sinks);

    // The order of these three objects matters: the variable must be set and the output captured
    // before Harness builds the controller, which picks its sinks and prints its notes at once.
    ConsoleSwitch consoleSwitch(value);
    StreamCapture out(STDOUT_FILENO);
    Harness h;
    const QByteArray notes = out.bytes();

    QCOMPARE(h.sinkNames(), sinks);
    QVERIFY(h.ctrl->isActive());

    const bool consoleMode = sinks.contains(QStringLiteral("LoggingConsole"));
    QCOMPARE(notes.contains("File logging deactivated.\n"), consoleMode);
    QCOMPARE(notes.contains("Database logging deactivated.\n"), consoleMode);
    QCOMPARE(notes.contains("Console logging deactivated.\n"), !consoleMode);
    QCOMPARE(QFileInfo::exists(h.traceFile()), !consoleMode);
    if (!consoleMode) {
        QVERIFY(notes.contains("Starting file logging on <" + h.traceFile().toLocal8Bit() +
                               ">.\n"));
        const QStringList lines = h.traceLines();
        // Opening the file writes two lines by itself. Other tests count on these two when they
        // compare the number of lines.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(messageField(lines.at(0)), QStringLiteral("file \"%1\" open").arg(h.traceFile()));
        QCOMPARE(messageField(lines.at(1)),
                 QStringLiteral("Use rolling logfiles: 1 a 51.200 Bytes."));
    }
}

void TestLoggingCtrl::recordsAreNumberedAndStamped()
{
    Harness h;
    auto ordinary = h.addCapture();
    // The second capture is there because service records do not reach the first one.
    auto service = h.addCapture("LoggingServiceCapture");

    QVERIFY(h.ctrl->log(5, "MSG", "first", 7, "Cls", "method"));
    QVERIFY(h.ctrl->logService("between"));
    QVERIFY(h.ctrl->log(8, nullptr, nullptr, -1, nullptr, nullptr));
    QVERIFY(h.ctrl->flush());

    const QList<LoggingData> records = ordinary->snapshot();
    const QList<LoggingData> services = service->snapshot();
    QCOMPARE(records.size(), 2);
    QCOMPARE(services.size(), 1);

    // Both kinds of record draw from one counter. The service record logged in between takes 2, so
    // the ordinary ones hold 1 and 3.
    QCOMPARE(records.at(0).sequence, 1);
    QCOMPARE(services.at(0).sequence, 2);
    QCOMPARE(records.at(1).sequence, 3);

    const LoggingData &first = records.at(0);
    QCOMPARE(first.level, 5);
    QCOMPARE(first.levelName, QStringLiteral("MSG"));
    QCOMPARE(first.value, 7);
    QCOMPARE(first.className, QStringLiteral("Cls"));
    QCOMPARE(first.functionName, QStringLiteral("method"));
    QCOMPARE(first.message, QStringLiteral("first"));
    QCOMPARE(first.pid, int(::getpid()));
    // The sink runs in the dispatcher's thread, so the test thread's id in the record shows that
    // it was stamped inside log(), before queuing.
    QCOMPARE(first.threadId, static_cast<unsigned long>(::pthread_self()));
    QVERIFY(first.host.isEmpty());
    QVERIFY(first.timestamp.tv_sec > 0);

    const LoggingData &nulls = records.at(1);
    QCOMPARE(nulls.levelName, QStringLiteral("???"));
    QVERIFY(nulls.message.isEmpty());
    QVERIFY(nulls.className.isEmpty());
    QVERIFY(nulls.functionName.isEmpty());

    const LoggingData &svc = services.at(0);
    QCOMPARE(svc.level, 0);
    QVERIFY(svc.levelName.isEmpty());
    QCOMPARE(svc.value, -1);
    QCOMPARE(svc.message, QStringLiteral("between"));
}

void TestLoggingCtrl::routesByLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("inTraceFile");
    QTest::addColumn<bool>("inMessageLog");

    // The rows stand at the borders of the ranges: 0 to 6 go to the message log, 7 to 10 to the
    // trace file, and anything below or above to neither.
    QTest::newRow("0 default level") << 0 << false << true;
    QTest::newRow("3 warning") << 3 << false << true;
    QTest::newRow("6 measurement") << 6 << false << true;
    QTest::newRow("7 method") << 7 << true << false;
    QTest::newRow("10 trace") << 10 << true << false;
    QTest::newRow("11 none") << 11 << false << false;
    QTest::newRow("negative none") << -1 << false << false;
}

void TestLoggingCtrl::routesByLevel()
{
    QFETCH(int, level);
    QFETCH(bool, inTraceFile);
    QFETCH(bool, inMessageLog);

    Harness h;
    // A record that no sink takes is not even built.
    QCOMPARE(h.ctrl->isLevelEnabled(level), inTraceFile || inMessageLog);
    int built = 0;
    // With a direct connection the slot runs inside log() in this thread, so the count is final
    // when log() returns and needs no flush.
    connect(
            h.ctrl.get(), &LoggingCtrl::logData, this, [&built](LoggingData) { ++built; },
            Qt::DirectConnection);
    // log() also returns true for a level no sink takes; false is kept for a logger that has been
    // stopped.
    QVERIFY(h.ctrl->log(level, "LVL", "routed text", -1, "Cls", "fn"));
    QCOMPARE(built, inTraceFile || inMessageLog ? 1 : 0);
    QVERIFY(h.ctrl->logService("service text"));
    QVERIFY(h.ctrl->flush());

    const QStringList lines = h.traceLines();
    // Two lines come from opening the file; a level such as 7 adds the third.
    QCOMPARE(lines.size(), inTraceFile ? 3 : 2);
    if (inTraceFile)
        QCOMPARE(messageField(lines.last()), QStringLiteral("routed text"));

    const auto messages = h.db.messageEntries();
    QCOMPARE(messages.size(), inMessageLog ? 1 : 0);
    if (inMessageLog) {
        QCOMPARE(messages.at(0).category, short(level));
        QCOMPARE(messages.at(0).message, QStringLiteral("routed text"));
    }

    // Service records go to the service log only, whatever the level routing.
    const auto services = h.db.serviceEntries();
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.at(0).message, QStringLiteral("service text"));
    QVERIFY(!h.traceLines().join(QLatin1Char('\n')).contains(QStringLiteral("service text")));
}

void TestLoggingCtrl::consoleModeRoutesEverythingButService()
{
    ConsoleSwitch consoleSwitch("1");
    Harness h;
    auto *console = dynamic_cast<LoggingConsole *>(h.ctrl->findInterface("LoggingConsole"));
    QVERIFY(console);
    std::ostringstream stream;
    // The stream is set before the first record is logged, because the dispatcher's thread writes
    // to it from then on.
    console->setStream(&stream);

    QVERIFY(h.ctrl->log(11, "DBG", "level eleven", -1, "Cls", "fn"));
    QVERIFY(h.ctrl->log(0, "", "level zero", -1, nullptr, nullptr));
    // Level 12 is one above the console's range. The call succeeds, yet nothing is shown.
    QVERIFY(h.ctrl->log(12, "DBG", "level twelve", -1, nullptr, nullptr));
    QVERIFY(h.ctrl->logService("service only"));
    QVERIFY(h.ctrl->flush());

    const QString shown = QString::fromLocal8Bit(stream.str().c_str());
    QVERIFY(shown.contains(QStringLiteral("][Cls::fn] level eleven\n")));
    QVERIFY(shown.contains(QStringLiteral("level zero\n")));
    QVERIFY(!shown.contains(QStringLiteral("level twelve")));
    QVERIFY(!shown.contains(QStringLiteral("service only")));
    QCOMPARE(h.db.serviceEntries().size(), 1);
    QVERIFY(h.db.messageEntries().isEmpty());
    // The stream is declared after the harness and is destroyed before it, so the sink must let go
    // of it while both exist.
    console->setStream(nullptr);
}

void TestLoggingCtrl::failedDatabaseRecordsFallBackToTraceFile_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("lastError");

    // Only this row has an error text, so only here does a second line with the reason appear in
    // the trace file.
    QTest::newRow("insert failed") << true << QStringLiteral("database is locked");
    QTest::newRow("no database yet") << false << QString();
}

void TestLoggingCtrl::failedDatabaseRecordsFallBackToTraceFile()
{
    QFETCH(bool, registered);
    QFETCH(QString, lastError);

    Harness h(registered);
    // Set before the first record is logged, so no insert can succeed.
    h.db.failing = true;
    h.db.setLastError(lastError);

    // Level 3 lies outside the trace file's own range 7 to 10.
    QVERIFY(h.ctrl->log(3, "WARN", "kept although the database failed", -1, "Cls", "fn"));
    // flush() succeeds although the insert failed: it tells that the queue was worked off in time,
    // not that the sinks could store the records.
    QVERIFY(h.ctrl->flush());

    const QStringList lines = h.traceLines();
    const QStringList kept = lines.filter(QStringLiteral("|kept although the database failed"));
    QCOMPARE(kept.size(), 1);
    // After the level name come the value, the class and the function, so the fallback line keeps
    // the whole origin of the record.
    QVERIFY(kept.at(0).contains(QStringLiteral("|WARN|-1|Cls|fn|")));
    QVERIFY(kept.at(0).startsWith(QStringLiteral("    1|    1|")));

    const QStringList reason = lines.filter(QStringLiteral("|FATAL|"));
    if (lastError.isEmpty()) {
        QVERIFY(reason.isEmpty());
    } else {
        QCOMPARE(reason.size(), 1);
        // The reason starts with the same two leading fields as the record it belongs to, which
        // ties the two lines together.
        QVERIFY(reason.at(0).startsWith(QStringLiteral("    1|    1|")));
        QCOMPARE(messageField(reason.at(0)), lastError);
    }
    QVERIFY(h.db.messageEntries().isEmpty());
}

void TestLoggingCtrl::stopFlushesThenDeletesSinks()
{
    Harness h;
    auto store = h.addCapture();
    // Many enough that records are likely still queued when stop() begins. Keep the number below
    // LoggingCtrl::QueueLimit, as a full queue drops records and the count below would no longer
    // match.
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        QVERIFY(h.ctrl->log(8, "DBG", "before stop", i, nullptr, nullptr));

    QVERIFY(h.ctrl->stop());
    QCOMPARE(store->count(), count);
    QVERIFY(store->destroyed());
    // The sink's last event is its own destruction, so no write reached it afterwards.
    QCOMPARE(store->eventLog().last(), QStringLiteral("destroyed"));
    QVERIFY(h.ctrl->interfacesSnapshot().isEmpty());
    QVERIFY(!h.ctrl->isActive());

    // The trace file was closed with its sink and takes nothing more.
    const QStringList before = h.traceLines();
    QVERIFY(!h.ctrl->log(8, "DBG", "after stop", -1, nullptr, nullptr));
    QVERIFY(!h.ctrl->logService("after stop"));
    // A second stop has nothing left to do and reports success.
    QVERIFY(h.ctrl->stop());
    QCOMPARE(h.traceLines(), before);
    QCOMPARE(store->count(), count);
}

void TestLoggingCtrl::destructionFlushesAndEndsDispatcher()
{
    TestDeviceRoot root;
    auto store = std::make_shared<CaptureStore>();
    // A QPointer turns null when its object is deleted, which lets the test see the end of the
    // dispatcher and its thread without owning them.
    QPointer<LoggingCtrlExec> exec;
    QPointer<QThread> thread;
    {
        LoggingCtrl ctrl;
        setLoggingCtrl(&ctrl);
        exec = ctrl.dispatcher();
        thread = exec->thread();
        QVERIFY(thread && thread != QThread::currentThread());
        ctrl.addInterface(new CaptureSink(store));
        for (int i = 0; i < 2000; ++i)
            ctrl.log(8, "DBG", "queued at destruction", i, nullptr, nullptr);
        // Destroyed while records are still queued and without a stop.
    }
    // Nobody called setLoggingCtrl(nullptr) here; the controller took back its own registration
    // while it was destroyed.
    QVERIFY(!hasLoggingCtrl());
    QVERIFY2(exec.isNull(), "the dispatcher outlived its controller");
    QVERIFY2(thread.isNull(), "the logging thread outlived its controller");
    // The destructor flushes as stop() does, so no record is lost although stop() was never
    // called.
    QCOMPARE(store->count(), 2000);
    QVERIFY(store->destroyed());
}

// The controller is handed out with its thread's loop already running: a
// short program (a test program refusing its arguments) that ended before
// the thread's first turn had its loop set up under the process' exit, with
// Qt's statics gone, and crashed there (then hung in the sanitizer's report).
void TestLoggingCtrl::dispatcherRunsFromTheStart()
{
    TestDeviceRoot root;
    // Whether the loop runs in time depends on scheduling, so a single attempt could pass by luck.
    for (int i = 0; i < 20; ++i) {
        LoggingCtrl ctrl;
        // Asked directly after construction, with no wait in between, since the constructor itself
        // has to do the waiting.
        QVERIFY2(ctrl.dispatcherRunning(), qPrintable(QString::number(i)));
    }
}

// A controller that outlives the application (one destroyed with the
// process' statics) still writes what was queued, and does not wait out the
// flush bound for a dispatch Qt will never deliver. Runs in a child process
// of this program, since the application object goes before the controller.
void TestLoggingCtrl::destructionAfterTheApplicationFlushesAtOnce()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main() looks for this variable and then runs loggingAfterApplicationChild() instead of the
    // tests.
    env.insert(QStringLiteral("CORVANE_LOGGING_AFTER_APP_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Standard error goes straight to the parent's own, and standard output stays readable for the
    // verdict.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    // Far longer than the child's flush bound of 30 s, so a child that waits out the whole bound
    // still delivers its time instead of being given up here.
    QVERIFY2(child.waitForFinished(90000), "the child did not end");
    // The child's verdict is its last line (the logger's notes come before).
    const QByteArray all = child.readAllStandardOutput().trimmed();
    // If there is only one line, lastIndexOf() returns -1 and the text is taken from position 0,
    // which is the whole output.
    const QByteArray out = all.mid(all.lastIndexOf('\n') + 1);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, out.constData());
    // Every queued record arrived, and well inside the 30 s bound the child
    // set (a dropped dispatch waits the whole bound).
    QVERIFY2(out.startsWith("records 500 "), out.constData());
    // The time follows the last blank: "records 500 ms 12" gives 12.
    const qint64 ms = out.mid(out.lastIndexOf(' ') + 1).toLongLong();
    QVERIFY2(ms < 20000, out.constData());
}

namespace {

// The child's part of the test above: a controller made while the
// application exists, records queued, the application destroyed, then the
// controller. Prints "records <count> ms <destruction time>".
int loggingAfterApplicationChild(int argc, char **argv)
{
    // The root and the store are declared before the controller and so outlive it, whichever way
    // this function ends.
    TestDeviceRoot root;
    auto store = std::make_shared<CaptureStore>();
    // Declared outside the inner block so that it is still there when the application object is
    // destroyed at the end of that block.
    std::unique_ptr<LoggingCtrl> ctrl;
    {
        QCoreApplication app(argc, argv);
        ctrl.reset(new LoggingCtrl);
        // Long enough that waiting out the bound stands clearly apart from an immediate flush; the
        // parent accepts less than 20 s.
        ctrl->setFlushTimeout(30000);
        ctrl->addInterface(new CaptureSink(store));
        // The sink holds the dispatcher until the application is gone, so
        // records are still queued for the destruction.
        store->block = true;
        for (int i = 0; i < 500; ++i)
            ctrl->log(8, "DBG", "queued at the application's end", i, nullptr, nullptr);
    }
    // The flag is cleared before the release. One release frees one waiting record, and the
    // records behind it must pass without stopping.
    store->block = false;
    store->release.release();
    // Started after the sink has been let go, so only the destruction of the controller is
    // measured.
    QElapsedTimer clock;
    clock.start();
    ctrl.reset();
    std::printf("records %d ms %lld\n", store->count(), static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    // The exit code is 0 only if all 500 records arrived and the sink was deleted as well.
    return store->count() == 500 && store->destroyed() ? 0 : 1;
}

} // namespace

// A sink that never comes back must not hold up whoever flushes, stops or
// shuts the logger down, and must not have its sinks deleted while the
// hanging dispatch still uses them.
void TestLoggingCtrl::hangingSinkBoundsFlushStopAndShutdown()
{
    TestDeviceRoot root;
    // Short, because the test waits it out several times, once for each flush, stop or destruction
    // made during a hang.
    const int bound = 300;
    const QString hangLine = QStringLiteral("did not finish within %1 ms").arg(bound);

    // Flush while the sink hangs, then after it came back.
    {
        auto store = std::make_shared<CaptureStore>();
        auto *sink = new CaptureSink(store, "Hanging");
        LoggingCtrl ctrl;
        ctrl.setFlushTimeout(bound);
        ctrl.addInterface(sink);
        store->block.store(true);
        StreamCapture err(STDERR_FILENO);
        QVERIFY(ctrl.log(4, "INF", "stuck", -1, nullptr, nullptr));
        // Waits until the sink has the record in hand. From then on the dispatcher is surely held,
        // and the calls below meet a hang and not just a slow start.
        QTRY_COMPARE_WITH_TIMEOUT(store->entered.load(), 1, 20000);

        QVERIFY(!ctrl.flush());
        QVERIFY(!ctrl.flush());
        // One line for the hang, however often it was waited for.
        QCOMPARE(err.text().count(hangLine), 1);

        store->block.store(false);
        store->release.release(1);
        // The stuck record comes first and the controller's own warning about the hang second, so
        // two records are needed before the list is read.
        QTRY_VERIFY_WITH_TIMEOUT(store->count() >= 2, 20000);
        const QList<LoggingData> records = store->snapshot();
        QCOMPARE(records.at(0).message, QStringLiteral("stuck"));
        QCOMPARE(records.at(1).level, 3);
        QCOMPARE(records.at(1).levelName, QStringLiteral("WARN"));
        // The warning carries the same words as the line on standard error, so it reaches the
        // sinks once they work again.
        QCOMPARE(records.at(1).message, QStringLiteral("Log sink ") + hangLine);
        // The reported hang leaves no lasting mark: flush and stop succeed once the sink has
        // returned.
        QVERIFY(ctrl.flush());
        QVERIFY(ctrl.stop());
        QVERIFY(store->destroyed());
    }

    // Stop while the sink hangs: what is still queued is dropped and
    // counted, the sinks stay while the dispatch in hand uses them, and the
    // stop that finishes later writes the count into the trace file.
    {
        Harness h;
        auto store = h.addCapture("Hanging");
        h.ctrl->setFlushTimeout(bound);
        store->block.store(true);
        StreamCapture err(STDERR_FILENO);
        QVERIFY(h.ctrl->log(4, "INF", "stuck", -1, nullptr, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(store->entered.load(), 1, 20000);
        // These five wait in the queue while "stuck" is in the sink's hands. Only they are dropped
        // and counted, since the dispatcher already took the first one.
        for (int i = 0; i < 5; ++i)
            QVERIFY(h.ctrl->log(4, "INF", "queued behind", i, nullptr, nullptr));
        QVERIFY(!h.ctrl->stop());
        // The logger is inactive from the first stop on, even though that stop could not finish.
        QVERIFY(!h.ctrl->isActive());
        QCOMPARE(h.ctrl->droppedAtStop(), qint64(5));
        QVERIFY(!store->destroyed());
        QCOMPARE(err.text().count(hangLine), 1);
        QVERIFY2(err.text().contains(QStringLiteral("5 records dropped at shutdown")),
                 qPrintable(err.text()));

        store->block.store(false);
        store->release.release(1);
        // The second call completes what the first had to leave: it deletes the sinks now that no
        // dispatch uses them.
        QVERIFY(h.ctrl->stop());
        QVERIFY(store->destroyed());
        QCOMPARE(store->count(), 1);
        QCOMPARE(store->snapshot().first().message, QStringLiteral("stuck"));
        const QStringList trace = h.traceLines();
        QVERIFY2(trace.filter(QStringLiteral("5 log records dropped at shutdown")).size() == 1,
                 qPrintable(trace.join(QLatin1Char('\n'))));

        // The next start puts the count into the service log, once.
        const QString note = h.ctrl->droppedNotePath();
        // The count is also kept in a file of its own, because the service log could not be
        // written during the hanging stop.
        QVERIFY(QFile::exists(note));
        // Sets up the sinks again after the stop, which stands in for the next start of the
        // program.
        QVERIFY(h.ctrl->configure());
        // The first call reports the count and removes the file, so the second finds nothing to
        // report.
        h.ctrl->reportDroppedAtLastShutdown();
        h.ctrl->reportDroppedAtLastShutdown();
        QVERIFY(h.ctrl->flush());
        QVERIFY(!QFile::exists(note));
        QStringList services;
        for (const FakeCoreDatabase::Entry &entry : h.db.serviceEntries())
            services << entry.message;
        QCOMPARE(services,
                 QStringList {QStringLiteral("5 log records were dropped at the last shutdown")});
    }

    // Destroyed while the sink hangs: the dispatcher, its thread and the sinks
    // stay until the dispatch has come back, then go with the thread.
    auto store = std::make_shared<CaptureStore>();
    QPointer<QThread> thread;
    {
        StreamCapture err(STDERR_FILENO);
        auto ctrl = std::make_unique<LoggingCtrl>();
        ctrl->setFlushTimeout(bound);
        ctrl->addInterface(new CaptureSink(store, "Hanging"));
        store->block.store(true);
        // Fetched now, since the dispatcher cannot be reached through the controller once that is
        // destroyed.
        thread = ctrl->dispatcher()->thread();
        QVERIFY(ctrl->log(4, "INF", "stuck at shutdown", -1, nullptr, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(store->entered.load(), 1, 20000);
        // Returns although the sink still hangs, having waited only for the bounds. What the
        // hanging dispatch uses is left behind alive.
        ctrl.reset();
        QVERIFY(!store->destroyed());
        QVERIFY(!thread.isNull());
        const QString text = err.text();
        QCOMPARE(text.count(hangLine), 1);
        QVERIFY2(
                text.contains(QStringLiteral("logging thread did not end within %1 ms").arg(bound)),
                qPrintable(text));
    }
    store->block.store(false);
    store->release.release(1);
    // With the controller gone there is nothing left to call or wait on, so the test polls until
    // the thread has deleted itself.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 20000);
    QVERIFY(store->destroyed());
    QCOMPARE(store->count(), 1);
    QCOMPARE(store->snapshot().first().message, QStringLiteral("stuck at shutdown"));
}

void TestLoggingCtrl::translateWithoutTranslation()
{
    Harness h;
    QVERIFY(!h.ctrl->hasTranslations());
    // The new device root holds no language file, so loading fails and translate() hands back the
    // key it was given.
    QVERIFY(!h.ctrl->loadTranslator());
    QCOMPARE(h.ctrl->translate(QStringLiteral("ConfigfileManager"),
                               QStringLiteral("ConfigExported")),
             QStringLiteral("ConfigExported"));
    QCOMPARE(h.ctrl->translate(QStringLiteral("ConfigfileManager"), QString()), QString());
    // Unloading with nothing loaded is allowed and changes nothing.
    h.ctrl->unloadTranslator();
    QCOMPARE(h.ctrl->translate(QStringLiteral("X"), QStringLiteral("Key")), QStringLiteral("Key"));
}

void TestLoggingCtrl::translateWithEnglishFile()
{
#ifndef LOG_TRANSLATION_QM
    QSKIP("lrelease was not found at configuration time");
#else
    TestDeviceRoot root;
    const QString target =
            root.path(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-English.qm"));
    // QFile::copy() does not create directories, so the path must exist first.
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    QVERIFY(QFile::copy(QStringLiteral(LOG_TRANSLATION_QM), target));

    // Loaded by the start-up under its guard, not by the constructor.
    LoggingCtrl ctrl;
    QVERIFY(!ctrl.hasTranslations());
    QVERIFY(ctrl.loadTranslator());
    QVERIFY(ctrl.hasTranslations());
    QCOMPARE(ctrl.translate(QStringLiteral("ConfigfileManager"), QStringLiteral("ConfigExported")),
             QStringLiteral("Configuration exported to USB stick"));
    // A key the translation lacks stays readable instead of becoming empty.
    QCOMPARE(ctrl.translate(QStringLiteral("ConfigfileManager"), QStringLiteral("NotInFile")),
             QStringLiteral("NotInFile"));
    // The same key in another context is not found, so the lookup depends on both parts.
    QCOMPARE(ctrl.translate(QStringLiteral("OtherContext"), QStringLiteral("ConfigExported")),
             QStringLiteral("ConfigExported"));

    ctrl.unloadTranslator();
    QVERIFY(!ctrl.hasTranslations());
    QCOMPARE(ctrl.translate(QStringLiteral("ConfigfileManager"), QStringLiteral("ConfigExported")),
             QStringLiteral("ConfigExported"));
    // After an unload the file can be loaded again, and this time another key proves that its
    // texts are really back.
    QVERIFY(ctrl.loadTranslator());
    QCOMPARE(ctrl.translate(QStringLiteral("ConfigfileManager"), QStringLiteral("ConfigImported")),
             QStringLiteral("Configuration imported from USB stick"));
#endif
}

void TestLoggingCtrl::translatorReplacedWhileTranslating()
{
#ifndef LOG_TRANSLATION_QM
    QSKIP("lrelease was not found at configuration time");
#else
    TestDeviceRoot root;
    const QString target =
            root.path(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-English.qm"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    QVERIFY(QFile::copy(QStringLiteral(LOG_TRANSLATION_QM), target));
    LoggingCtrl ctrl;
    QVERIFY(ctrl.loadTranslator());

    std::atomic<bool> running {true};
    // Wrong answers are counted and compared after the joins, because a QCOMPARE inside a reader
    // would only leave the lambda and not end the test.
    std::atomic<int> wrong {0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (running.load()) {
                const QString text = ctrl.translate(QStringLiteral("ConfigfileManager"),
                                                    QStringLiteral("ConfigExported"));
                // Either answer is right: the key while no translation is loaded, the English text
                // while one is. Anything else would come from a translator caught halfway through
                // the exchange.
                if (text != QLatin1String("ConfigExported") &&
                    text != QLatin1String("Configuration exported to USB stick"))
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        ctrl.unloadTranslator();
        ctrl.loadTranslator();
    }
    // Must come before the joins, as the readers loop until they see it.
    running = false;
    for (std::thread &reader : readers)
        reader.join();
    QCOMPARE(wrong.load(), 0);
#endif
}

void TestLoggingCtrl::logFmt_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");

    QTest::newRow("short") << 10 << true;
    // The text and its closing zero have to fit into 4096 characters: 4095 plus 1 fits, 4096 plus
    // 1 does not.
    QTest::newRow("exactly 4095") << 4095 << true;
    QTest::newRow("4096 overflows") << 4096 << false;
    QTest::newRow("far beyond") << 10000 << false;
}

void TestLoggingCtrl::logFmt()
{
    QFETCH(int, length);
    QFETCH(bool, fits);

    Harness h;
    auto store = h.addCapture();
    const QByteArray text(length, 'x');
    // log_fmt() is given no controller and uses the one Harness registered. Its result is false
    // when the text was too long.
    QCOMPARE(log_fmt(6, "MEAS", "%s", text.constData()), fits);
    QVERIFY(h.ctrl->flush());

    const QList<LoggingData> records = store->snapshot();
    // An overflow yields one record as well, with a replacement in place of the text.
    QCOMPARE(records.size(), 1);
    const LoggingData &record = records.at(0);
    QCOMPARE(record.value, -1);
    QVERIFY(record.className.isEmpty() && record.functionName.isEmpty());
    if (fits) {
        QCOMPARE(record.level, 6);
        QCOMPARE(record.levelName, QStringLiteral("MEAS"));
        QCOMPARE(record.message, QString::fromLatin1(text));
    } else {
        QCOMPARE(record.level, 1);
        QCOMPARE(record.levelName, QStringLiteral("LOG"));
        // The replacement names the format string "%s" and not the long text, so it is short
        // itself and still points to the call at fault.
        QCOMPARE(record.message, QStringLiteral("log_fmt: buffer overflow (\"%s\")."));
    }
}

void TestLoggingCtrl::headerFunctions_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("level"); // -1: nothing logged
    QTest::addColumn<QString>("levelName");
    QTest::addColumn<QString>("origin");

    const QString none;
    const QString ctx = QStringLiteral("Owner::work");
    const QString given = QStringLiteral("Given::call");

    // Levels 1 to 8 keep their number and get a name of their own, 9 and 10 are logged as "INF"
    // with level 4, and 0 and 11 log nothing.
    QTest::newRow("byLevel 0") << int(ByLevel) << 0 << -1 << QString() << none;
    QTest::newRow("byLevel 1") << int(ByLevel) << 1 << 1 << "FATAL" << none;
    QTest::newRow("byLevel 2") << int(ByLevel) << 2 << 2 << "ERR" << none;
    QTest::newRow("byLevel 3") << int(ByLevel) << 3 << 3 << "WARN" << none;
    QTest::newRow("byLevel 4") << int(ByLevel) << 4 << 4 << "INF" << none;
    QTest::newRow("byLevel 5") << int(ByLevel) << 5 << 5 << "MSG" << none;
    QTest::newRow("byLevel 6") << int(ByLevel) << 6 << 6 << "MEAS" << none;
    QTest::newRow("byLevel 7") << int(ByLevel) << 7 << 7 << "METHOD" << none;
    QTest::newRow("byLevel 8") << int(ByLevel) << 8 << 8 << "DBG" << none;
    QTest::newRow("byLevel 9") << int(ByLevel) << 9 << 4 << "INF" << none;
    QTest::newRow("byLevel 10") << int(ByLevel) << 10 << 4 << "INF" << none;
    QTest::newRow("byLevel 11") << int(ByLevel) << 11 << -1 << QString() << none;
    QTest::newRow("logError") << int(Error) << 0 << 2 << "ERR" << given;
    QTest::newRow("logDebug") << int(Debug) << 0 << 8 << "DBG" << given;
    QTest::newRow("context warning") << int(CtxWarning) << 0 << 3 << "WARN" << ctx;
    QTest::newRow("context debug") << int(CtxDebug) << 0 << 8 << "DBG" << ctx;
    QTest::newRow("context method") << int(CtxMethod) << 0 << 7 << "METHOD" << ctx;
}

void TestLoggingCtrl::headerFunctions()
{
    QFETCH(int, call);
    QFETCH(int, argument);
    QFETCH(int, level);
    QFETCH(QString, levelName);
    QFETCH(QString, origin);

    Harness h;
    auto store = h.addCapture();
    const QString text = QStringLiteral("helper text \u00b0C");
    // The context holds the origin once, so its log calls need only the text; logError() and
    // logDebug() are given the origin with each call.
    const LogContext context {"Owner", "work"};
    switch (call) {
    case ByLevel:
        logByLevel(argument, text);
        break;
    case Error:
        logError(QStringLiteral("Given"), QStringLiteral("call"), text);
        break;
    case Debug:
        logDebug(QStringLiteral("Given"), QStringLiteral("call"), text);
        break;
    case CtxWarning:
        context.logWarning(text);
        break;
    case CtxDebug:
        context.logDebug(text);
        break;
    case CtxMethod:
        context.logMethod(text);
        break;
    }
    QVERIFY(h.ctrl->flush());

    const QList<LoggingData> records = store->snapshot();
    // Rows with level -1 expect no record at all, so there is nothing further to compare.
    if (level < 0) {
        QVERIFY(records.isEmpty());
        return;
    }
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).level, level);
    QCOMPARE(records.at(0).levelName, levelName);
    QCOMPARE(records.at(0).value, -1);
    // Non-ASCII text survives the trip through the 8-bit log call.
    QCOMPARE(records.at(0).message, text);
    // Joins the two names as the rows write them; without a class the origin counts as empty.
    const QString seen =
            records.at(0).className.isEmpty()
                    ? QString()
                    : records.at(0).className + QStringLiteral("::") + records.at(0).functionName;
    QCOMPARE(seen, origin);
}

void TestLoggingCtrl::manyThreadsAllRecordsArrive()
{
    Harness h;
    // A trace file large enough to keep every line of the run.
    QVERIFY(h.ctrl->dispatcher()->deleteInterface(h.ctrl->findInterface("LoggingFile")));
    auto *file = new LoggingFile(64 * 1024 * 1024, 1);
    // The same range, 7 to 10, that the standard trace file takes, so levels 8 and 9 below belong
    // to this file.
    file->setMinLevel(7);
    file->setMaxLevel(10);
    file->open(h.root.path(QStringLiteral("/appdata/logfiles/stress")), QStringLiteral(".trc"),
               false);
    // Added only after its range is set and the file is open, because the dispatcher's thread may
    // use the sink from here on.
    h.ctrl->addInterface(file);
    auto ordinary = h.addCapture();
    auto service = h.addCapture("LoggingServiceCapture");

    const int threads = 8;
    const int perThread = 1500;
    std::atomic<int> toDatabase {0}, toFile {0}, toService {0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int k = 0; k < perThread; ++k) {
                const QByteArray text =
                        QByteArray("t") + QByteArray::number(t) + " k" + QByteArray::number(k);
                // Of the 1500 values of k, 30 go to the service log, 750 odd ones to the database
                // and 360 each to the two trace file branches. Over eight threads this makes 240,
                // 6000 and 5760 records, 12,000 in all.
                if (k % 50 == 0) {
                    h.ctrl->logService(text.constData());
                    ++toService;
                } else if (k % 2) {
                    h.ctrl->log(3, "WARN", text.constData(), k, "Stress", "run");
                    ++toDatabase;
                } else if (k % 4 == 0) {
                    logByLevel(8, QString::fromLatin1(text));
                    ++toFile;
                } else {
                    h.ctrl->log(9, "DBG", text.constData(), k, "Stress", "run");
                    ++toFile;
                }
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // All workers are joined by now, so no record can be added behind the flush.
    QVERIFY(h.ctrl->flush());

    const int total = threads * perThread;
    QCOMPARE(h.db.messageEntries().size(), toDatabase.load());
    QCOMPARE(h.db.serviceEntries().size(), toService.load());

    QFile trace(h.root.path(QStringLiteral("/appdata/logfiles/stress.trc")));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = trace.readAll().split('\n');
    int recordLines = 0;
    for (const QByteArray &line : lines) {
        // Lines that begin with a 0 in the first field are the file's own, such as the notes on
        // opening, and were not logged by a worker.
        if (!line.isEmpty() && !line.startsWith("    0|"))
            ++recordLines;
    }
    QCOMPARE(recordLines, toFile.load());

    std::set<int> sequences;
    std::map<unsigned long, int> lastPerThread;
    bool ordered = true;
    for (const LoggingData &record : ordinary->snapshot()) {
        sequences.insert(record.sequence);
        // A thread's first lookup creates the entry with 0, and since numbers start at 1 its first
        // record always passes the comparison.
        int &last = lastPerThread[record.threadId];
        ordered = ordered && record.sequence > last;
        last = record.sequence;
    }
    for (const LoggingData &record : service->snapshot())
        sequences.insert(record.sequence);
    // As many different numbers as records, with 1 the smallest and 12,000 the largest, leave no
    // room for a gap or a duplicate.
    QCOMPARE(int(sequences.size()), total);
    QCOMPARE(*sequences.begin(), 1);
    QCOMPARE(*sequences.rbegin(), total);
    QVERIFY2(ordered, "records of one thread must be dispatched in the order they were logged");
}

void TestLoggingCtrl::burstDropsLeastImportantLevelsFirst()
{
    Harness h;
    // The loop runs over a snapshot, so sinks can be deleted on the way. Only the service sink
    // stays, which leaves the capture as the one receiver of ordinary records.
    for (LoggingInterface *sink : h.ctrl->interfacesSnapshot()) {
        if (!LoggingInterface::isServiceSink(sink))
            QVERIFY(h.ctrl->dispatcher()->deleteInterface(sink));
    }
    auto store = h.addCapture();
    store->block = true;

    // The dispatcher is held in the sink while the burst fills the queue.
    QVERIFY(h.ctrl->log(5, "MSG", "first", -1, "Burst", "run"));
    // The first record has left the queue and sits in the sink, so the queue is empty when the
    // burst begins.
    QTRY_COMPARE_WITH_TIMEOUT(store->entered.load(), 1, 10000);
    const int limit = LoggingCtrl::QueueLimit;
    // Level 9 fills the queue exactly to its limit, and nothing is dropped yet.
    for (int i = 0; i < limit; ++i)
        QVERIFY(h.ctrl->log(9, "DBG", "trace", i, "Burst", "run"));
    // Each warning pushes out one level 9 record, which leaves 100 warnings and limit - 100 trace
    // records.
    for (int i = 0; i < 100; ++i)
        QVERIFY(h.ctrl->log(3, "WARN", "warning", i, "Burst", "run"));
    // Level 10 matters less than anything queued, so these 50 are dropped themselves. log() still
    // returns true for them.
    for (int i = 0; i < 50; ++i)
        QVERIFY(h.ctrl->log(10, "DBG", "detail", i, "Burst", "run"));
    QVERIFY(h.ctrl->logService("service entry"));
    // 100 records of level 9 and 50 of level 10. The service entry was accepted by the full queue
    // and cost no other record.
    QCOMPARE(h.ctrl->droppedRecords(), qint64(150));

    store->block = false;
    store->release.release();
    QVERIFY(h.ctrl->flush());

    QMap<int, int> perLevel;
    QString report;
    int lastSequence = 0;
    bool ordered = true;
    for (const LoggingData &record : store->snapshot()) {
        // The logger's own report on the drops is told apart by its class name and kept out of the
        // counts and the order check.
        if (record.className == QLatin1String("LoggingCtrl")) {
            report = record.message;
            QCOMPARE(record.level, 3);
            continue;
        }
        ++perLevel[record.level];
        // The dropped records leave gaps in the numbers, so only their rise is checked here, not
        // that they are complete.
        ordered = ordered && record.sequence > lastSequence;
        lastSequence = record.sequence;
    }
    QVERIFY(ordered);
    QCOMPARE(perLevel.value(5), 1);
    QCOMPARE(perLevel.value(3), 100);
    // The missing 100 are those the warnings replaced.
    QCOMPARE(perLevel.value(9), limit - 100);
    QCOMPARE(perLevel.value(10), 0);
    QCOMPARE(report,
             QStringLiteral("Log queue full: 150 records dropped (level 9: 100, level 10: 50)"));
    QCOMPARE(h.db.serviceEntries().size(), 1);
}

// Written out instead of generated by a Qt Test macro, because the child's part has to branch off
// before any application object exists.
int main(int argc, char **argv)
{
    // The child creates and destroys its own QCoreApplication, so it must leave here before the
    // one below is made.
    if (qEnvironmentVariableIsSet("CORVANE_LOGGING_AFTER_APP_CHILD"))
        return loggingAfterApplicationChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestLoggingCtrl test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_loggingctrl.moc"
