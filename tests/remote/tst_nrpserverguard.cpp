// What a client without the key, or any peer that can open connections, must
// not achieve: a file prepared for another link, the control key, a listening
// server on a mistyped address, an unsigned image installed, a log filled
// with refusals, a stop held up by a flood; and the hand-over of control that
// every client may rely on.

#include "NrpServerRig.h"
#include "NrpValueMapping.h"
#include "TestResultCode.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Client = NrpTestClient;

const QString kKeyPath = QStringLiteral("/Settings/NRPControlKey");
const QString kKey = QStringLiteral("s3cret-key-4711");

QString liveConfigPath()
{
    return QStringLiteral("/appdata/config/") + QCoreApplication::applicationName() +
           QStringLiteral(".cfg.xml");
}

QByteArray liveConfig()
{
    return "<config>\n  <key name=\"Settings\">\n"
           "    <value name=\"NRPClosePanicLevel\" type=\"long\">0</value>\n"
           "    <value name=\"NRPControlKey\" type=\"string\">" +
           kKey.toUtf8() +
           "</value>\n    <key name=\"PasswordRecords\">\n"
           "      <value name=\"admin_menu\" type=\"string\">pw-record-a</value>\n"
           "    </key>\n  </key>\n</config>\n";
}

bool holdsSecret(const QByteArray &bytes)
{
    return bytes.contains(kKey.toUtf8()) || bytes.contains("pw-record-a");
}

// CONTROL_CHALLENGE, then REQUEST_CONTROL with the MAC of the key.
int requestWithKey(Client &client, const QByteArray &key)
{
    const NrpAnswer challenge = client.call(1, 9);
    if (challenge.ack != 0)
        return -1;
    return client
            .call(1, 7,
                  QMessageAuthenticationCode::hash(challenge.payload, key,
                                                   QCryptographicHash::Sha256))
            .ack;
}

int serviceCount(const QString &fragment)
{
    int n = 0;
    for (const LoggingData &r : LogCapture::instance().serviceRecords())
        n += r.message.contains(fragment) ? 1 : 0;
    return n;
}

int connectLoopback(quint16 port, int timeoutSeconds)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval wait {timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a blocking socket: the acknowledge code, -1 when no answer
// came. The test's thread turns no events meanwhile, so the data model in it
// lags behind the server as a busy model thread does.
int rawCall(int fd, int group, int command, const QByteArray &payload = QByteArray())
{
    const QByteArray request = Client::request(group, command, payload);
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) !=
        ssize_t(request.size()))
        return -1;
    unsigned char head[8];
    if (::recv(fd, head, sizeof head, MSG_WAITALL) != ssize_t(sizeof head))
        return -1;
    const int length = head[6] | (head[7] << 8);
    QByteArray rest(length, '\0');
    if (length > 0 && ::recv(fd, rest.data(), size_t(length), MSG_WAITALL) != ssize_t(length))
        return -1;
    return head[2] | (head[3] << 8);
}

// A blocking connection from a source address of its own (every 127.0.0.0/8
// address is on the loopback interface); -1 when it cannot be made.
int connectLoopbackFrom(const QHostAddress &from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval wait {20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from.toIPv4Address());
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A flood of connections that speak no protocol, from a few threads, bounded
// in count and time.
class ConnectionFlood
{
public:
    ConnectionFlood(quint16 port, int threads, int perThread, int maxMs)
    {
        for (int t = 0; t < threads; ++t) {
            m_threads.emplace_back([this, port, perThread, maxMs] {
                QElapsedTimer clock;
                clock.start();
                for (int i = 0; i < perThread && !m_stop.load() && clock.elapsed() < maxMs; ++i) {
                    const int fd = connectLoopback(port, 1);
                    if (fd >= 0) {
                        ::close(fd);
                        ++m_connections;
                    }
                }
            });
        }
    }
    ~ConnectionFlood() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread &t : m_threads) {
            if (t.joinable())
                t.join();
        }
    }
    int connections() const { return m_connections.load(); }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_connections {0};
    std::vector<std::thread> m_threads;
};

} // namespace

class TestNrpServerGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
    }

    void exportBelongsToItsLinkAndHoldsNoSecret();
    void handOverInATightLoop();
    void sixteenClientsAtOnce();
    void badListenAddress_data();
    void badListenAddress();
    void remoteImageNeedsSignature_data();
    void remoteImageNeedsSignature();
    void refusalsCountedNotLogged();
    void wrongKeysFromManyAddresses();
    void ownerPushedOutIsNotHeldBack();
    void stopUnderConnectionFlood();
    void stopReachesTheLinkWhileModelThreadBlocked_data();
    void stopReachesTheLinkWhileModelThreadBlocked();
    void fuzzWithControlThenTestRuns();
};

// Client A holds the key and prepares the configuration export; client B has
// no key. The export carries masks only and is gone with A's control, so B
// learns nothing and stays without control.
void TestNrpServerGuard::exportBelongsToItsLinkAndHoldsNoSecret()
{
    NrpServerRig rig({{kKeyPath, kKey}});
    QVERIFY(rig.root.writeFile(liveConfigPath(), liveConfig()));
    LogCapture::instance().clear();
    const QString copy = NRPServer::exportDirectory() + QLatin1Char('/') +
                         QCoreApplication::applicationName() + QStringLiteral(".cfg.xml");
    QByteArray seenByB;

    {
        Client a;
        QVERIFY(rig.connectIdle(a));
        QCOMPARE(requestWithKey(a, kKey.toUtf8()), 0);
        QCOMPARE(a.call(2, 1, Client::le16(2)).ack, 0);
        const QByteArray exported = a.fetchExport();
        QVERIFY(exported.contains("NRPClosePanicLevel"));
        QVERIFY2(!holdsSecret(exported), exported.constData());
        QVERIFY(exported.contains("***"));
        QCOMPARE(rig.root.readFile(liveConfigPath()), liveConfig()); // the live file stays

        // Released: the prepared export goes with the control.
        QCOMPARE(a.call(2, 1, Client::le16(2)).ack, 0);
        QVERIFY(a.waitFor([&] { return QFile::exists(copy); }, 20000));
        QCOMPARE(a.call(1, 8).ack, 0);
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(a.call(2, 0).ack, 4);
        QVERIFY(a.waitFor([&] { return !rig.dm().isRemoteControlled(); }, 20000));
        QCOMPARE(requestWithKey(a, kKey.toUtf8()), 0);
        QCOMPARE(a.call(2, 0).payload, Client::le16(0));

        // Prepared again, then the link is lost.
        QCOMPARE(a.call(2, 1, Client::le16(2)).ack, 0);
        QVERIFY(a.waitFor([&] { return a.call(2, 0).payload == Client::le16(2); }, 20000));
    }
    QVERIFY(QTest::qWaitFor([&] { return !rig.server()->isRemoteControlledFlag(); }, 20000));
    QVERIFY(!QFile::exists(copy));

    Client b;
    QVERIFY(rig.connect(b));
    for (int command : {0, 2, 3}) {
        const NrpAnswer answer = b.call(2, command);
        QCOMPARE(answer.ack, 4);
        seenByB += answer.raw;
    }
    const NrpAnswer guess = b.call(1, 9);
    seenByB += guess.raw;
    const NrpAnswer refused = b.call(
            1, 7,
            QMessageAuthenticationCode::hash(guess.payload, "***", QCryptographicHash::Sha256));
    seenByB += refused.raw;
    QCOMPARE(refused.ack, 4);
    QVERIFY(!rig.server()->isRemoteControlledFlag());
    QVERIFY(!holdsSecret(seenByB));

    QVERIFY(LogCapture::instance().sync());
    for (const QString &line : LogCapture::instance().lines())
        QVERIFY2(!holdsSecret(line.toUtf8()), qPrintable(line));
    for (const LoggingData &r : LogCapture::instance().serviceRecords())
        QVERIFY2(!holdsSecret(r.message.toUtf8()), qPrintable(r.message));
}

// Control is free for the next client as soon as the server has answered the
// release or seen the link go: granted at the first request every time.
void TestNrpServerGuard::handOverInATightLoop()
{
    NrpServerRig rig;
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();
    {
        const int fd = connectLoopback(port, 20);
        QVERIFY(fd >= 0);
        // Each grant has reached the data model; each release has not yet
        // when the next request comes.
        for (int round = 0; round < 40; ++round) {
            QCOMPARE(rawCall(fd, 1, 7), 0);
            QVERIFY(QTest::qWaitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
            QCOMPARE(rawCall(fd, 1, 8), 0);
        }
        ::close(fd);
    }
    // A client that drops its link and connects again at once.
    for (int round = 0; round < 20; ++round) {
        const int fd = connectLoopback(port, 20);
        QVERIFY(fd >= 0);
        const int ack = rawCall(fd, 1, 7);
        QVERIFY(ack != 0 || QTest::qWaitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
        ::close(fd);
        QVERIFY2(ack == 0, qPrintable(QStringLiteral("round %1: ack %2").arg(round).arg(ack)));
    }

    // The data model saw every grant and release, in order.
    QVERIFY(QTest::qWaitFor(
            [&] {
                return rig.events.count(eAppEvent::LocalControlled) == 60 &&
                       !rig.dm().isRemoteControlled();
            },
            20000));
    QList<eAppEvent> control = rig.events;
    control.removeAll(eAppEvent::TestAborted);
    QCOMPARE(control.size(), 120);
    for (int i = 0; i < control.size(); ++i)
        QCOMPARE(control.at(i),
                 i % 2 == 0 ? eAppEvent::RemoteControlled : eAppEvent::LocalControlled);
}

// Sixteen peers connect in the same moment: one is served, the others are
// closed, none waits.
void TestNrpServerGuard::sixteenClientsAtOnce()
{
    NrpServerRig rig;
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();
    const QByteArray state = Client::request(1, 6);

    std::vector<int> sockets;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 16; ++i) {
        const int fd = connectLoopback(port, 20);
        QVERIFY(fd >= 0);
        sockets.push_back(fd);
    }
    for (int fd : sockets)
        QCOMPARE(::send(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL),
                 ssize_t(state.size()));
    int served = 0;
    int closed = 0;
    for (int fd : sockets) {
        char answer[8];
        const ssize_t n = ::recv(fd, answer, sizeof answer, MSG_WAITALL);
        if (n == 8)
            ++served;
        else if (n == 0 || (n < 0 && errno == ECONNRESET))
            ++closed;
        ::close(fd);
    }
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(served, 1);
    QCOMPARE(closed, 15);
    QVERIFY2(elapsed < 1500, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

void TestNrpServerGuard::badListenAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("mistyped") << QStringLiteral("127.0.0.l");
    QTest::newRow("a host name") << QStringLiteral("localhost");
    QTest::newRow("no interface of this device") << QStringLiteral("192.0.2.77");
}

// A listen address that is no address of the device closes the server: no
// fallback to every interface, one error line, the reason for the operator.
void TestNrpServerGuard::badListenAddress()
{
    QFETCH(QString, address);
    LogCapture::instance().clear();
    NrpServerRig rig({{QStringLiteral("/Settings/NRPListenAddress"), address}});
    QVERIFY(rig.waitState(eAppState::Idle));
    // The server's thread may fail before a spy could be connected here: wait
    // for the state it leaves, not for its signal.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.server()->listenError().isEmpty(), 20000);
    QVERIFY(!rig.server()->isListening());
    QVERIFY(rig.server()->listenError().contains(QStringLiteral("remote control is off")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.dm().getRemoteControlStatus(), rig.server()->listenError(),
                              20000);
    QVERIFY(LogCapture::instance().sync());
    QCOMPARE(LogCapture::instance().count(QStringLiteral("remote control is off")), 1);
}

void TestNrpServerGuard::remoteImageNeedsSignature_data()
{
    QTest::addColumn<bool>("buildKey"); // the key the build compiled in, or one of the test
    QTest::addColumn<int>("signature"); // 0 none, 1 valid, 2 another key, 3 a bit of the
                                        // image flipped after signing, 4 a FIFO
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("logged");

    QTest::newRow("unsigned") << false << 0 << false
                              << "Remote update refused: signature file missing";
    QTest::newRow("signed by another key")
            << false << 2 << false << "Remote update refused: signature invalid";
    QTest::newRow("one bit flipped")
            << false << 3 << false << "Remote update refused: signature invalid";
    QTest::newRow("FIFO for a signature")
            << false << 4 << false << "Remote update refused: signature is no regular file";
    QTest::newRow("signed") << false << 1 << true << QString();
    QTest::newRow("the build's key, unsigned")
            << true << 0 << false << "Remote update refused: signature file missing";
    QTest::newRow("the build's key, signed") << true << 1 << true << QString();
}

// A remote image is installed only with a valid signature of a configured key;
// a refusal ends like a bad signature (update state of result 1), at once.
void TestNrpServerGuard::remoteImageNeedsSignature()
{
    QFETCH(bool, buildKey);
    QFETCH(int, signature);
    QFETCH(bool, installed);
    QFETCH(QString, logged);

    const NrpUpdateKey key;
    const SigningKey otherKey;
    NrpServerRig rig({}, [&](NRPServer::Options &options) {
        if (!buildKey)
            options.updateKeyPath = key.path;
    });
    LogCapture::instance().clear();
    Client client;
    QVERIFY(rig.connectInControl(client));

    QByteArray image(2000, 'i');
    const SigningKey &signer = buildKey ? SigningKey::development() : key.key;
    if (signature == 1 || signature == 3)
        QVERIFY(NrpUpdateKey::sendSignature(client, signer, image));
    if (signature == 2)
        QVERIFY(NrpUpdateKey::sendSignature(client, otherKey, image));
    if (signature == 3)
        image[100] = char(image.at(100) ^ 0x10);
    if (signature == 4) {
        QVERIFY(QDir().mkpath(NRPServer::updateFilePath()));
        QCOMPARE(::mkfifo(QFile::encodeName(NRPServer::updateFilePath() +
                                            QStringLiteral("/NRPUpdate.img.sig"))
                                  .constData(),
                          0600),
                 0);
    }
    // Image type 0: the HV unit's application.
    QCOMPARE(client.call(3, 8,
                         Client::le32(image.size()) + Client::le32(0) + Client::le16(0) +
                                 QByteArray("\x00\x01", 2))
                     .ack,
             0);
    QCOMPARE(client.call(3, 9, image).ack, 0);

    if (installed) {
        QTRY_COMPARE_WITH_TIMEOUT(rig.handler.updates.size(), 1, 20000);
        return;
    }
    const QByteArray refusedState = Client::le16(nrpUpdateState(1));
    QVERIFY(client.waitFor([&] { return client.call(3, 7).payload.left(2) == refusedState; },
                           20000));
    QCOMPARE(rig.handler.updates.size(), 0);
    QVERIFY(!QFile::exists(NRPServer::updateFilePath() + QStringLiteral("/NRPUpdate.img")));
    QVERIFY(LogCapture::instance().sync());
    QCOMPARE(LogCapture::instance().count(logged), 1);
}

// Refused connections of one peer: one row at once, the rest as one count
// when the interval ends (here: at shutdown). Wrong keys likewise, and one
// row for each episode of an address refused for its wrong keys: its
// connections meanwhile are answered ILLEGAL and write nothing, and the
// owner at another address still takes control at once.
void TestNrpServerGuard::refusalsCountedNotLogged()
{
    LogCapture::instance().clear();
    {
        // Every refused connection answered, however close they come.
        NrpServerRig rig({{kKeyPath, kKey}},
                         [](NRPServer::Options &options) { options.refusedAnswerSpacingMs = 0; });
        Client holder;
        QVERIFY(rig.connectIdle(holder));
        QCOMPARE(requestWithKey(holder, kKey.toUtf8()), 0);
        const quint16 port = rig.server()->serverPort();
        for (int i = 0; i < 30; ++i) {
            const int fd = connectLoopback(port, 20);
            QVERIFY(fd >= 0);
            char byte = 0;
            QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t(0)); // closed by the server
            ::close(fd);
        }
        QCOMPARE(holder.call(1, 8).ack, 0);
        holder.socket().abort();

        // A guesser: three wrong keys close its link, and its address is
        // refused (no fresh tries on a new link).
        const QHostAddress guesserAddress(QStringLiteral("127.0.0.2"));
        Client guesser;
        QVERIFY(rig.waitListening() && guesser.connectFrom(guesserAddress, port));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(requestWithKey(guesser, "wrong"), 4);
        QVERIFY(guesser.waitClosed());
        // Its connections meanwhile are told (ILLEGAL), then closed.
        for (int i = 0; i < 10; ++i) {
            Client again;
            QVERIFY(again.connectFrom(guesserAddress, port));
            const NrpAnswer told = again.call(1, 6);
            QCOMPARE(told.ack, 4);
            QCOMPARE(told.status & 0x8000, 0);
            QVERIFY(again.waitClosed());
        }
        QElapsedTimer clock;
        clock.start();
        Client owner;
        QVERIFY(rig.connect(owner));
        QCOMPARE(requestWithKey(owner, kKey.toUtf8()), 0);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(serviceCount(QStringLiteral("refused: another client has control")), 1);
        QCOMPARE(serviceCount(QStringLiteral("refused to 127.0.0.2: wrong key")), 1);
        QCOMPARE(serviceCount(QStringLiteral("Remote connection of 127.0.0.2 closed for wrong "
                                             "keys; the address is refused for 5 s")),
                 1);
        QCOMPARE(serviceCount(QStringLiteral("Remote connection from 127.0.0.2 refused")), 0);
    }
    QVERIFY(LogCapture::instance().sync());
    QCOMPARE(serviceCount(
                     QStringLiteral("refused: another client has control (29 more within 60 s)")),
             1);
    QCOMPARE(serviceCount(QStringLiteral("refused to 127.0.0.2: wrong key (2 more within 60 s)")),
             1);
    QCOMPARE(serviceCount(QStringLiteral("closed for wrong keys")), 1);
}

// 300 addresses in turn, each connecting, asking for a challenge and sending
// a wrong key as fast as the device answers, for a minute of the server's
// clock (20 ms a try, 10 tries an address): fewer than 20 keys of an address
// answered and at most 100 in all; every connection is answered (the
// refused ones ILLEGAL), and the service log grows by a few rows.
// A flood of strangers from many addresses pushes the owner's fresh link out
// of its place before the owner could ask for a challenge (on a busy device
// its request is read late): the owner's next link is served, not held back
// for the link the strangers pushed out.
void TestNrpServerGuard::ownerPushedOutIsNotHeldBack()
{
    std::atomic<qint64> now {0};
    NrpServerRig rig({{kKeyPath, kKey}}, [&now](NRPServer::Options &options) {
        options.clock = [&now] { return now.load(); };
    });
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();
    const auto from = [](int net, int host) {
        return QHostAddress(QStringLiteral("127.0.%1.%2").arg(net).arg(host));
    };
    // A stranger in the slot, then a flood: links of 40 addresses closed
    // without proof, so that every such close holds its address back.
    const int holder = connectLoopbackFrom(from(2, 1), port);
    QVERIFY(holder >= 0);
    QCOMPARE(rawCall(holder, 1, 6), 0);
    for (int i = 1; i <= 40; ++i) {
        const int fd = connectLoopbackFrom(from(3, i), port);
        QVERIFY(fd >= 0);
        QCOMPARE(rawCall(fd, 1, 6), 0);
        ::close(fd);
    }
    // The owner's link, then strangers enough to push it out of its place.
    const int first = connectLoopbackFrom(QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(first >= 0);
    QCOMPARE(rawCall(first, 1, 6), 0);
    std::vector<int> pushing;
    for (int i = 1; i <= 10; ++i) {
        const int fd = connectLoopbackFrom(from(4, i), port);
        QVERIFY(fd >= 0);
        pushing.push_back(fd);
        const int ack = rawCall(fd, 1, 6);
        QVERIFY2(ack == 0 || ack == 4, qPrintable(QString::number(ack)));
    }
    QCOMPARE(rawCall(first, 1, 6), -1); // pushed out
    ::close(first);
    Client owner;
    QVERIFY(owner.connectTo(QHostAddress(QHostAddress::LocalHost), port));
    QCOMPARE(requestWithKey(owner, kKey.toUtf8()), 0);
    QVERIFY(owner.waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
    for (int fd : pushing)
        ::close(fd);
    ::close(holder);
}

void TestNrpServerGuard::wrongKeysFromManyAddresses()
{
    std::atomic<qint64> now {0};
    NrpServerRig rig({{kKeyPath, kKey}}, [&now](NRPServer::Options &options) {
        options.clock = [&now] { return now.load(); };
    });
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();
    const int addresses = 300;
    QVector<int> answered(addresses);
    int unanswered = 0;
    LogCapture::instance().clear();
    for (int tries = 0; now.load() < 60000; ++tries, now += 20) {
        const int a = tries % addresses;
        const QHostAddress from(QStringLiteral("127.0.%1.%2").arg(1 + a / 250).arg(1 + a % 250));
        const int fd = connectLoopbackFrom(from, port);
        QVERIFY(fd >= 0);
        const int challenge = rawCall(fd, 1, 9);
        if (challenge == 0 && rawCall(fd, 1, 7, QByteArray(32, 'w')) == 4)
            ++answered[a];
        unanswered += challenge < 0 ? 1 : 0;
        ::close(fd);
    }
    rig.host->stop(); // the counts of the minute written
    const int most = *std::max_element(answered.begin(), answered.end());
    const int total = std::accumulate(answered.begin(), answered.end(), 0);
    QVERIFY(LogCapture::instance().sync());
    QStringList rows;
    for (const LoggingData &r : LogCapture::instance().serviceRecords())
        rows << r.message;
    qInfo("Keys answered in a minute: %d in all, at most %d of an address; %d connections not "
          "answered; %d service-log rows",
          total, most, unanswered, int(rows.size()));
    QVERIFY2(most < 20, qPrintable(QString::number(most)));
    QVERIFY2(total <= 100, qPrintable(QString::number(total)));
    QCOMPARE(unanswered, 0);
    QVERIFY2(rows.size() <= 13, qPrintable(rows.join(QLatin1Char('\n'))));
}

// The controlling client's stop reaches the test at once while other peers
// flood the server with connections.
void TestNrpServerGuard::stopUnderConnectionFlood()
{
    NrpServerRig rig;
    Client client;
    QVERIFY(rig.connectInControl(client));
    rig.runTest();
    QVERIFY(rig.waitState(eAppState::TestRunning));

    LogCapture::instance().clear();
    ConnectionFlood flood(rig.server()->serverPort(), 8, 400, 20000);
    QVERIFY(client.waitFor([&] { return flood.connections() >= 200; }, 20000));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(client.call(1, 5).ack, 0);
    QVERIFY(client.waitFor([&] { return rig.dm().getAppState() != eAppState::TestRunning; },
                           20000));
    const qint64 elapsed = clock.elapsed();
    flood.stop();
    QVERIFY2(elapsed < 1500, qPrintable(QStringLiteral("stop after %1 ms").arg(elapsed)));
    QVERIFY(rig.events.contains(eAppEvent::TestAborted));
    QVERIFY(LogCapture::instance().sync());
    // One row per reason (the test ran, then the client held control).
    QStringList rows;
    for (const LoggingData &r : LogCapture::instance().serviceRecords()) {
        if (r.message.startsWith(QStringLiteral("Remote connection from 127.0.0.1 refused")))
            rows << r.message;
    }
    QVERIFY2(!rows.isEmpty() && rows.size() == QSet<QString>(rows.begin(), rows.end()).size(),
             qPrintable(rows.join('\n')));
}

// How the client in control ends its running test.
enum class ClientEnd { Stop, Release, LinkLost };
Q_DECLARE_METATYPE(ClientEnd)

void TestNrpServerGuard::stopReachesTheLinkWhileModelThreadBlocked_data()
{
    QTest::addColumn<ClientEnd>("end");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("how");
    QTest::addColumn<eAppEvent>("event");
    QTest::addColumn<eAppState>("endState");
    // The cause the log names in place of the result's own text (the
    // operator's cancel); empty: the result's own.
    QTest::addColumn<QString>("cause");
    QTest::newRow("abort") << ClientEnd::Stop << QByteArray() << 0 << eAppEvent::TestAborted
                           << eAppState::TestFinalizing << QString();
    QTest::newRow("soft stop") << ClientEnd::Stop << QByteArray(1, '\x01') << 1
                               << eAppEvent::TestCanceledUser << eAppState::TestSoftStop
                               << QString();
    // The end of control ends the test on LocalControlled, queued: the unit
    // is stopped before it.
    QTest::newRow("release") << ClientEnd::Release << QByteArray() << 0
                             << eAppEvent::LocalControlled << eAppState::TestFinalizing
                             << QStringLiteral("Test ended: remote control released by 127.0.0.1");
    QTest::newRow("link lost") << ClientEnd::LinkLost << QByteArray() << 0
                               << eAppEvent::LocalControlled << eAppState::TestFinalizing
                               << QStringLiteral(
                                          "Test ended by the loss of the remote link (127.0.0.1)");
}

// A remote stop, and every other end of a client's test (its release of
// control, the loss of its link), tells the HV unit from the server's thread
// at once: it gets there while the data model's thread (this one, standing
// for every thread a stop could queue behind) is held, with the test's
// result (the client's cancel) recorded before it; a release or a lost link
// is named as the test's cause, not the operator.
void TestNrpServerGuard::stopReachesTheLinkWhileModelThreadBlocked()
{
    QFETCH(ClientEnd, end);
    QFETCH(QByteArray, payload);
    QFETCH(int, how);
    QFETCH(eAppEvent, event);
    QFETCH(eAppState, endState);
    QFETCH(QString, cause);
    LogCapture::instance().clear();

    QSemaphore stopped;
    QMutex mutex; // guards calls
    QStringList calls;
    NrpServerRig rig({}, [&](NRPServer::Options &options) {
        options.stopHV = [&](int kind) {
            {
                QMutexLocker lock(&mutex);
                // With the stop's cause in place already (the stopped
                // unit's answers may come before the event).
                calls << QStringLiteral("%1 %2 result %3")
                                 .arg(kind)
                                 .arg(QThread::currentThread()->objectName())
                                 .arg(rig.dm().getTestResult());
            }
            stopped.release();
        };
    });
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();

    // The client in a thread of its own, so that this thread can be held.
    std::atomic<int> step {0}; // 1 in control, 2 test running here, 3 stop answered, -1 failed
    std::unique_ptr<QThread> remote(QThread::create([&] {
        Client client;
        if (!client.connectTo(port) || client.call(1, 7).ack != 0) {
            step = -1;
            return;
        }
        step = 1;
        while (step.load() == 1)
            client.call(1, 6); // keeps the link alive
        if (!client.waitStateCode(8)) {
            step = -1;
            return;
        }
        if (end == ClientEnd::LinkLost) {
            client.abort();
        } else if (client.call(1, end == ClientEnd::Release ? 8 : 5, payload).ack != 0) {
            step = -1;
            return;
        }
        step = 3;
        if (end == ClientEnd::LinkLost) {
            // Nothing left to read: the socket is closed.
            while (step.load() != 4)
                QThread::msleep(5);
            return;
        }
        client.waitFor([&] { return step.load() == 4; }, 60000);
    }));
    remote->start();
    struct Join
    {
        std::atomic<int> &step;
        QThread &thread;
        ~Join()
        {
            step = 4;
            thread.wait();
        }
    } join {step, *remote};

    QVERIFY(QTest::qWaitFor([&] { return step.load() != 0 && rig.dm().isRemoteControlled(); },
                            20000));
    QCOMPARE(step.load(), 1);
    rig.runTest();
    QCOMPARE(rig.dm().getAppState(), eAppState::TestRunning);
    step = 2;
    // Held: no event of this thread runs until the stop has reached the link.
    QVERIFY(stopped.tryAcquire(1, 20000));
    QCOMPARE(rig.dm().getAppState(), eAppState::TestRunning);
    {
        QMutexLocker lock(&mutex);
        QCOMPARE(calls, QStringList(QStringLiteral("%1 NRPThread result %2")
                                            .arg(how)
                                            .arg(int(testresult::CancelledByOperator))));
    }
    QVERIFY(QTest::qWaitFor([&] { return rig.events.contains(event); }, 20000));
    QVERIFY(rig.waitState(endState));
    QCOMPARE(rig.dm().getTestResult(), int(testresult::CancelledByOperator));
    if (!cause.isEmpty())
        QCOMPARE(LogCapture::instance().count(cause), 1);
}

// Random requests from a client in control, then a whole session still works.
void TestNrpServerGuard::fuzzWithControlThenTestRuns()
{
    NrpServerRig rig({}, [](NRPServer::Options &options) { options.calibrationIntervalMs = 10; });
    Client client;
    QVERIFY(rig.connectInControl(client));

    QRandomGenerator random(33);
    const int frames = qEnvironmentVariableIntValue("CORVANE_NRP_FUZZ_FRAMES") > 0
                               ? qEnvironmentVariableIntValue("CORVANE_NRP_FUZZ_FRAMES")
                               : 1500;
    for (int i = 0; i < frames; ++i) {
        const int group = 1 + int(random.bounded(3));
        const int command = int(random.bounded(31));
        // Left out: what would act on the host (clock, reboot, serial number),
        // end the session on purpose (release, a short time-out) or change
        // the operating mode that the closing test run relies on.
        if ((group == 2 && command == 4) || (group == 1 && command == 2) ||
            (group == 3 && command == 22) || (group == 1 && command == 8) ||
            (group == 3 && command == 11) || (group == 3 && (command == 0 || command == 13)))
            continue;
        QByteArray payload(int(random.bounded(40)), '\0');
        for (char &c : payload)
            c = char(random.bounded(256));
        const NrpAnswer answer = client.call(group, command, payload);
        QVERIFY2(answer.ack >= 0 && answer.ack <= 7,
                 qPrintable(QStringLiteral("frame %1 (%2,%3)").arg(i).arg(group).arg(command)));
        // A test that a frame started is ended as the sequence would.
        if (rig.dm().getAppState() != eAppState::Idle &&
            rig.dm().getAppState() != eAppState::TestFinished) {
            client.call(1, 5);
            rig.fixture.send({eAppEvent::TestAborted});
        }
    }

    // Still the client in control; a test runs from start to stop.
    QVERIFY(client.waitFor(
            [&] {
                const NrpAnswer state = client.call(1, 6);
                return state.ack == 0 && (state.status & 0x8000) != 0 &&
                       (state.status & 0x3FFF) == 1;
            },
            20000));
    rig.runTest();
    QVERIFY(rig.waitState(eAppState::TestRunning));
    QVERIFY(client.waitFor([&] { return client.call(1, 6).status == 0x8008; }, 20000));
    QCOMPARE(client.call(1, 5).ack, 0);
    QVERIFY(client.waitFor([&] { return rig.dm().getAppState() != eAppState::TestRunning; },
                           20000));
}

QTEST_GUILESS_MAIN(TestNrpServerGuard)
#include "tst_nrpserverguard.moc"
