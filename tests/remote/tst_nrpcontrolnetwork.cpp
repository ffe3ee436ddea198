// Who may take control, on a real socket: a client on the device itself
// (127.0.0.1) and a network peer. The network peer is an address of the
// test's own: the program moves into a network namespace it makes at start
// (only its loopback interface, with a second address 10.201.0.1 that is not
// a loopback address), so no real network is ever touched. Where no
// namespace can be made, the checks of a network peer are skipped with the
// reason; everything else runs.

#include "ConfigAccessXML.h"
#include "ConfigfileManager.h"
#include "DeviceSecrets.h"
#include "HVLinkModelStub.h"
#include "LanguageManager.h"
#include "NrpControlAccess.h"
#include "NrpServerRig.h"
#include "RecordingMaintenanceGUI.h"
#include "TPOF.h"
#include "UpdateManagerVLF.h"
#include "WizardConfiguration.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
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
    void importRoutesKeepTheDevicesValues_data();
    void importRoutesKeepTheDevicesValues();
    void damagedStoreTakesNoKeyFromTheFile_data();
    void damagedStoreTakesNoKeyFromTheFile();
    void strangerGivesWayToTheOwner_data();
    void strangerGivesWayToTheOwner();
    void reconnectingStrangerKeepsNoOwnerOut_data();
    void reconnectingStrangerKeepsNoOwnerOut();
    void strangersAtOnceKeepNoOwnerOut_data();
    void strangersAtOnceKeepNoOwnerOut();
    void twoOwnersRacing();
    void readerKeepsItsLink();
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
            {false, "lost by an update", true, false},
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
        // The system information says that the device stays closed.
        emit rig.dm().configChanged(QStringLiteral("NRPControlKey"));
        QVERIFY(client.waitFor(
                [&] {
                    return rig.dm().getRemoteControlStatus() ==
                           nrpControlStateText(false, network, true);
                },
                20000));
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
    const QString why = key == QLatin1String("not proven") ? QStringLiteral("no key")
                        : key == QLatin1String("lost by an update")
                                ? QStringLiteral("the control key was lost; closed to the "
                                                 "network until a key is set")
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

namespace {

// A device as shipped and set at its panel: no control key (the empty
// value), its own password record, remote control from the network off, the
// server on the namespace's test address at a port the system picks.
const QByteArray kDeviceConfig =
        "<config>\n  <key name=\"General\">\n    <value name=\"SystemName\" "
        "type=\"string\">tqa45</value>\n  </key>\n  <key name=\"Settings\">\n"
        "    <value name=\"NRPClosePanicLevel\" type=\"long\">0</value>\n"
        "    <value name=\"NRPControlKey\" type=\"string\"></value>\n"
        "    <value name=\"NRPNetworkControl\" type=\"bool\">false</value>\n"
        "    <value name=\"NRPListenAddress\" type=\"string\">10.201.0.1</value>\n"
        "    <value name=\"NRPPort\" type=\"long\">0</value>\n"
        "    <key name=\"PasswordRecords\">\n"
        "      <value name=\"admin_menu\" type=\"string\">own-record</value>\n"
        "    </key>\n  </key>\n</config>\n";
// What a new application-data partition brings.
const QByteArray kImageConfig =
        "<config>\n  <key name=\"General\">\n    <value name=\"SystemName\" "
        "type=\"string\">tqa45</value>\n  </key>\n  <key name=\"Settings\">\n"
        "    <value name=\"NRPClosePanicLevel\" type=\"long\">1</value>\n  </key>\n</config>\n";
const QString kLiveConfig = QStringLiteral("/appdata/config/TQA45.cfg.xml");
const QString kCardCopy = QStringLiteral("/mnt/mmc/secrets/TQA45.secrets.xml");
const QByteArray kForeignKey = "foreign-key";

// The (path, value) pairs an incoming configuration changes, by its kind;
// each also raises the panic level, which every route must take.
QList<QPair<QString, QString>> incomingValues(const QString &kind)
{
    QList<QPair<QString, QString>> values {
            {QStringLiteral("/Settings/NRPClosePanicLevel"), QStringLiteral("2")}};
    const QString key = QStringLiteral("/Settings/NRPControlKey");
    const QString record = QStringLiteral("/Settings/PasswordRecords/admin_menu");
    if (kind == QLatin1String("foreign key"))
        values << qMakePair(key, QString::fromLatin1(kForeignKey))
               << qMakePair(record, QStringLiteral("foreign-record"));
    else if (kind == QLatin1String("masked key"))
        values << qMakePair(key, QStringLiteral("***")) << qMakePair(record, QStringLiteral("***"));
    else if (kind == QLatin1String("no key"))
        values << qMakePair(key, QString()) << qMakePair(record, QString());
    else if (kind == QLatin1String("network switch on"))
        values << qMakePair(QStringLiteral("/Settings/NRPNetworkControl"), QStringLiteral("true"));
    else if (kind == QLatin1String("listen address changed"))
        values << qMakePair(QStringLiteral("/Settings/NRPListenAddress"),
                            QStringLiteral("127.0.0.2"))
               << qMakePair(QStringLiteral("/Settings/NRPPort"), QStringLiteral("4711"));
    return values;
}

// The device's configuration with the incoming values in place; "no key"
// leaves the key and the records out altogether.
QByteArray incomingFile(const QString &kind)
{
    QByteArray file = kDeviceConfig;
    for (const auto &value : incomingValues(kind)) {
        const QByteArray name = value.first.section(QLatin1Char('/'), -1).toUtf8();
        const int at = file.indexOf("name=\"" + name + "\"");
        const int start = file.indexOf('>', at) + 1;
        file.replace(start, file.indexOf('<', start) - start, value.second.toUtf8());
    }
    if (kind == QLatin1String("no key")) {
        file.replace("    <value name=\"NRPControlKey\" type=\"string\"></value>\n", "");
        file.replace("      <value name=\"admin_menu\" type=\"string\"></value>\n", "");
    }
    return file;
}

QByteArray cardCopy(const QString &card)
{
    if (card == QLatin1String("present")) // as an earlier version of this device wrote it
        return "<secrets>\n  <value path=\"/Settings/NRPControlKey\" type=\"string\"></value>\n"
               "  <value path=\"/Settings/PasswordRecords/admin_menu\" "
               "type=\"string\">own-record</value>\n</secrets>\n";
    if (card == QLatin1String("foreign"))
        return "<secrets>\n  <value path=\"/Settings/NRPControlKey\" "
               "type=\"string\">foreign-key</value>\n"
               "  <value path=\"/Settings/PasswordRecords/admin_menu\" "
               "type=\"string\">foreign-record</value>\n"
               "  <value path=\"/Settings/NRPNetworkControl\" type=\"bool\">true</value>\n"
               "</secrets>\n";
    return QByteArray();
}

// Runs the route with the incoming values; 0 when the route took them.
int runRoute(const QString &route, const QString &kind, TestDeviceRoot &root,
             std::unique_ptr<ConfigAccessXML> &store)
{
    RecordingMaintenanceGUI gui;
    ConfigfileManager manager;
    manager.setGUI(&gui);
    const QByteArray file = incomingFile(kind);
    const QString backup = QStringLiteral("TQA45_backup.cfg.xml");
    if (route == QLatin1String("stick at start")) {
        root.writeFile(QStringLiteral("/USB/tqa45/updates/") + backup, file);
        return manager.importConfigFile(backup, true);
    }
    if (route == QLatin1String("menu import")) {
        root.writeFile(QStringLiteral("/USB/tqa45/updates/TQA45_other.cfg.xml"), file);
        return manager.importConfigFile(QStringLiteral("TQA45_other.cfg.xml"), false);
    }
    if (route == QLatin1String("restore after an update")) {
        // The flash brings a new partition; the device starts on its file,
        // then restores the backup the update wrote to the stick.
        root.writeFile(kLiveConfig, kImageConfig);
        setConfig(nullptr);
        store = std::make_unique<ConfigAccessXML>();
        setConfig(store.get());
        LogCapture::instance().clear();
        root.writeFile(QStringLiteral("/USB/tqa45/updates/") + backup, file);
        return manager.importConfigFile(backup, true);
    }
    if (route == QLatin1String("remote upload")) {
        HVLinkModelStub linkModel;
        TPOF link(&linkModel);
        LanguageManager languages(false);
        UpdateManagerVLF update(&languages, &link, nullptr);
        root.writeFile(QStringLiteral("/tmp/upload/TQA45.cfg.xml"), file);
        return update.installConfigFile(root.path(QStringLiteral("/tmp/upload/TQA45.cfg.xml")));
    }
    // The wizard file: its answers as the wizard hands them over, on a
    // program that lists every one of these paths among its wizard keys.
    QMap<QString, QString> answers;
    QSet<QString> allowed;
    for (const auto &value : incomingValues(kind)) {
        answers.insert(value.first + QLatin1Char('=') + value.second, QStringLiteral("1"));
        allowed.insert(value.first);
    }
    const int written =
            WizardConfiguration::apply(store.get(), WizardConfiguration::entries(answers), allowed);
    return written >= 1 ? 0 : -1;
}

QString text(IConfigBase *config, const QString &path)
{
    QString value;
    return config->getString(nullptr, path, value) == IConfigBase::RC_Ok ? value : QString();
}

} // namespace

// Every way a configuration reaches the device from outside, with a foreign,
// masked or no control key, the network switch on or another listen
// address, and with the secrets copy of an earlier version on the memory
// card, the card's own or a foreign one, or none: the device's secrets and
// access settings stay its own, the card holds no copy afterwards, and a
// network peer without the device's consent still gets ILLEGAL.
void TestNrpControlNetwork::importRoutesKeepTheDevicesValues_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("card");
    for (const char *route : {"stick at start", "menu import", "remote upload",
                              "restore after an update", "wizard file"}) {
        for (const char *kind : {"foreign key", "masked key", "no key", "network switch on",
                                 "listen address changed"}) {
            for (const char *card : {"present", "absent", "foreign"}) {
                QTest::addRow("%s, %s, card copy %s", route, kind, card)
                        << QString::fromLatin1(route) << QString::fromLatin1(kind)
                        << QString::fromLatin1(card);
            }
        }
    }
}

void TestNrpControlNetwork::importRoutesKeepTheDevicesValues()
{
    QFETCH(QString, route);
    QFETCH(QString, kind);
    QFETCH(QString, card);

    // The device's files are named after the application.
    const QString program = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    struct Unregister
    {
        QString program;
        ~Unregister()
        {
            setConfig(nullptr);
            QCoreApplication::setApplicationName(program);
        }
    } unregister {program};
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/USB/tqa45/updates")));
    QVERIFY(root.writeFile(kLiveConfig, kDeviceConfig));
    // Its first start gives the device its store; the card comes later.
    {
        ConfigAccessXML first;
    }
    if (card != QLatin1String("absent"))
        QVERIFY(root.writeFile(kCardCopy, cardCopy(card)));
    auto store = std::make_unique<ConfigAccessXML>();
    setConfig(store.get());


    LogCapture::instance().clear();
    QCOMPARE(runRoute(route, kind, root, store), 0);
    // The route kept the device's values itself: the load after it found
    // nothing to set back.
    QVERIFY(LogCapture::instance().sync());
    QVERIFY(!LogCapture::instance().contains(QStringLiteral("set back to the device's own")));

    // What the next start runs on.
    setConfig(nullptr);
    store = std::make_unique<ConfigAccessXML>();
    setConfig(store.get());
    long level = 0;
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level), 0);
    QCOMPARE(level, 2L);
    QCOMPARE(text(store.get(), QStringLiteral("/Settings/NRPControlKey")), QString());
    QVERIFY(DeviceSecrets::controlKeyState(store.get()) !=
            DeviceSecrets::ControlKeyState::Provisioned);
    QCOMPARE(text(store.get(), QStringLiteral("/Settings/PasswordRecords/admin_menu")),
             QStringLiteral("own-record"));
    bool network = true;
    QCOMPARE(store->getBool(nullptr, QStringLiteral("/Settings/NRPNetworkControl"), network), 0);
    QVERIFY(!network);
    QCOMPARE(text(store.get(), QStringLiteral("/Settings/NRPListenAddress")),
             QStringLiteral("10.201.0.1"));
    long port = -1;
    QCOMPARE(store->getLong(nullptr, QStringLiteral("/Settings/NRPPort"), port), 0);
    QCOMPARE(port, 0L);
    QVERIFY(!root.exists(kCardCopy));
    const QByteArray live = root.readFile(kLiveConfig);
    QVERIFY(!live.contains("foreign") && !live.contains("***") && !live.contains("127.0.0.2"));

    // A network peer on the device's own address, without the device's key:
    // the one check here that needs the test's network.
    if (!g_noNetwork.isEmpty())
        QSKIP(qPrintable(g_noNetwork));
    IConfigBase *config = store.get();
    NrpServerRig rig({}, [config](NRPServer::Options &options) { options.config = config; });
    QVERIFY(rig.waitListening());
    QVERIFY(rig.server()->serverPort() != 4711);
    NrpTestClient client;
    QVERIFY(client.connectTo(QHostAddress(QLatin1String(kNetworkPeer)),
                             rig.server()->serverPort()));
    QVERIFY(rig.waitState(eAppState::Idle));
    QCOMPARE(client.call(1, 6).ack, 0);
    // Where the device answers a challenge, the peer proves the foreign key.
    const NrpAnswer challenge = client.call(1, 9);
    const QByteArray proof =
            challenge.ack == 0 ? QMessageAuthenticationCode::hash(challenge.payload, kForeignKey,
                                                                  QCryptographicHash::Sha256)
                               : QByteArray();
    QCOMPARE(client.call(1, 7, proof).ack, 4);
    client.receiveFor(50);
    QVERIFY(!rig.dm().isRemoteControlled());
}

void TestNrpControlNetwork::damagedStoreTakesNoKeyFromTheFile_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("fileKey"); // the live file's key element
    for (const char *device : {"keyed, started", "keyed at the panel, no start since"}) {
        QTest::addRow("%s, the live file with an empty key, network on", device)
                << QString::fromLatin1(device) << QByteArray();
        QTest::addRow("%s, the live file with another key, network on", device)
                << QString::fromLatin1(device) << kForeignKey;
    }
}

// A device whose store of its secrets is damaged, with a live file that
// holds an empty key element or another key and the network switch on: the
// key is lost, whatever the file says. A network peer is refused without a
// key, with the file's key and with the owner's former one; a client on the
// device itself takes control. Once keyed and started, and keyed at the
// panel without a start since (the running device reloads).
void TestNrpControlNetwork::damagedStoreTakesNoKeyFromTheFile()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, fileKey);
    const QString program = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    struct Unregister
    {
        QString program;
        ~Unregister() { QCoreApplication::setApplicationName(program); }
    } unregister {program};
    TestDeviceRoot root;
    const QByteArray ownKey = "the owner's key 1";
    QVERIFY(root.writeFile(kLiveConfig, kDeviceConfig));
    auto store = std::make_unique<ConfigAccessXML>();
    QCOMPARE(store->setString(nullptr, kKey, QString::fromLatin1(ownKey), QString()), 0);
    if (device == QLatin1String("keyed, started")) {
        store = std::make_unique<ConfigAccessXML>();
        QVERIFY(DeviceSecrets::isControlKeyProvisioned(store.get()));
        store.reset();
    }

    QByteArray live = kDeviceConfig;
    live.replace("<value name=\"NRPControlKey\" type=\"string\"></value>",
                 "<value name=\"NRPControlKey\" type=\"string\">" + fileKey + "</value>");
    live.replace("<value name=\"NRPNetworkControl\" type=\"bool\">false</value>",
                 "<value name=\"NRPNetworkControl\" type=\"bool\">true</value>");
    QVERIFY(root.writeFile(kLiveConfig, live));
    QVERIFY(root.writeFile(QStringLiteral("/devicedata/secrets/TQA45.secrets.xml"),
                           "<secrets><value"));
    if (store)
        store->load();
    else
        store = std::make_unique<ConfigAccessXML>();
    QCOMPARE(DeviceSecrets::controlKeyState(store.get()), DeviceSecrets::ControlKeyState::Lost);
    // Set at the panel: a port the system picks (the access settings went
    // back to their defaults).
    QCOMPARE(store->setLong(nullptr, QStringLiteral("/Settings/NRPPort"), 0, 0, 65535, 1), 0);

    const bool network = g_noNetwork.isEmpty();
    IConfigBase *config = store.get();
    NrpServerRig rig({}, [config, network](NRPServer::Options &options) {
        options.config = config;
        options.listenAddress = network ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
    });
    QVERIFY(rig.waitListening());
    const quint16 port = rig.server()->serverPort();
    if (network) {
        NrpTestClient peer;
        QVERIFY(peer.connectTo(QHostAddress(QLatin1String(kNetworkPeer)), port));
        QVERIFY(rig.waitState(eAppState::Idle));
        QCOMPARE(peer.call(1, 6).ack, 0);
        QCOMPARE(peer.call(1, 7).ack, 4);
        for (const QByteArray &key : {fileKey, ownKey}) {
            if (key.isEmpty())
                continue;
            const NrpAnswer challenge = peer.call(1, 9);
            const NrpAnswer answer =
                    peer.call(1, 7,
                              QMessageAuthenticationCode::hash(challenge.payload, key,
                                                               QCryptographicHash::Sha256));
            QVERIFY(answer.ack != 0);
            QCOMPARE(answer.status & 0x8000, 0);
        }
        peer.receiveFor(50);
        QVERIFY(!rig.dm().isRemoteControlled());
    }
    NrpTestClient local;
    QVERIFY(local.waitFor([&] { return local.connectTo(port) && local.call(1, 7).ack == 0; },
                          20000));
    QVERIFY(local.waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
    if (!network)
        QSKIP(qPrintable(g_noNetwork));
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
    QVERIFY(WAIT_FOR(
            LogCapture::instance().serviceCount(
                    QStringLiteral("Remote connection from %1 refused: another client has control")
                            .arg(stranger)) == 1,
            20000));
    QCOMPARE(owner.call(1, 6).status, 0x8001);
    QCOMPARE(LogCapture::instance().serviceCount(
                     QStringLiteral("Remote connection of %1 closed without control taken: the "
                                    "link goes to 127.0.0.1")
                             .arg(stranger)),
             1);
}

namespace {

// One request of a client that may find itself refused: the answer, or
// none (ack -1) as soon as the connection is closed.
NrpAnswer ask(NrpTestClient &client, int group, int command, const QByteArray &payload = {},
              bool send = true)
{
    NrpAnswer answer;
    if (send && !client.send(NrpTestClient::request(group, command, payload)))
        return answer;
    QElapsedTimer waited;
    waited.start();
    while (client.isConnected() && waited.elapsed() < 10000) {
        if (client.takeAnswer(&answer, 20))
            return answer;
    }
    if (client.pendingBytes() > 0)
        client.takeAnswer(&answer, 0);
    return answer;
}

// A peer that drops its link and connects again on a schedule of its own,
// from its addresses in turn, while the test's event loop turns.
struct ReconnectingStranger
{
    QList<QHostAddress> addresses;
    bool network = false; // addresses of the namespace, reached directly
    quint16 port = 0;
    QList<int> intervalsMs {500, 900, 1500, 700};
    int links = 0;
    std::unique_ptr<NrpTestClient> client;
    QTimer timer;

    // The first link; reconnects only after keepReconnecting().
    void start()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            reconnect();
            keepReconnecting();
        });
        reconnect();
    }
    void keepReconnecting() { timer.start(intervalsMs.at(links % intervalsMs.size())); }
    void reconnect()
    {
        const QHostAddress from = addresses.at(links % addresses.size());
        client = std::make_unique<NrpTestClient>();
        if (network) {
            client->socket().connectToHost(from, port);
        } else {
            client->socket().bind(from);
            client->socket().connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        }
        ++links;
    }
};

} // namespace

void TestNrpControlNetwork::reconnectingStrangerKeepsNoOwnerOut_data()
{
    QTest::addColumn<QString>("key"); // "provisioned" or "lost by an update"
    QTest::addColumn<QStringList>("strangers");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("key provisioned, a stranger holding its link")
            << "provisioned" << QStringList {QStringLiteral("127.0.0.2")} << false;
    QTest::newRow("key provisioned, a stranger reconnecting every 0.5-1.5 s")
            << "provisioned" << QStringList {QStringLiteral("127.0.0.2")} << true;
    QTest::newRow("key provisioned, strangers reconnecting from four addresses in turn")
            << "provisioned"
            << QStringList {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                            QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.5")}
            << true;
    QTest::newRow("key lost, network switch on, a network stranger reconnecting")
            << "lost by an update" << QStringList {QString::fromLatin1(kNetworkPeer)} << true;
}

// The owner (the key's holder on the network, or the device's own client
// once the key is lost) tries as a client does, over and over, while a
// stranger holds the link or drops it and connects again: the owner holds
// control within 2 s of its first try, and the stranger's later connections
// are refused.
void TestNrpControlNetwork::reconnectingStrangerKeepsNoOwnerOut()
{
    QFETCH(QString, key);
    QFETCH(QStringList, strangers);
    QFETCH(bool, reconnects);
    const bool network = strangers.first() == QLatin1String(kNetworkPeer);
    if (network && !g_noNetwork.isEmpty())
        QSKIP(qPrintable(g_noNetwork));
    const bool keyed = key == QLatin1String("provisioned");

    LogCapture::instance().clear();
    const QByteArray secret("device key 7");
    QMap<QString, QVariant> preset {
            {kNetwork, !keyed},
            {kKey, keyed ? QString::fromLatin1(secret) : QStringLiteral("***")}};
    if (network)
        preset.insert(QStringLiteral("/Settings/NRPListenAddress"), QStringLiteral("0.0.0.0"));
    // The device's own grace.
    // The device's own grace; every row of the service log written at once.
    NrpServerRig rig(preset, [](NRPServer::Options &options) {
        options.linkGraceMs = NRPServer::Options().linkGraceMs;
        options.remoteLogRowLimit = 1000;
    });
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));

    ReconnectingStranger stranger;
    for (const QString &address : strangers)
        stranger.addresses << QHostAddress(address);
    stranger.network = network;
    stranger.port = rig.server()->serverPort();
    stranger.start();
    QVERIFY(stranger.client->waitFor(
            [&] { return stranger.client->isConnected() && ask(*stranger.client, 1, 6).ack == 0; },
            20000));
    if (reconnects)
        stranger.keepReconnecting();

    QElapsedTimer clock;
    clock.start();
    int tries = 0;
    std::unique_ptr<NrpTestClient> owner;
    const bool controlled = WaitFor::until(
            "the owner in control",
            [&] {
                ++tries;
                owner = std::make_unique<NrpTestClient>();
                // A refused connection may close before it is seen open.
                QTcpSocket &socket = owner->socket();
                socket.connectToHost(QHostAddress(QHostAddress::LocalHost), stranger.port);
                if (!owner->waitFor(
                            [&] {
                                return socket.state() == QAbstractSocket::ConnectedState ||
                                       socket.state() == QAbstractSocket::UnconnectedState;
                            },
                            10000) ||
                    !owner->isConnected())
                    return false;
                QByteArray proof;
                if (keyed) {
                    const NrpAnswer challenge = ask(*owner, 1, 9);
                    if (challenge.ack != 0)
                        return false;
                    proof = QMessageAuthenticationCode::hash(challenge.payload, secret,
                                                             QCryptographicHash::Sha256);
                }
                return ask(*owner, 1, 7, proof).ack == 0;
            },
            20000, [] { QTest::qWait(20); });
    const qint64 tookMs = clock.elapsed();
    qInfo("The owner in control after %lld ms, %d tries, %d links of the stranger", tookMs, tries,
          stranger.links);
    QVERIFY(controlled);
    QVERIFY2(tookMs < 2000, qPrintable(QStringLiteral("%1 ms, %2 tries, %3 links of the stranger")
                                               .arg(tookMs)
                                               .arg(tries)
                                               .arg(stranger.links)));
    QVERIFY(owner->waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));

    // The stranger goes on and is refused; the owner keeps control.
    if (reconnects) {
        for (const QString &address : strangers) {
            QVERIFY(owner->waitFor(
                    [&] {
                        return LogCapture::instance().serviceCount(
                                       QStringLiteral("Remote connection from %1 refused: "
                                                      "another client has control")
                                               .arg(address)) >= 1;
                    },
                    20000));
        }
    }
    QCOMPARE(owner->call(1, 6).status, 0x8001);
    for (const LoggingData &row : LogCapture::instance().serviceRecords())
        QVERIFY2(!row.message.startsWith(QStringLiteral("Remote connection of 127.0.0.1 closed")),
                 qPrintable(row.message));
}

namespace {

// A peer without the key on an address of its own (127.0.0.2 and on), all
// of them at once: "reconnecting:N" drops its link and connects again every
// N ms; "polite" asks STATE and for control (without a key) every 100 ms and
// connects again once closed; "holding" connects, says nothing and connects
// again once closed.
struct Stranger
{
    QHostAddress address;
    QString kind;
    int intervalMs = 100;
    quint16 port = 0;
    int links = 0;
    std::unique_ptr<NrpTestClient> client;
    QTimer timer;

    void start()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        reconnect();
        timer.start(intervalMs);
    }
    void reconnect()
    {
        client = std::make_unique<NrpTestClient>();
        client->socket().bind(address);
        client->socket().connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        ++links;
    }
    void tick()
    {
        if (kind == QLatin1String("reconnecting") ||
            client->socket().state() == QAbstractSocket::UnconnectedState) {
            reconnect();
            return;
        }
        if (!client->isConnected())
            return;
        client->socket().readAll();
        if (kind == QLatin1String("polite")) {
            client->send(NrpTestClient::request(1, 6));
            client->send(NrpTestClient::request(1, 7));
        }
    }
};

std::vector<std::unique_ptr<Stranger>> startStrangers(const QStringList &kinds, quint16 port)
{
    std::vector<std::unique_ptr<Stranger>> strangers;
    for (int i = 0; i < kinds.size(); ++i) {
        auto stranger = std::make_unique<Stranger>();
        stranger->address = QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2));
        stranger->kind = kinds.at(i).section(QLatin1Char(':'), 0, 0);
        if (kinds.at(i).contains(QLatin1Char(':')))
            stranger->intervalMs = kinds.at(i).section(QLatin1Char(':'), 1).toInt();
        stranger->port = port;
        stranger->start();
        strangers.push_back(std::move(stranger));
    }
    return strangers;
}

// The owner's try from 127.0.0.1 as a client makes it: connect, ask a
// challenge, prove the key; false when refused anywhere on the way.
bool ownerTakesControl(std::unique_ptr<NrpTestClient> &owner, quint16 port,
                       const QByteArray &secret)
{
    owner = std::make_unique<NrpTestClient>();
    QTcpSocket &socket = owner->socket();
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Not read before it is open: a refused connection may close first.
    if (!WaitFor::until(
                "the owner's connection settled",
                [&] {
                    return socket.state() == QAbstractSocket::ConnectedState ||
                           socket.state() == QAbstractSocket::UnconnectedState;
                },
                10000, [] { QTest::qWait(5); }, WaitFor::Report::Quiet) ||
        !owner->isConnected())
        return false;
    const NrpAnswer challenge = ask(*owner, 1, 9);
    if (challenge.ack != 0)
        return false;
    const QByteArray proof =
            QMessageAuthenticationCode::hash(challenge.payload, secret, QCryptographicHash::Sha256);
    return ask(*owner, 1, 7, proof).ack == 0;
}

} // namespace

void TestNrpControlNetwork::strangersAtOnceKeepNoOwnerOut_data()
{
    QTest::addColumn<QStringList>("strangers");
    QTest::newRow("four addresses: reconnecting every 0.5, 1.0, 1.5 s and one holding")
            << QStringList {QStringLiteral("reconnecting:500"), QStringLiteral("reconnecting:1000"),
                            QStringLiteral("reconnecting:1500"), QStringLiteral("holding")};
    QTest::newRow("four addresses, polite")
            << QStringList {QStringLiteral("polite"), QStringLiteral("polite"),
                            QStringLiteral("polite"), QStringLiteral("polite")};
    QTest::newRow("four addresses, holding")
            << QStringList {QStringLiteral("holding"), QStringLiteral("holding"),
                            QStringLiteral("holding"), QStringLiteral("holding")};
    QTest::newRow("four addresses: reconnecting, polite, holding, reconnecting")
            << QStringList {QStringLiteral("reconnecting:500"), QStringLiteral("polite"),
                            QStringLiteral("holding"), QStringLiteral("reconnecting:1000")};
    QTest::newRow("two addresses: one holding, one retrying")
            << QStringList {QStringLiteral("holding"), QStringLiteral("reconnecting:500")};
    // More addresses than the places of links that have yet to prove the key.
    const auto times = [](int n, const char *kind) {
        QStringList kinds;
        for (int i = 0; i < n; ++i)
            kinds << QString::fromLatin1(kind);
        return kinds;
    };
    for (int n : {9, 12, 40}) {
        QTest::addRow("%d addresses reconnecting every 0.5 s", n) << times(n, "reconnecting:500");
        QTest::addRow("%d addresses holding", n) << times(n, "holding");
        QTest::addRow("%d addresses: one holding, the others connecting every 50 ms", n)
                << QStringList {QStringLiteral("holding")} + times(n - 1, "reconnecting:50");
    }
}

// Strangers from several addresses at once, each as it likes, on a keyed
// device with its own proof window: in each of 20 runs the owner holds
// control within 2 s of its first try, and the strangers never hold it.
void TestNrpControlNetwork::strangersAtOnceKeepNoOwnerOut()
{
    QFETCH(QStringList, strangers);
    LogCapture::instance().clear();
    const QByteArray secret("device key 7");
    NrpServerRig rig({{kNetwork, false}, {kKey, QString::fromLatin1(secret)}},
                     [](NRPServer::Options &options) {
                         options.keyProofWindowMs = NRPServer::Options().keyProofWindowMs;
                         options.linkGraceMs = NRPServer::Options().linkGraceMs;
                     });
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();
    const auto peers = startStrangers(strangers, port);
    QVERIFY(WAIT_FOR(peers.front()->client->isConnected(), 20000));

    // Every run meets every stranger, on a link of its own or trying for
    // one (an address held back is refused meanwhile).
    std::vector<int> linksBefore(peers.size(), 0);
    const auto allTried = [&peers, &linksBefore] {
        for (size_t i = 0; i < peers.size(); ++i) {
            if (!peers[i]->client->isConnected() && peers[i]->links <= linksBefore[i])
                return false;
        }
        return true;
    };
    QStringList slow;
    qint64 slowest = 0;
    for (int run = 0; run < 20; ++run) {
        QVERIFY(WAIT_FOR(allTried(), 20000));
        for (size_t i = 0; i < peers.size(); ++i)
            linksBefore[i] = peers[i]->links;
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<NrpTestClient> owner;
        int tries = 0;
        const bool controlled = WaitFor::until(
                "the owner in control",
                [&] {
                    ++tries;
                    return ownerTakesControl(owner, port, secret);
                },
                10000, [] { QTest::qWait(20); });
        const qint64 tookMs = clock.elapsed();
        slowest = qMax(slowest, tookMs);
        if (!controlled || tookMs >= 2000)
            slow << QStringLiteral("run %1: %2 ms, %3 tries").arg(run).arg(tookMs).arg(tries);
        if (!controlled)
            continue;
        QVERIFY(owner->waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
        QCOMPARE(owner->call(1, 6).status & 0x8000, 0x8000);
        // Given back and gone: the strangers find the device free again.
        QCOMPARE(owner->call(1, 8).ack, 0);
        owner->abort();
        QVERIFY(WAIT_FOR(!rig.server()->isRemoteControlledFlag(), 20000));
    }
    int links = 0;
    for (const auto &peer : peers)
        links += peer->links;
    qInfo("The owner in control within %lld ms in each of 20 runs; %d links of the strangers",
          slowest, links);
    QVERIFY2(slow.isEmpty(), qPrintable(slow.join(QStringLiteral("; "))));
    for (const LoggingData &row : LogCapture::instance().serviceRecords()) {
        QVERIFY2(!row.message.contains(QRegularExpression(
                         QStringLiteral("Remote control granted to 127\\.0\\.0\\.[2-9]"))),
                 qPrintable(row.message));
    }
}

// Two owners prove the key at the same moment, with a stranger in the slot:
// exactly one of them is granted, the other is refused and sees no control.
void TestNrpControlNetwork::twoOwnersRacing()
{
    LogCapture::instance().clear();
    const QByteArray secret("device key 7");
    NrpServerRig rig({{kNetwork, false}, {kKey, QString::fromLatin1(secret)}});
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();
    NrpTestClient holder;
    QVERIFY(holder.connectFrom(QHostAddress(QStringLiteral("127.0.0.2")), port));
    QCOMPARE(holder.call(1, 6).ack, 0);

    for (int run = 0; run < 20; ++run) {
        NrpTestClient first;
        NrpTestClient second;
        QVERIFY(first.connectFrom(QHostAddress(QStringLiteral("127.0.0.3")), port));
        QVERIFY(second.connectFrom(QHostAddress(QStringLiteral("127.0.0.4")), port));
        const NrpAnswer challengeA = first.call(1, 9);
        const NrpAnswer challengeB = second.call(1, 9);
        QCOMPARE(challengeA.ack, 0);
        QCOMPARE(challengeB.ack, 0);
        const auto proof = [&](const NrpAnswer &challenge) {
            return NrpTestClient::request(
                    1, 7,
                    QMessageAuthenticationCode::hash(challenge.payload, secret,
                                                     QCryptographicHash::Sha256));
        };
        // Both proofs on the wire before either answer is read.
        QVERIFY(first.send(proof(challengeA)));
        QVERIFY(second.send(proof(challengeB)));
        // The loser is told: refused, also when it was the link in the slot
        // without control that the winner's proof displaced.
        const NrpAnswer a = ask(first, 0, 0, QByteArray(), false);
        const NrpAnswer b = ask(second, 0, 0, QByteArray(), false);
        QVERIFY2((a.ack == 0) != (b.ack == 0),
                 qPrintable(QStringLiteral("acks %1 and %2").arg(a.ack).arg(b.ack)));
        NrpTestClient &winner = a.ack == 0 ? first : second;
        NrpTestClient &loser = a.ack == 0 ? second : first;
        const NrpAnswer lost = a.ack == 0 ? b : a;
        QCOMPARE(lost.ack, 4);
        QCOMPARE(lost.status & 0x8000, 0);
        QCOMPARE(winner.call(1, 6).status & 0x8000, 0x8000);
        QVERIFY(winner.waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
        QCOMPARE(winner.call(1, 8).ack, 0);
        winner.abort();
        loser.abort();
        QVERIFY(WAIT_FOR(!rig.server()->isRemoteControlledFlag(), 20000));
    }
    // The stranger's link went to the first winner.
    QVERIFY(holder.waitClosed());
}

// Clients without the key that only read keep their links on a keyed device,
// the one in the slot and one beside it, for three proof windows; the owner's
// proof takes the slot from the reader in it (told, then closed), and the
// other reads on.
void TestNrpControlNetwork::readerKeepsItsLink()
{
    const QByteArray secret("device key 7");
    const int window = NRPServer::Options().keyProofWindowMs;
    NrpServerRig rig({{kNetwork, false}, {kKey, QString::fromLatin1(secret)}},
                     [window](NRPServer::Options &options) { options.keyProofWindowMs = window; });
    QVERIFY(rig.waitListening());
    QVERIFY(rig.waitState(eAppState::Idle));
    const quint16 port = rig.server()->serverPort();
    NrpTestClient inSlot;
    NrpTestClient beside;
    QVERIFY(inSlot.connectFrom(QHostAddress(QStringLiteral("127.0.0.2")), port));
    QCOMPARE(inSlot.call(1, 6).ack, 0);
    QVERIFY(beside.connectFrom(QHostAddress(QStringLiteral("127.0.0.3")), port));
    QCOMPARE(beside.call(1, 6).ack, 0);

    // STATE, PARAMS and GET_LOG, a round every 250 ms.
    const QList<QPair<int, int>> reads {{1, 6}, {1, 1}, {3, 4}};
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3 * window) {
        for (NrpTestClient *reader : {&inSlot, &beside}) {
            for (const auto &read : reads) {
                const NrpAnswer answer = reader->call(read.first, read.second);
                QVERIFY2(answer.ack == 0, qPrintable(QStringLiteral("(%1,%2) after %3 ms: ack %4")
                                                             .arg(read.first)
                                                             .arg(read.second)
                                                             .arg(clock.elapsed())
                                                             .arg(answer.ack)));
            }
        }
        inSlot.receiveFor(250);
    }

    std::unique_ptr<NrpTestClient> owner;
    QVERIFY(ownerTakesControl(owner, port, secret));
    QVERIFY(owner->waitFor([&] { return rig.dm().isRemoteControlled(); }, 20000));
    QVERIFY(inSlot.waitClosed());
    const NrpAnswer state = beside.call(1, 6);
    QCOMPARE(state.ack, 0);
    QCOMPARE(state.status & 0x8000, 0);
    QCOMPARE(owner->call(1, 6).status & 0x8000, 0x8000);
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
