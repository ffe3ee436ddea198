// The demonstration device steered from a remote client over loopback: the
// whole application (emulator, data model, action handler, main window,
// server in its thread) runs offscreen; the client takes control, sets up and
// starts a test, watches it run, fetches its result and its result file and
// gives control back; a client that goes silent during a test loses the link
// at each close panic level; a small configuration update runs to its end;
// a client's test over the panel wherever it stood offers the test's HV off
// and the live phases, and the panel's Start works after the release.
//
// The application is the QApplication, so this program has its own main.

#include "DemoDevice.h"
#include "ChartLabel.h"
#include "KeyOperator.h"
#include "OpModeFunctions.h"
#include "MainWindow.h"
#include "PhaseStateWidget.h"
#include "ResidVoltage.h"
#include "SystemHelpers.h"
#include "NrpParameterSet.h"
#include "NrpTestClient.h"
#include "TestPrepareDlg.h"
#include "WaitFor.h"

#include <QDomDocument>
#include <QLabel>
#include <QListWidget>
#include <QThread>
#include <QtTest>

namespace {

// The values of a configuration file as "<key path>/<name>" -> "<type>:<text>",
// whatever order the attributes were written in.
QMap<QString, QString> configValues(const QByteArray &file)
{
    QMap<QString, QString> values;
    QDomDocument document;
    if (!document.setContent(file))
        return values;
    std::function<void(const QDomElement &, const QString &)> walk = [&](const QDomElement &parent,
                                                                         const QString &path) {
        for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString name = path + QLatin1Char('/') + e.attribute(QStringLiteral("name"));
            if (e.tagName() == QLatin1String("key"))
                walk(e, name);
            else if (e.tagName() == QLatin1String("value"))
                values.insert(name,
                              e.attribute(QStringLiteral("type")) + QLatin1Char(':') + e.text());
        }
    };
    walk(document.documentElement(), QString());
    return values;
}

using Client = NrpTestClient;

// Where the panel stood when a client took control.
enum class Panel { MainWheel, SetUp, Menu };

using namespace DemoDevice;

constexpr int kVlfRect = 16;
constexpr int kNrpVlfRect = 1;

MainWindow *mainWindow()
{
    return IGUI::instance()->getMainWindow();
}

// The notice the main window shows while a client holds control; null when
// none is shown.
QLabel *remoteOverlay()
{
    QLabel *label = mainWindow()->remoteControlLabel();
    return label && label->isVisible() ? label : nullptr;
}

// The notice lies over the chart row, the client's then; the voltage display
// and the phases stay in view for whoever stands at the cable.
bool voltageInView()
{
    MainWindow *window = mainWindow();
    const auto inWindow = [window](const QWidget *widget) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    };
    const QRect notice = inWindow(remoteOverlay());
    return notice.contains(inWindow(window->chartLabel())) && window->residVoltage()->isVisible() &&
           window->phaseState()->isVisible() &&
           !notice.intersects(inWindow(window->residVoltage())) &&
           !notice.intersects(inWindow(window->phaseState()));
}

// What stands in front of the panel: the window with the keyboard and its
// texts (a refusal's message, say).
QString frontTexts()
{
    QWidget *front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    QStringList texts;
    if (front) {
        texts << QString::fromLatin1(front->metaObject()->className());
        for (const QLabel *label : front->findChildren<QLabel *>())
            texts << label->text();
        for (const QListWidget *list : front->findChildren<QListWidget *>()) {
            for (int r = 0; r < list->count(); ++r)
                texts << list->item(r)->text();
        }
    }
    return texts.join(QLatin1String(" | "));
}

} // namespace

Q_DECLARE_METATYPE(Panel)

class TstRemoteDemo : public QObject
{
    Q_OBJECT

    NRPServer *server() const { return env().app->remoteServer(); }

    // Connects and waits for the first answer (a refused client tries again).
    bool connectClient(Client &client)
    {
        const QDeadlineTimer deadline(kWaitMs);
        if (!WAIT_FOR(server()->isListening(), kWaitMs))
            return false;
        if (client.connectAnswered(server()->serverPort(), int(deadline.remainingTime()), 5000))
            return true;
        qWarning("No connection: state %d, remote-controlled %d", int(dm()->getAppState()),
                 int(dm()->isRemoteControlled()));
        return false;
    }

    bool takeControl(Client &client)
    {
        return client.call(1, 7).ack == 0 &&
               client.waitFor([] { return dm()->isRemoteControlled(); }, kWaitMs);
    }

    // A VlfRect test in the middle of the mode's range, set up remotely and
    // applied; the voltage chosen.
    qint32 setUpVlfRect(Client &client, quint16 minutes)
    {
        const QPair<int, int> volts = dm()->getModeVoltageLimits(kVlfRect);
        const QPair<int, int> hertz = dm()->getFrequencyLimits(kVlfRect);
        const qint32 voltage = (volts.first + volts.second) / 2 / 1000 * 1000;
        const NrpAnswer setup = client.call(
                3, 0, Client::testSetup(voltage, quint32(hertz.second), minutes, kNrpVlfRect));
        if (setup.ack != 0)
            return -1;
        // Busy (11) while the set-up waits for the mode; idle (1) once applied.
        if (!client.waitStateCode(1, kWaitMs))
            return -1;
        return voltage;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(waitState(eAppState::Idle));
        QVERIFY(server());
    }

    void remoteCourse();
    void linkLossDuringTest_data();
    void linkLossDuringTest();
    void remoteConfigurationUpdate();
    void stateSeenWhileGuiThreadBusy();
    void clientTestOverThePanel_data();
    void clientTestOverThePanel();
};

void TstRemoteDemo::remoteCourse()
{
    const QStringList filesBefore = cardFiles();
    Client client;
    QVERIFY(connectClient(client));
    QCOMPARE(Client::stateCode(client.call(1, 6).status), 1);

    // The identification the emulator wrote reaches the client.
    const NrpAnswer identity = client.call(1, 0);
    QCOMPARE(identity.payload.size(), 54);
    QCOMPARE(identity.payload.mid(16, 31), QByteArray("VLF Wavor 45kV").leftJustified(31, '\0'));

    QVERIFY(!remoteOverlay());
    QVERIFY(takeControl(client));
    QTRY_VERIFY_WITH_TIMEOUT(remoteOverlay(), kWaitMs);
    QVERIFY(voltageInView());
    keepScreen(QStringLiteral("remote-01-control"));

    const qint32 voltage = setUpVlfRect(client, 1);
    QVERIFY(voltage > 0);
    QCOMPARE(int(dm()->getOperatingMode()), kVlfRect);
    QCOMPARE(int(dm()->settingsView()->getVoltage()), voltage);
    QCOMPARE(int(dm()->settingsView()->getTestTimeMinutes()), 1);
    const NrpAnswer state = client.call(3, 1);
    QCOMPARE(state.payload.size(), 33);
    QCOMPARE(qFromLittleEndian<qint32>(state.payload.constData()), voltage);
    QCOMPARE(qFromLittleEndian<quint16>(state.payload.constData() + 28), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(state.payload.constData() + 30), quint16(kNrpVlfRect));

    // Started by the application's action handler; the emulator plays the
    // HV unit through the preparation into the running test.
    QCOMPARE(client.call(1, 4).ack, 0);
    QVERIFY(client.waitStateCode(8, kWaitMs));
    QCOMPARE(client.call(1, 6).status, 0x8008);
    QVERIFY(remoteOverlay());
    QVERIFY(!IGUI::instance()->getMainWindow()->prepareDlg()->isVisible());

    // Live values of the rectangular wave: the latest sample at plus or
    // minus the test voltage (0 at a crossing), the time counting up, and
    // periodic records at the test voltage.
    qint32 lastTime = -1;
    int samples = 0;
    int periodic = 0;
    QVERIFY(client.waitFor(
            [&] {
                const NrpAnswer values = client.call(3, 16);
                if (values.ack != 0)
                    return true; // the test ended: checked below
                const NrpParameterSet set(values.payload);
                qint32 time = 0, v = 0;
                if (nrpGetValue(set, 21, time) && nrpGetValue(set, 22, v)) {
                    if (time < lastTime || (qAbs(v) != voltage && v != 0))
                        return true;
                    lastTime = time;
                    ++samples;
                }
                qint32 pv = 0;
                if (nrpGetValue(set, 25, pv)) {
                    if (qAbs(pv) != voltage)
                        return true;
                    ++periodic;
                }
                return samples >= 5 && periodic >= 2;
            },
            kWaitMs));
    QVERIFY2(samples >= 5 && periodic >= 2,
             qPrintable(QStringLiteral("%1 samples, %2 periodic").arg(samples).arg(periodic)));
    QVERIFY(lastTime > 0);
    QVERIFY(voltageInView());
    keepScreen(QStringLiteral("remote-02-running"));

    // The test runs its time; the device then holds its result until the
    // client has read it.
    QVERIFY(client.waitFor([&] { return Client::stateCode(client.call(1, 6).status) == 9; },
                           kWaitMs));
    // A test a remote client ran does not go to the stick: the device holds
    // the finished test.
    QVERIFY(waitState(eAppState::TestFinished));
    QCOMPARE(dm()->getTestResult(), 1);
    const NrpAnswer result = client.call(3, 2);
    QCOMPARE(result.ack, 0);
    QCOMPARE(result.payload, Client::le16(1));
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(client.waitStateCode(1, kWaitMs));

    // The result file on the card, fetched whole.
    const QStringList files = cardFiles();
    QCOMPARE(files.size(), filesBefore.size() + 1);
    QString newFile;
    for (const QString &file : files)
        if (!filesBefore.contains(file))
            newFile = file;
    const QFileInfo info(newFile);
    QCOMPARE(client.call(3, 29,
                         "F" + Client::fileRecord(info.fileName().toUtf8(), info.path().toUtf8()))
                     .ack,
             0);
    const QByteArray fetched = client.fetchExport();
    QVERIFY(!fetched.isEmpty());
    QCOMPARE(fetched, env().root->readFile(QStringLiteral("/mnt/mmc/measurements/") + newFile));

    QCOMPARE(client.call(1, 8).ack, 0);
    QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
    QCOMPARE(client.call(1, 6).status, 0x0001);
    QTRY_VERIFY_WITH_TIMEOUT(!remoteOverlay(), kWaitMs);
    QVERIFY(!resultScreen()); // the client has seen the result
    keepScreen(QStringLiteral("remote-03-released"));
}

void TstRemoteDemo::linkLossDuringTest_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("programs");
    QTest::newRow("0: control given back") << 0 << QString();
    QTest::newRow("1: network reset")
            << 1 << QStringLiteral("ifconfig eth0 down\nifconfig eth0 up\n");
    QTest::newRow("2: network reset and reboot")
            << 2 << QStringLiteral("ifconfig eth0 down\nifconfig eth0 up\nreboot \n");
}

// The client sets the close panic level, starts a test and then stays
// silent: the test is aborted, control comes back to the device, and the
// network reset and reboot run as the level says.
void TstRemoteDemo::linkLossDuringTest()
{
    QFETCH(int, level);
    QFETCH(QString, programs);
    env().root->writeFile(QStringLiteral("/programs.log"), QByteArray());
    Client client;
    QVERIFY(connectClient(client));
    QVERIFY(takeControl(client));
    NrpParameterSet panic;
    nrpSetValue(panic, 84, quint8(level));
    QCOMPARE(client.call(3, 19, panic.serialize()).ack, 0);
    QCOMPARE(int(dm()->configSwitches()->getNRPClosePanicLevel()), level);
    QVERIFY(setUpVlfRect(client, 30) > 0);
    QCOMPARE(client.call(1, 4).ack, 0);
    QVERIFY(client.waitStateCode(8, kWaitMs));

    QCOMPARE(client.call(3, 11, Client::le32(100)).ack, 0);
    QVERIFY(client.waitClosed(kWaitMs));
    QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
    // Aborted: the test ends, its result waits for the operator at the
    // device, which admits the next client meanwhile.
    QVERIFY(waitState(eAppState::TestFinished));
    QCOMPARE(dm()->getTestResult(), 2);
    client.waitFor(
            [&] { return NrpProgramStandIns::programs(*env().root).size() >= programs.size(); },
            kWaitMs);
    client.receiveFor(300); // nothing further follows
    QCOMPARE(NrpProgramStandIns::programs(*env().root), programs);
    QVERIFY(confirmResultAtTheDevice());
    QVERIFY(waitState(eAppState::Idle));
}

// A configuration file sent as a remote update: the application's action
// handler hands it to the device's update manager, the device passes through
// Updating and back to Idle, the file is in place and the client, still in
// control, reads the final update state.
void TstRemoteDemo::remoteConfigurationUpdate()
{
    const QString live = QStringLiteral("/appdata/config/") + QCoreApplication::applicationName() +
                         QStringLiteral(".cfg.xml");
    QByteArray content = env().root->readFile(live);
    QVERIFY(content.contains("</config>"));
    content.replace("</config>", "  <key name=\"Remote\">\n    <value name=\"Marker\" "
                                 "type=\"string\">sent</value>\n  </key>\n</config>");
    const DmStateLog states;
    Client client;
    QVERIFY(connectClient(client));
    QVERIFY(takeControl(client));
    QCOMPARE(client.call(3, 8,
                         Client::le32(content.size()) + Client::le32(0) + Client::le16(8) +
                                 QByteArray("\x00\x05", 2))
                     .ack,
             0);
    QCOMPARE(client.call(3, 9, content).ack, 0);
    QVERIFY(client.waitFor(
            [&] {
                return client.call(3, 7).payload.left(2) == Client::le16(2) &&
                       dm()->getAppState() == eAppState::Idle;
            },
            kWaitMs));
    QVERIFY(client.waitFor([&states] { return states.contains(eAppState::Updating); }, kWaitMs));
    // The store saves the installed file once more (its attributes in any
    // order) and may add the defaults of keys read since (the network switch,
    // say): every value the client sent is in the live file, the marker too.
    const QMap<QString, QString> sent = configValues(content);
    const QMap<QString, QString> installed = configValues(env().root->readFile(live));
    QCOMPARE(sent.value(QStringLiteral("/Remote/Marker")), QStringLiteral("string:sent"));
    for (auto it = sent.constBegin(); it != sent.constEnd(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(!QFile::exists(NRPServer::updateFilePath() + QStringLiteral("/NRPUpdate.img")));
    QVERIFY(!QFile::exists(NRPServer::updateFilePath() + QStringLiteral("/NRPUpdate.crc")));
    QVERIFY(dm()->isRemoteControlled());
    // The configuration takes effect at the device's next start: until then
    // the device is not ready (it stays at 9) and refuses START_TEST.
    QVERIFY(client.waitStateCode(9, kWaitMs));
    QCOMPARE(client.call(1, 4).ack, 4);
    QCOMPARE(dm()->getAppState(), eAppState::Idle);
    // The board's reboot, stood in for: the device as started anew.
    clearInstallAwaitingReboot();
    QVERIFY(client.waitStateCode(1, kWaitMs));
    QCOMPARE(client.call(1, 8).ack, 0);
    QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
}


// The server follows the data model's states on its own: while the GUI
// thread is busy (here: held in this function, no events processed), a
// client still sees a test being set up.
void TstRemoteDemo::stateSeenWhileGuiThreadBusy()
{
    QVERIFY(waitState(eAppState::Idle));
    QVERIFY(WAIT_FOR(server()->isListening(), kWaitMs));
    const quint16 port = server()->serverPort();
    constexpr int kRefused = -2;
    std::atomic<int> seen {-1};
    std::atomic<bool> done {false};
    // The client in a thread of its own: its waits must not run the GUI
    // thread's events.
    std::unique_ptr<QThread> watcher(QThread::create([&] {
        Client client;
        if (!client.connectTo(port, 5000)) {
            seen = kRefused;
            return;
        }
        while (!done.load()) {
            const int code = Client::stateCode(client.call(1, 6, QByteArray(), 5000).status);
            if (code >= 0)
                seen = code;
        }
    }));
    watcher->start();
    struct Join
    {
        std::atomic<bool> &done;
        QThread &thread;
        ~Join()
        {
            done = true;
            thread.wait();
        }
    } join {done, *watcher};
    QVERIFY(WAIT_FOR(seen.load() == 1 || seen.load() == kRefused, kWaitMs));
    QVERIFY2(seen.load() != kRefused, "the client was not let in");

    QMetaObject::invokeMethod(
            dm(), [] { dm()->receiveAppEvent(eAppEvent::StartTest); }, Qt::QueuedConnection);
    // This thread runs no events meanwhile: the client sees InitTest all the same.
    QVERIFY(WaitFor::until(
            "the client sees InitTest (4)", [&seen] { return seen.load() == 4; }, kWaitMs,
            WaitFor::withoutEvents));

    QMetaObject::invokeMethod(
            dm(), [] { dm()->receiveAppEvent(eAppEvent::TestAborted); }, Qt::QueuedConnection);
    QVERIFY(confirmResultAtTheDevice());
}


void TstRemoteDemo::clientTestOverThePanel_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::newRow("on the main wheel, the client sets the mode and starts") << Panel::MainWheel;
    QTest::newRow("in a mode's set-up, the client sets the mode and starts") << Panel::SetUp;
    QTest::newRow("in a menu, the client sets the mode and starts") << Panel::Menu;
}

// Whatever the panel stood on when a client took control, during the
// client's test the wheel frames the test's HV off (the push that still
// acts under the band) and the phase panel shows the phases the test drives
// as live; given back, the panel's Start starts the mode the client left.
void TstRemoteDemo::clientTestOverThePanel()
{
    QFETCH(Panel, panel);
    QVERIFY(waitState(eAppState::Idle));
    JogDial *dial = mainWindow()->jogDial();
    dial->setPressWindow(600000); // a push is a push however slowly events turn
    dial->setKnobTickInterval(5);
    KeyOperator op(dial, kWaitMs);
    // What the start-up reports (this device root has no language file) is
    // acknowledged first, as the operator does.
    QVERIFY(op.acknowledgeMessages());
    const auto changeMode = [](int mode) {
        QMetaObject::invokeMethod(
                dm(), [mode] { dm()->changeOperatingMode(OperatingModes::eOperatingMode(mode)); },
                Qt::QueuedConnection);
    };
    const QString pre = QStringLiteral("/Test/VlfTest/VlfRect/Pre/");
    const QString run = QStringLiteral("/Test/VlfTest/VlfRect/Run/");
    // The panel leaves its mode first, as Back to the main wheel does.
    changeMode(OperatingModes::OM_NoMode);
    QVERIFY(op.waitForPage(QStringLiteral("/")));
    switch (panel) {
    case Panel::MainWheel:
        break;
    case Panel::SetUp: {
        // The mode chosen at the panel, its phase answered: its set-up
        // stands in the voltage editor.
        const KeyOperator::AnswerState phases = op.whenPhaseSelection({0});
        changeMode(kVlfRect);
        QVERIFY(op.waitFor([&] { return phases->seen || phases->expired; }));
        QVERIFY(phases->seen);
        QVERIFY(op.waitFor([&] { return op.isEditing() && mainWindow()->isSetupRunning(); }));
        break;
    }
    case Panel::Menu:
        QVERIFY(op.choose(QStringLiteral("System")));
        QVERIFY(op.waitForPage(QStringLiteral("/System/")));
        break;
    }

    Client client;
    QVERIFY(connectClient(client));
    QVERIFY(takeControl(client));
    const qint32 voltage = setUpVlfRect(client, 1);
    QVERIFY(voltage > 0);
    QCOMPARE(client.call(1, 4).ack, 0);
    QVERIFY(client.waitFor(
            [&] {
                const int code = Client::stateCode(client.call(1, 6).status);
                if (code == 7) { // a changed frequency, confirmed by the set-up again
                    NrpParameterSet again;
                    nrpSetValue(again, 1, voltage);
                    client.call(3, 13, again.serialize());
                }
                return code == 8;
            },
            kWaitMs));
    QVERIFY(waitState(eAppState::TestRunning));

    // The wheel offers the running test's HV off, framed.
    const QString hvOff = OpModeFunctions::getFunctionName(OpModeFunctions::HvOff);
    QVERIFY2(op.waitFor([&] {
        return dial->mode() == JogDial::MenuChoice && op.page() == run &&
               op.entries().value(dial->activeSegment()) == hvOff;
    }),
             qPrintable(QStringLiteral("dial mode %1 on %2 at %3")
                                .arg(int(dial->mode()))
                                .arg(op.page())
                                .arg(op.entries().value(dial->activeSegment()))));
    // The phases the test drives are drawn live.
    const int driven = dm()->settingsView()->getPhases() & IPhaseSelect::ASYMMETRIC;
    QVERIFY(driven != IPhaseSelect::NONE);
    PhaseStateWidget *phases = mainWindow()->phaseState();
    const auto shown = [phases] {
        QStringList lines;
        for (int i = 0; i < phases->phaseCount(); ++i)
            lines << phases->line(i)->statePicture() + (phases->line(i)->showsYes()
                                                                ? QStringLiteral(" yes")
                                                                : QStringLiteral(" no"));
        return lines.join(QLatin1String(", "));
    };
    QVERIFY2(op.waitFor([&] {
        for (int i = 0; i < phases->phaseCount(); ++i) {
            const bool live = driven & (1 << i);
            const PhaseStateWidget::PhaseWidget *line = phases->line(i);
            if (line->showsYes() != live ||
                line->statePicture() != QLatin1String(live ? "active" : "free"))
                return false;
        }
        return true;
    }),
             qPrintable(QStringLiteral("phases %1 driven, shown: %2").arg(driven).arg(shown())));
    keepScreen(QStringLiteral("remote-04-running-over-panel-%1").arg(int(panel)));

    // The client stops its test, reads the result and gives control back.
    QCOMPARE(client.call(1, 5).ack, 0);
    QVERIFY(client.waitFor([&] { return Client::stateCode(client.call(1, 6).status) == 9; },
                           kWaitMs));
    QCOMPARE(client.call(3, 2).ack, 0);
    QVERIFY(waitState(eAppState::Idle));
    QCOMPARE(client.call(1, 8).ack, 0);
    QVERIFY(client.waitFor([] { return !dm()->isRemoteControlled(); }, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!remoteOverlay(), kWaitMs);

    // The panel's Start starts the client's mode.
    QVERIFY(op.acknowledgeMessages());
    QVERIFY(op.waitForPage(pre));
    QVERIFY(op.waitFor(
            [] { return dm()->testBeginRefusal(dm()->getAppState()) == StartRefusal::None; }));
    QVERIFY(!op.isEditing());
    QVERIFY(op.choose(OpModeFunctions::getFunctionName(OpModeFunctions::StartMode)));
    QVERIFY2(waitState(eAppState::TestRunning), qPrintable(frontTexts()));
    QVERIFY(op.waitForPage(run));
    QVERIFY(op.choose(hvOff));
    QVERIFY(op.waitFor([] { return !dm()->isTestActive() || dm()->getTestResult() != 0; }));
    QCOMPARE(dm()->getTestResult(), 2); // cancelled at the device
    QVERIFY(confirmResultAtTheDevice());
    QVERIFY(waitState(eAppState::Idle));
}

int main(int argc, char **argv)
{
    return DemoDevice::run<TstRemoteDemo>(argc, argv, "remotedemo-screens");
}

#include "tst_remotedemo.moc"
