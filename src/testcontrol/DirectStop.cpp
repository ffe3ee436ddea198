#include "DirectStop.h"

#include "BurnMode.h"
#include "HVStateWord.h"
#include "OperatingModeIds.h"

#include <initializer_list>

int directHVStop(eAppState state, eAppEvent event)
{
    // Besides the stops asked for: a state's time-out, and the end of a
    // client's control, end the test they come in.
    if (event != eAppEvent::TestAborted && event != eAppEvent::TestCanceledUser &&
        event != eAppEvent::TestCanceledSafety && event != eAppEvent::StateTimeout &&
        event != eAppEvent::LocalControlled)
        return -1;
    // From the test's set-up to the end of a soft stop the unit may be asked
    // for HV (or be ramping down); a stop there is never wrong.
    const int number = int(state);
    if (number < int(eAppState::InitTest) || number > int(eAppState::TestSoftStop))
        return -1;
    const bool running = state == eAppState::TestRunning || state == eAppState::TestBurning;
    return event == eAppEvent::TestCanceledUser && running ? 1 : 0;
}

quint32 allowedHVBits(eAppState state)
{
    constexpr quint32 hv = HVStateWord::mask(HVStateWord::HVActive);
    constexpr quint32 loadDetection = HVStateWord::mask(HVStateWord::LoadDetectionRunning);
    constexpr quint32 run = HVStateWord::mask(HVStateWord::TestRunning);
    switch (state) {
    case eAppState::WaitHVOn:
    case eAppState::WaitLoadDetect:
        return hv | loadDetection;
    case eAppState::WaitForEffTestParameters:
    case eAppState::WaitForConfirmation:
        return hv;
    case eAppState::TestReadyToRun:
    case eAppState::TestRunning:
    case eAppState::TestBurning:
    // The soft stop's command may not have reached the unit yet.
    case eAppState::TestSoftStop:
        return hv | run;
    // The test's stop is on its way; what the unit shows until it took it
    // is no news.
    case eAppState::TestFinalizing:
    case eAppState::TransferringToHistory:
        return hv | loadDetection | run;
    default:
        return 0;
    }
}

quint32 haltingEdges(eAppState state, int operatingMode, int burnMode)
{
    const int number = int(state);
    if (number < int(eAppState::InitTest) || number > int(eAppState::TestFinalizing))
        return 0;
    // Overcurrent, overvoltage, overtemperature, a restart, an EMC fault: the
    // supervision ends the test on each in every state of it.
    using W = HVStateWord;
    quint32 edges = W::mask(W::Overcurrent) | W::mask(W::Overvoltage) |
                    W::mask(W::Overtemperature) | W::mask(W::Restarted) | W::mask(W::EmcFault);
    constexpr quint32 breakdown = W::mask(W::Breakdown);
    const bool beforeArming = number <= int(eAppState::WaitHVOn);
    const bool burns = burnMode == burnmode::CurrentLimiter;
    const bool burnt =
            state == eAppState::TestBurning || (state == eAppState::TestRunning && burns);
    if (beforeArming || (operatingMode != OperatingModeIds::OM_Decay && !burnt))
        edges |= breakdown;
    // An output offset too big: a fault before the arming, and from it up
    // to a run that does not burn it, but the cosine-rectangular voltage's
    // own offset. A sheath test's offset is an overload, which no burn mode
    // burns.
    const bool cosRect = operatingMode == OperatingModeIds::OM_VlfCosRect;
    const bool offsetBurns = burns && operatingMode != OperatingModeIds::OM_SheathTest;
    if (beforeArming || (!cosRect && (number <= int(eAppState::TestReadyToRun) ||
                                      (state == eAppState::TestRunning && !offsetBurns))))
        edges |= W::mask(W::OutputOffset);
    // In the run, burning or not: an overload (the load detection's flag of
    // values to read, cleared by the run) and a polarity fault.
    if (state == eAppState::TestRunning || state == eAppState::TestBurning)
        edges |= W::mask(W::LoadValuesToRead) | W::mask(W::PolarityError);
    return edges;
}

namespace {

using W = HVStateWord;

bool allSet(const stHVUnitState &hv, std::initializer_list<W::Bit> bits)
{
    for (W::Bit b : bits)
        if (!hv.bit(b))
            return false;
    return true;
}

bool allClear(const stHVUnitState &hv, std::initializer_list<W::Bit> bits)
{
    for (W::Bit b : bits)
        if (hv.bit(b))
            return false;
    return true;
}

} // namespace

bool checkHVUnitState(eAppState state, const stHVUnitState &hv, int operatingMode)
{
    if (hv.comError)
        return false;
    // HV, a load detection or a run that the test's course has not asked for
    // yet (before the unit is armed, a run before its command) is a fault.
    if (state >= eAppState::InitTest && state <= eAppState::TestSoftStop) {
        const quint32 allowed = allowedHVBits(state);
        for (W::Bit b : {W::HVActive, W::LoadDetectionRunning, W::TestRunning}) {
            if (hv.bit(b) && !(allowed & W::mask(b)))
                return false;
        }
    }
    // A breakdown is the expected outcome of a decay test; an output offset
    // belongs to the cosine-rectangular voltage.
    const bool breakdownAllowed = operatingMode == OperatingModeIds::OM_Decay;
    const bool offsetAllowed = operatingMode == OperatingModeIds::OM_VlfCosRect;
    switch (state) {
    case eAppState::None:
    case eAppState::Starting:
    case eAppState::TestFinalizing:
    case eAppState::TransferringToHistory:
    case eAppState::Updating:
    case eAppState::TransferringTestData:
    case eAppState::TestDataTransferred:
        return true;
    case eAppState::Idle:
    case eAppState::TestFinished:
    case eAppState::HVUnitError:
        // Outside a running test the unit has no HV on, no load detection
        // and no test running (bits 1, 2, 6).
        return hv.bit(W::Ready) &&
               allClear(hv, {W::HVActive, W::LoadDetectionRunning, W::TestRunning, W::Overcurrent,
                             W::Overtemperature, W::OutputOffset, W::Restarted, W::EmcFault});
    case eAppState::WaitForPhaseConnect:
        return hv.bit(W::Ready) &&
               allClear(hv, {W::HVActive, W::LoadDetectionRunning, W::TestRunning, W::Overcurrent,
                             W::Breakdown, W::Overvoltage, W::Overtemperature, W::OutputOffset,
                             W::Restarted, W::EmcFault});
    case eAppState::InitTest:
    case eAppState::WaitHVFree:
    case eAppState::WaitExtEmergOff:
    case eAppState::WaitConfirmOn:
    case eAppState::WaitHVOn:
        return hv.bit(W::Ready) &&
               allClear(hv, {W::Overcurrent, W::Breakdown, W::Overvoltage, W::Overtemperature,
                             W::OutputOffset, W::Restarted, W::EmcFault});
    case eAppState::WaitLoadDetect:
    case eAppState::WaitForEffTestParameters:
    case eAppState::WaitForConfirmation:
    case eAppState::TestReadyToRun:
        // Bit 5 is the load detection's success flag until the test runs:
        // not judged here; while running it is an overload.
        return allSet(hv, {W::Ready, W::HVActive}) &&
               allClear(hv, {W::Overcurrent, W::Overvoltage, W::Overtemperature, W::Restarted,
                             W::EmcFault}) &&
               (breakdownAllowed || !hv.bit(W::Breakdown)) &&
               (offsetAllowed || !hv.bit(W::OutputOffset));
    case eAppState::TestRunning:
        return allSet(hv, {W::Ready, W::HVActive, W::LoadDetectionOk, W::TestRunning}) &&
               allClear(hv, {W::LoadDetectionRunning, W::LoadValuesToRead, W::Overcurrent,
                             W::Overvoltage, W::Overtemperature, W::Restarted, W::EmcFault,
                             W::PolarityError}) &&
               (breakdownAllowed || !hv.bit(W::Breakdown)) &&
               (offsetAllowed || !hv.bit(W::OutputOffset));
    case eAppState::TestBurning:
        return allSet(hv, {W::Ready, W::HVActive, W::LoadDetectionOk, W::TestRunning}) &&
               allClear(hv, {W::LoadDetectionRunning, W::LoadValuesToRead, W::Overcurrent,
                             W::Overvoltage, W::Overtemperature, W::Restarted, W::EmcFault,
                             W::PolarityError});
    case eAppState::TestSoftStop:
        // The voltage is ramped down: the generator and run bits fall as
        // expected, but a fault of the unit must not wait for the ramp's end.
        return allClear(hv, {W::Overcurrent, W::Overvoltage, W::Overtemperature, W::Restarted,
                             W::EmcFault});
    }
    return false;
}
