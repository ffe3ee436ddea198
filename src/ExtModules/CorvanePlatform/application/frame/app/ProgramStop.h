#pragma once

#include <QString>

class QCoreApplication;

// Ctrl-C and SIGTERM end a program through its normal shutdown: the signal
// handler notes the signal and its sender and wakes the stop thread
// (StopRequest), which stops the HV unit at once and has the event loop look
// (it also looks ten times a second); the service log then names both
// (ProgramEnd).
namespace ProgramStop {

// Installs the handlers of SIGINT and SIGTERM. Called first thing in main, a
// request that arrives during the start-up ends the run once the loop turns.
void install();
// A stop was requested.
bool requested();
// Ends the event loop of app once a stop was requested (a timer owned by app),
// the signal and its sender logged first. The last window closed is logged
// as the cause of the end that Qt then makes.
void watch(QCoreApplication *app);
// The signal and its sender as the service log names them, e.g.
// "signal SIGTERM from process 812 (systemd), user 0".
QString signalText(int signal, qint64 senderPid, qint64 senderUid);
// The text of the stop requested so far; empty while none was.
QString requestText();

} // namespace ProgramStop
