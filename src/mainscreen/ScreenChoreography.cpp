#include "ScreenChoreography.h"

#include "OperatingModes.h"

#include <algorithm>
#include <utility>

namespace ScreenChoreography {

namespace {

using S = eAppState;
using A = Action;

// When a step of a table is taken.
enum class When {
    Always,
    Local,         // not remote-controlled
    LoadDetection, // the mode detects the load
    LocalLoadDetection,
    StepTest, // tan-delta step test
    NotStepTest,
    Remote,
    LocalManualRamp,
};

struct Step
{
    Action action;
    When when = When::Always;
};

struct PairRule
{
    std::vector<std::pair<S, S>> pairs;
    std::vector<Step> steps;
};

struct StateRule
{
    std::vector<S> states;
    std::vector<Step> steps;
};

// Actions by the pair of states. A pair not listed does nothing here; the
// frame ring, for one, turns green only on WaitExtEmergOff -> WaitConfirmOn
// (the other ways into WaitConfirmOn leave it).
const std::vector<PairRule> &pairRules()
{
    static const std::vector<PairRule> rules {
            {{{S::Starting, S::Idle}},
             {{A::UpdateDeviceName}, {A::RebuildDeviceMenus}, {A::ReplaceFirmwareInfo}}},
            {{{S::Idle, S::InitTest}, {S::WaitForPhaseConnect, S::InitTest}},
             {{A::TimeIconFromTestTime}, {A::HideChart}, {A::DialInactive}}},
            {{{S::WaitExtEmergOff, S::WaitConfirmOn}}, {{A::RingGreen}}},
            {{{S::WaitConfirmOn, S::WaitHVOn}}, {{A::UngroundPhases}, {A::RingRed}}},
            {{{S::WaitForEffTestParameters, S::WaitForConfirmation}},
             {{A::ShowCableParameters, When::LoadDetection}, {A::AskConfirmation, When::Local}}},
            {{{S::WaitForEffTestParameters, S::TestReadyToRun},
              {S::WaitForConfirmation, S::TestReadyToRun}},
             {{A::ShowCableParameters, When::LoadDetection}, {A::SetUpChart}}},
            {{{S::TestReadyToRun, S::TestRunning}},
             {{A::ResidualHVOn},
              {A::ShowValueRows},
              {A::DialActive},
              {A::RunPage},
              // Remote-controlled the panel's one act is the push on HV
              // off; the client sets the voltage of a manual ramp.
              {A::FrameHvOff, When::Remote},
              {A::OpenVoltageEntry, When::LocalManualRamp}}},
            // The breakdown: newer states queued behind it come first; its
            // result then shows only while nothing has overtaken it.
            {{{S::TestRunning, S::TestBurning}},
             {{A::TimeIconBurn}, {A::ProcessPendingEvents}, {A::ShowBreakdownResult, When::Local}}},
            {{{S::TestRunning, S::TestSoftStop}, {S::TestBurning, S::TestSoftStop}},
             {{A::WaitDischarge}}},
            {{{S::TestFinalizing, S::TransferringToHistory}},
             {{A::ShowEvaluation, When::StepTest}}},
            {{{S::TestFinished, S::TransferringTestData},
              {S::TransferringTestData, S::TestDataTransferred}},
             {{A::ShowTransferState}}},
            // Also the same state again: a second error is shown too. Between
            // the phases of a step test the device is as idle as in Idle.
            {{{S::Idle, S::HVUnitError},
              {S::HVUnitError, S::HVUnitError},
              {S::WaitForPhaseConnect, S::HVUnitError}},
             {{A::HVUnitError}}},
            // Remote-controlled the question is not shown and counts as not
            // accepted: the test is cancelled.
            {{{S::Idle, S::WaitForPhaseConnect}, {S::TestFinished, S::WaitForPhaseConnect}},
             {{A::HideTanDeltaRow, When::Local}, {A::AskConnectPhase}}},
    };
    return rules;
}

// Actions on leaving a state.
const std::vector<StateRule> &leaveRules()
{
    static const std::vector<StateRule> rules {
            {{S::WaitForConfirmation}, {{A::CloseConfirmation}}},
            // The waiting message, or the question for the next phase.
            {{S::TestSoftStop, S::TransferringToHistory, S::WaitForPhaseConnect},
             {{A::CloseWaitMessage}}},
    };
    return rules;
}

// Actions on entering a state.
const std::vector<StateRule> &enterRules()
{
    static const std::vector<StateRule> rules {
            {{S::Starting}, {{A::ClearDeviceName}}},
            {{S::Idle},
             {{A::RingBlack},
              {A::DialActive},
              {A::ClearValueRows},
              {A::HideParamRows},
              {A::CheckSafetyCircuit},
              {A::CloseWaitMessage}}},
            {{S::InitTest, S::WaitHVFree, S::WaitExtEmergOff, S::WaitConfirmOn, S::WaitHVOn},
             {{A::SetPrepareStep, When::Local}, {A::ShowPrepare, When::Local}}},
            // Without load detection the prepare dialog keeps the step before.
            {{S::WaitLoadDetect},
             {{A::SetPrepareStep, When::LocalLoadDetection}, {A::ShowPrepare, When::Local}}},
            {{S::TestFinalizing},
             {{A::CloseTanDeltaDialog},
              {A::StopVoltageTimer},
              {A::DialMenuChoice},
              {A::GroundPhases}}},
            {{S::TransferringToHistory},
             {{A::WaitTransferring},
              {A::UndoZoom},
              {A::HideChart, When::NotStepTest},
              {A::DisconnectZoom},
              {A::RingBlack},
              {A::PrePage}}},
            {{S::TestFinished}, {{A::ShowTestResult}}},
    };
    return rules;
}

bool holds(When when, const Context &c)
{
    const bool stepTest = c.mode == OperatingModes::OM_TanDeltaStepTest;
    switch (when) {
    case When::Always:
        return true;
    case When::Local:
        return !c.remote;
    case When::LoadDetection:
        return c.loadDetection;
    case When::LocalLoadDetection:
        return !c.remote && c.loadDetection;
    case When::StepTest:
        return stepTest;
    case When::NotStepTest:
        return !stepTest;
    case When::Remote:
        return c.remote;
    case When::LocalManualRamp:
        return !c.remote && c.manualRamp;
    }
    return false;
}

void append(std::vector<Action> &out, const std::vector<Step> &steps, const Context &c)
{
    for (const Step &step : steps) {
        if (holds(step.when, c))
            out.push_back(step.action);
    }
}

// From the arming of the unit (WaitHVOn) to TestFinalizing, which stops
// it, the cable may carry the test's voltage; every end of a test leaves
// these states, most through TestFinalizing, a restart of the unit straight
// to Starting.
bool hvMayBeOn(S state)
{
    return int(state) >= int(S::WaitHVOn) && int(state) <= int(S::TestFinalizing);
}

template<typename T>
bool contains(const std::vector<T> &list, const T &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::vector<Action> actions(eAppState from, eAppState to, const Context &context)
{
    std::vector<Action> out;
    // However the test ended, the voltage display hears that the HV is off
    // and keeps its warning until a measurement after it shows the cable
    // discharged.
    if (hvMayBeOn(from) && !hvMayBeOn(to))
        out.push_back(A::ResidualHVOff);
    for (const PairRule &rule : pairRules()) {
        if (contains(rule.pairs, std::make_pair(from, to)))
            append(out, rule.steps, context);
    }
    for (const StateRule &rule : leaveRules()) {
        if (contains(rule.states, from))
            append(out, rule.steps, context);
    }
    for (const StateRule &rule : enterRules()) {
        if (contains(rule.states, to))
            append(out, rule.steps, context);
    }
    if (!contains(out, A::ShowPrepare))
        out.push_back(A::HidePrepare);
    out.push_back(to == S::Idle ? A::UnblockSideMenus : A::BlockSideMenus);
    return out;
}

bool isStopping(eAppState state)
{
    return state == S::TestSoftStop || state == S::TestFinalizing;
}

} // namespace ScreenChoreography
