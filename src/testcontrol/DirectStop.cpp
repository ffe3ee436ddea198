#include "DirectStop.h"

#include "BurnMode.h"
#include "HVStateWord.h"
#include "OperatingModeIds.h"

int directHVStop(eAppState state, eAppEvent event)
{
    if (event != eAppEvent::TestAborted && event != eAppEvent::TestCanceledUser &&
        event != eAppEvent::TestCanceledSafety)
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
    // own offset.
    const bool cosRect = operatingMode == OperatingModeIds::OM_VlfCosRect;
    if (beforeArming || (!cosRect && (number <= int(eAppState::TestReadyToRun) ||
                                      (state == eAppState::TestRunning && !burns))))
        edges |= W::mask(W::OutputOffset);
    // In the run, burning or not: an overload (the load detection's flag of
    // values to read, cleared by the run) and a polarity fault.
    if (state == eAppState::TestRunning || state == eAppState::TestBurning)
        edges |= W::mask(W::LoadValuesToRead) | W::mask(W::PolarityError);
    return edges;
}
