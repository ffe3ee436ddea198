#include "NRPServer.h"

#include "ActionHandlerSignals.h"
#include "DataModell.h"
#include "DeviceSecrets.h"
#include "DirectStop.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "NrpControlAccess.h"
#include "NrpLinkAdmission.h"
#include "NrpRefusalLog.h"
#include "NrpSession.h"
#include "NrpSettingsCommands.h"
#include "NrpSetupCommands.h"
#include "NrpTestCommands.h"
#include "NrpTransferCommands.h"
#include "PackageSignature.h"
#include "ProgramEnd.h"
#include "NrpValueMapping.h"
#include "RemoteControlSettings.h"
#include "SecretConfigValues.h"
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

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const kClass = "NRPServer";
const QString kAddressPath = QStringLiteral("/Settings/NRPListenAddress");
const QString kPortPath = QStringLiteral("/Settings/NRPPort");
constexpr quint16 kDefaultPort = 52922;
// How long a newcomer's link has to ask for a challenge before being pushed
// out of its place counts against its address: a client asks at once, and a
// busy device may take a while to read it.
constexpr int kDisplacedFairChanceMs = 1000;

// Refuses a connection on its descriptor, before any socket object exists:
// a refused client costs no notifiers or timers in the server's thread.
class NrpTcpServer : public QTcpServer
{
public:
    NrpTcpServer(std::function<QString(const QHostAddress &peer)> refusal,
                 std::function<void(const QString &reason, const QString &peerHost)> refused,
                 QObject *parent)
        : QTcpServer(parent)
        , m_refusal(std::move(refusal))
        , m_refused(std::move(refused))
    { }

protected:
    void incomingConnection(qintptr handle) override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        QHostAddress peerAddress;
        if (::getpeername(int(handle), reinterpret_cast<sockaddr *>(&address), &length) == 0)
            peerAddress = QHostAddress(reinterpret_cast<sockaddr *>(&address));
        const QString reason = m_refusal(peerAddress);
        if (reason.isEmpty()) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        // Counted per address: every connection of a peer has a port of its own.
        const QString peer =
                peerAddress.isNull() ? QStringLiteral("(unknown)") : peerAddress.toString();
        ::close(int(handle));
        m_refused(reason, peer);
    }

private:
    std::function<QString(const QHostAddress &)> m_refusal;
    std::function<void(const QString &, const QString &)> m_refused;
};

QString hostOf(const QString &peer)
{
    const int colon = peer.lastIndexOf(QLatin1Char(':'));
    return colon > 0 ? peer.left(colon) : peer;
}

} // namespace

// --- Construction -------------------------------------------------------------

NRPServer::NRPServer(QObject *actionHandler, DataModell *dataModel, const Options &options,
                     QObject *parent)
    : QObject(parent)
    , m_pActionHandler(actionHandler)
    , m_pDataModel(dataModel)
    , m_options(options)
    , m_logFrames(dataModel && dataModel->configSwitches()->isDebugMode())
    , m_keyGuard(options.keyGuard)
    , m_holdBack(options.holdBack)
{
    m_session = makeSession();
    m_test = std::make_unique<NrpTestCommands>(*this);
    m_settings = std::make_unique<NrpSettingsCommands>(*this);
    m_transfer = std::make_unique<NrpTransferCommands>(*this);
    m_setup = std::make_unique<NrpSetupCommands>(*this);
    m_slotClock.start();
}

// Timers and the TCP server are children; the session and the groups go with
// their members.
NRPServer::~NRPServer() = default;

std::unique_ptr<NrpSession> NRPServer::makeSession()
{
    const quint64 id = ++m_lastSessionId;
    NrpSession::Hooks hooks;
    hooks.dispatch = [this, id](int group, int command, const QByteArray &request,
                                QByteArray &answer) {
        return dispatchOn(id, group, command, request, answer);
    };
    hooks.statusWord = [this, id] {
        // A contender does not hold control, whoever does.
        const quint16 word = statusWord();
        return inSlot(id) ? word : quint16(word & ~0x8000);
    };
    hooks.answered = [this, id](int group, int command, int ack) {
        emit requestAnswered(group, command, ack);
        // A link being closed goes once it has its answer.
        if (m_closing.contains(id))
            QTimer::singleShot(0, this, [this, id] { dropContender(id); });
    };
    hooks.keysExhausted = [this, id] {
        QTimer::singleShot(0, this, [this, id] { closeLink(id); });
    };
    auto session = std::make_unique<NrpSession>(std::move(hooks), m_logFrames, m_controlled);
    session->setId(id);
    return session;
}

void NRPServer::initializeSession(NrpSession &session)
{
    const quint64 id = session.id();
    session.initialize(this, m_pMutex.get(), m_options.comTimeoutMs,
                       [this, id] { linkTimedOut(id); });
}

void NRPServer::connectLink(QTcpSocket *socket, quint64 id)
{
    // By the link's id: a contender's socket keeps its connections when the
    // link moves into the slot.
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { receiveOn(id); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { closeLink(id); });
    connect(socket, &QAbstractSocket::errorOccurred, this, &NRPServer::socketError);
}

NrpSession *NRPServer::link(quint64 id) const
{
    if (m_session->id() == id)
        return m_session.get();
    for (const auto &contender : m_contenders) {
        if (contender->id() == id)
            return contender.get();
    }
    return nullptr;
}

bool NRPServer::inSlot(quint64 id) const
{
    return m_session->id() == id;
}

quint16 NRPServer::dispatchOn(quint64 id, int group, int command, const QByteArray &request,
                              QByteArray &answer)
{
    NrpSession *session = link(id);
    if (!session || m_closing.value(id).refused)
        return AckIllegal;
    const NrpCommandEntry *entry = nrpCommandEntry(group, command);
    const int key = nrpKey(group, command);
    if (entry && !entry->needsControl && key != nrpKey(1, 7) && key != nrpKey(1, 8) &&
        key != nrpKey(1, 9))
        session->setReader();
    if (inSlot(id))
        return dispatchCommand(group, command, request, answer);
    return dispatchContender(*session, group, command, request, answer);
}

quint16 NRPServer::dispatchContender(NrpSession &contender, int group, int command,
                                     const QByteArray &request, QByteArray &answer)
{
    const NrpCommandEntry *entry = nrpCommandEntry(group, command);
    if (!entry)
        return AckNotSupported;
    takeCurrentAppState();
    if (!nrpRequestFits(*entry, request.size()))
        return AckSizeError;
    switch (nrpKey(group, command)) {
    case nrpKey(1, 6): // STATE
    case nrpKey(3, 4): // GET_LOG: the log is not transferred
        return AckOk;
    case nrpKey(1, 1): // PARAMS: a reader's
        return handlersOf(entry->handler).handle(group, command, request, answer);
    case nrpKey(1, 7):
        return cmdRequestControl(contender, request, answer);
    case nrpKey(1, 8): // nothing held, nothing to give back
        return request.isEmpty() ? AckOk : AckSizeError;
    case nrpKey(1, 9):
        return cmdControlChallenge(contender, request, answer);
    default:
        // Everything else waits until the link has taken the slot.
        return AckIllegal;
    }
}

void NRPServer::receiveOn(quint64 id)
{
    if (NrpSession *session = link(id))
        session->receive();
}

void NRPServer::closeLink(quint64 id)
{
    if (inSlot(id))
        closeConnection();
    else
        dropContender(id);
}

void NRPServer::linkTimedOut(quint64 id)
{
    if (inSlot(id))
        comTimeout();
    else
        dropContender(id);
}

void NRPServer::dropContender(quint64 id, bool expired, bool strike)
{
    const auto it = std::find_if(m_contenders.begin(), m_contenders.end(),
                                 [id](const auto &contender) { return contender->id() == id; });
    if (it == m_contenders.end())
        return;
    if (strike)
        strikeUnproven(**it, expired);
    m_closing.remove(id);
    QTcpSocket *socket = nullptr;
    {
        QMutexLocker lock(m_pMutex.get());
        bool wasOpen = false;
        socket = (*it)->detach(&wasOpen);
    }
    if (socket) {
        socket->disconnect(this);
        socket->flush(); // the last answer (e.g. to a wrong key) still goes out
        socket->abort();
        socket->deleteLater();
    }
    // Its own call may be on the stack (a write that failed): deleted later.
    m_retired.push_back(std::move(*it));
    m_contenders.erase(it);
    QTimer::singleShot(0, this, [this] { m_retired.clear(); });
}

void NRPServer::dropHungUpContenders()
{
    QList<quint64> gone;
    for (const auto &contender : m_contenders) {
        if (contender->clientHasHungUp())
            gone << contender->id();
    }
    for (quint64 id : qAsConst(gone))
        dropContender(id);
}

void NRPServer::promote(NrpSession &contender)
{
    const QString newcomer = contender.peerHost();
    const auto it = std::find_if(m_contenders.begin(), m_contenders.end(),
                                 [&contender](const auto &c) { return c.get() == &contender; });
    if (it == m_contenders.end())
        return;
    // The contender's call is on the stack: the object stays, it only
    // changes its place.
    std::unique_ptr<NrpSession> former = std::move(m_session);
    m_session = std::move(*it);
    m_contenders.erase(it);
    m_slotWaiter.admitted(newcomer);
    if (!former->hasSocket()) {
        m_retired.push_back(std::move(former));
        QTimer::singleShot(0, this, [this] { m_retired.clear(); });
        return;
    }
    noteRemoteEvent(former->peerHost(),
                    QStringLiteral("Remote connection of %1 closed without control taken: the "
                                   "link goes to ") +
                            newcomer);
    // Told, not cut: what the displaced link has sent is answered (a racing
    // owner hears that it lost), then it is closed.
    m_closing.insert(former->id(), {clockMs() + m_options.refusedLinkMs, false});
    m_contenders.push_back(std::move(former));
    startProofTimer();
}

void NRPServer::strikeUnproven(const NrpSession &link, bool expired)
{
    // An address that proved the key lately is the owner's: not held back.
    if (m_shutDown || !link.hasSocket() || link.keysExhausted() || m_closing.contains(link.id()) ||
        m_keyGuard.trusted(link.peerHost()))
        return;
    if (!nrpUnprovenCloseCounts(!controlKey().isEmpty(), link.proven(), expired, link.linkAgeMs(),
                                m_options.keyProofWindowMs))
        return;
    const QString host = link.peerHost();
    const qint64 barMs = m_holdBack.strike(host, clockMs());
    if (barMs > 0) {
        noteRemoteEvent(host, QStringLiteral("Remote connections of %1 closed without the key "
                                             "proven; the address is held back for ") +
                                      QString::number((barMs + 999) / 1000) + QStringLiteral(" s"));
    }
}

QString NRPServer::addressRefusal(const QString &host) const
{
    const qint64 now = clockMs();
    if (m_keyGuard.barredForMs(host, now) > 0)
        return QStringLiteral("the address is refused for wrong keys");
    if (!controlKey().isEmpty() && m_holdBack.barredForMs(host, now) > 0)
        return QStringLiteral("the address is held back: its connections closed without the "
                              "key proven");
    return QString();
}

qint64 NRPServer::clockMs() const
{
    return m_options.clock ? m_options.clock() : m_slotClock.elapsed();
}

bool NRPServer::mayAnswerRefusal(const QString &host) const
{
    if (m_shutDown || !m_pDataModel)
        return false;
    const int open = int(std::count_if(m_closing.cbegin(), m_closing.cend(),
                                       [](const Closing &closing) { return closing.refused; }));
    const auto last = m_refusalAnswered.constFind(host);
    return open < m_options.refusedLinkLimit &&
           (last == m_refusalAnswered.cend() ||
            clockMs() - *last >= m_options.refusedAnswerSpacingMs);
}

void NRPServer::noteRefusalAnswered(const QString &host)
{
    const qint64 now = clockMs();
    for (auto it = m_refusalAnswered.begin(); it != m_refusalAnswered.end();) {
        if (now - *it >= m_options.refusedAnswerSpacingMs)
            it = m_refusalAnswered.erase(it);
        else
            ++it;
    }
    m_refusalAnswered.insert(host, now);
}

void NRPServer::makePlaceFor(const QString &host)
{
    QVector<NrpUnprovenLink> open;
    for (const auto &contender : m_contenders) {
        if (!m_closing.contains(contender->id()))
            open.append({contender->id(), contender->peerHost(), contender->linkAgeMs(),
                         contender->challenged()});
    }
    const quint64 id = nrpLinkToDisplace(open, host, m_options.contenderLimit);
    NrpSession *victim = id ? link(id) : nullptr;
    if (!victim)
        return;
    noteRemoteEvent(victim->peerHost(),
                    QStringLiteral("Remote connection of %1 closed without the key proven: its "
                                   "place goes to a newer connection"));
    dropContender(id, false,
                  nrpDisplacedCloseCounts(victim->peerHost() == host, victim->challenged(),
                                          victim->linkAgeMs(), kDisplacedFairChanceMs));
}

void NRPServer::startProofTimer()
{
    if (!m_proofTimer) {
        m_proofTimer = new QTimer(this);
        m_proofTimer->setInterval(qBound(20, m_options.keyProofWindowMs / 4, 250));
        connect(m_proofTimer, &QTimer::timeout, this, &NRPServer::closeUnprovenLinks);
    }
    if (!m_proofTimer->isActive() && !m_shutDown)
        m_proofTimer->start();
}

void NRPServer::closeUnprovenLinks()
{
    const bool keyed = !controlKey().isEmpty();
    const bool idle = idleState() && !m_shutDown;
    const int window = m_options.keyProofWindowMs;
    const qint64 now = clockMs();
    const QString text = QStringLiteral("Remote connection of %1 closed: the key was not proven "
                                        "within ") +
                         QString::number(window) + QStringLiteral(" ms");
    QList<quint64> expired;
    QList<quint64> done;
    bool waiting = false;
    for (const auto &contender : m_contenders) {
        const auto closing = m_closing.constFind(contender->id());
        if (closing != m_closing.cend()) {
            if (now >= closing->untilMs)
                done << contender->id();
            else
                waiting = true;
        } else if (nrpUnprovenLinkExpired(keyed, contender->proven(), false, false, idle,
                                          contender->linkAgeMs(), window, contender->reader())) {
            expired << contender->id();
        } else if (keyed && !contender->proven() && !contender->reader()) {
            waiting = true;
        }
    }
    for (quint64 id : qAsConst(done))
        dropContender(id);
    for (quint64 id : qAsConst(expired)) {
        if (NrpSession *contender = link(id))
            noteRemoteEvent(contender->peerHost(), text);
        dropContender(id, true);
    }
    if (m_session->hasSocket()) {
        if (nrpUnprovenLinkExpired(keyed, m_session->proven(), m_controlled.load(), true, idle,
                                   m_session->linkAgeMs(), window, m_session->reader())) {
            noteRemoteEvent(m_session->peerHost(), text);
            strikeUnproven(*m_session, true);
            closeConnection();
        } else if (keyed && !m_session->proven() && !m_controlled.load() && !m_session->reader()) {
            waiting = true;
        }
    }
    if (!waiting && m_proofTimer)
        m_proofTimer->stop();
}

IConfigBase *NRPServer::config() const
{
    return m_options.config ? m_options.config : getConfig();
}

QByteArray NRPServer::controlKey() const
{
    // One answer for every rule on remote control: the mask a configuration
    // export writes in place of the key is no key, so a device whose restored
    // configuration brought it (and that kept no copy) has lost its key and
    // is closed to the network like one that never had one.
    IConfigBase *c = config();
    if (!c || !DeviceSecrets::isControlKeyProvisioned(c))
        return QByteArray();
    QString text;
    if (c->getString(nullptr, DeviceSecrets::controlKeyPath(), text) != IConfigBase::RC_Ok)
        return QByteArray();
    return text.toUtf8();
}

bool NRPServer::networkControl() const
{
    bool on = false;
    if (IConfigBase *c = config()) {
        // Written with its default when missing: the operator finds it in
        // the configuration editor.
        if (c->getBoolDefault(nullptr, RemoteControlSettings::networkControlPath(), on) !=
            IConfigBase::RC_Ok)
            on = false;
    }
    return on;
}

bool NRPServer::controlKeyLost() const
{
    IConfigBase *c = config();
    return c && DeviceSecrets::controlKeyState(c) == DeviceSecrets::ControlKeyState::Lost;
}

void NRPServer::updateControlState()
{
    const bool key = !controlKey().isEmpty();
    const bool network = networkControl();
    const bool lost = !key && controlKeyLost();
    if (m_pDataModel && listenError().isEmpty())
        m_pDataModel->setRemoteControlStatus(nrpControlStateText(key, network, lost));
    const bool open = !key && !lost && network;
    if (open && !m_openToNetworkNoted) {
        logService(QStringLiteral("Remote control from the network is switched on without a "
                                  "control key: any host on the network may take control"));
    }
    m_openToNetworkNoted = open;
}

void NRPServer::initializeServer()
{
    m_pMutex = std::make_unique<QMutex>();
    QMutexLocker lock(m_pMutex.get());

    initializeSession(*m_session);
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
        connect(this, &NRPServer::actionRequested, handler, &ActionHandlerSignals::actionRequested,
                Qt::QueuedConnection);
        connect(this, &NRPServer::updateRequested, handler, &ActionHandlerSignals::updateRequested,
                Qt::QueuedConnection);
    }
    if (m_pDataModel) {
        connect(m_pDataModel, &DataModell::decayBreakdownDetected, this,
                &NRPServer::decayBreakdownDetected);
        connect(m_pDataModel, &DataModell::HVStateChanged, this, &NRPServer::HVStateChanged);
        connect(m_pDataModel, &DataModell::nominalVoltageReached, this,
                &NRPServer::nominalVoltageReached);
    }

    m_settings->initialize();

    m_refusals = std::make_unique<NrpRefusalLog>(
            m_options.refusalLogIntervalMs, [this](const QString &row) { logService(row); },
            [this] { return clockMs(); });
    m_refusals->setRowLimit(m_options.remoteLogRowLimit);
    m_refusalTimer = new QTimer(this);
    m_refusalTimer->setSingleShot(true);
    connect(m_refusalTimer, &QTimer::timeout, this, &NRPServer::flushRefusals);

    m_transfer->initialize();

    if (controlKey().isEmpty()) {
        logRecord(LL_Warning, "WARN",
                  controlKeyLost()
                          ? QStringLiteral("Remote-control key lost: control only from the device "
                                           "itself until a key is set")
                  : networkControl()
                          ? QStringLiteral("No remote-control key configured and remote control "
                                           "from the network on: any host may take control")
                          : QStringLiteral("No remote-control key configured: control only from "
                                           "the device itself"),
                  -1, kClass, "initializeServer");
    }
    if (m_pDataModel) {
        // The operator switched something in the configuration editor.
        connect(m_pDataModel, &DataModelBase::configChanged, this,
                [this](const QString &) { updateControlState(); });
    }
    // A start that never listens says so: the deadline's row names the reason.
    m_pListenDeadline = new QTimer(this);
    m_pListenDeadline->setSingleShot(true);
    connect(m_pListenDeadline, &QTimer::timeout, this, &NRPServer::listenDeadlinePassed);
    m_pListenDeadline->start(m_options.listenDeadlineMs);
    // The state the device is in already: the server may start after the
    // device became idle (its change reached no receiver of this server),
    // and it must not wait for an Idle state that does not come again.
    if (m_pDataModel && m_appState == eAppState::None) {
        const eAppState now = m_pDataModel->getAppState();
        if (now != eAppState::TestFinalizing && now != eAppState::TransferringToHistory)
            m_appState = now;
        if (now == eAppState::Idle)
            scheduleListen(m_options.listenDelayMs);
    }

    const PackageSignature signature = m_options.updateKeyPath.isEmpty()
                                               ? PackageSignature::fromBuildSetting()
                                               : PackageSignature(m_options.updateKeyPath);
    if (!signature.isEnabled()) {
        logRecord(LL_Warning, "WARN",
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
    // Neither the finalizing nor the storing of a test is shown: a client
    // reads the finished test (code 9) only once its result file is written,
    // and the state before them stays.
    if (newState != eAppState::TestFinalizing && newState != eAppState::TransferringToHistory)
        m_appState = newState;

    if (newState == eAppState::Idle)
        scheduleListen(m_options.listenDelayMs);

    m_test->appStateChanged(newState);
}

void NRPServer::takeCurrentAppState()
{
    if (!m_pDataModel || m_shutDown)
        return;
    const eAppState now = m_pDataModel->getAppState();
    const bool hidden = now == eAppState::TestFinalizing || now == eAppState::TransferringToHistory;
    // The state before the finalizing stays, as in appStateChanged; when this
    // thread has not even heard of the test yet, the device's own state is
    // shown (a finishing test, never "ready").
    const int shown = int(m_appState);
    const bool shownInTest =
            shown >= int(eAppState::InitTest) && shown <= int(eAppState::TestSoftStop);
    if (!hidden || !shownInTest)
        m_appState = now;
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

void NRPServer::scheduleListen(int delayMs)
{
    if (m_pTcpServer || m_listenScheduled || m_shutDown || m_listenRefused)
        return;
    m_listenScheduled = true;
    QTimer::singleShot(delayMs, this, &NRPServer::initializeTcpServer);
}

void NRPServer::listenDeadlinePassed()
{
    if (m_shutDown || isListening())
        return;
    QString why;
    if (m_listenRefused)
        why = listenError();
    else if (!m_listenFailure.isEmpty())
        why = QStringLiteral("%1 (%2 tries so far)").arg(m_listenFailure).arg(m_listenFailures);
    else if (m_listenScheduled)
        why = QStringLiteral("listening is scheduled");
    else
        why = QStringLiteral("the device has not been idle (state %1)")
                      .arg(appStateName(m_appState));
    const QString text = QStringLiteral("Remote control not listening %1 s after the start: %2")
                                 .arg(QString::number(m_options.listenDeadlineMs / 1000.0))
                                 .arg(why);
    logRecord(LL_Error, "ERR", text, -1, kClass, "listenDeadlinePassed");
    logService(text);
}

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
    IConfigBase *c = config();
    // A program switch's address holds for this run only.
    QString text = m_options.listenAddress;
    if (text.trimmed().isEmpty() && c &&
        c->getString(nullptr, kAddressPath, text) != IConfigBase::RC_Ok)
        text.clear();
    if (!text.trimmed().isEmpty()) {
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
            logRecord(LL_Error, "ERR", reason, -1, kClass, "initializeTcpServer");
            lock.unlock();
            emit listenFailed(reason);
            return;
        }
        address = configured;
    }
    if (c) {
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
            [this](const QHostAddress &peer) { return admissionRefusal(peer); },
            [this](const QString &reason, const QString &peerHost) {
                logRecord(LL_Method, "METHOD", reason, -1, kClass, "openConnection");
                // An address refused for wrong keys has its one row for the
                // episode; its tries meanwhile are not logged one by one.
                if (m_keyGuard.barredForMs(peerHost, clockMs()) > 0)
                    return;
                noteRemoteEvent(peerHost,
                                QStringLiteral("Remote connection from %1 refused: ") + reason);
            },
            this);
    m_pTcpServer->setMaxPendingConnections(1);
    connect(m_pTcpServer, &QTcpServer::newConnection, this, &NRPServer::openConnection);
    if (m_pTcpServer->listen(address, quint16(port))) {
        m_port.store(m_pTcpServer->serverPort());
        logRecord(LL_Method, "METHOD",
                  QStringLiteral("NRPServer listening on port %1 (%2)")
                          .arg(m_pTcpServer->serverPort())
                          .arg(quintptr(QThread::currentThread()), 0, 16),
                  -1, kClass, "initializeTcpServer");
        lock.unlock();
        updateControlState();
        if (m_listenFailures > 0) {
            logService(QStringLiteral("Remote control listening on port %1 after %2 failed tries")
                               .arg(m_port.load())
                               .arg(m_listenFailures));
        }
        m_listenFailure.clear();
        m_listenFailures = 0;
        emit listening(m_port.load());
    } else {
        const bool notHere =
                m_pTcpServer->serverError() == QAbstractSocket::SocketAddressNotAvailableError;
        const QString error = m_pTcpServer->errorString();
        delete m_pTcpServer;
        m_pTcpServer = nullptr;
        if (!notHere) {
            // Tried again on a timer, whatever the state: a device that stays
            // idle would otherwise never listen. Said once per cause.
            const QString failure =
                    QStringLiteral("unable to listen on port %1: %2").arg(port).arg(error);
            ++m_listenFailures;
            if (failure != m_listenFailure) {
                m_listenFailure = failure;
                logRecord(LL_Error, "ERR",
                          QStringLiteral("Unable to start the server on port %1").arg(port), -1,
                          kClass, "initializeTcpServer");
                lock.unlock();
                logService(QStringLiteral("Remote control %1; tried again every %2 ms")
                                   .arg(failure)
                                   .arg(m_options.listenRetryMs));
            } else {
                lock.unlock();
            }
            scheduleListen(m_options.listenRetryMs);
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
        logRecord(LL_Error, "ERR", reason, -1, kClass, "initializeTcpServer");
        lock.unlock();
        emit listenFailed(reason);
    }
}

bool NRPServer::isRemoteControlledFlag() const
{
    return m_session->controlled();
}

QString NRPServer::listenError() const
{
    QMutexLocker lock(&m_listenErrorMutex);
    return m_listenError;
}

QString NRPServer::admissionRefusal(const QHostAddress &newcomer)
{
    // The client's end of the link may be read only after the new
    // connection: a client that reconnects at once must not find its own
    // old link in the way.
    const QString newcomerHost = newcomer.toString();
    dropHungUpContenders();
    const QString refused = addressRefusal(newcomerHost);
    if (!refused.isEmpty()) {
        // Answered before it is closed (openConnection), while few are.
        return mayAnswerRefusal(newcomerHost) ? QString() : refused;
    }
    if (m_session->hasSocket() && m_session->clientHasHungUp()) {
        closeConnection();
    } else if (m_session->hasSocket() && m_pDataModel && !m_shutDown && controlKey().isEmpty()) {
        // A peer that may not take control cannot hold the only line
        // against one that may, nor can one that reconnects over and over.
        NrpSlotInputs slot;
        slot.deviceIdle = idleState();
        slot.holderControls = m_session->controlled();
        slot.holder = controlInputs(m_session->peerAddress());
        slot.newcomer = controlInputs(newcomer);
        slot.holderAgeMs = m_session->linkAgeMs();
        slot.graceMs = m_options.linkGraceMs;
        const qint64 now = clockMs();
        slot.newcomerWaitedMs = m_slotWaiter.waitedMs(newcomerHost, now, slot.graceMs);
        if (nrpLinkGivesWay(slot)) {
            const QString holder = m_session->peerHost();
            noteRemoteEvent(holder, QStringLiteral("Remote connection of %1 closed without control "
                                                   "taken: the link goes to ") +
                                            newcomerHost);
            closeConnection();
        } else if (slot.deviceIdle && !slot.holderControls && nrpMayTakeControl(slot.newcomer) &&
                   newcomerHost != m_session->peerAddress().toString()) {
            // Refused for the link's grace: from now on the newcomer waits.
            // A second link of the holder's own address is no one waiting.
            m_slotWaiter.refused(newcomerHost, now, slot.graceMs);
        }
    }
    NrpLinkPlace place = NrpLinkPlace::Refused;
    const QString refusal = placeNewLink(&place);
    if (place == NrpLinkPlace::Slot)
        m_slotWaiter.admitted(newcomerHost);
    return refusal;
}

QString NRPServer::placeNewLink(NrpLinkPlace *place) const
{
    const QString refusal = refusalReason();
    *place = refusal.isEmpty() ? NrpLinkPlace::Slot : NrpLinkPlace::Refused;
    if (refusal.isEmpty() || !m_pDataModel || m_shutDown)
        return refusal;
    NrpPlaceInputs inputs;
    inputs.deviceIdle = idleState();
    inputs.keyConfigured = !controlKey().isEmpty();
    inputs.slotTaken = true;
    inputs.slotControls = m_controlled.load();
    *place = nrpPlaceLink(inputs);
    return *place == NrpLinkPlace::Refused ? refusal : QString();
}

NrpControlInputs NRPServer::controlInputs(const QHostAddress &peer) const
{
    NrpControlInputs inputs;
    inputs.keyConfigured = !controlKey().isEmpty();
    inputs.peerIsLoopback = nrpIsLoopback(peer);
    inputs.networkControl = networkControl();
    inputs.keyLost = !inputs.keyConfigured && controlKeyLost();
    return inputs;
}

void NRPServer::noteRemoteEvent(const QString &text)
{
    const QString host = m_session->peerHost();
    noteRemoteEvent(host.isEmpty() ? QStringLiteral("(no client)") : host, text);
}

void NRPServer::noteRemoteEvent(const QString &peerHost, const QString &text)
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
        return QStringLiteral("the device has no data model");
    if (m_shutDown || !idleState())
        return QStringLiteral("the device is not idle");
    if (m_session->controlled())
        return QStringLiteral("another client has control");
    if (m_session->hasSocket())
        return QStringLiteral("another client holds the connection");
    return QString();
}

void NRPServer::openConnection()
{
    logRecord(LL_Method, "METHOD",
              QStringLiteral("thread: %1").arg(quintptr(QThread::currentThread()), 0, 16), -1,
              kClass, "openConnection");
    if (!m_pTcpServer)
        return;
    QTcpSocket *socket = m_pTcpServer->nextPendingConnection();
    if (!socket) {
        logRecord(LL_Method, "METHOD", QStringLiteral("No pending connection"), -1, kClass,
                  "openConnection");
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Connection closed before it was taken (socket state %1)")
                          .arg(int(socket->state())),
                  -1, kClass, "openConnection");
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());

    const QString host = socket->peerAddress().toString();
    NrpLinkPlace place = NrpLinkPlace::Refused;
    QString refusal = placeNewLink(&place);
    // A refused address is told so on a link of its own, while few are.
    const QString addressRefused = addressRefusal(host);
    const bool answered = !addressRefused.isEmpty() && mayAnswerRefusal(host);
    if (!addressRefused.isEmpty()) {
        place = NrpLinkPlace::Refused;
        refusal = addressRefused;
    } else if (place == NrpLinkPlace::Contender) {
        makePlaceFor(host);
    }

    QMutexLocker lock(m_pMutex.get());
    quint64 id = 0;
    if (place == NrpLinkPlace::Slot) {
        if (m_session->open(socket, m_options.comTimeoutMs))
            id = m_session->id();
        else
            refusal = QStringLiteral("the connection could not be set up");
    } else if (place == NrpLinkPlace::Contender || answered) {
        std::unique_ptr<NrpSession> contender = makeSession();
        initializeSession(*contender);
        if (contender->open(socket, m_options.comTimeoutMs)) {
            id = contender->id();
            m_contenders.push_back(std::move(contender));
            if (answered) {
                m_closing.insert(id, {clockMs() + m_options.refusedLinkMs, true});
                noteRefusalAnswered(host);
                refusal.clear();
            }
        } else {
            refusal = QStringLiteral("the connection could not be set up");
        }
    }
    if (answered && id != 0) {
        lock.unlock();
        // Its wrong keys have their row for the episode.
        if (m_keyGuard.barredForMs(host, clockMs()) <= 0)
            noteRemoteEvent(host,
                            QStringLiteral("Remote connection from %1 refused: ") + addressRefused);
        connectLink(socket, id);
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this, id] { receiveOn(id); });
        startProofTimer();
        return;
    }
    if (!refusal.isEmpty()) {
        logRecord(LL_Method, "METHOD", refusal, -1, kClass, "openConnection");
        socket->abort();
        socket->deleteLater();
        lock.unlock();
        noteRemoteEvent(hostOf(peer),
                        QStringLiteral("Remote connection from %1 refused: ") + refusal);
        return;
    }

    lock.unlock();
    connectLink(socket, id);
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, id] { receiveOn(id); });
    if (!controlKey().isEmpty())
        startProofTimer();
}

void NRPServer::receiveData()
{
    m_session->receive();
}

// --- Dispatch -----------------------------------------------------------------------

quint16 NRPServer::dispatchCommand(int group, int command, const QByteArray &request,
                                   QByteArray &answer)
{
    const NrpCommandEntry *entry = nrpCommandEntry(group, command);
    if (!entry)
        return AckNotSupported;
    // Judged, handled and answered (the status word) by the device's state
    // now: a start must not pass on a state the device has already left.
    takeCurrentAppState();
    quint16 refusal = AckOk;
    if (entry->needsControl && !m_session->controlled())
        refusal = AckIllegal;
    else if (!nrpRequestFits(*entry, request.size()))
        refusal = AckSizeError;
    else if (!nrpStateAdmits(entry->state, nrpStateCode(int(m_appState))))
        refusal = AckIllegal;
    const bool own = entry->handler == NrpHandlerGroup::Connection;
    if (refusal != AckOk) {
        if (!own)
            handlersOf(entry->handler).refused(group, command, refusal);
        return refusal;
    }
    if (own)
        return handleConnection(group, command, request, answer);
    return handlersOf(entry->handler).handle(group, command, request, answer);
}

quint16 NRPServer::handleConnection(int group, int command, const QByteArray &request,
                                    QByteArray &answer)
{
    switch (nrpKey(group, command)) {
    case nrpKey(1, 6): // STATE: the answer's status word carries the state
    case nrpKey(3, 4): // GET_LOG: the log is not transferred
        return AckOk;
    case nrpKey(1, 7):
        return cmdRequestControl(*m_session, request, answer);
    case nrpKey(1, 8):
        return cmdReleaseControl(request, answer);
    case nrpKey(1, 9):
        return cmdControlChallenge(*m_session, request, answer);
    default:
        return AckNotSupported;
    }
}

NrpCommandHandlers &NRPServer::handlersOf(NrpHandlerGroup group)
{
    switch (group) {
    case NrpHandlerGroup::Test:
        return *m_test;
    case NrpHandlerGroup::Settings:
        return *m_settings;
    case NrpHandlerGroup::Transfer:
        return *m_transfer;
    case NrpHandlerGroup::Setup:
    case NrpHandlerGroup::Connection:
        break;
    }
    return *m_setup;
}

QString NRPServer::commandName(int group, int command)
{
    return nrpCommandName(group, command);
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
    if (m_session->controlled())
        word |= 0x8000;
    int code = nrpStateCode(int(m_appState));
    if (m_pDataModel) {
        // Ready (1) tells a client it may start, and its operator that the
        // cable may be touched: by the device's one "ready", the one every
        // start passes. Until then (HV off not confirmed, the cable still
        // live) the device stays at its finished test (9).
        code = nrpShownStateCode(code,
                                 m_pDataModel->readyRefusal(m_appState) == StartRefusal::None);
        const int tb = m_pDataModel->testBoost()->getTestBoostState().state;
        if (tb == 1 || tb == 2)
            word |= 0x4000;
        if (m_settings->calibrationRunning() || m_setup->setupPending())
            code = 11;
        else if (m_pDataModel->getOperatingMode() == OperatingModes::OM_DAC)
            code = m_test->dacShotStatusCode(code);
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
        logRecord(LL_Error, "ERR",
                  QStringLiteral("Event %1 refused: not a remote event").arg(appEventName(event)),
                  -1, kClass, "postEvent");
    }
}

void NRPServer::postAction(const QString &action)
{
    static const QStringList allowed = {QStringLiteral("StartMode"), QStringLiteral("HvOff"),
                                        QStringLiteral("AbortMode"), QStringLiteral("DACShot")};
    if (!allowed.contains(action)) {
        logRecord(LL_Error, "ERR",
                  QStringLiteral("Action %1 refused: not a remote action").arg(action), -1, kClass,
                  "postAction");
        return;
    }
    emit actionRequested(QStringLiteral("/"), action);
}

void NRPServer::logService(const QString &text) const
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(text.toUtf8().constData());
}

QString NRPServer::peerText() const
{
    const QString peer = m_session->peer();
    return peer.isEmpty() ? QStringLiteral("(no client)") : peer;
}

void NRPServer::stopTest(bool abort, const QString &cause)
{
    // The events of the actions "AbortMode" and "HvOff", sent to the data
    // model's thread directly; the HV unit is told at once from here, so a
    // stop never waits behind the GUI thread or the test sequence.
    const eAppEvent event = abort ? eAppEvent::TestAborted : eAppEvent::TestCanceledUser;
    takeCurrentAppState();
    // Its cause first (DataModell::recordStop): the stopped unit's answers
    // may reach the supervision before the event reaches the state machine.
    const int how = directHVStop(m_appState, event);
    if (how >= 0 && m_pDataModel)
        static_cast<void>(m_pDataModel->recordStop(event, 0, cause));
    if (m_options.stopHV && how >= 0)
        m_options.stopHV(how);
    postEvent(event);
}

void NRPServer::endTestWithControl(const QString &cause)
{
    // The state machine ends the test on the queued LocalControlled, and the
    // test sequence stops the unit when it has its turn: the sequence may be
    // in an exchange with a slow unit, or about to send the test's next
    // set-up command. The stop goes from here first, its cause before it
    // (what the stopped unit answers is no cause), and opens the link's new
    // stop epoch: no command of the ended test follows it.
    if (!m_pDataModel)
        return;
    const int how = directHVStop(m_pDataModel->getAppState(), eAppEvent::LocalControlled);
    if (how < 0)
        return;
    static_cast<void>(m_pDataModel->recordStop(eAppEvent::TestAborted, 0, cause));
    if (m_options.stopHV)
        m_options.stopHV(how);
}

void NRPServer::setRemoteControlled(bool value)
{
    m_session->setControlled(value);
    if (!value) {
        m_transfer->dropExport();
        if (m_pDataModel && m_pDataModel->testBoost()->getAllModesWithTestBoost())
            m_pDataModel->testBoost()->setAllModesWithTestBoost(false);
        postEvent(eAppEvent::LocalControlled);
    } else {
        if (m_pRebootTimer && m_pRebootTimer->isActive() && !m_test->rebootOrdered()) {
            m_pRebootTimer->stop();
            logRecord(LL_Info, "INF", QStringLiteral("Reboot aborted by new connection!"), -1,
                      kClass, "setRemoteControlled");
        }
        // A new holder of control starts without the last one's refusal.
        m_setup->clearRefusedSetup();
        postEvent(eAppEvent::RemoteControlled);
    }
}

// --- Commands of the connection -----------------------------------------------------

quint16 NRPServer::cmdControlChallenge(NrpSession &link, const QByteArray &request,
                                       QByteArray &answer)
{
    if (controlKey().isEmpty())
        return AckNotSupported;
    if (!request.isEmpty())
        return AckSizeError;
    // The one try at a key: paced for every address while wrong keys come
    // from many.
    const QString host =
            link.peerHost().isEmpty() ? QStringLiteral("(no client)") : link.peerHost();
    if (!m_keyGuard.mayChallenge(host, clockMs())) {
        noteRemoteEvent(host, QStringLiteral("Remote control refused to %1: wrong keys from many "
                                             "addresses, a challenge is handed out every ") +
                                      QString::number((m_options.keyGuard.paceMs + 999) / 1000) +
                                      QStringLiteral(" s"));
        return AckIllegal;
    }
    QByteArray challenge(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(challenge.data()), 4);
    link.setChallenge(challenge);
    answer = challenge;
    return AckOk;
}

quint16 NRPServer::cmdRequestControl(NrpSession &link, const QByteArray &request, QByteArray &)
{
    const QByteArray secret = controlKey();
    const QString host =
            link.peerHost().isEmpty() ? QStringLiteral("(no client)") : link.peerHost();
    NrpControlInputs inputs = controlInputs(link.peerAddress());
    if (!inputs.keyConfigured) {
        if (!request.isEmpty())
            return AckSizeError;
    } else if (request.isEmpty()) {
        // Asked without any proof: the refusal, not a malformed request.
        noteRemoteEvent(host, QStringLiteral("Remote control refused to %1: no key"));
        return AckIllegal;
    } else {
        if (request.size() != 32)
            return AckSizeError;
        const QByteArray challenge = link.takeChallenge(); // one try per challenge
        if (challenge.isEmpty()) {
            noteRemoteEvent(host, QStringLiteral("Remote control refused to %1: no challenge"));
            return AckIllegal;
        }
        const QByteArray expected =
                QMessageAuthenticationCode::hash(challenge, secret, QCryptographicHash::Sha256);
        unsigned char diff = 0;
        for (int i = 0; i < 32; ++i)
            diff |= static_cast<unsigned char>(expected.at(i) ^ request.at(i));
        if (diff != 0) {
            link.countWrongKey();
            noteRemoteEvent(host, QStringLiteral("Remote control refused to %1: wrong key"));
            // Counted per address over all its links: a guesser that
            // reconnects gets no fresh tries.
            const qint64 barMs = m_keyGuard.wrongKey(host, clockMs());
            if (barMs > 0) {
                // Answered (ILLEGAL), then closed; one row for the episode,
                // under the bound of every remote row.
                link.closeForWrongKeys();
                const int fromIt = m_keyGuard.wrongKeysOf(host);
                const QString counts =
                        fromIt > 0 ? QStringLiteral("%1 wrong keys from it, %2 in all")
                                             .arg(fromIt)
                                             .arg(m_keyGuard.wrongKeysOverall())
                                   : QStringLiteral("every address remembered is refused, %1 "
                                                    "wrong keys in all")
                                             .arg(m_keyGuard.wrongKeysOverall());
                noteRemoteEvent(
                        host,
                        QStringLiteral("Remote connection of %1 closed for wrong "
                                       "keys; the address is refused for ") +
                                QStringLiteral("%1 s (%2)").arg((barMs + 999) / 1000).arg(counts));
            }
            return AckIllegal;
        }
        inputs.keyProven = true;
        link.setProven();
        m_keyGuard.proven(host);
    }
    switch (nrpControlVerdict(inputs)) {
    case NrpControlVerdict::Granted:
        break;
    case NrpControlVerdict::KeyNotProven:
        noteRemoteEvent(host, QStringLiteral("Remote control refused to %1: no key"));
        return AckIllegal;
    case NrpControlVerdict::NetworkClosed:
        noteRemoteEvent(host,
                        QStringLiteral("Remote control refused to %1: no control key is "
                                       "provisioned and remote control from the network is off"));
        return AckIllegal;
    case NrpControlVerdict::KeyLost:
        noteRemoteEvent(host,
                        QStringLiteral("Remote control refused to %1: the control key was lost; "
                                       "closed to the network until a key is set"));
        return AckIllegal;
    }
    // The server's own flag decides: the data model learns of a release
    // only when its queued LocalControlled has run, and the next grant is
    // queued behind it. Of two owners racing, the first proof wins.
    if (!idleState() || !m_pDataModel || m_controlled.load()) {
        noteRemoteEvent(host, QStringLiteral("Remote control refused to %1: device busy"));
        return AckIllegal;
    }
    // A contender that proved the key takes the slot from a link without
    // control at once.
    if (&link != m_session.get())
        promote(link);
    // A finished test is ended before the client takes over; in Idle there
    // is no test, and a stop would only log a cancel that never happened.
    if (m_appState != eAppState::Idle)
        stopTest(true);
    setRemoteControlled(true);
    updateControlState();
    // Counted per peer and interval like the refusals: a client that takes
    // control over and over cannot push the service log's history out.
    noteRemoteEvent(host, QStringLiteral("Remote control granted to %1"));
    return AckOk;
}

quint16 NRPServer::cmdReleaseControl(const QByteArray &request, QByteArray &)
{
    if (m_session->controlled()) {
        const QString host = m_session->peerHost();
        endTestWithControl(QStringLiteral("Test ended: remote control released by %1")
                                   .arg(host.isEmpty() ? QStringLiteral("(no client)") : host));
        setRemoteControlled(false);
        noteRemoteEvent(QStringLiteral("Remote control released by %1"));
    }
    return request.isEmpty() ? AckOk : AckSizeError;
}

// --- Loss of the link and shutdown ----------------------------------------------------

void NRPServer::comTimeout()
{
    logRecord(LL_Error, "ERR",
              QStringLiteral("Communication timeout (> %1 ms)!")
                      .arg(m_session->comTimer()->interval()),
              -1, kClass, "comTimeout");
    m_session->comTimer()->stop();
    QTimer::singleShot(0, this, &NRPServer::closeConnection);
}

void NRPServer::socketError()
{
    QTcpSocket *socket = m_session->socket();
    if (!m_session->controlled() || !socket)
        return;
    logRecord(LL_Debug, "DBG",
              QStringLiteral("(%1) %2").arg(int(socket->error())).arg(socket->errorString()), -1,
              kClass, "socketError");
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
    strikeUnproven(*m_session, false);
    QTcpSocket *socket = nullptr;
    {
        QMutexLocker lock(m_pMutex.get());
        bool wasOpen = false;
        socket = m_session->detach(&wasOpen);
        if (!wasOpen)
            return; // already closed (the socket's disconnected() after a time-out)
    }
    // A test under way while the link held control is the client's: it is
    // aborted, the device must not go on with it after its client is gone,
    // and its end names the link. A link without control has no test to
    // end: the operator's test at the panel goes on.
    const QString lostHost =
            m_session->peerHost().isEmpty() ? QStringLiteral("(no client)") : m_session->peerHost();
    takeCurrentAppState();
    if (!idleState() && m_session->controlled())
        stopTest(true,
                 QStringLiteral("Test ended by the loss of the remote link (%1)").arg(lostHost));
    else if (!idleState())
        logRecord(LL_Info, "INF",
                  QStringLiteral("Remote link of %1 closed without control: the test goes on")
                          .arg(lostHost),
                  -1, kClass, "closeConnection");
    if (socket) {
        socket->disconnect(this);
        socket->flush(); // the last answer (e.g. to a wrong key) still goes out
        socket->abort();
        socket->deleteLater();
    }
    const QString peerHost = m_session->peerHost();
    m_session->forget();
    m_transfer->dropExport();

    if (!m_session->controlled() || m_shutDown)
        return;
    setRemoteControlled(false);
    noteRemoteEvent(peerHost.isEmpty() ? QStringLiteral("(no client)") : peerHost,
                    QStringLiteral("Remote control ended by the loss of the link (%1)"));
    const long level = m_pDataModel ? m_pDataModel->configSwitches()->getNRPClosePanicLevel() : 0;
    if (level >= 1) {
        runProgram(QStringLiteral("ifconfig"), {QStringLiteral("eth0"), QStringLiteral("down")});
        runProgram(QStringLiteral("ifconfig"), {QStringLiteral("eth0"), QStringLiteral("up")});
        logRecord(LL_Info, "INF", QStringLiteral("Reset ethernet controller"), -1, kClass,
                  "closeConnection");
    }
    if (level >= 2 && !m_shutDown) {
        m_pRebootTimer->start(m_options.rebootDelayMs);
        logRecord(LL_Info, "INF",
                  QStringLiteral("Preparing reboot in %1s").arg(m_options.rebootDelayMs / 1000), -1,
                  kClass, "closeConnection");
    }
}

void NRPServer::rebootCommand()
{
    if (m_shutDown)
        return;
    logService(QStringLiteral("Rebooting the device for the remote connection"));
    ProgramEnd::noteReboot(m_test->rebootOrdered()
                                   ? QStringLiteral("ordered by the remote client, RESET")
                                   : QStringLiteral("after the loss of the remote link"));
    runProgram(QStringLiteral("reboot"), {});
}

void NRPServer::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_session->stop();
    if (m_proofTimer)
        m_proofTimer->stop();
    while (!m_contenders.empty())
        dropContender(m_contenders.front()->id());
    if (m_pRebootTimer)
        m_pRebootTimer->stop();
    if (m_pListenDeadline)
        m_pListenDeadline->stop();
    m_settings->stop();
    if (m_session->controlled()) {
        m_session->setControlled(false);
        postEvent(eAppEvent::LocalControlled);
    }
    if (m_pMutex) {
        QTcpSocket *socket = nullptr;
        QTcpServer *server = nullptr;
        {
            QMutexLocker lock(m_pMutex.get());
            bool wasOpen = false;
            socket = m_session->detach(&wasOpen);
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
    m_transfer->waitForListing();
    m_transfer->dropExport();
    if (m_refusalTimer)
        m_refusalTimer->stop();
    flushRefusals();
}

// --- Slots of the command groups ------------------------------------------------------

void NRPServer::decayBreakdownDetected(long value)
{
    m_test->decayBreakdownDetected(value);
}

void NRPServer::nominalVoltageReached(bool reached)
{
    m_test->nominalVoltageReached(reached);
}

void NRPServer::doStartTest()
{
    m_test->doStartTest();
}

void NRPServer::confirmTestResult()
{
    m_test->confirmTestResult();
}

void NRPServer::operatingModeChanged()
{
    m_setup->operatingModeChanged();
}

void NRPServer::setNextHVUnitCalibrationValue()
{
    m_settings->setNextHVUnitCalibrationValue();
}

void NRPServer::setHVUnitCalibrationValues()
{
    m_settings->setHVUnitCalibrationValues();
}

void NRPServer::HVStateChanged(stHVUnitState, stHVUnitState newState)
{
    m_settings->HVStateChanged(newState);
}

void NRPServer::updateFinished(int code)
{
    m_transfer->updateFinished(code);
}

void NRPServer::performUpdate()
{
    m_transfer->performUpdate();
}

void NRPServer::exportLogFinished(bool ok)
{
    m_transfer->exportLogFinished(ok);
}

void NRPServer::exportConfig()
{
    m_transfer->exportConfig();
}

void NRPServer::fileExportReady()
{
    m_transfer->fileExportReady();
}
