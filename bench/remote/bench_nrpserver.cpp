// Frames per second served by the remote server over loopback (STATE,
// SAFETYCIRCUIT_STATE, GET_MEASUREMENTVALUES; one at a time and pipelined 32
// deep), and the latency of STATE while a test runs with live samples
// arriving every 10 ms (p50, p99, max). Reports only; nothing passes or fails.
// The measured sections count both ends of the loopback exchange (client,
// server and the event loops); under valgrind every run is ten times shorter.

#include "../BenchSection.h"
#include "../MemorySettingsStore.h"
#include "ConfigStoreStub.h"
#include "DataModell.h"
#include "FrameSettingsStore.h"
#include "NrpServerHost.h"
#include "OperatingModes.h"
#include "Statemachine.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Loopback, any free port.
class ServerConfig : public ConfigStoreStub
{
public:
    int getString(IKey *, const QString &path, QString &value, const QString &) override
    {
        if (path != QLatin1String("/Settings/NRPListenAddress"))
            return RC_NotFound;
        value = QStringLiteral("127.0.0.1");
        return RC_Ok;
    }
    int getLongDefault(IKey *, const QString &path, long &value, long, long, unsigned long) override
    {
        if (path == QLatin1String("/Settings/NRPPort"))
            value = 0;
        return RC_Ok;
    }
};

QByteArray request(int group, int command)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(quint16((group << 8) | command), bytes.data());
    return bytes;
}

// Reads answers until `count` complete frames arrived; false on a stall.
bool readAnswers(QTcpSocket &socket, QByteArray &buffer, int count)
{
    int done = 0;
    while (done < count) {
        while (buffer.size() >= 8) {
            const int length = 8 + qFromLittleEndian<quint16>(buffer.constData() + 6);
            if (buffer.size() < length)
                break;
            buffer.remove(0, length);
            ++done;
        }
        if (done >= count)
            break;
        if (!socket.waitForReadyRead(10000))
            return false;
        buffer += socket.readAll();
    }
    return true;
}

double framesPerSecond(QTcpSocket &socket, int group, int command, int depth, int rounds,
                       const char *section)
{
    QByteArray batch;
    for (int i = 0; i < depth; ++i)
        batch += request(group, command);
    QByteArray buffer;
    double fps = 0;
    for (BenchSection counted : BenchSection::lengths(section, qint64(depth) * rounds)) {
        QElapsedTimer clock;
        clock.start();
        for (long long r = 0; r < counted.ops() / depth; ++r) {
            socket.write(batch);
            socket.flush();
            if (!readAnswers(socket, buffer, depth))
                return -1;
        }
        fps = double(counted.ops()) * 1e9 / double(clock.nsecsElapsed());
    }
    return fps;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    DataModell::registerMetaTypes();

    MemorySettingsStore store;
    ServerConfig config;
    OperatingModes modes;
    DataModell::Dependencies deps;
    deps.store = &store;
    deps.config = &config;
    deps.modes = &modes;
    deps.machine = new Statemachine;
    deps.incrementStatistic = [](int, int) {};
    DataModell model(deps);

    NRPServer::Options options;
    options.listenDelayMs = 0;
    options.config = &config;
    options.readHVState = [] { return true; };
    NrpServerHost host(nullptr, &model, options); // no action handler: nothing is started

    host.start();
    model.receiveAppEvent(eAppEvent::MainsOn);
    model.receiveAppEvent(eAppEvent::HVUnitInitialized);

    const int scale = BenchSection::underValgrind() ? 10 : 1;
    // 0 idle figures, 1 test wanted, 2 test running, 3 done, 4 the test did
    // not start.
    std::atomic<int> phase {0};
    QTimer samples;
    int elapsed = 0;
    QObject::connect(&samples, &QTimer::timeout, [&] {
        stMeasurementValues sample;
        sample.elapsedTime = quint32(elapsed += 10);
        sample.voltage = 10000000;
        sample.current = 1000;
        model.addMeasurementValues(sample);
        stPeriodicMeasurementValues record;
        record.voltage = 7000000;
        record.current = 900;
        record.time = quint32(elapsed);
        model.getTestData()->addPeriodicMeasurementValues(record);
    });
    // Asked for by the client once its idle figures are taken: the test
    // started in this thread, the model's.
    const auto startTest = [&] {
        // What the start interlock asks for: the safety-circuit reader runs
        // and reports the chain closed (the elements a test closes itself
        // open, the driver off), and a mode is selected.
        model.setSafetyCircuitDriverEnabled(true);
        model.setSafetyCircuitDriverOutput(true, false);
        model.setSafetyCircuitState(0x3F);
        model.changeOperatingMode(OperatingModes::OM_VlfWavor);
        for (eAppEvent e :
             {eAppEvent::StartTest, eAppEvent::TestInitSuccess, eAppEvent::GotHVFree,
              eAppEvent::ExtEmergOffClosed, eAppEvent::HVOn, eAppEvent::HVActive,
              eAppEvent::LoadDetectSuccess, eAppEvent::FrequencyUnmodified, eAppEvent::TestRun})
            model.receiveAppEvent(e);
        samples.start(10);
        // The server judges every request by the state the model is in when
        // it comes: nothing to wait for once the model runs the test.
        phase = model.getAppState() == eAppState::TestRunning ? 2 : 4;
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &samples, &QTimer::stop);
    // The client's end, however it comes, ends the program's event loop.
    const auto finish = [&] {
        phase = 3;
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    std::thread client([&] {
        if (!WaitFor::until(
                    "the server listening", [&host] { return host.server()->isListening(); }, 60000,
                    WaitFor::withoutEvents)) {
            finish();
            return;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, host.server()->serverPort());
        if (!socket.waitForConnected(10000)) {
            std::printf("no connection\n");
            finish();
            return;
        }
        std::printf("frames per second over loopback (one at a time / pipelined 32 deep):\n");
        struct Polled
        {
            int command;
            const char *name;
            const char *one;
            const char *deep;
        };
        for (const Polled &c : {Polled {6, "STATE", "STATE frame", "STATE frame pipelined"},
                                Polled {3, "SAFETYCIRCUIT_STATE", "SAFETYCIRCUIT_STATE frame",
                                        "SAFETYCIRCUIT_STATE frame pipelined"}}) {
            const double one = framesPerSecond(socket, 1, c.command, 1, 2000 / scale, c.one);
            const double deep = framesPerSecond(socket, 1, c.command, 32, 200 / scale, c.deep);
            std::printf("  %-22s %9.0f /s  %9.0f /s\n", c.name, one, deep);
        }
        phase = 1;
        QMetaObject::invokeMethod(&app, startTest, Qt::QueuedConnection);
        if (!WaitFor::until(
                    "the test running or refused", [&phase] { return phase.load() >= 2; }, 60000,
                    WaitFor::withoutEvents) ||
            phase.load() != 2) {
            std::printf("the test did not start (state %d)\n", int(model.getAppState()));
            finish();
            return;
        }
        const double one =
                framesPerSecond(socket, 3, 16, 1, 2000 / scale, "GET_MEASUREMENTVALUES frame");
        const double deep = framesPerSecond(socket, 3, 16, 32, 200 / scale,
                                            "GET_MEASUREMENTVALUES frame pipelined");
        std::printf("  %-22s %9.0f /s  %9.0f /s  (test running)\n", "GET_MEASUREMENTVALUES", one,
                    deep);

        std::vector<qint64> latency;
        QByteArray buffer;
        for (int i = 0; i < 3000 / scale; ++i) {
            QElapsedTimer clock;
            clock.start();
            socket.write(request(1, 6));
            socket.flush();
            if (!readAnswers(socket, buffer, 1))
                break;
            latency.push_back(clock.nsecsElapsed());
            // The client's pace: a STATE poll every half millisecond or so
            // besides the samples, not a wait for anything.
            QThread::usleep(500);
        }
        std::sort(latency.begin(), latency.end());
        if (!latency.empty()) {
            auto at = [&](double q) {
                return double(latency[std::size_t(q * double(latency.size() - 1))]) / 1e6;
            };
            std::printf("STATE latency while a test runs: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                        at(0.5), at(0.99), double(latency.back()) / 1e6);
        }
        finish();
    });

    app.exec();
    client.join();
    host.stop();
    return 0;
}
