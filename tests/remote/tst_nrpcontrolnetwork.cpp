// Who may take control, on a real socket: a client on the device itself
// (127.0.0.1) and a network peer. The network peer is an address of the
// test's own: the program moves into a network namespace it makes at start
// (only its loopback interface, with a second address 10.201.0.1 that is not
// a loopback address), so no real network is ever touched. Where no
// namespace can be made, the network rows are skipped with the reason.

#include "NrpControlAccess.h"
#include "NrpServerRig.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("/Settings/NRPControlKey");
const QString kNetwork = QStringLiteral("/Settings/NRPNetworkControl");
const char *const kNetworkPeer = "10.201.0.1";

// Why there is no network peer; empty when there is one.
QString g_noNetwork;

bool writeText(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

// Runs before any thread exists (a user namespace needs a single thread).
QString enterTestNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        // Not privileged: a user namespace of its own makes the test its root.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return errnoText("no network namespace can be made");
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
            !writeText("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
            return errnoText("the namespace's user map cannot be written");
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errnoText("no socket in the namespace");
    QString failure;
    ifreq lo {};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &lo) != 0) {
        failure = errnoText("the namespace's loopback interface cannot be read");
    } else {
        lo.ifr_flags = short(lo.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &lo) != 0)
            failure = errnoText("the namespace's loopback interface cannot be brought up");
    }
    // The second address, on an alias of the namespace's loopback interface.
    ifreq alias {};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto *address = reinterpret_cast<sockaddr_in *>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    ::inet_pton(AF_INET, kNetworkPeer, &address->sin_addr);
    if (failure.isEmpty() && ::ioctl(fd, SIOCSIFADDR, &alias) != 0)
        failure = errnoText("the namespace's test address cannot be set");
    ::close(fd);
    return failure;
}

} // namespace

Q_DECLARE_METATYPE(NrpControlVerdict)

class TestNrpControlNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void whoTakesControl_data();
    void whoTakesControl();
    void refusedNetworkPeerLoggedOncePerMinute();
    void grantsAndLossesCountedPerMinute();
    void programSwitchAddressNeverStored();
    void strangerGivesWayToTheOwner_data();
    void strangerGivesWayToTheOwner();
};

void TestNrpControlNetwork::initTestCase()
{
    if (!g_noNetwork.isEmpty())
        qInfo("Network peer rows skipped: %s", qPrintable(g_noNetwork));
}

void TestNrpControlNetwork::whoTakesControl_data()
{
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<QString>("key"); // "none", "proven", "not proven", "lost by an update"
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("granted");

    struct Row
    {
        bool loopback;
        const char *key;
        bool network;
        bool granted;
    };
    const Row rows[] = {
            {true, "none", false, true},
            {true, "none", true, true},
            {false, "none", false, false},
            {false, "none", true, true},
            {true, "proven", false, true},
            {false, "proven", false, true},
            {false, "proven", true, true},
            {true, "not proven", true, false},
            {false, "not proven", false, false},
            {false, "not proven", true, false},
            {true, "lost by an update", false, true},
            {false, "lost by an update", false, false},
            {false, "lost by an update", true, true},
    };
    for (const Row &row : rows) {
        QTest::addRow("%s, key %s, network switch %s", row.loopback ? "127.0.0.1" : kNetworkPeer,
                      row.key, row.network ? "on" : "off")
                << row.loopback << QString::fromLatin1(row.key) << row.network << row.granted;
    }
}

void TestNrpControlNetwork::whoTakesControl()
{
    QFETCH(bool, loopback);
    QFETCH(QString, key);
    QFETCH(bool, network);
    QFETCH(bool, granted);
    if (!loopback && !g_noNetwork.isEmpty())
        QSKIP(qPrintable(g_noNetwork));

    LogCapture::instance().clear();
    const QByteArray secret("device key 7");
    QMap<QString, QVariant> preset {{kNetwork, network}};
    preset.insert(kKey, key == QLatin1String("none") ? QString() : QString::fromLatin1(secret));
    // Inside the test's namespace every interface is the test's own.
    if (!loopback)
        preset.insert(QStringLiteral("/Settings/NRPListenAddress"), QStringLiteral("0.0.0.0"));
    NrpServerRig rig(preset);
    QVERIFY(rig.waitListening());
    NrpTestClient client;
    QVERIFY(client.connectTo(loopback ? QHostAddress(QHostAddress::LocalHost)
                                      : QHostAddress(QLatin1String(kNetworkPeer)),
                             rig.server()->serverPort()));
    QVERIFY(rig.waitState(eAppState::Idle));
    QCOMPARE(client.call(1, 6).ack, 0);

    // The system information tells who may take control.
    const bool keyed = key == QLatin1String("proven") || key == QLatin1String("not proven") ||
                       key == QLatin1String("lost by an update");
    QVERIFY(client.waitFor(
            [&] {
                return rig.dm().getRemoteControlStatus() == nrpControlStateText(keyed, network);
            },
            20000));

    QByteArray proof;
    if (key == QLatin1String("lost by an update")) {
        // The configuration an update restored holds the export's mask in
        // place of the key: no key, and no proof with the mask's text opens.
        rig.fixture.config.setString(nullptr, kKey, QStringLiteral("***"), QString());
        const NrpAnswer challenge = client.call(1, 9);
        QCOMPARE(challenge.ack, 1);
        QCOMPARE(client.call(1, 7,
                             QMessageAuthenticationCode::hash(QByteArray(16, '\0'), "***",
                                                              QCryptographicHash::Sha256))
                         .ack,
                 2);
    } else if (key == QLatin1String("proven")) {
        const NrpAnswer challenge = client.call(1, 9);
        QCOMPARE(challenge.ack, 0);
        proof = QMessageAuthenticationCode::hash(challenge.payload, secret,
                                                 QCryptographicHash::Sha256);
    }
    const NrpAnswer answer = client.call(1, 7, proof);
    QCOMPARE(answer.ack, granted ? 0 : 4);
    if (granted) {
        QCOMPARE(answer.status & 0x8000, 0x8000);
        QVERIFY(client.waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
        QCOMPARE(client.call(1, 8).ack, 0);
        return;
    }
    QCOMPARE(answer.status & 0x8000, 0);
    // Nothing a client without control may do goes through.
    QCOMPARE(client.call(3, 11, NrpTestClient::le32(5000)).ack, 4);
    client.receiveFor(50);
    QVERIFY(!rig.events.contains(eAppEvent::RemoteControlled));
    QVERIFY(!rig.dm().isRemoteControlled());
    const QString peer = loopback ? QStringLiteral("127.0.0.1") : QString::fromLatin1(kNetworkPeer);
    const QString why = key == QLatin1String("not proven")
                                ? QStringLiteral("no key")
                                : QStringLiteral("no control key is provisioned and remote "
                                                 "control from the network is off");
    QCOMPARE(LogCapture::instance().serviceCount(
                     QStringLiteral("Remote control refused to %1: %2").arg(peer, why)),
             1);
}

// A network peer that asks over and over gets the refusal each time and one
// row at once; the rest is counted into one row.
void TestNrpControlNetwork::refusedNetworkPeerLoggedOncePerMinute()
{
    if (!g_noNetwork.isEmpty())
        QSKIP(qPrintable(g_noNetwork));
    LogCapture::instance().clear();
    const QString row = QStringLiteral("Remote control refused to %1: no control key is "
                                       "provisioned and remote control from the network is off")
                                .arg(QLatin1String(kNetworkPeer));
    {
        NrpServerRig rig({{QStringLiteral("/Settings/NRPListenAddress"), QStringLiteral("0.0.0.0")},
                          {kKey, QString()}});
        QVERIFY(rig.waitListening());
        NrpTestClient client;
        QVERIFY(client.connectTo(QHostAddress(QLatin1String(kNetworkPeer)),
                                 rig.server()->serverPort()));
        QVERIFY(rig.waitState(eAppState::Idle));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(client.call(1, 7).ack, 4);
        QCOMPARE(LogCapture::instance().serviceCount(row), 1);
    }
    // The count is written when the server ends.
    QCOMPARE(LogCapture::instance().serviceCount(row + QStringLiteral(" (49 more within 60 s)")),
             1);
}

// Links that take control and are lost, over and over, cannot push the
// service log's history out: grants and losses are counted per peer and
// minute.
void TestNrpControlNetwork::grantsAndLossesCountedPerMinute()
{
    LogCapture::instance().clear();
    const int links = 100;
    {
        NrpServerRig rig;
        QVERIFY(rig.waitListening());
        QVERIFY(rig.waitState(eAppState::Idle));
        for (int i = 0; i < links; ++i) {
            NrpTestClient client;
            QVERIFY(client.waitFor(
                    [&] {
                        return client.connectTo(rig.server()->serverPort()) &&
                               client.call(1, 7).ack == 0;
                    },
                    20000));
            client.abort();
            QVERIFY(client.waitFor([&] { return !rig.server()->isRemoteControlledFlag(); }, 20000));
        }
    }
    const QStringList rows = [] {
        QStringList lines;
        for (const LoggingData &r : LogCapture::instance().serviceRecords())
            lines << r.message;
        return lines;
    }();
    const QStringList grants = rows.filter(QStringLiteral("Remote control granted to 127.0.0.1"));
    const QStringList losses =
            rows.filter(QStringLiteral("Remote control ended by the loss of the link (127.0.0.1)"));
    QVERIFY2(grants.size() <= 2 && losses.size() <= 2, qPrintable(rows.join(QLatin1Char('\n'))));
    QCOMPARE(grants.filter(QStringLiteral("more within 60 s")),
             QStringList {QStringLiteral("Remote control granted to 127.0.0.1 (%1 more within "
                                         "60 s)")
                                  .arg(links - 1)});
    QVERIFY(rows.size() < 10);
}

// A listen address given to the program holds for its run: the stored
// configuration keeps its own.
void TestNrpControlNetwork::programSwitchAddressNeverStored()
{
    NrpServerRig rig({{QStringLiteral("/Settings/NRPListenAddress"), QStringLiteral("127.0.0.2")}},
                     [](NRPServer::Options &options) {
                         options.listenAddress = QStringLiteral("127.0.0.1");
                     });
    QVERIFY(rig.waitListening());
    NrpTestClient client;
    QVERIFY(client.connectTo(rig.server()->serverPort()));
    QCOMPARE(client.call(1, 6).ack, 0);
    QString stored;
    QCOMPARE(rig.fixture.config.getString(nullptr, QStringLiteral("/Settings/NRPListenAddress"),
                                          stored, QString()),
             int(IConfigBase::RC_Ok));
    QCOMPARE(stored, QStringLiteral("127.0.0.2"));
}

void TestNrpControlNetwork::strangerGivesWayToTheOwner_data()
{
    QTest::addColumn<QString>("stranger");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<int>("graceMs");
    // Past its grace the stranger's link gives way to any newcomer that
    // might prove the key; a peer that may never take control gives way at
    // once, whatever the grace.
    QTest::newRow("key provisioned, a peer without it past its grace")
            << QStringLiteral("127.0.0.2") << true << 0;
    QTest::newRow("no key, a network peer, the owner on the device")
            << QString::fromLatin1(kNetworkPeer) << false << 600000;
}

// A stranger that may not take control keeps the one link alive with STATE;
// the owner connects and holds control within 2 s, and the stranger's next
// connection is refused.
void TestNrpControlNetwork::strangerGivesWayToTheOwner()
{
    QFETCH(QString, stranger);
    QFETCH(bool, keyed);
    QFETCH(int, graceMs);
    const bool network = stranger == QLatin1String(kNetworkPeer);
    if (network && !g_noNetwork.isEmpty())
        QSKIP(qPrintable(g_noNetwork));

    LogCapture::instance().clear();
    const QByteArray secret("device key 7");
    QMap<QString, QVariant> preset {{kNetwork, false},
                                    {kKey, keyed ? QString::fromLatin1(secret) : QString()}};
    if (network)
        preset.insert(QStringLiteral("/Settings/NRPListenAddress"), QStringLiteral("0.0.0.0"));
    NrpServerRig rig(preset,
                     [graceMs](NRPServer::Options &options) { options.linkGraceMs = graceMs; });
    QVERIFY(rig.waitListening());
    const quint16 port = rig.server()->serverPort();
    const auto connectStranger = [&](NrpTestClient &client) {
        return network ? client.connectTo(QHostAddress(stranger), port)
                       : client.connectFrom(QHostAddress(stranger), port);
    };

    NrpTestClient holder;
    QVERIFY(connectStranger(holder));
    QVERIFY(rig.waitState(eAppState::Idle));
    QCOMPARE(holder.call(1, 6).ack, 0);
    QCOMPARE(holder.call(1, 7).ack, 4);
    QCOMPARE(holder.call(1, 6).ack, 0);

    QElapsedTimer clock;
    clock.start();
    NrpTestClient owner;
    QVERIFY(owner.connectTo(port));
    QByteArray proof;
    if (keyed) {
        const NrpAnswer challenge = owner.call(1, 9);
        QCOMPARE(challenge.ack, 0);
        proof = QMessageAuthenticationCode::hash(challenge.payload, secret,
                                                 QCryptographicHash::Sha256);
    }
    QCOMPARE(owner.call(1, 7, proof).ack, 0);
    QVERIFY(owner.waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    QVERIFY(holder.waitClosed());
    // Refused as the system hands it over: the client may see the connection
    // closed before it sees it open.
    NrpTestClient again;
    if (!network)
        QVERIFY(again.socket().bind(QHostAddress(stranger)));
    again.socket().connectToHost(
            network ? QHostAddress(stranger) : QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(again.waitClosed());
    QVERIFY(WAIT_FOR(LogCapture::instance().serviceCount(
                             QStringLiteral("Remote connection from %1 refused: remoteControlled")
                                     .arg(stranger)) == 1,
                     20000));
    QCOMPARE(owner.call(1, 6).status, 0x8001);
    QCOMPARE(LogCapture::instance().serviceCount(
                     QStringLiteral("Remote connection of %1 closed without control taken: the "
                                    "link goes to 127.0.0.1")
                             .arg(stranger)),
             1);
}

int main(int argc, char **argv)
{
    g_noNetwork = enterTestNetwork();
    QCoreApplication app(argc, argv);
    TestNrpControlNetwork test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nrpcontrolnetwork.moc"
