#pragma once

#include "ApplicationStates.h"

// The application states that the HV-unit link reacts to and the events it
// raises, as the plain numbers its int interface carries: the application
// converts at the connection (eAppState/eAppEvent to and from int). Each is
// the state machine's own value from the vocabulary, not a copy.
namespace HVLinkAppState {
enum : int {
    None = int(eAppState::None),
    Starting = int(eAppState::Starting),
    Idle = int(eAppState::Idle),
    TestReadyToRun = int(eAppState::TestReadyToRun),
    TestRunning = int(eAppState::TestRunning),
    TestBurning = int(eAppState::TestBurning),
    TestSoftStop = int(eAppState::TestSoftStop),
    TestFinalizing = int(eAppState::TestFinalizing),
    TestFinished = int(eAppState::TestFinished),
    HVUnitError = int(eAppState::HVUnitError),
    Updating = int(eAppState::Updating),
    TestDataTransferred = int(eAppState::TestDataTransferred)
};
} // namespace HVLinkAppState

namespace HVLinkEvent {
enum : int {
    HVInitError = int(eAppEvent::HVInitError),
    HVUnitInitialized = int(eAppEvent::HVUnitInitialized),
    HVUpdateFinished = int(eAppEvent::HVUpdateFinished)
};
} // namespace HVLinkEvent
