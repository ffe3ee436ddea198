#pragma once

#include "AppState.h"
#include "HVUnitParamType.h"
#include "HVUnitState.h"
#include "NrpCommandTable.h"
#include "NrpControlAccess.h"
#include "NrpFrameCodec.h"
#include "NrpLinkAdmission.h"
#include "OperatingModes.h"
#include "UpdatePackage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DataModell;
class QHostAddress;
class NrpCommandHandlers;
class NrpRefusalLog;
class NrpSession;
class NrpSettingsCommands;
class NrpSetupCommands;
class NrpTestCommands;
class NrpTransferCommands;
class IConfigBase;
class QDataStream;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Remote control of the device over TCP: one client at a time connects,
// takes control and steers the device with framed requests, each answered
// with an acknowledge code and the device's status word.
//
// The server listens, admits a client and hands its link to an NrpSession
// (socket, frames, communication timer, control). Each request goes through
// the command table (NrpCommandTable: control, request shape, states) to the
// group that serves it (NrpTestCommands, NrpSettingsCommands,
// NrpTransferCommands, NrpSetupCommands; the control commands are the
// server's own). Signals and slots of the device stay here.
//
// Lives in "NRPThread" (see NrpServerHost). Every slot runs there. The action
// handler is reached only through its signals (ActionHandlerSignals): the
// inputs actionRequested(QString,QString), updateRequested(updatePackage) and
// exportLogFiles(QString,bool), the outputs SystemLogGenerated(bool) and
// updateFinished(int); calls into it are queued.
class NRPServer : public QObject
{
    Q_OBJECT

public:
    enum Ack : quint16 {
        AckOk = 0,
        AckNotSupported = 1,
        AckSizeError = 2,
        AckOutOfRange = 3,
        AckIllegal = 4,
        AckBusy = 5,
        AckFunctionError = 6,
        AckTimeout = 7
    };

    // What the server works with besides the data model; left at their
    // defaults they are the device's values.
    struct Options
    {
        int listenDelayMs = 4000; // from the first Idle state to listening
        // How long a new link may go without taking control before it gives
        // way to a peer that may take it, and how long such a peer waits at
        // most (NrpLinkAdmission). A client on the network takes control
        // within tens of ms of connecting; the owner of the key is to hold
        // control within 2 s of its first try, whatever other peers do.
        int linkGraceMs = 1000;
        // On a keyed device: how long a link may stay open without proving
        // the key (a client proves it within tens of ms of connecting; a
        // reader keeps its link), and how many links may wait to prove it
        // while another holds the slot (one per address; a newcomer takes
        // the place of the one open longest). The first to prove it takes
        // the slot.
        int keyProofWindowMs = 2000;
        int contenderLimit = 8;
        // Wrong keys: when an address is refused, and for how long.
        NrpKeyGuard::Options keyGuard;
        // Links closed without proving the key: when an address is held
        // back, and for how long.
        NrpKeyGuard::Options holdBack = NrpKeyGuard::holdBackOptions();
        // A connection of a refused address is answered (ILLEGAL to its
        // requests) before it is closed: at most this many at once, each
        // for at most refusedLinkMs, one per address and
        // refusedAnswerSpacingMs (a flood of them costs little); beyond
        // them it is closed at once.
        int refusedLinkLimit = 4;
        int refusedLinkMs = 1000;
        int refusedAnswerSpacingMs = 1000;
        // A listen that failed (the port held by another program) is tried
        // again after this long, in whatever state the device is.
        int listenRetryMs = 5000;
        // Not listening this long after the server's start: the service log
        // says why.
        int listenDeadlineMs = 30000;
        int comTimeoutMs = 10000;     // communication timer per connection
        int programTimeoutMs = 10000; // ifconfig and reboot stand-ins
        int rebootDelayMs = 10000;    // panic level 2
        int resetWindowMs = 1000;     // the three RESET requests
        int setupEventWindowMs = 200; // events let through before a set-up is applied
        int calibrationIntervalMs = 1200;
        // Refusals (connections, wrong keys), grants and losses of control of
        // one peer are logged once per interval and counted otherwise; at
        // most remoteLogRowLimit rows at once per interval in all.
        int refusalLogIntervalMs = 60000;
        // With the counts written at an interval's end, at most 2 * 6 + 1
        // rows a minute: the service log keeps a day of them.
        int remoteLogRowLimit = 6;
        // The address to listen on for this run (a program switch); empty:
        // the configuration's. Never written to the configuration.
        QString listenAddress;
        // Host path of the public key (PEM) that remote update images must be
        // signed with; empty: the key of the build setting. Without a key no
        // remote image is installed.
        QString updateKeyPath;
        // Reads the HV unit's state word now (the link's GetHVState); true on success.
        std::function<bool()> readHVState;
        // Stops the HV unit now, from the server's thread (the link's StopHV:
        // 1 soft, 0 full); unset: a stop goes as its event only.
        std::function<void(int how)> stopHV;
        // The clock (ms) of wrong keys, hold-backs, waits for the slot and
        // the counts of the service log's rows; unset: the server's own.
        std::function<qint64()> clock;
        // Configuration store of the server's own settings; null: the registered one.
        IConfigBase *config = nullptr;
    };

    NRPServer(QObject *actionHandler, DataModell *dataModel, const Options &options,
              QObject *parent = nullptr);
    ~NRPServer() override;

    static QString commandName(int group, int command);
    static QString ackName(int code);
    // Two version bytes of a version text "major.minor".
    static void writeVersion(QDataStream &stream, const QString &version);
    static QString updateFilePath();
    static QString updateFileName(const QString &suffix);
    static QString exportDirectory();
    static void clearExportDirectory();
    // The listing of the measurement files (see the .cpp); true when written.
    static bool writeFileListing(const QString &listingPath, const QString &dateFilter,
                                 const QString &startName, int mode);

    // Thread-safe views for the host and the tests.
    quint16 serverPort() const { return m_port.load(); }
    bool isListening() const { return m_port.load() != 0; }
    bool isRemoteControlledFlag() const;
    // Why the server does not listen (a listen address that is no address of
    // this device); empty while it listens or has not tried yet.
    QString listenError() const;

    quint16 statusWord() const;

signals:
    void sendAppEvent(eAppEvent event);
    void exportLogFiles(QString directory, bool withTraces);
    // To the action handler, queued (see postAction, NrpTransferCommands).
    void actionRequested(const QString &menu, const QString &action);
    void updateRequested(const updatePackage &package);
    // After every answer (tests, benchmarks).
    void requestAnswered(int group, int command, int ack);
    void listening(quint16 port);
    // The server will not listen for this run (the reason, as logged).
    void listenFailed(QString reason);

public slots:
    void initializeServer();
    void openConnection();
    void closeConnection();
    void appStateChanged(eAppState oldState, eAppState newState);
    void operatingModeChanged();
    void decayBreakdownDetected(long value);
    void updateFinished(int code);
    void performUpdate();
    // Brings the server to rest in its thread before it is deleted: timers
    // stopped, control given back without the link-loss actions, client
    // dropped, listening ended, a running listing awaited.
    void shutdown();

private slots:
    void receiveData();
    void comTimeout();
    void socketError();
    void exportLogFinished(bool ok);
    void exportConfig();
    void fileExportReady();
    void setNextHVUnitCalibrationValue();
    void setHVUnitCalibrationValues();
    void HVStateChanged(stHVUnitState oldState, stHVUnitState newState);
    void nominalVoltageReached(bool reached);
    void rebootCommand();
    void doStartTest();
    void confirmTestResult();
    void initializeTcpServer();
    void listenDeadlinePassed();

private:
    friend class NrpCommandHandlers;

    // Why a new connection must be refused now; empty when it may be taken.
    QString refusalReason() const;
    // Where a new connection goes (the slot, or a keyed device's
    // contender); the refusal's reason when it goes nowhere.
    QString placeNewLink(NrpLinkPlace *place) const;
    // refusalReason() after dropping a client that has already hung up, so
    // that a client reconnecting at once finds the slot free, or a link
    // without control that gives way to the newcomer (nrpLinkGivesWay).
    QString admissionRefusal(const QHostAddress &newcomer);
    // What REQUEST_CONTROL judges a peer by (the proof aside): one set of
    // inputs for the command and for the slot.
    NrpControlInputs controlInputs(const QHostAddress &peer) const;
    // Schedules initializeTcpServer() once, after delayMs.
    void scheduleListen(int delayMs);
    // Refusals, grants, releases and link losses reach the service log
    // through m_refusals: counted per peer and interval.
    void noteRemoteEvent(const QString &text);
    void noteRemoteEvent(const QString &peerHost, const QString &text);
    void flushRefusals();
    quint16 dispatchCommand(int group, int command, const QByteArray &request, QByteArray &answer);

    // What leaves the server.
    void postEvent(eAppEvent event);
    void postAction(const QString &action);
    void logService(const QString &text) const;
    QString peerText() const;

    // Queries.
    eAppState appState() const { return m_appState; }
    // Takes the state the device is in now into m_appState (see
    // appStateChanged for what is not shown): every request is judged and
    // answered by it, not by the last change whose announcement has reached
    // this thread.
    void takeCurrentAppState();
    bool idleState() const;
    bool isTestRunning() const;
    bool hasVlfSettingsBit(qint64 mask) const;
    void setRemoteControlled(bool value);
    // The client's stop (STOP_TEST), and a client's abort of its test when
    // it takes control or loses its link: the unit is stopped from here and
    // the event follows. cause: what ended the test when the event's result
    // does not say it (see DataModell::recordStop).
    void stopTest(bool abort, const QString &cause = QString());
    // The end of the client's control (a release) ends the test under way:
    // its cause recorded, the unit stopped from here ahead of the queued
    // LocalControlled that ends it.
    void endTestWithControl(const QString &cause);
    IConfigBase *config() const;
    QByteArray controlKey() const;
    // The operator's switch "remote control from the network" (off as shipped).
    bool networkControl() const;
    // The device had a control key and lost it: closed to the network
    // whatever the switch says, until a key is set again.
    bool controlKeyLost() const;
    // Shows who may take control in the system information and says once
    // in the service log when the device is open to every host.
    void updateControlState();
    bool runProgram(const QString &program, const QStringList &arguments);

    // Commands of the connection and control.
    quint16 cmdRequestControl(NrpSession &link, const QByteArray &request, QByteArray &answer);
    quint16 cmdReleaseControl(const QByteArray &request, QByteArray &answer);
    quint16 cmdControlChallenge(NrpSession &link, const QByteArray &request, QByteArray &answer);

    // The links: the one in the slot (m_session) and, on a keyed device,
    // the contenders that have yet to prove the key. Each is found by its id.
    std::unique_ptr<NrpSession> makeSession();
    void initializeSession(NrpSession &link);
    void connectLink(QTcpSocket *socket, quint64 id);
    NrpSession *link(quint64 id) const;
    bool inSlot(quint64 id) const;
    quint16 dispatchOn(quint64 id, int group, int command, const QByteArray &request,
                       QByteArray &answer);
    // What a contender may ask: the state, a challenge, control.
    quint16 dispatchContender(NrpSession &link, int group, int command, const QByteArray &request,
                              QByteArray &answer);
    void receiveOn(quint64 id);
    void closeLink(quint64 id);
    void linkTimedOut(quint64 id);
    // expired: closed for not proving the key within its window.
    void dropContender(quint64 id, bool expired = false, bool strike = true);
    // A keyed link that closes without proving the key counts against its
    // address (m_holdBack); called while it still has its socket.
    void strikeUnproven(const NrpSession &link, bool expired);
    // Why a connection of the address is refused whoever holds the slot
    // (wrong keys, links closed without proof); empty when it is not.
    QString addressRefusal(const QString &host) const;
    // A connection of a refused address is answered: a few at once, one
    // per address and refusedAnswerSpacingMs.
    bool mayAnswerRefusal(const QString &host) const;
    qint64 clockMs() const; // Options::clock, or m_slotClock
    void noteRefusalAnswered(const QString &host);
    // Closes the contender the newcomer of host displaces, if any.
    void makePlaceFor(const QString &host);
    void dropHungUpContenders();
    // The contender proved the key: the link in the slot (without control)
    // is closed and the contender takes its place.
    void promote(NrpSession &contender);
    // Closes the links that have not proven the key within their window.
    void closeUnprovenLinks();
    void startProofTimer();
    NrpCommandHandlers &handlersOf(NrpHandlerGroup group);
    quint16 handleConnection(int group, int command, const QByteArray &request, QByteArray &answer);

    QObject *m_pActionHandler;
    DataModell *m_pDataModel;
    Options m_options;

    eAppState m_appState = eAppState::None;
    // The client in the slot holds control (one flag for every link).
    std::atomic<bool> m_controlled {false};
    bool m_logFrames = false;
    quint64 m_lastSessionId = 0;
    // The client link: socket, codec, communication timer.
    std::unique_ptr<NrpSession> m_session;
    std::vector<std::unique_ptr<NrpSession>> m_contenders;
    // Links closed while their own call may still be on the stack; deleted
    // from the event loop.
    std::vector<std::unique_ptr<NrpSession>> m_retired;
    QTimer *m_proofTimer = nullptr; // child; runs while a keyed link has not proven the key
    NrpKeyGuard m_keyGuard;
    NrpKeyGuard m_holdBack;
    // Contenders that are being closed: a refused address's link (every
    // request answered ILLEGAL) or the link the owner's proof displaced from
    // the slot (what it sent is answered). Each goes after its next answer
    // or at its time (m_slotClock), by its id.
    struct Closing
    {
        qint64 untilMs = 0;
        bool refused = false;
    };
    QHash<quint64, Closing> m_closing;
    QHash<QString, qint64> m_refusalAnswered; // by address: its last answered refusal
    QTcpServer *m_pTcpServer = nullptr;
    QTimer *m_pRebootTimer = nullptr;
    // Guards the TCP server and, for the session, the socket pointer and the codec.
    std::unique_ptr<QMutex> m_pMutex;
    bool m_shutDown = false;
    bool m_listenScheduled = false;
    // Why the last listen failed (a failure that is tried again); empty
    // before the first failure and once listening.
    QString m_listenFailure;
    int m_listenFailures = 0;
    QTimer *m_pListenDeadline = nullptr; // child; single shot from initializeServer()
    std::atomic<quint16> m_port {0};
    bool m_listenRefused = false;      // the configured address is unusable: never listen
    mutable QMutex m_listenErrorMutex; // guards m_listenError
    QString m_listenError;
    bool m_openToNetworkNoted = false; // the service log knows the device is open
    // The peer waiting for the slot while a link without control has its
    // grace, on the server's clock (started at construction).
    NrpSlotWaiter m_slotWaiter;
    QElapsedTimer m_slotClock;
    std::unique_ptr<NrpRefusalLog> m_refusals;
    QTimer *m_refusalTimer = nullptr; // child; writes the counts of ended intervals

    // The command groups; the table of NrpCommandTable says which serves a key.
    std::unique_ptr<NrpTestCommands> m_test;
    std::unique_ptr<NrpSettingsCommands> m_settings;
    std::unique_ptr<NrpTransferCommands> m_transfer;
    std::unique_ptr<NrpSetupCommands> m_setup;
};
