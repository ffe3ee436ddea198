#pragma once

#include "AppState.h"

#include <QObject>

#include <vector>

// What the main screen does on a change of application state, as data: HV
// off for the voltage display first when the change leaves the states in
// which the HV may be on (however the test ended), then the actions of the
// pair (old, new), then those of leaving the old state, then those of
// entering the new one, then the prepare dialog hidden unless it was just
// shown and the side menus blocked outside Idle. The main window performs the
// list in this order (MainWindow::appStateChanged); nothing here touches a
// widget.
namespace ScreenChoreography {
Q_NAMESPACE

enum class Action {
    // Start-up done.
    UpdateDeviceName,
    RebuildDeviceMenus,
    ReplaceFirmwareInfo,
    ClearDeviceName,
    // Values, parameters and chart.
    TimeIconFromTestTime, // minutes or seconds, after the effective test time
    TimeIconBurn,
    ShowValueRows,
    ClearValueRows,
    HideParamRows,
    HideTanDeltaRow,
    ShowCableParameters,
    SetUpChart,
    HideChart,
    ShowEvaluation, // the step test's evaluation table in place of the chart
    UndoZoom,
    DisconnectZoom,
    // Jog dial.
    DialInactive,
    DialActive,
    DialMenuChoice,
    RingBlack,
    RingGreen,
    RingRed,
    RunPage,
    PrePage,
    FrameHvOff, // the running test's HV off framed, whatever the dial showed
    OpenVoltageEntry,
    // HV display and phases.
    ResidualHVOn,
    ResidualHVOff,
    UngroundPhases, // only the step test's next phase when it names one
    GroundPhases,
    StopVoltageTimer,
    CheckSafetyCircuit,
    // Dialogs and messages.
    SetPrepareStep,
    ShowPrepare,
    HidePrepare,
    AskConfirmation,
    CloseConfirmation,
    WaitDischarge,
    WaitTransferring,
    CloseWaitMessage,
    CloseTanDeltaDialog,
    ProcessPendingEvents, // lets a newer state overtake this one
    ShowBreakdownResult,  // accepts itself after a while
    ShowTestResult,       // result and transfer dialogs of a finished test
    ShowTransferState,
    HVUnitError,
    AskConnectPhase,
    // Side menus (history, quick select, phase select).
    BlockSideMenus,
    UnblockSideMenus,
};
Q_ENUM_NS(Action)

// The values the choice depends on, read once per change of state.
struct Context
{
    int mode = 0;        // operating mode
    bool remote = false; // remote-controlled: no dialog of the test opens
    bool loadDetection = false;
    bool manualRamp = false;
};

// Everything the screen does for the pair, in order.
std::vector<Action> actions(eAppState from, eAppState to, const Context &context);

// A test is being stopped in these states (the screen offers nothing new to
// it meanwhile).
bool isStopping(eAppState state);

} // namespace ScreenChoreography
