#pragma once

#include <QString>

#include <functional>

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
// Notes a reboot that has been asked for. It is the run's cause only while
// the end follows it: an end (a signal, a quit) noted more than
// RebootTakesMs after it, when the reboot did not take place (a stand-in
// reboot, a reboot program that failed), names its own cause, and the row
// says that the reboot did not happen.
void noteReboot(const QString &reason);
constexpr qint64 RebootTakesMs = 60000;
// The first cause noted; empty while none is.
QString cause();
// After the event loop has ended: one row with the cause, or saying that no
// cause was recorded, and the exit code.
void logEnd(int exitCode);
// Forgets the cause (tests that run several programs in one process).
void reset();
// The monotonic clock in milliseconds that dates a reboot; empty restores
// the system's (tests).
void setClock(std::function<qint64()> clock);

} // namespace ProgramEnd
