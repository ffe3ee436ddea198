#include "NrpSession.h"

#include "Logging.h"
#include "NRPServer.h"
#include "NrpCommandTable.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>

namespace {

// The log lines of the link keep the server's name: they are the server's
// lines to whoever reads the log.
const char *const kClass = "NRPServer";

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.left(128).toHex());
}

} // namespace

NrpSession::NrpSession(Hooks hooks, bool logFrames, std::atomic<bool> &control)
    : m_hooks(std::move(hooks))
    , m_logFrames(logFrames)
    , m_controlled(control)
    , m_context(new NrpFrameCodec)
{ }

NrpSession::~NrpSession()
{
    // The timer is a child of the server, which outlives the links it
    // closes.
    delete m_comTimer;
    if (m_codec)
        nrpDeinit(m_codec);
    delete m_context;
}

void NrpSession::initialize(QObject *owner, QMutex *mutex, int comTimeoutMs,
                            const std::function<void()> &timeout)
{
    m_mutex = mutex;
    m_comTimer = new QTimer(owner);
    m_comTimer->setInterval(comTimeoutMs);
    QObject::connect(m_comTimer, &QTimer::timeout, owner, timeout);
}

bool NrpSession::open(QTcpSocket *socket, int comTimeoutMs)
{
    if (!nrpInitalization())
        return false;
    m_socket = socket;
    m_peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    m_peerHost = socket->peerAddress().toString();
    m_peerAddress = socket->peerAddress();
    m_opened.start();
    m_challenge.clear();
    m_wrongKeys = 0;
    m_closeForKeys = false;
    m_proven = false;
    m_reader = false;
    m_comTimer->start(comTimeoutMs);
    return true;
}

bool NrpSession::nrpInitalization()
{
    m_codec = nrpInit(m_context, sizeof(NrpFrameCodec));
    if (!m_codec) {
        logRecord(LL_Error, "ERR", QStringLiteral("NRP initialization failed!"), -1, kClass,
                  "nrpInitalization");
        return false;
    }
    if (nrpSetAppCommandFunction(m_codec, &NrpSession::appCommand) != NrpOk) {
        nrpDeinit(m_codec);
        m_codec = nullptr;
        logRecord(LL_Error, "ERR", QStringLiteral("Error while setting AppCommandFunction"), -1,
                  kClass, "nrpInitalization");
        return false;
    }
    if (nrpSetSendFunction(m_codec, &NrpSession::comSend) != NrpOk) {
        nrpDeinit(m_codec);
        m_codec = nullptr;
        logRecord(LL_Error, "ERR", QStringLiteral("Error while setting SendFunction"), -1, kClass,
                  "nrpInitalization");
        return false;
    }
    return true;
}

QTcpSocket *NrpSession::detach(bool *wasOpen)
{
    *wasOpen = !m_socket.isNull() || m_codec;
    if (m_comTimer)
        m_comTimer->stop();
    if (m_codec) {
        nrpDeinit(m_codec);
        m_codec = nullptr;
    }
    QTcpSocket *socket = m_socket.data();
    m_socket.clear();
    return socket;
}

void NrpSession::forget()
{
    m_challenge.clear();
    m_wrongKeys = 0;
    m_closeForKeys = false;
    m_proven = false;
    m_reader = false;
    m_peer.clear();
    m_peerHost.clear();
    m_peerAddress.clear();
    m_opened.invalidate();
}

qint64 NrpSession::linkAgeMs() const
{
    return m_socket.isNull() || !m_opened.isValid() ? 0 : m_opened.elapsed();
}

void NrpSession::stop()
{
    m_stopped = true;
    if (m_comTimer)
        m_comTimer->stop();
}

QTcpSocket *NrpSession::socket() const
{
    return m_socket.data();
}

bool NrpSession::clientHasHungUp() const
{
    if (m_socket.isNull() || m_socket->bytesAvailable() > 0)
        return false;
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return true;
    char byte = 0;
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

QByteArray NrpSession::takeChallenge()
{
    const QByteArray challenge = m_challenge;
    m_challenge.clear();
    return challenge;
}

void NrpSession::receive()
{
    if (!m_codec) {
        logRecord(LL_Error, "ERR", QStringLiteral("Uninitialized!"), -1, kClass, "receiveData");
        return;
    }
    QByteArray data;
    {
        QMutexLocker lock(m_mutex);
        if (m_socket.isNull()) {
            logRecord(LL_Error, "ERR", QStringLiteral("Received data signal but socket is NULL!"),
                      -1, kClass, "receiveData");
            return;
        }
        data = m_socket->readAll();
    }
    if (data.isEmpty()) {
        logRecord(LL_Error, "ERR", QStringLiteral("dataBuffer.isEmpty()"), -1, kClass,
                  "receiveData");
        return;
    }
    // Unlocked: the answers go out through sendData(), which takes the lock.
    const int result = nrpReceive(m_codec, reinterpret_cast<const std::uint8_t *>(data.constData()),
                                  unsigned(data.size()), this);
    if (result != NrpOk && result != NrpFrameComplete && result != NrpIncomplete) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("databufferSize:%1 nrpReturnCode:%2").arg(data.size()).arg(result),
                  -1, kClass, "receiveData");
        logRecord(LL_Debug, "DBG", QString::fromLatin1(data.toHex()), -1, kClass, "receiveData");
    }
}

int NrpSession::appCommand(NrpFrameCodec *codec, int group, std::uint16_t command,
                           const std::uint8_t *payload, std::uint16_t length, void *user)
{
    Q_UNUSED(codec)
    auto *session = static_cast<NrpSession *>(user);
    if (!session) {
        logRecord(LL_Error, "ERR", QStringLiteral("nrpServer is null!"), -1, kClass, "appCommand");
        return 3;
    }
    const QByteArray request =
            QByteArray::fromRawData(reinterpret_cast<const char *>(payload), length);
    return session->appCommandExec(group, command, request);
}

int NrpSession::comSend(const std::uint8_t *data, int length, void *user)
{
    auto *session = static_cast<NrpSession *>(user);
    if (!session) {
        logRecord(LL_Error, "ERR", QStringLiteral("nrpServer is null!"), -1, kClass, "comSend");
        return 3;
    }
    return session->sendData(data, length);
}

int NrpSession::appCommandExec(int group, int command, const QByteArray &request)
{
    // A client dropped by the key handshake gets no further answers from the
    // rest of its chunk.
    if (m_socket.isNull() || keysExhausted())
        return NrpOk;
    m_comTimer->stop();

    // The key handshake's payloads (challenge, MAC) never reach the log.
    const NrpCommandEntry *entry = nrpCommandEntry(group, command);
    const bool secret = entry && entry->secret;
    const bool logged = m_logFrames && !(entry && entry->polled);
    if (logged) {
        logRecord(LL_Debug3, "NRPCMD", nrpCommandName(group, command), -1, kClass,
                  "appCommandExec");
        if (!request.isEmpty() && !secret)
            logRecord(LL_Debug3, "NRPIN", hexText(request), -1, kClass, "appCommandExec");
    }

    QByteArray answer;
    quint16 ack = m_hooks.dispatch(group, command, request, answer);
    if (answer.size() > int(NrpMaxPayload)) {
        answer.clear();
        ack = NRPServer::AckFunctionError;
    }
    const quint16 status = m_hooks.statusWord();
    if (logged) {
        logRecord(LL_Debug3, "NRPOUT",
                  QStringLiteral("[%1][%2] %3")
                          .arg(status, 4, 16, QLatin1Char('0'))
                          .arg(NRPServer::ackName(ack), secret ? QString() : hexText(answer)),
                  -1, kClass, "appCommandExec");
    }
    const int result = nrpSendAnswer(m_codec, group, command, ack, status,
                                     reinterpret_cast<const std::uint8_t *>(answer.constData()),
                                     std::uint16_t(answer.size()), this);
    if (keysExhausted())
        m_hooks.keysExhausted();
    else if (!m_stopped && !m_socket.isNull())
        m_comTimer->start();
    m_hooks.answered(group, command, ack);
    return result;
}

int NrpSession::sendData(const std::uint8_t *data, int length)
{
    QMutexLocker lock(m_mutex);
    if (m_socket.isNull()) {
        logRecord(LL_Error, "ERR", QStringLiteral("socket uninitialized"), -1, kClass, "sendData");
        return NrpSendFailed;
    }
    const qint64 written = m_socket->write(reinterpret_cast<const char *>(data), length);
    if (written < 0) {
        logRecord(LL_Error, "ERR", QStringLiteral("write error: %1").arg(int(m_socket->state())),
                  -1, kClass, "sendData");
        return NrpSendFailed;
    }
    if (written < length && !m_socket->flush()) {
        logRecord(LL_Error, "ERR", QStringLiteral("not all bytes written"), -1, kClass, "sendData");
        return NrpSendFailed;
    }
    return NrpOk;
}
