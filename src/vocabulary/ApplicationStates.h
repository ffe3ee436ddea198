#pragma once

#include <QMetaType>

// The states of the application's course, from power-up through a test to its
// end. The numbers are stable: they appear in logs and travel to the remote
// client.
enum class eAppState : int {
    None = 0,
    Starting = 1,
    Idle = 2,
    InitTest = 3,
    WaitHVFree = 4,
    WaitExtEmergOff = 5,
    WaitConfirmOn = 6,
    WaitHVOn = 7,
    WaitLoadDetect = 8,
    WaitForEffTestParameters = 9,
    WaitForConfirmation = 10,
    TestReadyToRun = 11,
    TestRunning = 12,
    TestBurning = 13,
    TestSoftStop = 14,
    TestFinalizing = 15,
    TransferringToHistory = 16,
    TestFinished = 17,
    HVUnitError = 18,
    Updating = 19,
    TransferringTestData = 20,
    TestDataTransferred = 21,
    WaitForPhaseConnect = 22
};
constexpr int AppStateCount = 23;

// Everything that may change the course. Components send events; nobody sets a
// state directly.
enum class eAppEvent : int {
    None = 0,
    MainsOn = 1,
    StartUpdate = 2,
    HostUpdateFinished = 3,
    HVInitError = 4,
    HVUnitInitialized = 5,
    RemoteControlled = 6,
    LocalControlled = 7,
    TestResultConfirmed = 8,
    TestAborted = 9,
    TestCanceledUser = 10,
    TestCanceledSafety = 11,
    HVUnitErrorDetected = 12,
    StartTest = 13,
    TestInitSuccess = 14,
    GotHVFree = 15,
    ExtEmergOffClosed = 16,
    HVOn = 17,
    HVActive = 18,
    LoadDetectSuccess = 19,
    FrequencyModified = 20,
    FrequencyUnmodified = 21,
    TestTimeUp = 22,
    TestFinalized = 23,
    TestRun = 24,
    UserAck = 25,
    HVUnitRebootDetected = 26,
    HVUpdateFinished = 27,
    StateTimeout = 28,
    ExportData = 29,
    DataReady = 30,
    LoadDetResultError = 31,
    SoftStopFinished = 32,
    TestBoostErrorDetected = 33,
    BreakdownDetected = 34,
    StartNextPhase = 35,
    HistoryReady = 36,
    Count = 37 // only counts the events
};
constexpr int AppEventCount = static_cast<int>(eAppEvent::Count);

Q_DECLARE_METATYPE(eAppState)
Q_DECLARE_METATYPE(eAppEvent)
