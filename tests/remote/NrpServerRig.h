#pragma once

// A remote server as the application runs it: the real NRPServer in
// "NRPThread" (through NrpServerHost), a real data model in the test's thread,
// a recording action handler, listening on a free port of the loopback
// address at once.

#include "DataModelFixture.h"
#include "LogCapture.h"
#include "NRPServer.h"
#include "NrpServerHost.h"
#include "NrpTestClient.h"
#include "TestDeviceRoot.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QTest>
#include <QVariant>

#include <memory>

struct NrpServerRig
{
    explicit NrpServerRig(QMap<QString, QVariant> preset = {},
                          std::function<void(NRPServer::Options &)> adjust = {})
        : fixture(withServerSettings(std::move(preset)))
    {
        NRPServer::Options options;
        options.listenDelayMs = 0;
        options.config = &fixture.config;
        options.readHVState = [] { return true; };
        if (adjust)
            adjust(options);
        host = std::make_unique<NrpServerHost>(&handler, fixture.model.get(), options);
        QObject::connect(host->server(), &NRPServer::sendAppEvent, &handler,
                         [this](eAppEvent event) { events << event; });
        host->start(fixture.model.get());
        fixture.toIdle();
    }
    ~NrpServerRig() { host->stop(); }

    static QMap<QString, QVariant> withServerSettings(QMap<QString, QVariant> preset)
    {
        preset.insert(QStringLiteral("/Settings/NRPListenAddress"), QStringLiteral("127.0.0.1"));
        preset.insert(QStringLiteral("/Settings/NRPPort"), 0);
        if (!preset.contains(QStringLiteral("/Settings/NRPClosePanicLevel")))
            preset.insert(QStringLiteral("/Settings/NRPClosePanicLevel"), 0);
        return preset;
    }

    NRPServer *server() const { return host->server(); }
    DataModell &dm() { return fixture.dm(); }

    bool waitListening()
    {
        QElapsedTimer clock;
        clock.start();
        while (!server()->isListening() && clock.elapsed() < 20000)
            QTest::qWait(10);
        return server()->isListening();
    }
    bool connect(NrpTestClient &client)
    {
        return waitListening() && client.connectTo(server()->serverPort());
    }
    // Takes control (no key configured) and waits until the data model knows.
    bool takeControl(NrpTestClient &client)
    {
        const NrpAnswer answer = client.call(1, 7);
        if (answer.ack != 0)
            return false;
        return client.waitFor([this] { return dm().isRemoteControlled(); }, 20000);
    }
    bool waitState(eAppState state, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (dm().getAppState() != state && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        return dm().getAppState() == state;
    }
    // Drives the data model from Idle into a running test, as the test
    // sequence would.
    void runTest()
    {
        fixture.send({eAppEvent::StartTest, eAppEvent::TestInitSuccess, eAppEvent::GotHVFree,
                      eAppEvent::ExtEmergOffClosed, eAppEvent::HVOn, eAppEvent::HVActive,
                      eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified,
                      eAppEvent::TestRun});
    }

    TestDeviceRoot root; // first: everything below resolves under it
    TestControl::DataModelFixture fixture;
    RecordingActionHandler handler;
    QList<eAppEvent> events; // what the server sent towards the data model
    std::unique_ptr<NrpServerHost> host;
};
