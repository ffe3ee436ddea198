// The remote server over a real loopback connection: frames on the wire,
// chunking, who may steer the device, the key handshake, refusals.

#include "NrpParameterSet.h"
#include "NrpServerRig.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpServer>

#include <memory>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("/Settings/NRPControlKey");

// A request parameter set (the set's own wire form is tested with its class).
QByteArray pset(std::initializer_list<QPair<quint32, QByteArray>> records)
{
    NrpParameterSet set;
    for (const auto &record : records)
        set.set(record.first, reinterpret_cast<const std::uint8_t *>(record.second.constData()),
                record.second.size());
    return set.serialize();
}

// Service entries are never dropped by the logging (messages may be, under load).
// A refusal is logged after the refused socket is closed: wait for its entry.
int serviceCount(const QString &fragment)
{
    int n = 0;
    for (const LoggingData &r : LogCapture::instance().serviceRecords())
        n += r.message.contains(fragment) ? 1 : 0;
    return n;
}

// A second client on a plain socket (a second QTcpSocket waited on in the
// test's own thread was seen to hold up the first one's traffic, which says
// nothing about the server): true when the server closes it.
bool refusedAtOnce(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    timeval wait {20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool closed = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        char byte = 0;
        closed = ::recv(fd, &byte, 1, 0) == 0;
    }
    ::close(fd);
    return closed;
}

} // namespace

class TestNrpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
    }

    void goldenFrames_data();
    void goldenFrames();
    void rechunkedStreamGivesSameAnswers();
    void controlGate_data();
    void controlGate();
    void startNeedsAModeAndAcceptedSettings();
    void refusals_data();
    void refusals();
    void devSettingsAllOrNothing_data();
    void devSettingsAllOrNothing();
    void dateTimeOutsideTheCalendar_data();
    void dateTimeOutsideTheCalendar();
    void resultConfirmedOnlyForClientInControl();
    void readyOnlyWithTheCableDischarged_data();
    void readyOnlyWithTheCableDischarged();
    void keyHandshake();
    void threeWrongKeysCloseTheLink();
    void withoutKeyAClientOfTheDeviceMayTakeControl();
    void keyAndMacNeverLogged();
    void randomClientCausesNoEvent();
    void tricklingClientClosedAtTimeout();
    void secondClientRefused();
    void firstClientKeepsWorkingAfterRefusal();
    void clientRefusedWhileTestRuns();
    void portHeldAtStartListenedLater();
    void periodicRecordsHandedOutOnce();
    void resetHandshake();
};

// Frames written by hand from the frame layout, never by the codec: header
// little-endian with the command in the low byte and the group in bits 8-14
// (bit 15 set in answers), then acknowledge, status word and payload length,
// each 16 bits little-endian. Status 0x0001 is Idle, 0x8000 adds "client in
// control". Safety-circuit bytes: element codes 2 1 13 7 11 14 6 15 12 63 in
// answer order, OR 0xC0 while every element so far is closed, the first open
// one plain, later ones OR 0x40.
void TestNrpServer::goldenFrames_data()
{
    QTest::addColumn<bool>("control");
    QTest::addColumn<int>("safetyBits"); // -1: left alone
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("STATE idle") << false << -1 << hex("06 01 00 00")
                                << hex("06 81 00 00 01 00 00 00");
    QTest::newRow("STATE in control")
            << true << -1 << hex("06 01 00 00") << hex("06 81 00 00 01 80 00 00");
    QTest::newRow("STATE with a payload")
            << false << -1 << hex("06 01 01 00 aa") << hex("06 81 02 00 01 00 00 00");
    QTest::newRow("GET_LOG") << false << -1 << hex("04 03 00 00") << hex("04 83 00 00 01 00 00 00");
    QTest::newRow("unknown key 3,30")
            << false << -1 << hex("1e 03 00 00") << hex("1e 83 01 00 01 00 00 00");
    QTest::newRow("REQUEST_CONTROL")
            << false << -1 << hex("07 01 00 00") << hex("07 81 00 00 01 80 00 00");
    QTest::newRow("RELEASE_CONTROL with a payload")
            << true << -1 << hex("08 01 01 00 00") << hex("08 81 02 00 01 00 00 00");
    QTest::newRow("START_TEST without control")
            << false << -1 << hex("04 01 00 00") << hex("04 81 04 00 01 00 00 00");
    QTest::newRow("CONTROL_CHALLENGE without key")
            << false << -1 << hex("09 01 00 00") << hex("09 81 01 00 01 00 00 00");
    QTest::newRow("SAFETYCIRCUIT_STATE all closed")
            << false << 0x3FF << hex("03 01 00 00")
            << hex("03 81 00 00 01 00 0b 00 c0 c2 c1 cd c7 cb ce c6 cf cc ff");
    QTest::newRow("SAFETYCIRCUIT_STATE HvOn open")
            << false << 0x1FF << hex("03 01 00 00")
            << hex("03 81 00 00 01 00 0b 00 c0 c2 c1 cd c7 cb ce c6 cf cc 3f");
    QTest::newRow("SAFETYCIRCUIT_STATE EmergencyOff open")
            << false << 0x3FD << hex("03 01 00 00")
            << hex("03 81 00 00 01 00 0b 00 00 c2 01 4d 47 4b 4e 46 4f 4c 7f");
    // These three change state or hand out a file: only for the client in control.
    QTest::newRow("SET_COMTIMEOUT 99 ms")
            << true << -1 << hex("0b 03 04 00 63 00 00 00") << hex("0b 83 03 00 01 80 00 00");
    QTest::newRow("GET_EXPORTSTATE")
            << true << -1 << hex("00 02 00 00") << hex("00 82 00 00 01 80 02 00 00 00");
    QTest::newRow("MODIFY_VOLTAGE 0 in Idle")
            << true << -1 << hex("0a 03 04 00 00 00 00 00") << hex("0a 83 00 00 01 80 00 00");
    QTest::newRow("TEST_RESULT none")
            << true << -1 << hex("02 03 00 00") << hex("02 83 00 00 01 80 02 00 00 00");
    QTest::newRow("TEST_RESULT without control")
            << false << -1 << hex("02 03 00 00") << hex("02 83 04 00 01 00 00 00");
    // An answer frame from the client: the error frame 00 80, acknowledge 9,
    // the rejected header in the status field, no payload.
    QTest::newRow("answer frame from the client")
            << false << -1 << hex("06 81 00 00 01 00 00 00") << hex("00 80 09 00 06 81 00 00");
}

void TestNrpServer::goldenFrames()
{
    QFETCH(bool, control);
    QFETCH(int, safetyBits);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);

    NrpServerRig rig;
    if (safetyBits >= 0)
        rig.dm().setSafetyCircuitState(safetyBits);
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));
    if (control)
        QVERIFY(rig.takeControl(client));

    QVERIFY(client.send(request));
    QCOMPARE(client.takeBytes(answer.size()).toHex(' '), answer.toHex(' '));
    client.receiveFor(50); // nothing more follows
    QCOMPARE(client.pendingBytes(), 0);
}

void TestNrpServer::rechunkedStreamGivesSameAnswers()
{
    NrpServerRig rig;
    NrpTestClient first;
    QVERIFY(rig.connectIdle(first));

    // Reading commands only, so every run sees the same device.
    QByteArray stream;
    for (int i = 0; i < 4; ++i) {
        stream += NrpTestClient::request(1, 6);
        stream += NrpTestClient::request(1, 3);
        stream += NrpTestClient::request(2, 0);
        stream += NrpTestClient::request(1, 1);
        stream += NrpTestClient::request(3, 30, QByteArray(300, char(i)));
        stream += NrpTestClient::request(1, 6, QByteArray(1, 'x'));
        stream += NrpTestClient::request(3, 12);
        stream += NrpTestClient::request(3, 18);
    }
    QVERIFY(first.send(stream));
    QList<NrpAnswer> reference;
    for (int i = 0; i < 32; ++i) {
        NrpAnswer answer;
        QVERIFY(first.takeAnswer(&answer));
        reference << answer;
    }
    QByteArray referenceBytes;
    for (const NrpAnswer &a : reference)
        referenceBytes += a.raw;
    QCOMPARE(reference.at(4).ack, 1); // the unknown key
    QCOMPARE(reference.at(5).ack, 2); // STATE with a payload
    first.socket().disconnectFromHost();
    QVERIFY(first.waitClosed());

    QRandomGenerator random(2501);
    for (int run = 0; run < 12; ++run) {
        // The server lets go of the last client a moment after that one sees
        // its close, and refuses a new one until then: connect until a STATE
        // is answered.
        std::unique_ptr<NrpTestClient> accepted;
        QVERIFY(QTest::qWaitFor(
                [&] {
                    accepted = std::make_unique<NrpTestClient>();
                    return accepted->connectTo(rig.server()->serverPort()) &&
                           accepted->call(1, 6, QByteArray(), 2000).ack == 0;
                },
                30000));
        NrpTestClient &client = *accepted;
        int pos = 0;
        while (pos < stream.size()) {
            const int size = qMin(stream.size() - pos, 1 + int(random.bounded(40)));
            QVERIFY(client.send(stream.mid(pos, size)));
            pos += size;
            if (random.bounded(3) == 0)
                client.receiveFor(2); // let the chunk travel alone
        }
        const QByteArray received = client.takeBytes(referenceBytes.size());
        QCOMPARE(received.toHex(' '), referenceBytes.toHex(' '));
        client.socket().disconnectFromHost();
        QVERIFY(client.waitClosed());
    }
}

void TestNrpServer::controlGate_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    // In control: 1 passes the gate (any answer but ILLEGAL), 0 may be
    // refused for its own reasons, -1 not sent (it would act on the host).
    QTest::addColumn<int>("inControl");

    QTest::newRow("RESET") << 1 << 2 << hex("00 00") << 1;
    QTest::newRow("START_TEST") << 1 << 4 << QByteArray() << 1;
    QTest::newRow("STOP_TEST") << 1 << 5 << hex("02") << 1;
    QTest::newRow("GET_EXPORTSTATE") << 2 << 0 << QByteArray() << 1;
    QTest::newRow("INIT_EXPORT") << 2 << 1 << hex("02 00") << 1;
    QTest::newRow("GET_EXPORT_FILESIZE") << 2 << 2 << QByteArray() << 0;
    QTest::newRow("SEND_EXPORT") << 2 << 3 << QByteArray() << 0;
    QTest::newRow("SET_DATETIME") << 2 << 4 << hex("d0 07 01 01 00 00 00") << -1;
    QTest::newRow("TEST_SETUP") << 3 << 0 << QByteArray(13, '\0') << 0;
    QTest::newRow("TEST_RESULT") << 3 << 2 << QByteArray() << 1;
    QTest::newRow("SET_CALIBRATION") << 3 << 6 << hex("01 00 02 00") << 1;
    QTest::newRow("INIT_UPDATE") << 3 << 8 << hex("10 00 00 00 00 00 00 00 06 00 01 00") << 1;
    QTest::newRow("SEND_UPDATE") << 3 << 9 << hex("00 01 02") << 0;
    QTest::newRow("MODIFY_VOLTAGE") << 3 << 10 << hex("e8 03 00 00") << 0;
    QTest::newRow("SET_COMTIMEOUT") << 3 << 11 << hex("10 27 00 00") << 1;
    QTest::newRow("SET_TESTSETTINGS") << 3 << 13 << pset({{20, hex("07 00")}}) << 1;
    QTest::newRow("SET_CALIBRATIONVALUES")
            << 3 << 15 << pset({{61, hex("01 00 00 00 00 00 00 00")}}) << 1;
    QTest::newRow("GET_TESTRESULTINFO") << 3 << 17 << QByteArray() << 1;
    QTest::newRow("SET_DEVSETTINGS") << 3 << 19 << pset({{84, hex("02")}}) << 1;
    QTest::newRow("DAC_SHOT") << 3 << 21 << QByteArray() << 0;
    QTest::newRow("SET_SERIALNUMBER") << 3 << 22 << QByteArray("12345") << 1;
    QTest::newRow("INIT_FILE_EXPORT") << 3 << 29 << QByteArray("L") + QByteArray(21, '\0') << 1;
}

// A client that does not hold control reads, but changes nothing and is
// handed nothing: one that never had control, one that gave it back, and the
// next one after a link in control was lost.
// START_TEST runs a test only in a selected mode and with settings the
// client had accepted: without a mode, and after a refused set-up (nothing
// of it applied), it is refused (ILLEGAL) and nothing is started.
void TestNrpServer::startNeedsAModeAndAcceptedSettings()
{
    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    QCOMPARE(int(rig.dm().getOperatingMode()), 0);
    QCOMPARE(client.call(1, 4).ack, 4);

    rig.fixture.ensureMode();
    const QPair<int, int> volts = rig.dm().getModeVoltageLimits(rig.dm().getOperatingMode());
    NrpParameterSet tooHigh;
    nrpSetValue(tooHigh, 1, qint32(volts.second + 1000000));
    QCOMPARE(client.call(3, 13, tooHigh.serialize()).ack, 3);
    QCOMPARE(client.call(1, 4).ack, 4);
    client.receiveFor(200); // a start would be on its way by now
    QVERIFY(!rig.handler.actions.contains(QStringLiteral("/StartMode")));

    NrpParameterSet inRange;
    nrpSetValue(inRange, 1, qint32((volts.first + volts.second) / 2 / 1000 * 1000));
    QCOMPARE(client.call(3, 13, inRange.serialize()).ack, 0);
    QVERIFY(client.waitStateCode(1));
    QCOMPARE(client.call(1, 4).ack, 0);
    QVERIFY(client.waitFor(
            [&] { return rig.handler.actions.contains(QStringLiteral("/StartMode")); }, 20000));
}

void TestNrpServer::controlGate()
{
    QFETCH(int, group);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(int, inControl);

    NrpServerRig rig;
    rig.fixture.ensureMode(); // START_TEST needs a selected mode
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));
    const long panicBefore = rig.dm().configSwitches()->getNRPClosePanicLevel();
    auto refused = [&](NrpTestClient &c, const char *phase) {
        const NrpAnswer answer = c.call(group, command, payload);
        const bool ok =
                answer.ack == 4 && answer.payload.isEmpty() && (answer.status & 0x8000) == 0;
        if (!ok)
            qWarning("%s: ack %d, status %x, %d payload bytes", phase, answer.ack, answer.status,
                     int(answer.payload.size()));
        return ok;
    };

    QVERIFY(refused(client, "without control"));
    QVERIFY(rig.takeControl(client));
    QCOMPARE(client.call(1, 8).ack, 0);
    QVERIFY(refused(client, "after release"));
    QVERIFY(client.waitFor([&] { return !rig.dm().isRemoteControlled(); }, 20000));
    QVERIFY(rig.takeControl(client));
    client.socket().abort();
    NrpTestClient next;
    QVERIFY(next.waitFor([&] { return rig.connect(next) && next.call(1, 6).ack == 0; }, 20000));
    QVERIFY(refused(next, "after link loss"));

    // Nothing was passed on: no action, no event but the control's own, no
    // export or update started. The server's events are posted before its
    // answers, so they are here once an answer is.
    QCOMPARE(next.call(1, 6).status, 0x0001); // no set-up or calibration pending
    QCoreApplication::processEvents();
    QCOMPARE(rig.handler.actions, QStringList());
    QList<eAppEvent> others = rig.events;
    others.removeAll(eAppEvent::RemoteControlled);
    others.removeAll(eAppEvent::LocalControlled);
    QCOMPARE(others, QList<eAppEvent>());
    QCOMPARE(rig.dm().configSwitches()->getNRPClosePanicLevel(), panicBefore);

    if (inControl < 0)
        return;
    QVERIFY(rig.takeControl(next));
    QCOMPARE(next.call(2, 0).payload, hex("00 00"));
    QCOMPARE(next.call(3, 7).payload.left(2), hex("00 00"));
    const NrpAnswer allowed = next.call(group, command, payload);
    QVERIFY(allowed.ack >= 0);
    if (inControl == 1)
        QVERIFY2(allowed.ack != 4, qPrintable(QStringLiteral("ack %1").arg(allowed.ack)));
}

void TestNrpServer::refusals_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("ack");

    const QByteArray none;
    const QByteArray one = hex("00");
    // Wrong lengths.
    QTest::newRow("SET_DATETIME of 6 bytes") << 2 << 4 << QByteArray(6, '\0') << 2;
    QTest::newRow("SET_CALIBRATION of 3 bytes") << 3 << 6 << hex("01 00 02") << 2;
    QTest::newRow("SET_COMTIMEOUT of 5 bytes") << 3 << 11 << hex("e8 03 00 00 00") << 2;
    QTest::newRow("GET_CALIBRATION with a payload") << 3 << 5 << one << 2;
    QTest::newRow("GET_CALIBRATIONVALUES with a payload") << 3 << 14 << one << 2;
    QTest::newRow("SET_CALIBRATIONVALUES empty") << 3 << 15 << none << 2;
    QTest::newRow("SET_DEVSETTINGS empty") << 3 << 19 << none << 2;
    QTest::newRow("SET_SERIALNUMBER empty") << 3 << 22 << none << 2;
    QTest::newRow("GET_SERIALNUMBER with a payload") << 3 << 24 << one << 2;
    QTest::newRow("GET_UPDATESTATE with a payload") << 3 << 7 << one << 2;
    QTest::newRow("SEND_UPDATE empty") << 3 << 9 << none << 2;
    QTest::newRow("GET_EXPORTSTATE with a payload") << 2 << 0 << one << 2;
    QTest::newRow("INIT_EXPORT of 3 bytes") << 2 << 1 << hex("02 00 00") << 2;
    QTest::newRow("SEND_EXPORT with a payload") << 2 << 3 << one << 2;
    QTest::newRow("INIT_FILE_EXPORT empty") << 3 << 29 << none << 2;
    // Values out of range, records of the wrong width.
    QTest::newRow("SET_COMTIMEOUT 100001 ms") << 3 << 11 << hex("a1 86 01 00") << 3;
    QTest::newRow("SET_DEVSETTINGS panic level 3") << 3 << 19 << pset({{84, hex("03")}}) << 3;
    QTest::newRow("SET_DEVSETTINGS panic level of 2 bytes")
            << 3 << 19 << pset({{84, hex("01 00")}}) << 6;
    QTest::newRow("INIT_UPDATE signature of 4097 bytes")
            << 3 << 8 << hex("01 10 00 00 00 00 00 00 09 00 00 01") << 3;
    // Not in this state: the HV unit's parameter 20 is not known yet, so
    // none of its bits can be changed without guessing the others.
    QTest::newRow("SET_DEVSETTINGS key 90, parameter 20 unknown")
            << 3 << 19 << pset({{90, hex("01")}}) << 4;
    QTest::newRow("SET_DEVSETTINGS key 91, parameter 20 unknown")
            << 3 << 19 << pset({{91, hex("01")}}) << 4;
    QTest::newRow("SET_DEVSETTINGS key 92, parameter 20 unknown")
            << 3 << 19 << pset({{92, hex("00")}}) << 4;
    QTest::newRow("SET_DEVSETTINGS key 94, parameter 20 unknown")
            << 3 << 19 << pset({{94, hex("01")}}) << 4;
    QTest::newRow("GET_EXPORT_FILESIZE with nothing ready") << 2 << 2 << none << 4;
    // Values outside the tables of the test set-up.
    QTest::newRow("TEST_SETUP operating mode 999")
            << 3 << 0 << NrpTestClient::testSetup(0, 0, 10, 999) << 4;
    QTest::newRow("SET_TESTSETTINGS operating mode 999")
            << 3 << 13 << pset({{5, hex("e7 03")}}) << 4;
    QTest::newRow("SET_TESTSETTINGS test time 91 min") << 3 << 13 << pset({{3, hex("5b 00")}}) << 3;
    QTest::newRow("SET_TESTSETTINGS burn-current limiter 2")
            << 3 << 13 << pset({{4, hex("02")}}) << 3;
}

// Refused requests of a client in control answer with their code and no
// payload, and leave the device as it was.
void TestNrpServer::refusals()
{
    QFETCH(int, group);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(int, ack);

    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    const long panicBefore = rig.dm().configSwitches()->getNRPClosePanicLevel();
    const qint64 parameter20 = rig.dm().getHVUnitParam(eHVUnitParamType(20));
    const QList<eAppEvent> events = rig.events;
    const QStringList actions = rig.handler.actions;

    const NrpAnswer answer = client.call(group, command, payload);
    QCOMPARE(answer.ack, ack);
    QCOMPARE(answer.payload, QByteArray());

    // Still in control, idle, nothing being written, no transfer started.
    QCOMPARE(client.call(1, 6).status, 0x8001);
    QCOMPARE(client.call(2, 0).payload, hex("00 00"));
    QCOMPARE(client.call(3, 7).payload.left(2), hex("00 00"));
    QCOMPARE(rig.dm().configSwitches()->getNRPClosePanicLevel(), panicBefore);
    QCOMPARE(rig.dm().getHVUnitParam(eHVUnitParamType(20)), parameter20);
    client.receiveFor(100);
    QCOMPARE(rig.events, events);
    QCOMPARE(rig.handler.actions, actions);
}

void TestNrpServer::devSettingsAllOrNothing_data()
{
    // One record of a request that is otherwise valid is replaced (or added);
    // the request sets every writable key away from the rig's start values.
    QTest::addColumn<quint32>("key");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("ack");

    QTest::newRow("all valid, one unknown key") << 200u << hex("01") << 0;
    QTest::newRow("modes of 2 bytes, first key") << 80u << hex("00 00") << 6;
    QTest::newRow("panic level 3") << 84u << hex("03") << 3;
    QTest::newRow("panic level of 2 bytes") << 84u << hex("02 00") << 6;
    QTest::newRow("generator 2") << 88u << hex("02 00 00 00 00 00 00 00") << 3;
    QTest::newRow("generator of 4 bytes") << 88u << hex("01 00 00 00") << 6;
    QTest::newRow("bit of 2 bytes") << 94u << hex("01 00") << 6;
    QTest::newRow("emulation empty, after the bits") << 93u << QByteArray() << 6;
    // Values outside their tables: a switch is 0 or 1, the characteristics
    // are the whole 64-bit value.
    QTest::newRow("emulation 2") << 93u << hex("02") << 3;
    QTest::newRow("emulation 7") << 93u << hex("07") << 3;
    QTest::newRow("emulation 255") << 93u << hex("ff") << 3;
    QTest::newRow("generator 2^32 + 1") << 88u << hex("01 00 00 00 01 00 00 00") << 3;
    QTest::newRow("generator 2^63") << 88u << hex("00 00 00 00 00 00 00 80") << 3;
    QTest::newRow("modes 2") << 80u << hex("02") << 3;
    QTest::newRow("bit 90 = 2") << 90u << hex("02") << 3;
    QTest::newRow("bit 94 = 255") << 94u << hex("ff") << 3;
}

void TestNrpServer::dateTimeOutsideTheCalendar_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::newRow("month 13") << 2030 << 13 << 1 << 12 << 0 << 0;
    QTest::newRow("month 0") << 2030 << 0 << 1 << 12 << 0 << 0;
    QTest::newRow("day 32") << 2030 << 1 << 32 << 12 << 0 << 0;
    QTest::newRow("30 February") << 2030 << 2 << 30 << 12 << 0 << 0;
    QTest::newRow("29 February 2031") << 2031 << 2 << 29 << 12 << 0 << 0;
    QTest::newRow("year 65535") << 65535 << 1 << 1 << 12 << 0 << 0;
    QTest::newRow("year 1999") << 1999 << 12 << 31 << 12 << 0 << 0;
    QTest::newRow("year 2100") << 2100 << 1 << 1 << 12 << 0 << 0;
    QTest::newRow("hour 25") << 2030 << 1 << 1 << 25 << 0 << 0;
    QTest::newRow("minute 60") << 2030 << 1 << 1 << 12 << 60 << 0;
    QTest::newRow("second 60") << 2030 << 1 << 1 << 12 << 0 << 60;
}

// A date or time that does not exist, or lies outside the clock's years, is
// refused and sets no clock; a clock that cannot be set is reported.
void TestNrpServer::dateTimeOutsideTheCalendar()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    auto request = [](int y, int mo, int d, int h, int mi, int s) {
        return NrpTestClient::le16(y) + QByteArray(1, char(mo)) + QByteArray(1, char(d)) +
               QByteArray(1, char(h)) + QByteArray(1, char(mi)) + QByteArray(1, char(s));
    };
    LogCapture::instance().clear();
    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    QCOMPARE(client.call(2, 4, request(year, month, day, hour, minute, second)).ack, 3);
    QVERIFY(!LogCapture::instance().contains(QStringLiteral("/dev/rtc")));
    QVERIFY(!LogCapture::instance().contains(QStringLiteral("real-time clock")));

    // A time that exists goes to the clock; the test's device root has no
    // real-time clock, and that is reported, not answered with OK.
    QCOMPARE(client.call(2, 4, request(2030, 6, 15, 12, 0, 0)).ack, 6);
    QVERIFY(LogCapture::instance().contains(QStringLiteral("The clock could not be set")));
}

// A SET_DEVSETTINGS request is checked whole before any record is applied:
// a refused record anywhere leaves every setting as it was.
void TestNrpServer::devSettingsAllOrNothing()
{
    QFETCH(quint32, key);
    QFETCH(QByteArray, record);
    QFETCH(int, ack);

    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    const eHVUnitParamType vlf = eHVUnitParamType(20);
    rig.dm().setHVUnitParam(vlf, 0x1); // as read from the HV unit
    const QString emulationPath = QStringLiteral("/Device/VLFBoosterEmulation");
    auto emulation = [&] {
        bool value = false;
        rig.fixture.config.getBoolDefault(nullptr, emulationPath, value);
        return value;
    };
    struct Settings
    {
        int allModes;
        long panic;
        long generator;
        qint64 vlf;
        bool emulation;
    };
    auto now = [&] {
        return Settings {rig.dm().testBoost()->getAllModesWithTestBoost(),
                         rig.dm().configSwitches()->getNRPClosePanicLevel(),
                         rig.dm().configSwitches()->getHvGeneratorCharacteristics(),
                         rig.dm().getHVUnitParam(vlf), emulation()};
    };
    const Settings before = now();
    QCOMPARE(before.panic, 0L);
    QCOMPARE(before.generator, 0L);
    QCOMPARE(before.emulation, false);
    QCOMPARE(before.allModes, 0);

    QMap<quint32, QByteArray> records {
            {80, hex("00")}, {84, hex("02")}, {88, hex("01 00 00 00 00 00 00 00")},
            {90, hex("01")}, {91, hex("00")}, {93, hex("01")},
    };
    records.insert(key, record);
    NrpParameterSet request;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        request.set(it.key(), reinterpret_cast<const std::uint8_t *>(it.value().constData()),
                    it.value().size());

    const NrpAnswer answer = client.call(3, 19, request.serialize());
    QCOMPARE(answer.ack, ack);
    const Settings after = now();
    if (ack == 0) {
        NrpParameterSet unknown;
        unknown.setFlag(200);
        QCOMPARE(answer.payload, unknown.serialize());
        QCOMPARE(after.allModes, 1);
        QCOMPARE(after.panic, 2L);
        QCOMPARE(after.generator, 1L);
        QCOMPARE(after.vlf, qint64(0x4));
        QCOMPARE(after.emulation, true);
    } else {
        QCOMPARE(answer.payload, QByteArray());
        QCOMPARE(after.allModes, before.allModes);
        QCOMPARE(after.panic, before.panic);
        QCOMPARE(after.generator, before.generator);
        QCOMPARE(after.vlf, before.vlf);
        QCOMPARE(after.emulation, before.emulation);
    }
}

void TestNrpServer::resultConfirmedOnlyForClientInControl()
{
    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));

    QCOMPARE(client.call(3, 2).ack, 4);
    QCOMPARE(client.call(3, 17).ack, 4);
    QCoreApplication::processEvents();
    QVERIFY(!rig.events.contains(eAppEvent::TestResultConfirmed));

    QVERIFY(rig.takeControl(client));
    QCOMPARE(client.call(3, 2).ack, 0);
    QVERIFY(client.waitFor([&] { return rig.events.contains(eAppEvent::TestResultConfirmed); },
                           20000));

    // Releasing control sends LocalControlled once; a second release sends nothing.
    QCOMPARE(client.call(1, 8).ack, 0);
    QCOMPARE(client.call(1, 8).ack, 0);
    client.receiveFor(100);
    QCOMPARE(rig.events.count(eAppEvent::LocalControlled), 1);
}

void TestNrpServer::keyHandshake()
{
    NrpServerRig rig({{kKey, QStringLiteral("Schlüssel 25")}});
    const QByteArray secret = QStringLiteral("Schlüssel 25").toUtf8();
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));

    QCOMPARE(client.call(1, 7).ack, 4);                      // no MAC: refused
    QCOMPARE(client.call(1, 7, QByteArray(31, 'a')).ack, 2); // short MAC
    QCOMPARE(client.call(1, 7, QByteArray(32, 'a')).ack, 4); // no challenge
    QCOMPARE(client.call(1, 9, QByteArray(1, 'x')).ack, 2);  // challenge takes no payload

    const NrpAnswer first = client.call(1, 9);
    QCOMPARE(first.ack, 0);
    QCOMPARE(first.payload.size(), 16);
    const NrpAnswer second = client.call(1, 9);
    QVERIFY(second.payload != first.payload);
    // Only the newest challenge counts.
    const QByteArray stale =
            QMessageAuthenticationCode::hash(first.payload, secret, QCryptographicHash::Sha256);
    QCOMPARE(client.call(1, 7, stale).ack, 4);
    QCOMPARE(rig.events, QList<eAppEvent>());

    const NrpAnswer third = client.call(1, 9);
    const QByteArray mac =
            QMessageAuthenticationCode::hash(third.payload, secret, QCryptographicHash::Sha256);
    const NrpAnswer granted = client.call(1, 7, mac);
    QCOMPARE(granted.ack, 0);
    QCOMPARE(granted.status, 0x8001);
    QVERIFY(client.waitFor([&] { return rig.events.contains(eAppEvent::RemoteControlled); },
                           20000));
    // In Idle there is no test to stop: no abort, no cancel in the log.
    QVERIFY(!rig.events.contains(eAppEvent::TestAborted));

    // A challenge serves one try: the same MAC again is refused.
    QCOMPARE(client.call(1, 8).ack, 0);
    QVERIFY(rig.waitState(eAppState::Idle));
    QVERIFY(client.waitFor([&] { return !rig.dm().isRemoteControlled(); }, 20000));
    QCOMPARE(client.call(1, 7, mac).ack, 4);

    const QStringList service = [&] {
        QStringList lines;
        for (const LoggingData &r : LogCapture::instance().serviceRecords())
            lines << r.message;
        return lines;
    }();
    QVERIFY(service.contains(QStringLiteral("Remote control granted to 127.0.0.1")));
    QVERIFY(service.contains(QStringLiteral("Remote control released by 127.0.0.1")));
    QVERIFY(service.contains(QStringLiteral("Remote control refused to 127.0.0.1: no key")));
}

void TestNrpServer::threeWrongKeysCloseTheLink()
{
    NrpServerRig rig({{kKey, QStringLiteral("k")}});
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(client.call(1, 9).ack, 0);
        QCOMPARE(client.call(1, 7, QByteArray(32, char(i))).ack, 4);
        QVERIFY(client.isConnected());
    }
    QCOMPARE(client.call(1, 9).ack, 0);
    QCOMPARE(client.call(1, 7, QByteArray(32, 'z')).ack, 4); // answered, then closed
    QVERIFY(client.waitClosed(20000));
    QCOMPARE(rig.events, QList<eAppEvent>());

    // The server keeps listening: the address's connections are answered
    // ILLEGAL while it is refused, and served once its time is over.
    NrpTestClient refused;
    QVERIFY(refused.connectTo(rig.server()->serverPort()));
    QCOMPARE(refused.call(1, 6).ack, 4);
    QVERIFY(refused.waitClosed());
    NrpTestClient next;
    QVERIFY(next.connectAnswered(rig.server()->serverPort(), 20000, 2000));
}

void TestNrpServer::withoutKeyAClientOfTheDeviceMayTakeControl()
{
    LogCapture::instance().clear();
    NrpServerRig rig({{kKey, QString()}});
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));
    QCOMPARE(client.call(1, 9).ack, 1);
    QVERIFY(rig.takeControl(client));
    QCOMPARE(LogCapture::instance().count(QStringLiteral(
                     "No remote-control key configured: control only from the device itself")),
             1);
}

void TestNrpServer::keyAndMacNeverLogged()
{
    LogCapture::instance().clear();
    const QString key = QStringLiteral("very-secret-key-text");
    NrpServerRig rig({{kKey, key}, {QStringLiteral("/Settings/DebugMode"), true}});
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));
    const NrpAnswer challenge = client.call(1, 9);
    const QByteArray mac = QMessageAuthenticationCode::hash(challenge.payload, key.toUtf8(),
                                                            QCryptographicHash::Sha256);
    QCOMPARE(client.call(1, 7, mac).ack, 0);
    QCOMPARE(client.call(1, 6).ack, 0);

    const QStringList lines = LogCapture::instance().entries();
    // The frame log runs (debug mode) but carries no secret.
    QVERIFY(!lines.filter(QStringLiteral("NRPCMD")).isEmpty());
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QString::fromLatin1(mac.toHex())), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(challenge.payload.toHex())), qPrintable(line));
        QVERIFY2(!line.contains(key), qPrintable(line));
    }
}

// With a key set, no client that lacks it gets anything through, whatever
// well-formed requests it sends.
void TestNrpServer::randomClientCausesNoEvent()
{
    NrpServerRig rig({{kKey, QStringLiteral("only the operator knows")}});
    QVERIFY(rig.waitState(eAppState::Idle));
    QSignalSpy stateSpy(&rig.dm(), &DataModell::appStateChanged);
    QRandomGenerator random(25);
    auto client = std::make_unique<NrpTestClient>();
    QVERIFY(rig.connect(*client));
    int answered = 0;
    for (int i = 0; i < 600; ++i) {
        if (!client->isConnected()) {
            client = std::make_unique<NrpTestClient>();
            QVERIFY(client->connectTo(rig.server()->serverPort(), 20000));
        }
        const int group = 1 + int(random.bounded(3));
        const int command = int(random.bounded(32));
        QByteArray payload(int(random.bounded(i % 7 == 0 ? 40 : 14)), '\0');
        for (char &c : payload)
            c = char(random.bounded(256));
        const NrpAnswer answer = client->call(group, command, payload, 20000);
        if (answer.ack >= 0)
            ++answered;
        else
            QVERIFY(client->waitClosed(20000)); // only the wrong-key rule closes
    }
    QVERIFY(answered > 500);
    client->receiveFor(200);
    QCOMPARE(rig.events, QList<eAppEvent>());
    QCOMPARE(rig.handler.actions, QStringList());
    QCOMPARE(stateSpy.count(), 0);
    QVERIFY(!rig.dm().isRemoteControlled());
}

// Parts of a frame do not keep a link: only an answered request restarts the
// communication timer.
void TestNrpServer::tricklingClientClosedAtTimeout()
{
    LogCapture::instance().clear();
    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    QCOMPARE(client.call(3, 11, NrpTestClient::le32(100)).ack, 0);
    // STATE announcing 1000 payload bytes, then the payload a byte at a time.
    QVERIFY(client.send(hex("06 01 e8 03")));
    for (int i = 0; i < 1000 && client.isConnected(); ++i) {
        client.send(QByteArray(1, 'x'));
        client.receiveFor(20);
    }
    QVERIFY(client.waitClosed(20000));
    QCOMPARE(client.pendingBytes(), 0); // closed without an answer
    QCOMPARE(LogCapture::instance().count(QStringLiteral("Communication timeout (> 100 ms)!")), 1);

    // The server listens on.
    NrpTestClient next;
    QVERIFY(next.connectTo(rig.server()->serverPort(), 20000));
    QCOMPARE(next.call(1, 6).ack, 0);
}

void TestNrpServer::secondClientRefused()
{
    LogCapture::instance().clear();
    NrpServerRig rig;
    NrpTestClient first;
    QVERIFY(rig.connectIdle(first));
    QCOMPARE(first.call(1, 6).ack, 0);
    QVERIFY(refusedAtOnce(rig.server()->serverPort()));
    QCOMPARE(first.call(1, 6).ack, 0);
    QTRY_COMPARE_WITH_TIMEOUT(
            serviceCount(QStringLiteral("refused: another client holds the connection")), 1, 10000);
}

void TestNrpServer::firstClientKeepsWorkingAfterRefusal()
{
    LogCapture::instance().clear();
    NrpServerRig rig;
    NrpTestClient first;
    QVERIFY(rig.connectInControl(first));
    QVERIFY(refusedAtOnce(rig.server()->serverPort()));
    QCOMPARE(first.call(1, 6).status, 0x8001);
    QVERIFY(rig.dm().isRemoteControlled());
    QTRY_COMPARE_WITH_TIMEOUT(serviceCount(QStringLiteral("refused: another client has control")),
                              1, 10000);
}

// The device becomes idle once at start. A listen that fails then (the
// port held by another program) is tried again while it stays idle, and a
// server that does not listen by its deadline says why in the service log.
void TestNrpServer::portHeldAtStartListenedLater()
{
    LogCapture::instance().clear();
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    NrpServerRig rig({{QStringLiteral("/Settings/NRPPort"), int(port)}},
                     [](NRPServer::Options &options) {
                         options.listenRetryMs = 20;
                         options.listenDeadlineMs = 200;
                     });
    QVERIFY(rig.waitState(eAppState::Idle));
    const QString failure = QStringLiteral("unable to listen on port %1").arg(port);
    QVERIFY(WAIT_FOR(serviceCount(QStringLiteral("Remote control not listening 0.2 s after the "
                                                 "start: ") +
                                  failure) == 1,
                     20000));
    QCOMPARE(serviceCount(QStringLiteral("Remote control ") + failure), 1);
    QVERIFY(!rig.server()->isListening());

    holder.close();
    QVERIFY(rig.waitListening());
    QCOMPARE(rig.server()->serverPort(), port);
    QCOMPARE(rig.dm().getAppState(), eAppState::Idle);
    QVERIFY(WAIT_FOR(
            serviceCount(QStringLiteral("Remote control listening on port %1 after").arg(port)) ==
                    1,
            20000));
    NrpTestClient client;
    QVERIFY(client.connectTo(port));
    QCOMPARE(client.call(1, 6).ack, 0);
}

// Ready (1) tells a client that it may start and its operator that the
// cable may be touched: while the device holds the cable charged, or the link
// has not confirmed HV off, an idle device still shows its finished test (9),
// and START_TEST is refused with what is missing in the log.
void TestNrpServer::readyOnlyWithTheCableDischarged_data()
{
    QTest::addColumn<bool>("cableCharged");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cable charged") << true << "the cable is not known to be discharged";
    QTest::newRow("HV off not confirmed") << false << "HV off not confirmed by the HV unit";
}

void TestNrpServer::readyOnlyWithTheCableDischarged()
{
    QFETCH(bool, cableCharged);
    QFETCH(QString, reason);
    NrpServerRig rig;
    rig.fixture.enter(16, {16}); // a start needs a mode
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    QCOMPARE(client.call(1, 6).status, 0x8001);
    const stHVUnitState confirmed = rig.dm().hvUnitStateHolder()->getHVUnitState();
    if (cableCharged) {
        rig.dm().setCableDischarged(false);
    } else {
        stHVUnitState doubted = confirmed;
        doubted.hvOffConfirmed = false;
        rig.dm().setHVUnitState(doubted);
    }
    QCOMPARE(client.call(1, 6).status, 0x8009);
    LogCapture::instance().clear();
    const NrpAnswer refused = client.call(1, 4);
    QCOMPARE(refused.ack, 4);
    QCOMPARE(refused.status, 0x8009);
    QVERIFY2(LogCapture::instance().contains(QStringLiteral("Start of test (remote) refused: ") +
                                             reason),
             qPrintable(LogCapture::instance().entries().join(QLatin1Char('\n'))));
    QCOMPARE(rig.dm().getAppState(), eAppState::Idle);
    rig.dm().setCableDischarged(true);
    rig.dm().setHVUnitState(confirmed);
    QCOMPARE(client.call(1, 6).status, 0x8001);
}

void TestNrpServer::clientRefusedWhileTestRuns()
{
    LogCapture::instance().clear();
    NrpServerRig rig;
    auto watcher = std::make_unique<NrpTestClient>();
    QVERIFY(rig.connectIdle(*watcher));
    rig.runTest();
    // The server knows of the test once its status word says so (asking keeps the link alive).
    QVERIFY(watcher->waitFor([&] { return (watcher->call(1, 6).status & 0x3FFF) == 8; }, 60000));
    QCOMPARE(rig.dm().getAppState(), eAppState::TestRunning);
    // The watcher held no control: its leaving ends nothing, and the next
    // client finds the test still running.
    watcher.reset();
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::instance().contains(
                                     QStringLiteral("closed without control: the test goes on")),
                             20000);
    QVERIFY(!rig.events.contains(eAppEvent::TestAborted));

    QVERIFY(refusedAtOnce(rig.server()->serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(serviceCount(QStringLiteral("refused: the device is not idle")), 1,
                              10000);
}

void TestNrpServer::periodicRecordsHandedOutOnce()
{
    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectIdle(client));
    rig.runTest();
    // Asking keeps the link alive while the test starts.
    QVERIFY(client.waitFor([&] { return (client.call(1, 6).status & 0x3FFF) == 8; }, 60000));

    stMeasurementValues sample;
    sample.elapsedTime = 1500;
    sample.voltage = 12000;
    sample.current = 345;
    rig.dm().addMeasurementValues(sample);
    stPeriodicMeasurementValues record;
    record.voltage = 11000;
    record.current = 300;
    record.time = 2000;
    rig.dm().getTestData()->addPeriodicMeasurementValues(record);

    const NrpAnswer first = client.call(3, 3);
    QCOMPARE(first.ack, 0);
    QCOMPARE(first.payload.size(), 36);
    QCOMPARE(qFromLittleEndian<qint32>(first.payload.constData() + 4), 12000);
    QCOMPARE(qFromLittleEndian<qint32>(first.payload.constData() + 8), 11000);
    QCOMPARE(qFromLittleEndian<qint64>(first.payload.constData() + 20), qint64(300));
    QCOMPARE(first.payload.right(4), QByteArray(4, '\0'));
    const NrpAnswer second = client.call(3, 3);
    QCOMPARE(qFromLittleEndian<qint32>(second.payload.constData() + 8), 0);
    QCOMPARE(qFromLittleEndian<quint32>(second.payload.constData() + 28), 1000000000u);

    // The other command shares the cursor: the next record goes to whoever asks first.
    record.voltage = 11100;
    rig.dm().getTestData()->addPeriodicMeasurementValues(record);
    const NrpParameterSet values(client.call(3, 16).payload);
    qint32 voltage = 0;
    QVERIFY(nrpGetValue(values, 25, voltage));
    QCOMPARE(voltage, 11100);
    const NrpParameterSet again(client.call(3, 16).payload);
    QVERIFY(!again.contains(25));
    QVERIFY(again.contains(22));
}

void TestNrpServer::resetHandshake()
{
    NrpServerRig rig;
    NrpTestClient client;
    QVERIFY(rig.connectInControl(client));
    const NrpAnswer one = client.call(1, 2, NrpTestClient::le16(0));
    QCOMPARE(one.ack, 0);
    QVERIFY(qFromLittleEndian<quint16>(one.payload.constData()) != 0);
    // A wrong echo ends the handshake; the next request starts over.
    QCOMPARE(client.call(1, 2,
                         NrpTestClient::le16(qFromLittleEndian<quint16>(one.payload.constData()) ^
                                             1))
                     .ack,
             4);
    const NrpAnswer restart = client.call(1, 2, NrpTestClient::le16(7));
    QCOMPARE(restart.ack, 0);
    QCOMPARE(restart.payload.size(), 2);
    // Challenges are never 0, so a client's echo of 0 always means "start over".
    for (int i = 0; i < 50; ++i) {
        const NrpAnswer a = client.call(1, 2, NrpTestClient::le16(0));
        QVERIFY(qFromLittleEndian<quint16>(a.payload.constData()) != 0);
    }
    QCOMPARE(client.call(1, 2, QByteArray(3, '\0')).ack, 2);
}

QTEST_GUILESS_MAIN(TestNrpServer)
#include "tst_nrpserver.moc"
