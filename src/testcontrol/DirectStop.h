#pragma once

#include "AppState.h"

// A stop asked for by the operator or by a remote client goes to the HV unit
// straight from where it was asked for, beside the event that brings the
// state machine along: it never waits until the GUI thread has run the state
// change and the test sequence has reacted to it.
//
// The stop command that the event leads to in the state: -1 none (the event
// is no stop, or no HV can be on in the state), 1 the soft stop of a running
// test (the test sequence ramps it down and stops it again when done), 0 the
// full stop.
int directHVStop(eAppState state, eAppEvent event);
