#pragma once

#include <QString>

// Why the program ends. Every orderly end of the run names its cause in the
// service log (and in the message log) when it is asked for: a signal with
// its sender, a quit with its caller, a reboot with its reason. The rolling
// trace alone keeps too little of a long run to say it afterwards.
namespace ProgramEnd {

// Ends the event loop with exitCode, after the cause "quit requested by
// <caller>" is logged. Any thread.
void quit(const QString &caller, int exitCode = 0);
// Logs the cause of an end that another path carries out (a signal, a
// reboot, the last window closed); the first cause noted in a run is the one
// that logEnd() names.
void noteCause(const QString &cause);
// The first cause noted; empty while none is.
QString cause();
// After the event loop has ended: one row with the cause, or saying that no
// cause was recorded, and the exit code.
void logEnd(int exitCode);
// Forgets the cause (tests that run several programs in one process).
void reset();

} // namespace ProgramEnd
