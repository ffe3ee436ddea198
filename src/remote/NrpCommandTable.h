#pragma once

#include <QString>

#include <cstddef>

// The remote commands as data: for every (group, command) key the name the
// frame log shows, the handler group that serves it and the rules the
// dispatcher applies before that handler runs. Plain values; nothing here
// needs a server, a socket or a thread.

// Which handler group serves a command.
enum class NrpHandlerGroup {
    Connection, // state, control and its hand-over
    Test,       // identification, safety circuit, start, stop, live values, result
    Settings,   // date and time, calibration, device settings, serial number
    Transfer,   // update images in, exports out
    Setup       // test settings and the set-up applied on a mode change
};

// What the request payload must look like; a request that does not fit is
// answered SIZE_ERROR before the handler runs.
enum class NrpRequestShape {
    Any,      // the handler reads what it needs (or nothing)
    Empty,    // no payload
    Exactly,  // exactly `size` bytes
    NotEmpty, // at least one byte
};

// In which application states the command may run at all; otherwise
// ILLEGAL before the handler runs. The state is the remote state code of
// the stored application state.
enum class NrpStateRule {
    Any,
    Idle,        // state code 1: Idle or WaitForPhaseConnect
    TestRunning, // state code 8: a test runs
};

struct NrpCommandEntry
{
    int group;
    int command;
    const char *name; // frame-log name; null: logged as an unknown command
    NrpHandlerGroup handler;
    bool needsControl; // refused (ILLEGAL) unless this client holds control
    NrpRequestShape shape;
    int size; // bytes, for NrpRequestShape::Exactly
    NrpStateRule state;
    bool secret; // payloads of the key handshake: never in the frame log
    bool polled; // clients poll it: never in the frame log at all
};

// One number per (group, command), for switches over keys.
constexpr int nrpKey(int group, int command)
{
    return group << 8 | command;
}

// Every command the server answers; every other key is NOT_SUPPORTED.
const NrpCommandEntry *nrpCommandTable(std::size_t *count);
// The entry of one key; null when the key is not in the table.
const NrpCommandEntry *nrpCommandEntry(int group, int command);

bool nrpRequestFits(const NrpCommandEntry &entry, int requestSize);
bool nrpStateAdmits(NrpStateRule rule, int stateCode);

// Frame-log name of a key: the entry's name, else
// "UNKNOWN COMMAND {group: %1, command: %2}".
QString nrpCommandName(int group, int command);
