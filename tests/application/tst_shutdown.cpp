// The device program ended (SIGTERM) in each state of a test, against the
// HV-unit simulator on its serial line and the safety inputs on a fake GPIO
// tree: the stop reaches the unit, the safety-circuit driver is off after the
// exit, a test that ran leaves its result file, and the program ends with
// exit code 0 once the unit confirmed the stop (bounded by the link's own
// windows), without a sanitizer report. A stop the unit never
// confirmed ends it with exit code 3 and a mark that the next start reads.
//
// The device runs in a child process of this program ("--device"), as it
// runs on the board; the simulator stays here, so what reached it is known
// after the child has gone.

#include "ActionHandler.h"
#include "Application.h"
#include "DataModell.h"
#include "DeviceRig.h"
#include "ErrorMsgDialog.h"
#include "FakeGpioTree.h"
#include "GPIOAccess.h"
#include "GuiTestSupport.h"
#include "HVStopMark.h"
#include "HVUnitSimulator.h"
#include "MainWindow.h"
#include "TestStateScreens.h"
#include "OperatingModes.h"
#include "PhaseSelectDlg.h"
#include "ProgramStop.h"
#include "TTestThread.h"
#include "TestRecordKeeper.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"
#include "TestResultCode.h"
#include "UpdatePackage.h"
#include "VLF.h"
#include "VanuListView.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 120000;

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// The device as the program runs it: it prints every state (and "result
// <code>" when a test is finished), "sample" once a running test has stored
// values, each text of the error list ("error:
// <text>") and "shutdown: <ms>" (from the end of the event loop to the end of
// the application) after the exit. With "--start" the operator sets up a
// one-minute VLF test once the device is idle and starts it; every message
// and confirmation is answered at once. With "--hold-save" the test sequence
// stops for good once it has ended the test, before it stores it, and says
// "holding save": the moment a power cut may come. With "--block-gui" the GUI
// thread stops turning once the running test has stored values ("gui
// blocked") until the file kReleaseGui appears under the device root: a busy
// screen when SIGTERM comes. With "--hold-mark-sync" the sync of the mark
// that the end of the program writes never comes (a storage that takes its
// time); after the exit the program says "mark sync held" if it was waiting.
const char *const kReleaseGui = "/tmp/release-gui";

void blockGuiUntilReleased()
{
    say("gui blocked");
    const QString release =
            QString::fromLocal8Bit(qgetenv("DEVICE_ROOT")) + QLatin1String(kReleaseGui);
    QElapsedTimer bound;
    bound.start();
    while (!QFile::exists(release) && bound.elapsed() < kWaitMs)
        QThread::msleep(5);
    say("gui released");
}

int runDevice(int argc, char **argv, bool startTest, bool holdSave, bool blockGui,
              bool holdMarkSync)
{
    ProgramStop::install();
    if (holdMarkSync)
        HVStopMark::holdSyncForTest(true);
    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    int rc = 0;
    QElapsedTimer shutdown;
    {
        Application app(argc, argv, DeviceRig::deviceOptions());
        DataModell *model = app.dataModel();
        QObject::connect(
                model, &DataModell::appStateChanged, model,
                [model](eAppState, eAppState now) {
                    // Whoever sees the test running (the screen, a remote
                    // client) may see the power go next: its mark must be
                    // in place by then.
                    if (now == eAppState::TestRunning &&
                        !QFile::exists(TestRecordKeeper::markPath()))
                        say("no mark at TestRunning");
                    say("state " + appStateName(now).toLatin1());
                    // Why a test ended, for a wait that fails on it.
                    if (now == eAppState::TestFinished)
                        say("result " + QByteArray::number(model->getTestResult()));
                },
                Qt::DirectConnection);
        ProgramStop::watch(&app);
        if (holdSave) {
            // In the sequence's thread, as it reports the test ended (the
            // mark is left by then): the store's turn never comes.
            TTestThread *sequence = app.testSequence();
            QObject::connect(
                    sequence, &TTestThread::sendAppEvent, sequence,
                    [](eAppEvent event) {
                        if (event != eAppEvent::TestFinalized)
                            return;
                        say("holding save");
                        for (;;)
                            ::pause();
                    },
                    Qt::DirectConnection);
        }

        bool modeChosen = false;
        bool started = false;
        bool sampled = false;
        QTimer operatorTimer;
        QObject::connect(&operatorTimer, &QTimer::timeout, &app, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *phases = qobject_cast<PhaseSelectDlg *>(modal)) {
                phases->accept();
                return;
            }
            if (auto *list = qobject_cast<ErrorMsgDialog *>(modal)) {
                // Every row, as "error: <text>" and "message <text>".
                for (int i = 0; i < list->list()->count(); ++i) {
                    say("error: " + list->list()->item(i)->text().toUtf8());
                    say("message " + list->list()->item(i)->text().toUtf8());
                }
                QTest::keyClick(list->list(), Qt::Key_Return);
                return;
            }
            if (QDialog *confirm = TestStateScreens::confirmDlg()) {
                confirm->accept();
                return;
            }
            if (!sampled && !model->getTestData()->getMeasurementValues().isEmpty()) {
                sampled = true;
                say("sample");
                if (blockGui)
                    blockGuiUntilReleased();
            }
            if (!startTest || started || app.appState() != eAppState::Idle)
                return;
            if (!modeChosen) {
                modeChosen = true;
                QMetaObject::invokeMethod(model, [model] {
                    model->changeOperatingMode(OperatingModes::OM_VlfWavor);
                    model->setTestTime(1);
                    model->editSettings().frequency(100).apply();
                });
                return;
            }
            if (int(model->getOperatingMode()) != int(OperatingModes::OM_VlfWavor) ||
                model->settingsView()->getTestTimeMinutes() != 1 || modal)
                return;
            started = true;
            app.deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                    QStringLiteral("StartMode"));
        });
        operatorTimer.start(50);
        rc = app.exec();
        operatorTimer.stop();
        // A report of the safety circuit is still on its way to the
        // application as its shutdown begins: the shutdown ends the test, not
        // a judgement of the driver it has switched off.
        QMetaObject::invokeMethod(
                model, [model] { emit model->safetyCircuitChanged(); },
                Qt::BlockingQueuedConnection);
        shutdown.start();
        rc = app.endRun(rc);
    }
    releaseDatabase();
    say("shutdown: " + QByteArray::number(shutdown.elapsed()));
    if (HVStopMark::syncHeldForTest())
        say("mark sync held");
    return rc;
}

// The device's surroundings: a fresh root, the safety inputs closed on its
// GPIO stand-in, and the HV unit on its serial line, which switches its HV
// on only when the test says so.
struct Bench
{
    TestDeviceRoot root;
    FakeGpioTree gpio {root};
    HVUnitSimulator unit;

    bool start()
    {
        if (!DeviceRig::prepareDeviceRoot(root))
            return false;
        DeviceRig::closeAll(gpio);
        unit.setHVOnDelayMs(-1);
        return unit.start(root.root());
    }
    // Releases the unit's HV once the device program waits for it.
    void releaseHVOnWhenAsked(DeviceRig::DeviceProgram &device)
    {
        QObject::connect(&device.process(), &QProcess::readyRead, &device.process(),
                         [this, &device] {
                             if (device.output.contains("state WaitHVOn\n"))
                                 unit.releaseHVOn();
                         });
    }
    // Starts the device program with a test (--start), the unit's HV
    // released when asked for; true once the test runs with a sample.
    bool startRunningTest(DeviceRig::DeviceProgram &device)
    {
        releaseHVOnWhenAsked(device);
        if (!device.start({QStringLiteral("--start")}))
            return false;
        const bool running = WaitFor::until(
                "a running test with a sample",
                [&device] {
                    return (device.output.contains("state TestRunning\n") &&
                            device.output.contains("sample\n")) ||
                           !device.running();
                },
                kWaitMs);
        return running && device.running();
    }
    // The result files on the card.
    QStringList resultFiles() const
    {
        QStringList files;
        QDirIterator it(root.path(QStringLiteral("/mnt/mmc/measurements")), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
};

// Ends the program by SIGTERM while the unit has not confirmed its stop:
// a normal exit with the code that says so.
void endWithTheStopUnconfirmed(DeviceRig::DeviceProgram &device)
{
    QVERIFY2(device.end(DeviceRig::DeviceProgram::Signal::Terminate, kWaitMs),
             device.tail().constData());
    QCOMPARE(device.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(device.process().exitCode() == Application::ExitHVStopUnconfirmed,
             device.tail().constData());
    QVERIFY2(!device.output.contains("Sanitizer"), device.tail().constData());
}

// The next start after such an end, the unit taking stops again: the unit
// is stopped before anything else, and the operator is told (the text, or
// its key where no translation is installed).
void startAgainStopsFirst(HVUnitSimulator &unit, DeviceRig::DeviceProgram &again)
{
    const qint64 restart = HVUnitSimulator::clockMs();
    QVERIFY(again.start({}));
    QTRY_VERIFY2_WITH_TIMEOUT(
            (again.output.contains("state Idle\n") && again.output.contains("message ")) ||
                    !again.running(),
            again.tail().constData(), kWaitMs);
    QVERIFY2(again.running(), again.tail().constData());
    const QStringList first = unit.heardFramesSince(restart).mid(0, 2);
    QCOMPARE(first, QStringList({QStringLiteral(">s."), QStringLiteral(">x.")}));
    QVERIFY(!(unit.stateWord() & HVUnitSimulator::HVActive));
    QVERIFY2(QString::fromUtf8(again.output)
                     .contains(QRegularExpression(
                             QStringLiteral("message .*(last shutdown|HVStopUnconfirmed)"))),
             again.tail().constData());
}

// Ends a program that runs as it should: SIGTERM, exit code 0.
void endCleanly(DeviceRig::DeviceProgram &device)
{
    QVERIFY2(device.end(DeviceRig::DeviceProgram::Signal::Terminate, kWaitMs),
             device.tail().constData());
    QVERIFY2(device.exitedCleanly(), device.tail().constData());
}

} // namespace

class TstShutdown : public QObject
{
    Q_OBJECT

private slots:
    void endedInState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("startTest");
        QTest::addColumn<bool>("switchHVOn");
        // Test time passes this much faster on the unit than on the clock.
        QTest::addColumn<int>("timeScale");
        QTest::addColumn<bool>("waitForSample");
        // The result stored in the file; empty: no file is expected.
        QTest::addColumn<QString>("result");
        QTest::newRow("Idle") << "Idle" << false << false << 1 << false << QString();
        QTest::newRow("WaitHVOn") << "WaitHVOn" << true << false << 1 << false << QString();
        // Ended by the program as the operator's cancel ends it.
        QTest::newRow("TestRunning") << "TestRunning" << true << true << 1 << true << "2";
        // The time was up: the result is already set when the program ends.
        QTest::newRow("TestSoftStop") << "TestSoftStop" << true << true << 60 << false << "1";
    }
    void endedInState()
    {
        QFETCH(QString, state);
        QFETCH(bool, startTest);
        QFETCH(bool, switchHVOn);
        QFETCH(int, timeScale);
        QFETCH(bool, waitForSample);
        QFETCH(QString, result);

        Bench bench;
        HVUnitSimulator &unit = bench.unit;
        unit.setTimeScale(timeScale);
        // A soft stop that lasts: the voltage comes down slowly.
        unit.setRampMs(60000);
        QVERIFY(bench.start());

        DeviceRig::DeviceProgram device;
        connect(&device.process(), &QProcess::readyRead, &device.process(), [&] {
            if (switchHVOn && device.output.contains("state WaitHVOn\n"))
                unit.releaseHVOn();
        });
        QStringList arguments;
        if (startTest)
            arguments << QStringLiteral("--start");
        QVERIFY(device.start(arguments));

        const QByteArray reached = "state " + state.toLatin1() + '\n';
        const QByteArray &output = device.output;
        // The unit is armed in WaitHVOn, on the next safety sample the reader
        // accepts: the program ends once that is through.
        const bool armedThere = state == QLatin1String("WaitHVOn");
        QTRY_VERIFY2_WITH_TIMEOUT((output.contains(reached) &&
                                   (!waitForSample || output.contains("sample\n")) &&
                                   (!armedThere || unit.isArmed())) ||
                                          !device.running(),
                                  device.tail().constData(), kWaitMs);
        QVERIFY2(device.running(), device.tail().constData());

        unit.clearRequests();
        endCleanly(device);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!output.contains("Sanitizer"), device.tail().constData());
        const int at = output.lastIndexOf("shutdown: ");
        QVERIFY2(at >= 0, device.tail().constData());
        const int shutdownMs = output.mid(at + 10, output.indexOf('\n', at) - at - 10).toInt();
        // A unit that takes the stop is confirmed within the program's own
        // timing, not its budget for a unit that does not (the stop sent again
        // for 5 s): the window of the link's state-word tries, the settle
        // time of HV off, one reply window of the poll that confirms it, and
        // a margin for the threads' ends and the result file.
        const TPOF::Timing timing = DeviceRig::deviceOptions().linkTiming.value();
        constexpr int kMarginMs = 1000;
        const int boundMs =
                timing.longWindowMs + timing.hvOffSettleMs + timing.line.replyTimeoutMs + kMarginMs;
        // A late end names where its time went: the device's log, timed.
        if (shutdownMs > boundMs)
            std::printf("--- the device's log, its end:\n%s\n",
                        DeviceRig::deviceLogTail(bench.root).constData());
        QVERIFY2(shutdownMs <= boundMs,
                 qPrintable(QStringLiteral("%1 ms of %2 ms\n%3")
                                    .arg(shutdownMs)
                                    .arg(boundMs)
                                    .arg(QString::fromLocal8Bit(device.tail()))));

        // The stop went out, and nothing was started after it.
        const QStringList requests = unit.requests();
        QVERIFY2(unit.requestCount('s') + unit.requestCount('x') > 0,
                 qPrintable(requests.join(QLatin1Char(' '))));
        QCOMPARE(unit.requestCount('l'), 0);
        QCOMPARE(unit.requestCount('r'), 0);
        // After the first stop no command but a stop goes out (readings may:
        // they change nothing on the unit); a voltage written back to the
        // settings is no command for the unit.
        const int stop = requests.indexOf(QStringLiteral(">s."));
        QVERIFY2(stop >= 0, qPrintable(requests.join(QLatin1Char(' '))));
        for (const QString &frame : requests.mid(stop)) {
            const QChar letter = frame.size() > 1 ? frame.at(1) : QChar();
            QVERIFY2(!letter.isLower() || QStringLiteral("sxo").contains(letter),
                     qPrintable(requests.mid(stop).join(QLatin1Char(' '))));
        }
        // Each write of the driver output adds its value to the stand-in file:
        // the last one is the state the program left it in.
        const QByteArray driver = bench.gpio.written(BoardPins::SafetyCircuitDriver).trimmed();
        QVERIFY2(driver.endsWith('0'), driver.constData());

        // The card was empty when the device started; a result lies in the
        // folder of its test day.
        const QStringList added = bench.resultFiles();
        if (result.isEmpty()) {
            QVERIFY2(added.isEmpty(), qPrintable(added.join(QLatin1Char(' '))));
        } else {
            QVERIFY2(added.size() == 1, device.tail().constData());
            QCOMPARE(DeviceRig::storedResult(added.first()), result);
        }
        // A stored test leaves no mark that the next start would report.
        QVERIFY(!bench.root.exists(QStringLiteral("/appdata/config/unstored-test")));
        // A test the program's end ended: the message log tells one end,
        // by its cause, once.
        if (result == QLatin1String("2")) {
            QString rows;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                            QStringLiteral("shutdown-messagelog"));
                db.setDatabaseName(bench.root.path(QStringLiteral("/appdata/TQA45.sqlite3")));
                QVERIFY(db.open());
                QSqlQuery query(db);
                QVERIFY(query.exec(
                        QStringLiteral("SELECT message FROM messagelog ORDER BY rowid")));
                while (query.next())
                    rows += query.value(0).toString() + QLatin1Char('\n');
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("shutdown-messagelog"));
            // The test's record line ("Part3; ...") names the same cause as
            // its result's cause; the rows of the log tell it once.
            const QString cause = QStringLiteral("Test ended by the program's shutdown");
            QStringList told;
            QStringList recordLines;
            for (const QString &row : rows.split(QLatin1Char('\n'))) {
                if (row.startsWith(QStringLiteral("Part3;")))
                    recordLines << row;
                else if (row.contains(cause))
                    told << row;
            }
            QVERIFY2(told.size() == 1, qPrintable(rows.right(3000)));
            QVERIFY2(recordLines.size() == 1 &&
                             recordLines.first().contains(QStringLiteral("[#02] ") + cause),
                     qPrintable(recordLines.join(QLatin1String(" | "))));
            // No second end told as the operator's cancel (the test's summary
            // rows, "Part<n>; ...", name its stored result, as they do for
            // every test).
            QStringList otherEnds;
            for (const QString &row : rows.split(QLatin1Char('\n'))) {
                if ((row.contains(QStringLiteral("cancelled by the operator")) ||
                     row.contains(QStringLiteral("TestCancelledByOp"))) &&
                    !row.startsWith(QStringLiteral("Part")))
                    otherEnds << row;
            }
            QVERIFY2(otherEnds.isEmpty(), qPrintable(otherEnds.join(QLatin1String(" | "))));
        }
        unit.stop();
    }

    // The GUI thread is busy when SIGTERM comes during a running test: the
    // unit is stopped while the screen still does not turn, and once it
    // turns again the program ends as usual, the test stored as cancelled.
    // The mark that the end writes first does not hold the stop while it
    // goes to storage, however long that takes.
    void stopWhileTheScreenIsBusy_data()
    {
        QTest::addColumn<bool>("holdMarkSync");
        QTest::newRow("screen busy") << false;
        QTest::newRow("screen busy, the mark's sync held") << true;
    }
    void stopWhileTheScreenIsBusy()
    {
        QFETCH(bool, holdMarkSync);
        Bench bench;
        QVERIFY(bench.start());
        DeviceRig::DeviceProgram device;
        bench.releaseHVOnWhenAsked(device);
        QStringList arguments {QStringLiteral("--start"), QStringLiteral("--block-gui")};
        if (holdMarkSync)
            arguments << QStringLiteral("--hold-mark-sync");
        QVERIFY(device.start(arguments));
        const QByteArray &output = device.output;
        QTRY_VERIFY2_WITH_TIMEOUT(output.contains("gui blocked\n") || !device.running(),
                                  device.tail().constData(), kWaitMs);
        QVERIFY2(device.running(), device.tail().constData());
        QVERIFY(bench.unit.stateWord() & HVUnitSimulator::HVActive);

        bench.unit.clearRequests();
        device.process().terminate();
        QTRY_VERIFY2_WITH_TIMEOUT(bench.unit.requestCount('s') > 0 || !device.running(),
                                  qPrintable(bench.unit.requests().join(QLatin1Char(' '))),
                                  kWaitMs);
        QVERIFY2(!output.contains("gui released"), device.tail().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!(bench.unit.stateWord() & HVUnitSimulator::HVActive), kWaitMs);

        QVERIFY(bench.root.writeFile(QLatin1String(kReleaseGui), QByteArray()));
        QTRY_VERIFY2_WITH_TIMEOUT(!device.running(), device.tail().constData(), kWaitMs);
        device.collect();
        QVERIFY2(device.exitedCleanly(), device.tail().constData());
        QVERIFY2(output.contains("gui released"), device.tail().constData());
        QVERIFY2(output.contains("mark sync held") == holdMarkSync, device.tail().constData());
        QVERIFY(bench.gpio.written(BoardPins::SafetyCircuitDriver).trimmed().endsWith('0'));
        const QStringList stored = bench.resultFiles();
        QVERIFY2(stored.size() == 1, device.tail().constData());
        QCOMPARE(DeviceRig::storedResult(stored.first()),
                 QString::number(testresult::CancelledByOperator));
        bench.unit.stop();
    }

    // The power goes between a test's end and its stored file: the next
    // start tells the operator that the test, named by its time, was not
    // stored.
    void powerCutBeforeTheSave()
    {
        Bench bench;
        TestDeviceRoot &root = bench.root;
        HVUnitSimulator &unit = bench.unit;
        QVERIFY(bench.start());

        {
            DeviceRig::DeviceProgram device;
            bench.releaseHVOnWhenAsked(device);
            connect(&device.process(), &QProcess::readyRead, &device.process(), [&] {
                // Once values are stored, the minute's test is up at once.
                if (device.output.contains("sample\n"))
                    unit.setTimeScale(60);
            });
            QVERIFY(device.start({QStringLiteral("--start"), QStringLiteral("--hold-save")}));
            QTRY_VERIFY2_WITH_TIMEOUT(device.output.contains("holding save\n") || !device.running(),
                                      device.tail().constData(), kWaitMs);
            QVERIFY2(device.running(), device.tail().constData());
            QVERIFY2(device.end(DeviceRig::DeviceProgram::Signal::Kill, kWaitMs),
                     device.tail().constData());
        }
        const QStringList stored = bench.resultFiles();
        QVERIFY2(stored.isEmpty(), qPrintable(stored.join(QLatin1Char(' '))));
        const QByteArray mark = root.readFile(QStringLiteral("/appdata/config/unstored-test"));
        const QDateTime testTime = QDateTime::fromString(QString::fromLatin1(mark).trimmed(),
                                                         QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
        QVERIFY2(testTime.isValid(), mark.constData());

        DeviceRig::DeviceProgram next;
        QVERIFY(next.start({}, true));
        QTRY_VERIFY2_WITH_TIMEOUT(next.output.contains("error: TestNotStoredSwitchedOff") ||
                                          !next.running(),
                                  next.tail().constData(), kWaitMs);
        QVERIFY2(next.output.contains(
                         "Test of " +
                         testTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toLatin1() +
                         " not stored"),
                 next.tail().constData());
        endCleanly(next);
        if (QTest::currentTestFailed())
            return;
        // Told once: the mark went with the report.
        QVERIFY(!root.exists(QStringLiteral("/appdata/config/unstored-test")));
        QCOMPARE(next.output.count("error: TestNotStoredSwitchedOff"), 1);
        unit.stop();
    }

    // The line goes silent while a test runs, and SIGTERM comes while the
    // unit owes the stop: the program ends with the unit's stop unconfirmed
    // (exit code 3, the driver off) and leaves the mark; started again on a
    // line that answers, it stops the unit before anything else, tells the
    // operator, clears the mark and ends normally.
    void unconfirmedStopMarksTheNextStart()
    {
        Bench bench;
        HVUnitSimulator &unit = bench.unit;
        QVERIFY(bench.start());

        {
            DeviceRig::DeviceProgram device;
            QVERIFY2(bench.startRunningTest(device), device.tail().constData());

            unit.setSilent(true);
            endWithTheStopUnconfirmed(device);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(unit.stateWord() & HVUnitSimulator::HVActive);
        QVERIFY(bench.gpio.written(BoardPins::SafetyCircuitDriver).trimmed().endsWith('0'));
        QVERIFY2(HVStopMark::isSet(), qPrintable(HVStopMark::path()));

        // The next start, the line back.
        unit.setSilent(false);
        DeviceRig::DeviceProgram again;
        startAgainStopsFirst(unit, again);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!HVStopMark::isSet());
        endCleanly(again);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!HVStopMark::isSet());
        unit.stop();
    }

    // The application data cannot be written while the program ends with
    // the unit's stop unconfirmed (a file stands where its folder goes): no
    // mark goes there, and no note into the settings database beside it. The
    // mark's second place, the device's own store, keeps the owed stop: the
    // next start, with the application data back, stops the unit before
    // anything else and tells the operator.
    void unwritableAppDataAtTheShutdown_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("line silent") << true;
        QTest::newRow("unit keeps its HV") << false;
    }
    void unwritableAppDataAtTheShutdown()
    {
        QFETCH(bool, silent);
        Bench bench;
        HVUnitSimulator &unit = bench.unit;
        QVERIFY(bench.start());
        const QString appdata = bench.root.path(QStringLiteral("/appdata"));
        const QString kept = appdata + QStringLiteral(".kept");
        const auto appDataBack = [&] {
            if (QFileInfo(kept).isDir()) {
                QFile::remove(appdata);
                QDir().rename(kept, appdata);
            }
        };
        const auto restore = qScopeGuard(appDataBack);

        {
            DeviceRig::DeviceProgram device;
            QVERIFY2(bench.startRunningTest(device), device.tail().constData());
            if (silent)
                unit.setSilent(true);
            else
                unit.setFault(HVUnitSimulator::Fault::StopIgnored);
            QVERIFY(QDir().rename(appdata, kept));
            QVERIFY(bench.root.writeFile(QStringLiteral("/appdata"), "not a folder"));
            endWithTheStopUnconfirmed(device);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(unit.stateWord() & HVUnitSimulator::HVActive);
        appDataBack();
        // Nothing of it in the application data: only the second place knows.
        QCOMPARE(HVStopMark::place(), HVStopMark::Place::Empty);
        QVERIFY2(HVStopMark::isSetInSecondPlace(), qPrintable(HVStopMark::secondPath()));

        // The next start, the unit taking stops again.
        unit.setSilent(false);
        unit.clearFaults();
        DeviceRig::DeviceProgram again;
        startAgainStopsFirst(unit, again);
        if (QTest::currentTestFailed())
            return;
        endCleanly(again);
        if (QTest::currentTestFailed())
            return;
        // The confirmed stop took the mark from the second place too.
        QVERIFY(!HVStopMark::isSetInSecondPlace());
        QVERIFY(!HVStopMark::isSet());
        unit.stop();
    }

    // SIGTERM while a test runs and the line has gone silent (a stop owed),
    // then SIGKILL, as a supervisor that gives up on the shutdown sends it:
    // the driver is off and the mark is there, however soon the kill came.
    void killedWhileTheStopIsOwed_data()
    {
        QTest::addColumn<int>("killAfterMs");
        QTest::newRow("0.2 s") << 200;
        QTest::newRow("0.5 s") << 500;
        QTest::newRow("1 s") << 1000;
    }
    void killedWhileTheStopIsOwed()
    {
        QFETCH(int, killAfterMs);
        Bench bench;
        QVERIFY(bench.start());
        DeviceRig::DeviceProgram device;
        QVERIFY2(bench.startRunningTest(device), device.tail().constData());
        QVERIFY(bench.gpio.written(BoardPins::SafetyCircuitDriver).trimmed().endsWith('1'));

        bench.unit.setSilent(true);
        device.process().terminate();
        // The kill's moment is the fault under test, not a wait for a result.
        QTest::qWait(killAfterMs);
        QVERIFY2(device.running(), device.tail().constData());
        QVERIFY2(device.end(DeviceRig::DeviceProgram::Signal::Kill, kWaitMs),
                 device.tail().constData());
        QCOMPARE(device.process().exitStatus(), QProcess::CrashExit);

        const QByteArray driver = bench.gpio.written(BoardPins::SafetyCircuitDriver).trimmed();
        QVERIFY2(driver.endsWith('0'), driver.constData());
        QCOMPARE(HVStopMark::place(), HVStopMark::Place::Marked);
        QVERIFY(!HVStopMark::text().isEmpty());
        HVStopMark::clear();
        bench.unit.stop();
    }

    // Only a run that could have left the unit with HV owes a stop: one in
    // which no unit ever answered ends with exit code 0 and leaves no mark;
    // one whose unit keeps its HV ends with exit code 3 and the mark. The end
    // line names the code the process returns.
    void endOfARunOwesAStopOnlyAfterHV_data()
    {
        QTest::addColumn<bool>("testRuns");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no unit ever answered") << false << 0;
        QTest::newRow("the unit keeps its HV") << true << int(Application::ExitHVStopUnconfirmed);
    }
    void endOfARunOwesAStopOnlyAfterHV()
    {
        QFETCH(bool, testRuns);
        QFETCH(int, exitCode);
        Bench bench;
        QVERIFY(bench.start());
        if (!testRuns)
            bench.unit.setSilent(true);
        DeviceRig::DeviceProgram device;
        bench.releaseHVOnWhenAsked(device);
        QVERIFY(device.start(testRuns ? QStringList {QStringLiteral("--start")} : QStringList(),
                             true));
        const QByteArray reached = testRuns ? "sample\n" : "state Starting\n";
        QTRY_VERIFY2_WITH_TIMEOUT(device.output.contains(reached) || !device.running(),
                                  device.tail().constData(), kWaitMs);
        QVERIFY2(device.running(), device.tail().constData());
        if (testRuns)
            bench.unit.setFault(HVUnitSimulator::Fault::StopIgnored);
        QVERIFY2(device.end(DeviceRig::DeviceProgram::Signal::Terminate, kWaitMs),
                 device.tail().constData());
        QCOMPARE(device.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(device.process().exitCode() == exitCode, device.tail().constData());
        QVERIFY2(!device.output.contains("Sanitizer"), device.tail().constData());
        QVERIFY2(device.output.contains("Program ended (exit code " + QByteArray::number(exitCode) +
                                        ')'),
                 device.tail().constData());
        QCOMPARE(HVStopMark::place(),
                 testRuns ? HVStopMark::Place::Marked : HVStopMark::Place::Empty);
        HVStopMark::clear();
        bench.unit.clearFaults();
        bench.unit.stop();
    }

    // A folder lies in the mark's place: no mark can be written or removed
    // there. The first start tells the operator and the service; the next
    // start does not again, and neither says that the last run owed a stop.
    void aBlockedMarkIsToldOnce()
    {
        Bench bench;
        QVERIFY(bench.start());
        QVERIFY(bench.root.mkdir(QStringLiteral("/appdata/hvunit-stop-unconfirmed/kept")));
        const QRegularExpression told(QStringLiteral("message .*(cannot record|HVStopMarkFault)"));
        const QRegularExpression owed(
                QStringLiteral("message .*(last shutdown|HVStopUnconfirmedLastRun)"));
        for (int run = 0; run < 2; ++run) {
            DeviceRig::DeviceProgram device;
            QVERIFY(device.start({}, true));
            const auto output = [&device] { return QString::fromUtf8(device.output); };
            QTRY_VERIFY2_WITH_TIMEOUT((output().contains(QStringLiteral("state Idle\n")) &&
                                       (run > 0 || output().contains(told))) ||
                                              !device.running(),
                                      device.tail().constData(), kWaitMs);
            QVERIFY2(device.running(), device.tail().constData());
            endCleanly(device);
            if (QTest::currentTestFailed())
                return;
            // The service row comes with the start's check, before the first state.
            QCOMPARE(device.output.count("cannot be written or removed (blocked)"),
                     run == 0 ? 1 : 0);
            QVERIFY2(!output().contains(owed), device.tail().constData());
        }
        QCOMPARE(HVStopMark::place(), HVStopMark::Place::Blocked);
        bench.unit.stop();
    }

    // The power goes at a moment of a test: the test is either stored whole
    // and not reported, or reported exactly once at the next start; the mark
    // and what a write of it cut short are gone after that start.
    void powerCutDuringATest_data()
    {
        // The line after which the power goes; whether the test's file is
        // then on the card.
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<bool>("stored");
        // At once, as the screen or a remote client sees the test run.
        QTest::newRow("as the run shows") << QByteArray("state TestRunning\n") << false;
        // The unit never answers a reading: no value comes.
        QTest::newRow("before the first value") << QByteArray("state TestRunning\n") << false;
        QTest::newRow("running") << QByteArray("sample\n") << false;
        QTest::newRow("in the soft stop") << QByteArray("state TestSoftStop\n") << false;
        QTest::newRow("after the file") << QByteArray("state TestFinished\n") << true;
    }
    void powerCutDuringATest()
    {
        QFETCH(QByteArray, moment);
        QFETCH(bool, stored);
        const QString markPath = QStringLiteral("/appdata/config/unstored-test");
        const bool noValue = QTest::currentDataTag() == QByteArray("before the first value");
        Bench bench;
        HVUnitSimulator &unit = bench.unit;
        // A soft stop that lasts: the voltage comes down slowly.
        unit.setRampMs(60000);
        QVERIFY(bench.start());
        {
            DeviceRig::DeviceProgram device;
            connect(&device.process(), &QProcess::readyRead, &device.process(), [&] {
                const QByteArray &output = device.output;
                if (output.contains("state WaitHVOn\n"))
                    unit.releaseHVOn();
                if (noValue && output.contains("state TestReadyToRun\n"))
                    unit.setUnanswered("U");
                // Once values are stored, the minute's test is up at once.
                if (output.contains("sample\n"))
                    unit.setTimeScale(60);
            });
            QVERIFY(device.start({QStringLiteral("--start")}));
            QTRY_VERIFY2_WITH_TIMEOUT(
                    (device.output.contains(moment) && (!noValue || bench.root.exists(markPath))) ||
                            !device.running(),
                    device.tail().constData(), kWaitMs);
            QVERIFY2(device.running(), device.tail().constData());
            QVERIFY2(!noValue || !device.output.contains("sample\n"), device.tail().constData());
            QVERIFY2(!device.output.contains("no mark at TestRunning"), device.tail().constData());
            QVERIFY2(device.end(DeviceRig::DeviceProgram::Signal::Kill, kWaitMs),
                     device.tail().constData());
        }
        QCOMPARE(bench.resultFiles().size(), stored ? 1 : 0);
        // The power took the unit down too.
        unit.setUnanswered(QByteArray());
        unit.reboot();
        // What a kill in a write of the mark leaves.
        QVERIFY(bench.root.writeFile(QStringLiteral("/appdata/config/.unstored-test.a1B2c3"),
                                     "2026-12"));

        DeviceRig::DeviceProgram next;
        QVERIFY(next.start({}, true));
        QTRY_VERIFY2_WITH_TIMEOUT(
                (next.output.contains("state Idle\n") &&
                 (stored || next.output.contains("error: TestNotStoredSwitchedOff"))) ||
                        !next.running(),
                next.tail().constData(), kWaitMs);
        QVERIFY2(next.running(), next.tail().constData());
        endCleanly(next);
        if (QTest::currentTestFailed())
            return;
        // The report only for a test that was not stored, and once (its log
        // line comes with the start, before the first state).
        QCOMPARE(next.output.count("error: TestNotStoredSwitchedOff"), stored ? 0 : 1);
        QCOMPARE(next.output.contains("not stored: the device was switched off"), !stored);
        const QStringList files = bench.resultFiles();
        QCOMPARE(files.size(), stored ? 1 : 0);
        if (stored)
            QCOMPARE(DeviceRig::storedResult(files.first()), QStringLiteral("1"));
        QVERIFY(!bench.root.exists(markPath));
        const QStringList leftovers = QDir(bench.root.path(QStringLiteral("/appdata/config")))
                                              .entryList({QStringLiteral(".unstored-test.*")},
                                                         QDir::Files | QDir::Hidden);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));
        unit.stop();
    }

    // The program is ended (SIGTERM) after the run command went out but
    // before the unit showed the run: the mark was in place before the
    // command, the end fixes the test's outcome (nothing measured) and takes
    // the mark away, and the next start has nothing to report.
    void endedBeforeTheRunShowed()
    {
        const QString markPath = QStringLiteral("/appdata/config/unstored-test");
        Bench bench;
        HVUnitSimulator &unit = bench.unit;
        unit.setRunStartDelayMs(kWaitMs);
        QVERIFY(bench.start());
        {
            DeviceRig::DeviceProgram device;
            bench.releaseHVOnWhenAsked(device);
            QVERIFY(device.start({QStringLiteral("--start")}));
            QTRY_VERIFY2_WITH_TIMEOUT(unit.requestCount('r') > 0 || !device.running(),
                                      device.tail().constData(), kWaitMs);
            QVERIFY2(device.running(), device.tail().constData());
            QVERIFY(bench.root.exists(markPath));
            QVERIFY2(!device.output.contains("state TestRunning\n"), device.tail().constData());
            endCleanly(device);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(!bench.root.exists(markPath));
        QVERIFY(bench.resultFiles().isEmpty());

        DeviceRig::DeviceProgram next;
        QVERIFY(next.start({}, true));
        QTRY_VERIFY2_WITH_TIMEOUT(next.output.contains("state Idle\n") || !next.running(),
                                  next.tail().constData(), kWaitMs);
        QVERIFY2(next.running(), next.tail().constData());
        endCleanly(next);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(next.output.count("error: TestNotStoredSwitchedOff"), 0);
        QVERIFY(!next.output.contains("not stored: the device was switched off"));
        unit.stop();
    }
};

int main(int argc, char **argv)
{
    const QStringList args = [argc, argv] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.value(0) == QStringLiteral("--device"))
        return runDevice(argc, argv, args.contains(QStringLiteral("--start")),
                         args.contains(QStringLiteral("--hold-save")),
                         args.contains(QStringLiteral("--block-gui")),
                         args.contains(QStringLiteral("--hold-mark-sync")));

    QCoreApplication app(argc, argv);
    TstShutdown checks;
    return QTest::qExec(&checks, argc, argv);
}

#include "tst_shutdown.moc"
