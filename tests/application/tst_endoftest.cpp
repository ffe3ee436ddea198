// Every way a test ends, on the whole application: once on the
// demonstration (the emulator plays the HV unit) and once against the
// HV-unit simulator on the serial line (the board's test sequence). A remote
// client takes control, starts a test and watches it run; then the test ends
// by its time, the operator's stop, a breakdown, an opened safety element,
// the loss of the link or the release of control while it runs, the release
// or the loss of the link just as the finished test shows (status code 9),
// or, started at the panel, with the memory card refusing the file, or by
// the program's end (SIGTERM); and, against the simulator, aborted while the
// unit takes no stop, which the device shows as an HV-unit error until the
// unit takes it. Each end leaves exactly one result file on the
// card with the end's result and the test's mode (none when the card refused
// it, which the operator and the client are told), nothing on the stick after
// a remote test, and a device that admits the next client within 5 s (after
// the program's end: of the program started again).
//
// The application is the QApplication, so this program has its own main. The
// program that is ended runs in a child process ("--device") on a device root
// of its own, started twice on it; against the simulator the HV unit stays in
// this process, as the unit stays on when the device's program restarts.

#include "ActionHandler.h"
#include "DemoDevice.h"
#include "DeviceRig.h"
#include "Emulator.h"
#include "FaultMatrix.h"
#include "HVUnitSimulator.h"
#include "MainWindow.h"
#include "NrpParameterSet.h"
#include "NrpTestClient.h"
#include "NrpValueMapping.h"
#include "ProgramStop.h"
#include "ResidVoltage.h"
#include "TPOF.h"
#include "TestRecordKeeper.h"
#include "WaitFor.h"

#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace DemoDevice;

namespace {

using Client = NrpTestClient;

constexpr int kAdmitMs = 5000;
constexpr int kKeyF2 = 0x01000031; // the emulator's key for element 1 ("EmergencyOff")

enum class End {
    TimeUp,
    OperatorStop,
    Breakdown,
    SafetyOpened,
    LinkLost,
    Released,
    ReleasedAtCode9,
    LinkLostAtCode9,
    StoreRefused,
    ProgramEnded,
    UnitKeepsHV
};

// What differs between the demonstration and the simulator: how the HV unit
// is told to break down, how a safety element opens, how long a test runs.
struct Bench
{
    std::function<void(Client &client, bool timeUp)> prepare;
    // A test that is to run out, seen running with values: its time passes
    // quickly from now on (it runs at its own pace until seen, so that a
    // loaded machine cannot miss it).
    std::function<void()> timeRunsOut;
    std::function<void(bool on)> breakdown;
    std::function<void(bool open)> safetyElement;
    // The test's mode as its file name carries it.
    QString modeTag;
    // The HV unit on the serial line; null on the demonstration.
    HVUnitSimulator *unit = nullptr;
};

Bench s_bench;

// Lines the program printed (the acknowledged messages among them).
QMutex s_printedMutex; // guards s_printed
QStringList s_printed;
QtMessageHandler s_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&s_printedMutex);
        s_printed << text;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

QStringList printed()
{
    QMutexLocker lock(&s_printedMutex);
    return s_printed;
}

QStringList filesBelow(const QString &devicePath, const TestDeviceRoot *root = nullptr)
{
    const QString base = (root ? root : env().root)->path(devicePath);
    QStringList files;
    QDirIterator it(base, {QStringLiteral("*.vlf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.contains(QStringLiteral(".kept/")))
            files << file;
    }
    files.sort();
    return files;
}

QStringList cardVlf(const TestDeviceRoot *root = nullptr)
{
    return filesBelow(QStringLiteral("/mnt/mmc/measurements"), root);
}

QStringList stickVlf(const TestDeviceRoot *root = nullptr)
{
    return filesBelow(QStringLiteral("/USB"), root);
}

// The client in control sets up a VlfRect test: a minute (three seconds on
// the emulator) or half an hour. The limits are this variant's, read from
// the device of this process.
void remoteSetUp(Client &client, quint16 minutes)
{
    constexpr int kVlfRect = 16;
    constexpr int kNrpVlfRect = 1;
    const QPair<int, int> volts = dm()->getModeVoltageLimits(kVlfRect);
    const QPair<int, int> hertz = dm()->getFrequencyLimits(kVlfRect);
    const qint32 voltage = (volts.first + volts.second) / 2 / 1000 * 1000;
    if (client.call(3, 0, Client::testSetup(voltage, quint32(hertz.second), minutes, kNrpVlfRect))
                .ack != 0)
        qWarning("The test set-up was refused");
    client.waitStateCode(1, kWaitMs);
}

// Asks STATE until the device shows `code`. What a wait that fails names:
// the codes the device showed meanwhile (each change once) and its state.
struct CodeWait
{
    bool met = false;
    QString seen;
};
CodeWait waitForCode(Client &client, int code, int timeoutMs = kWaitMs)
{
    QList<int> codes;
    CodeWait wait;
    wait.met = client.waitFor(
            [&] {
                const int now = Client::stateCode(client.call(1, 6).status);
                if (codes.isEmpty() || codes.last() != now)
                    codes << now;
                return now == code;
            },
            timeoutMs);
    QStringList text;
    for (int shown : codes)
        text << QString::number(shown);
    wait.seen = QStringLiteral("waited for state code %1, saw %2; device in %3")
                        .arg(code)
                        .arg(text.join(QLatin1Char(' ')), appStateName(int(dm()->getAppState())));
    return wait;
}

// The test runs and has stored values.
bool runningWithValues()
{
    return dm()->getAppState() == eAppState::TestRunning &&
           dm()->getTestData()->hasMeasurementValues();
}

// A wait of a client that holds control: it asks for the state now and
// then meanwhile, as a client does, since the device drops a client that
// stays silent for 10 s (a wait on a loaded machine may last longer).
bool waitInControl(Client &client, const std::function<bool()> &condition, int timeoutMs = kWaitMs,
                   const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    return client.waitFor(
            [&] {
                if (sinceAsked.elapsed() >= 1000) {
                    client.call(1, 6);
                    sinceAsked.restart();
                }
                return condition();
            },
            timeoutMs, file, line);
}

// The client in control starts the test and waits until it runs, with values
// once `sampled` says so (asked every turn); a changed frequency is confirmed as a client does,
// by sending its set-up again.
bool startRemoteTest(Client &client, const std::function<bool()> &sampled)
{
    // As a client does: the start once the device says it is ready (the
    // cable of the test before may still read charged for a while).
    const CodeWait ready = waitForCode(client, 1);
    if (!ready.met) {
        qWarning("%s", qPrintable(ready.seen));
        return false;
    }
    const int ack = client.call(1, 4).ack;
    if (ack != 0) {
        qWarning("START_TEST answered %d", ack);
        return false;
    }
    const qint32 voltage = qint32(dm()->settingsView()->getVoltage());
    return client.waitFor(
            [&] {
                const int code = Client::stateCode(client.call(1, 6).status);
                if (code == 7) {
                    NrpParameterSet again;
                    nrpSetValue(again, 1, voltage);
                    client.call(3, 13, again.serialize());
                }
                // Asked on every turn: it may act as well (the unit's key).
                const bool values = sampled();
                return code == 8 && values;
            },
            kWaitMs);
}

// The device program of the "program ended" row, in a child process on the
// device root its parent made (DEVICE_ROOT): the device of this variant, its
// messages acknowledged and its phases accepted at once. It prints every
// state, "port <n>" once its server listens, "sample" once a running test has
// stored values and "shutdown" after its end; SIGTERM ends it through the
// normal shutdown.
void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

int runProgram(int argc, char **argv)
{
    ProgramStop::install();
    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    Application::Options options = DemoDevice::options();
    if (!isEmulation()) {
        options = DeviceRig::deviceOptions();
        options.createGui = createDeviceGui;
        options.onStep = listenOnLoopback;
    }
    int rc = 0;
    {
        Application app(argc, argv, options);
        DataModell *model = app.dataModel();
        QObject::connect(
                model, &DataModell::appStateChanged, model,
                [](eAppState, eAppState now) { say("state " + appStateName(int(now)).toLatin1()); },
                Qt::DirectConnection);
        DeviceRig::acknowledgeMessagesAtOnce(&app);
        bool portSaid = false;
        bool sampled = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &app, [&] {
            if (auto *phases = qobject_cast<PhaseSelectDlg *>(QApplication::activeModalWidget()))
                phases->accept();
            const NRPServer *server = app.remoteServer();
            if (!portSaid && server && server->isListening()) {
                portSaid = true;
                say("port " + QByteArray::number(server->serverPort()));
            }
            if (!sampled && model->getAppState() == eAppState::TestRunning &&
                !model->getTestData()->getMeasurementValues().isEmpty()) {
                sampled = true;
                say("sample");
            }
        });
        watch.start(20);
        ProgramStop::watch(&app);
        rc = app.exec();
        watch.stop();
        QThreadPool::globalInstance()->waitForDone();
    }
    releaseDatabase();
    say("shutdown");
    return Application::exitCode(rc);
}

// The rows of the message log (the operator's list) in the device root's
// settings database, oldest first.
QStringList messageLog(const TestDeviceRoot &root)
{
    QStringList rows;
    const QString name = QStringLiteral("endoftest-messagelog");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(root.path(QStringLiteral("/appdata/TQA45.sqlite3")));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT message FROM messagelog ORDER BY rowid")))
                while (query.next())
                    rows << query.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The program's end as the message log tells it: one row of the stop per
// end, naming what took it; nothing of a test lost or of a line that is not
// there. Empty when so, else the rows that are not.
QString endRowsProblems(const QStringList &rows, int ends)
{
    const QString expected =
            isEmulation() ? QStringLiteral("End of the program requested: demonstration, the "
                                           "emulator plays the HV unit; no stop goes to the line")
                          : QStringLiteral("End of the program requested: HV unit stopped");
    QStringList problems;
    int endRows = 0;
    for (const QString &row : rows) {
        if (row.contains(QLatin1String("could not be saved to the history")) ||
            row.contains(QLatin1String("did not finish in time")) ||
            (isEmulation() && row.contains(QLatin1String("serial port"))))
            problems << row;
        if (row.startsWith(QLatin1String("End of the program requested"))) {
            if (row != expected)
                problems << row;
            ++endRows;
        }
    }
    if (endRows != ends)
        problems << QStringLiteral("%1 rows of the stop for %2 ends").arg(endRows).arg(ends);
    return problems.join(QLatin1Char('\n'));
}

QStringList added(const QStringList &now, const QStringList &before)
{
    QStringList result = now;
    for (const QString &file : before)
        result.removeAll(file);
    return result;
}

// Today's folder on the card refuses new files: a plain file stands where
// the folder goes (the tests may run with every permission), the folder
// kept aside until the card takes files again.
void setCardWritable(bool writable)
{
    const QString day = env().root->path(QStringLiteral("/mnt/mmc/measurements/")) +
                        QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString kept = day + QStringLiteral(".kept");
    if (!writable) {
        QDir().rename(day, kept);
        QFile blocker(day);
        blocker.open(QIODevice::WriteOnly);
        return;
    }
    QFile::remove(day);
    QDir().rename(kept, day);
}

// How a test ends at a seam of remote control, before the next one.
enum class Seam {
    Released,       // the client that started it gives control back
    LinkLost,       // the client that started it loses its link
    PeerHangsUpIdle // a peer holding the link without control hangs up
};

// The rows of the message log that name `fragment`.
int logRowsWith(const QString &fragment)
{
    return messageLog(*env().root).filter(fragment).size();
}

// The last rows of the message log, for a failure's message.
QString lastLogRows()
{
    const QStringList rows = messageLog(*env().root);
    return rows.mid(std::max(0, int(rows.size()) - 20)).join(QLatin1Char('\n'));
}

// The rows of the message log that tell the operator's cancel, in the
// log's English or by the text's key; the test's summary rows ("Part<n>;
// ...") name its stored result, as they do for every test.
int operatorCancelRows()
{
    int rows = 0;
    for (const QString &row : messageLog(*env().root)) {
        if ((row.contains(QLatin1String("cancelled by the operator")) ||
             row.contains(QLatin1String("TestCancelledByOp"))) &&
            !row.startsWith(QLatin1String("Part")))
            ++rows;
    }
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(End)
Q_DECLARE_METATYPE(Seam)

class TstEndOfTest : public QObject
{
    Q_OBJECT

    NRPServer *server() const { return env().app->remoteServer(); }

    bool connectClient(Client &client, int timeoutMs = kWaitMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        return WAIT_FOR(server()->isListening(), timeoutMs) &&
               client.connectAnswered(server()->serverPort(), int(deadline.remainingTime()), 2000);
    }

    // A client connects to this application and takes control; the bench is
    // set up for its test (ended by its time when timeUp).
    void controlFromClient(Client &client, bool timeUp)
    {
        QVERIFY(connectClient(client));
        QCOMPARE(client.call(1, 7).ack, 0);
        QVERIFY(client.waitFor([] { return dm()->isRemoteControlled(); }, kWaitMs));
        s_bench.prepare(client, timeUp);
    }

private slots:
    void initTestCase()
    {
        // After the test framework's own handler, which passes them on.
        s_previousHandler = qInstallMessageHandler(&recordMessage);
        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(server());
        if (!env().app->isEmulated())
            return; // the simulator's device acknowledges its messages itself
        DeviceRig::acknowledgeMessagesAtOnce(this);
    }

    void cleanupTestCase() { qInstallMessageHandler(s_previousHandler); }

    void ends_data()
    {
        QTest::addColumn<End>("end");
        QTest::addColumn<int>("result");
        QTest::newRow("time up") << End::TimeUp << 1;
        QTest::newRow("operator stop") << End::OperatorStop << 2;
        QTest::newRow("breakdown") << End::Breakdown << 5;
        QTest::newRow("safety element opened") << End::SafetyOpened << 4;
        QTest::newRow("link lost while running") << End::LinkLost << 2;
        QTest::newRow("released while running") << End::Released << 2;
        QTest::newRow("released at code 9") << End::ReleasedAtCode9 << 1;
        QTest::newRow("link lost at code 9") << End::LinkLostAtCode9 << 1;
        QTest::newRow("card refuses the file") << End::StoreRefused << 1;
        // Ended by the program as the operator's cancel ends it.
        QTest::newRow("program ended") << End::ProgramEnded << 2;
        // The client aborts, and the unit takes no stop.
        QTest::newRow("unit keeps its HV") << End::UnitKeepsHV << 3;
    }

    void ends()
    {
        QFETCH(End, end);
        QFETCH(int, result);
        if (end == End::ProgramEnded) {
            programEnded(result);
            return;
        }
        if (end == End::UnitKeepsHV) {
            unitKeepsHV();
            return;
        }
        const bool timeUp = end == End::TimeUp || end == End::ReleasedAtCode9 ||
                            end == End::LinkLostAtCode9 || end == End::StoreRefused;
        const bool panel = end == End::StoreRefused;
        // Each test in a second of its own: its file is named by its start.
        QVERIFY(WaitFor::nextSecond());
        const QStringList cardBefore = cardVlf();
        const QStringList stickBefore = stickVlf();
        {
            QMutexLocker lock(&s_printedMutex);
            s_printed.clear();
        }

        Client client;
        controlFromClient(client, timeUp);
        if (QTest::currentTestFailed())
            return;
        if (panel) {
            // The panel runs this test: control goes back first.
            QCOMPARE(client.call(1, 8).ack, 0);
            QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
            setCardWritable(false);
            // What a start that does not run became.
            const DmStateLog states;
            env().app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                           QStringLiteral("StartMode"));
            QVERIFY2(client.waitFor(runningWithValues, kWaitMs), qPrintable(states.text()));
        } else {
            QVERIFY2(startRemoteTest(client, runningWithValues),
                     qPrintable(appStateName(int(dm()->getAppState()))));
        }
        if (timeUp && s_bench.timeRunsOut)
            s_bench.timeRunsOut();

        bool controlHeld = !panel;
        switch (end) {
        case End::TimeUp:
        case End::StoreRefused:
        case End::ProgramEnded: // programEnded
        case End::UnitKeepsHV:  // unitKeepsHV
            break;
        case End::OperatorStop:
            QCOMPARE(client.call(1, 5, QByteArray(1, '\x01')).ack, 0);
            break;
        case End::Breakdown:
            s_bench.breakdown(true);
            break;
        case End::SafetyOpened:
            s_bench.safetyElement(true);
            break;
        case End::LinkLost:
            client.socket().abort();
            controlHeld = false;
            break;
        case End::Released:
            QCOMPARE(client.call(1, 8).ack, 0);
            controlHeld = false;
            break;
        case End::ReleasedAtCode9:
        case End::LinkLostAtCode9: {
            const CodeWait finished = waitForCode(client, 9);
            QVERIFY2(finished.met, qPrintable(finished.seen));
            if (end == End::ReleasedAtCode9)
                QCOMPARE(client.call(1, 8).ack, 0);
            else
                client.socket().abort();
            controlHeld = false;
            break;
        }
        }
        QElapsedTimer sinceControlEnded;
        sinceControlEnded.start();

        // The test has ended and its result shows (code 9 for a client that
        // still holds control: its file is written by then).
        QVERIFY2(waitInControl(client,
                               [] {
                                   const eAppState s = dm()->getAppState();
                                   return s == eAppState::TestFinished || s == eAppState::Idle ||
                                          s == eAppState::TestDataTransferred;
                               }),
                 qPrintable(appStateName(int(dm()->getAppState()))));
        const QStringList cardNew = added(cardVlf(), cardBefore);
        if (controlHeld) {
            QCOMPARE(Client::stateCode(client.call(1, 6).status), 9);
            const NrpParameterSet info(client.call(3, 17).payload);
            qint16 nrpResult = -1;
            QVERIFY(nrpGetValue(info, 41, nrpResult));
            QCOMPARE(int(nrpResult), nrpTestResult(result));
            quint8 lost = 0;
            QVERIFY(!nrpGetValue(info, 46, lost)); // the test is stored
        }

        // Exactly one file on the card with the end's result and the mode;
        // none when the card refused it, which the operator is told and the
        // result information carries.
        if (panel) {
            QVERIFY(cardNew.isEmpty());
            QVERIFY(teststore::isLoss(dm()->getTestStoreOutcome()));
            QVERIFY2(client.waitFor(
                             [] {
                                 return printed()
                                                .filter(QStringLiteral("Message acknowledged"))
                                                .filter(QRegularExpression(
                                                        QStringLiteral("TestNotStored|not "
                                                                       "stored")))
                                                .size() == 1;
                             },
                             kWaitMs),
                     qPrintable(printed().join(QLatin1Char('|'))));
            setCardWritable(true);
        } else {
            QCOMPARE(cardNew.size(), 1);
            QVERIFY2(cardNew.first().contains(s_bench.modeTag), qPrintable(cardNew.first()));
            QCOMPARE(DeviceRig::storedResult(cardNew.first()), QString::number(result));
            QCOMPARE(dm()->getTestStoreOutcome(), int(teststore::Stored));
        }
        // Nothing on the stick: a remote test never goes there, and no stick
        // is in for the panel's.
        QCOMPARE(added(stickVlf(), stickBefore).size(), 0);

        s_bench.breakdown(false);
        s_bench.safetyElement(false);
        if (controlHeld) {
            // Reading the result confirmed it; control goes back.
            QCOMPARE(client.call(1, 8).ack, 0);
            sinceControlEnded.restart();
        }
        client.socket().abort();
        if (panel) {
            // The panel's test: its operator closes the result first.
            QVERIFY(confirmResultAtTheDevice());
            sinceControlEnded.restart();
        }

        // The next client takes control within 5 s of the end of control.
        Client next;
        QVERIFY2(connectClient(next, kAdmitMs) && next.call(1, 7).ack == 0,
                 qPrintable(appStateName(int(dm()->getAppState()))));
        QVERIFY2(sinceControlEnded.elapsed() <= kAdmitMs,
                 qPrintable(QString::number(sinceControlEnded.elapsed())));
        QCOMPARE(next.call(1, 8).ack, 0);
        next.socket().abort();

        // Exactly one file, still: nothing wrote it again.
        WaitFor::pass(200);
        QCOMPARE(added(cardVlf(), cardBefore), cardNew);
        QVERIFY(confirmResultAtTheDevice());
    }

    // What a test that ends at a seam of remote control leaves for the next:
    // a client's test ended by its release or by the loss of its link is
    // cancelled, and the log names that end, never the operator; a peer that
    // holds the link without control and hangs up while the panel's test
    // runs ends nothing. The next test (at the panel) runs out with its own
    // result, and its file stores it.
    void nextTestAfterControlEnds_data()
    {
        QTest::addColumn<Seam>("seam");
        QTest::addColumn<QString>("logged");
        QTest::newRow("release during a test, then a next test")
                << Seam::Released << QStringLiteral("Test ended: remote control released by ");
        QTest::newRow("client's link lost during its test, then a next test")
                << Seam::LinkLost << QStringLiteral("Test ended by the loss of the remote link");
        QTest::newRow("peer without control hangs up during a panel test")
                << Seam::PeerHangsUpIdle
                << QStringLiteral("closed without control: the test goes on");
    }
    void nextTestAfterControlEnds()
    {
        QFETCH(Seam, seam);
        QFETCH(QString, logged);
        const int cancelsBefore = operatorCancelRows();
        const int loggedBefore = logRowsWith(logged);
        QVERIFY(WaitFor::nextSecond());
        const QStringList cardBefore = cardVlf();

        Client client;
        controlFromClient(client, true);
        if (QTest::currentTestFailed())
            return;
        if (seam != Seam::PeerHangsUpIdle) {
            QVERIFY2(startRemoteTest(client, runningWithValues),
                     qPrintable(appStateName(int(dm()->getAppState()))));
            if (seam == Seam::Released)
                QCOMPARE(client.call(1, 8).ack, 0);
            else
                client.socket().abort();
            // The link is gone or holds no control: nothing to keep alive.
            QVERIFY2(WAIT_FOR(dm()->getAppState() == eAppState::TestFinished ||
                                      dm()->getAppState() == eAppState::Idle,
                              kWaitMs),
                     qPrintable(appStateName(int(dm()->getAppState()))));
            QCOMPARE(dm()->getTestResult(), int(testresult::CancelledByOperator));
            QVERIFY2(WAIT_FOR(logRowsWith(logged) > loggedBefore, kWaitMs),
                     qPrintable(lastLogRows()));
            QCOMPARE(operatorCancelRows(), cancelsBefore);
            if (seam == Seam::Released)
                client.socket().abort();
            QVERIFY(confirmResultAtTheDevice());
        } else {
            // The peer keeps the link, without control.
            QCOMPARE(client.call(1, 8).ack, 0);
            QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
        }

        // The next test, at the panel, once the device is ready for it.
        QVERIFY2(WAIT_FOR(FaultMatrix::beginRefusal(dm()) == StartRefusal::None, kWaitMs),
                 qPrintable(QString::number(int(FaultMatrix::beginRefusal(dm())))));
        const QStringList cardBetween = cardVlf();
        const DmStateLog states;
        env().app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                       QStringLiteral("StartMode"));
        QVERIFY2(WAIT_FOR(runningWithValues(), kWaitMs), qPrintable(states.text()));
        if (seam == Seam::PeerHangsUpIdle) {
            // Logged only while the test is under way.
            client.socket().abort();
            QVERIFY2(WAIT_FOR(logRowsWith(logged) > loggedBefore, kWaitMs),
                     qPrintable(lastLogRows()));
        }
        if (s_bench.timeRunsOut)
            s_bench.timeRunsOut();
        // Finished; with a stick in, the panel's test goes on to its export.
        QVERIFY2(WAIT_FOR(states.contains(eAppState::TestFinished), kWaitMs),
                 qPrintable(states.text()));
        QCOMPARE(dm()->getTestResult(), int(testresult::FinishedSuccess));
        const QStringList next = added(cardVlf(), cardBetween);
        QCOMPARE(next.size(), 1);
        QCOMPARE(DeviceRig::storedResult(next.first()),
                 QString::number(testresult::FinishedSuccess));
        QCOMPARE(operatorCancelRows(), cancelsBefore);
        if (seam != Seam::PeerHangsUpIdle)
            QCOMPARE(added(cardBetween, cardBefore).size(), 1); // the ended test's own file
        QVERIFY(confirmResultAtTheDevice());
    }

    // While a client controls the device the voltage display still shows
    // the live voltage; after the stop it keeps the alert until the cable
    // has been read below 100 V, and then shows the ground symbol. Against
    // the simulator the unit's cable stays charged for seconds: the display
    // shows what it holds, and no ground symbol while it holds 100 V or more.
    // The demonstration's cable reads 0 V once its test has ended.
    void voltageDisplayUnderRemoteControl()
    {
        HVUnitSimulator *unit = s_bench.unit;
        constexpr int kDischargedMv = 100000;
        const auto restore = qScopeGuard([unit] {
            if (unit) {
                unit->setRampMs(300);
                unit->setDischargeMs(0);
            }
        });
        if (unit) {
            // A slow ramp, so that the soft stop ends with about 12 kV still
            // on the output, which the cable then holds for seconds.
            unit->setRampMs(3000);
            unit->setDischargeMs(3000);
        }
        auto *window = qobject_cast<MainWindow *>(IGUI::instance()->mainWindow());
        QVERIFY(window);
        ResidVoltage *display = window->residVoltage();

        Client client;
        controlFromClient(client, false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(startRemoteTest(client, runningWithValues),
                 qPrintable(appStateName(int(dm()->getAppState()))));
        // The live voltage, once the output stands at the test's.
        const qint64 setMv = unit ? unit->setVoltage() : dm()->settingsView()->getVoltage();
        QVERIFY(std::abs(setMv) > 12000000);
        QVERIFY2(
                waitInControl(client,
                              [&] {
                                  return std::abs(qint64(display->voltage())) * 1000 >=
                                         std::abs(setMv) * 9 / 10;
                              }),
                qPrintable(
                        QStringLiteral("%1 V shown for %2 mV").arg(display->voltage()).arg(setMv)));
        QVERIFY(display->isHVEnabled());

        QCOMPARE(client.call(1, 5, QByteArray(1, '\x01')).ack, 0);
        bool alertWhileCharged = false; // the unit held >= 100 V, the display its alert
        bool residualShown = false;     // HV off, the display showed >= 100 V
        QString groundTooEarly;
        // The state codes the client was shown since the stop, each change
        // once; ready (1) never while the cable holds 100 V or more.
        QList<int> codes;
        QString readyWhileCharged;
        const auto codesSeen = [&codes] {
            QStringList text;
            for (int code : codes)
                text << QString::number(code);
            return QStringLiteral("state codes since the stop: ") + text.join(QLatin1Char(' '));
        };
        const bool grounded = client.waitFor(
                [&] {
                    const int code = Client::stateCode(client.call(1, 6).status);
                    if (codes.isEmpty() || codes.last() != code)
                        codes << code;
                    const long cableMv = unit ? std::abs(unit->outputVoltage()) : 0;
                    if (code == 1 && cableMv >= kDischargedMv && readyWhileCharged.isEmpty())
                        readyWhileCharged =
                                QStringLiteral("ready shown with %1 mV on the cable").arg(cableMv);
                    const bool off = !display->isHVEnabled();
                    const bool ground =
                            display->pictureName() == QStringLiteral("GroundSymbol.png");
                    // The cable only loses charge: a ground symbol chosen from
                    // a reading below 100 V leaves the cable below 100 V now.
                    if (off && ground && cableMv >= kDischargedMv && groundTooEarly.isEmpty())
                        groundTooEarly = QStringLiteral("ground symbol with %1 mV on the cable")
                                                 .arg(cableMv);
                    if (off && !ground && cableMv >= kDischargedMv &&
                        display->pictureName() == QStringLiteral("HV_Alert.png"))
                        alertWhileCharged = true;
                    if (off && std::abs(display->voltage()) >= 100)
                        residualShown = true;
                    return off && ground;
                },
                kWaitMs);
        QVERIFY2(groundTooEarly.isEmpty(), qPrintable(groundTooEarly));
        QVERIFY2(grounded, qPrintable(QStringLiteral("%1 V shown (%2), %3 mV on the cable")
                                              .arg(display->voltage())
                                              .arg(display->pictureName())
                                              .arg(unit ? unit->outputVoltage() : 0)));
        QVERIFY(std::abs(display->voltage()) < 100);
        if (unit) {
            QVERIFY(alertWhileCharged);
            QVERIFY(residualShown);
        }
        QVERIFY2(readyWhileCharged.isEmpty(),
                 qPrintable(readyWhileCharged + QLatin1String("; ") + codesSeen()));

        // The client in control was shown the finished test; now it sees it
        // still (9) or, the cable discharged and the result's time over, the
        // device ready (1).
        QVERIFY2(client.waitFor(
                         [&] {
                             const int code = Client::stateCode(client.call(1, 6).status);
                             if (codes.last() != code)
                                 codes << code;
                             return code == 9 || code == 1;
                         },
                         kWaitMs),
                 qPrintable(codesSeen() + QLatin1String(", device in ") +
                            appStateName(int(dm()->getAppState()))));
        // A cable that held a charge after the stop was shown as not ready
        // (9) while it did; the emulated one reads 0 V at once, and its
        // device may go from the finished test to ready without a 9 between.
        if (unit)
            QVERIFY2(codes.contains(9), qPrintable(codesSeen()));
        QCOMPARE(client.call(1, 8).ack, 0);
        client.socket().abort();
        QVERIFY(confirmResultAtTheDevice());
    }

    // The device's one "ready" after a test: a client aborts a test of some
    // 20 kV, and the unit's cable then discharges slowly (time constant 4 s:
    // some 2.7 kV after 8 s, 1 kV after 12 s, below 100 V after some 21 s).
    // Until the device has read the cable below 100 V a start is refused,
    // from the client (START_TEST) as from the panel (Start), with the cable
    // named in the log, and the client sees the finished test (9), never
    // ready (1); after that reading a start is taken, and no frame of its
    // set-up and no "l" reached the unit while the cable held 100 V or more.
    void startWaitsForTheDischarge_data()
    {
        QTest::addColumn<bool>("panel");
        QTest::newRow("remote START_TEST") << false;
        QTest::newRow("panel Start") << true;
    }
    void startWaitsForTheDischarge()
    {
        QFETCH(bool, panel);
        HVUnitSimulator *unit = s_bench.unit;
        if (!unit)
            QSKIP("The emulated cable reads 0 V once its test has ended");
        constexpr long kDischargedMv = 100000;
        const long voltageBefore = dm()->settingsView()->getVoltage();
        const auto setVoltage = [](long mv) {
            QMetaObject::invokeMethod(
                    dm(), [mv] { dm()->editSettings().voltage(mv).apply(); },
                    Qt::BlockingQueuedConnection);
        };
        const auto restore = qScopeGuard([unit, voltageBefore, setVoltage] {
            unit->setDischargeTimeConstantMs(0);
            setVoltage(voltageBefore);
        });
        unit->setDischargeTimeConstantMs(4000);
        setVoltage(20000000);

        Client client;
        controlFromClient(client, false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(startRemoteTest(client, runningWithValues),
                 qPrintable(appStateName(int(dm()->getAppState()))));
        QVERIFY2(waitInControl(client,
                               [&] {
                                   return std::abs(unit->outputVoltage()) >=
                                          std::abs(unit->setVoltage()) * 9 / 10;
                               }),
                 qPrintable(QStringLiteral("%1 mV of %2 mV")
                                    .arg(unit->outputVoltage())
                                    .arg(unit->setVoltage())));
        // At 12 s the cable still holds some 1 kV of it.
        QVERIFY2(std::abs(unit->setVoltage()) >= 15000000,
                 qPrintable(QString::number(unit->setVoltage())));

        // The abort switches the HV off at once: the cable keeps the test's
        // voltage and loses it slowly.
        unit->clearRequests();
        const qint64 stoppedMs = HVUnitSimulator::clockMs();
        QCOMPARE(client.call(1, 5).ack, 0);

        // What the client and the unit saw, up to the start that is taken.
        qint64 lastChargedMs = -1; // the last moment the cable held >= 100 V
        QStringList seen;          // the device's answers, with the cable's voltage
        int cableRefusals = 0;
        const auto cableNow = [&] {
            const qint64 at = HVUnitSimulator::clockMs();
            const long mv = std::abs(unit->outputVoltage());
            if (mv >= kDischargedMv)
                lastChargedMs = at;
            return mv;
        };
        // One start, from the client or the panel: true when it was taken.
        const auto tryStart = [&](const char *when) {
            LogCapture::instance().clear();
            bool taken = false;
            if (panel) {
                env().app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                               QStringLiteral("StartMode"));
                taken = !LogCapture::instance().contains(
                        QStringLiteral("Start of test (action) refused"));
            } else {
                taken = client.call(1, 4).ack == 0;
            }
            const long mv = cableNow();
            const int code = Client::stateCode(client.call(1, 6).status);
            const QString line =
                    QStringLiteral("%1: %2 at %3 mV, code %4, %5")
                            .arg(QLatin1String(when),
                                 taken ? QStringLiteral("taken") : QStringLiteral("refused"))
                            .arg(mv)
                            .arg(code)
                            .arg(appStateName(int(dm()->getAppState())));
            seen << line;
            if (!taken && LogCapture::instance().contains(QStringLiteral(
                                  "refused: the cable is not known to be discharged")))
                ++cableRefusals;
            // A start taken now was judged on a reading below 100 V, taken
            // before: the cable only loses charge.
            if (taken && mv >= kDischargedMv)
                seen << QStringLiteral("taken with the cable charged");
            return taken;
        };
        const auto report = [&] { return seen.join(QLatin1Char('\n')); };
        // Lets the cable's course reach `ms` after the stop; the client asks
        // for the state meanwhile (its answers keep the link alive) and the
        // device never shows ready while the cable is charged.
        const auto until = [&](qint64 ms) {
            return client.waitFor(
                    [&] {
                        const int code = Client::stateCode(client.call(1, 6).status);
                        if (code == 1 && cableNow() >= kDischargedMv)
                            seen << QStringLiteral("ready shown with the cable charged");
                        return HVUnitSimulator::clockMs() >= stoppedMs + ms;
                    },
                    int(ms) + kWaitMs);
        };

        if (panel) {
            // Control goes back once the device is idle: the panel starts.
            QVERIFY(client.waitFor([] { return dm()->getAppState() == eAppState::Idle; }, kWaitMs));
            QCOMPARE(client.call(1, 8).ack, 0);
            QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
        }
        for (const int atMs : {3000, 8000, 12000}) {
            if (panel && atMs == 3000)
                continue; // the client still held control then
            QVERIFY(until(atMs));
            const QByteArray when = QByteArray::number(atMs / 1000) + " s";
            QVERIFY2(cableNow() >= kDischargedMv, qPrintable(report()));
            QVERIFY2(!tryStart(when.constData()), qPrintable(report()));
        }
        // From the first reading below 100 V on a start is taken.
        const bool taken = client.waitFor(
                [&] {
                    if (tryStart("later"))
                        return true;
                    client.receiveFor(panel ? 500 : 100);
                    return false;
                },
                kWaitMs);
        QVERIFY2(taken, qPrintable(report()));
        QVERIFY2(cableRefusals > 0, qPrintable(report()));
        QVERIFY2(!seen.join(QLatin1Char(' ')).contains(QLatin1String("with the cable charged")),
                 qPrintable(report()));

        // The start's set-up reaches the unit, its "l" last; none of it
        // while the cable held 100 V or more.
        QVERIFY2(client.waitFor([&] { return unit->requestCount('l') > 0; }, kWaitMs),
                 qPrintable(report()));
        for (const HVUnitSimulator::TimedRequest &request : unit->timedRequests()) {
            const QChar letter = request.frame.size() > 1 ? request.frame.at(1) : QChar();
            if (!letter.isLower() || QStringLiteral("sxo").contains(letter))
                continue;
            QVERIFY2(request.ms > lastChargedMs,
                     qPrintable(QStringLiteral("%1 at %2 ms, the cable charged at %3 ms\n%4")
                                        .arg(request.frame)
                                        .arg(request.ms - stoppedMs)
                                        .arg(lastChargedMs - stoppedMs)
                                        .arg(seen.join(QLatin1Char('\n')))));
        }

        // The test started is ended again.
        if (panel)
            env().app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                           QStringLiteral("AbortMode"));
        else
            QCOMPARE(client.call(1, 5).ack, 0);
        QVERIFY2(client.waitFor(
                         [] {
                             const eAppState s = dm()->getAppState();
                             return s == eAppState::TestFinished || s == eAppState::Idle;
                         },
                         kWaitMs),
                 qPrintable(appStateName(int(dm()->getAppState()))));
        if (!panel)
            QCOMPARE(client.call(1, 8).ack, 0);
        client.socket().abort();
        QVERIFY(confirmResultAtTheDevice());
    }

private:
    // A remote client's test ends while the unit takes no stop: the device
    // shows the finished test and then the HV-unit error, never "ready"
    // (code 1) while the unit holds HV; a start in the error is refused and
    // nothing reaches the unit. Once the unit takes the stop the device is
    // idle again.
    void unitKeepsHV()
    {
        HVUnitSimulator *unit = s_bench.unit;
        if (!unit)
            QSKIP("The emulated unit takes every stop");
        // Each test in a second of its own: its file is named by its start.
        QVERIFY(WaitFor::nextSecond());
        Client client;
        controlFromClient(client, false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(startRemoteTest(client, runningWithValues),
                 qPrintable(appStateName(int(dm()->getAppState()))));

        // The states as the state machine announces them, from the abort on.
        const DmStateLog states;
        const auto clearFaults = qScopeGuard([unit] { unit->clearFaults(); });
        unit->setFault(HVUnitSimulator::Fault::StopIgnored);
        QCOMPARE(client.call(1, 5).ack, 0); // abort
        // The finished test times out (the client does not confirm it).
        QVERIFY2(waitInControl(client, [&] { return states.contains(eAppState::HVUnitError); }),
                 qPrintable(states.text()));
        QVERIFY(unit->stateWord() & FaultMatrix::kHVBits);
        QVERIFY2(states.contains(eAppState::TestFinished) && !states.contains(eAppState::Idle),
                 qPrintable(states.text()));
        QCOMPARE(Client::stateCode(client.call(1, 6).status), 2);

        // A start in the error: refused, and no frame of a set-up goes out.
        unit->clearRequests();
        QCOMPARE(client.call(1, 4).ack, 4);
        QCOMPARE(Client::stateCode(client.call(1, 6).status), 2);
        QVERIFY(!states.contains(eAppState::InitTest));
        for (const QString &frame : unit->requests()) {
            const QChar letter = frame.size() > 1 ? frame.at(1) : QChar();
            QVERIFY2(!letter.isLower() || QStringLiteral("sx").contains(letter),
                     qPrintable(unit->requests().join(QLatin1Char(' '))));
        }

        // The unit's HV bit drops out of its words for a moment, ten times,
        // while the client asks to start every 30 ms: the device stays in
        // the error, no start is accepted and nothing of a set-up goes out.
        for (int drop = 0; drop < 10; ++drop) {
            const int dropMs = drop % 2 ? 300 : 150;
            unit->clearRequests();
            const qint64 end = unit->dropReportedBitsForMs(FaultMatrix::kHVBits, dropMs);
            int accepted = 0;
            // Through the drop and beyond, the words with HV back.
            while (HVUnitSimulator::clockMs() < end + dropMs + TPOF::HVOffSettleMs) {
                accepted += client.call(1, 4).ack == 0 ? 1 : 0;
                WaitFor::pass(30);
            }
            const QString seen =
                    QStringLiteral("drop %1 (%2 ms): %3; %4")
                            .arg(drop)
                            .arg(dropMs)
                            .arg(states.text(), unit->requests().join(QLatin1Char(' ')));
            QVERIFY2(accepted == 0, qPrintable(seen));
            QVERIFY2(!states.contains(eAppState::Idle) && !states.contains(eAppState::InitTest),
                     qPrintable(seen));
            for (const QString &frame : unit->requests()) {
                const QChar letter = frame.size() > 1 ? frame.at(1) : QChar();
                QVERIFY2(!letter.isLower() || QStringLiteral("sx").contains(letter),
                         qPrintable(seen));
            }
        }

        // The unit takes the stop that is still owed: the device is ready.
        unit->clearFaults();
        const CodeWait ready = waitForCode(client, 1);
        QVERIFY2(ready.met, qPrintable(ready.seen + QLatin1String("; ") + states.text()));
        QVERIFY(!(unit->stateWord() & FaultMatrix::kHVBits));
        QCOMPARE(client.call(1, 8).ack, 0);
        client.socket().abort();
        QVERIFY(waitState(eAppState::Idle));
    }

    // A remote client's test runs in the device program until SIGTERM ends
    // the program; then the program is started again on the same root.
    void programEnded(int result)
    {
        TestDeviceRoot root(TestDeviceRoot::Scope::ChildProcesses);
        std::unique_ptr<FakeGpioTree> gpio;
        std::unique_ptr<HVUnitSimulator> unit;
        if (env().app->isEmulated()) {
            QVERIFY(DemoDevice::prepareRoot(root));
        } else {
            gpio = std::make_unique<FakeGpioTree>(root);
            QVERIFY(FaultMatrix::prepareDeviceRoot(root, *gpio));
            NrpProgramStandIns::install(root);
            unit = std::make_unique<HVUnitSimulator>();
            unit->setHVOnDelayMs(-1);
            QVERIFY(unit->start(root.root()));
        }

        const QStringList cardBefore = cardVlf(&root);
        {
            DeviceRig::DeviceProgram program;
            const auto killOnFailure = qScopeGuard([&program] { endProgram(program); });
            program.setDeviceRoot(root.root());
            QVERIFY(program.start({}));
            Client client;
            QVERIFY2(takeControl(program, client), program.tail().constData());
            remoteSetUp(client, 30);
            // The operator's key on the unit, once the device has armed it.
            QVERIFY2(startRemoteTest(client,
                                     [&] {
                                         if (unit && unit->isArmed())
                                             unit->releaseHVOn();
                                         return program.output.contains("sample\n");
                                     }),
                     program.tail().constData());

            QVERIFY2(endProgram(program), program.tail().constData());
            // Stored whole (below), and the log says so: no row of a loss.
            const QString problems = endRowsProblems(messageLog(root), 1);
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
            if (unit) {
                QVERIFY2(!(unit->stateWord() & FaultMatrix::kHVBits),
                         qPrintable(QString::number(unit->stateWord(), 16)));
            }
        }

        // One file on the card, with the result and the mode; nothing on the
        // stick after a remote test.
        const QStringList cardNew = added(cardVlf(&root), cardBefore);
        QCOMPARE(cardNew.size(), 1);
        QVERIFY2(cardNew.first().contains(QStringLiteral("VlfRect")), qPrintable(cardNew.first()));
        QCOMPARE(DeviceRig::storedResult(cardNew.first()), QString::number(result));
        QCOMPARE(stickVlf(&root).size(), 0);

        // The program started again admits the next client within 5 s of its
        // server listening.
        {
            DeviceRig::DeviceProgram again;
            const auto killOnFailure = qScopeGuard([&again] { endProgram(again); });
            again.setDeviceRoot(root.root());
            QVERIFY(again.start({}));
            Client next;
            QVERIFY2(takeControl(again, next, kAdmitMs), again.tail().constData());
            QCOMPARE(next.call(1, 8).ack, 0);
            next.socket().abort();
            QVERIFY2(endProgram(again), again.tail().constData());
        }
        // Ended in Idle as well: its one row of the stop, no other.
        const QString problems = endRowsProblems(messageLog(root), 2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(added(cardVlf(&root), cardBefore), cardNew);
        if (unit)
            unit->stop();
    }

    // The device program's server listens; the client connects and takes
    // control of the idle device within admitMs of that (the device says it
    // holds control and is idle).
    bool takeControl(DeviceRig::DeviceProgram &program, Client &client, int admitMs = kWaitMs)
    {
        QByteArray portLine;
        const bool listening = FaultMatrix::waitFor(
                [&] {
                    const int at = program.output.indexOf("port ");
                    if (at >= 0 && program.output.indexOf('\n', at) > at)
                        portLine = program.output.mid(at + 5,
                                                      program.output.indexOf('\n', at) - at - 5);
                    return !portLine.isEmpty() || !program.running();
                },
                kWaitMs);
        if (!listening || portLine.isEmpty())
            return false;
        QElapsedTimer sinceListening;
        sinceListening.start();
        const quint16 port = quint16(portLine.toUInt());
        const int idle = nrpStateCode(int(eAppState::Idle));
        const bool admitted = FaultMatrix::waitFor(
                [&] {
                    if (client.socket().state() != QAbstractSocket::ConnectedState &&
                        !client.connectTo(port, 2000))
                        return false;
                    const int status = client.call(1, 6).status;
                    if (Client::stateCode(status) != idle)
                        return false;
                    if (!(status & 0x8000) && client.call(1, 7).ack != 0)
                        return false;
                    const int now = client.call(1, 6).status;
                    return (now & 0x8000) && Client::stateCode(now) == idle;
                },
                admitMs);
        if (!admitted || sinceListening.elapsed() > admitMs) {
            qWarning("No control %lld ms after the server listened",
                     static_cast<long long>(sinceListening.elapsed()));
            return false;
        }
        return true;
    }

    // SIGTERM (unless it has ended already); the program ends by itself with
    // code 0 and no sanitizer report.
    static bool endProgram(DeviceRig::DeviceProgram &program)
    {
        bool ended = !program.running();
        if (!ended) {
            program.process().terminate();
            ended = program.process().waitForFinished(kWaitMs);
        }
        if (!ended) {
            program.process().kill();
            program.process().waitForFinished(kWaitMs);
        }
        program.collect();
        return ended && program.exitedCleanly() && program.output.contains("shutdown\n") &&
               !program.output.contains("Sanitizer");
    }
};

namespace {

int runDemonstration(int argc, char **argv)
{
    s_bench.modeTag = QStringLiteral("VlfRect");
    s_bench.prepare = [](Client &client, bool timeUp) {
        // A minute (three seconds on the emulator) when it is to run out,
        // else half an hour.
        remoteSetUp(client, timeUp ? 1 : 30);
    };
    s_bench.breakdown = [](bool on) {
        Emulator *emulator = env().app->emulator();
        const bool set = dm()->hvUnitStateHolder()->getHVUnitState().stateWord & (1u << 8);
        if (set != on)
            emulator->keyPressDetected('8', true);
    };
    s_bench.safetyElement = [](bool open) {
        env().app->emulator()->keyPressDetected(kKeyF2, open);
    };
    return DemoDevice::run<TstEndOfTest>(argc, argv, "endoftest-demo-screens");
}

int runSimulator(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    FakeGpioTree gpio(root);
    if (!FaultMatrix::prepareDeviceRoot(root, gpio)) {
        std::fprintf(stderr, "FAIL: no device root\n");
        return 1;
    }
    NrpProgramStandIns::install(root);
    HVUnitSimulator unit;
    // The unit switches its HV on when the device waits for it, as the
    // operator's key on a real unit would.
    unit.setHVOnDelayMs(-1);
    if (!unit.start(root.root())) {
        std::fprintf(stderr, "FAIL: no HV unit on the serial line\n");
        return 1;
    }
    env().root = &root;
    s_bench.unit = &unit;
    s_bench.modeTag = QStringLiteral("VlfWavor");
    s_bench.prepare = [&unit](Client &, bool) { unit.setTimeScale(1); };
    // The rest of the unit's minute passes in a couple of seconds.
    s_bench.timeRunsOut = [&unit] { unit.setTimeScale(30); };
    s_bench.breakdown = [&unit](bool on) {
        if (on)
            unit.setStateBits(FaultMatrix::kBreakdownBit);
        else
            unit.setStateBits(0, FaultMatrix::kBreakdownBit);
    };
    s_bench.safetyElement = [&gpio](bool open) { gpio.setInput(DeviceRig::kPins[1], !open); };

    int failures = 0;
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application::Options options = DeviceRig::deviceOptions();
        options.createGui = createDeviceGui;
        options.onStep = devicestart::listenOnLoopback;
        FaultMatrix::Device device(unit);
        Application app(argc, argv, options);
        env().app = &app;
        if (!device.attach(&app) || !device.setUp(false)) {
            std::fprintf(stderr, "FAIL: the device does not come up to Idle in the VLF mode\n");
            return 1;
        }
        TstEndOfTest checks;
        failures = QTest::qExec(&checks, app.arguments());
        QThreadPool::globalInstance()->waitForDone();
        env().app = nullptr;
    }
    s_bench.unit = nullptr;
    unit.stop();
    releaseDatabase();
    env().root = nullptr;
    return failures;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--device")
        return runProgram(argc, argv);
    return isEmulation() ? runDemonstration(argc, argv) : runSimulator(argc, argv);
}

#include "tst_endoftest.moc"
