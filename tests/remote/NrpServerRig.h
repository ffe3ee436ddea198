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
#include "SigningKey.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QList>
#include <QMap>
#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <memory>

// Bytes written as hexadecimal text, blanks ignored ("06 81 00 00").
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

struct NrpServerRig
{
    explicit NrpServerRig(QMap<QString, QVariant> preset = {},
                          std::function<void(NRPServer::Options &)> adjust = {})
        : fixture(withServerSettings(std::move(preset)))
    {
        NRPServer::Options options;
        options.listenDelayMs = 0;
        // A link keeps the slot against the tests' later clients unless a
        // test sets a grace of its own.
        options.linkGraceMs = 600000;
        // Likewise, a keyed device's link that has not proven the key stays
        // open unless a test sets the device's window.
        options.keyProofWindowMs = 600000;
        options.config = &fixture.config;
        options.readHVState = [] { return true; };
        if (adjust)
            adjust(options);
        host = std::make_unique<NrpServerHost>(&handler, fixture.model.get(), options);
        QObject::connect(host->server(), &NRPServer::sendAppEvent, &handler,
                         [this](eAppEvent event) { events << event; });
        host->start();
        fixture.toIdle();
    }
    ~NrpServerRig() { host->stop(); }

    static QMap<QString, QVariant> withServerSettings(QMap<QString, QVariant> preset)
    {
        if (!preset.contains(QStringLiteral("/Settings/NRPListenAddress")))
            preset.insert(QStringLiteral("/Settings/NRPListenAddress"),
                          QStringLiteral("127.0.0.1"));
        if (!preset.contains(QStringLiteral("/Settings/NRPPort")))
            preset.insert(QStringLiteral("/Settings/NRPPort"), 0);
        if (!preset.contains(QStringLiteral("/Settings/NRPClosePanicLevel")))
            preset.insert(QStringLiteral("/Settings/NRPClosePanicLevel"), 0);
        return preset;
    }

    NRPServer *server() const { return host->server(); }
    DataModell &dm() { return fixture.dm(); }

    bool waitListening() { return WAIT_FOR(server()->isListening(), 20000); }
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
    // The usual start of an exchange: the client connected once the server
    // listens, the data model in Idle, one STATE answered and, where asked,
    // control taken. The answer shows that the server took the client on: the
    // system accepts a connection before the server's thread gets to it, and
    // a test started in between has the server refuse it as busy.
    bool connectIdle(NrpTestClient &client)
    {
        return connect(client) && waitState(eAppState::Idle) && client.call(1, 6).ack == 0;
    }
    bool connectInControl(NrpTestClient &client)
    {
        return connectIdle(client) && takeControl(client);
    }
    bool waitState(eAppState state, int timeoutMs = 20000)
    {
        const QByteArray what = "the data model's state is " + QByteArray::number(int(state));
        if (WaitFor::until(
                    what.constData(), [this, state] { return dm().getAppState() == state; },
                    timeoutMs))
            return true;
        qWarning("The data model's state is %d", int(dm().getAppState()));
        return false;
    }
    // Drives the data model from Idle into a running test, as the test
    // sequence would.
    void runTest()
    {
        fixture.ensureMode();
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

// The key that remote update images are signed with in a test: its public
// half in a file of its own (NRPServer::Options::updateKeyPath).
struct NrpUpdateKey
{
    NrpUpdateKey()
    {
        path = dir.filePath(QStringLiteral("update-key.pem"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(key.publicPem());
    }
    // Announces and sends the detached signature of the image (image type
    // 9), as a client does before the image; true when both were taken.
    static bool sendSignature(NrpTestClient &client, const SigningKey &signer,
                              const QByteArray &image)
    {
        const QByteArray signature =
                signer.signDigest(QCryptographicHash::hash(image, QCryptographicHash::Sha512));
        return client.call(3, 8,
                           NrpTestClient::le32(signature.size()) + NrpTestClient::le32(0) +
                                   NrpTestClient::le16(9) + QByteArray("\x00\x01", 2))
                               .ack == 0 &&
               client.call(3, 9, signature).ack == 0;
    }
    bool sendSignature(NrpTestClient &client, const QByteArray &image) const
    {
        return sendSignature(client, key, image);
    }

    SigningKey key;
    QTemporaryDir dir;
    QString path;
};
