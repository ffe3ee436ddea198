#include "DirectStop.h"

#include "OperatingModeIds.h"

int directHVStop(eAppState state, eAppEvent event)
{
    if (event != eAppEvent::TestAborted && event != eAppEvent::TestCanceledUser)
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
    constexpr quint32 breakdown = 1u << 8;
    constexpr quint32 restarted = 1u << 14;
    const int number = int(state);
    if (number < int(eAppState::InitTest) || number > int(eAppState::TestFinalizing))
        return 0;
    if (state == eAppState::TestSoftStop && operatingMode != OperatingModeIds::OM_Decay)
        return breakdown | restarted;
    return restarted;
}
