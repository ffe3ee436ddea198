#include "DirectStop.h"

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
    constexpr quint32 hv = 1u << 1;
    constexpr quint32 loadDetection = 1u << 2;
    constexpr quint32 run = 1u << 6;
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
    quint32 edges = (1u << 7) | (1u << 9) | (1u << 10) | (1u << 14) | (1u << 15);
    // A breakdown, but not while the test runs or burns (the burn rules
    // decide there) nor in the decay mode after the arming (it ends the test
    // as planned).
    constexpr quint32 breakdown = 1u << 8;
    const bool beforeArming = number <= int(eAppState::WaitHVOn);
    const bool running = state == eAppState::TestRunning || state == eAppState::TestBurning;
    if (beforeArming || (!running && operatingMode != OperatingModeIds::OM_Decay))
        edges |= breakdown;
    return edges;
}
