#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// Routes Qt's debug, warning, critical and fatal messages into the log
// (levels 8, 3, 2 and 1), without colour sequences and as one line each.
// Callable from any thread; keeps no state.
void qtMessageHandler(QtMsgType type, const char *message);
// The same in the form Qt 5 installs.
void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Installs the handler for the whole process.
void installQtMessageHandler();

// The text as it is logged: colour sequences removed, line feeds turned into
// "; ".
QString cleanQtMessage(const QString &message);
