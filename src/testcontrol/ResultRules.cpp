#include "ResultRules.h"

#include "OperatingModes.h"
#include "TestResultCode.h"

#include <algorithm>

namespace resultrules {

namespace {

using namespace testresult;

constexpr int kElementHvOff = 1 << 7;
constexpr int kElementExtEmergencyOff = 1 << 8;
constexpr int kElementHvOn = 1 << 9;
constexpr int kElementsUpToClearance = 0x7F; // elements 0 to 6

int cancelledByOperator(const EventFacts &)
{
    return CancelledByOperator;
}

// The operator switched the HV off, not a safety element, exactly when the
// first open element of the chain is HvOff or HvOn (the reader stops at the
// first open element).
int cancelledBySafety(const EventFacts &facts)
{
    const int bits = facts.safetyElements;
    const bool upToClearance = (bits & kElementsUpToClearance) == kElementsUpToClearance;
    const bool hvOffOpen = !(bits & kElementHvOff);
    const bool hvOnOpen =
            (bits & kElementHvOff) && (bits & kElementExtEmergencyOff) && !(bits & kElementHvOn);
    return upToClearance && (hvOffOpen || hvOnOpen) ? CancelledByOperator
                                                    : CancelledBySafetyCircuit;
}

// A unit that reported its nominal voltage at the load detection must have
// reached and held it while the test ran.
int timeUp(const EventFacts &facts)
{
    if (!facts.nominalAtLoadDetection)
        return FinishedSuccess;
    if (!facts.nominalReachedOnce || facts.nominalNotHeld) {
        return facts.operatingMode == OperatingModes::OM_VlfCosRect
                       ? FinishedOutputVoltageNotReached
                       : OutputVoltageNotReached;
    }
    return FinishedSuccess;
}

struct EventRule
{
    eAppEvent event;
    int (*result)(const EventFacts &);
};

const EventRule kEventRules[] = {
        {eAppEvent::TestAborted, &cancelledByOperator},
        {eAppEvent::TestCanceledUser, &cancelledByOperator},
        {eAppEvent::TestCanceledSafety, &cancelledBySafety},
        {eAppEvent::TestTimeUp, &timeUp},
};

struct StateTimeout
{
    eAppState state;
    TimeoutRule rule;
};

const StateTimeout kTimeouts[] = {
        {eAppState::WaitHVFree, {None, "Timeout while waiting for HV clearance"}},
        {eAppState::WaitExtEmergOff, {None, "Timeout while waiting for External Emergency Off"}},
        {eAppState::WaitConfirmOn, {None, "Timeout while waiting for User HV-On"}},
        {eAppState::WaitHVOn, {TimeoutHVGeneratorNotStarted, nullptr, true}},
        {eAppState::WaitLoadDetect, {TimeoutLoadDetection}},
        // Both wait for the test parameters that the HV unit takes over.
        {eAppState::WaitForConfirmation, {TimeoutTestParameters}},
        {eAppState::WaitForEffTestParameters, {TimeoutTestParameters}},
        // The HV unit was told to run and did not start.
        {eAppState::TestReadyToRun, {TimeoutHVGeneratorNotStarted}},
        {eAppState::TestBurning, {KeepResult, "SafetyTimeout while burning!"}},
        {eAppState::TestSoftStop, {KeepResult}},
};

// Which results a new one may not replace: an abort by the HV unit stays
// until the reset to 0, a timeout while starting the HV gives way only to an
// operator's cancel, an output offset is not hidden by a later success or
// cancel, and a breakdown by neither a success, a cancel nor itself.
struct Guard
{
    int held;
    bool allBut; // refuses every code but those listed, else only those listed
    int codes[3];
    int count;
};

const Guard kGuards[] = {
        {Breakdown, false, {FinishedSuccess, CancelledByOperator, Breakdown}, 3},
        {OutputOffsetTooBig, false, {FinishedSuccess, CancelledByOperator}, 2},
        {DischargeDeviceError, true, {None}, 1},
        {TimeoutHVGeneratorNotStarted, true, {CancelledByOperator}, 1},
};

} // namespace

int eventResult(eAppEvent event, const EventFacts &facts)
{
    for (const EventRule &rule : kEventRules) {
        if (rule.event == event)
            return rule.result(facts);
    }
    return KeepResult;
}

bool eventResultCounts(eAppState state)
{
    const int s = static_cast<int>(state);
    return (s >= static_cast<int>(eAppState::InitTest) &&
            s <= static_cast<int>(eAppState::TestSoftStop)) ||
           state == eAppState::WaitForPhaseConnect;
}

TimeoutRule timeoutRule(eAppState state)
{
    for (const StateTimeout &entry : kTimeouts) {
        if (entry.state == state)
            return entry.rule;
    }
    // The other states (the end of a test among them) clear the result.
    return TimeoutRule {None};
}

int remoteTakeoverResult(bool testUnderWay, int current)
{
    if (!testUnderWay)
        return None;
    return current == None ? int(CancelledByOperator) : KeepResult;
}

int controlEndedResult(bool testUnderWay, int current)
{
    return testUnderWay && current == None ? int(CancelledByOperator) : KeepResult;
}

namespace {

int stateNumber(eAppState state)
{
    return static_cast<int>(state);
}

} // namespace

bool fixesResult(eAppState from, eAppState to)
{
    const bool fromCourse = stateNumber(from) >= stateNumber(eAppState::InitTest) &&
                            stateNumber(from) <= stateNumber(eAppState::TestFinalizing);
    const bool toEnd = to == eAppState::TestSoftStop || to == eAppState::TestFinalizing ||
                       to == eAppState::TransferringToHistory;
    return fromCourse && toEnd;
}

bool releasesResult(eAppState to)
{
    switch (to) {
    case eAppState::None:
    case eAppState::Starting:
    case eAppState::Idle:
    case eAppState::HVUnitError:
    case eAppState::Updating:
    case eAppState::WaitForPhaseConnect:
        return true;
    default:
        return false;
    }
}

bool refusesResult(int current, int next)
{
    for (const Guard &guard : kGuards) {
        if (guard.held != current)
            continue;
        const int *end = guard.codes + guard.count;
        const bool listed = std::find(guard.codes, end, next) != end;
        return guard.allBut ? !listed : listed;
    }
    return false;
}

} // namespace resultrules
