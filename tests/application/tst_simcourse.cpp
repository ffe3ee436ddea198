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
#include "ErrorMsgDialog.h"
#include "VanuListView.h"
#include "FakeGpioTree.h"
#include "GPIOAccess.h"
#include "GlobalInstances.h"
#include "GuiTestSupport.h"
#include "HVUnitSimulator.h"
#include "IGUIBase.h"
#include "MainWindow.h"
#include "TestStateScreens.h"
#include "MainWindowBase.h"
#include "OperatingModes.h"
#include "PhaseSelectDlg.h"
#include "ProgramStop.h"
#include "DeviceRig.h"
#include "TestDeviceRoot.h"
#include "UpdatePackage.h"
#include "VLF.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

using namespace DemoDevice;

namespace {

using DeviceRig::messageList;
using DeviceRig::storedResult;

DeviceRig::StateLog s_log;
HVUnitSimulator *s_unit = nullptr;

// What a course that went wrong shows: its states, the test's result and the
// end of the device's log.
QString courseReport()
{
    return s_log.text() + QStringLiteral("\nresult %1\n").arg(dm()->getTestResult()) +
           QString::fromLocal8Bit(DeviceRig::deviceLogTail(*env().root));
}
// The operator acknowledges every message at once (off where a test reads
// the messages itself).
bool s_acknowledgeMessages = true;

// The operator pushes the knob on the message list: the current row is
// acknowledged. Returns that row's text.
QString acknowledgeMessage(ErrorMsgDialog *list)
{
    QListWidgetItem *row = list->list()->currentItem();
    const QString text = row ? row->text() : QString();
    QWidget *focus = list->focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget *>(list->list()), Qt::Key_Return);
    return text;
}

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

using DeviceRig::courseOptions;
using DeviceRig::deviceOptions;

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
            model->editSettings().frequency(100).apply();
        });
        QTRY_VERIFY_WITH_TIMEOUT(accepted && !accepted->isVisible(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(model->getOperatingMode()), int(OperatingModes::OM_VlfWavor),
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(model->settingsView()->getTestTimeMinutes()), 1, kWaitMs);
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
        const auto ended = [] {
            return s_log.contains(eAppState::TestFinished) ||
                   s_log.contains(eAppState::HVUnitError);
        };
        if (overload) {
            const auto measuring = [model] {
                return s_log.contains(eAppState::TestRunning) &&
                       !model->getTestData()->getMeasurementValues().isEmpty();
            };
            QTRY_VERIFY2_WITH_TIMEOUT(measuring() || ended(), qPrintable(courseReport()), kWaitMs);
            QVERIFY2(measuring(), qPrintable(courseReport()));
            s_unit->setStateBits(HVUnitSimulator::LoadValuesToRead);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(ended(), qPrintable(courseReport()), kWaitMs);

        using S = eAppState;
        QList<S> path {S::InitTest,       S::WaitHVOn,
                       S::WaitLoadDetect, S::WaitForEffTestParameters,
                       S::TestReadyToRun, S::TestRunning};
        // Time up ends through the soft stop; an overload ends at once.
        if (!overload)
            path << S::TestSoftStop;
        path << S::TestFinalizing << S::TransferringToHistory << S::TestFinished;
        QVERIFY2(inOrder(s_log.states(), path), qPrintable(courseReport()));
        QVERIFY2(overload != s_log.contains(S::TestSoftStop), qPrintable(courseReport()));
        QCOMPARE(model->getTestResult(), result);
        QVERIFY(!model->getTestData()->getMeasurementValues().isEmpty());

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
    // The HV unit reports an error while the device is idle: the message
    // shows until the operator acknowledges it with a push. An error the
    // unit still reports keeps the device in its error state; a unit that
    // answers again after a silence brings it back to idle.
    void hvUnitErrorMessage_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("resultTag");
        QTest::newRow("overtemperature") << false << 8 << QStringLiteral("[#08");
        QTest::newRow("silent") << true << 3 << QStringLiteral("[#03");
    }
    void hvUnitErrorMessage()
    {
        QFETCH(bool, silent);
        QFETCH(int, result);
        QFETCH(QString, resultTag);
        constexpr quint32 kOvertemperature = 1u << 10;
        // What start-up reported is acknowledged first.
        QTRY_VERIFY_WITH_TIMEOUT(!messageList(), kWaitMs);
        s_acknowledgeMessages = false;
        s_log.clear();
        if (silent)
            s_unit->setFault(HVUnitSimulator::Fault::Silence);
        else
            s_unit->setStateBits(kOvertemperature);

        // The error's row joins the list once the screen has taken the state.
        auto errorShown = [&resultTag] {
            ErrorMsgDialog *list = messageList();
            for (int i = 0; list && i < list->list()->count(); ++i) {
                if (list->list()->item(i)->text().contains(resultTag))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(eAppState::HVUnitError) && errorShown(),
                                  qPrintable(s_log.text()), kWaitMs);
        keepScreen(QStringLiteral("hv-unit-error-") + QString::fromLatin1(QTest::currentDataTag()),
                   messageList());
        QCOMPARE(dm()->getTestResult(), result);

        // A push for each row until the list closes; one row is the error.
        QStringList rows;
        for (int pushes = 0; ErrorMsgDialog *list = messageList(); ++pushes) {
            QVERIFY2(pushes < 20, qPrintable(rows.join(QLatin1Char('|'))));
            const int before = list->list()->count();
            rows << acknowledgeMessage(list);
            QTRY_VERIFY_WITH_TIMEOUT(messageList() != list || list->list()->count() < before,
                                     kWaitMs);
        }
        QVERIFY2(std::any_of(rows.begin(), rows.end(),
                             [&](const QString &row) { return row.contains(resultTag); }),
                 qPrintable(rows.join(QLatin1Char('|'))));
        keepScreen(QStringLiteral("hv-unit-error-") + QString::fromLatin1(QTest::currentDataTag()) +
                   QStringLiteral("-closed"));

        if (silent) {
            // The unit answers again: the device is idle and free of the error.
            s_unit->clearFaults();
            QVERIFY(waitState(eAppState::Idle));
            QVERIFY(inOrder(s_log.states(), {eAppState::HVUnitError, eAppState::Idle}));
        } else {
            // Acknowledged, not gone: no test can start while it lasts.
            env().app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                           QStringLiteral("StartMode"));
            QMetaObject::invokeMethod(
                    dm(), [] {}, Qt::BlockingQueuedConnection);
            QCOMPARE(int(dm()->getAppState()), int(eAppState::HVUnitError));
            QVERIFY(!s_log.contains(eAppState::InitTest));
        }
        QVERIFY(!messageList());
    }
    // A breakdown while the test runs, with the burn mode on: the test goes
    // on burning; the breakdown's result shows and closes by itself; the
    // burn time ends the test through the soft stop, and the operator
    // confirms the breakdown's result.
    void breakdownBurns()
    {
        constexpr quint32 kBreakdown = 1u << 8;
        DataModell *model = dm();
        QMetaObject::invokeMethod(
                model, [model] { model->editSettings().burnCurrentLimiter(true).apply(); });
        QTRY_COMPARE_WITH_TIMEOUT(model->getBurnMode(), 2, kWaitMs);
        // Real time until the burning shows, so that the test time cannot
        // run out first.
        s_unit->setTimeScale(1);
        const QStringList filesBefore = cardFiles();

        s_log.clear();
        env().app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                       QStringLiteral("StartMode"));
        QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(eAppState::TestRunning) &&
                                          !model->getTestData()->getMeasurementValues().isEmpty(),
                                  qPrintable(s_log.text()), kWaitMs);
        s_unit->setStateBits(kBreakdown);
        QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(eAppState::TestBurning) && resultScreen(),
                                  qPrintable(s_log.text()), kWaitMs);
        QCOMPARE(model->getTestResult(), 5);
        keepScreen(QStringLiteral("burning-breakdown"), resultScreen());
        // It goes by itself while the test burns on.
        QTRY_VERIFY_WITH_TIMEOUT(!resultScreen(), kWaitMs);
        QCOMPARE(int(model->getAppState()), int(eAppState::TestBurning));
        keepScreen(QStringLiteral("burning"));

        // The burn time passes quickly now.
        s_unit->setTimeScale(30);
        QTRY_VERIFY2_WITH_TIMEOUT(s_log.contains(eAppState::TestFinished), qPrintable(s_log.text()),
                                  kWaitMs);
        using S = eAppState;
        QVERIFY2(inOrder(s_log.states(),
                         {S::TestRunning, S::TestBurning, S::TestSoftStop, S::TestFinalizing,
                          S::TransferringToHistory, S::TestFinished}),
                 qPrintable(s_log.text()));
        QCOMPARE(model->getTestResult(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(resultScreen(), kWaitMs);
        keepScreen(QStringLiteral("burning-result"), resultScreen());
        QStringList added;
        QTRY_VERIFY_WITH_TIMEOUT((added = cardFiles()) != filesBefore, kWaitMs);
        for (const QString &file : filesBefore)
            added.removeAll(file);
        QCOMPARE(added.size(), 1);
        QCOMPARE(storedResult(env().root->path(QStringLiteral("/mnt/mmc/measurements/") +
                                               added.first())),
                 QStringLiteral("5"));

        s_unit->setStateBits(0, kBreakdown);
        QVERIFY(confirmResultAtTheDevice());
    }
};

int runCourse(int argc, char **argv, const QString &testCase)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    if (!DeviceRig::prepareDeviceRoot(root)) {
        std::fprintf(stderr, "FAIL: the bundled font is missing\n");
        return 1;
    }
    FakeGpioTree gpio(root);
    DeviceRig::closeAll(gpio);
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
        Application::Options options = courseOptions();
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
                                 if (QDialog *confirm = TestStateScreens::confirmDlg())
                                     confirm->accept();
                             });
                         });

        // The operator acknowledges the messages the device shows at once,
        // a push for each (the test output keeps them).
        QTimer acknowledge;
        QObject::connect(&acknowledge, &QTimer::timeout, &app, [] {
            if (ErrorMsgDialog *list = s_acknowledgeMessages ? messageList() : nullptr)
                qInfo("Message acknowledged: %s", qPrintable(acknowledgeMessage(list)));
        });
        acknowledge.start(50);

        TstSimCourse checks;
        const QStringList args {QString::fromLocal8Bit(argv[0]), testCase};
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
        // An HV-unit state reported while the application is being torn down
        // (the data model's thread reports whenever the unit's state changes):
        // it must reach no slot of the half-destroyed application. Sent once
        // the base's part of the shutdown has begun (the action handler goes
        // there), before it waits for the thread pool.
        // Bounded: a program that never gets there ends without the report
        // instead of holding the pool's wait at its end.
        auto tearingDown = std::make_shared<QSemaphore>(0);
        QObject::connect(app.deviceActionHandler(), &QObject::destroyed,
                         [tearingDown] { tearingDown->release(); });
        DataModell *model = app.dataModel();
        QThreadPool::globalInstance()->start([tearingDown, model] {
            constexpr int kTeardownBoundMs = 10 * 60 * 1000;
            if (!tearingDown->tryAcquire(1, kTeardownBoundMs))
                return;
            stHVUnitState now;
            now.comError = true;
            emit model->HVStateChanged(stHVUnitState(), now);
        });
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
            std::printf("ready, safety %s\n",
                        app.dataModel()->safetyCircuitHolder()->isSafetyCircuitOk() ? "ok"
                                                                                    : "open");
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
        QTest::addColumn<QByteArray>("configuration"); // the device's file, when given
        QTest::newRow("no serial line")
                << false << true << QStringLiteral("HV-Unit start-up failed, retrying")
                << QByteArray();
        QTest::newRow("no GPIO tree")
                << true << false << QStringLiteral("No GPIO Driver found!") << QByteArray();
        QTest::newRow("neither") << false << false << QStringLiteral("No GPIO Driver found!")
                                 << QByteArray();
        // A test-boost emulation switch that is no boolean: the device keeps
        // its real test-boost port and says so.
        QTest::newRow("emulation switch no boolean")
                << true << true
                << QStringLiteral("/Device/VLFBoosterEmulation is not a boolean value, using false")
                << QByteArray("<!DOCTYPE XML-Configuration>\n<config>\n  <key name=\"Device\">\n"
                              "    <value name=\"VLFBoosterEmulation\" type=\"string\">maybe"
                              "</value>\n  </key>\n</config>\n");
    }
    void comesUpAndShutsDown()
    {
        QFETCH(bool, serialLine);
        QFETCH(bool, gpioTree);
        QFETCH(QString, logLine);
        QFETCH(QByteArray, configuration);
        TestDeviceRoot root;
        QVERIFY(DeviceRig::prepareDeviceRoot(root));
        if (!configuration.isEmpty())
            root.writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), configuration);
        std::unique_ptr<FakeGpioTree> gpio;
        if (gpioTree) {
            gpio = std::make_unique<FakeGpioTree>(root);
            DeviceRig::closeAll(*gpio);
        }
        HVUnitSimulator unit;
        if (serialLine)
            QVERIFY(unit.start(root.root()));

        DeviceRig::DeviceProgram device;
        QVERIFY(device.start({}, true));
        const QByteArray &output = device.output;
        // What a failure shows (DeviceProgram::tail); the whole output is kept
        // beside the screens.
        const QString kept = QDir::current().filePath(
                QStringLiteral("simcourse-screens/device-%1.log")
                        .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
        QDir().mkpath(QFileInfo(kept).path());
        auto tail = [&device, &kept] {
            QFile file(kept);
            if (file.open(QIODevice::WriteOnly))
                file.write(device.output);
            return device.tail();
        };

        // Up, on its screen, and it has said what is missing.
        QTRY_VERIFY2_WITH_TIMEOUT(
                (output.contains("ready, safety ") && output.contains(logLine.toUtf8())) ||
                        !device.running(),
                tail().constData(), 2 * kWaitMs);
        // In Idle an unreadable safety circuit never counts as closed: the
        // start is not offered.
        if (serialLine && !gpioTree)
            QVERIFY2(output.contains("ready, safety open\n"), tail().constData());
        device.process().terminate();
        QTRY_VERIFY2_WITH_TIMEOUT(!device.running(), tail().constData(), 2 * kWaitMs);
        device.collect();
        QVERIFY2(device.exitedCleanly(), tail().constData());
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
    // A course is one row, named: without it QtTest would take the empty
    // name for every row of the function, or for none.
    const bool withRow = args.value(0) == QStringLiteral("--course") ||
                         args.value(0) == QStringLiteral("--hv-unit-error");
    if (withRow && (args.size() != 2 || args.value(1).isEmpty())) {
        std::fprintf(stderr, "FAIL: %s takes one row\n", argv[1]);
        return 2;
    }
    if (args.value(0) == QStringLiteral("--course"))
        return runCourse(argc, argv, QStringLiteral("course:") + args.value(1));
    if (args.value(0) == QStringLiteral("--burning"))
        return runCourse(argc, argv, QStringLiteral("breakdownBurns"));
    if (args.value(0) == QStringLiteral("--hv-unit-error"))
        return runCourse(argc, argv, QStringLiteral("hvUnitErrorMessage:") + args.value(1));

    QCoreApplication app(argc, argv);
    TstMissingLines checks;
    return QTest::qExec(&checks, argc, argv);
}

#include "tst_simcourse.moc"
