#pragma once

#include "NRPServer.h"

#include <QObject>

class QThread;
class ThreadGuard;

// The one place where the remote server is wired into the application: it
// creates the server, runs it in "NRPThread" with a guard for the watchdog,
// makes the queued connections to the data model and the application, and
// brings it to rest at shutdown with a bounded wait.
class NrpServerHost : public QObject
{
    Q_OBJECT

public:
    // actionHandler and dataModel are not owned and must outlive stop().
    NrpServerHost(QObject *actionHandler, DataModell *dataModel, const NRPServer::Options &options,
                  QObject *parent = nullptr);
    ~NrpServerHost() override;

    // Starts the thread. The server follows the data model's state changes
    // from construction on (queued to its thread, without passing the GUI
    // thread's other receivers).
    void start();
    // Closes the server inside its thread (blocking), ends the thread and
    // waits for it at most waitMs, then deletes the server. True when the
    // thread ended in time (else the server is left alone, never deleted
    // under a running thread).
    bool stop(int waitMs = 5000);

    NRPServer *server() const { return m_pServer; }
    ThreadGuard *guard() const { return m_pGuard; }

private:
    NRPServer *m_pServer;
    QThread *m_pThread;
    ThreadGuard *m_pGuard;
    bool m_started = false;
};
