// Whole remote sessions against the real data model: a test run steered from
// the client, the loss of the link at each panic level, a remote update,
// exports with their path checks, and the shutdown with a client in control.

#include "ConfigfileManager.h"
#include "DeviceHardware.h"
#include "GlobalFuncs.h"
#include "LanguageManager.h"
#include "NrpFileRecord.h"
#include "NrpParameterSet.h"
#include "NrpServerRig.h"
#include "NrpValueMapping.h"
#include "RecordingMaintenanceGUI.h"
#include "SystemHelpers.h"
#include "TPOF.h"
#include "UpdateManagerVLF.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>

namespace {

using Client = NrpTestClient;

QList<NrpFileRecord> listingRecords(const QByteArray &bytes)
{
    QList<NrpFileRecord> records;
    int offset = 0;
    while (offset < bytes.size()) {
        NrpFileRecord record;
        const int used = record.read(bytes, offset);
        if (used <= 0)
            break;
        records << record;
        offset += used;
    }
    return records;
}

} // namespace

class TestNrpServerFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
    }

    void remoteTestRun();
    void linkLoss_data();
    void linkLoss();
    void testGoesOnWhenWatchingClientLeaves();
    void rebootCancelledByNextClient();
    void resetOrdersReboot();
    void remoteUpdate();
    void remoteConfigurationTellsAccessKept_data();
    void remoteConfigurationTellsAccessKept();
    void updateThroughTheUpdateManager_data();
    void updateThroughTheUpdateManager();
    void updateRefusals();
    void measurementFileExport();
    void listings();
    void pathEscapes_data();
    void pathEscapes();
    void configurationAndLogExport();
    void shutdownWithClientInControl();
    void startRefusedBySafetyCircuit_data();
    void startRefusedBySafetyCircuit();
    void startJudgedByTheStateNow_data();
    void startJudgedByTheStateNow();
};

// START_TEST and STATE go by the state the device is in when the server
// answers, not by the last change the server has heard of: the device leaves
// Idle while its announcement has not reached the server (held back here),
// and the start is refused with the state it is in.
void TestNrpServerFlow::startJudgedByTheStateNow_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("code");
    QTest::newRow("HV-unit error") << int(eAppEvent::HVUnitErrorDetected) << 2;
    QTest::newRow("test started at the panel") << int(eAppEvent::StartTest) << 4;
}

void TestNrpServerFlow::startJudgedByTheStateNow()
{
    QFETCH(int, event);
    QFETCH(int, code);
    NrpServerRig rig;
    rig.fixture.enter(16, {16});
    rig.dm().setSafetyCircuitState(0x3F);
    Client client;
    QVERIFY(rig.connectInControl(client));
    QCOMPARE(client.call(1, 6).status & 0x3FFF, 1);

    {
        // The server hears of no change of state from here on.
        const QSignalBlocker unannounced(&rig.dm());
        rig.dm().hvUnitStateHolder()->setHVUnitStateOk(event !=
                                                       int(eAppEvent::HVUnitErrorDetected));
        rig.dm().receiveAppEvent(eAppEvent(event));
        QCOMPARE(nrpStateCode(int(rig.dm().getAppState())), code);

        QCOMPARE(client.call(1, 4).ack, 4);
        QCOMPARE(client.call(1, 6).status & 0x3FFF, code);
    }
    QCoreApplication::processEvents();
    QVERIFY2(!rig.handler.actions.contains(QStringLiteral("/StartMode")),
             qPrintable(rig.handler.actions.join(QLatin1Char(' '))));
}

// START_TEST passes the safety interlock: with the chain open or unreadable
// the client gets ILLEGAL and no start reaches the action handler.
void TestNrpServerFlow::startRefusedBySafetyCircuit_data()
{
    QTest::addColumn<bool>("readError");
    QTest::newRow("chain open") << false;
    QTest::newRow("unreadable") << true;
}

void TestNrpServerFlow::startRefusedBySafetyCircuit()
{
    QFETCH(bool, readError);
    NrpServerRig rig;
    rig.fixture.enter(16, {16});
    std::atomic<int> starts {0};
    rig.handler.onAction = [&starts](const QString &action) {
        if (action == QLatin1String("StartMode"))
            ++starts;
    };
    Client client;
    QVERIFY(rig.connectInControl(client));
    if (readError)
        rig.dm().setSafetyCircuitReadError();
    else
        rig.dm().setSafetyCircuitState(0x3F & ~0x4); // HV connector open
    QSignalSpy refused(&rig.dm(), &DataModell::testStartRefused);

    QCOMPARE(client.call(1, 4).ack, 4);
    QCOMPARE(refused.count(), 1);
    // Still idle: a later call is answered the same, and nothing started.
    QCOMPARE(client.call(1, 6).status & 0x3FFF, 1);
    QCOMPARE(starts.load(), 0);
    QCOMPARE(rig.dm().getAppState(), eAppState::Idle);

    rig.dm().setSafetyCircuitState(0x3F);
    QCOMPARE(client.call(1, 4).ack, 0);
    QVERIFY(client.waitFor([&] { return starts.load() == 1; }, 20000));
}

void TestNrpServerFlow::remoteTestRun()
{
    NrpServerRig rig;
    rig.fixture.enter(16, {16});
    // The start goes through the action handler; stops reach the data model directly.
    rig.handler.onAction = [&rig](const QString &action) {
        if (action == QLatin1String("StartMode"))
            rig.dm().receiveAppEvent(eAppEvent::StartTest);
    };
    Client client;
    QVERIFY(rig.connectInControl(client));

    const NrpAnswer params = client.call(1, 1);
    QCOMPARE(params.ack, 0);
    QCOMPARE(params.payload.size(), 23);
    const qint32 vMin = qFromLittleEndian<qint32>(params.payload.constData() + 9);
    const qint32 vMax = qFromLittleEndian<qint32>(params.payload.constData() + 13);
    const quint16 fMin = qFromLittleEndian<quint16>(params.payload.constData() + 17);
    QVERIFY(vMax > vMin);

    // A voltage above the mode's limit is refused and nothing stays pending.
    auto setup = [&](qint32 voltage, quint16 minutes) {
        return Client::testSetup(voltage, fMin, minutes, 1);
    };
    QCOMPARE(client.call(3, 0, setup(vMax + 1, 15)).ack, 3);
    QCOMPARE(client.call(1, 6).status & 0x3FFF, 1);
    QCOMPARE(client.call(3, 0, setup(vMax, 12).left(12)).ack, 2);

    const qint32 voltage = vMin + (vMax - vMin) / 2;
    QCOMPARE(client.call(3, 0, setup(voltage, 15)).ack, 0);
    QVERIFY(client.waitFor([&] { return (client.call(1, 6).status & 0x3FFF) == 1; }, 20000));
    QCOMPARE(int(rig.dm().settingsView()->getVoltage()), voltage);
    QCOMPARE(int(rig.dm().settingsView()->getTestTimeMinutes()), 15);
    const NrpAnswer state = client.call(3, 1);
    QCOMPARE(state.payload.size(), 33);
    QCOMPARE(qFromLittleEndian<qint32>(state.payload.constData()), voltage);
    QCOMPARE(qFromLittleEndian<quint16>(state.payload.constData() + 30), quint16(1));

    // The answer comes before the start; the handler then starts the test.
    QCOMPARE(client.call(1, 4).ack, 0);
    QVERIFY(rig.waitState(eAppState::InitTest));
    rig.fixture.send({eAppEvent::TestInitSuccess, eAppEvent::GotHVFree,
                      eAppEvent::ExtEmergOffClosed, eAppEvent::HVOn, eAppEvent::HVActive,
                      eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified,
                      eAppEvent::TestRun});
    QVERIFY(rig.waitState(eAppState::TestRunning));
    QVERIFY(client.waitFor([&] { return client.call(1, 6).status == 0x8008; }, 20000));
    QCOMPARE(client.call(1, 7).ack, 4); // no second grant while a test runs

    stMeasurementValues sample;
    sample.elapsedTime = 4000;
    sample.voltage = voltage;
    sample.current = 1234;
    rig.dm().addMeasurementValues(sample);
    stPeriodicMeasurementValues record;
    record.voltage = voltage - 5;
    record.current = 1200;
    record.time = 4000;
    rig.dm().getTestData()->addPeriodicMeasurementValues(record);
    const NrpParameterSet values(client.call(3, 16).payload);
    qint32 v = 0;
    qint64 current = 0;
    QVERIFY(nrpGetValue(values, 22, v));
    QCOMPARE(v, voltage);
    QVERIFY(nrpGetValue(values, 23, current));
    QCOMPARE(current, qint64(1234));
    QVERIFY(nrpGetValue(values, 25, v));
    QCOMPARE(v, voltage - 5);
    QVERIFY(!values.contains(27)); // no tan delta asked for

    // Normal stop; the result read while the test ends is confirmed once it has ended.
    QCOMPARE(client.call(1, 5, QByteArray(1, '\x01')).ack, 0);
    QVERIFY(rig.waitState(eAppState::TestSoftStop));
    QCOMPARE(client.call(3, 2).ack, 0);
    QVERIFY(!rig.events.contains(eAppEvent::TestResultConfirmed));
    rig.fixture.send(
            {eAppEvent::SoftStopFinished, eAppEvent::TestFinalized, eAppEvent::HistoryReady});
    // Confirmed by the server once the test has ended, not by the test.
    QVERIFY(client.waitFor([&] { return rig.events.contains(eAppEvent::TestResultConfirmed); },
                           20000));
    QVERIFY(rig.waitState(eAppState::Idle));
    QCOMPARE(rig.events.count(eAppEvent::TestCanceledUser), 1);

    QCOMPARE(client.call(1, 8).ack, 0);
    QVERIFY(client.waitFor([&] { return !rig.dm().isRemoteControlled(); }, 20000));
    QCOMPARE(client.call(1, 6).status, 0x0001);
}

void TestNrpServerFlow::linkLoss_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("programs");
    QTest::newRow("0: control given back") << 0 << QString();
    QTest::newRow("1: network reset")
            << 1 << QStringLiteral("ifconfig eth0 down\nifconfig eth0 up\n");
    QTest::newRow("2: network reset and reboot")
            << 2 << QStringLiteral("ifconfig eth0 down\nifconfig eth0 up\nreboot \n");
}

void TestNrpServerFlow::linkLoss()
{
    QFETCH(int, level);
    QFETCH(QString, programs);
    NrpServerRig rig({{QStringLiteral("/Settings/NRPClosePanicLevel"), level}},
                     [](NRPServer::Options &o) { o.rebootDelayMs = 200; });
    NrpProgramStandIns::install(rig.root);
    LogCapture::instance().clear();
    Client client;
    QVERIFY(rig.connectInControl(client));

    // The client asks for a short time-out and then stays silent.
    QCOMPARE(client.call(3, 11, Client::le32(100)).ack, 0);
    QVERIFY(client.waitClosed(20000));
    QVERIFY(client.waitFor([&] { return rig.events.contains(eAppEvent::LocalControlled); }, 20000));
    QVERIFY(client.waitFor([&] { return !rig.dm().isRemoteControlled(); }, 20000));
    QCOMPARE(LogCapture::instance().count(QStringLiteral("Communication timeout (> 100 ms)!")), 1);
    // The programs run one after the other in the server's thread: wait for all.
    client.waitFor([&] { return NrpProgramStandIns::programs(rig.root).size() >= programs.size(); },
                   20000);
    client.receiveFor(500); // nothing further follows
    QCOMPARE(NrpProgramStandIns::programs(rig.root), programs);
    QCOMPARE(LogCapture::instance().count(QStringLiteral("Preparing reboot in 0s")),
             level == 2 ? 1 : 0);

    // The server listens on.
    Client next;
    QVERIFY(next.connectTo(rig.server()->serverPort()));
    QCOMPARE(next.call(1, 6).ack, 0);
}

// A peer that holds the link without control has no test to end: when it
// hangs up while the operator's test runs at the panel, no stop goes to the
// unit and no cancel to the data model, the test goes on (the log names the
// link that closed), and nothing of a lost control follows (no network reset,
// no reboot).
void TestNrpServerFlow::testGoesOnWhenWatchingClientLeaves()
{
    std::atomic<int> stops {0};
    NrpServerRig rig({}, [&stops](NRPServer::Options &options) {
        options.stopHV = [&stops](int) { ++stops; };
    });
    NrpProgramStandIns::install(rig.root);
    auto client = std::make_unique<Client>();
    QVERIFY(rig.connectIdle(*client));
    rig.runTest();
    // Asking keeps the link alive while the test starts.
    QVERIFY(client->waitFor([&] { return (client->call(1, 6).status & 0x3FFF) == 8; }, 60000));
    client.reset(); // the link drops; the client never held control
    const QString closed =
            QStringLiteral("Remote link of 127.0.0.1 closed without control: the test goes on");
    QVERIFY(WaitFor::until(
            "the server closed the link",
            [&closed] { return LogCapture::instance().contains(closed); }, 20000));
    QCOMPARE(stops.load(), 0);
    QVERIFY(!rig.events.contains(eAppEvent::TestAborted));
    QVERIFY(!rig.events.contains(eAppEvent::LocalControlled));
    QCOMPARE(rig.dm().getAppState(), eAppState::TestRunning);
    QCOMPARE(rig.dm().getTestResult(), 0);
    QCOMPARE(NrpProgramStandIns::programs(rig.root), QString());
}

void TestNrpServerFlow::rebootCancelledByNextClient()
{
    NrpServerRig rig({{QStringLiteral("/Settings/NRPClosePanicLevel"), 2}},
                     [](NRPServer::Options &o) { o.rebootDelayMs = 600000; });
    NrpProgramStandIns::install(rig.root);
    LogCapture::instance().clear();
    {
        Client client;
        QVERIFY(rig.connectInControl(client));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
            LogCapture::instance().count(QStringLiteral("Preparing reboot in 600s")) == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dm().isRemoteControlled(), 20000);
    Client next;
    QVERIFY(next.connectTo(rig.server()->serverPort()));
    QVERIFY(rig.takeControl(next));
    QCOMPARE(LogCapture::instance().count(QStringLiteral("Reboot aborted by new connection!")), 1);
}

void TestNrpServerFlow::resetOrdersReboot()
{
    NrpServerRig rig({}, [](NRPServer::Options &o) { o.resetWindowMs = 60000; });
    NrpProgramStandIns::install(rig.root);
    Client client;
    QVERIFY(rig.connectInControl(client));
    NrpAnswer step = client.call(1, 2, Client::le16(0));
    QCOMPARE(step.ack, 0);
    step = client.call(1, 2, step.payload);
    QCOMPARE(step.ack, 0);
    QCOMPARE(step.payload.size(), 2);
    step = client.call(1, 2, step.payload);
    QCOMPARE(step.ack, 0);
    QCOMPARE(step.payload, QByteArray());
    QCOMPARE(client.call(1, 2, Client::le16(5)).ack, 4); // ordered: nothing more to answer
    QVERIFY(client.waitFor(
            [&] { return NrpProgramStandIns::programs(rig.root) == QLatin1String("reboot \n"); },
            20000));
}

void TestNrpServerFlow::remoteConfigurationTellsAccessKept_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("state"); // GET_UPDATESTATE once installed
    const QByteArray head = "<config>\n  <key name=\"Settings\">\n"
                            "    <value name=\"NRPClosePanicLevel\" type=\"long\">1</value>\n";
    const QByteArray tail = "  </key>\n</config>\n";
    QTest::newRow("the network switch on: kept, the client told")
            << head + "    <value name=\"NRPNetworkControl\" type=\"bool\">true</value>\n" + tail
            << 3;
    QTest::newRow("another listen address: kept, the client told")
            << head + "    <value name=\"NRPListenAddress\" type=\"string\">0.0.0.0</value>\n" +
                       tail
            << 3;
    QTest::newRow("the device's own listen address: success")
            << head + "    <value name=\"NRPListenAddress\" type=\"string\">127.0.0.1</value>\n" +
                       tail
            << 2;
    QTest::newRow("no access setting: success") << head + tail << 2;
}

// A configuration uploaded with remote access settings of its own is
// installed without them (the device keeps its own), and the client reads
// that from the update state instead of a plain success.
void TestNrpServerFlow::remoteConfigurationTellsAccessKept()
{
    QFETCH(QByteArray, file);
    QFETCH(int, state);
    LogCapture::instance().clear();
    NrpServerRig rig;
    Client client;
    QVERIFY(rig.connectInControl(client));
    QCOMPARE(client.call(3, 8,
                         Client::le32(file.size()) + Client::le32(0) + Client::le16(8) +
                                 QByteArray("\x00\x05", 2))
                     .ack,
             0);
    QCOMPARE(client.call(3, 9, file).ack, 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.handler.updates.size(), 1, 20000);
    QCOMPARE(rig.handler.updates.first().second, 11);
    emit rig.handler.updateFinished(0);
    QVERIFY(client.waitFor([&] { return client.call(3, 7).payload.left(2) == Client::le16(state); },
                           20000));
    QVERIFY(LogCapture::instance().sync());
    int rows = 0;
    for (const LoggingData &row : LogCapture::instance().serviceRecords())
        rows += row.message.contains(QStringLiteral("kept its own remote access settings")) ? 1 : 0;
    QCOMPARE(rows, state == 3 ? 1 : 0);
}

void TestNrpServerFlow::remoteUpdate()
{
    const NrpUpdateKey key;
    NrpServerRig rig({}, [&](NRPServer::Options &options) { options.updateKeyPath = key.path; });
    Client client;
    QVERIFY(rig.connectInControl(client));

    QByteArray image(3000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    // Configuration file (image type 8), CRC 0: the device computes it.
    QVERIFY(key.sendSignature(client, image));
    QCOMPARE(client.call(3, 8,
                         Client::le32(image.size()) + Client::le32(0) + Client::le16(8) +
                                 QByteArray("\x00\x05", 2))
                     .ack,
             0);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(client.call(3, 9, image.mid(i * 1000, 1000)).ack, 0);
        if (i < 2)
            QCOMPARE(rig.handler.updates.size(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.handler.updates.size(), 1, 20000);
    const QString file = rig.handler.updates.first().first;
    QCOMPARE(rig.handler.updates.first().second, 11);
    QCOMPARE(rig.handler.updateVersions.first(), QStringLiteral("0.05"));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), image);
    QFile crc(QFileInfo(file).absolutePath() + QStringLiteral("/NRPUpdate.crc"));
    QVERIFY(crc.open(QIODevice::ReadOnly));
    QCOMPARE(crc.readAll(),
             QByteArray::number(crc32Update(image.constData(), image.size(), 0), 16));
    crc.close();

    // While the update runs a new one is refused.
    QCOMPARE(client.call(3, 7).payload.left(2), Client::le16(1));
    QCOMPARE(client.call(3, 8,
                         Client::le32(10) + Client::le32(0) + Client::le16(8) +
                                 QByteArray("\x00\x05", 2))
                     .ack,
             5);
    emit rig.handler.updateFinished(0);
    QVERIFY(client.waitFor([&] { return client.call(3, 7).payload.left(2) == Client::le16(2); },
                           20000));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(crc.fileName()));

    // A build number travels with bit 7 of the first version byte.
    QVERIFY(key.sendSignature(client, "abcd"));
    QCOMPARE(client.call(3, 8,
                         Client::le32(4) + Client::le32(0x1234) + Client::le16(8) +
                                 QByteArray("\x81\x2c", 2))
                     .ack,
             0);
    QCOMPARE(client.call(3, 9, "abcd").ack, 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.handler.updates.size(), 2, 20000);
    QCOMPARE(rig.handler.updateVersions.last(), QStringLiteral("0.300"));
}

void TestNrpServerFlow::updateThroughTheUpdateManager_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<quint32>("crc"); // announced; 0: the device computes it
    QTest::addColumn<int>("updateState");
    QTest::addColumn<QString>("logged");

    const QByteArray unknown = "<!DOCTYPE XML-Configuration>\n<config>\n  <key name=\"General\">\n"
                               "    <value name=\"Marker\" type=\"string\">remote</value>\n"
                               "  </key>\n</config>\n";
    const QByteArray config = QByteArray(unknown).replace(
            "  </key>", "    <value name=\"StealthBoot\" type=\"bool\">false</value>\n  </key>");
    QTest::newRow("configuration installed")
            << config << 0u << 2
            << "Update of RemoteUpdate from version 0.0 to version 0.05 completed!";
    // A refusal is no failure of the flash: state 10, and the reason in the
    // service log, which the client reads in the log report.
    QTest::newRow("configuration refused")
            << QByteArray("<config/>") << 0u << 10 << "refused: no named key";
    // Installed, the device would start on defaults.
    QTest::newRow("configuration of unknown settings refused")
            << unknown << 0u << 10 << "refused: no setting that the device reads";
    QTest::newRow("checksum differs") << config << 0x1234u << 4 << QString();
}

// A remote configuration update carried out by the real update manager, wired
// as the device's action handler wires it: the package goes to the manager,
// StartUpdate takes the state machine into Updating, the manager installs the
// file there, and its end reaches the state machine and the server.
void TestNrpServerFlow::updateThroughTheUpdateManager()
{
    QFETCH(QByteArray, content);
    QFETCH(quint32, crc);
    QFETCH(int, updateState);
    QFETCH(QString, logged);

    const NrpUpdateKey key;
    NrpServerRig rig({}, [&](NRPServer::Options &options) { options.updateKeyPath = key.path; });
    const QByteArray live = "<config><key name=\"General\"/></config>\n";
    QVERIFY(rig.root.writeFile(QStringLiteral("/appdata/config/") +
                                       QCoreApplication::applicationName() +
                                       QStringLiteral(".cfg.xml"),
                               live));
    TPOF link(rig.dm().hvLinkModel()); // no line: a configuration update never uses it
    LanguageManager languages(false);
    RecordingMaintenanceGUI gui;
    // The update manager as the application composes it: the data model's
    // states to the manager, its ends to the data model.
    DeviceHardware hardware(&rig.dm(), &link);
    UpdateManagerVLF &manager = *hardware.createUpdateManager(&languages);
    manager.setGUI(&gui);
    manager.setSignature(PackageSignature(key.path));
    QList<updatePackage> packages;
    rig.handler.onUpdate = [&](const updatePackage &package) {
        packages << package;
        manager.setUpdatePackage(package);
        rig.dm().receiveAppEvent(eAppEvent::StartUpdate);
    };
    QObject::connect(&manager, &UpdateManager::updateFinished, &rig.handler,
                     &RecordingActionHandler::updateFinished);
    QSignalSpy states(&rig.dm(), &DataModell::appStateChanged);
    LogCapture::instance().clear();

    Client client;
    QVERIFY(rig.connectInControl(client));
    QVERIFY(key.sendSignature(client, content));
    QCOMPARE(client.call(3, 8,
                         Client::le32(content.size()) + Client::le32(crc) + Client::le16(8) +
                                 QByteArray("\x00\x05", 2))
                     .ack,
             0);
    QCOMPARE(client.call(3, 9, content).ack, 0);
    QVERIFY(client.waitFor(
            [&] {
                return client.call(3, 7).payload.left(2) == Client::le16(updateState) &&
                       rig.dm().getAppState() == eAppState::Idle;
            },
            20000));

    QCOMPARE(packages.size(), 1);
    QCOMPARE(packages.first().name, QStringLiteral("RemoteUpdate"));
    QCOMPARE(packages.first().type, int(updatePackage::TypeDeviceConfig));
    bool updating = false;
    for (const QList<QVariant> &change : qAsConst(states))
        updating = updating || change.at(1).value<eAppState>() == eAppState::Updating;
    QVERIFY(updating);
    QCOMPARE(rig.root.readFile(QStringLiteral("/appdata/config/") +
                               QCoreApplication::applicationName() + QStringLiteral(".cfg.xml")),
             updateState == 2 ? content : live);
    if (!logged.isEmpty())
        QCOMPARE(LogCapture::instance().count(logged), 1);
    QStringList refusals;
    for (const LoggingData &row : LogCapture::instance().serviceRecords()) {
        if (row.message.contains(QStringLiteral("\" refused: ")))
            refusals << row.message;
    }
    QCOMPARE(refusals.size(), updateState == 10 ? 1 : 0);
    if (updateState == 10)
        QVERIFY(refusals.first().startsWith(
                QStringLiteral("Configuration file \"NRPUpdate.img\" ") + logged));
    // The image and its checksum are gone; the client stays in control.
    QVERIFY(!QFile::exists(packages.first().file));
    QVERIFY(!QFile::exists(NRPServer::updateFilePath() + QStringLiteral("/NRPUpdate.crc")));
    // An installed configuration takes effect at the device's next start,
    // which the client's control holds: until then the device is not ready
    // (it stays at its finished state, 9) and refuses START_TEST.
    QCOMPARE(client.call(1, 6).status, updateState == 2 ? 0x8009 : 0x8001);
    QVERIFY(rig.dm().isRemoteControlled());
    if (updateState == 2) {
        rig.fixture.enter(16, {16});
        QSignalSpy refused(&rig.dm(), &DataModell::testStartRefused);
        QCOMPARE(client.call(1, 4).ack, 4);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toInt(), int(StartRefusal::RebootPending));
        QCOMPARE(rig.dm().getAppState(), eAppState::Idle);
    }
}

void TestNrpServerFlow::updateRefusals()
{
    NrpServerRig rig;
    Client client;
    QVERIFY(rig.connectInControl(client));
    auto init = [&](quint32 size, int type, const char *version) {
        return client
                .call(3, 8,
                      Client::le32(size) + Client::le32(0) + Client::le16(type) +
                              QByteArray(version, 2))
                .ack;
    };
    const QString image = NRPServer::updateFilePath() + QStringLiteral("/NRPUpdate.img");

    QCOMPARE(client.call(3, 9, "x").ack, 4); // nothing announced
    QCOMPARE(init(10, 1, "\x00\x01"), 6);    // no such image type
    QCOMPARE(init(10, 5, "\x02\x01"), 3);    // application major 2
    QCOMPARE(init(0, 8, "\x00\x01"), 3);     // empty image
    QCOMPARE(client.call(3, 8, QByteArray(11, '\0')).ack, 2);

    // A chunk past the announced size removes the partial image.
    QCOMPARE(init(10, 8, "\x00\x01"), 0);
    QCOMPARE(client.call(3, 9, QByteArray(8, 'a')).ack, 0);
    QVERIFY(QFile::exists(image));
    QCOMPARE(client.call(3, 9, QByteArray(8, 'b')).ack, 3);
    QVERIFY(!QFile::exists(image));
    QCOMPARE(client.call(3, 9, QByteArray(2, 'b')).ack, 4);

    // A new announcement forgets the last one even when it is refused: for
    // its length, or because the client gave control back.
    QCOMPARE(init(10, 8, "\x00\x01"), 0);
    QCOMPARE(client.call(3, 8, QByteArray(13, '\0')).ack, 2);
    QCOMPARE(client.call(3, 9, "ab").ack, 4);
    QCOMPARE(init(10, 8, "\x00\x01"), 0);
    QCOMPARE(client.call(1, 8).ack, 0);
    QVERIFY(client.waitFor([&] { return !rig.dm().isRemoteControlled(); }, 20000));
    QCOMPARE(init(10, 8, "\x00\x01"), 4);
    QVERIFY(rig.takeControl(client));
    QCOMPARE(client.call(3, 9, "ab").ack, 4);
    QVERIFY(!QFile::exists(image));

    // An update that completes while a test is being set up ends with a failure state.
    QCOMPARE(init(4, 8, "\x00\x01"), 0);
    QCOMPARE(client.call(3, 9, "ab").ack, 0);
    rig.fixture.ensureMode();
    rig.fixture.send({eAppEvent::StartTest});
    QVERIFY(rig.waitState(eAppState::InitTest));
    QVERIFY(client.waitFor([&] { return (client.call(1, 6).status & 0x3FFF) != 1; }, 20000));
    QCOMPARE(client.call(3, 9, "cd").ack, 0);
    QVERIFY(client.waitFor([&] { return client.call(3, 7).payload.left(2) == Client::le16(10); },
                           20000));
    QCOMPARE(rig.handler.updates.size(), 0);
    QVERIFY(!QFile::exists(image));
}

void TestNrpServerFlow::measurementFileExport()
{
    NrpServerRig rig;
    QByteArray content(70000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 31) ^ (i >> 8));
    QVERIFY(rig.root.writeFile(
            QStringLiteral("/mnt/mmc/measurements/20240102/C1-20240102-101500-x.vlf"), content));
    Client client;
    QVERIFY(rig.connectInControl(client));

    QCOMPARE(client.call(3, 29, "F" + Client::fileRecord("C1-20240102-101500-x.vlf", "20240102"))
                     .ack,
             0);
    QVERIFY(client.waitFor([&] { return client.call(2, 0).payload == Client::le16(2); }, 20000));
    QCOMPARE(client.call(2, 2).payload, Client::le32(70000));
    const NrpAnswer first = client.call(2, 3);
    QCOMPARE(first.payload.size(), 65535);
    QCOMPARE(client.call(2, 0).payload, Client::le16(2));
    const NrpAnswer second = client.call(2, 3);
    QCOMPARE(second.payload.size(), 4465);
    QCOMPARE(first.payload + second.payload, content);
    QCOMPARE(client.call(2, 0).payload, Client::le16(3));
    const NrpAnswer third = client.call(2, 3);
    QCOMPARE(third.ack, 6);
    QCOMPARE(client.call(2, 0).payload, Client::le16(4));
}

void TestNrpServerFlow::listings()
{
    NrpServerRig rig;
    const QString base = QStringLiteral("/mnt/mmc/measurements/");
    for (const char *day : {"20240101", "20240102", "20240103"}) {
        for (const char *time : {"080000", "090000", "100000"})
            QVERIFY(rig.root.writeFile(base + QStringLiteral("%1/C-%1-%2-a.vlf").arg(day, time),
                                       "data"));
    }
    QVERIFY(rig.root.writeFile(base + QStringLiteral("20240102/notes.txt"), "x"));
    Client client;
    QVERIFY(rig.connectInControl(client));

    QCOMPARE(client.call(3, 29, "D" + Client::fileRecord("", "")).ack, 0);
    const QList<NrpFileRecord> days = listingRecords(client.fetchExport());
    QCOMPARE(days.size(), 3);
    for (const NrpFileRecord &r : days)
        QCOMPARE(int(r.flag), 1);
    QCOMPARE(days.at(1).directory, QStringLiteral("20240102"));
    QCOMPARE(days.at(1).name, QStringLiteral("C-20240102-080000-a.vlf"));
    QCOMPARE(QDateTime::fromSecsSinceEpoch(days.at(1).time),
             QDateTime(QDate(2024, 1, 2), QTime(0, 0)));

    // Paging: after the second file of a day comes the third.
    QCOMPARE(client.call(3, 29, "L" + Client::fileRecord("C-20240102-090000-a.vlf", "")).ack, 0);
    const QList<NrpFileRecord> page = listingRecords(client.fetchExport());
    QCOMPARE(page.size(), 4);
    QCOMPARE(page.first().name, QStringLiteral("C-20240102-100000-a.vlf"));
    QCOMPARE(page.last().name, QStringLiteral("C-20240103-100000-a.vlf"));

    // One day only, by the record's date.
    const quint32 day3 = quint32(QDateTime(QDate(2024, 1, 3), QTime(12, 0)).toSecsSinceEpoch());
    QCOMPARE(client.call(3, 29, "L" + Client::fileRecord("", "", day3, 1)).ack, 0);
    QCOMPARE(listingRecords(client.fetchExport()).size(), 3);

    // An empty measurement folder gives a listing of size 0.
    QVERIFY(QDir(rig.root.path(base)).removeRecursively());
    QVERIFY(rig.root.mkdir(base));
    QCOMPARE(client.call(3, 29, "L" + Client::fileRecord("", "")).ack, 0);
    QVERIFY(client.waitFor([&] { return client.call(2, 0).payload != Client::le16(1); }, 20000));
    QCOMPARE(client.call(2, 0).payload, Client::le16(2));
    QCOMPARE(client.call(2, 2).payload, Client::le32(0));
}

void TestNrpServerFlow::pathEscapes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("ack");
    QTest::addColumn<int>("exportState");

    QTest::newRow("inside") << "F" + Client::fileRecord("C-20240101-080000-a.vlf", "20240101") << 0
                            << 2;
    QTest::newRow("missing") << "F" + Client::fileRecord("C-20240101-090000-a.vlf", "20240101") << 0
                             << 4;
    QTest::newRow("two steps up") << "F" + Client::fileRecord("outside.vlf", "../..") << 0 << 4;
    QTest::newRow("up inside the name")
            << "F" + Client::fileRecord("../../outside.vlf", "20240101") << 0 << 4;
    QTest::newRow("link out") << "F" + Client::fileRecord("link.vlf", "20240101") << 0 << 4;
    QTest::newRow("a directory") << "F" + Client::fileRecord("", "20240101") << 0 << 4;
    QTest::newRow("absolute name") << "F" + Client::fileRecord("/mnt/outside.vlf", "") << 2 << 0;
    QTest::newRow("absolute directory")
            << "F" + Client::fileRecord("outside.vlf", "/mnt") << 2 << 0;
    QTest::newRow("NUL in the name")
            << "F" + Client::fileRecord(QByteArray("C.vlf\0x", 7), "20240101") << 2 << 0;
    QTest::newRow("record past the request")
            << "F" + Client::fileRecord("C-20240101-080000-a.vlf", "20240101").left(30) << 2 << 0;
    QTest::newRow("name length past the request")
            << QByteArray("F") + Client::le32(1000) + QByteArray("abc") << 2 << 0;
    QTest::newRow("unknown type") << "Q" + Client::fileRecord("x", "") << 4 << 0;
}

void TestNrpServerFlow::pathEscapes()
{
    QFETCH(QByteArray, request);
    QFETCH(int, ack);
    QFETCH(int, exportState);

    NrpServerRig rig;
    QVERIFY(rig.root.writeFile(
            QStringLiteral("/mnt/mmc/measurements/20240101/C-20240101-080000-a.vlf"), "inside"));
    QVERIFY(rig.root.writeFile(QStringLiteral("/mnt/outside.vlf"), "outside"));
    QVERIFY(QFile::link(rig.root.path(QStringLiteral("/mnt/outside.vlf")),
                        rig.root.path(QStringLiteral("/mnt/mmc/measurements/20240101/link.vlf"))));
    Client client;
    QVERIFY(rig.connectInControl(client));

    QCOMPARE(client.call(3, 29, request).ack, ack);
    QVERIFY(client.waitFor([&] { return client.call(2, 0).payload != Client::le16(1); }, 20000));
    QCOMPARE(client.call(2, 0).payload, Client::le16(exportState));
    if (exportState == 2)
        QCOMPARE(client.fetchExport(), QByteArray("inside"));
}

void TestNrpServerFlow::configurationAndLogExport()
{
    NrpServerRig rig;
    const QByteArray config = "<config><Settings/></config>\n";
    QVERIFY(rig.root.writeFile(QStringLiteral("/appdata/config/") +
                                       QCoreApplication::applicationName() +
                                       QStringLiteral(".cfg.xml"),
                               config));
    QString requestedDirectory;
    QObject::connect(&rig.handler, &RecordingActionHandler::exportLogFiles, &rig.handler,
                     [&](const QString &directory, bool withTraces) {
                         requestedDirectory = directory;
                         QVERIFY(!withTraces);
                         QFile report(directory + QLatin1Char('/') + GlobalFuncs::getSystemName() +
                                      QStringLiteral("-report.txt"));
                         QVERIFY(report.open(QIODevice::WriteOnly));
                         report.write("report");
                         report.close();
                         emit rig.handler.SystemLogGenerated(true);
                     });
    Client client;
    QVERIFY(rig.connectInControl(client));

    QCOMPARE(client.call(2, 1, Client::le16(2)).ack, 0);
    QCOMPARE(client.call(2, 1, Client::le16(2)).ack, 4); // still preparing
    QCOMPARE(client.fetchExport(), config);

    QCOMPARE(client.call(2, 1, Client::le16(1)).ack, 0);
    QCOMPARE(client.fetchExport(), QByteArray("report"));
    QCOMPARE(requestedDirectory, NRPServer::exportDirectory());

    QCOMPARE(client.call(2, 1, Client::le16(3)).ack, 3);
    QCOMPARE(client.call(2, 0).payload, Client::le16(4));
    // A late answer of the log export does not finish another export.
    QCOMPARE(client.call(2, 1, Client::le16(2)).ack, 0);
    emit rig.handler.SystemLogGenerated(false);
    QCOMPARE(client.fetchExport(), config);
}

void TestNrpServerFlow::shutdownWithClientInControl()
{
    NrpServerRig rig({{QStringLiteral("/Settings/NRPClosePanicLevel"), 2}});
    NrpProgramStandIns::install(rig.root);
    Client client;
    QVERIFY(rig.connectInControl(client));
    rig.events.clear();

    QVERIFY(rig.host->stop());
    QVERIFY(rig.host->server() == nullptr);
    QVERIFY(client.waitClosed(20000));
    QTRY_VERIFY_WITH_TIMEOUT(rig.events.contains(eAppEvent::LocalControlled) ||
                                     !rig.dm().isRemoteControlled(),
                             20000);
    QVERIFY(!rig.dm().isRemoteControlled());
    QCOMPARE(NrpProgramStandIns::programs(rig.root), QString()); // no panic actions at shutdown
    QVERIFY(rig.host->stop());                                   // a second stop does nothing
}

QTEST_GUILESS_MAIN(TestNrpServerFlow)
#include "tst_nrpserverflow.moc"
