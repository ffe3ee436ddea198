// Test after test, on the whole device application against the HV-unit
// simulator with the safety inputs on a fake GPIO tree: whatever the last
// test or the idle device left (a time-out that the HV generator did not
// start, a fault the unit reported while the device was idle, a lost link, a
// client's STOP that came after its test had ended), the next test begins
// with no result of its own and ends with its own cause: its result, its one
// record line (the report's Part3) with that cause and, for an opening of the
// safety circuit, the operator's message naming the element. Every test ends
// once: one record line, written with the result it ends with (never "result
// unknown" first), and one log line of its result.
//
// The application is the QApplication: this program has its own main.

#include "FaultMatrix.h"
#include "LogCapture.h"
#include "LoopbackListen.h"
#include "NRPServer.h"
#include "NrpParameterSet.h"
#include "NrpTestClient.h"

#include <QtTest>

using FaultMatrix::Device;
using FaultMatrix::waitFor;

namespace {

using Client = NrpTestClient;

constexpr int kWaitMs = FaultMatrix::kWaitMs;
constexpr int kFaultWaitMs = FaultMatrix::kFaultWaitMs;
constexpr quint32 kOutputOffsetBit = 1u << 13;
constexpr quint32 kDischargeDeviceBit = 1u << 19;
// How long the unit reports a fault while the device is idle.
constexpr int kIdleFaultMs = 1500;

// What comes before the test whose own end is checked. (A release of
// control during a test and the hang-up of a peer that never held control
// belong here as rows of their own.)
enum class Before {
    HVNotStarted,       // a test ends "[#22]": the run never starts
    IdleOutputOffset,   // the idle unit reports an output offset ([#20])
    IdleDischargeFault, // the idle unit reports its discharge device ([#36])
    LinkLost,           // a running test ends by the lost link ([#03])
    LateClientStop,     // a client's test ends by its STOP; the STOP again later
};

// How the next test ends.
enum class End {
    RunsOut,        // its time runs out: passed
    SafetyOpened,   // the emergency off opens
    LinkLost,       // the link is lost while it runs
    ClientStop,     // its client stops it
    OperatorCancel, // the operator's "HV off"
};

struct Rig
{
    Application *app = nullptr;
    Device *device = nullptr;
    HVUnitSimulator *unit = nullptr;
    const FakeGpioTree *gpio = nullptr;
};

// The record lines (Part3) logged since the capture was last cleared.
QStringList recordLines()
{
    return LogCapture::instance().lines(QStringLiteral("TLog")).filter(QStringLiteral("Part3"));
}

// The results the data model stored since the capture was last cleared
// (one line each: "old: <a> new: <b>"), without the resets to none.
QStringList storedResults()
{
    return LogCapture::instance()
            .lines(QStringLiteral("TestData"))
            .filter(QRegularExpression(QStringLiteral("setTestResult old: \\d+ new: [1-9]")));
}

} // namespace

Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(End)

class TstTestAfterTest : public QObject
{
    Q_OBJECT

public:
    explicit TstTestAfterTest(const Rig &rig)
        : m_rig(rig)
    { }

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        NRPServer *server = m_rig.app->remoteServer();
        QVERIFY(server);
        QVERIFY(waitFor([server] { return server->isListening(); }));
    }

    // Whatever a failed row left: the line speaking, the chain closed, the
    // unit without a fault, the device idle.
    void init()
    {
        HVUnitSimulator &unit = *m_rig.unit;
        unit.setSilent(false);
        unit.setStateBits(0, kOutputOffsetBit | kDischargeDeviceBit);
        unit.setRunStartDelayMs(0);
        m_rig.gpio->setInput(FaultMatrix::kOpenedPin, true);
        if (m_rig.device->model()->isRemoteControlled())
            QVERIFY(giveControlBack());
        QVERIFY2(m_rig.device->backToIdle(), qPrintable(m_rig.device->log().text()));
    }

    // QtTest cuts a failure's message short: the device's log goes out whole.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        std::printf("--- the states: %s\n--- the device's log, its end:\n%s\n",
                    qPrintable(m_rig.device->log().text()),
                    DeviceRig::deviceLogTail(*DemoDevice::env().root).constData());
        std::fflush(stdout);
    }

    void testAfterTest_data()
    {
        QTest::addColumn<Before>("before");
        QTest::addColumn<int>("left"); // the result it leaves
        QTest::addColumn<End>("end");
        QTest::addColumn<int>("result"); // the next test's own
        QTest::newRow("HV not started, then passed")
                << Before::HVNotStarted << 22 << End::RunsOut << 1;
        QTest::newRow("HV not started, then safety opened")
                << Before::HVNotStarted << 22 << End::SafetyOpened << 4;
        QTest::newRow("HV not started, then link lost")
                << Before::HVNotStarted << 22 << End::LinkLost << 3;
        QTest::newRow("idle output offset, then the client's stop")
                << Before::IdleOutputOffset << 20 << End::ClientStop << 2;
        QTest::newRow("idle discharge device fault, then the operator's cancel")
                << Before::IdleDischargeFault << 36 << End::OperatorCancel << 2;
        QTest::newRow("link lost, then passed") << Before::LinkLost << 3 << End::RunsOut << 1;
        QTest::newRow("late client STOP, then passed")
                << Before::LateClientStop << 2 << End::RunsOut << 1;
    }

    void testAfterTest()
    {
        QFETCH(Before, before);
        QFETCH(int, left);
        QFETCH(End, end);
        QFETCH(int, result);
        DataModell *model = m_rig.device->model();

        LogCapture::instance().clear();
        leave(before);
        if (QTest::currentTestFailed())
            return;
        // The way to Idle clears an ended test's result (a time-out's too);
        // what the idle unit reported stays until a test begins.
        const bool idleFault =
                before == Before::IdleOutputOffset || before == Before::IdleDischargeFault;
        QVERIFY2(waitFor([model, idleFault, left] {
                     return model->getTestResult() == (idleFault ? left : 0);
                 }),
                 qPrintable(QString::number(model->getTestResult())));

        LogCapture::instance().clear();
        runTest(end, result);
    }

    void cleanupTestCase() { m_client.abort(); }

private:
    // --- what the last test or the idle device leaves --------------------------

    void leave(Before before)
    {
        HVUnitSimulator &unit = *m_rig.unit;
        Device &device = *m_rig.device;
        DataModell *model = device.model();
        switch (before) {
        case Before::HVNotStarted:
            // The unit takes the run command and never runs: the test ends
            // by the time-out of its start.
            device.clearTimeouts();
            waitReady();
            QVERIFY(device.driveTo(eAppState::TestReadyToRun));
            QVERIFY2(waitFor([&device] { return device.log().contains(eAppState::TestFinished); },
                             kFaultWaitMs),
                     qPrintable(device.log().text()));
            QVERIFY(device.timedOutIn(eAppState::TestReadyToRun));
            // A test that never ran writes no record line.
            checkEnded(22, false);
            unit.setRunStartDelayMs(0);
            QVERIFY2(device.backToIdle(), qPrintable(device.log().text()));
            break;
        case Before::IdleOutputOffset:
        case Before::IdleDischargeFault: {
            const quint32 bit =
                    before == Before::IdleOutputOffset ? kOutputOffsetBit : kDischargeDeviceBit;
            const int result = before == Before::IdleOutputOffset ? 20 : 36;
            device.log().clear();
            unit.setStateBits(bit);
            QVERIFY(waitFor([model, result] { return model->getTestResult() == result; }));
            QTest::qWait(kIdleFaultMs);
            unit.setStateBits(0, bit);
            // An output offset takes the device to its HV-unit error and back.
            if (before == Before::IdleOutputOffset)
                QVERIFY2(device.log().contains(eAppState::HVUnitError),
                         qPrintable(device.log().text()));
            QVERIFY2(device.backToIdle(), qPrintable(device.log().text()));
            QVERIFY(waitFor([model] { return model->hvUnitStateHolder()->isHVUnitStateOk(); }));
            break;
        }
        case Before::LinkLost:
            waitReady();
            QVERIFY(device.driveTo(eAppState::TestRunning));
            endRunningTest(End::LinkLost);
            QVERIFY2(waitFor([&device] { return device.log().contains(eAppState::TestFinished); },
                             kFaultWaitMs),
                     qPrintable(device.log().text()));
            checkEnded(3);
            QVERIFY2(device.backToIdle(), qPrintable(device.log().text()));
            break;
        case Before::LateClientStop: {
            waitReady();
            QVERIFY(takeControl());
            QVERIFY(startRemoteTest());
            QCOMPARE(m_client.call(1, 5, QByteArray(1, '\x01')).ack, 0);
            QVERIFY2(waitFor([&device] { return device.log().contains(eAppState::TestFinished); },
                             kFaultWaitMs),
                     qPrintable(device.log().text()));
            checkEnded(2);
            // The STOP again, as the result shows and once the device is idle.
            m_client.call(1, 5, QByteArray(1, '\x01'));
            QVERIFY(m_client.waitFor([model] { return model->getAppState() == eAppState::Idle; },
                                     kWaitMs));
            m_client.call(1, 5, QByteArray(1, '\x01'));
            QVERIFY(giveControlBack());
            // One result, logged once; one record line.
            QCOMPARE(storedResults().size(), 1);
            QStringList cancelled = LogCapture::instance().entries().filter(QRegularExpression(
                    QStringLiteral("TestCancelledByOp|Test cancelled by the operator")));
            cancelled = cancelled.filter(QRegularExpression(QStringLiteral("^(?!.*Part3)")));
            QCOMPARE(cancelled.size(), 1);
            QCOMPARE(recordLines().size(), 1);
            break;
        }
        }
    }

    // --- the next test --------------------------------------------------------

    void runTest(End end, int result)
    {
        Device &device = *m_rig.device;
        waitReady();
        if (end == End::ClientStop) {
            QVERIFY(takeControl());
            QVERIFY(startRemoteTest());
            QCOMPARE(m_client.call(1, 5, QByteArray(1, '\x01')).ack, 0);
        } else {
            QVERIFY2(device.driveTo(eAppState::TestRunning), qPrintable(device.log().text()));
            endRunningTest(end);
        }
        QVERIFY2(waitFor([&device] { return device.log().contains(eAppState::TestFinished); },
                         kFaultWaitMs),
                 qPrintable(device.log().text()));
        if (end == End::SafetyOpened) {
            // The operator reads the element that opened.
            QVERIFY(waitFor([] { return !FaultMatrix::resultMessage().isEmpty(); }));
            QCOMPARE(
                    FaultMatrix::resultMessage(),
                    FaultMatrix::safetyCancelMessage(int(device.model()->getOperatingMode()), 0x1));
        }
        checkEnded(result);
        m_rig.gpio->setInput(FaultMatrix::kOpenedPin, true);
        m_rig.unit->setSilent(false);
        if (end == End::ClientStop)
            QVERIFY(giveControlBack());
        QVERIFY2(device.backToIdle(), qPrintable(device.log().text()));
    }

    // The panel offers the start: the device ready and the chain taken in
    // closed, as every start asks.
    void waitReady()
    {
        DataModell *model = m_rig.device->model();
        QVERIFY2(
                waitFor([model] { return FaultMatrix::beginRefusal(model) == StartRefusal::None; }),
                qPrintable(QString::number(int(FaultMatrix::beginRefusal(model)))));
    }

    void endRunningTest(End end)
    {
        HVUnitSimulator &unit = *m_rig.unit;
        Device &device = *m_rig.device;
        switch (end) {
        case End::RunsOut:
            // The rest of the minute passes in a couple of seconds.
            unit.setTimeScale(30);
            break;
        case End::SafetyOpened:
            m_rig.gpio->setInput(FaultMatrix::kOpenedPin, false);
            break;
        case End::LinkLost: {
            // Silent until the link has given the unit up.
            DataModell *model = device.model();
            unit.setSilent(true);
            QVERIFY2(waitFor(
                             [model] {
                                 return model->hvUnitStateHolder()->getHVUnitState().comError;
                             },
                             kFaultWaitMs),
                     qPrintable(device.log().text()));
            unit.setSilent(false);
            break;
        }
        case End::OperatorCancel:
            device.cancel();
            break;
        case End::ClientStop:
            break;
        }
    }

    // The test has ended with `result`, in one record line that names it
    // (none for a test that never ran).
    void checkEnded(int result, bool recordLine = true)
    {
        DataModell *model = m_rig.device->model();
        QCOMPARE(model->getTestResult(), result);
        if (!recordLine) {
            QCOMPARE(recordLines(), QStringList());
            return;
        }
        QStringList lines;
        QVERIFY(waitFor([&lines] {
            lines = recordLines();
            return !lines.isEmpty();
        }));
        QCOMPARE(lines.size(), 1);
        // Its outcome field, as the record words the result.
        stTestErrorInfo info;
        info.result = result;
        info.operatingMode = int(model->getOperatingMode());
        info.safetyCircuitBits =
                unsigned(model->safetyCircuitHolder()->getSafetyCircuitErrorState());
        info.hasLoadDetection = model->settingsView()->hasLoadDetection();
        const QString outcome = TestData::testErrorMessage(info, true);
        QVERIFY2(lines.first().contains(QStringLiteral("; %1; ").arg(outcome)),
                 qPrintable(lines.first() + QStringLiteral(" (not \"") + outcome +
                            QStringLiteral("\")")));
    }

    // --- the remote client -------------------------------------------------

    bool takeControl()
    {
        NRPServer *server = m_rig.app->remoteServer();
        if (!m_client.isConnected() &&
            !m_client.connectAnswered(server->serverPort(), kWaitMs, 2000))
            return false;
        if (m_client.call(1, 7).ack != 0)
            return false;
        DataModell *model = m_rig.device->model();
        return m_client.waitFor([model] { return model->isRemoteControlled(); }, kWaitMs);
    }

    // Control goes back, and the client hangs up: a client that stays
    // connected without a word is dropped by the device after a while, in
    // the middle of a later test of the panel (what a keyless peer's loss
    // does to that test is a row of its own).
    bool giveControlBack()
    {
        const bool released = m_client.call(1, 8).ack == 0;
        DataModell *model = m_rig.device->model();
        const bool local =
                released &&
                m_client.waitFor([model] { return !model->isRemoteControlled(); }, kWaitMs);
        m_client.abort();
        return local;
    }

    // The client starts a test with the set-up the device holds and waits
    // until it runs with values.
    bool startRemoteTest()
    {
        HVUnitSimulator &unit = *m_rig.unit;
        unit.setTimeScale(1);
        unit.setRunStartDelayMs(0);
        unit.setLoadDetectionMs(300);
        unit.setFrequencyOverride(-1);
        m_rig.device->log().clear();
        if (m_client.call(1, 4).ack != 0)
            return false;
        DataModell *model = m_rig.device->model();
        const qint32 voltage = qint32(model->settingsView()->getVoltage());
        return m_client.waitFor(
                [this, model, voltage] {
                    // A frequency the unit changed is confirmed as a client
                    // does, by sending its set-up again.
                    if (Client::stateCode(m_client.call(1, 6).status) == 7) {
                        NrpParameterSet again;
                        nrpSetValue(again, 1, voltage);
                        m_client.call(3, 13, again.serialize());
                    }
                    return model->getAppState() == eAppState::TestRunning &&
                           model->getTestData()->hasMeasurementValues();
                },
                kWaitMs);
    }

    Rig m_rig;
    Client m_client;
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    FakeGpioTree gpio(root);
    if (!FaultMatrix::prepareDeviceRoot(root, gpio)) {
        std::fprintf(stderr, "FAIL: no device root\n");
        return 1;
    }
    HVUnitSimulator unit;
    if (!unit.start(root.root())) {
        std::fprintf(stderr, "FAIL: no HV unit on the serial line\n");
        return 1;
    }
    DemoDevice::env().root = &root;
    int failures = 0;
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application::Options options = DeviceRig::courseOptions();
        options.createGui = createDeviceGui;
        options.onStep = devicestart::listenOnLoopback;
        Device device(unit);
        Application app(argc, argv, options);
        DemoDevice::env().app = &app;
        if (!device.attach(&app) || !device.setUp(false)) {
            std::fprintf(stderr, "FAIL: the device does not come up to Idle in the VLF mode\n");
            return 1;
        }
        Rig rig;
        rig.app = &app;
        rig.device = &device;
        rig.unit = &unit;
        rig.gpio = &gpio;
        TstTestAfterTest checks(rig);
        failures = QTest::qExec(&checks, app.arguments());
        QThreadPool::globalInstance()->waitForDone();
        DemoDevice::env().app = nullptr;
    }
    unit.stop();
    releaseDatabase();
    DemoDevice::env().root = nullptr;
    return failures;
}

#include "tst_testaftertest.moc"
