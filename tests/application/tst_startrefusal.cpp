// A start of a test from each of its sources (the action handler, a remote
// client's START_TEST, the StartTest event into the data model), on the whole
// device application against the HV-unit simulator with the safety inputs on
// a fake GPIO tree: with the chain open, and with its inputs unreadable, the
// start is refused with its reason (the panel shows it, a remote client hears
// ILLEGAL) and no command of a test's set-up ("z", "u", "m", "f", "t", "b",
// "l") reaches the unit; with the chain closed the same start sends the set-up.
//
// The application is the QApplication: this program has its own main.

#include "FaultMatrix.h"
#include "LoopbackListen.h"
#include "NRPServer.h"
#include "NrpTestClient.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtTest>

#include <cstring>

using FaultMatrix::Device;
using FaultMatrix::waitFor;

namespace {

constexpr int kWaitMs = FaultMatrix::kWaitMs;
// The first element of the chain: while it cannot be read nothing is read.
constexpr int kFirstPin = DeviceRig::kPins[0];
constexpr int kEmergencyOffPin = DeviceRig::kPins[1];
constexpr char kSetUpLetters[] = "zumftbl";
constexpr int kAckOk = 0;
constexpr int kAckIllegal = 4;

enum class Source { Action, Remote, Event };
enum class Chain { Closed, Open, Unreadable };

// The set-up commands the unit heard since `sinceMs`, in order.
QByteArray setUpSince(const HVUnitSimulator &unit, qint64 sinceMs)
{
    QByteArray letters;
    for (const HVUnitSimulator::TimedRequest &request : unit.timedRequests()) {
        if (request.ms < sinceMs || !request.heard || request.frame.size() < 2)
            continue;
        const char letter = request.frame.at(1).toLatin1();
        if (letter && std::strchr(kSetUpLetters, letter))
            letters += letter;
    }
    return letters;
}

// The messages the operator acknowledged on the panel (FaultMatrix::Device
// acknowledges each at once and says so), recorded from any thread.
QMutex s_messagesMutex; // guards s_messages
QStringList s_messages;
QtMessageHandler s_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    static const QString acknowledged = QStringLiteral("Message acknowledged: ");
    if (text.startsWith(acknowledged)) {
        QMutexLocker lock(&s_messagesMutex);
        s_messages << text.mid(acknowledged.size());
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

QStringList acknowledgedMessages()
{
    QMutexLocker lock(&s_messagesMutex);
    return s_messages;
}

struct Rig
{
    Application *app = nullptr;
    Device *device = nullptr;
    HVUnitSimulator *unit = nullptr;
    const FakeGpioTree *gpio = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Chain)

class TstStartRefusal : public QObject
{
    Q_OBJECT

public:
    explicit TstStartRefusal(const Rig &rig)
        : m_rig(rig)
    { }

private slots:
    void initTestCase()
    {
        // Ahead of QtTest's own handler, which this one passes everything on to.
        s_previousHandler = qInstallMessageHandler(recordMessage);
        DataModell *model = m_rig.device->model();
        connect(
                model, &DataModell::testStartRefused, model,
                [this](int refusal) {
                    QMutexLocker lock(&m_mutex);
                    m_refusals << refusal;
                },
                Qt::DirectConnection);
        NRPServer *server = m_rig.app->remoteServer();
        QVERIFY(server);
        QVERIFY(waitFor([server] { return server->isListening(); }));
        QVERIFY(m_client.connectTo(server->serverPort()));
        QCOMPARE(m_client.call(1, 6).ack, kAckOk);
    }

    void cleanupTestCase() { qInstallMessageHandler(s_previousHandler); }

    // Whatever a failed row left: the chain closed, the device idle.
    void init()
    {
        restoreChain();
        if (m_rig.device->state() != eAppState::Idle) {
            m_rig.device->cancel();
            QVERIFY(m_rig.device->backToIdle());
        }
    }

    void start_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<Chain>("chain");
        const std::pair<const char *, Source> sources[] = {
                {"action", Source::Action}, {"remote", Source::Remote}, {"event", Source::Event}};
        for (const auto &[name, source] : sources) {
            QTest::addRow("%s-open", name) << source << Chain::Open;
            QTest::addRow("%s-unreadable", name) << source << Chain::Unreadable;
            // Against the rows above: the same start goes through.
            QTest::addRow("%s-closed", name) << source << Chain::Closed;
        }
    }
    void start()
    {
        QFETCH(Source, source);
        QFETCH(Chain, chain);
        Device &device = *m_rig.device;
        HVUnitSimulator &unit = *m_rig.unit;
        DataModell *model = device.model();
        QCOMPARE(int(device.state()), int(eAppState::Idle));

        const StartRefusal expected = chain == Chain::Open         ? StartRefusal::ChainOpen
                                      : chain == Chain::Unreadable ? StartRefusal::ReadFailed
                                                                   : StartRefusal::None;
        if (chain == Chain::Open)
            m_rig.gpio->setInput(kEmergencyOffPin, false);
        else if (chain == Chain::Unreadable)
            m_rig.gpio->breakLine(kFirstPin);
        // What the device makes of the inputs, before anyone asks to start
        // (ready otherwise: HV off confirmed, the last test's cable read).
        const auto refusal = [model] { return model->testBeginRefusal(model->getAppState()); };
        QVERIFY2(waitFor([&] { return refusal() == expected; }),
                 qPrintable(QString::number(int(refusal()))));
        {
            QMutexLocker lock(&m_mutex);
            m_refusals.clear();
        }
        {
            QMutexLocker lock(&s_messagesMutex);
            s_messages.clear();
        }
        device.log().clear();
        const qint64 since = HVUnitSimulator::clockMs();

        int ack = -1;
        if (source == Source::Remote) {
            QCOMPARE(m_client.call(1, 7).ack, kAckOk); // take control
            QVERIFY(waitFor([model] { return model->isRemoteControlled(); }));
            ack = m_client.call(1, 4).ack;
        } else if (source == Source::Event) {
            QMetaObject::invokeMethod(model,
                                      [model] { model->receiveAppEvent(eAppEvent::StartTest); });
        } else {
            m_rig.app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                           QStringLiteral("StartMode"));
        }

        if (chain == Chain::Closed) {
            if (source == Source::Remote)
                QCOMPARE(ack, kAckOk);
            QVERIFY2(waitFor([&] { return setUpSince(unit, since).contains('l'); }),
                     qPrintable(device.log().text() + QLatin1String(" heard: ") +
                                QString::fromLatin1(setUpSince(unit, since))));
            QVERIFY(refusals().isEmpty());
            closeTest(source);
            return;
        }

        if (source == Source::Remote)
            QCOMPARE(ack, kAckIllegal);
        QVERIFY2(waitFor([&] { return refusals().contains(int(expected)); }),
                 qPrintable(QString::number(refusals().value(0, -1))));
        // The panel says why; a remote-controlled panel shows no messages,
        // its client has the answer.
        if (source != Source::Remote)
            QVERIFY2(waitFor([] {
                         return acknowledgedMessages().contains(
                                 QStringLiteral("StartRefusedSafetyCircuit"));
                     }),
                     qPrintable(acknowledgedMessages().join(QLatin1Char('|'))));
        // The chain comes back; a start that slipped through would have sent
        // its set-up by the time the device sees it closed again.
        restoreChain();
        if (source == Source::Remote) {
            QCOMPARE(m_client.call(1, 8).ack, kAckOk); // release control
            QVERIFY(waitFor([model] { return !model->isRemoteControlled(); }));
        }
        // Taking and giving back control re-enters Idle; nothing else happens.
        const QList<eAppState> states = device.log().states();
        QVERIFY2(states.count(eAppState::Idle) == states.size(), qPrintable(device.log().text()));
        QCOMPARE(setUpSince(unit, since), QByteArray());
        QCOMPARE(int(device.state()), int(eAppState::Idle));
    }

private:
    QList<int> refusals() const
    {
        QMutexLocker lock(&m_mutex);
        return m_refusals;
    }

    void restoreChain()
    {
        m_rig.gpio->setInput(kFirstPin, true);
        m_rig.gpio->setInput(kEmergencyOffPin, true);
        DataModell *model = m_rig.device->model();
        QVERIFY(waitFor([model] {
            return model->testBeginRefusal(model->getAppState()) == StartRefusal::None;
        }));
    }

    // The started test is cancelled and its result closed; control goes back
    // to the panel.
    void closeTest(Source source)
    {
        HVUnitSimulator &unit = *m_rig.unit;
        DataModell *model = m_rig.device->model();
        if (source == Source::Remote)
            QCOMPARE(m_client.call(1, 5).ack, kAckOk);
        else
            m_rig.device->cancel();
        QVERIFY(waitFor([&] { return !model->isTestActive(); }));
        QVERIFY(waitFor([&] { return !(unit.stateWord() & FaultMatrix::kHVBits); }));
        if (source == Source::Remote) {
            QCOMPARE(m_client.call(1, 8).ack, kAckOk);
            QVERIFY(waitFor([model] { return !model->isRemoteControlled(); }));
        }
        QVERIFY2(m_rig.device->backToIdle(), qPrintable(m_rig.device->log().text()));
    }

    const Rig m_rig;
    NrpTestClient m_client;
    mutable QMutex m_mutex; // guards m_refusals
    QList<int> m_refusals;
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    FakeGpioTree gpio(root);
    if (!FaultMatrix::prepareDeviceRoot(root, gpio)) {
        std::fprintf(stderr, "FAIL: no device root\n");
        return 1;
    }
    HVUnitSimulator unit;
    if (!unit.start(root.root())) {
        std::fprintf(stderr, "FAIL: no HV unit on the serial line\n");
        return 1;
    }
    DemoDevice::env().root = &root;
    int failures = 0;
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application::Options options = DeviceRig::deviceOptions();
        options.createGui = createDeviceGui;
        options.onStep = devicestart::listenOnLoopback;
        // The device outlives the application: the shutdown still changes state.
        Device device(unit);
        Application app(argc, argv, options);
        DemoDevice::env().app = &app;
        if (!device.attach(&app) || !device.setUp(false)) {
            std::fprintf(stderr, "FAIL: the device does not come up to Idle in the VLF mode\n");
            return 1;
        }
        Rig rig;
        rig.app = &app;
        rig.device = &device;
        rig.unit = &unit;
        rig.gpio = &gpio;
        TstStartRefusal checks(rig);
        failures = QTest::qExec(&checks, app.arguments());
        QThreadPool::globalInstance()->waitForDone();
        DemoDevice::env().app = nullptr;
    }
    unit.stop();
    releaseDatabase();
    DemoDevice::env().root = nullptr;
    return failures;
}

#include "tst_startrefusal.moc"
