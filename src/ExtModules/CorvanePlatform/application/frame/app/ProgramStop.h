#pragma once

class QCoreApplication;

// Ctrl-C and SIGTERM end a program through its normal shutdown: the signal
// handler only sets a flag, which the event loop looks at ten times a second.
namespace ProgramStop {

// Installs the handlers of SIGINT and SIGTERM. Called first thing in main, a
// request that arrives during the start-up ends the run once the loop turns.
void install();
// A stop was requested.
bool requested();
// Ends the event loop of app once a stop was requested (a timer owned by app).
void watch(QCoreApplication *app);

} // namespace ProgramStop
