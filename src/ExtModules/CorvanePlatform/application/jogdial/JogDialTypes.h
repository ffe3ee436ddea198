#pragma once

// Shared types of the jog dial: slot indexes, toggle states and ring states.

// Slot index of an entry in its menu, 0 to 11; -1 means none.
using SegmentIndex = int;

// Toggle state of an entry: -1 plain, 1 first option, 0 second option.
using ToggleStates = int;

// State of the selection ring, 0 to 2.
using FrameStates = int;

// Registers the type names above for queued connections and signal spies.
// Called by every menu's constructor; calling it again does nothing.
void registerJogDialTypes();
