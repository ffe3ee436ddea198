#pragma once

// The application states that the HV-unit link reacts to and the events it
// raises, as the stable numbers of the application's state machine. The link
// library sits below the state machine's library and cannot name its enums;
// the application converts at the connection (eAppState/eAppEvent to and from
// int), and a test checks that the numbers here match the state machine's.
namespace HVLinkAppState {
enum : int {
    None = 0,
    Starting = 1,
    Idle = 2,
    TestReadyToRun = 11,
    TestRunning = 12,
    TestBurning = 13,
    TestSoftStop = 14,
    TestFinalizing = 15,
    TestFinished = 17,
    HVUnitError = 18,
    Updating = 19,
    TestDataTransferred = 21
};
} // namespace HVLinkAppState

namespace HVLinkEvent {
enum : int { HVInitError = 4, HVUnitInitialized = 5, HVUpdateFinished = 27 };
} // namespace HVLinkEvent
