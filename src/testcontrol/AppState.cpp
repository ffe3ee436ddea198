/*
 * Turns the numbers of application states and events into readable names. Each table is indexed
 * directly by the number, so its order has to follow the enum values; both functions check the
 * range before the access and fall back to a text with the number in it.
 */
#include "AppState.h"

namespace {

// A new state needs its name at the same position as its value. Too many names do not compile, but
// a missing one leaves a null pointer at the end.
const char *const kStateNames[AppStateCount] = {
        "None",
        "Starting",
        "Idle",
        "InitTest",
        "WaitHVFree",
        "WaitExtEmergOff",
        "WaitConfirmOn",
        "WaitHVOn",
        "WaitLoadDetect",
        "WaitForEffTestParameters",
        "WaitForConfirmation",
        "TestReadyToRun",
        "TestRunning",
        "TestBurning",
        "TestSoftStop",
        "TestFinalizing",
        "TransferringToHistory",
        "TestFinished",
        "HVUnitError",
        "Updating",
        "TransferringTestData",
        "TestDataTransferred",
        "WaitForPhaseConnect",
};

// One entry longer than the number of events, because AppEventCount itself has a name, "Count".
const char *const kEventNames[AppEventCount + 1] = {
        "None",
        "MainsOn",
        "StartUpdate",
        "HostUpdateFinished",
        "HVInitError",
        "HVUnitInitialized",
        "RemoteControlled",
        "LocalControlled",
        "TestResultConfirmed",
        "TestAborted",
        "TestCanceledUser",
        "TestCanceledSafety",
        "HVUnitErrorDetected",
        "StartTest",
        "TestInitSuccess",
        "GotHVFree",
        "ExtEmergOffClosed",
        "HVOn",
        "HVActive",
        "LoadDetectSuccess",
        "FrequencyModified",
        "FrequencyUnmodified",
        "TestTimeUp",
        "TestFinalized",
        "TestRun",
        "UserAck",
        "HVUnitRebootDetected",
        "HVUpdateFinished",
        "StateTimeout",
        "ExportData",
        "DataReady",
        "LoadDetResultError",
        "SoftStopFinished",
        "TestBoostErrorDetected",
        "BreakdownDetected",
        "StartNextPhase",
        "HistoryReady",
        "Count",
};

QString unknownName(int value)
{
    return QStringLiteral("UNKNOWN (%1)").arg(value);
}

} // namespace

QString appStateName(int state)
{
    if (state < 0 || state >= AppStateCount)
        return unknownName(state);
    return QString::fromLatin1(kStateNames[state]);
}

QString appEventName(int event)
{
    // Unlike for states, the count itself is accepted here, matching the extra table entry; one
    // above it gives the "UNKNOWN" text.
    if (event < 0 || event > AppEventCount)
        return unknownName(event);
    return QString::fromLatin1(kEventNames[event]);
}
