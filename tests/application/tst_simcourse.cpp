// Test courses on the whole device application without the emulator: the
// HV-unit simulator on the serial line, the safety inputs closed on a fake
// GPIO tree, the supervision judging every state word, the main window
// offscreen. The load detection ends on its success bit (3) or with values to
// read (bit 5): both run the test to its end; bit 5 while the test runs is an
// overload (result 17). Each course is closed as the operator does, at the
// result and transfer dialogs.
//
// Each course runs in a process of its own (its own application, its own
// HV unit): "--course <row>" runs that row. Without arguments the program
// checks that a device without its serial line or its GPIO tree comes up to
// its screen, starts no test and shuts down on SIGTERM; each of those runs the
// device in a child process ("--device").
//
// The application is the QApplication: this program has its own main.

#include "ActionHandler.h"
#include "Application.h"
#include "DataModell.h"
#include "DemoDevice.h"
#include "FakeGpioTree.h"
#include "GPIOAccess.h"
#include "GlobalInstances.h"
#include "GuiTestSupport.h"
#include "HVUnitSimulator.h"
#include "IGUIBase.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "OperatingModes.h"
#include "PhaseSelectDlg.h"
#include "ProgramStop.h"
#include "TestDeviceRoot.h"
#include "UpdatePackage.h"
#include "VLF.h"

#include <QFileInfo>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace DemoDevice;

namespace {

const int kSafetyInputs[] = {BoardPins::SafetyCircuitInput0, BoardPins::SafetyCircuitInput1,
                             BoardPins::SafetyCircuitInput2, BoardPins::SafetyCircuitInput3,
                             BoardPins::SafetyCircuitInput4, BoardPins::SafetyCircuitInput5,
                             BoardPins::SafetyCircuitInput6, BoardPins::SafetyCircuitInput7,
                             BoardPins::SafetyCircuitInput8, BoardPins::SafetyCircuitInput9};

// The states as the state machine announces them, in that order: recorded on
// the data model's thread when they are emitted, not when some receiver gets
// round to them (the main window waits locally, which reorders queued calls).
class StateLog
{
public:
    void add(eAppState state)
    {
        QMutexLocker lock(&m_mutex);
        m_states << state;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_states.clear();
    }
    QList<eAppState> states() const
    {
        QMutexLocker lock(&m_mutex);
        return m_states;
    }
    bool contains(eAppState state) const { return states().contains(state); }
    QString text() const
    {
        QStringList names;
        for (eAppState state : states())
            names << appStateName(state);
        return names.join(QLatin1Char(' '));
    }

private:
    mutable QMutex m_mutex;
    QList<eAppState> m_states;
};

StateLog s_log;
HVUnitSimulator *s_unit = nullptr;

// Whether `wanted` appears in `seen` in this order (other states between).
bool inOrder(const QList<eAppState> &seen, const QList<eAppState> &wanted)
{
    int at = 0;
    for (eAppState state : seen) {
        if (at < wanted.size() && state == wanted.at(at))
            ++at;
    }
    return at == wanted.size();
}

// The device root of a run: the watchdog, a mounted memory card, the serial
// number tool and the bundled font.
bool prepareDeviceRoot(const TestDeviceRoot &root)
{
    root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
    root.writeScript(
            QStringLiteral("/usr/sbin/fw_printenv"),
            "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=SIM00000001 && exit 0\nexit 1\n");
    root.writeFile(QStringLiteral("/proc/mounts"), "/dev/mmcblk0p1 /mnt/mmc vfat rw,noatime 0 0\n");
    root.mkdir(QStringLiteral("/mnt/mmc/measurements"));
    return GuiTestSupport::installFont(root.root());
}

// Every safety element closed.
void closeSafetyCircuit(const FakeGpioTree &gpio)
{
    for (int pin : kSafetyInputs) {
        gpio.addLine(pin);
        gpio.setInput(pin, true);
    }
    gpio.addLine(BoardPins::SafetyCircuitDriver);
}

// The HV-unit link's windows, generous for a loaded machine.
Application::Options deviceOptions()
{
    Application::Options options;
    TPOF::Timing timing;
    timing.line.echoTimeoutMs = 1000;
    timing.shortWindowMs = 600;
    timing.longWindowMs = 1000;
    timing.latePollMs = 3000;
    options.linkTiming = timing;
    NRPServer::Options remote;
    remote.listenDelayMs = 0;
    options.remote = remote;
    return options;
}

// The test result stored with the newest capture of a result file.
QString storedResult(const QString &file)
{
    TestChart::VLF::TestData record;
    if (!TestChart::VLF::read(file, record, false))
        return QStringLiteral("unreadable");
    QString result;
    for (const TestChart::VLF::stInfoEntry &entry : record.infoTable) {
        if (entry.key >= 1 && entry.key < 1000 && entry.subKey == 28)
            result = entry.text;
    }
    return result;
}

} // namespace

Q_DECLARE_METATYPE(HVUnitSimulator::LoadOutcome)

// --- courses against the simulator ------------------------------------------

class TstSimCourse : public QObject
{
    Q_OBJECT

private slots:
    // The operator chooses a one-minute VLF test at 0.1 Hz and accepts the
    // phase selection that the mode opens.
    void initTestCase()
    {
        QVERIFY(waitState(eAppState::Idle));
        QPointer<PhaseSelectDlg> accepted;
        GuiTestSupport::whenModal<PhaseSelectDlg>(
                this,
                [&accepted](PhaseSelectDlg *dialog) {
                    accepted = dialog;
                    // From a call of its own: the dialog runs a local loop.
                    QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
                },
                kWaitMs);
        DataModell *model = dm();
        QMetaObject::invokeMethod(model, [model] {
            model->changeOperatingMode(OperatingModes::OM_VlfWavor);
            model->setTestTime(1);
            model->setFrequencyToTest(100);
        });
        QTRY_VERIFY_WITH_TIMEOUT(accepted && !accepted->isVisible(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(model->getOperatingMode()), int(OperatingModes::OM_VlfWavor),
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(model->getTestTimeMinutes()), 1, kWaitMs);
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY2(!modal || modal->inherits("ErrorMsgDialog"),
                 modal ? modal->metaObject()->className() : "");
    }

    void course_data()
    {
        QTest::addColumn<HVUnitSimulator::LoadOutcome>("outcome");
        QTest::addColumn<bool>("overload");
        // Test time passes this much faster on the unit than on the clock.
        QTest::addColumn<int>("timeScale");
        QTest::addColumn<int>("result");
        QTest::newRow("bit3") << HVUnitSimulator::LoadOutcome::Ok << false << 6 << 1;
        QTest::newRow("bit5") << HVUnitSimulator::LoadOutcome::ReadValues << false << 6 << 1;
        // The test time runs at its own pace: the overload ends it long before.
        QTest::newRow("overload") << HVUnitSimulator::LoadOutcome::Ok << true << 1 << 17;
    }
    void course()
    {
        QFETCH(HVUnitSimulator::LoadOutcome, outcome);
        QFETCH(bool, overload);
        QFETCH(int, timeScale);
        QFETCH(int, result);
        s_unit->setLoadOutcome(outcome);
        s_unit->setTimeScale(timeScale);
        DataModell *model = dm();
        const QStringList filesBefore = cardFiles();

        s_log.clear();
        env().app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                       QStringLiteral("StartMode"));
        if (overload) {
            QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(eAppState::TestRunning) &&
                                              !model->getMeasurementValues().isEmpty(),
                                      qPrintable(s_log.text()), kWaitMs);
            s_unit->setStateBits(HVUnitSimulator::LoadValuesToRead);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(eAppState::TestFinished) ||
                                          s_log.contains(eAppState::HVUnitError),
                                  qPrintable(s_log.text()), kWaitMs);

        using S = eAppState;
        QList<S> path {S::InitTest,       S::WaitHVOn,
                       S::WaitLoadDetect, S::WaitForEffTestParameters,
                       S::TestReadyToRun, S::TestRunning};
        // Time up ends through the soft stop; an overload ends at once.
        if (!overload)
            path << S::TestSoftStop;
        path << S::TestFinalizing << S::TransferringToHistory << S::TestFinished;
        QVERIFY2(inOrder(s_log.states(), path), qPrintable(s_log.text()));
        QVERIFY2(overload != s_log.contains(S::TestSoftStop), qPrintable(s_log.text()));
        QCOMPARE(model->getTestResult(), result);
        QVERIFY(!model->getMeasurementValues().isEmpty());

        // The result shows, and the result file on the card holds it.
        QTRY_VERIFY_WITH_TIMEOUT(resultScreen(), kWaitMs);
        keepScreen(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-result"),
                   resultScreen());
        QStringList added;
        QTRY_VERIFY_WITH_TIMEOUT((added = cardFiles()) != filesBefore, kWaitMs);
        for (const QString &file : filesBefore)
            added.removeAll(file);
        QCOMPARE(added.size(), 1);
        const QString file =
                env().root->path(QStringLiteral("/mnt/mmc/measurements/") + added.first());
        QCOMPARE(storedResult(file), QString::number(result));

        // The operator closes the result: the device is idle again and the
        // HV unit was told to stop.
        QVERIFY(confirmResultAtTheDevice());
        QVERIFY(!(s_unit->stateWord() & HVUnitSimulator::TestRunning));
    }
};

int runCourse(int argc, char **argv, const QString &row)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    if (!prepareDeviceRoot(root)) {
        std::fprintf(stderr, "FAIL: the bundled font is missing\n");
        return 1;
    }
    FakeGpioTree gpio(root);
    closeSafetyCircuit(gpio);
    if (isEmulation()) {
        std::fprintf(stderr, "FAIL: built with the emulator\n");
        return 1;
    }
    HVUnitSimulator unit;
    // The unit switches its HV on when the application waits for it, as the
    // operator's key on a real unit would.
    unit.setHVOnDelayMs(-1);
    if (!unit.start(root.root())) {
        std::fprintf(stderr, "FAIL: no HV unit on the serial line\n");
        return 1;
    }
    s_unit = &unit;
    env().root = &root;
    env().shots = QDir::current().filePath(QStringLiteral("simcourse-screens"));
    QDir().mkpath(env().shots);

    int failures = 0;
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application::Options options = deviceOptions();
        options.createGui = createDeviceGui;
        Application app(argc, argv, options);
        env().app = &app;
        QObject::connect(
                app.dataModel(), &DataModell::appStateChanged, app.dataModel(),
                [](eAppState, eAppState now) {
                    s_log.add(now);
                    if (now == eAppState::WaitHVOn)
                        s_unit->releaseHVOn();
                },
                Qt::DirectConnection);
        // A changed test parameter is confirmed as the operator does.
        QObject::connect(&app, &Application::postAppStateChanged, &app,
                         [](eAppState, eAppState now) {
                             if (now != eAppState::WaitForConfirmation)
                                 return;
                             QTimer::singleShot(0, [] {
                                 if (QDialog *confirm = MainWindow::confirmDlg())
                                     confirm->accept();
                             });
                         });

        // The operator acknowledges the error messages the device shows (the
        // test keeps them in its output).
        QTimer acknowledge;
        QObject::connect(&acknowledge, &QTimer::timeout, &app, [] {
            auto *message = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!message || !message->isVisible() || !message->inherits("ErrorMsgDialog"))
                return;
            QStringList texts;
            for (QLabel *label : message->findChildren<QLabel *>())
                texts << label->text();
            qInfo("Message acknowledged: %s", qPrintable(texts.join(QLatin1Char('|'))));
            message->accept();
        });
        acknowledge.start(50);

        TstSimCourse checks;
        const QStringList args {QString::fromLocal8Bit(argv[0]), QStringLiteral("course:") + row};
        failures = QTest::qExec(&checks, args);
        QThreadPool::globalInstance()->waitForDone();
        env().app = nullptr;
    }
    unit.stop();
    s_unit = nullptr;
    releaseDatabase();
    env().root = nullptr;
    return failures;
}

// --- a device without its lines ------------------------------------------------

// The device in a child process, as the program runs on the board: it prints
// every state, then "ready" with the safety circuit's answer ("safety ok" or
// "safety open") once its main window shows and, with a serial line, the
// device is idle; it runs until SIGTERM and prints "shutdown" at the end.
int runDevice(int argc, char **argv)
{
    ProgramStop::install();
    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();
    int rc = 0;
    {
        Application app(argc, argv, deviceOptions());
        QObject::connect(
                app.dataModel(), &DataModell::appStateChanged, app.dataModel(),
                [](eAppState, eAppState now) {
                    std::printf("state %s\n", qPrintable(appStateName(now)));
                    std::fflush(stdout);
                },
                Qt::DirectConnection);
        ProgramStop::watch(&app);
        const bool serialLine = QFileInfo::exists(QString::fromLocal8Bit(qgetenv("DEVICE_ROOT")) +
                                                  QStringLiteral("/dev/ttyS2"));
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &app, [&] {
            auto *gui = dynamic_cast<IGUIBase *>(getCoreGUI());
            QWidget *window = gui ? gui->mainWindowBase() : nullptr;
            if (!window || !window->isVisible() ||
                (serialLine && app.appState() != eAppState::Idle))
                return;
            watch.stop();
            // What the start entry's visibility follows.
            std::printf("ready, safety %s\n", app.dataModel()->isSafetyCircuitOk() ? "ok" : "open");
            std::fflush(stdout);
        });
        watch.start(50);
        rc = app.exec();
    }
    releaseDatabase();
    std::printf("shutdown\n");
    std::fflush(stdout);
    return rc;
}

class TstMissingLines : public QObject
{
    Q_OBJECT

private slots:
    void comesUpAndShutsDown_data()
    {
        QTest::addColumn<bool>("serialLine");
        QTest::addColumn<bool>("gpioTree");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("no serial line")
                << false << true << QStringLiteral("HV-Unit start-up failed, retrying");
        QTest::newRow("no GPIO tree") << true << false << QStringLiteral("No GPIO Driver found!");
        QTest::newRow("neither") << false << false << QStringLiteral("No GPIO Driver found!");
    }
    void comesUpAndShutsDown()
    {
        QFETCH(bool, serialLine);
        QFETCH(bool, gpioTree);
        QFETCH(QString, logLine);
        TestDeviceRoot root;
        QVERIFY(prepareDeviceRoot(root));
        std::unique_ptr<FakeGpioTree> gpio;
        if (gpioTree) {
            gpio = std::make_unique<FakeGpioTree>(root);
            closeSafetyCircuit(*gpio);
        }
        HVUnitSimulator unit;
        if (serialLine)
            QVERIFY(unit.start(root.root()));

        QProcess device;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DEVICE_ROOT"), root.root());
        environment.insert(QStringLiteral("CONSOLE_LOGGING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        device.setProcessEnvironment(environment);
        device.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&device, &QProcess::readyRead, &device,
                [&device, &output] { output += device.readAll(); });
        device.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--device")});
        QVERIFY(device.waitForStarted(kWaitMs));
        // What the failure shows: the states, the last lines.
        auto tail = [&output] {
            QByteArray states;
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith("state "))
                    states += line.mid(6) + ' ';
            }
            return states + '\n' + output.right(2000);
        };

        // Up, on its screen, and it has said what is missing.
        QTRY_VERIFY2_WITH_TIMEOUT(
                (output.contains("ready, safety ") && output.contains(logLine.toUtf8())) ||
                        device.state() == QProcess::NotRunning,
                tail().constData(), 2 * kWaitMs);
        // In Idle an unreadable safety circuit never counts as closed: the
        // start is not offered.
        if (serialLine && !gpioTree)
            QVERIFY2(output.contains("ready, safety open\n"), tail().constData());
        device.terminate();
        QTRY_VERIFY2_WITH_TIMEOUT(device.state() == QProcess::NotRunning, tail().constData(),
                                  2 * kWaitMs);
        output += device.readAll();
        QCOMPARE(device.exitStatus(), QProcess::NormalExit);
        QVERIFY2(device.exitCode() == 0, tail().constData());
        QVERIFY2(output.contains("shutdown\n"), tail().constData());
        // No test started: the device stayed on its idle side (without the
        // HV unit it never got there), and the unit was never asked for a
        // load detection or a run.
        QVERIFY2(!output.contains("state InitTest\n"), tail().constData());
        QCOMPARE(output.contains("state Idle\n"), serialLine);
        if (serialLine) {
            QCOMPARE(unit.requestCount('l'), 0);
            QCOMPARE(unit.requestCount('r'), 0);
        }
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
        return runDevice(argc, argv);
    if (args.value(0) == QStringLiteral("--course"))
        return runCourse(argc, argv, args.value(1));

    QCoreApplication app(argc, argv);
    TstMissingLines checks;
    return QTest::qExec(&checks, argc, argv);
}

#include "tst_simcourse.moc"
