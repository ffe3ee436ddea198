#pragma once

#include "AppState.h"
#include "HVUnitState.h"

#include <QtGlobal>

// A stop asked for by the operator, by a remote client or by the safety
// circuit's supervision goes to the HV unit straight from where it was asked
// for, beside the event that brings the state machine along: it never waits
// until the GUI thread has run the state change and the test sequence has
// reacted to it. So does the end of a test by a state's time-out
// (StateTimeout) or by the end of a client's control (LocalControlled).
//
// The stop command that the event leads to in the state: -1 none (the event
// is no stop, or no HV can be on in the state), 1 the soft stop of a running
// test (the test sequence ramps it down and stops it again when done), 0 the
// full stop.
int directHVStop(eAppState state, eAppEvent event);

// The HV-unit state-word bits among 1 (HV active), 2 (load detection
// running) and 6 (test running) that the unit may show in the state: none
// before the unit is armed (the start checks are still being met) and none
// outside a test; the HV and its load detection from the arming on; the run
// from the run command on. The HV-unit link stops the unit at once on any
// other (IHVLinkModel::allowedHVBits).
quint32 allowedHVBits(eAppState state);

// The HV-unit state-word bits whose rising edge in the state makes the link
// stop the unit at once, before the supervision ends the test on them: in
// every state of a test the faults that end it there (overcurrent,
// overvoltage, overtemperature, a restart of the unit, an EMC fault), and a
// breakdown wherever it is no planned outcome (not in the decay mode once
// armed, nor while the test runs or burns with the current limiter's burn
// mode on, where it is burnt), and an output offset too big wherever it ends
// the test (before the arming; after it up to a run that does not burn it,
// except in the cosine-rectangular voltage, which has one; a sheath test
// burns none); in the run, an overload and a polarity fault. The supervision
// ends the test on the same rising bits (supervision::judgeWord).
quint32 haltingEdges(eAppState state, int operatingMode, int burnMode);

// Whether the HV-unit state is acceptable in the application state;
// operatingMode is the current one (Decay allows a breakdown bit, VlfCosRect
// an output offset while the test is prepared and runs). One rule for the
// supervision, which judges every word the link reads, and for the test
// sequence, which judges the word it has just polled itself before a set-up
// or an arming goes out.
bool checkHVUnitState(eAppState state, const stHVUnitState &hv, int operatingMode);
