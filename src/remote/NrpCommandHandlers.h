#pragma once

#include "AppState.h"
#include "NRPServer.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class DataModell;
class IConfigBase;

// One group of remote commands: its handlers and the state that only they
// keep. The server's dispatcher applies the rules of the command table
// (control, request shape, application state) and then calls handle().
//
// Everything here runs in the server's thread. What a group may use of the
// server is listed below; the rest of the server (socket, codec, timers of
// the link) stays out of reach.
class NrpCommandHandlers
{
public:
    explicit NrpCommandHandlers(NRPServer &server);
    virtual ~NrpCommandHandlers();
    NrpCommandHandlers(const NrpCommandHandlers &) = delete;
    NrpCommandHandlers &operator=(const NrpCommandHandlers &) = delete;

    // Serves one request of this group; returns the acknowledge code.
    virtual quint16 handle(int group, int command, const QByteArray &request,
                           QByteArray &answer) = 0;
    // The dispatcher refused a request of this group with `ack` before
    // handle() saw it.
    virtual void refused(int group, int command, quint16 ack);

protected:
    static constexpr quint16 AckOk = NRPServer::AckOk;
    static constexpr quint16 AckNotSupported = NRPServer::AckNotSupported;
    static constexpr quint16 AckSizeError = NRPServer::AckSizeError;
    static constexpr quint16 AckOutOfRange = NRPServer::AckOutOfRange;
    static constexpr quint16 AckIllegal = NRPServer::AckIllegal;
    static constexpr quint16 AckBusy = NRPServer::AckBusy;
    static constexpr quint16 AckFunctionError = NRPServer::AckFunctionError;
    static constexpr quint16 AckTimeout = NRPServer::AckTimeout;

    bool idleState() const;
    bool isTestRunning() const;
    bool hasVlfSettingsBit(qint64 mask) const;
    quint16 statusWord() const;
    void postEvent(eAppEvent event);
    void postAction(const QString &action);
    void stopTest(bool abort);
    void logService(const QString &text) const;
    IConfigBase *config() const;
    QString peerText() const;
    // Sets the interval of the link's communication timer (restarted with it
    // once the answer is out).
    void setComTimeout(int ms);
    void startRebootTimer(int ms);
    void requestLogExport(const QString &directory);
    // Hands the package to the action handler to install, queued.
    void requestUpdate(const updatePackage &package);
    // Remote mode bits of the modes the HV unit offers (with a test-boost
    // unit, of those that use it).
    quint16 hvUnitModeMask() const;
    quint64 testBoostModeMask() const;
    // Of the set-up group.
    bool setupPending() const;
    bool setupRefused() const;
    bool tanDeltaRequested() const;

    NRPServer &m_server; // owns this group
    DataModell *const m_pDataModel;
    const NRPServer::Options &m_options;
    const eAppState &m_appState;                 // the server's stored application state
    const bool &m_shutDown;                      // the server is being brought to rest
    const std::atomic<bool> &m_remoteControlled; // the client holds control
};
