// The data model's numbering rules as plain functions: the result of an
// application event, of a state timeout and of a remote takeover, and which
// stored result keeps a new one out.
#include "OperatingModes.h"
#include "ResultRules.h"
#include "TestResultCode.h"

#include <QtTest/QtTest>

using namespace resultrules;
namespace R = testresult;

namespace {

// Ten chain elements, bits 0 to 9; a set bit means closed.
constexpr int kAllClosed = 0x3FF;

// A chain with a single gap, the elements behind it closed again: without(7) is 0x3FF & ~0x80 =
// 0x37F. The element has to be 0 to 9; a higher bit is not in the mask, and the chain would stay
// fully closed.
int without(int element)
{
    return kAllClosed & ~(1 << element);
}

} // namespace

// Each rule is called with plain values and its return value compared, so no data model has to
// run. Enum values travel through the tables as int: a streamed value must have exactly its
// column's type, hence the casts in the rows and the casts back before the calls.
class TestResultRules : public QObject
{
    Q_OBJECT

private slots:
    void eventResults_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("elements");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("atLoadDetection");
        QTest::addColumn<bool>("reachedOnce");
        QTest::addColumn<bool>("notHeld");
        QTest::addColumn<int>("result");

        const int canceledSafety = int(eAppEvent::TestCanceledSafety);
        const int timeUp = int(eAppEvent::TestTimeUp);
        const int vlfRect = OperatingModes::OM_VlfRect;
        const int cosRect = OperatingModes::OM_VlfCosRect;

        // An abort counts as the operator's cancel even with the whole chain open (elements 0):
        // the chain is not consulted to find who caused it.
        QTest::newRow("aborted") << int(eAppEvent::TestAborted) << 0 << vlfRect << false << false
                                 << false << int(R::CancelledByOperator);
        // The nominal-voltage flags are all set here and make no difference; they matter for the
        // time-up rows further down.
        QTest::newRow("cancelled by the operator")
                << int(eAppEvent::TestCanceledUser) << kAllClosed << vlfRect << true << true << true
                << int(R::CancelledByOperator);
        // The chain reads up to its first open element.
        QTest::newRow("safety: chain closed") << canceledSafety << kAllClosed << vlfRect << false
                                              << false << false << int(R::CancelledBySafetyCircuit);
        // 0x7F has bits 0 to 6 set, so the first open element is 7, HvOff. That is the operator
        // switching off, not a fault in the safety circuit.
        QTest::newRow("safety: HvOff first open") << canceledSafety << 0x7F << vlfRect << false
                                                  << false << false << int(R::CancelledByOperator);
        // 0x37F: elements 8 and 9 are closed again behind the gap. The result matches the row
        // above, so what follows the first open element has no say.
        QTest::newRow("safety: HvOff open, later ones closed")
                << canceledSafety << without(7) << vlfRect << false << false << false
                << int(R::CancelledByOperator);
        // 0x1FF leaves only element 9 open, HvOn, the second element whose opening counts as the
        // operator's doing.
        QTest::newRow("safety: HvOn first open") << canceledSafety << 0x1FF << vlfRect << false
                                                 << false << false << int(R::CancelledByOperator);
        // 0xFF makes element 8 the first open one. It lies between HvOff (7) and HvOn (9) and yet
        // belongs to the safety circuit, so the operator's elements can't be tested as a range.
        QTest::newRow("safety: ext. emergency off open")
                << canceledSafety << 0xFF << vlfRect << false << false << false
                << int(R::CancelledBySafetyCircuit);
        // 0x3 closes elements 0 and 1 only, so the first open one is 2.
        QTest::newRow("safety: HV connector open")
                << canceledSafety << 0x3 << vlfRect << false << false << false
                << int(R::CancelledBySafetyCircuit);
        // 0x3F opens 6 and everything behind it. HvOff (7) is open as well, but 6 comes first and
        // decides; looking at HvOff alone would wrongly blame the operator.
        QTest::newRow("safety: clearance open, HvOff open too")
                << canceledSafety << 0x3F << vlfRect << false << false << false
                << int(R::CancelledBySafetyCircuit);
        // With no nominal voltage at load detection the other two flags are ignored: never reached
        // and not held, the test still ends as a success.
        QTest::newRow("time up: no nominal voltage at load detection")
                << timeUp << kAllClosed << cosRect << false << false << true
                << int(R::FinishedSuccess);
        // From here on nominalAtLoadDetection is set, and success needs both: the voltage reached
        // once and not lost afterwards.
        QTest::newRow("time up: nominal voltage reached and held")
                << timeUp << kAllClosed << cosRect << true << true << false
                << int(R::FinishedSuccess);
        QTest::newRow("time up: never reached") << timeUp << kAllClosed << vlfRect << true << false
                                                << false << int(R::OutputVoltageNotReached);
        // Reaching the voltage once is not enough; losing it later gives the same result as never
        // reaching it.
        QTest::newRow("time up: not held") << timeUp << kAllClosed << vlfRect << true << true
                                           << true << int(R::OutputVoltageNotReached);
        // Same facts as the VlfRect row that never reached the voltage; the operating mode alone
        // selects the other result code.
        QTest::newRow("time up: never reached, cosine-rectangular")
                << timeUp << kAllClosed << cosRect << true << false << false
                << int(R::FinishedOutputVoltageNotReached);
        // KeepResult is no test result but the answer "leave the stored one alone". It differs
        // from R::None, which clears it.
        QTest::newRow("start sets none")
                << int(eAppEvent::StartTest) << 0 << vlfRect << true << false << true << KeepResult;
        QTest::newRow("HV-unit error sets none")
                << int(eAppEvent::HVUnitErrorDetected) << 0 << vlfRect << false << false << false
                << KeepResult;
    }

    void eventResults()
    {
        QFETCH(int, event);
        QFETCH(int, elements);
        QFETCH(int, mode);
        QFETCH(bool, atLoadDetection);
        QFETCH(bool, reachedOnce);
        QFETCH(bool, notHeld);
        QFETCH(int, result);
        EventFacts facts;
        facts.safetyElements = elements;
        facts.operatingMode = mode;
        facts.nominalAtLoadDetection = atLoadDetection;
        facts.nominalReachedOnce = reachedOnce;
        facts.nominalNotHeld = notHeld;
        // The event is passed on its own and everything else in facts, so the rule depends on
        // nothing the row doesn't show.
        QCOMPARE(eventResult(eAppEvent(event), facts), result);
    }

    void timeoutRules_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("hvStartFailed");

        // The three waits for a person or an outside contact end with R::None and a warning text:
        // running out of time there is not recorded as a test result.
        QTest::newRow("HV clearance") << int(eAppState::WaitHVFree) << int(R::None)
                                      << "Timeout while waiting for HV clearance" << false;
        QTest::newRow("ext. emergency off")
                << int(eAppState::WaitExtEmergOff) << int(R::None)
                << "Timeout while waiting for External Emergency Off" << false;
        QTest::newRow("operator's HV on") << int(eAppState::WaitConfirmOn) << int(R::None)
                                          << "Timeout while waiting for User HV-On" << false;
        // The only row with hvStartFailed set. TestReadyToRun below yields the same result code
        // without the flag, so the flag can't be derived from the result.
        QTest::newRow("HV generator")
                << int(eAppState::WaitHVOn) << int(R::TimeoutHVGeneratorNotStarted) << "" << true;
        QTest::newRow("load detection")
                << int(eAppState::WaitLoadDetect) << int(R::TimeoutLoadDetection) << "" << false;
        QTest::newRow("confirmation") << int(eAppState::WaitForConfirmation)
                                      << int(R::TimeoutTestParameters) << "" << false;
        QTest::newRow("effective parameters") << int(eAppState::WaitForEffTestParameters)
                                              << int(R::TimeoutTestParameters) << "" << false;
        QTest::newRow("ready to run") << int(eAppState::TestReadyToRun)
                                      << int(R::TimeoutHVGeneratorNotStarted) << "" << false;
        // Burning is the one state here that both keeps the result and warns.
        QTest::newRow("burning keeps the result") << int(eAppState::TestBurning) << KeepResult
                                                  << "SafetyTimeout while burning!" << false;
        QTest::newRow("soft stop keeps the result")
                << int(eAppState::TestSoftStop) << KeepResult << "" << false;
        // R::None, not KeepResult: a timeout in these two last states asks for the result to be
        // cleared, whereas the soft stop above leaves it.
        QTest::newRow("finalizing clears")
                << int(eAppState::TestFinalizing) << int(R::None) << "" << false;
        QTest::newRow("finished clears")
                << int(eAppState::TestFinished) << int(R::None) << "" << false;
    }

    void timeoutRules()
    {
        QFETCH(int, state);
        QFETCH(int, result);
        QFETCH(QString, warning);
        QFETCH(bool, hvStartFailed);
        const TimeoutRule rule = timeoutRule(eAppState(state));
        QCOMPARE(rule.result, result);
        // An empty warning in the table also matches a null one: fromLatin1 turns a null pointer
        // into a null QString, which compares equal to an empty one.
        QCOMPARE(QString::fromLatin1(rule.warning), warning);
        QCOMPARE(rule.hvStartFailed, hvStartFailed);
    }

    void remoteTakeover_data()
    {
        QTest::addColumn<bool>("testUnderWay");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("result");

        // Outside a test the takeover discards the old result; controlEndedResult below keeps it
        // in the same situation.
        QTest::newRow("idle: cleared") << false << int(R::FinishedSuccess) << int(R::None);
        QTest::newRow("test without result: cancelled")
                << true << int(R::None) << int(R::CancelledByOperator);
        // A breakdown already recorded must not be turned into a cancel by someone taking over.
        QTest::newRow("test with its result: kept") << true << int(R::Breakdown) << KeepResult;
    }

    void remoteTakeover()
    {
        QFETCH(bool, testUnderWay);
        QFETCH(int, current);
        QFETCH(int, result);
        QCOMPARE(remoteTakeoverResult(testUnderWay, current), result);
    }

    // Control back at the panel while a test runs: the test ends as the
    // operator's cancel, unless its end already set a result.
    void controlEnded_data()
    {
        QTest::addColumn<bool>("testUnderWay");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("result");

        // The one case that differs from the takeover: with no test under way the last result
        // stays.
        QTest::newRow("idle: kept") << false << int(R::FinishedSuccess) << KeepResult;
        QTest::newRow("running without result: cancelled")
                << true << int(R::None) << int(R::CancelledByOperator);
        // The test can still be under way when its result is set, so the current result has to be
        // looked at as well, not only testUnderWay.
        QTest::newRow("ended by time up: kept") << true << int(R::FinishedSuccess) << KeepResult;
        QTest::newRow("ended by a unit error: kept") << true << int(R::Overcurrent) << KeepResult;
    }
    void controlEnded()
    {
        QFETCH(bool, testUnderWay);
        QFETCH(int, current);
        QFETCH(int, result);
        QCOMPARE(controlEndedResult(testUnderWay, current), result);
    }

    // Which changes of state end a test (its result fixed from then on) and
    // which let the result go again.
    void fixedResult_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("fixes");
        QTest::addColumn<bool>("releases");

        using S = eAppState;
        // The local alias and the lambda keep one change of state per line; the casts to int
        // happen here once for the whole table.
        const auto row = [](const char *name, S from, S to, bool fixes, bool releases) {
            QTest::newRow(name) << int(from) << int(to) << fixes << releases;
        };
        row("time up or cancel: soft stop", S::TestRunning, S::TestSoftStop, true, false);
        row("burning into the soft stop", S::TestBurning, S::TestSoftStop, true, false);
        row("fault while running", S::TestRunning, S::TestFinalizing, true, false);
        row("soft stop done", S::TestSoftStop, S::TestFinalizing, true, false);
        // A change from a state to itself counts: finalizing entered again still fixes the result.
        // Storing to the history, further down, does not.
        row("control ended while finalizing", S::TestFinalizing, S::TestFinalizing, true, false);
        // A test cancelled before the HV was on skips soft stop and finalizing, so going straight
        // to the history has to fix the result too.
        row("cancel before the HV", S::WaitHVFree, S::TransferringToHistory, true, false);
        row("timeout waiting for the HV", S::WaitHVOn, S::TestFinalizing, true, false);
        row("history written", S::TransferringToHistory, S::TestFinished, false, false);
        // The same target as in the cancel row above but with false expected: this is why
        // fixesResult needs the state left as well as the one entered.
        row("control ended while storing", S::TransferringToHistory, S::TransferringToHistory,
            false, false);
        // Exporting leaves TestFinished without releasing the result; it goes only when Idle
        // follows, as in the "exported, confirmed" row.
        row("stick export", S::TestFinished, S::TransferringTestData, false, false);
        row("result confirmed", S::TestFinished, S::Idle, false, true);
        row("exported, confirmed", S::TestDataTransferred, S::Idle, false, true);
        // A rebooted unit drops a running test: Starting releases the result, and nothing is fixed
        // on the way.
        row("unit rebooted", S::TestRunning, S::Starting, false, true);
        row("next phase", S::TestFinished, S::WaitForPhaseConnect, false, true);
        // Starting a test releases nothing, since entering Idle before it already did.
        row("a test starts", S::Idle, S::InitTest, false, false);
        // Burning goes on with the test, so the result stays open until the soft stop that
        // follows.
        row("breakdown: burning", S::TestRunning, S::TestBurning, false, false);
    }
    void fixedResult()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, fixes);
        QFETCH(bool, releases);
        QCOMPARE(fixesResult(eAppState(from), eAppState(to)), fixes);
        // Only the state entered decides on the release, whereas fixing depends on both. No row
        // expects both at once.
        QCOMPARE(releasesResult(eAppState(to)), releases);
    }

    // Where an event's result counts: while a test is under way up to its
    // soft stop, and between the phases of a step test; not once it has
    // ended (a late STOP) nor outside a test (an opening in Idle).
    void eventResultCounts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("counts");
        using S = eAppState;
        const auto row = [](const char *name, S state, bool counts) {
            QTest::newRow(name) << int(state) << counts;
        };
        row("none", S::None, false);
        row("idle", S::Idle, false);
        row("set-up", S::InitTest, true);
        row("arming", S::WaitHVOn, true);
        row("running", S::TestRunning, true);
        // The soft stop still counts, although entering it already fixes the result according to
        // the table above; finalizing is the first state of the ending where an event's result no
        // longer counts.
        row("soft stop", S::TestSoftStop, true);
        row("finalizing", S::TestFinalizing, false);
        row("finished", S::TestFinished, false);
        row("unit error", S::HVUnitError, false);
        // No test step is running between two phases, yet a cancel has to be recorded here, unlike
        // in Idle.
        row("between phases", S::WaitForPhaseConnect, true);
    }
    void eventResultCounts()
    {
        QFETCH(int, state);
        QFETCH(bool, counts);
        // The qualification is needed: inside this class the bare name would find the test slot
        // itself, which takes no arguments.
        QCOMPARE(resultrules::eventResultCounts(eAppState(state)), counts);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("refused");

        QTest::newRow("breakdown over success")
                << int(R::Breakdown) << int(R::FinishedSuccess) << true;
        QTest::newRow("breakdown over cancel")
                << int(R::Breakdown) << int(R::CancelledByOperator) << true;
        // A breakdown refuses even itself, so a second report doesn't set the result again. The
        // offset result further down accepts its own repetition.
        QTest::newRow("breakdown over itself") << int(R::Breakdown) << int(R::Breakdown) << true;
        // Refusal is not absolute: a reset to None has to get through, or the breakdown would
        // stick to the next test.
        QTest::newRow("breakdown gives way to a reset")
                << int(R::Breakdown) << int(R::None) << false;
        // Another fault of the unit may replace a breakdown; success and cancel, the ordinary ends
        // of a test, may not.
        QTest::newRow("breakdown gives way to overcurrent")
                << int(R::Breakdown) << int(R::Overcurrent) << false;
        QTest::newRow("offset over success")
                << int(R::OutputOffsetTooBig) << int(R::FinishedSuccess) << true;
        QTest::newRow("offset over cancel")
                << int(R::OutputOffsetTooBig) << int(R::CancelledByOperator) << true;
        QTest::newRow("offset over itself")
                << int(R::OutputOffsetTooBig) << int(R::OutputOffsetTooBig) << false;
        QTest::newRow("unit's abort over cancel")
                << int(R::DischargeDeviceError) << int(R::CancelledByOperator) << true;
        QTest::newRow("unit's abort over itself")
                << int(R::DischargeDeviceError) << int(R::DischargeDeviceError) << true;
        QTest::newRow("unit's abort gives way to a reset")
                << int(R::DischargeDeviceError) << int(R::None) << false;
        // The opposite of breakdown and the unit's abort: this result resists a reset but yields
        // to a cancel. None is also what timeoutRule returns for TestFinalizing and TestFinished,
        // and such a timeout doesn't wipe it out.
        QTest::newRow("HV start timeout over a reset")
                << int(R::TimeoutHVGeneratorNotStarted) << int(R::None) << true;
        QTest::newRow("HV start timeout gives way to cancel")
                << int(R::TimeoutHVGeneratorNotStarted) << int(R::CancelledByOperator) << false;
        QTest::newRow("success replaced") << int(R::FinishedSuccess) << int(R::Breakdown) << false;
        // None and success protect nothing; the next result simply takes their place.
        QTest::newRow("none replaced") << int(R::None) << int(R::FinishedSuccess) << false;
    }

    void refusals()
    {
        QFETCH(int, current);
        QFETCH(int, next);
        QFETCH(bool, refused);
        // The order of the arguments matters, stored result first: breakdown then success is
        // refused, success then breakdown is not.
        QCOMPARE(refusesResult(current, next), refused);
    }
};

QTEST_GUILESS_MAIN(TestResultRules)
#include "tst_resultrules.moc"
