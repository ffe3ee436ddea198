#include "NRPServer.h"

#include "ActionHandlerSignals.h"
#include "DataModell.h"
#include "DirectStop.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "NrpRefusalLog.h"
#include "PackageSignature.h"
#include "NrpValueMapping.h"
#include "SystemHelpers.h"
#include "TestData.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QHostAddress>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const kClass = "NRPServer";
const QString kKeyPath = QStringLiteral("/Settings/NRPControlKey");
const QString kAddressPath = QStringLiteral("/Settings/NRPListenAddress");
const QString kPortPath = QStringLiteral("/Settings/NRPPort");
constexpr quint16 kDefaultPort = 52922;
constexpr int kMaxWrongMacs = 3;

// Refuses a connection on its descriptor, before any socket object exists:
// a refused client costs no notifiers or timers in the server's thread.
class NrpTcpServer : public QTcpServer
{
public:
    NrpTcpServer(std::function<QString()> refusal,
                 std::function<void(const QString &reason, const QString &peerHost)> refused,
                 QObject *parent)
        : QTcpServer(parent)
        , m_refusal(std::move(refusal))
        , m_refused(std::move(refused))
    { }

protected:
    void incomingConnection(qintptr handle) override
    {
        const QString reason = m_refusal();
        if (reason.isEmpty()) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        // Counted per address: every connection of a peer has a port of its own.
        QString peer = QStringLiteral("(unknown)");
        if (::getpeername(int(handle), reinterpret_cast<sockaddr *>(&address), &length) == 0)
            peer = QHostAddress(reinterpret_cast<sockaddr *>(&address)).toString();
        ::close(int(handle));
        m_refused(reason, peer);
    }

private:
    std::function<QString()> m_refusal;
    std::function<void(const QString &, const QString &)> m_refused;
};

QString hostOf(const QString &peer)
{
    const int colon = peer.lastIndexOf(QLatin1Char(':'));
    return colon > 0 ? peer.left(colon) : peer;
}

int key(int group, int command)
{
    return group * 65536 + command;
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.left(128).toHex());
}

} // namespace

// --- DAC shot ----------------------------------------------------------------

void NRPServer::DacShotState::update(bool reached)
{
    if (armed) {
        if (nominalReached && !reached)
            lostTimer.start();
        else if (!nominalReached && reached)
            lostTimer.invalidate();
    }
    nominalReached = reached;
}

int NRPServer::DacShotState::statusCode(int code) const
{
    if (!armed || code != 8)
        return code;
    if (nominalReached)
        return 12;
    if (lostTimer.isValid() && lostTimer.elapsed() <= 1399)
        return 13;
    return 8;
}

// --- Construction -------------------------------------------------------------

NRPServer::NRPServer(QObject *actionHandler, DataModell *dataModel, const Options &options,
                     QObject *parent)
    : QObject(parent)
    , m_pActionHandler(actionHandler)
    , m_pDataModel(dataModel)
    , m_options(options)
    , m_logFrames(dataModel && dataModel->isDebugMode())
    , m_nrpContext(new NrpFrameCodec)
{ }

NRPServer::~NRPServer()
{
    // Timers and the TCP server are children; the calibration timer has no
    // parent (it is made in the server's thread before any child could be).
    delete m_calibrationTimer;
    delete m_nrpContext;
}

IConfigBase *NRPServer::config() const
{
    return m_options.config ? m_options.config : getConfig();
}

QByteArray NRPServer::controlKey() const
{
    QString text;
    if (IConfigBase *c = config()) {
        if (c->getString(nullptr, kKeyPath, text) != IConfigBase::RC_Ok)
            text.clear();
    }
    return text.toUtf8();
}

void NRPServer::initializeServer()
{
    m_pMutex = std::make_unique<QMutex>();
    QMutexLocker lock(m_pMutex.get());

    m_pComTimer = new QTimer(this);
    m_pComTimer->setInterval(m_options.comTimeoutMs);
    connect(m_pComTimer, &QTimer::timeout, this, &NRPServer::comTimeout);
    m_pRebootTimer = new QTimer(this);
    m_pRebootTimer->setSingleShot(true);
    connect(m_pRebootTimer, &QTimer::timeout, this, &NRPServer::rebootCommand);

    if (m_pActionHandler) {
        // A handler without these signals makes Qt warn (null receiver),
        // which the start-up tests fail on.
        auto *handler = qobject_cast<ActionHandlerSignals *>(m_pActionHandler);
        connect(this, &NRPServer::exportLogFiles, handler, &ActionHandlerSignals::exportLogFiles);
        connect(handler, &ActionHandlerSignals::SystemLogGenerated, this,
                &NRPServer::exportLogFinished);
        connect(handler, &ActionHandlerSignals::updateFinished, this, &NRPServer::updateFinished);
    }
    if (m_pDataModel) {
        connect(m_pDataModel, &DataModell::decayBreakdownDetected, this,
                &NRPServer::decayBreakdownDetected);
        connect(m_pDataModel, &DataModell::HVStateChanged, this, &NRPServer::HVStateChanged);
        connect(m_pDataModel, &DataModell::nominalVoltageReached, this,
                &NRPServer::nominalVoltageReached);
    }

    m_calibrationTimer = new QTimer;
    m_calibrationTimer->setInterval(m_options.calibrationIntervalMs);
    m_calibrationTimer->setSingleShot(true);
    connect(m_calibrationTimer, &QTimer::timeout, this, &NRPServer::setNextHVUnitCalibrationValue);

    m_refusals = std::make_unique<NrpRefusalLog>(m_options.refusalLogIntervalMs,
                                                 [this](const QString &row) { logService(row); });
    m_refusalTimer = new QTimer(this);
    m_refusalTimer->setSingleShot(true);
    connect(m_refusalTimer, &QTimer::timeout, this, &NRPServer::flushRefusals);

    m_listingWatcher = new QFutureWatcher<bool>(this);
    connect(m_listingWatcher, &QFutureWatcher<bool>::finished, this, &NRPServer::fileExportReady);

    if (controlKey().isEmpty()) {
        logRecord(3, "WARN",
                  QStringLiteral("No remote-control key configured: any client may take control"),
                  -1, kClass, "initializeServer");
    }
    const PackageSignature signature = m_options.updateKeyPath.isEmpty()
                                               ? PackageSignature::fromBuildSetting()
                                               : PackageSignature(m_options.updateKeyPath);
    if (!signature.isEnabled()) {
        logRecord(3, "WARN",
                  QStringLiteral("No update key configured: remote update images are refused"), -1,
                  kClass, "initializeServer");
    }
}

// --- Application state ----------------------------------------------------------

void NRPServer::appStateChanged(eAppState oldState, eAppState newState)
{
    Q_UNUSED(oldState)
    if (m_shutDown)
        return;
    if (newState != eAppState::TestFinalizing)
        m_appState = newState;

    if (newState == eAppState::Idle && !m_pTcpServer && !m_listenScheduled) {
        m_listenScheduled = true;
        QTimer::singleShot(m_options.listenDelayMs, this, &NRPServer::initializeTcpServer);
    }

    // The periodic records are numbered from the test's start, so the cursor
    // starts over with every test, whoever started it.
    if (newState == eAppState::InitTest)
        m_periodicIndex = 0;

    if (m_remoteControlled.load()) {
        if (newState == eAppState::HVUnitError)
            confirmTestResult();
        else if (newState == eAppState::TestFinished && m_confirmPending)
            confirmTestResult();
        else if (newState == eAppState::InitTest) {
            m_breakdownPending = false;
            m_confirmPending = false;
        }
    }
}

bool NRPServer::idleState() const
{
    return m_appState == eAppState::Idle || m_appState == eAppState::TestFinished;
}

bool NRPServer::isTestRunning() const
{
    return nrpStateCode(int(m_appState)) == 8;
}

bool NRPServer::hasVlfSettingsBit(qint64 mask) const
{
    return m_pDataModel && (m_pDataModel->getHVUnitParam(eHVUnitParamType(20)) & mask) != 0;
}

// --- Listening and connections ----------------------------------------------------

void NRPServer::initializeTcpServer()
{
    m_listenScheduled = false;
    if (m_shutDown || !m_pMutex || m_listenRefused)
        return;
    QMutexLocker lock(m_pMutex.get());
    if (m_pTcpServer)
        return;

    QHostAddress address(QHostAddress::AnyIPv4);
    long port = kDefaultPort;
    if (IConfigBase *c = config()) {
        QString text;
        if (c->getString(nullptr, kAddressPath, text) == IConfigBase::RC_Ok &&
            !text.trimmed().isEmpty()) {
            QHostAddress configured;
            if (!configured.setAddress(text.trimmed())) {
                // A mistyped address must not open every interface: the
                // server stays closed for this run.
                m_listenRefused = true;
                const QString reason =
                        QStringLiteral("Listen address '%1' is no address: remote control is off")
                                .arg(text);
                {
                    QMutexLocker errorLock(&m_listenErrorMutex);
                    m_listenError = reason;
                }
                if (m_pDataModel)
                    m_pDataModel->setRemoteControlStatus(reason);
                logRecord(2, "ERR", reason, -1, kClass, "initializeTcpServer");
                lock.unlock();
                emit listenFailed(reason);
                return;
            }
            address = configured;
        }
        long value = kDefaultPort;
        if (c->getLongDefault(nullptr, kPortPath, value, 0, 65535, 1) == IConfigBase::RC_Ok) {
            if (value >= 0 && value <= 65535)
                port = value;
            else
                logError(
                        kClass, "initializeTcpServer",
                        QStringLiteral("Unusable port %1, taking %2").arg(value).arg(kDefaultPort));
        }
    }

    m_pTcpServer = new NrpTcpServer(
            [this] { return admissionRefusal(); },
            [this](const QString &reason, const QString &peerHost) {
                logRecord(7, "METHOD", reason, -1, kClass, "openConnection");
                noteRefusal(peerHost,
                            QStringLiteral("Remote connection from %1 refused: ") + reason);
            },
            this);
    m_pTcpServer->setMaxPendingConnections(1);
    connect(m_pTcpServer, &QTcpServer::newConnection, this, &NRPServer::openConnection);
    if (m_pTcpServer->listen(address, quint16(port))) {
        m_port.store(m_pTcpServer->serverPort());
        logRecord(7, "METHOD",
                  QStringLiteral("NRPServer listening on port %1 (%2)")
                          .arg(m_pTcpServer->serverPort())
                          .arg(quintptr(QThread::currentThread()), 0, 16),
                  -1, kClass, "initializeTcpServer");
        lock.unlock();
        emit listening(m_port.load());
    } else {
        const bool notHere =
                m_pTcpServer->serverError() == QAbstractSocket::SocketAddressNotAvailableError;
        delete m_pTcpServer;
        m_pTcpServer = nullptr;
        if (!notHere) {
            logRecord(2, "ERR", QStringLiteral("Unable to start the server on port %1").arg(port),
                      -1, kClass, "initializeTcpServer");
            return;
        }
        // An address of no interface of this device: no retry at the next
        // Idle state, and no fallback to every interface.
        m_listenRefused = true;
        const QString reason = QStringLiteral("Unable to start the server on port %1: listen "
                                              "address %2 is not on this device, remote control "
                                              "is off")
                                       .arg(port)
                                       .arg(address.toString());
        {
            QMutexLocker errorLock(&m_listenErrorMutex);
            m_listenError = reason;
        }
        if (m_pDataModel)
            m_pDataModel->setRemoteControlStatus(reason);
        logRecord(2, "ERR", reason, -1, kClass, "initializeTcpServer");
        lock.unlock();
        emit listenFailed(reason);
    }
}

QString NRPServer::listenError() const
{
    QMutexLocker lock(&m_listenErrorMutex);
    return m_listenError;
}

bool NRPServer::clientHasHungUp() const
{
    if (m_pSocket.isNull() || m_pSocket->bytesAvailable() > 0)
        return false;
    const qintptr fd = m_pSocket->socketDescriptor();
    if (fd < 0)
        return true;
    char byte = 0;
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

QString NRPServer::admissionRefusal()
{
    // The client's end of the link may be read only after the new
    // connection: a client that reconnects at once must not find its own
    // old link in the way.
    if (!m_pSocket.isNull() && clientHasHungUp())
        closeConnection();
    return refusalReason();
}

void NRPServer::noteRefusal(const QString &text)
{
    noteRefusal(m_peerHost.isEmpty() ? QStringLiteral("(no client)") : m_peerHost, text);
}

void NRPServer::noteRefusal(const QString &peerHost, const QString &text)
{
    if (!m_refusals) {
        logService(QString(text).arg(peerHost));
        return;
    }
    m_refusals->note(peerHost, text);
    if (m_refusalTimer && !m_refusalTimer->isActive())
        m_refusalTimer->start(int(qMax<qint64>(0, m_refusals->flush())));
}

void NRPServer::flushRefusals()
{
    if (!m_refusals)
        return;
    const qint64 next = m_refusals->flush(m_shutDown);
    if (next >= 0 && m_refusalTimer && !m_shutDown)
        m_refusalTimer->start(int(next));
}

QString NRPServer::refusalReason() const
{
    if (!m_pDataModel)
        return QStringLiteral("DataModel is null!");
    if (m_shutDown || !idleState())
        return QStringLiteral("!idleState()");
    if (m_remoteControlled.load())
        return QStringLiteral("remoteControlled");
    if (!m_pSocket.isNull())
        return QStringLiteral("!socket.isNull()");
    return QString();
}

void NRPServer::openConnection()
{
    logRecord(7, "METHOD",
              QStringLiteral("thread: %1").arg(quintptr(QThread::currentThread()), 0, 16), -1,
              kClass, "openConnection");
    if (!m_pTcpServer)
        return;
    QTcpSocket *socket = m_pTcpServer->nextPendingConnection();
    if (!socket) {
        logRecord(7, "METHOD", QStringLiteral("xsocket.isNull()"), -1, kClass, "openConnection");
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        logRecord(8, "DBG",
                  QStringLiteral("xsocket->state() != QAbstractSocket::ConnectedState: %1")
                          .arg(int(socket->state())),
                  -1, kClass, "openConnection");
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());

    QMutexLocker lock(m_pMutex.get());
    QString refusal = refusalReason();
    if (refusal.isEmpty() && !nrpInitalization())
        refusal = QStringLiteral("NRP Initialization failed!");
    if (!refusal.isEmpty()) {
        logRecord(7, "METHOD", refusal, -1, kClass, "openConnection");
        socket->abort();
        socket->deleteLater();
        lock.unlock();
        noteRefusal(hostOf(peer), QStringLiteral("Remote connection from %1 refused: ") + refusal);
        return;
    }

    m_pSocket = socket;
    m_peer = peer;
    m_peerHost = socket->peerAddress().toString();
    m_challenge.clear();
    m_wrongMacs = 0;
    connect(socket, &QTcpSocket::readyRead, this, &NRPServer::receiveData);
    connect(socket, &QTcpSocket::disconnected, this, &NRPServer::closeConnection);
    connect(socket, &QAbstractSocket::errorOccurred, this, &NRPServer::socketError);
    m_pComTimer->start(m_options.comTimeoutMs);
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &NRPServer::receiveData);
}

bool NRPServer::nrpInitalization()
{
    m_pNrp = nrpInit(m_nrpContext, sizeof(NrpFrameCodec));
    if (!m_pNrp) {
        logRecord(2, "ERR", QStringLiteral("NRP initialization failed!"), -1, kClass,
                  "nrpInitalization");
        return false;
    }
    if (nrpSetAppCommandFunction(m_pNrp, &NRPServer::appCommand) != NrpOk) {
        nrpDeinit(m_pNrp);
        m_pNrp = nullptr;
        logRecord(2, "ERR", QStringLiteral("Error while setting AppCommandFunction"), -1, kClass,
                  "nrpInitalization");
        return false;
    }
    if (nrpSetSendFunction(m_pNrp, &NRPServer::comSend) != NrpOk) {
        nrpDeinit(m_pNrp);
        m_pNrp = nullptr;
        logRecord(2, "ERR", QStringLiteral("Error while setting SendFunction"), -1, kClass,
                  "nrpInitalization");
        return false;
    }
    return true;
}

void NRPServer::receiveData()
{
    if (!m_pNrp) {
        logRecord(2, "ERR", QStringLiteral("Uninitialized!"), -1, kClass, "receiveData");
        return;
    }
    QByteArray data;
    {
        QMutexLocker lock(m_pMutex.get());
        if (m_pSocket.isNull()) {
            logRecord(2, "ERR", QStringLiteral("Received data signal but socket is NULL!"), -1,
                      kClass, "receiveData");
            return;
        }
        data = m_pSocket->readAll();
    }
    if (data.isEmpty()) {
        logRecord(2, "ERR", QStringLiteral("dataBuffer.isEmpty()"), -1, kClass, "receiveData");
        return;
    }
    const int result = nrpReceive(m_pNrp, reinterpret_cast<const std::uint8_t *>(data.constData()),
                                  unsigned(data.size()), this);
    if (result != NrpOk && result != NrpFrameComplete && result != NrpIncomplete) {
        logRecord(2, "ERR",
                  QStringLiteral("databufferSize:%1 nrpReturnCode:%2").arg(data.size()).arg(result),
                  -1, kClass, "receiveData");
        logRecord(8, "DBG", QString::fromLatin1(data.toHex()), -1, kClass, "receiveData");
    }
}

int NRPServer::appCommand(NrpFrameCodec *codec, int group, std::uint16_t command,
                          const std::uint8_t *payload, std::uint16_t length, void *user)
{
    Q_UNUSED(codec)
    auto *server = static_cast<NRPServer *>(user);
    if (!server) {
        logRecord(2, "ERR", QStringLiteral("nrpServer is null!"), -1, kClass, "appCommand");
        return 3;
    }
    const QByteArray request =
            QByteArray::fromRawData(reinterpret_cast<const char *>(payload), length);
    return server->appCommandExec(group, command, request);
}

int NRPServer::comSend(const std::uint8_t *data, int length, void *user)
{
    auto *server = static_cast<NRPServer *>(user);
    if (!server) {
        logRecord(2, "ERR", QStringLiteral("nrpServer is null!"), -1, kClass, "comSend");
        return 3;
    }
    return server->sendData(data, length);
}

int NRPServer::appCommandExec(int group, int command, const QByteArray &request)
{
    // A client dropped by the key handshake gets no further answers from the
    // rest of its chunk.
    if (m_pSocket.isNull() || m_wrongMacs >= kMaxWrongMacs)
        return NrpOk;
    m_pComTimer->stop();

    // The key handshake's payloads (challenge, MAC) never reach the log.
    const bool secret = group == 1 && (command == 7 || command == 9);
    const bool logged = m_logFrames && !(group == 1 && command == 3);
    if (logged) {
        logRecord(10, "NRPCMD", commandName(group, command), -1, kClass, "appCommandExec");
        if (!request.isEmpty() && !secret)
            logRecord(10, "NRPIN", hexText(request), -1, kClass, "appCommandExec");
    }

    QByteArray answer;
    quint16 ack = dispatchCommand(group, command, request, answer);
    if (answer.size() > int(NrpMaxPayload)) {
        answer.clear();
        ack = AckFunctionError;
    }
    const quint16 status = statusWord();
    if (logged) {
        logRecord(10, "NRPOUT",
                  QStringLiteral("[%1][%2] %3")
                          .arg(status, 4, 16, QLatin1Char('0'))
                          .arg(ackName(ack), secret ? QString() : hexText(answer)),
                  -1, kClass, "appCommandExec");
    }
    const int result = nrpSendAnswer(m_pNrp, group, command, ack, status,
                                     reinterpret_cast<const std::uint8_t *>(answer.constData()),
                                     std::uint16_t(answer.size()), this);
    if (m_wrongMacs >= kMaxWrongMacs) {
        noteRefusal(QStringLiteral("Remote connection of %1 closed after ") +
                    QString::number(kMaxWrongMacs) + QStringLiteral(" wrong keys"));
        QTimer::singleShot(0, this, &NRPServer::closeConnection);
    } else if (!m_shutDown && !m_pSocket.isNull()) {
        m_pComTimer->start();
    }
    emit requestAnswered(group, command, ack);
    return result;
}

int NRPServer::sendData(const std::uint8_t *data, int length)
{
    QMutexLocker lock(m_pMutex.get());
    if (m_pSocket.isNull()) {
        logRecord(2, "ERR", QStringLiteral("socket uninitialized"), -1, kClass, "sendData");
        return NrpSendFailed;
    }
    const qint64 written = m_pSocket->write(reinterpret_cast<const char *>(data), length);
    if (written < 0) {
        logRecord(2, "ERR", QStringLiteral("write error: %1").arg(int(m_pSocket->state())), -1,
                  kClass, "sendData");
        return NrpSendFailed;
    }
    if (written < length && !m_pSocket->flush()) {
        logRecord(2, "ERR", QStringLiteral("not all bytes written"), -1, kClass, "sendData");
        return NrpSendFailed;
    }
    return NrpOk;
}

// --- Dispatch -----------------------------------------------------------------------

bool NRPServer::needsControl(int group, int command)
{
    switch (key(group, command)) {
    case 1 * 65536 + 2:  // RESET
    case 1 * 65536 + 4:  // START_TEST
    case 1 * 65536 + 5:  // STOP_TEST
    case 2 * 65536 + 0:  // GET_EXPORTSTATE
    case 2 * 65536 + 1:  // INIT_EXPORT
    case 2 * 65536 + 2:  // GET_EXPORT_FILESIZE
    case 2 * 65536 + 3:  // SEND_EXPORT
    case 2 * 65536 + 4:  // SET_DATETIME
    case 3 * 65536 + 0:  // TEST_SETUP
    case 3 * 65536 + 2:  // TEST_RESULT (confirms the result)
    case 3 * 65536 + 6:  // SET_CALIBRATION
    case 3 * 65536 + 8:  // INIT_UPDATE
    case 3 * 65536 + 9:  // SEND_UPDATE
    case 3 * 65536 + 10: // MODIFY_VOLTAGE
    case 3 * 65536 + 11: // SET_COMTIMEOUT
    case 3 * 65536 + 13: // SET_TESTSETTINGS
    case 3 * 65536 + 15: // SET_CALIBRATIONVALUES
    case 3 * 65536 + 17: // GET_TESTRESULTINFO (confirms the result)
    case 3 * 65536 + 19: // SET_DEVSETTINGS
    case 3 * 65536 + 21: // DAC_SHOT
    case 3 * 65536 + 22: // SET_SERIALNUMBER
    case 3 * 65536 + 29: // INIT_FILE_EXPORT
        return true;
    default:
        return false;
    }
}

quint16 NRPServer::dispatchCommand(int group, int command, const QByteArray &request,
                                   QByteArray &answer)
{
    static const QMap<int, Handler> table = {
            {key(1, 0), &NRPServer::cmdIdentify},
            {key(1, 1), &NRPServer::cmdParams},
            {key(1, 2), &NRPServer::cmdReset},
            {key(1, 3), &NRPServer::cmdSafetyCircuitState},
            {key(1, 4), &NRPServer::cmdStartTest},
            {key(1, 5), &NRPServer::cmdStopTest},
            {key(1, 6), &NRPServer::cmdState},
            {key(1, 7), &NRPServer::cmdRequestControl},
            {key(1, 8), &NRPServer::cmdReleaseControl},
            {key(1, 9), &NRPServer::cmdControlChallenge},
            {key(2, 0), &NRPServer::cmdGetExportState},
            {key(2, 1), &NRPServer::cmdInitExport},
            {key(2, 2), &NRPServer::cmdGetExportFileSize},
            {key(2, 3), &NRPServer::cmdSendExport},
            {key(2, 4), &NRPServer::cmdSetDateTime},
            {key(3, 0), &NRPServer::cmdTestSetup},
            {key(3, 1), &NRPServer::cmdGetState},
            {key(3, 2), &NRPServer::cmdTestResult},
            {key(3, 3), &NRPServer::cmdGetMeasurement},
            {key(3, 4), &NRPServer::cmdState}, // GET_LOG: the log is not transferred
            {key(3, 5), &NRPServer::cmdGetCalibration},
            {key(3, 6), &NRPServer::cmdSetCalibration},
            {key(3, 7), &NRPServer::cmdGetUpdateState},
            {key(3, 8), &NRPServer::cmdInitUpdate},
            {key(3, 9), &NRPServer::cmdSendUpdate},
            {key(3, 10), &NRPServer::cmdModifyVoltage},
            {key(3, 11), &NRPServer::cmdSetComTimeout},
            {key(3, 12), &NRPServer::cmdGetTestSettings},
            {key(3, 13), &NRPServer::cmdSetTestSettings},
            {key(3, 14), &NRPServer::cmdGetCalibrationValues},
            {key(3, 15), &NRPServer::cmdSetCalibrationValues},
            {key(3, 16), &NRPServer::cmdGetMeasurementValues},
            {key(3, 17), &NRPServer::cmdGetTestResultInfo},
            {key(3, 18), &NRPServer::cmdGetDevSettings},
            {key(3, 19), &NRPServer::cmdSetDevSettings},
            {key(3, 20), &NRPServer::cmdGetTestBoostState},
            {key(3, 21), &NRPServer::cmdDacShot},
            {key(3, 22), &NRPServer::cmdSetSerialNumber},
            {key(3, 24), &NRPServer::cmdGetSerialNumber},
            {key(3, 29), &NRPServer::cmdInitFileExport},
    };
    const Handler handler = table.value(key(group, command), nullptr);
    if (!handler)
        return AckNotSupported;
    if (needsControl(group, command) && !m_remoteControlled.load()) {
        if (group == 3 && command == 8) { // a refused announcement still forgets the last one
            m_updateSize = 0;
            m_updateInitialised = false;
        }
        return AckIllegal;
    }
    return (this->*handler)(request, answer);
}

QString NRPServer::commandName(int group, int command)
{
    static const QMap<int, const char *> names = {
            {key(1, 0), "(MINIMAL,IDENTIFY)"},
            {key(1, 1), "(MINIMAL,PARAMS)"},
            {key(1, 2), "(MINIMAL,RESET)"},
            {key(1, 3), "(MINIMAL,SAFETYCIRCUIT_STATE)"},
            {key(1, 4), "(MINIMAL,START_TEST)"},
            {key(1, 5), "(MINIMAL,STOP_TEST)"},
            {key(1, 6), "(MINIMAL,STATE)"},
            {key(1, 7), "(MINIMAL,REQUEST_CONTROL)"},
            {key(1, 8), "(MINIMAL,RELEASE_CONTROL)"},
            {key(1, 9), "(MINIMAL,CONTROL_CHALLENGE)"},
            {key(2, 0), "(COMMON,GET_EXPORTSTATE)"},
            {key(2, 1), "(COMMON,INIT_EXPORT)"},
            {key(2, 2), "(COMMON,GET_EXPORT_FILESIZE)"},
            {key(2, 3), "(COMMON,SEND_EXPORT)"},
            {key(2, 4), "(COMMON,SET_DATETIME)"},
            {key(3, 0), "(VLFWAVOR,TEST_SETUP)"},
            {key(3, 1), "(VLFWAVOR,GET_STATE)"},
            {key(3, 2), "(VLFWAVOR,TEST_RESULT)"},
            {key(3, 3), "(VLFWAVOR,GET_MEASUREMENT)"},
            {key(3, 4), "(VLFWAVOR,GET_LOG)"},
            {key(3, 5), "(VLFWAVOR,GET_CALIBRATION)"},
            {key(3, 6), "(VLFWAVOR,SET_CALIBRATION)"},
            {key(3, 7), "(VLFWAVOR,GET_UPDATESTATE)"},
            {key(3, 8), "(VLFWAVOR,INIT_UPDATE)"},
            {key(3, 9), "(VLFWAVOR,SEND_UPDATE)"},
            {key(3, 10), "(VLFWAVOR,MODIFY_VOLTAGE)"},
            {key(3, 11), "(VLFWAVOR,SET_COMTIMEOUT)"},
            {key(3, 12), "(VLFWAVOR,GET_TESTSETTINGS)"},
            {key(3, 13), "(VLFWAVOR,SET_TESTSETTINGS)"},
            {key(3, 14), "(VLFWAVOR,GET_CALIBRATIONVALUES)"},
            {key(3, 15), "(VLFWAVOR,SET_CALIBRATIONVALUES)"},
            {key(3, 16), "(VLFWAVOR,GET_MEASUREMENTVALUES)"},
            {key(3, 17), "(VLFWAVOR,GET_TESTRESULTINFO)"},
            {key(3, 18), "(VLFWAVOR,GET_DEVSETTINGS)"},
            {key(3, 19), "(VLFWAVOR,SET_DEVSETTINGS)"},
            {key(3, 20), "(VLFWAVOR,GET_TESTBOOSTSTATE)"},
            {key(3, 21), "(VLFWAVOR,DAC_SHOT)"},
    };
    if (const char *name = names.value(key(group, command), nullptr))
        return QString::fromLatin1(name);
    return QStringLiteral("UNKNOWN COMMAND {group: %1, command: %2}").arg(group).arg(command);
}

QString NRPServer::ackName(int code)
{
    static const char *const names[] = {
            "OK",      "NOT_SUPPORTED", "SIZE_ERROR",     "OUT_OF_RANGE",
            "ILLEGAL", "BUSY",          "FUNCTION_ERROR", "TIMEOUT"};
    if (code >= 0 && code < 8)
        return QString::fromLatin1(names[code]);
    return QStringLiteral("UNKNOWN ACK CODE (%1)").arg(code);
}

quint16 NRPServer::statusWord() const
{
    quint16 word = 0;
    if (m_remoteControlled.load())
        word |= 0x8000;
    int code = nrpStateCode(int(m_appState));
    if (m_pDataModel) {
        const int tb = m_pDataModel->getTestBoostState().state;
        if (tb == 1 || tb == 2)
            word |= 0x4000;
        if (m_calibrationRunning || m_setupPending)
            code = 11;
        else if (m_pDataModel->getOperatingMode() == OperatingModes::eOperatingMode(19))
            code = m_dacShot.statusCode(code);
    }
    return quint16(word | (code & 0x3FFF));
}

// --- What leaves the server ----------------------------------------------------------

void NRPServer::postEvent(eAppEvent event)
{
    switch (event) {
    case eAppEvent::RemoteControlled:
    case eAppEvent::LocalControlled:
    case eAppEvent::TestResultConfirmed:
    case eAppEvent::UserAck:
    case eAppEvent::TestAborted:
    case eAppEvent::TestCanceledUser:
        emit sendAppEvent(event);
        return;
    default:
        logRecord(2, "ERR",
                  QStringLiteral("Event %1 refused: not a remote event").arg(appEventName(event)),
                  -1, kClass, "postEvent");
    }
}

void NRPServer::postAction(const QString &action)
{
    static const QStringList allowed = {QStringLiteral("StartMode"), QStringLiteral("HvOff"),
                                        QStringLiteral("AbortMode"), QStringLiteral("DACShot")};
    if (!allowed.contains(action)) {
        logRecord(2, "ERR", QStringLiteral("Action %1 refused: not a remote action").arg(action),
                  -1, kClass, "postAction");
        return;
    }
    if (!m_pActionHandler)
        return;
    QMetaObject::invokeMethod(m_pActionHandler, "handleAction", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("/")), Q_ARG(QString, action));
}

void NRPServer::logService(const QString &text) const
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(text.toUtf8().constData());
}

QString NRPServer::peerText() const
{
    return m_peer.isEmpty() ? QStringLiteral("(no client)") : m_peer;
}

void NRPServer::stopTest(bool abort)
{
    // The events of the actions "AbortMode" and "HvOff", sent to the data
    // model's thread directly; the HV unit is told at once from here, so a
    // stop never waits behind the GUI thread or the test sequence.
    const eAppEvent event = abort ? eAppEvent::TestAborted : eAppEvent::TestCanceledUser;
    if (m_options.stopHV) {
        const int how = directHVStop(m_appState, event);
        if (how >= 0)
            m_options.stopHV(how);
    }
    postEvent(event);
}

void NRPServer::setRemoteControlled(bool value)
{
    m_remoteControlled.store(value);
    if (!value) {
        dropExport();
        if (m_pDataModel && m_pDataModel->getAllModesWithTestBoost())
            m_pDataModel->setAllModesWithTestBoost(false);
        postEvent(eAppEvent::LocalControlled);
    } else {
        if (m_pRebootTimer && m_pRebootTimer->isActive() && m_resetStep != 3) {
            m_pRebootTimer->stop();
            logRecord(4, "INF", QStringLiteral("Reboot aborted by new connection!"), -1, kClass,
                      "setRemoteControlled");
        }
        postEvent(eAppEvent::RemoteControlled);
    }
}

// --- Commands of the connection -----------------------------------------------------

quint16 NRPServer::cmdState(const QByteArray &request, QByteArray &)
{
    return request.isEmpty() ? AckOk : AckSizeError;
}

quint16 NRPServer::cmdControlChallenge(const QByteArray &request, QByteArray &answer)
{
    if (controlKey().isEmpty())
        return AckNotSupported;
    if (!request.isEmpty())
        return AckSizeError;
    m_challenge.resize(16);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_challenge.data()), 4);
    answer = m_challenge;
    return AckOk;
}

quint16 NRPServer::cmdRequestControl(const QByteArray &request, QByteArray &)
{
    const QByteArray secret = controlKey();
    if (secret.isEmpty()) {
        if (!request.isEmpty())
            return AckSizeError;
    } else {
        if (request.size() != 32)
            return AckSizeError;
        const QByteArray challenge = m_challenge;
        m_challenge.clear(); // one try per challenge
        if (challenge.isEmpty()) {
            noteRefusal(QStringLiteral("Remote control refused to %1: no challenge"));
            return AckIllegal;
        }
        const QByteArray expected =
                QMessageAuthenticationCode::hash(challenge, secret, QCryptographicHash::Sha256);
        unsigned char diff = 0;
        for (int i = 0; i < 32; ++i)
            diff |= static_cast<unsigned char>(expected.at(i) ^ request.at(i));
        if (diff != 0) {
            ++m_wrongMacs;
            noteRefusal(QStringLiteral("Remote control refused to %1: wrong key"));
            return AckIllegal;
        }
    }
    // The server's own flag decides: the data model learns of a release
    // only when its queued LocalControlled has run, and the next grant is
    // queued behind it.
    if (!idleState() || !m_pDataModel || m_remoteControlled.load()) {
        noteRefusal(QStringLiteral("Remote control refused to %1: device busy"));
        return AckIllegal;
    }
    stopTest(true);
    setRemoteControlled(true);
    logService(QStringLiteral("Remote control granted to %1").arg(m_peer));
    return AckOk;
}

quint16 NRPServer::cmdReleaseControl(const QByteArray &request, QByteArray &)
{
    if (m_remoteControlled.load()) {
        setRemoteControlled(false);
        logService(QStringLiteral("Remote control released by %1").arg(m_peer));
    }
    return request.isEmpty() ? AckOk : AckSizeError;
}

// --- Loss of the link and shutdown ----------------------------------------------------

void NRPServer::comTimeout()
{
    logRecord(2, "ERR",
              QStringLiteral("Communication timeout (> %1 ms)!").arg(m_pComTimer->interval()), -1,
              kClass, "comTimeout");
    m_pComTimer->stop();
    QTimer::singleShot(0, this, &NRPServer::closeConnection);
}

void NRPServer::socketError()
{
    if (!m_remoteControlled.load() || m_pSocket.isNull())
        return;
    logRecord(8, "DBG",
              QStringLiteral("(%1) %2").arg(int(m_pSocket->error())).arg(m_pSocket->errorString()),
              -1, kClass, "socketError");
}

bool NRPServer::runProgram(const QString &program, const QStringList &arguments)
{
    const QString path = resolveCommand(program);
    if (path.isEmpty()) {
        logError(kClass, "runProgram", QStringLiteral("%1 may not run here").arg(program));
        return false;
    }
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForStarted(m_options.programTimeoutMs))
        return false;
    if (!process.waitForFinished(m_options.programTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        logError(kClass, "runProgram", QStringLiteral("%1 did not end").arg(program));
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void NRPServer::closeConnection()
{
    if (!m_pMutex)
        return;
    QTcpSocket *socket = nullptr;
    {
        QMutexLocker lock(m_pMutex.get());
        if (m_pSocket.isNull() && !m_pNrp)
            return; // already closed (the socket's disconnected() after a time-out)
        m_pComTimer->stop();
        if (m_pNrp) {
            nrpDeinit(m_pNrp);
            m_pNrp = nullptr;
        }
        socket = m_pSocket.data();
        m_pSocket.clear();
    }
    // A test under way is aborted whoever started it: the device must not
    // keep running after the client that watched it is gone.
    if (!idleState())
        stopTest(true);
    if (socket) {
        socket->disconnect(this);
        socket->flush(); // the last answer (e.g. to a wrong key) still goes out
        socket->abort();
        socket->deleteLater();
    }
    m_challenge.clear();
    m_wrongMacs = 0;
    const QString peer = m_peer;
    m_peer.clear();
    m_peerHost.clear();
    dropExport();

    if (!m_remoteControlled.load() || m_shutDown)
        return;
    setRemoteControlled(false);
    logService(QStringLiteral("Remote control ended by the loss of the link (%1)").arg(peer));
    const long level = m_pDataModel ? m_pDataModel->getNRPClosePanicLevel() : 0;
    if (level >= 1) {
        runProgram(QStringLiteral("ifconfig"), {QStringLiteral("eth0"), QStringLiteral("down")});
        runProgram(QStringLiteral("ifconfig"), {QStringLiteral("eth0"), QStringLiteral("up")});
        logRecord(4, "INF", QStringLiteral("Reset ethernet controller"), -1, kClass,
                  "closeConnection");
    }
    if (level >= 2 && !m_shutDown) {
        m_pRebootTimer->start(m_options.rebootDelayMs);
        logRecord(4, "INF",
                  QStringLiteral("Preparing reboot in %1s").arg(m_options.rebootDelayMs / 1000), -1,
                  kClass, "closeConnection");
    }
}

void NRPServer::rebootCommand()
{
    if (m_shutDown)
        return;
    logService(QStringLiteral("Rebooting the device for the remote connection"));
    runProgram(QStringLiteral("reboot"), {});
}

void NRPServer::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_pComTimer)
        m_pComTimer->stop();
    if (m_pRebootTimer)
        m_pRebootTimer->stop();
    if (m_calibrationTimer)
        m_calibrationTimer->stop();
    if (m_remoteControlled.load()) {
        m_remoteControlled.store(false);
        postEvent(eAppEvent::LocalControlled);
    }
    if (m_pMutex) {
        QTcpSocket *socket = nullptr;
        QTcpServer *server = nullptr;
        {
            QMutexLocker lock(m_pMutex.get());
            if (m_pNrp) {
                nrpDeinit(m_pNrp);
                m_pNrp = nullptr;
            }
            socket = m_pSocket.data();
            m_pSocket.clear();
            server = m_pTcpServer;
            m_pTcpServer = nullptr;
            m_port.store(0);
        }
        // Outside the lock: deleting a socket reports its disconnection.
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            delete socket;
        }
        if (server) {
            server->disconnect(this);
            server->close();
            delete server;
        }
    }
    if (m_listingWatcher)
        m_listingWatcher->waitForFinished();
    dropExport();
    if (m_refusalTimer)
        m_refusalTimer->stop();
    flushRefusals();
}

// --- Test-flow slots ---------------------------------------------------------------------

void NRPServer::decayBreakdownDetected(long value)
{
    m_breakdownVoltage = value;
    m_breakdownPending = true;
}

void NRPServer::nominalVoltageReached(bool reached)
{
    m_dacShot.update(reached);
}

void NRPServer::updateFinished(int code)
{
    m_updateInitialised = false;
    m_updateState = nrpUpdateState(code);
    removeUpdateFiles();
}
