// Start-up, identification and the application states of the HV-unit link,
// and one whole course from start-up through a test, against the simulated
// HV unit.
#include "HVLinkFixture.h"
#include "HVLinkResultText.h"
#include "HVWireAccess.h"
#include "AppState.h"
#include "HVLinkStates.h"
#include "LogCapture.h"
#include "TestDeviceRoot.h"

#include <QtTest/QtTest>

using Fault = HVUnitSimulator::Fault;
namespace S = HVLinkAppState;

namespace {

QStringList logLines(const QString &text)
{
    LogCapture::instance().sync();
    return LogCapture::instance().lines().filter(text);
}

QStringList withoutPolls(const QStringList &frames)
{
    return HVLinkFixture::withoutPolls(frames);
}

} // namespace

class TestTPOFStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void startUpIdentificationAndATestCourse()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        LogCapture::instance().clear();
        f.link->setClock([] { return QDateTime(QDate(2027, 2, 1), QTime(9, 5, 3)); });
        // Settings beyond what the unit can do.
        f.model.changeOperatingMode(44);
        f.model.setVoltage(70000000);
        f.model.setFrequencyToTest(5);
        f.model.setTestTime(120);
        f.model.setHvGeneratorCharacteristics(3);

        // --- start-up ---
        f.inLinkThread([&f] { f.link->appStateChanged(S::None, S::Starting); });
        QCOMPARE(f.events(), QList<int> {HVLinkEvent::HVUnitInitialized});
        // 44 kV RMS is 62 kV peak: the source version is read too.
        QCOMPARE(f.commands(), (QStringList {">z010207EB090503.", ">N.", ">I.", ">K18.", ">H."}));
        QCOMPARE(f.model.name().trimmed(), QStringLiteral("SIM HV UNIT"));
        const stHVIdentification id = f.model.getHVIdentification();
        QCOMPARE(id.valid, quint8(1));
        QCOMPARE(id.maxVoltagePeak, 62200000u);
        QCOMPARE(id.fwVersionMinor, quint16(30));
        QCOMPARE(f.model.getHVUnitParam(HVP_HvSourceVersion), qint64(0x103));
        QCOMPARE(f.model.getOperatingMode(), 0);
        QCOMPARE(f.model.getVoltage(), 62200000L);
        QCOMPARE(f.model.getFrequency(), 10u);
        QCOMPARE(f.model.getTestTimeMinutes(), 90);
        QCOMPARE(f.link->startTemperature(), qint8(23));
        QCOMPARE(logLines(QStringLiteral("Temperature at system start: 23 degrees")).size(), 1);
        QCOMPARE(logLines(QStringLiteral("HV Source Version is 1.3")).size(), 1);
        // The clock ended the unit's start-up state.
        QCOMPARE(f.model.getHVUnitState().stateWord, quint32(HVUnitSimulator::Ready));
        QVERIFY(!f.link->isPolling());

        // --- Idle: generator characteristics, parameter refresh, polling ---
        f.unit.clearRequests();
        f.inLinkThread([&f] { f.link->appStateChanged(S::Starting, S::Idle); });
        const QStringList idle = f.commands();
        QCOMPARE(idle.mid(0, 3), (QStringList {">k170000000000000003.", ">K17.", ">Q."}));
        QCOMPARE(idle.size(), 3 + 25);
        QCOMPARE(f.model.getHVUnitParam(HVP_EarthingResistance), qint64(1007));
        QVERIFY(f.link->isPolling());
        QVERIFY(f.link->hasLongWindow());

        // --- set-up as the test sequence sends it ---
        f.unit.clearRequests();
        f.model.setVoltage(20000000);
        f.model.setBurnMode(0x102);
        f.model.setTestActive(true);
        QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'u'), TPOF::Ok);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'm', 21), TPOF::Ok);
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'f'), TPOF::Ok);
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 't'), TPOF::Ok);
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'b'), TPOF::Ok);
        QCOMPARE(f.link->StartLoadDetection(f.link->stopEpoch()), TPOF::Ok);
        QCOMPARE(withoutPolls(f.unit.requests()),
                 (QStringList {">s.", ">x.", ">z010207EB090503.", ">u01312D00.", ">m73.",
                               ">f0000000A.", ">t005A.", ">b82.", ">l."}));
        // The timed poll sees load detection start and end.
        QTRY_VERIFY_WITH_TIMEOUT(f.model.getHVUnitState().bit(2), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.getHVUnitState().bit(2), 10000);
        QVERIFY(f.model.getHVUnitState().bit(3));
        qint64 value = 0;
        quint16 count = 0;
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'C', &value, 1, &count, false), TPOF::Ok);
        QCOMPARE(value, qint64(1234));
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'P', &value, 1, &count, false), TPOF::Ok);
        QCOMPARE(value, qint64(90 * 60000));

        // --- run ---
        QCOMPARE(f.link->StartTest(f.link->stopEpoch()), TPOF::Ok);
        f.inLinkThread([&f] { f.link->appStateChanged(S::TestReadyToRun, S::TestRunning); });
        QVERIFY(!f.link->isPolling());
        qint64 live[3] = {};
        QTRY_VERIFY_WITH_TIMEOUT(HVWireAccess::GetValue(*f.link, 'U', live, 3, &count, false) ==
                                                 TPOF::Ok &&
                                         live[0] == 20000000,
                                 10000);
        QVERIFY(live[1] > 0);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QVERIFY(f.model.getHVUnitState().bit(6));
        QTRY_VERIFY_WITH_TIMEOUT(
                f.link->GetHVState() == TPOF::Ok && f.model.getHVUnitState().bit(18), 10000);
        // The operator raises the voltage during the test.
        f.unit.clearRequests();
        f.model.setVoltage(25000000);
        f.inLinkThread([&f] { f.link->voltageChanged(25000000); });
        QCOMPARE(withoutPolls(f.unit.requests()), QStringList {">u017D7840."});
        QCOMPARE(logLines(QStringLiteral("Setting nominal voltage to 25000 V.")).size(), 1);

        // --- soft stop, then stop ---
        QCOMPARE(f.link->StopHV(1), TPOF::Ok);
        f.inLinkThread([&f] { f.link->appStateChanged(S::TestRunning, S::TestSoftStop); });
        QVERIFY(f.link->isPolling());
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'U', live, 3, &count, false), TPOF::Ok);
        QCOMPARE(live[1], qint64(0)); // ramp-down: no current
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.getHVUnitState().bit(1), 10000);
        QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.getHVUnitState().bit(6), 10000);
        QVERIFY(!f.model.getHVUnitState().comError);
        QCOMPARE(f.events(), QList<int> {HVLinkEvent::HVUnitInitialized});
    }

    void failingStartUpRetriesQuietly()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        LogCapture::instance().clear();
        f.unit.setFault(Fault::Silence);
        // The state machine answers HVInitError with Starting again.
        QObject::connect(f.link, &TPOF::sendAppEvent, f.link, [&f](int event) {
            if (event == HVLinkEvent::HVInitError && f.events().size() < 4)
                QMetaObject::invokeMethod(
                        f.link, [&f] { f.link->appStateChanged(S::Starting, S::Starting); },
                        Qt::QueuedConnection);
        });
        // The GUI thread keeps running meanwhile.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(20);
        QMetaObject::invokeMethod(f.link, "appStateChanged", Qt::QueuedConnection,
                                  Q_ARG(int, S::None), Q_ARG(int, S::Starting));
        QTRY_COMPARE_WITH_TIMEOUT(f.events().size(), 4, 20000);
        QVERIFY(ticks > 5);
        for (int e : f.events())
            QCOMPARE(e, int(HVLinkEvent::HVInitError));
        QCOMPARE(logLines(QStringLiteral("start-up failed")).size(), 1);
        QVERIFY(logLines(QStringLiteral("return: -100")).size() <= 1);
        QVERIFY(logLines(QStringLiteral("ComError: ")).size() <= 1);

        f.unit.clearFaults();
        f.inLinkThread([&f] { f.link->appStateChanged(S::Starting, S::Starting); });
        QCOMPARE(f.events().last(), int(HVLinkEvent::HVUnitInitialized));
        QCOMPARE(logLines(QStringLiteral("HV-Unit start-up succeeded")).size(), 1);
        QVERIFY(!f.model.getHVUnitState().comError);
    }

    void implausibleIdentificationKeepsThePreviousOne()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.inLinkThread([&f] { f.link->appStateChanged(S::None, S::Starting); });
        QCOMPARE(f.model.identificationWrites(), 1);

        HVUnitSimulator::Identity bad;
        bad.maxTestTime = 0;
        f.unit.setIdentity(bad);
        LogCapture::instance().clear();
        f.inLinkThread([&f] { f.link->appStateChanged(S::HVUnitError, S::Starting); });
        QCOMPARE(f.events().last(), int(HVLinkEvent::HVInitError));
        QCOMPARE(f.model.identificationWrites(), 1);
        QCOMPARE(f.model.getHVIdentification().maxTestTime, quint16(90));
        QCOMPARE(logLines(QStringLiteral("identification refused: maximum test time 0")).size(), 1);

        // Not hexadecimal where a number belongs.
        QByteArray text(80, '0');
        text.replace(28, 4, "00ZZ");
        f.unit.setRawIdentification(text);
        f.inLinkThread([&f] { f.link->appStateChanged(S::HVUnitError, S::Starting); });
        QCOMPARE(f.events().last(), int(HVLinkEvent::HVInitError));
        QCOMPARE(f.model.identificationWrites(), 1);
    }

    // A line that comes back during the start-up leaves the announcement to
    // the start-up, once the unit is identified: announced by the poll that
    // finds it back, the device went to Idle without knowing the unit. After
    // an HV-unit error that poll announces it.
    void returningLineAnnouncesTheUnit_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("during the start-up") << int(S::Starting);
        QTest::newRow("after an HV-unit error") << int(S::HVUnitError);
    }

    void returningLineAnnouncesTheUnit()
    {
        QFETCH(int, state);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        if (state == S::HVUnitError) {
            f.inLinkThread([&f] {
                f.link->appStateChanged(S::None, S::Starting);
                f.link->appStateChanged(S::Starting, S::Idle);
                f.link->appStateChanged(S::Idle, S::HVUnitError);
            });
        }
        // The unit falls silent: the link notices it.
        f.unit.setFault(Fault::Silence);
        f.inLinkThread([&f, state] {
            if (state == S::Starting)
                f.link->appStateChanged(S::None, S::Starting);
            else
                static_cast<void>(f.link->GetHVState());
        });
        QTRY_VERIFY_WITH_TIMEOUT(f.model.getHVUnitState().comError, 20000);
        QVERIFY(f.model.getHVIdentification().valid == (state == S::HVUnitError ? 1 : 0));

        // Whether the unit was identified when each announcement went out.
        QList<bool> identifiedAt;
        QObject::connect(
                f.link, &TPOF::sendAppEvent, f.link,
                [&f, &identifiedAt](int event) {
                    if (event == HVLinkEvent::HVUnitInitialized)
                        identifiedAt << (f.model.getHVIdentification().valid == 1);
                },
                Qt::DirectConnection);
        f.unit.clearFaults();
        f.inLinkThread([&f, state] {
            if (state == S::Starting)
                f.link->appStateChanged(S::Starting, S::Starting);
            else
                static_cast<void>(f.link->GetHVState());
        });
        QCOMPARE(identifiedAt, QList<bool> {true});
        QVERIFY(!f.model.getHVUnitState().comError);
    }

    void everyChangeIntoStartingStartsAfresh_data()
    {
        QTest::addColumn<int>("oldState");
        QTest::newRow("from TestRunning") << int(S::TestRunning);
        QTest::newRow("from TestBurning") << int(S::TestBurning);
        QTest::newRow("from TestSoftStop") << int(S::TestSoftStop);
        QTest::newRow("from Updating") << int(S::Updating);
        QTest::newRow("from HVUnitError") << int(S::HVUnitError);
        QTest::newRow("from Idle") << int(S::Idle);
    }

    void everyChangeIntoStartingStartsAfresh()
    {
        QFETCH(int, oldState);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.inLinkThread([&f] {
            f.link->appStateChanged(S::None, S::Starting);
            f.link->appStateChanged(S::Starting, S::Idle);
            f.link->appStateChanged(S::Idle, S::Updating);
            f.link->appStateChanged(S::TestReadyToRun, S::TestRunning);
        });
        QVERIFY(f.link->isTestRunning());
        QVERIFY(f.link->isUpdateRunning());
        // The unit reboots in the middle of it all.
        f.unit.reboot();
        f.unit.clearRequests();
        f.inLinkThread([&f, oldState] { f.link->appStateChanged(oldState, S::Starting); });
        QCOMPARE(withoutPolls(f.unit.requests()).value(0).left(2), QStringLiteral(">z"));
        QCOMPARE(f.events().last(), int(HVLinkEvent::HVUnitInitialized));
        QVERIFY(!f.link->isTestRunning());
        QVERIFY(!f.link->isUpdateRunning());
        QVERIFY(!f.link->isPolling());
        f.inLinkThread([&f] { f.link->appStateChanged(S::Starting, S::Idle); });
        QVERIFY(f.link->isPolling());
    }

    void hvUnitErrorSwitchesTheHVOffOnBit13()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        f.inLinkThread([&f] { f.link->appStateChanged(S::Idle, S::HVUnitError); });
        QCOMPARE(f.commands(), QStringList());
        f.unit.setStateBits(1u << 13);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        f.inLinkThread([&f] { f.link->appStateChanged(S::Idle, S::HVUnitError); });
        QCOMPARE(f.commands(), (QStringList {">s.", ">x."}));
    }

    void commandHelpers()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        // Out of its start-up: a restart seen by a poll would open a new stop
        // epoch under the commands below.
        f.unit.setStateBits(0, HVUnitSimulator::Rebooted);
        // Outside a running test a voltage change sends nothing.
        f.inLinkThread([&f] { f.link->voltageChanged(1000); });
        QCOMPARE(f.commands(), QStringList());
        // A mode with a duty cycle sends its frequency before the run.
        f.model.setDutyCycle(true);
        f.model.setFrequencyToTest(50);
        QCOMPARE(f.link->StartTest(f.link->stopEpoch()), TPOF::Ok);
        QCOMPARE(f.commands(), (QStringList {">f00000032.", ">r."}));
        // A poll follows the commands (one for both when the second came
        // while the first one's was still queued).
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requests().lastIndexOf(QStringLiteral(">W.")) >
                                         f.unit.requests().lastIndexOf(QStringLiteral(">r.")),
                                 10000);
        f.inLinkThread([] {}); // every poll queued so far has run
        QVERIFY(f.unit.requestCount('W') <= 2);
        // "x" follows "s" even when "s" failed, and the stop still answers
        // the failure of its "s". The silence is meant for the stop's tries.
        // The stop runs in the link's own thread: the poll its "x" queued
        // (as after every command, whether or not the timed poll is on) runs
        // only once the frames and the owed stop are looked at.
        f.unit.clearRequests();
        f.unit.setFault(Fault::Silence, TPOF::Tries);
        HVLinkResult stopped = TPOF::Ok;
        QStringList stopFrames;
        bool owed = false;
        f.inLinkThread([&] {
            stopped = f.link->StopHV(0);
            stopFrames = f.unit.requests();
            owed = f.link->isStopOwed();
            f.unit.clearRequests();
        });
        QCOMPARE(stopped, TPOF::ComFailed);
        QCOMPARE(withoutPolls(stopFrames), QStringList {">x."});
        QCOMPARE(stopFrames.count(QStringLiteral(">W.")), 0);
        // The "s" that did not reach the unit is owed: the next exchange,
        // that poll, sends the whole stop before its own request.
        QVERIFY(owed);
        f.inLinkThread([] {}); // the poll has run
        QVERIFY(!f.link->isStopOwed());
        QCOMPARE(withoutPolls(f.unit.requests()),
                 (QStringList {QStringLiteral(">s."), QStringLiteral(">x.")}));
        QCOMPARE(f.unit.requests().last(), QStringLiteral(">W."));
        // Reboot: no poll queued after "y"; the poll state is kept.
        f.unit.clearRequests();
        HVLinkResult rebooted = TPOF::ComFailed;
        f.inLinkThread([&] { rebooted = f.link->rebootHVUnit(); });
        QCOMPARE(rebooted, TPOF::Ok);
        f.inLinkThread([] {}); // anything the reboot held back has run
        QCOMPARE(f.commands(), QStringList {QStringLiteral(">y.")});
        QCOMPARE(f.unit.requestCount('W'), 0);
        QVERIFY(!f.link->isPolling());
        QCOMPARE(f.unit.stateWord(), HVUnitSimulator::StartupWord);
    }
};

QTEST_GUILESS_MAIN(TestTPOFStartup)
#include "tst_tpofstartup.moc"
