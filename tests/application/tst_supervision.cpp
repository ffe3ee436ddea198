// The application's judgement of HV-unit states and of the safety circuit, and
// its reaction to a new HV-unit state, against a recording context.
#include "LogCapture.h"
#include "AppState.h"
#include "BurnMode.h"
#include "HVStateWord.h"
#include "DirectStop.h"
#include "SafetyCircuitState.h"
#include "Supervision.h"

#include <QtTest/QtTest>

#include <cstring>

using namespace supervision;


namespace {

constexpr quint32 bit(int n)
{
    return 1u << n;
}

// Ready, HV on, value bit, test voltage on: a healthy running test.
constexpr quint32 kRunning = bit(0) | bit(1) | bit(3) | bit(6);
// Elements a running test needs closed ("HvOff" is never required).
constexpr int kRunElements = 0x37B;

stHVUnitState hvState(quint32 word, bool comError = false)
{
    stHVUnitState s = stHVUnitState::fromStateWord(word);
    s.comError = comError;
    return s;
}

// Records what the supervision does, in order, as short texts.
class RecordingContext : public SupervisionContext
{
public:
    int mode = 16;
    bool testActive = true;
    bool debug = false;
    int burn = 0;
    int maxKV = 44;
    bool showStateword = false;
    bool sourceReadOk = true;
    bool acceptResult = true;
    int elements = 0x3FF;
    bool readOk = true;
    // The state a stop the device made leads to (None: it made none).
    eAppState stopState = eAppState::None;
    bool driver = true;
    stTBState tbState;
    stTestBoostInfo tbInfo;
    stFaultValues fault;
    stMeasurementValues last;
    QStringList calls;

    QStringList events() const { return calls.filter(QRegularExpression("^event ")); }
    QStringList statistics() const { return calls.filter(QRegularExpression("^stat ")); }

    int operatingMode() const override { return mode; }
    bool isTestActive() const override { return testActive; }
    bool isDebugMode() const override { return debug; }
    int burnMode() const override { return burn; }
    bool isTestBoostMode(int m) const override { return m == 17 || m == 19; }
    stTBState testBoostState() const override { return tbState; }
    stTestBoostInfo testBoostInfo() const override { return tbInfo; }
    int hvUnitMaxVoltageKV() const override { return maxKV; }
    bool showHVStateword() const override { return showStateword; }

    void setHVUnitStateOk(bool ok) override { calls << QStringLiteral("hvOk %1").arg(ok); }
    void latchHVUnitState() override { calls << QStringLiteral("latch"); }
    bool setTestResult(int code) override
    {
        calls << QStringLiteral("result %1").arg(code);
        return acceptResult;
    }
    stFaultValues faultValues() const override { return fault; }
    void setFaultValues(const stFaultValues &values) override
    {
        fault = values;
        calls << QStringLiteral("fault %1 %2").arg(values.faultTime).arg(values.faultVoltage);
    }
    stMeasurementValues lastMeasurementValues() const override { return last; }
    void readSafetyCircuitNow() override { calls << QStringLiteral("readSafety"); }
    int safetyCircuitElements() const override { return elements; }
    bool safetyDriverEnabled() const override { return driver; }
    void setSafetyCircuitOk(bool ok) override { calls << QStringLiteral("safetyOk %1").arg(ok); }
    bool safetyCircuitReadOk() const override { return readOk; }
    void setSafetyCircuitErrorState(int e) override
    {
        calls << QStringLiteral("safetyError 0x%1").arg(e, 0, 16);
    }
    eAppState stopLeadsTo() const override { return stopState; }
    void updateFaultValues() override { calls << QStringLiteral("updateFaultValues"); }
    bool readHVSourceState() override
    {
        calls << QStringLiteral("readSource");
        return sourceReadOk;
    }
    void recordStop(eAppEvent event, int safetyElements) override
    {
        calls << QStringLiteral("record %1 0x%2")
                         .arg(static_cast<int>(event))
                         .arg(safetyElements, 0, 16);
    }
    void stopHVAtOnce(int how) override { calls << QStringLiteral("stop %1").arg(how); }
    void incrementStatistic(int id) override { calls << QStringLiteral("stat %1").arg(id); }
    void sendAppEvent(eAppEvent event) override
    {
        calls << QStringLiteral("event %1").arg(static_cast<int>(event));
    }

    stHVUnitState current = stHVUnitState::fromStateWord(1);
    bool remote = false;
    bool extPortManager = true;
    stHVUnitState hvUnitState() const override { return current; }
    bool isRemoteControlled() const override { return remote; }
    void enableIncomingConnections(bool on) override
    {
        calls << QStringLiteral("incoming %1").arg(on);
    }
    void setSafetyDriver(bool on) override
    {
        driver = on;
        calls << QStringLiteral("driver %1").arg(on);
    }
    void setIdleChecks(bool on) override { calls << QStringLiteral("idleChecks %1").arg(on); }
    void resetTestResult() override { calls << QStringLiteral("resetResult"); }
    bool setExtPortDetection(bool on) override
    {
        if (extPortManager)
            calls << QStringLiteral("extPort %1").arg(on);
        return extPortManager;
    }
    void startupFinished() override { calls << QStringLiteral("startupFinished"); }
    void queueHVStateReevaluation() override { calls << QStringLiteral("reevaluate"); }
};

const QString kErrorEvent = QStringLiteral("event %1").arg(int(eAppEvent::HVUnitErrorDetected));
const QString kBreakdownEvent = QStringLiteral("event %1").arg(int(eAppEvent::BreakdownDetected));
const QString kSafetyEvent = QStringLiteral("event %1").arg(int(eAppEvent::TestCanceledSafety));

} // namespace

class TestSupervision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }
    void init() { LogCapture::instance().clear(); }

    // Which HV-unit states each application state accepts.
    void hvUnitStateAcceptance_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("comError");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("acceptable");

        using S = eAppState;
        const quint32 ready = bit(0);
        const quint32 hvOn = bit(0) | bit(1);
        QTest::newRow("com error, even while starting")
                << S::Starting << ready << true << 16 << false;
        QTest::newRow("none, any word") << S::None << 0u << false << 16 << true;
        QTest::newRow("soft stop, not ready") << S::TestSoftStop << 0u << false << 16 << true;
        QTest::newRow("soft stop, voltage ramped down")
                << S::TestSoftStop << ready << false << 16 << true;
        // A fault of the unit during the ramp down stops at once.
        for (int b : {7, 9, 10, 14, 15})
            QTest::addRow("soft stop, bit %d", b)
                    << S::TestSoftStop << (kRunning | bit(b)) << false << 16 << false;
        QTest::newRow("soft stop, com error") << S::TestSoftStop << kRunning << true << 16 << false;
        QTest::newRow("updating, every fault bit")
                << S::Updating << 0xFFFFFu << false << 16 << true;
        QTest::newRow("transferring data")
                << S::TransferringTestData << bit(7) << false << 16 << true;

        QTest::newRow("idle ready") << S::Idle << ready << false << 0 << true;
        QTest::newRow("idle not ready") << S::Idle << 0u << false << 0 << false;
        QTest::newRow("idle breakdown bit is free")
                << S::Idle << (ready | bit(8)) << false << 16 << true;
        QTest::newRow("idle overvoltage bit is free")
                << S::Idle << (ready | bit(9)) << false << 16 << true;
        for (int b : {7, 10, 13, 14, 15})
            QTest::addRow("finished, bit %d", b)
                    << S::TestFinished << (ready | bit(b)) << false << 16 << false;
        QTest::newRow("hv error state, offset")
                << S::HVUnitError << (ready | bit(13)) << false << 17 << false;
        // Outside a running test the unit must have no HV on, no load
        // detection and no test running.
        for (S state : {S::Idle, S::TestFinished, S::HVUnitError, S::WaitForPhaseConnect})
            for (int b : {1, 2, 6})
                QTest::addRow("state %d, bit %d", int(state), b)
                        << state << (ready | bit(b)) << false << 16 << false;
        // The unit is armed only as the course waits for the HV: before
        // that, HV, a load detection or a run is a fault; from then on each
        // comes only after the command that asks for it.
        for (S state : {S::InitTest, S::WaitHVFree, S::WaitExtEmergOff, S::WaitConfirmOn})
            for (int b : {1, 2, 6})
                QTest::addRow("before arming, state %d, bit %d", int(state), b)
                        << state << (ready | bit(b)) << false << 16 << false;
        QTest::newRow("wait hv on, hv and load detection")
                << S::WaitHVOn << (hvOn | bit(2)) << false << 16 << true;
        QTest::newRow("wait hv on, run") << S::WaitHVOn << (hvOn | bit(6)) << false << 16 << false;
        QTest::newRow("load detect, run")
                << S::WaitLoadDetect << (hvOn | bit(2) | bit(6)) << false << 16 << false;
        QTest::newRow("confirmation, load detection again")
                << S::WaitForConfirmation << (hvOn | bit(2)) << false << 16 << false;
        QTest::newRow("ready to run, run")
                << S::TestReadyToRun << (hvOn | bit(6)) << false << 16 << true;
        QTest::newRow("ready to run, load detection")
                << S::TestReadyToRun << (hvOn | bit(2)) << false << 16 << false;

        QTest::newRow("init ready") << S::InitTest << ready << false << 16 << true;
        for (int b : {7, 8, 9, 10, 13, 14, 15})
            QTest::addRow("wait hv on, bit %d", b)
                    << S::WaitHVOn << (ready | bit(b)) << false << 32 << false;
        QTest::newRow("phase connect, overvoltage")
                << S::WaitForPhaseConnect << (ready | bit(9)) << false << 16 << false;
        QTest::newRow("confirm on, hv off is fine")
                << S::WaitConfirmOn << ready << false << 16 << true;

        QTest::newRow("load detect, hv on") << S::WaitLoadDetect << hvOn << false << 16 << true;
        QTest::newRow("load detect running")
                << S::WaitLoadDetect << (hvOn | bit(2)) << false << 16 << true;
        QTest::newRow("load detect, hv off") << S::WaitLoadDetect << ready << false << 16 << false;
        // Bit 5 ends a successful load detection: not an overload before the
        // test runs (it is one while running, rows below).
        for (S state : {S::WaitLoadDetect, S::WaitForEffTestParameters, S::WaitForConfirmation,
                        S::TestReadyToRun})
            QTest::addRow("load detection succeeded, state %d", int(state))
                    << state << (hvOn | bit(5)) << false << 16 << true;
        QTest::newRow("load detect, bit 3 not needed")
                << S::WaitForEffTestParameters << hvOn << false << 16 << true;
        QTest::newRow("confirmation, breakdown")
                << S::WaitForConfirmation << (hvOn | bit(8)) << false << 16 << false;
        QTest::newRow("confirmation, breakdown in decay")
                << S::WaitForConfirmation << (hvOn | bit(8)) << false << 32 << true;
        QTest::newRow("ready to run, offset")
                << S::TestReadyToRun << (hvOn | bit(13)) << false << 16 << false;
        QTest::newRow("ready to run, offset in cos-rect")
                << S::TestReadyToRun << (hvOn | bit(13)) << false << 17 << true;
        QTest::newRow("ready to run, polarity is free")
                << S::TestReadyToRun << (hvOn | bit(17)) << false << 16 << true;

        QTest::newRow("running") << S::TestRunning << kRunning << false << 16 << true;
        for (int b : {0, 1, 3, 6})
            QTest::addRow("running without bit %d", b)
                    << S::TestRunning << (kRunning & ~bit(b)) << false << 16 << false;
        for (int b : {2, 5, 7, 9, 10, 14, 15, 17})
            QTest::addRow("running with bit %d", b)
                    << S::TestRunning << (kRunning | bit(b)) << false << 16 << false;
        QTest::newRow("running, breakdown")
                << S::TestRunning << (kRunning | bit(8)) << false << 16 << false;
        QTest::newRow("running, breakdown in decay")
                << S::TestRunning << (kRunning | bit(8)) << false << 32 << true;
        QTest::newRow("running, offset")
                << S::TestRunning << (kRunning | bit(13)) << false << 32 << false;
        QTest::newRow("running, offset in cos-rect")
                << S::TestRunning << (kRunning | bit(13)) << false << 17 << true;
        QTest::newRow("running, discharge bit is free")
                << S::TestRunning << (kRunning | bit(19)) << false << 16 << true;
        QTest::newRow("burning, breakdown and offset")
                << S::TestBurning << (kRunning | bit(8) | bit(13)) << false << 16 << true;
        QTest::newRow("burning, polarity")
                << S::TestBurning << (kRunning | bit(17)) << false << 16 << false;
        QTest::newRow("burning without value bit")
                << S::TestBurning << (kRunning & ~bit(3)) << false << 16 << false;
    }

    void hvUnitStateAcceptance()
    {
        QFETCH(eAppState, state);
        QFETCH(quint32, word);
        QFETCH(bool, comError);
        QFETCH(int, mode);
        QFETCH(bool, acceptable);
        QCOMPARE(checkHVUnitState(state, hvState(word, comError), mode), acceptable);
    }

    // Which safety-circuit elements each application state needs closed.
    void safetyCircuitAcceptance_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<int>("elements");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("driver");
        QTest::addColumn<bool>("acceptable");

        using S = eAppState;
        QTest::newRow("idle, no mode, test boost open") << S::Idle << 0x1F << 0 << false << true;
        QTest::newRow("idle, mode, test boost open") << S::Idle << 0x1F << 16 << false << false;
        QTest::newRow("idle, mode, 0 to 5 closed") << S::Idle << 0x3F << 16 << false << true;
        QTest::newRow("idle, connector open") << S::Idle << (0x3FF & ~0x4) << 0 << false << false;
        QTest::newRow("free, 0 to 5") << S::WaitHVFree << 0x3F << 16 << false << true;
        QTest::newRow("free, test boost open") << S::WaitHVFree << 0x1F << 0 << false << false;
        QTest::newRow("ext emergency off, connector free")
                << S::WaitExtEmergOff << 0x7B << 16 << false << true;
        QTest::newRow("ext emergency off, clearance open")
                << S::WaitExtEmergOff << 0x3B << 16 << false << false;
        QTest::newRow("confirm on, ext emergency off open")
                << S::WaitConfirmOn << 0x7B << 16 << false << false;
        QTest::newRow("confirm on") << S::WaitConfirmOn << 0x17B << 16 << false << true;
        QTest::newRow("hv on, hv-on element open") << S::WaitHVOn << 0x17B << 16 << true << false;
        QTest::newRow("running, all needed, driver on")
                << S::TestRunning << kRunElements << 16 << true << true;
        QTest::newRow("running, driver off") << S::TestRunning << 0x3FF << 16 << false << false;
        QTest::newRow("burning, hv-off element closed or not")
                << S::TestBurning << (0x3FF & ~0x80) << 16 << true << true;
        QTest::newRow("load detect, f-ohm open")
                << S::WaitLoadDetect << (kRunElements & ~0x8) << 16 << true << false;
        // Every state in which the unit may hold the HV needs the running set.
        for (S state :
             {S::WaitHVOn, S::WaitLoadDetect, S::WaitForEffTestParameters, S::WaitForConfirmation,
              S::TestReadyToRun, S::TestRunning, S::TestBurning, S::TestSoftStop}) {
            QTest::addRow("hv possible, state %d, all needed", int(state))
                    << state << kRunElements << 16 << true << true;
            QTest::addRow("hv possible, state %d, clearance open", int(state))
                    << state << (kRunElements & ~0x40) << 16 << true << false;
            QTest::addRow("hv possible, state %d, driver off", int(state))
                    << state << 0x3FF << 16 << false << false;
        }
        QTest::newRow("finalizing, all open") << S::TestFinalizing << 0 << 16 << false << true;
        QTest::newRow("init, all open") << S::InitTest << 0 << 16 << false << true;
        QTest::newRow("finished, all open") << S::TestFinished << 0 << 16 << false << true;
    }

    void safetyCircuitAcceptance()
    {
        QFETCH(eAppState, state);
        QFETCH(int, elements);
        QFETCH(int, mode);
        QFETCH(bool, driver);
        QFETCH(bool, acceptable);
        QCOMPARE(checkSafetyCircuitState(state, elements, mode, driver), acceptable);
    }

    // The stop guard stops the unit where the supervision, seeing the same
    // chain with the driver on, stops it at once: in every state, for every
    // single element open.
    void stopGuardFollowsTheSupervision()
    {
        for (int number = 0; number < AppStateCount; ++number) {
            const auto state = static_cast<eAppState>(number);
            const int guarded = stopGuardElements(state);
            for (int mode : {0, 16}) {
                for (int open = -1; open < 10; ++open) {
                    const int elements = open < 0 ? 0x3FF : 0x3FF & ~(1 << open);
                    const bool supervisionStops =
                            !checkSafetyCircuitState(state, elements, mode, true) &&
                            directHVStop(state, eAppEvent::TestCanceledSafety) >= 0;
                    QVERIFY2(((elements & guarded) != guarded) == supervisionStops,
                             qPrintable(QStringLiteral("state %1, mode %2, element %3 open")
                                                .arg(appStateName(number))
                                                .arg(mode)
                                                .arg(open)));
                }
            }
        }
        // The set is that of the unit's HV where it may hold it.
        QCOMPARE(stopGuardElements(eAppState::TestRunning), kHVElements);
        QCOMPARE(stopGuardElements(eAppState::Idle), 0);
        QCOMPARE(stopGuardElements(eAppState::TestFinalizing), 0);
    }

    // The first matching rule gives the result.
    void resultFromHVState_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("comError");
        QTest::addColumn<int>("result");

        using S = eAppState;
        const quint32 r = bit(0);
        const quint32 on = bit(0) | bit(1);
        QTest::newRow("com error before all") << S::TestRunning << 0xFFFFFu << true << 3;
        QTest::newRow("emv before reboot") << S::TestRunning << (bit(15) | bit(14)) << false << 9;
        QTest::newRow("reboot before not ready") << S::Idle << bit(14) << false << 25;
        QTest::newRow("not ready before overtemperature") << S::Idle << bit(10) << false << 10;
        QTest::newRow("overtemperature before overvoltage")
                << S::TestRunning << (r | bit(10) | bit(9)) << false << 8;
        QTest::newRow("overvoltage before breakdown")
                << S::TestRunning << (r | bit(9) | bit(8)) << false << 7;
        QTest::newRow("breakdown before overcurrent")
                << S::TestRunning << (r | bit(8) | bit(7)) << false << 5;
        QTest::newRow("burning: breakdown passes to overcurrent")
                << S::TestBurning << (r | bit(8) | bit(7)) << false << 6;
        QTest::newRow("overcurrent before offset")
                << S::TestRunning << (r | bit(7) | bit(13)) << false << 6;
        QTest::newRow("offset before hv off") << S::TestRunning << (r | bit(13)) << false << 20;
        QTest::newRow("burning: offset passes to hv off")
                << S::TestBurning << (r | bit(13)) << false << 24;
        QTest::newRow("hv off before discharge") << S::TestRunning << (r | bit(19)) << false << 24;
        QTest::newRow("discharge before load bit")
                << S::TestRunning << (on | bit(19) | bit(2)) << false << 36;
        QTest::newRow("load bit before overload")
                << S::TestRunning << (on | bit(2) | bit(5)) << false << 11;
        QTest::newRow("overload before value bit")
                << S::TestRunning << (on | bit(5)) << false << 17;
        QTest::newRow("value bit missing") << S::TestRunning << on << false << 13;
        QTest::newRow("test voltage off") << S::TestRunning << (on | bit(3)) << false << 21;
        QTest::newRow("polarity") << S::TestRunning << (kRunning | bit(17)) << false << 28;
        QTest::newRow("nothing found") << S::TestRunning << kRunning << false << 14;
    }

    void resultFromHVState()
    {
        QFETCH(eAppState, state);
        QFETCH(quint32, word);
        QFETCH(bool, comError);
        QFETCH(int, result);
        QCOMPARE(testResultFromHVState(state, hvState(word, comError)), result);
    }

    void resultAdjustment_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint32>("oldWord");
        QTest::addColumn<quint32>("newWord");
        QTest::addColumn<int>("adjusted");

        QTest::newRow("offset in sheath test is overload") << 20 << 20 << 0u << 0u << 17;
        QTest::newRow("offset elsewhere") << 20 << 18 << 0u << 0u << 20;
        QTest::newRow("polarity in DAC is ignition") << 28 << 19 << 0u << 0u << 35;
        QTest::newRow("polarity elsewhere") << 28 << 17 << 0u << 0u << 28;
        QTest::newRow("fell back to ready alone") << 24 << 16 << kRunning << 1u << 3;
        QTest::newRow("from ready and bit 15") << 24 << 16 << (bit(0) | bit(15)) << 1u << 3;
        QTest::newRow("old had only the ready bit") << 24 << 16 << 1u << 1u << 24;
        QTest::newRow("old not ready") << 24 << 16 << bit(1) << 1u << 24;
        QTest::newRow("old only bit 16 or more") << 24 << 16 << (bit(0) | bit(17)) << 1u << 24;
        QTest::newRow("new not exactly 1") << 24 << 16 << kRunning << (bit(0) | bit(4)) << 24;
    }

    void resultAdjustment()
    {
        QFETCH(int, result);
        QFETCH(int, mode);
        QFETCH(quint32, oldWord);
        QFETCH(quint32, newWord);
        QFETCH(int, adjusted);
        QCOMPARE(adjustResult(result, mode, hvState(oldWord), hvState(newWord)), adjusted);
    }

    void faultEdges_data()
    {
        QTest::addColumn<quint32>("oldWord");
        QTest::addColumn<bool>("oldComError");
        QTest::addColumn<quint32>("newWord");
        QTest::addColumn<bool>("newComError");
        QTest::addColumn<QList<int>>("statistics");

        const quint32 faults = bit(7) | bit(9) | bit(10) | bit(12) | bit(13) | bit(14) | bit(17);
        QTest::newRow("every edge, in counting order")
                << (bit(0) | bit(1)) << false << faults << true
                << QList<int> {1538, 1537, 1542, 1543, 1544, 1545, 1546, 1547, 1548, 1549};
        QTest::newRow("same record twice")
                << (faults | 1u) << true << (faults | 1u) << true << QList<int> {};
        QTest::newRow("bits going away count nothing")
                << faults << true << (bit(0) | bit(1)) << false << QList<int> {};
        QTest::newRow("breakdown is not counted here")
                << 3u << false << (3u | bit(8)) << false << QList<int> {};
    }

    void faultEdges()
    {
        QFETCH(quint32, oldWord);
        QFETCH(bool, oldComError);
        QFETCH(quint32, newWord);
        QFETCH(bool, newComError);
        QFETCH(QList<int>, statistics);
        QCOMPARE(faultEdgeStatistics(hvState(oldWord, oldComError), hvState(newWord, newComError)),
                 statistics);
    }

    // An open safety circuit wins over the HV unit's error: no result, no
    // statistic, no HV-unit event; the error is only logged. The safety stop
    // guard's stop, which the unit answers with its HV gone, is no error at
    // all, also when the chain closed again before the GUI thread looked;
    // and a chain that could not be read is kept as such for the result's
    // message.
    void openSafetyCircuitTakesPrecedence_data()
    {
        QTest::addColumn<int>("elements");
        QTest::addColumn<bool>("readOk");
        QTest::addColumn<bool>("guardStopped");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<QStringList>("calls");
        const QStringList safetyPath {"hvOk 0", "readSafety", "safetyOk 0"};
        // The emergency off pressed: the unit's overcurrent is no news.
        const QString record =
                QStringLiteral("record %1 0x").arg(int(eAppEvent::TestCanceledSafety));
        QTest::newRow("open") << (kRunElements & ~0x2) << true << false << (kRunning | bit(7))
                              << safetyPath + QStringList {"safetyError 0x379", record + "379",
                                                           "stop 0", kSafetyEvent};
        QTest::newRow("unreadable")
                << 0 << false << false << (kRunning | bit(7))
                << safetyPath + QStringList {"safetyError 0x400", record + "400", "stop 0",
                                             kSafetyEvent};
        // The guard stopped the unit: its HV goes, the chain reads closed.
        QTest::newRow("closed again after the guard's stop")
                << kRunElements << true << true << (kRunning & ~bit(1)) << QStringList {"hvOk 1"};
    }
    void openSafetyCircuitTakesPrecedence()
    {
        QFETCH(int, elements);
        QFETCH(bool, readOk);
        QFETCH(bool, guardStopped);
        QFETCH(quint32, word);
        QFETCH(QStringList, calls);
        RecordingContext c;
        c.elements = elements;
        c.readOk = readOk;
        c.stopState = guardStopped ? eAppState::TestFinalizing : eAppState::None;
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning), hvState(word));
        QCOMPARE(c.calls, calls);
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().entries().filter("ignore HV-Unit errors"),
                 guardStopped ? QStringList()
                              : QStringList {"METHOD|Application|HVStateChanged|Detected open "
                                             "safety circuit, ignore HV-Unit errors!"});
    }

    // The whole course of an error with a breakdown edge, in order.
    void breakdownEdgeCourse()
    {
        RecordingContext c;
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning),
                       hvState(kRunning | bit(8) | bit(7)));
        QCOMPARE(c.calls,
                 (QStringList {"hvOk 0", "readSafety", "safetyOk 1", "result 5", "latch",
                               "updateFaultValues", kErrorEvent, "stat 1540", "stat 1544"}));
    }

    // A rejected result still sends the event and counts the breakdown, but
    // reads no fault values from the unit and keeps the word latched with
    // the result that stands.
    void rejectedResultReadsNoFaultValues()
    {
        RecordingContext c;
        c.acceptResult = false;
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning), hvState(kRunning | bit(8)));
        QVERIFY(!c.calls.contains("updateFaultValues"));
        QVERIFY(!c.calls.contains("latch"));
        QVERIFY(c.calls.contains("stat 1540"));
        QCOMPARE(c.events(), QStringList {kErrorEvent});
    }

    // In a decay test a breakdown is accepted: result 5 and the fault values,
    // no event.
    void decayBreakdownIsAcceptable()
    {
        RecordingContext c;
        c.mode = 32;
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning), hvState(kRunning | bit(8)));
        QCOMPARE(c.calls, (QStringList {"hvOk 1", "result 5", "updateFaultValues"}));
    }

    // A breakdown while the voltage ramps down stops at once; one that was
    // there before the soft stop (a test that burned) or in a decay test does
    // not.
    void breakdownInSoftStop_data()
    {
        QTest::addColumn<quint32>("old");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("calls");
        const quint32 rampDown = bit(0) | bit(1) | bit(3);
        QTest::newRow("new breakdown")
                << rampDown << 16
                << QStringList {"hvOk 0", "readSafety",        "safetyOk 1", "result 5",
                                "latch",  "updateFaultValues", kErrorEvent,  "stat 1540"};
        QTest::newRow("burned before") << (rampDown | bit(8)) << 16 << QStringList {"hvOk 1"};
        QTest::newRow("decay") << rampDown << 32
                               << QStringList {"hvOk 1", "result 5", "updateFaultValues"};
    }
    void breakdownInSoftStop()
    {
        QFETCH(quint32, old);
        QFETCH(int, mode);
        QFETCH(QStringList, calls);
        RecordingContext c;
        c.mode = mode;
        const quint32 rampDown = bit(0) | bit(1) | bit(3);
        hvStateChanged(c, eAppState::TestSoftStop, hvState(old), hvState(rampDown | bit(8)));
        QCOMPARE(c.calls, calls);
    }

    // After a stop the device made of the test, the unit's words are judged
    // by the state the stop leads to until the state machine is there: the
    // operator's or a client's soft stop stays soft (the run and the HV
    // falling are its doing), a full stop is no fault of the unit; a fault
    // the soft stop does not explain still ends the test, as the link stops
    // the unit on it.
    void deviceStopJudgedByItsState_data()
    {
        QTest::addColumn<eAppState>("stopLeadsTo");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<QStringList>("events");
        using S = eAppState;
        const quint32 rampDown = bit(0) | bit(1) | bit(3);
        QTest::newRow("soft stop, run ended") << S::TestSoftStop << rampDown << QStringList();
        QTest::newRow("soft stop, HV gone") << S::TestSoftStop << bit(0) << QStringList();
        QTest::newRow("soft stop, overcurrent")
                << S::TestSoftStop << (rampDown | bit(7)) << QStringList {kErrorEvent};
        QTest::newRow("soft stop, breakdown")
                << S::TestSoftStop << (rampDown | bit(8)) << QStringList {kErrorEvent};
        QTest::newRow("full stop, HV gone") << S::TestFinalizing << bit(0) << QStringList();
        QTest::newRow("full stop, breakdown")
                << S::TestFinalizing << (kRunning | bit(8)) << QStringList();
        QTest::newRow("no stop, run ended") << S::None << rampDown << QStringList {kErrorEvent};
    }
    void deviceStopJudgedByItsState()
    {
        QFETCH(eAppState, stopLeadsTo);
        QFETCH(quint32, word);
        QFETCH(QStringList, events);
        RecordingContext c;
        c.stopState = stopLeadsTo;
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning), hvState(word));
        QCOMPARE(c.events(), events);
        QCOMPARE(c.calls.first(), QStringLiteral("hvOk %1").arg(events.isEmpty()));
        // Once the machine is past the stop's state, its own rules judge.
        QCOMPARE(judgedState(eAppState::TestFinalizing, stopLeadsTo), eAppState::TestFinalizing);
        QCOMPARE(judgedState(eAppState::TestFinished, stopLeadsTo), eAppState::TestFinished);
    }

    // The HV-unit link stops the unit at once on a word (a fault bit rising
    // that haltingEdges names, or HV, a load detection or a run that
    // allowedHVBits does not allow) exactly when the supervision ends the
    // test on it as the unit's fault, in every state of a test up to its
    // soft stop, every mode with a rule of its own and every burn mode, for
    // each bit rising from the word the state shows: the two never differ
    // on a word, a breakdown in the soft stop among them. (From
    // TestFinalizing on the test's own stop is on its way: the link repeats
    // it on a new fault, and there is no test left for the supervision to
    // end.)
    void linkAndSupervisionAgree()
    {
        using S = eAppState;
        const quint32 ready = bit(0);
        const quint32 armed = ready | bit(1);
        const QList<QPair<S, quint32>> states {
                {S::InitTest, ready},
                {S::WaitHVFree, ready},
                {S::WaitExtEmergOff, ready},
                {S::WaitConfirmOn, ready},
                {S::WaitHVOn, ready},
                {S::WaitLoadDetect, armed | bit(2)},
                {S::WaitForEffTestParameters, armed | bit(3)},
                {S::WaitForConfirmation, armed | bit(3)},
                {S::TestReadyToRun, armed | bit(3)},
                {S::TestRunning, kRunning},
                {S::TestBurning, kRunning | bit(8)},
                {S::TestSoftStop, kRunning},
        };
        // VlfRect, VlfCosRect, DAC, SheathTest, VlfWavor, Decay.
        const int modes[] = {16, 17, 19, 20, 21, 32};
        const int burnModes[] = {burnmode::Off, burnmode::CurrentLimiter, burnmode::Development};
        for (const auto &[state, shown] : states) {
            for (int mode : modes) {
                for (int burn : burnModes) {
                    for (int b = 1; b <= 19; ++b) {
                        if (shown & bit(b))
                            continue;
                        const quint32 now = shown | bit(b);
                        const bool linkStops = (bit(b) & haltingEdges(state, mode, burn)) ||
                                               (now & HVStateWord::HVBits & ~allowedHVBits(state));
                        const WordVerdict verdict =
                                judgeWord(state, hvState(shown), hvState(now), mode, burn);
                        QVERIFY2(linkStops == (verdict == WordVerdict::EndsTest),
                                 qPrintable(QStringLiteral("%1, mode %2, burn %3, bit %4: the "
                                                           "link %5, the supervision %6")
                                                    .arg(appStateName(int(state)))
                                                    .arg(mode)
                                                    .arg(burn)
                                                    .arg(b)
                                                    .arg(linkStops ? "stops" : "goes on")
                                                    .arg(int(verdict))));
                    }
                }
            }
        }
    }

    // With the burn-current limiter a breakdown or an output offset while the
    // test runs becomes a breakdown to burn.
    void burnRules_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<int>("burn");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<quint32>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("event");

        using S = eAppState;
        QTest::newRow("breakdown, limiter on")
                << S::TestRunning << 2 << false << bit(8) << 5 << kBreakdownEvent;
        QTest::newRow("offset, limiter on")
                << S::TestRunning << 2 << false << bit(13) << 5 << kBreakdownEvent;
        QTest::newRow("offset, limiter on, debug")
                << S::TestRunning << 2 << true << bit(13) << 20 << kBreakdownEvent;
        QTest::newRow("breakdown, limiter off")
                << S::TestRunning << 1 << false << bit(8) << 5 << kErrorEvent;
        QTest::newRow("offset, limiter off")
                << S::TestRunning << 0 << false << bit(13) << 20 << kErrorEvent;
        QTest::newRow("overcurrent, limiter on")
                << S::TestRunning << 2 << false << bit(7) << 6 << kErrorEvent;
        QTest::newRow("breakdown while ready to run")
                << S::TestReadyToRun << 2 << false << bit(8) << 5 << kErrorEvent;
        QTest::newRow("burning, overcurrent")
                << S::TestBurning << 2 << false << bit(7) << 6 << kErrorEvent;
    }

    void burnRules()
    {
        QFETCH(eAppState, state);
        QFETCH(int, burn);
        QFETCH(bool, debug);
        QFETCH(quint32, fault);
        QFETCH(int, result);
        QFETCH(QString, event);
        RecordingContext c;
        c.burn = burn;
        c.debug = debug;
        hvStateChanged(c, state, hvState(kRunning), hvState(kRunning | fault));
        QCOMPARE(c.calls.filter(QRegularExpression("^result ")),
                 QStringList {QStringLiteral("result %1").arg(result)});
        QCOMPARE(c.events(), QStringList {event});
    }

    // A re-evaluation with the same record as old and new counts nothing and
    // sees no edge, but still sets a result and reports the error.
    void reevaluationWithoutEdges()
    {
        RecordingContext c;
        c.testActive = false;
        const stHVUnitState s = hvState(bit(0) | bit(13));
        hvStateChanged(c, eAppState::Idle, s, s);
        QCOMPARE(c.calls, (QStringList {"hvOk 0", "readSafety", "safetyOk 1", "result 20", "latch",
                                        kErrorEvent}));
    }

    // Without a breakdown edge the fault time is taken from the last sample,
    // once, while a test is active.
    void faultTimeFromTheLastSample_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("alreadySet");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QStringList>("written");

        QTest::newRow("sample with time stamp")
                << true << false << true << QStringList {"fault 4200 -1"};
        QTest::newRow("sample without time stamp")
                << true << false << false << QStringList {"fault 0 -1"};
        QTest::newRow("already set") << true << true << true << QStringList {};
        QTest::newRow("no test active") << false << false << true << QStringList {};
    }

    void faultTimeFromTheLastSample()
    {
        QFETCH(bool, active);
        QFETCH(bool, alreadySet);
        QFETCH(bool, stamped);
        QFETCH(QStringList, written);
        RecordingContext c;
        c.testActive = active;
        if (alreadySet)
            c.fault.faultTime = 100;
        c.last.elapsedTime = 4200;
        if (stamped)
            c.last.timeStamp = QDateTime::currentDateTime();
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning), hvState(kRunning | bit(9)));
        QCOMPARE(c.calls.filter(QRegularExpression("^fault ")), written);
        QCOMPARE(c.events(), QStringList {kErrorEvent});
    }

    // Only a 62 kV unit reads its source status, for result 24 or when the
    // state word is shown; a failed read is logged and changes nothing else.
    void sourceStatusOn62kVUnits_data()
    {
        QTest::addColumn<int>("maxKV");
        QTest::addColumn<bool>("showStateword");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("reads");

        QTest::newRow("62 kV, hv generation off") << 62 << false << bit(0) << true;
        QTest::newRow("62 kV, state word shown") << 62 << true << (kRunning | bit(7)) << true;
        QTest::newRow("62 kV, other result") << 62 << false << (kRunning | bit(7)) << false;
        QTest::newRow("45 kV, hv generation off") << 45 << true << bit(0) << false;
    }

    void sourceStatusOn62kVUnits()
    {
        QFETCH(int, maxKV);
        QFETCH(bool, showStateword);
        QFETCH(quint32, word);
        QFETCH(bool, reads);
        RecordingContext c;
        c.maxKV = maxKV;
        c.showStateword = showStateword;
        c.sourceReadOk = false;
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning), hvState(word));
        QCOMPARE(c.calls.contains("readSource"), reads);
        QCOMPARE(c.events(), QStringList {kErrorEvent});
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().entries().filter("HvSourceStatus").size(), reads ? 1 : 0);
    }

    // The polarity edge of a test-boost mode names the ignition pulse, or
    // that no test boost is connected.
    void polarityEdgeInTestBoostModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tbState");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("ready test boost")
                << 17 << 2 << QStringList {"MEAS|Application|HVStateChanged|TBIgnitionPulse: 1"};
        QTest::newRow("no test boost")
                << 19 << 0
                << QStringList {"MEAS|Application|HVStateChanged|Testboost: NotConnected"};
        QTest::newRow("not a test-boost mode") << 16 << 2 << QStringList {};
    }

    void polarityEdgeInTestBoostModes()
    {
        QFETCH(int, mode);
        QFETCH(int, tbState);
        QFETCH(QStringList, logged);
        RecordingContext c;
        c.mode = mode;
        c.tbState.state = tbState;
        c.tbInfo.ignitionPulseType = 1;
        hvStateChanged(c, eAppState::TestRunning, hvState(kRunning), hvState(kRunning | bit(17)));
        QCOMPARE(c.statistics(), QStringList {"stat 1549"});
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().entries().filter("|HVStateChanged|"), logged);
    }

    // A change of the application state, in the order of its effects; the
    // plausibility flags are judged in the new state with the driver as just
    // switched.
    void applicationStateChange_data()
    {
        QTest::addColumn<eAppState>("old");
        QTest::addColumn<eAppState>("now");
        QTest::addColumn<bool>("testActive");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("comError");
        QTest::addColumn<QStringList>("calls");

        using S = eAppState;
        const QStringList idleEnd {"driver 0", "idleChecks 1", "extPort 1", "safetyOk 1", "hvOk 1"};
        QTest::newRow("start-up ends") << S::Starting << S::Idle << false << false << 1u << false
                                       << QStringList {"startupFinished", "reevaluate"} + idleEnd;
        QTest::newRow("idle after a test resets the result")
                << S::TestFinished << S::Idle << false << false << 1u << false
                << QStringList {"driver 0",  "idleChecks 1", "resetResult",
                                "extPort 1", "safetyOk 1",   "hvOk 1"};
        QTest::newRow("error over, offset still there")
                << S::HVUnitError << S::Idle << false << false << (1u | bit(13)) << false
                << QStringList {"reevaluate", "driver 0",   "idleChecks 1",
                                "extPort 1",  "safetyOk 1", "hvOk 0"};
        QTest::newRow("error over, clean")
                << S::HVUnitError << S::Idle << false << false << 1u << false << idleEnd;
        QTest::newRow("error over, link lost")
                << S::HVUnitError << S::Idle << false << false << (1u | bit(13)) << true
                << QStringList {"reevaluate", "driver 0",   "idleChecks 1",
                                "extPort 1",  "safetyOk 1", "hvOk 0"};
        // However the finished test is left, a reboot of the unit meanwhile
        // is found in Idle.
        QTest::newRow("finished test timed out, unit rebooted")
                << S::TestFinished << S::Idle << false << true << (1u | bit(14)) << false
                << QStringList {"reevaluate", "driver 0",   "idleChecks 1", "resetResult",
                                "extPort 1",  "safetyOk 1", "hvOk 0"};
        // The unit still held HV, so the finished test led to the error in
        // place of Idle: judged as in Idle, the test's result reset first.
        QTest::newRow("finished test, HV still on")
                << S::TestFinished << S::HVUnitError << false << true << (1u | bit(1) | bit(6))
                << false << QStringList {"reevaluate", "driver 0",   "idleChecks 1", "resetResult",
                                         "extPort 0",  "safetyOk 1", "hvOk 0"};
        QTest::newRow("error reported late, already gone")
                << S::Idle << S::HVUnitError << false << false << 1u << false
                << QStringList {"reevaluate", "driver 0",   "idleChecks 1",
                                "extPort 0",  "safetyOk 1", "hvOk 1"};
        QTest::newRow("error still there")
                << S::Idle << S::HVUnitError << false << false << (1u | bit(7)) << false
                << QStringList {"driver 0", "idleChecks 1", "extPort 0", "safetyOk 1", "hvOk 0"};
        QTest::newRow("update starts") << S::Idle << S::Updating << false << false << 1u << false
                                       << QStringList {"incoming 0", "driver 0",   "idleChecks 1",
                                                       "extPort 0",  "safetyOk 1", "hvOk 1"};
        QTest::newRow("remote update starts")
                << S::Idle << S::Updating << false << true << 1u << false
                << QStringList {"driver 0", "idleChecks 1", "extPort 0", "safetyOk 1", "hvOk 1"};
        QTest::newRow("update over")
                << S::Updating << S::Idle << false << false << 1u << false
                << QStringList {"incoming 1", "driver 0",   "idleChecks 1", "resetResult",
                                "extPort 1",  "safetyOk 1", "hvOk 1"};
        QTest::newRow("test starts")
                << S::Idle << S::InitTest << true << false << 1u << false
                << QStringList {"driver 1", "idleChecks 0", "extPort 0", "safetyOk 1", "hvOk 1"};
        QTest::newRow("hv on needs the driver on")
                << S::WaitConfirmOn << S::WaitHVOn << true << false << 1u << false
                << QStringList {"driver 1", "idleChecks 0", "extPort 0", "safetyOk 1", "hvOk 1"};
    }

    void applicationStateChange()
    {
        QFETCH(eAppState, old);
        QFETCH(eAppState, now);
        QFETCH(bool, testActive);
        QFETCH(bool, remote);
        QFETCH(quint32, word);
        QFETCH(bool, comError);
        QFETCH(QStringList, calls);
        RecordingContext c;
        c.testActive = testActive;
        c.remote = remote;
        c.driver = !testActive;
        c.current = hvState(word, comError);
        supervision::appStateChanged(c, old, now);
        QCOMPARE(c.calls, calls);
    }

    // Outside a test: HV on is an error, a reboot asks for the start-up, and
    // the error state is left once the unit's state is acceptable again and
    // the link has confirmed HV off.
    void stateWordsOutsideATest_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("hvOffConfirmed");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("results");

        using S = eAppState;
        using E = eAppEvent;
        const auto event = [](E e) { return QStringLiteral("event %1").arg(int(e)); };
        QTest::newRow("idle, hv on after a lost stop")
                << S::Idle << (bit(0) | bit(1) | bit(2) | bit(18)) << false
                << QStringList {kErrorEvent} << QStringList {"result 11"};
        QTest::newRow("idle, test running")
                << S::Idle << (bit(0) | bit(1) | bit(3)) << false << QStringList {kErrorEvent}
                << QStringList {"result 21"};
        QTest::newRow("idle, unit rebooted")
                << S::Idle << (bit(0) | bit(14)) << true
                << QStringList {event(E::HVUnitRebootDetected)} << QStringList {"result 25"};
        QTest::newRow("error state, error gone")
                << S::HVUnitError << bit(0) << true << QStringList {event(E::HVUnitInitialized)}
                << QStringList {};
        // Words without HV that the link has not confirmed yet (a moment's
        // drop of the HV bit, a late answer) leave the error state alone.
        QTest::newRow("error state, error gone, HV off not confirmed")
                << S::HVUnitError << bit(0) << false << QStringList {} << QStringList {};
        QTest::newRow("error state, error still there")
                << S::HVUnitError << (bit(0) | bit(7)) << true << QStringList {kErrorEvent}
                << QStringList {"result 6"};
        QTest::newRow("finished test, hv on")
                << S::TestFinished << (bit(0) | bit(1) | bit(3) | bit(6)) << false
                << QStringList {kErrorEvent} << QStringList {"result 14"};
    }

    void stateWordsOutsideATest()
    {
        QFETCH(eAppState, state);
        QFETCH(quint32, word);
        QFETCH(bool, hvOffConfirmed);
        QFETCH(QStringList, events);
        QFETCH(QStringList, results);
        RecordingContext c;
        c.testActive = false;
        stHVUnitState now = hvState(word);
        now.hvOffConfirmed = hvOffConfirmed;
        hvStateChanged(c, state, hvState(bit(0)), now);
        QCOMPARE(c.events(), events);
        QCOMPARE(c.calls.filter(QRegularExpression("^result ")), results);
    }

    // Without an ext-port manager nothing is switched there.
    void noExtPortManager()
    {
        RecordingContext c;
        c.extPortManager = false;
        c.testActive = false;
        supervision::appStateChanged(c, eAppState::TestFinished, eAppState::Idle);
        QVERIFY(c.calls.filter(QRegularExpression("^extPort")).isEmpty());
    }

    void smallMappings()
    {
        QCOMPARE(testFinishedEvent(25), eAppEvent::HVUnitRebootDetected);
        for (int result : {0, 1, 5, 24, 26, 36})
            QCOMPARE(testFinishedEvent(result), eAppEvent::TestResultConfirmed);
        QCOMPARE(testBoostErrorResult(1), 29);
        QCOMPARE(testBoostErrorResult(2), 30);
        QCOMPARE(testBoostErrorResult(3), 31);
        QCOMPARE(testBoostErrorResult(4), 0);
        QCOMPARE(testBoostErrorResult(0), 0);
    }

    void typeTextBounded()
    {
        stHVIdentification id;
        std::memset(id.typeName, 'A', sizeof id.typeName); // no terminating NUL
        QCOMPARE(hvTypeText(id), QString(20, QLatin1Char('A')));
        std::strcpy(id.typeName, "VLF 45");
        QCOMPARE(hvTypeText(id), QStringLiteral("VLF 45"));
        id.typeName[0] = '\0';
        QCOMPARE(hvTypeText(id), QString());
    }

    void lastOperatingModeRestored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("mode");
        QTest::newRow("number and name") << "17|VlfCosRect" << true << 17;
        QTest::newRow("invisible mode") << "17|VlfCosRect" << false << 0;
        QTest::newRow("another mode's name") << "17|DC" << true << 0;
        QTest::newRow("number alone") << "17" << true << 0;
        QTest::newRow("three parts") << "17|VlfCosRect|x" << true << 0;
        QTest::newRow("empty") << "" << true << 0;
        QTest::newRow("separator alone") << "|" << true << 0;
        QTest::newRow("not a number") << "x17|VlfCosRect" << true << 0;
        QTest::newRow("negative") << "-17|VlfCosRect" << true << 0;
        QTest::newRow("name case differs") << "17|vlfcosrect" << true << 0;
        QTest::newRow("beyond int") << "4294967313|VlfCosRect" << true << 0;
    }

    void lastOperatingModeRestored()
    {
        QFETCH(QString, stored);
        QFETCH(bool, visible);
        QFETCH(int, mode);
        const auto isVisible = [visible](int m) { return visible && m == 17; };
        const auto name = [](int m) {
            return m == 17 ? QStringLiteral("VlfCosRect") : QStringLiteral("DC");
        };
        QCOMPARE(lastOperatingMode(stored, isVisible, name), mode);
    }

    // An opening in a test stops the unit at once, before the event that
    // ends the test: the stop does not wait for the test sequence, which
    // may be busy in an exchange with the unit. Its cause, with the chain
    // as the supervision saw it, is recorded before it goes out (the
    // stopped unit's answers may come before the event ends the test).
    // Outside a test no HV can be on, and no stop is sent.
    void safetyOpeningStopsAtOnce_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<QStringList>("calls");
        using S = eAppState;
        const QString opened = QStringLiteral("safetyError 0x%1").arg(kRunElements & ~0x2, 0, 16);
        const QString record = QStringLiteral("record %1 0x%2")
                                       .arg(int(eAppEvent::TestCanceledSafety))
                                       .arg(kRunElements & ~0x2, 0, 16);
        const QStringList stopped {"safetyOk 0", opened, record, "stop 0", kSafetyEvent};
        const QStringList reported {"safetyOk 0", opened, kSafetyEvent};
        QTest::newRow("before the arming") << S::WaitHVFree << stopped;
        QTest::newRow("arming") << S::WaitHVOn << stopped;
        QTest::newRow("running") << S::TestRunning << stopped;
        QTest::newRow("soft stop") << S::TestSoftStop << stopped;
        QTest::newRow("idle") << S::Idle << reported;
    }
    void safetyOpeningStopsAtOnce()
    {
        QFETCH(eAppState, state);
        QFETCH(QStringList, calls);
        RecordingContext c;
        c.mode = 16;
        c.elements = kRunElements & ~0x2; // emergency off pressed
        QVERIFY(!safetyCircuitChanged(c, state));
        QCOMPARE(c.calls, calls);
    }

    // The event that ends the test, and with it the unit's stop, goes before
    // any count: each count is a write to the settings database, and a busy
    // disk held one for seconds while the unit that had been silent was back
    // with its HV.
    void eventBeforeTheCounts_data()
    {
        QTest::addColumn<eAppState>("state");
        QTest::addColumn<quint32>("oldWord");
        QTest::addColumn<quint32>("newWord");
        QTest::addColumn<bool>("comError");
        QTest::addColumn<QString>("event");
        using S = eAppState;
        const quint32 ready = bit(0) | bit(1) | bit(3);
        QTest::newRow("link lost, ready to run")
                << S::TestReadyToRun << ready << ready << true << kErrorEvent;
        QTest::newRow("breakdown")
                << S::TestRunning << kRunning << (kRunning | bit(8)) << false << kErrorEvent;
        QTest::newRow("overcurrent")
                << S::TestRunning << kRunning << (kRunning | bit(7)) << false << kErrorEvent;
        QTest::newRow("restarted in Idle")
                << S::Idle << 1u << (1u | bit(14)) << false
                << QStringLiteral("event %1").arg(int(eAppEvent::HVUnitRebootDetected));
    }
    void eventBeforeTheCounts()
    {
        QFETCH(eAppState, state);
        QFETCH(quint32, oldWord);
        QFETCH(quint32, newWord);
        QFETCH(bool, comError);
        QFETCH(QString, event);
        RecordingContext c;
        hvStateChanged(c, state, hvState(oldWord), hvState(newWord, comError));
        QCOMPARE(c.events(), QStringList {event});
        QVERIFY2(!c.statistics().isEmpty(), qPrintable(c.calls.join(", ")));
        QVERIFY2(c.calls.indexOf(event) < c.calls.indexOf(c.statistics().first()),
                 qPrintable(c.calls.join(", ")));
    }

    // A change that leaves the circuit unacceptable is reported each time,
    // in any state; an acceptable one only stores the answer.
    void safetyCircuitChange()
    {
        RecordingContext c;
        c.mode = 16;
        c.elements = 0x1F;
        QVERIFY(!safetyCircuitChanged(c, eAppState::Idle));
        QVERIFY(!safetyCircuitChanged(c, eAppState::Idle));
        QCOMPARE(c.calls, (QStringList {"safetyOk 0", "safetyError 0x1f", kSafetyEvent,
                                        "safetyOk 0", "safetyError 0x1f", kSafetyEvent}));
        c.calls.clear();
        c.mode = 0;
        QVERIFY(safetyCircuitChanged(c, eAppState::Idle));
        QCOMPARE(c.calls, QStringList {"safetyOk 1"});
    }
};

QTEST_GUILESS_MAIN(TestSupervision)
#include "tst_supervision.moc"
