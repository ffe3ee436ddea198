#include "DataModelFixture.h"
#include "DeviceReady.h"
#include "SystemHelpers.h"
#include "SystemInfoVLF.h"
#include "TestData.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(StartRefusal)

using namespace TestControl;

namespace {

QList<eAppEvent> events(const QSignalSpy &spy)
{
    QList<eAppEvent> list;
    for (const QList<QVariant> &args : spy)
        list << args.at(0).value<eAppEvent>();
    return list;
}

// Words as the link numbers them, written "bits@order/asked": the set bits
// joined by dots, the place in the order of reading and the load detections
// asked for before the word, e.g. "0.1.2@3/1".
QList<stHVUnitState> numberedWords(const QString &text)
{
    QList<stHVUnitState> list;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QRegularExpression(QStringLiteral("[@/]")));
        quint32 bits = 0;
        for (const QString &bit : parts.value(0).split(QLatin1Char('.'), Qt::SkipEmptyParts))
            bits |= 1u << bit.toInt();
        stHVUnitState state = stHVUnitState::fromStateWord(bits);
        state.hvOffConfirmed = !(bits & HVStateWord::HVBits);
        state.readOrder = parts.value(1).toULongLong();
        state.loadDetectionsAsked = parts.value(2).toULongLong();
        list << state;
    }
    return list;
}

} // namespace

class TestDataModell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }
    void init() { LogCapture::instance().clear(); }
    // A row that noted an install waiting for its reboot leaves the next ready.
    void cleanup() { clearInstallAwaitingReboot(); }

    void construction();
    void cancelResults_data();
    void cancelResults();
    void lateEventsNameNoResult();
    void everyTestBeginsWithoutResult_data();
    void everyTestBeginsWithoutResult();
    void resetIsNoResultOfATest();
    void startTestClosesTheErrorBitsBeforeTheMachineReacts();
    void unknownEventsAreDropped();
    void testTimeUpNominalVoltageRule_data();
    void testTimeUpNominalVoltageRule();
    void resultRefusals_data();
    void resultRefusals();
    void stateTimeoutResults_data();
    void stateTimeoutResults();
    void remoteTakeover();
    void resultFixedByTheFirstEnd();
    void safetyStopNamesItsCause_data();
    void safetyStopNamesItsCause();
    void deviceStopNamesItsCause_data();
    void deviceStopNamesItsCause();
    void controlEndedWhileRunning();
    void staleHVUnitErrorOutsideATest();
    void stateWordEdges();
    void stateWordEdgesInReadOrder_data();
    void stateWordEdgesInReadOrder();
    void abortByTheUnitOncePerRisingEdge();
    void communicationErrorEdges();
    void startTestPassesTheInterlock_data();
    void startTestPassesTheInterlock();
    void readyIsOneRule_data();
    void readyIsOneRule();
    void communicationErrorDuringTestKeepsMode_data();
    void communicationErrorDuringTestKeepsMode();
    void concurrentPollsNeitherDuplicateNorLoseEdges();
    void concurrentComErrorChangesAlternate();
    void safetyCircuitEdges();
    void decayModeAnnouncesEveryHeldState();
    void testBoostState();
    void identificationReachesSettingsAndStore();
    void hvUnitParameters();
    void faultValuesInDecay();
    void accessorRules();
};

void TestDataModell::construction()
{
    DataModelFixture f;
    DataModell &dm = f.dm();
    const SystemFunctions *functions = dm.getSystemFunctions();
    QVERIFY(!functions->isEnabled(SystemFunctions::Data));
    QVERIFY(!functions->isEnabled(SystemFunctions::Brightness));
    QVERIFY(functions->isEnabled(SystemFunctions::ExportConfiguration));
    QVERIFY(functions->isEnabled(SystemFunctions::CalibrationMode));
    QCOMPARE(dm.testBoost()->getTestBoostInfo().minVoltage, 3000000);
    QCOMPARE(dm.testBoost()->getTestBoostInfo().maxVoltage, 40000000);
    QCOMPARE(dm.testBoost()->getTestBoostState(), stTBState());
    QVERIFY(dm.getSystemInfoVLF());
    QCOMPARE(dm.getStatemachine()->parent(), &dm);
    for (const char *name :
         {"QPair<QString,QString>", "stTestTime", "TanDelta::evaluation::eInsulationType",
          "TanDelta::evaluation::eEvalCriterions", "QList<eHVUnitParamType>", "eVoltageRampMode"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    QVERIFY(!f.config.has(QStringLiteral("/Settings/NRPServer")));
    QCOMPARE(f.config.value(QStringLiteral("/Settings/NRPClosePanicLevel")).toLongLong(), 1LL);
}

void TestDataModell::cancelResults_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("safetyBits");
    QTest::addColumn<int>("result");

    const int aborted = int(eAppEvent::TestAborted);
    const int user = int(eAppEvent::TestCanceledUser);
    const int safety = int(eAppEvent::TestCanceledSafety);
    QTest::newRow("abort") << aborted << 1023 << 2;
    QTest::newRow("user cancel") << user << 1023 << 2;
    QTest::newRow("safety, chain closed") << safety << 1023 << 4;
    QTest::newRow("safety, HvOff open") << safety << 0x37F << 2;
    QTest::newRow("safety, HvOn open") << safety << 0x1FF << 2;
    QTest::newRow("safety, ExtEmergencyOff open") << safety << 0x0FF << 4;
    QTest::newRow("safety, HV clearance open") << safety << 0x3BF << 4;
}

void TestDataModell::cancelResults()
{
    QFETCH(int, event);
    QFETCH(int, safetyBits);
    QFETCH(int, result);
    DataModelFixture f;
    f.toWaitHVOn();
    f.dm().setSafetyCircuitState(safetyBits);
    f.dm().receiveAppEvent(eAppEvent(event));
    QCOMPARE(f.dm().getTestResult(), result);
}

// A cancel, an abort or an opening after the test has ended (a client's
// STOP that comes late, an element opened in Idle) names no result: the
// ended test keeps its own, logged once, and Idle stays without one.
void TestDataModell::lateEventsNameNoResult()
{
    DataModelFixture f;
    f.toWaitHVOn();
    f.send({eAppEvent::HVActive, eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified,
            eAppEvent::TestRun, eAppEvent::TestCanceledUser, eAppEvent::SoftStopFinished,
            eAppEvent::TestFinalized, eAppEvent::HistoryReady});
    QCOMPARE(f.dm().getAppState(), eAppState::TestFinished);
    QCOMPARE(f.dm().getTestResult(), 2);
    const auto stored = [] {
        return logLines(QStringLiteral("TestData")).filter(QStringLiteral("setTestResult old:"));
    };
    const QStringList once = stored();
    QCOMPARE(once.size(), 1);
    f.send({eAppEvent::TestCanceledUser, eAppEvent::TestAborted});
    f.send({eAppEvent::TestResultConfirmed});
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    f.dm().resetTestResult();
    f.dm().setSafetyCircuitState(0x1);
    f.send({eAppEvent::TestCanceledUser, eAppEvent::TestAborted, eAppEvent::TestCanceledSafety});
    QCOMPARE(f.dm().getTestResult(), 0);
    QCOMPARE(stored().filter(QRegularExpression(QStringLiteral("new: [1-9]"))), once);
}

// Every test begins with no result and no fault values or latched word of
// an earlier one: not the time-out that a rule keeps within its test, not
// a fault the unit reported while the device was idle. The next test's own
// cause is then taken.
void TestDataModell::everyTestBeginsWithoutResult_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("inIdle"); // left in Idle, else by the last test
    QTest::newRow("HV generator not started") << 22 << false;
    QTest::newRow("abort by the unit, idle") << 36 << true;
    QTest::newRow("output offset, idle") << 20 << true;
}

void TestDataModell::everyTestBeginsWithoutResult()
{
    QFETCH(int, left);
    QFETCH(bool, inIdle);
    DataModelFixture f;
    if (inIdle) {
        f.toIdle();
        f.ensureMode();
        QVERIFY(f.dm().setTestResult(left));
    } else {
        f.toWaitHVOn();
        emit f.dm().getStatemachine()->stateTimeout(eAppState::WaitHVOn);
        f.send({eAppEvent::StateTimeout, eAppEvent::TestFinalized, eAppEvent::HistoryReady,
                eAppEvent::TestResultConfirmed});
        QCOMPARE(f.dm().getAppState(), eAppState::Idle);
        // The rule that keeps it within its test still refuses a plain 0.
        QVERIFY(!f.dm().setTestResult(0));
    }
    QCOMPARE(f.dm().getTestResult(), left);
    stFaultValues fault;
    fault.faultTime = 1200;
    fault.faultVoltage = 30000000;
    f.dm().setFaultValues(fault);
    f.dm().setHVUnitState(word({0, 13}));
    f.dm().hvUnitStateHolder()->latchHVUnitState();
    f.dm().setHVUnitState(word({0}));
    QVERIFY(f.dm().hvUnitStateHolder()->getLatchedHVUnitState().stateWord != 0);

    int atStart = -1;
    connect(f.model.get(), &DataModell::appStateChanged, this, [&](eAppState, eAppState now) {
        if (now == eAppState::InitTest)
            atStart = f.dm().getTestResult();
    });
    f.send({eAppEvent::StartTest});
    QCOMPARE(f.dm().getAppState(), eAppState::InitTest);
    QCOMPARE(atStart, 0);
    QCOMPARE(f.dm().getTestData()->getFaultValues().faultTime, stFaultValues().faultTime);
    QCOMPARE(f.dm().getTestData()->getFaultValues().faultVoltage, stFaultValues().faultVoltage);
    QCOMPARE(f.dm().hvUnitStateHolder()->getLatchedHVUnitState().stateWord, 0u);
    // The test's own cause: the operator's cancel.
    f.send({eAppEvent::TestInitSuccess, eAppEvent::TestCanceledUser});
    QCOMPARE(f.dm().getTestResult(), 2);
}

// The way to Idle clears what a rule keeps within its test (the HV
// generator not started gives way only to a cancel). A reset that comes
// once the next test is under way (the GUI thread heard of Idle late) leaves
// that test's result alone, and the program's end keeps its result.
void TestDataModell::resetIsNoResultOfATest()
{
    DataModelFixture f;
    f.toWaitHVOn();
    emit f.dm().getStatemachine()->stateTimeout(eAppState::WaitHVOn);
    f.send({eAppEvent::StateTimeout, eAppEvent::TestFinalized, eAppEvent::HistoryReady,
            eAppEvent::TestResultConfirmed});
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    QCOMPARE(f.dm().getTestResult(), 22);
    QVERIFY(!f.dm().setTestResult(0));
    f.dm().resetTestResult();
    QCOMPARE(f.dm().getTestResult(), 0);

    f.send({eAppEvent::StartTest, eAppEvent::TestInitSuccess});
    QCOMPARE(f.dm().getAppState(), eAppState::WaitHVFree);
    QVERIFY(f.dm().setTestResult(23));
    f.dm().resetTestResult();
    QCOMPARE(f.dm().getTestResult(), 23);
    f.dm().fixResultAtProgramEnd(true);
    QVERIFY(f.dm().isTestResultClosed());
    f.send({eAppEvent::TestAborted, eAppEvent::HistoryReady, eAppEvent::TestResultConfirmed});
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    f.dm().resetTestResult();
    QCOMPARE(f.dm().getTestResult(), 23);
}

void TestDataModell::startTestClosesTheErrorBitsBeforeTheMachineReacts()
{
    DataModelFixture f;
    f.toIdle();
    f.ensureMode();
    int seen = -1;
    connect(f.model.get(), &DataModell::appStateChanged, this, [&](eAppState, eAppState now) {
        if (now == eAppState::InitTest)
            seen = f.dm().safetyCircuitHolder()->getSafetyCircuitErrorState();
    });
    f.send({eAppEvent::StartTest});
    QCOMPARE(seen, 1023);
    QVERIFY(!f.dm().hasSafetyCircuitError());
    f.dm().safetyCircuitHolder()->setSafetyCircuitErrorState(1023 & ~8);
    QVERIFY(f.dm().hasSafetyCircuitError());
}

void TestDataModell::unknownEventsAreDropped()
{
    DataModelFixture f;
    f.toIdle();
    QSignalSpy states(f.model.get(), &DataModell::appStateChanged);
    f.dm().receiveAppEvent(eAppEvent(99));
    f.dm().receiveAppEvent(eAppEvent(-1));
    QCOMPARE(states.count(), 0);
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    QCOMPARE(countLines(QStringLiteral("Application event 99 unknown, dropped"),
                        QStringLiteral("DataModell")),
             1);
    QCOMPARE(countLines(QStringLiteral("Application event -1 unknown, dropped"),
                        QStringLiteral("DataModell")),
             1);
}

void TestDataModell::testTimeUpNominalVoltageRule_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("nominalAtLoadDetection");
    QTest::addColumn<bool>("nominalWhileRunning");
    QTest::addColumn<bool>("bit13");
    QTest::addColumn<int>("result");

    QTest::newRow("unit does not report nominal") << 16 << false << false << true << 1;
    QTest::newRow("never reached, cos-rect") << 17 << true << false << false << 33;
    QTest::newRow("never reached") << 16 << true << false << false << 32;
    QTest::newRow("reached") << 16 << true << true << false << 1;
    QTest::newRow("reached, then bit 13") << 16 << true << true << true << 32;
}

void TestDataModell::testTimeUpNominalVoltageRule()
{
    QFETCH(int, mode);
    QFETCH(bool, nominalAtLoadDetection);
    QFETCH(bool, nominalWhileRunning);
    QFETCH(bool, bit13);
    QFETCH(int, result);

    DataModelFixture f;
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
    // The time-up of a running test (the words below raise no event there).
    f.toWaitHVOn();
    f.send({eAppEvent::HVActive, eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified,
            eAppEvent::TestRun});
    QCOMPARE(f.dm().getAppState(), eAppState::TestRunning);
    QSignalSpy nominal(f.model.get(), &DataModell::nominalVoltageReached);
    f.dm().setHVUnitState(word({0, 1, 2}));
    if (nominalAtLoadDetection)
        f.dm().setHVUnitState(word({0, 1, 2, 18}));
    f.dm().setHVUnitState(word({0, 1, 6}));
    if (nominalWhileRunning)
        f.dm().setHVUnitState(word({0, 1, 6, 18}));
    if (bit13)
        f.dm().setHVUnitState(word({0, 1, 6, 13}));
    QCOMPARE(f.dm().nominalVoltageAtLoadDetection(), nominalAtLoadDetection);
    QCOMPARE(nominal.isEmpty(), !nominalWhileRunning);
    f.dm().receiveAppEvent(eAppEvent::TestTimeUp);
    QCOMPARE(f.dm().getTestResult(), result);

    // A new load detection starts the flags afresh.
    f.dm().setHVUnitState(word({0, 1, 2}));
    QVERIFY(!f.dm().nominalVoltageAtLoadDetection());
    QVERIFY(!f.dm().nominalVoltageReachedOnce());
}

void TestDataModell::resultRefusals_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("next");
    QTest::addColumn<bool>("stored");

    QTest::newRow("breakdown keeps success out") << 5 << 1 << false;
    QTest::newRow("breakdown keeps cancel out") << 5 << 2 << false;
    QTest::newRow("breakdown again") << 5 << 5 << false;
    QTest::newRow("breakdown gives way to others") << 5 << 3 << true;
    QTest::newRow("offset keeps success out") << 20 << 1 << false;
    QTest::newRow("offset gives way to a reset") << 20 << 0 << true;
    QTest::newRow("abort by unit stays") << 36 << 2 << false;
    QTest::newRow("abort by unit reset") << 36 << 0 << true;
    QTest::newRow("HV not started, reset refused") << 22 << 0 << false;
    QTest::newRow("HV not started gives way to cancel") << 22 << 2 << true;
    QTest::newRow("success replaced") << 1 << 4 << true;
}

void TestDataModell::resultRefusals()
{
    QFETCH(int, current);
    QFETCH(int, next);
    QFETCH(bool, stored);
    DataModelFixture f;
    QVERIFY(f.dm().setTestResult(current));
    LogCapture::instance().clear();
    QCOMPARE(f.dm().setTestResult(next), stored);
    QCOMPARE(f.dm().getTestResult(), stored ? next : current);
    const QString line = QStringLiteral("8 DBG DataModell::setTestResult Result [#%1] -> [#%2] "
                                        "rejected!")
                                 .arg(current, 2, 10, QLatin1Char('0'))
                                 .arg(next, 2, 10, QLatin1Char('0'));
    QCOMPARE(logLines(QStringLiteral("DataModell")).contains(line), !stored);
}

void TestDataModell::stateTimeoutResults_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("warning");

    QTest::newRow("HV clearance") << int(eAppState::WaitHVFree) << 0
                                  << "Timeout while waiting for HV clearance";
    QTest::newRow("ext. emergency off") << int(eAppState::WaitExtEmergOff) << 0
                                        << "Timeout while waiting for External Emergency Off";
    QTest::newRow("HV on") << int(eAppState::WaitConfirmOn) << 0
                           << "Timeout while waiting for User HV-On";
    QTest::newRow("HV generator") << int(eAppState::WaitHVOn) << 22 << "";
    QTest::newRow("load detection") << int(eAppState::WaitLoadDetect) << 23 << "";
    QTest::newRow("confirmation") << int(eAppState::WaitForConfirmation) << 26 << "";
    QTest::newRow("effective parameters") << int(eAppState::WaitForEffTestParameters) << 26 << "";
    QTest::newRow("ready to run") << int(eAppState::TestReadyToRun) << 22 << "";
    QTest::newRow("burning keeps its result")
            << int(eAppState::TestBurning) << 7 << "SafetyTimeout while burning!";
    QTest::newRow("soft stop keeps its result") << int(eAppState::TestSoftStop) << 7 << "";
    QTest::newRow("finalizing") << int(eAppState::TestFinalizing) << 0 << "";
}

void TestDataModell::stateTimeoutResults()
{
    QFETCH(int, state);
    QFETCH(int, result);
    QFETCH(QString, warning);
    DataModelFixture f;
    stHVIdentification unit62kV = identification({16});
    unit62kV.maxVoltage = 44000000; // the 62 kV unit is named by its peak
    unit62kV.maxVoltagePeak = 62200000;
    f.dm().setHVIdentification(unit62kV);
    f.dm().setTestResult(7);
    LogCapture::instance().clear();
    QSignalSpy sourceStatus(f.model.get(), &DataModell::refreshHvSourceStatus);
    emit f.dm().getStatemachine()->stateTimeout(eAppState(state));
    QCOMPARE(f.dm().getTestResult(), result);
    if (!warning.isEmpty())
        QVERIFY(logLines().contains(QStringLiteral("3 WARN :: ") + warning));
    const bool counted = eAppState(state) == eAppState::WaitHVOn;
    QCOMPARE(f.statistics.size(), counted ? 1 : 0);
    QCOMPARE(sourceStatus.count(), counted ? 1 : 0); // a 62 kV unit's source is asked again
    if (counted)
        QCOMPARE(f.statistics.first(), qMakePair(int(DataModell::StatHVGeneratorsNotStarted), 1));
}

void TestDataModell::remoteTakeover()
{
    {
        // Outside a test the last result is cleared.
        DataModelFixture f;
        f.toIdle();
        f.dm().setTestResult(1);
        f.dm().editSettings().hvUnitControlFlag(0).apply();
        QSignalSpy remote(f.model.get(), &DataModell::remoteControlled);
        f.send({eAppEvent::RemoteControlled});
        QCOMPARE(f.dm().getTestResult(), 0);
        QVERIFY(f.dm().isRemoteControlled());
        QCOMPARE(f.dm().settingsView()->getHVUnitControlFlag(), 1);
        f.send({eAppEvent::RemoteControlled});
        QCOMPARE(remote.count(), 1);
        f.send({eAppEvent::LocalControlled});
        QCOMPARE(remote.count(), 2);
        QVERIFY(!f.dm().isRemoteControlled());
    }
    {
        // During a test it ends as cancelled by an operator, set before the
        // state machine leaves the state.
        DataModelFixture f;
        f.toWaitHVOn();
        int seen = -1;
        connect(f.model.get(), &DataModell::appStateChanged, this,
                [&](eAppState, eAppState) { seen = f.dm().getTestResult(); });
        f.send({eAppEvent::RemoteControlled});
        QCOMPARE(f.dm().getAppState(), eAppState::TestFinalizing);
        QCOMPARE(seen, 2);
    }
    {
        // A result the test already has stays.
        DataModelFixture f;
        f.toWaitHVOn();
        f.dm().setTestResult(23);
        f.send({eAppEvent::RemoteControlled});
        QCOMPARE(f.dm().getTestResult(), 23);
    }
}

// Whatever ends a test fixes its result: a later cancel, abort, safety
// opening, unit report or state timeout finds it fixed, until the device is
// back out of the test.
void TestDataModell::resultFixedByTheFirstEnd()
{
    DataModelFixture f;
    f.toWaitHVOn();
    f.send({eAppEvent::HVActive, eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified,
            eAppEvent::TestRun});
    QCOMPARE(f.dm().getAppState(), eAppState::TestRunning);
    f.send({eAppEvent::TestTimeUp});
    QCOMPARE(f.dm().getAppState(), eAppState::TestSoftStop);
    QCOMPARE(f.dm().getTestResult(), 1);

    f.send({eAppEvent::TestAborted, eAppEvent::TestCanceledUser, eAppEvent::TestCanceledSafety});
    QVERIFY(!f.dm().setTestResult(6));
    QCOMPARE(f.dm().getTestResult(), 1);
    QVERIFY(logLines(QStringLiteral("DataModell"))
                    .contains(QStringLiteral("8 DBG DataModell::setTestResult Result [#01] -> "
                                             "[#02] rejected!")));
    f.send({eAppEvent::SoftStopFinished});
    emit f.dm().getStatemachine()->stateTimeout(eAppState::TestFinalizing);
    f.send({eAppEvent::TestFinalized, eAppEvent::LocalControlled, eAppEvent::TestAborted,
            eAppEvent::HistoryReady});
    QCOMPARE(f.dm().getAppState(), eAppState::TestFinished);
    QCOMPARE(f.dm().getTestResult(), 1);
    QVERIFY(f.dm().setTestResult(1)); // the same result is held

    f.send({eAppEvent::TestResultConfirmed});
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    QVERIFY(f.dm().setTestResult(0));
    QCOMPARE(f.dm().getTestResult(), 0);
}

// The safety stop guard's stop is recorded before it goes out: it names the
// test's result (the safety circuit, or the operator's HV-off element), keeps
// its picture as the message's element against the supervision's later one,
// refuses what the stopped unit's answers would set (a load detection
// without outcome, the HV generator gone, a lost link) and ends the test,
// until the device is out of the test. Outside a test's course it is no
// cause.
void TestDataModell::safetyStopNamesItsCause_data()
{
    QTest::addColumn<int>("state"); // reached from WaitHVOn by these events
    QTest::addColumn<int>("elements");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("errorBits");
    QTest::addColumn<int>("end");
    const int emergencyOff = 0x1; // the chain reads on to element 1 only
    const int hvOnOpen = 0x1FF;   // the operator's HV-on released
    using S = eAppState;
    QTest::newRow("emergency off, load detection")
            << int(S::WaitLoadDetect) << emergencyOff << false << true << 4 << emergencyOff
            << int(S::TestFinalizing);
    QTest::newRow("unreadable, arming")
            << int(S::WaitHVOn) << 0 << true << true << 4 << 0x400 << int(S::TestFinalizing);
    QTest::newRow("HV-on released, running") << int(S::TestRunning) << hvOnOpen << false << true
                                             << 2 << hvOnOpen << int(S::TestFinalizing);
    QTest::newRow("idle") << int(S::Idle) << emergencyOff << false << false << 0 << 1023
                          << int(S::Idle);
}

void TestDataModell::safetyStopNamesItsCause()
{
    QFETCH(int, state);
    QFETCH(int, elements);
    QFETCH(bool, unreadable);
    QFETCH(bool, taken);
    QFETCH(int, result);
    QFETCH(int, errorBits);
    QFETCH(int, end);
    DataModelFixture f;
    if (eAppState(state) == eAppState::Idle) {
        f.toIdle();
        f.dm().safetyCircuitHolder()->setSafetyCircuitErrorState(1023);
    } else {
        f.toWaitHVOn();
    }
    if (state >= int(eAppState::WaitLoadDetect))
        f.send({eAppEvent::HVActive});
    if (state >= int(eAppState::TestRunning))
        f.send({eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified, eAppEvent::TestRun});
    QCOMPARE(int(f.dm().getAppState()), state);
    QSignalSpy sent(f.model.get(), &DataModell::sendAppEvent);

    QCOMPARE(f.dm().recordSafetyStop(elements, unreadable), taken);
    QCOMPARE(f.dm().getTestResult(), result);
    QCOMPARE(f.dm().safetyStopRecorded(), taken);
    QCOMPARE(events(sent),
             taken ? QList<eAppEvent> {eAppEvent::TestCanceledSafety} : QList<eAppEvent> {});
    QCOMPARE(int(f.dm().getAppState()), end);
    if (!taken)
        return;
    // The supervision, looking later at a chain closed again, and what the
    // stopped unit's answers would set.
    f.dm().setSafetyCircuitErrorState(1023);
    for (int later : {15, 24, 3, 22})
        QVERIFY(!f.dm().setTestResult(later));
    QCOMPARE(f.dm().getTestResult(), result);
    QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitErrorState(), errorBits);
    QVERIFY(logLines(QStringLiteral("DataModell"))
                    .contains(QStringLiteral("8 DBG DataModell::setTestResult Result [#%1] -> "
                                             "[#15] rejected: the safety stop named it")
                                      .arg(result, 2, 10, QLatin1Char('0'))));

    // Out of the test, the next one sets its own.
    f.send({eAppEvent::TestFinalized, eAppEvent::HistoryReady, eAppEvent::TestResultConfirmed});
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    QVERIFY(!f.dm().safetyStopRecorded());
    QVERIFY(f.dm().setTestResult(0));
    f.dm().setSafetyCircuitErrorState(0x3);
    QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitErrorState(), 0x3);
}

// A stop the device makes on the operator's or the client's cancel, or on
// the supervision's look at an open chain, is recorded before it goes out:
// what the stopped unit answers before the event ends the test (its run
// ended, its HV gone) is no cause of its own. A result named already stays.
void TestDataModell::deviceStopNamesItsCause_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("before"); // a result the test has already
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("leadsTo"); // the state the stop leads to
    using S = eAppState;
    using E = eAppEvent;
    const int emergencyOff = 0x1;
    const int full = int(S::TestFinalizing);
    QTest::newRow("client's abort, running")
            << int(S::TestRunning) << int(E::TestAborted) << 0 << 0 << true << 2 << full;
    QTest::newRow("client's cancel, running") << int(S::TestRunning) << int(E::TestCanceledUser)
                                              << 0 << 0 << true << 2 << int(S::TestSoftStop);
    QTest::newRow("operator's cancel, arming")
            << int(S::WaitHVOn) << int(E::TestCanceledUser) << 0 << 0 << true << 2 << full;
    QTest::newRow("supervision, chain open, running")
            << int(S::TestRunning) << int(E::TestCanceledSafety) << emergencyOff << 0 << true << 4
            << full;
    QTest::newRow("breakdown named first")
            << int(S::TestRunning) << int(E::TestAborted) << 0 << 5 << true << 5 << full;
    // The result rules decide as for the event: an opening is no cancel.
    QTest::newRow("breakdown named first, chain open")
            << int(S::TestRunning) << int(E::TestCanceledSafety) << emergencyOff << 5 << true << 4
            << full;
    QTest::newRow("idle") << int(S::Idle) << int(E::TestAborted) << 0 << 0 << false << 0
                          << int(S::None);
}

void TestDataModell::deviceStopNamesItsCause()
{
    QFETCH(int, state);
    QFETCH(int, event);
    QFETCH(int, elements);
    QFETCH(int, before);
    QFETCH(bool, taken);
    QFETCH(int, result);
    QFETCH(int, leadsTo);
    DataModelFixture f;
    if (eAppState(state) == eAppState::Idle) {
        f.toIdle();
    } else {
        f.toWaitHVOn();
        if (state >= int(eAppState::TestRunning))
            f.send({eAppEvent::HVActive, eAppEvent::LoadDetectSuccess,
                    eAppEvent::FrequencyUnmodified, eAppEvent::TestRun});
    }
    QCOMPARE(int(f.dm().getAppState()), state);
    if (before != 0)
        QVERIFY(f.dm().setTestResult(before));
    // The supervision names the chain it saw before it records its stop.
    if (eAppEvent(event) == eAppEvent::TestCanceledSafety)
        f.dm().setSafetyCircuitErrorState(elements);
    const int named = f.dm().safetyCircuitHolder()->getSafetyCircuitErrorState();

    QCOMPARE(f.dm().recordStop(eAppEvent(event), elements), taken);
    QCOMPARE(f.dm().getTestResult(), result);
    QVERIFY(!f.dm().safetyStopRecorded());
    // A stop closes the result, whether it named it or kept the one there
    // was: the stopped unit's answers are no cause.
    QCOMPARE(int(f.dm().stopLeadsTo()), leadsTo);
    QCOMPARE(f.dm().isTestResultClosed(), taken);
    if (taken)
        QVERIFY(!f.dm().setTestResult(24));
    if (!taken || before != 0)
        return;
    // Its later looks at the chain (closed again, the driver still off after
    // a failed read) leave the cause the stop named.
    f.dm().setSafetyCircuitErrorState(SafetyCircuitState::AllClosed);
    QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitErrorState(), named);
    // What the stopped unit's words would set (its run ended, its HV gone,
    // its link lost) is refused; the event's own result is taken again.
    for (int later : {21, 24, 3})
        QVERIFY(!f.dm().setTestResult(later));
    QVERIFY(logLines(QStringLiteral("DataModell"))
                    .contains(QStringLiteral("8 DBG DataModell::setTestResult Result [#%1] -> "
                                             "[#21] rejected: the device's stop named it")
                                      .arg(result, 2, 10, QLatin1Char('0'))));
    f.send({eAppEvent(event)});
    QCOMPARE(f.dm().getTestResult(), result);
    // The safety stop guard's stop after it (the emergency off pressed as
    // the test ends) keeps the result the first stop named.
    if (f.dm().recordSafetyStop(0x1, false))
        QCOMPARE(f.dm().getTestResult(), result);
    QVERIFY(!f.dm().safetyStopRecorded());

    // Out of the test, the next one sets its own.
    const eAppState end = f.dm().getAppState();
    if (end == eAppState::TestSoftStop)
        f.send({eAppEvent::SoftStopFinished});
    f.send({eAppEvent::TestFinalized, eAppEvent::HistoryReady, eAppEvent::TestResultConfirmed});
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    QVERIFY(f.dm().setTestResult(0));
    QVERIFY(f.dm().setTestResult(21));
}

// A client that gives control back while its test runs ends that test as
// the operator's cancel, set before the state machine leaves the state.
void TestDataModell::controlEndedWhileRunning()
{
    DataModelFixture f;
    f.toIdle();
    f.ensureMode();
    f.send({eAppEvent::RemoteControlled});
    f.send({eAppEvent::StartTest, eAppEvent::TestInitSuccess, eAppEvent::GotHVFree,
            eAppEvent::ExtEmergOffClosed, eAppEvent::HVOn, eAppEvent::HVActive,
            eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified, eAppEvent::TestRun});
    QCOMPARE(f.dm().getAppState(), eAppState::TestRunning);
    int seen = -1;
    connect(f.model.get(), &DataModell::appStateChanged, this,
            [&](eAppState, eAppState) { seen = f.dm().getTestResult(); });
    f.send({eAppEvent::LocalControlled});
    QCOMPARE(f.dm().getAppState(), eAppState::TestFinalizing);
    QCOMPARE(seen, 2);
    // The abort that a lost link sends after it changes nothing.
    f.send({eAppEvent::TestAborted});
    QCOMPARE(f.dm().getTestResult(), 2);
}

// An HV-unit error report that the unit's latest state has overtaken (the
// link was down and is up again) does not move an idle device; a current one
// does, and during a test every report counts.
void TestDataModell::staleHVUnitErrorOutsideATest()
{
    {
        DataModelFixture f;
        f.toIdle();
        f.dm().hvUnitStateHolder()->setHVUnitStateOk(true);
        f.send({eAppEvent::HVUnitErrorDetected});
        QCOMPARE(f.dm().getAppState(), eAppState::Idle);
        f.dm().hvUnitStateHolder()->setHVUnitStateOk(false);
        f.send({eAppEvent::HVUnitErrorDetected});
        QCOMPARE(f.dm().getAppState(), eAppState::HVUnitError);
    }
    {
        DataModelFixture f;
        f.toWaitHVOn();
        f.dm().hvUnitStateHolder()->setHVUnitStateOk(true);
        f.send({eAppEvent::HVUnitErrorDetected});
        QCOMPARE(f.dm().getAppState(), eAppState::TestFinalizing);
    }
    // The error is left for Idle only once the link has confirmed HV off: a
    // word without HV alone does not do.
    {
        DataModelFixture f;
        f.toIdle();
        f.dm().hvUnitStateHolder()->setHVUnitStateOk(false);
        f.send({eAppEvent::HVUnitErrorDetected});
        f.dm().setHVUnitState(unconfirmedWord({0}));
        f.send({eAppEvent::HVUnitInitialized});
        QCOMPARE(f.dm().getAppState(), eAppState::HVUnitError);
        f.dm().setHVUnitState(word({0}));
        f.send({eAppEvent::HVUnitInitialized});
        QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    }
}

void TestDataModell::stateWordEdges()
{
    DataModelFixture f;
    QSignalSpy sent(f.model.get(), &DataModell::sendAppEvent);
    f.dm().setHVUnitState(word({0, 1}));
    f.dm().setHVUnitState(word({0, 1, 2}));
    f.dm().setHVUnitState(word({0, 1, 6})); // load detection ends, test runs: in that order
    f.dm().setHVUnitState(word({0, 1, 6})); // nothing new
    QCOMPARE(events(sent), (QList<eAppEvent> {eAppEvent::HVActive, eAppEvent::LoadDetectSuccess,
                                              eAppEvent::TestRun}));
    QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord, word({0, 1, 6}).stateWord);
}

// The holder announces no change of bit 19 alone, so the edge is found
// against the last polled word instead: one result and one event per edge.
// The words count in the order the link read them, and the load detection
// ends once for each one asked for: with the fall of its bit, or with the
// first word after its "l" that shows the HV on and an outcome, for one no
// poll saw running. The end's event carries the word that ended it.
void TestDataModell::stateWordEdgesInReadOrder_data()
{
    using E = eAppEvent;
    QTest::addColumn<QString>("words");
    QTest::addColumn<QList<eAppEvent>>("sent");
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<quint32>("endWord");
    const auto w = [](std::initializer_list<int> bits) { return word(bits).stateWord; };

    QTest::newRow("older word after the end dropped")
            << "0.1.2@1/1 0.1.3@3/1 0.1.2@2/1" << QList<E> {E::HVActive, E::LoadDetectSuccess}
            << w({0, 1, 3}) << w({0, 1, 3});
    QTest::newRow("older word before the rise dropped")
            << "0@1/1 0.1.2@3/1 0@2/1 0.1.3@4/1" << QList<E> {E::HVActive, E::LoadDetectSuccess}
            << w({0, 1, 3}) << w({0, 1, 3});
    QTest::newRow("between two polls, success")
            << "0@1/1 0.1.3@2/1" << QList<E> {E::HVActive, E::LoadDetectSuccess} << w({0, 1, 3})
            << w({0, 1, 3});
    QTest::newRow("between two polls, failed")
            << "0@1/1 0.1@2/1 0.1.4@3/1" << QList<E> {E::HVActive, E::LoadDetectSuccess}
            << w({0, 1, 4}) << w({0, 1, 4});
    QTest::newRow("told once for each load detection")
            << "0.1.3@1/1 0.1.5@2/1 0.1.2@3/1 0.1.3@4/1"
            << QList<E> {E::HVActive, E::LoadDetectSuccess} << w({0, 1, 3}) << w({0, 1, 3});
    QTest::newRow("the run after the end is no second end")
            << "0.1.2@1/1 0.1.3@2/1 0.1.3.6@3/1"
            << QList<E> {E::HVActive, E::LoadDetectSuccess, E::TestRun} << w({0, 1, 3, 6})
            << w({0, 1, 3});
    QTest::newRow("an outcome with the HV on before any l is no end")
            << "0.1.3@1/0" << QList<E> {E::HVActive} << w({0, 1, 3}) << 0u;
    QTest::newRow("no HV: no end") << "0@1/1 0.3@2/1" << QList<E> {} << w({0, 3}) << 0u;
    QTest::newRow("the next l, between two polls")
            << "0.1.2@1/1 0.1.3@2/1 0@3/1 0@4/2 0.1.3@5/2"
            << QList<E> {E::HVActive, E::LoadDetectSuccess, E::HVActive, E::LoadDetectSuccess}
            << w({0, 1, 3}) << w({0, 1, 3});
    QTest::newRow("words not numbered keep their order of arrival")
            << "0.1.2@0/0 0.1@0/0" << QList<E> {E::HVActive, E::LoadDetectSuccess} << w({0, 1})
            << w({0, 1});
}

void TestDataModell::stateWordEdgesInReadOrder()
{
    QFETCH(QString, words);
    QFETCH(QList<eAppEvent>, sent);
    QFETCH(quint32, stored);
    QFETCH(quint32, endWord);
    DataModelFixture f;
    QSignalSpy spy(f.model.get(), &DataModell::sendAppEvent);
    for (const stHVUnitState &state : numberedWords(words))
        f.dm().setHVUnitState(state);
    QCOMPARE(events(spy), sent);
    QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord, stored);
    stHVUnitState end;
    QCOMPARE(f.dm().wordOfEvent(eAppEvent::LoadDetectSuccess, &end), endWord != 0);
    QCOMPARE(end.stateWord, endWord);
}

void TestDataModell::abortByTheUnitOncePerRisingEdge()
{
    DataModelFixture f;
    f.dm().setHVUnitState(word({0, 1, 6}));
    QSignalSpy sent(f.model.get(), &DataModell::sendAppEvent);
    int resultSeen = -1;
    connect(f.model.get(), &DataModell::sendAppEvent, this,
            [&](eAppEvent) { resultSeen = f.dm().getTestResult(); });

    f.dm().setHVUnitState(word({0, 1, 6, 19}));
    QCOMPARE(events(sent), QList<eAppEvent> {eAppEvent::TestAborted});
    QCOMPARE(resultSeen, 36);
    f.dm().setHVUnitState(word({0, 1, 6, 19}));
    f.dm().setHVUnitState(word({0, 1, 6, 19}));
    QCOMPARE(sent.count(), 1);

    f.dm().setHVUnitState(word({0, 1, 6}));
    f.dm().setHVUnitState(word({0, 1, 6, 19}));
    QCOMPARE(sent.count(), 2);
}

void TestDataModell::communicationErrorEdges()
{
    DataModelFixture f;
    f.enter(16, {16});
    QSignalSpy down(f.model.get(), &DataModell::communicationDown);
    f.dm().setHVUnitState(word({0}));
    f.dm().setHVUnitComError(true);
    f.dm().setHVUnitComError(true);
    QCOMPARE(down.count(), 1);
    QCOMPARE(down.at(0).at(0).toBool(), true);
    QVERIFY(f.dm().hvUnitStateHolder()->getHVUnitState().comError);
    QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().stateWord,
             word({0}).stateWord);                                  // the rest is kept
    QCOMPARE(f.dm().getOperatingMode(), OperatingModes::OM_NoMode); // modes are left
    f.dm().setHVUnitState(word({0}));
    QCOMPARE(down.count(), 2);
    QCOMPARE(down.at(1).at(0).toBool(), false);

    // In the order of reading: a failure found before the word stored is
    // over, and a word read before a failure does not undo it.
    stHVUnitState numbered = word({0});
    numbered.readOrder = 5;
    f.dm().setHVUnitState(numbered);
    f.dm().setHVUnitComError(true, 4);
    QVERIFY(!f.dm().hvUnitStateHolder()->getHVUnitState().comError);
    f.dm().setHVUnitComError(true, 7);
    numbered.readOrder = 6;
    f.dm().setHVUnitState(numbered);
    QVERIFY(f.dm().hvUnitStateHolder()->getHVUnitState().comError);
    QCOMPARE(down.count(), 3);
}

// StartTest, whoever sends it, passes the safety interlock: refused, the
// machine stays in Idle, the refusal is logged and announced.
void TestDataModell::startTestPassesTheInterlock_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("refusal");
    QTest::newRow("closed") << 0 << int(StartRefusal::None);
    QTest::newRow("reader not running") << 1 << int(StartRefusal::ReaderNotRunning);
    QTest::newRow("read error") << 2 << int(StartRefusal::ReadFailed);
    QTest::newRow("interlock key open") << 3 << int(StartRefusal::ChainOpen);
    QTest::newRow("test boost open with a mode") << 4 << int(StartRefusal::ChainOpen);
    QTest::newRow("driver unknown") << 5 << int(StartRefusal::DriverUnknown);
    // A test runs with the settings of a selected mode; "no mode" has none.
    QTest::newRow("no operating mode") << 6 << int(StartRefusal::NoModeSelected);
    // The unit shows no HV, but the link has not confirmed it yet.
    QTest::newRow("HV off not confirmed") << 7 << int(StartRefusal::HVOffUnconfirmed);
    // The last test's cable has not been read below the threshold yet.
    QTest::newRow("cable not known discharged") << 8 << int(StartRefusal::CableCharged);
    // An install waits for the device's reboot (held for a remote client,
    // say): whoever starts, the start is refused.
    QTest::newRow("an install waits for its reboot") << 9 << int(StartRefusal::RebootPending);
}

void TestDataModell::startTestPassesTheInterlock()
{
    QFETCH(int, how);
    QFETCH(int, refusal);
    DataModelFixture f;
    if (how != 6)
        f.enter(16, {16});
    f.toIdle();
    switch (how) {
    case 1:
        f.dm().setSafetyCircuitDriverEnabled(false);
        break;
    case 2:
        f.dm().setSafetyCircuitReadError();
        break;
    case 3:
        f.dm().setSafetyCircuitState(0x3E);
        break;
    case 4:
        f.dm().setSafetyCircuitState(0x1F);
        break;
    case 5:
        f.dm().setSafetyCircuitDriverOutput(false, false);
        break;
    case 7:
        f.dm().setHVUnitState(unconfirmedWord({0}));
        break;
    case 8:
        f.dm().setCableDischarged(false);
        break;
    case 9:
        noteInstallAwaitingReboot(QStringLiteral("A test install"));
        break;
    default:
        break;
    }
    QSignalSpy refused(f.model.get(), &DataModell::testStartRefused);
    f.send({eAppEvent::StartTest});
    if (refusal == int(StartRefusal::None)) {
        QCOMPARE(f.dm().getAppState(), eAppState::InitTest);
        QCOMPARE(refused.count(), 0);
        return;
    }
    QCOMPARE(f.dm().getAppState(), eAppState::Idle);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toInt(), refusal);
    QVERIFY(LogCapture::instance().contains(QStringLiteral("Start of test (event) refused")));
}

// The device's one "ready": idle (or between the phases of a step test), no
// install waiting for its reboot, HV off confirmed by the link, the cable
// known discharged; the first missing one is named. The model answers by it
// with what it holds.
void TestDataModell::readyIsOneRule_data()
{
    QTest::addColumn<eAppState>("state");
    QTest::addColumn<bool>("hvOffConfirmed");
    QTest::addColumn<bool>("cableDischarged");
    QTest::addColumn<bool>("installAwaitingReboot");
    QTest::addColumn<StartRefusal>("refusal");
    using S = eAppState;
    using R = StartRefusal;
    QTest::newRow("idle, all known") << S::Idle << true << true << false << R::None;
    QTest::newRow("next phase, all known")
            << S::WaitForPhaseConnect << true << true << false << R::None;
    QTest::newRow("idle, cable charged") << S::Idle << true << false << false << R::CableCharged;
    QTest::newRow("next phase, cable charged")
            << S::WaitForPhaseConnect << true << false << false << R::CableCharged;
    QTest::newRow("idle, HV off unconfirmed")
            << S::Idle << false << true << false << R::HVOffUnconfirmed;
    // HV off first: a cable may read low while the unit still drives it.
    QTest::newRow("idle, neither") << S::Idle << false << false << false << R::HVOffUnconfirmed;
    // An update or a configuration installed, its reboot held or waiting
    // for the operator's answer: the device would test on what it no longer
    // has installed.
    QTest::newRow("idle, an install waits for its reboot")
            << S::Idle << true << true << true << R::RebootPending;
    QTest::newRow("next phase, an install waits for its reboot")
            << S::WaitForPhaseConnect << true << true << true << R::RebootPending;
    // The result still shows, the cable discharged or not.
    QTest::newRow("finished test") << S::TestFinished << true << true << false << R::NotIdle;
    QTest::newRow("transferring data")
            << S::TestDataTransferred << true << true << false << R::NotIdle;
    QTest::newRow("HV-unit error") << S::HVUnitError << true << true << false << R::NotIdle;
    QTest::newRow("starting") << S::Starting << true << true << false << R::NotIdle;
    QTest::newRow("test running") << S::TestRunning << true << true << false << R::NotIdle;
}

void TestDataModell::readyIsOneRule()
{
    QFETCH(eAppState, state);
    QFETCH(bool, hvOffConfirmed);
    QFETCH(bool, cableDischarged);
    QFETCH(bool, installAwaitingReboot);
    QFETCH(StartRefusal, refusal);
    QCOMPARE(readyRefusal(state, hvOffConfirmed, cableDischarged, installAwaitingReboot), refusal);

    DataModelFixture f;
    f.enter(16, {16});
    f.toIdle();
    f.dm().setHVUnitState(hvOffConfirmed ? word({0}) : unconfirmedWord({0}));
    f.dm().setCableDischarged(cableDischarged);
    if (installAwaitingReboot)
        noteInstallAwaitingReboot(QStringLiteral("A test install"));
    QCOMPARE(f.dm().readyRefusal(state), refusal);
}

// A link lost during a test: the test keeps the mode it ran in until it is
// stored; the modes are left once it is over, and only while the link is
// still down.
void TestDataModell::communicationErrorDuringTestKeepsMode_data()
{
    QTest::addColumn<bool>("linkBackBeforeEnd");
    QTest::addColumn<int>("modeAfterTest");
    QTest::newRow("still down") << false << int(OperatingModes::OM_NoMode);
    QTest::newRow("back before the end") << true << 16;
}

void TestDataModell::communicationErrorDuringTestKeepsMode()
{
    QFETCH(bool, linkBackBeforeEnd);
    QFETCH(int, modeAfterTest);
    DataModelFixture f;
    f.enter(16, {16});
    f.dm().setHVUnitState(word({0}));
    f.toWaitHVOn();
    QCOMPARE(f.dm().getAppState(), eAppState::WaitHVOn);

    f.dm().setHVUnitComError(true);
    runPending();
    f.send({eAppEvent::HVUnitErrorDetected, eAppEvent::TestFinalized});
    runPending();
    QCOMPARE(f.dm().getAppState(), eAppState::TransferringToHistory);
    QCOMPARE(int(f.dm().getOperatingMode()), 16); // what the stored test reads
    if (linkBackBeforeEnd)
        f.dm().setHVUnitState(word({0}));
    f.send({eAppEvent::HistoryReady});
    runPending();
    QCOMPARE(f.dm().getAppState(), eAppState::TestFinished);
    QCOMPARE(int(f.dm().getOperatingMode()), modeAfterTest);
}

// Polls from several threads: every rise of bit 1 that the stored state went
// through is announced exactly once, and the events leave in the order of the
// stored changes.
void TestDataModell::concurrentPollsNeitherDuplicateNorLoseEdges()
{
    DataModelFixture f;
    std::atomic<int> active {0};
    std::atomic<int> storedRises {0};
    QMutex orderMutex; // guards order
    QList<int> order;  // 1: a stored rise, 2: an HVActive
    connect(
            f.model.get(), &DataModell::sendAppEvent, this,
            [&](eAppEvent event) {
                if (event == eAppEvent::HVActive) {
                    ++active;
                    QMutexLocker lock(&orderMutex);
                    order << 2;
                }
            },
            Qt::DirectConnection);
    // The holder itself: the data model relays its announcements to its own
    // thread, queued.
    connect(
            f.dm().hvUnitStateHolder(), &HVUnitState::HVStateChanged, this,
            [&](stHVUnitState old, stHVUnitState now) {
                if (!old.bit(1) && now.bit(1)) {
                    ++storedRises;
                    QMutexLocker lock(&orderMutex);
                    order << 1;
                }
            },
            Qt::DirectConnection);
    // The state machine is not under test here.
    disconnect(f.model.get(), &DataModell::sendAppEvent, f.model.get(),
               &DataModell::receiveAppEvent);

    std::vector<std::thread> pollers;
    for (int t = 0; t < 4; ++t) {
        pollers.emplace_back([&f, t] {
            for (int i = 0; i < 2000; ++i)
                f.dm().setHVUnitState(((i + t) % 2) ? word({0, 1}) : word({0}));
        });
    }
    for (std::thread &poller : pollers)
        poller.join();

    QVERIFY(storedRises.load() > 0);
    QCOMPARE(active.load(), storedRises.load());
    QMutexLocker lock(&orderMutex);
    for (int i = 0; i + 1 < order.size(); i += 2)
        QCOMPARE(order.mid(i, 2), (QList<int> {1, 2}));
}

// The link sets its communication error while its own polls (which clear
// it) run in another thread: each change is announced once, so the
// announcements alternate.
void TestDataModell::concurrentComErrorChangesAlternate()
{
    DataModelFixture f;
    QMutex downMutex; // guards downs
    QList<bool> downs;
    connect(
            f.model.get(), &DataModell::communicationDown, this,
            [&](bool down) {
                QMutexLocker lock(&downMutex);
                downs << down;
            },
            Qt::DirectConnection);
    std::thread errors([&f] {
        for (int i = 0; i < 2000; ++i)
            f.dm().setHVUnitComError(i % 2 == 0);
    });
    std::thread polls([&f] {
        for (int i = 0; i < 2000; ++i)
            f.dm().setHVUnitState(word({0}));
    });
    errors.join();
    polls.join();

    QMutexLocker lock(&downMutex);
    QVERIFY(!downs.isEmpty());
    for (int i = 0; i < downs.size(); ++i)
        QCOMPARE(downs.at(i), i % 2 == 0);
    QCOMPARE(f.dm().hvUnitStateHolder()->getHVUnitState().comError, downs.last());
}

void TestDataModell::safetyCircuitEdges()
{
    DataModelFixture f;
    QSignalSpy sent(f.model.get(), &DataModell::sendAppEvent);
    QSignalSpy changed(f.model.get(), &DataModell::safetyCircuitChanged);
    f.dm().setSafetyCircuitState(0x3F | (1 << 6));
    f.dm().setSafetyCircuitState(0x3F);
    f.dm().setSafetyCircuitState(0x3F | (1 << 6));
    QCOMPARE(events(sent), (QList<eAppEvent> {eAppEvent::GotHVFree, eAppEvent::GotHVFree}));
    QVERIFY(changed.count() >= 3);

    sent.clear();
    f.dm().setSafetyCircuitState(0x3F);
    f.dm().setSafetyCircuitState(1023);
    QCOMPARE(events(sent), (QList<eAppEvent> {eAppEvent::GotHVFree, eAppEvent::ExtEmergOffClosed,
                                              eAppEvent::HVOn}));
    QCOMPARE(f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 1023);
}

void TestDataModell::decayModeAnnouncesEveryHeldState()
{
    DataModelFixture f;
    f.dm().setHVUnitState(word({0, 8}));
    f.dm().changeOperatingMode(OperatingModes::OM_Decay);
    QSignalSpy changed(f.model.get(), &DataModell::HVStateChanged);
    f.dm().setHVUnitState(word({0, 8}));
    f.dm().setHVUnitState(word({0, 8}));
    QCOMPARE(changed.count(), 2);
    f.dm().setHVUnitState(word({0}));
    QCOMPARE(changed.count(), 3); // the holder's own announcement of the change
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    f.dm().setHVUnitState(word({0, 8}));
    f.dm().setHVUnitState(word({0, 8}));
    QCOMPARE(changed.count(), 4);
}

void TestDataModell::testBoostState()
{
    DataModelFixture f;
    f.dm().setHVIdentification(identification({16, 19}));
    QVERIFY(f.modes.isVisible(16));
    QVERIFY(!f.modes.isVisible(19));

    QSignalSpy changed(f.model.get(), &DataModell::TestBoostStateChanged);
    f.dm().testBoost()->setAllModesWithTestBoost(1); // no test boost: only stored
    QCOMPARE(changed.count(), 0);
    QCOMPARE(f.dm().testBoost()->getAllModesWithTestBoost(), 1);

    const stTBState present {stTBState::Present, stTBState::AllInputs};
    f.dm().testBoost()->setTestBoostState(present, false);
    QCOMPARE(changed.count(), 1);
    QVERIFY(f.modes.isVisible(19));
    QVERIFY(f.modes.isVisible(16)); // all modes stay with the test boost
    f.dm().testBoost()->setTestBoostState(present, false);
    QCOMPARE(changed.count(), 1);
    f.dm().testBoost()->setTestBoostState(present, true);
    QCOMPARE(changed.count(), 2);

    f.dm().testBoost()->setAllModesWithTestBoost(0); // announced as coming from no test boost
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.last().at(0).value<stTBState>(), stTBState());
    QCOMPARE(changed.last().at(1).value<stTBState>(), present);
    QVERIFY(!f.modes.isVisible(16));
}

void TestDataModell::identificationReachesSettingsAndStore()
{
    DataModelFixture f;
    f.dm().testBoost()->setTestBoostState({stTBState::Ready, 0}, false);
    const stHVIdentification id =
            identification({16, 19, 22}, 14142135, stHVIdentification::FeatureTanDeltaE4);
    f.config.put(QStringLiteral("/HV Identification/Stale"), true);
    f.dm().setHVIdentification(id);
    QCOMPARE(f.dm().settingsView()->getHVIdentification().supportedModes, id.supportedModes);
    QVERIFY(f.modes.isVisible(19)); // evaluated with the test boost present
    QVERIFY(!f.config.has(QStringLiteral("/HV Identification/Stale")));
    QCOMPARE(f.config.value(QStringLiteral("/HV Identification/TanDeltaSupported")).toBool(), true);
    QCOMPARE(f.config.value(QStringLiteral("/HV Identification/TanDeltaPercisionE4")).toBool(),
             true);
    QVERIFY(f.config.readonly.contains(QStringLiteral("/HV Identification/TanDeltaSupported")));
    QCOMPARE(f.dm().getTanDeltaDecimals(), 4);
    QCOMPARE(f.dm().getTanDeltaPrecision(), 1e-4f);
    QCOMPARE(f.dm().getHVUnitMaxVoltageKV(), 14); // the peak, not the 40 kV rms

    // Without mode 22 no decimals and no tan-delta display, whatever is stored.
    f.config.put(QStringLiteral("/Settings/ShowTanD"), true);
    f.dm().setHVIdentification(
            identification({16}, 14142135, stHVIdentification::FeatureTanDeltaE4));
    QCOMPARE(f.dm().getTanDeltaDecimals(), 0);
    QVERIFY(!f.dm().configSwitches()->getShowTanD());
}

void TestDataModell::hvUnitParameters()
{
    DataModelFixture f;
    QSignalSpy changed(f.model.get(), &DataModell::HVUnitParamChanged);
    f.dm().setHVUnitParam(HVP_HvSourceVersion, 0x0203);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.dm().getSystemInfoVLF()->getHVSourceVersion(), QStringLiteral("2.03"));

    f.dm().setHVUnitParam(HVP_HvGeneratorCharacteristics, 1);
    QCOMPARE(f.config.value(QStringLiteral("/Device/HvGeneratorCharacteristics")).toLongLong(),
             1LL);
    QCOMPARE(f.dm().getHVUnitParam(HVP_HvGeneratorCharacteristics), 1LL);
    QVERIFY(!f.dm().configSwitches()->setHvGeneratorCharacteristics(2));
    QCOMPARE(f.dm().getHVUnitParam(HVP_HvGeneratorCharacteristics), 1LL);
    QCOMPARE(f.config.value(QStringLiteral("/Device/HvGeneratorCharacteristics")).toLongLong(),
             1LL);

    QVERIFY(!f.dm().configSwitches()->setNRPClosePanicLevel(3));
    QCOMPARE(f.dm().configSwitches()->getNRPClosePanicLevel(), 1L);
    QVERIFY(f.dm().configSwitches()->setNRPClosePanicLevel(2));
    QCOMPARE(f.dm().configSwitches()->getNRPClosePanicLevel(), 2L);
}

void TestDataModell::faultValuesInDecay()
{
    DataModelFixture f;
    QSignalSpy breakdown(f.model.get(), &DataModell::decayBreakdownDetected);
    stFaultValues fault;
    fault.faultVoltage = 12345;
    fault.faultTime = 10;
    f.dm().changeOperatingMode(OperatingModes::OM_Decay);
    f.dm().setFaultValues(fault);
    QCOMPARE(breakdown.count(), 0);
    f.dm().setTestResult(5);
    f.dm().setFaultValues(fault);
    QCOMPARE(breakdown.count(), 1);
    QCOMPARE(breakdown.at(0).at(0).value<long>(), 12345L);
    QCOMPARE(f.dm().getTestData()->getFaultValues().faultTime, 10);
}

void TestDataModell::accessorRules()
{
    DataModelFixture f;
    f.enter(16, {16, 17, 19, 20});
    QCOMPARE(f.dm().getModeVoltageLimits(OperatingModes::OM_Current),
             f.dm().getModeVoltageLimits(16));
    QCOMPARE(f.dm().getPeriodicModeType(OperatingModes::OM_Current), 3);

    const int writes = f.store.writeCount();
    f.dm().setPhases(f.dm().settingsView()->getPhases());
    QCOMPARE(f.store.writeCount(), writes);

    stTestBoostInfo info;
    info.minCableCapacitance = 77;
    f.dm().testBoost()->setTestBoostInfo(info);
    f.dm().changeOperatingMode(OperatingModes::OM_DAC);
    f.dm().editSettings().cosRectType(2).apply();
    QCOMPARE(f.dm().getMinLoadCapacitance(), 77);
    f.dm().changeOperatingMode(OperatingModes::OM_VlfCosRect);
    QCOMPARE(f.dm().getMinLoadCapacitance(), 0);
    f.dm().editSettings().cosRectType(1).apply();
    QCOMPARE(f.dm().getMinLoadCapacitance(), 77);

    f.dm().getTestData()->setCableCapacitance(500);
    QCOMPARE(f.dm().getCableCapacitance(), 500);
    f.dm().changeOperatingMode(OperatingModes::OM_SheathTest);
    QCOMPARE(f.dm().getCableCapacitance(), 0);

    f.dm().editSettings().burnCurrentLimiter(true).apply();
    QCOMPARE(f.dm().getBurnMode(), 2);

    QVERIFY(!f.dm().takeOperatingModeRestored());
    f.dm().restoreOperatingMode(OperatingModes::OM_VlfRect);
    QVERIFY(f.dm().takeOperatingModeRestored());
    QVERIFY(!f.dm().takeOperatingModeRestored());
    QCOMPARE(f.dm().getOperatingMode(), OperatingModes::OM_VlfRect);
}

QTEST_GUILESS_MAIN(TestDataModell)
#include "tst_datamodell.moc"
