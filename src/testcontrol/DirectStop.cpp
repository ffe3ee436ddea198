#include "DirectStop.h"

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
