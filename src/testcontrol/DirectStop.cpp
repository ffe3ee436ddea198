#include "DirectStop.h"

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

quint32 haltingEdges(eAppState state, int operatingMode)
{
    const int number = int(state);
    if (number < int(eAppState::InitTest) || number > int(eAppState::TestFinalizing))
        return 0;
    // Overcurrent, overvoltage, overtemperature, a restart, an EMC fault: the
    // supervision ends the test on each in every state of it.
    using W = HVStateWord;
    quint32 edges = W::mask(W::Overcurrent) | W::mask(W::Overvoltage) |
                    W::mask(W::Overtemperature) | W::mask(W::Restarted) | W::mask(W::EmcFault);
    // A breakdown, but not while the test runs or burns (the burn rules
    // decide there) nor in the decay mode after the arming (it ends the test
    // as planned).
    constexpr quint32 breakdown = W::mask(W::Breakdown);
    const bool beforeArming = number <= int(eAppState::WaitHVOn);
    const bool running = state == eAppState::TestRunning || state == eAppState::TestBurning;
    if (beforeArming || (!running && operatingMode != OperatingModeIds::OM_Decay))
        edges |= breakdown;
    return edges;
}
