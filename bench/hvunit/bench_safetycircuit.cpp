// Latency from a change of a safety-circuit input to the value reaching the
// data model, with the reader polling every 50 ms on a sysfs GPIO tree under a
// temporary device root. The change falls at a random point of the poll
// period. Prints figures only. The instruction count is taken for one poll
// of the closed chain (all ten inputs read and delivered).
//
// Environment: BENCH_SAFETY_CHANGES (default 40) sets how many changes.
#include "../BenchSection.h"
#include "GPIOManager.h"
#include "ISafetyCircuitModel.h"
#include "TCheckSafetyCircuit.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TimedModel : ISafetyCircuitModel
{
    void setSafetyCircuitState(int elementBits) override
    {
        if (elementBits == awaited && arrivedAt < 0)
            arrivedAt = clock.nsecsElapsed();
    }
    void setSafetyCircuitUnsettled(int) override { }
    void setSafetyCircuitDriverEnabled(bool) override { }
    void setSafetyCircuitReadError() override { }
    void setSafetyCircuitDriverOutput(bool, bool) override { }
    QElapsedTimer clock;
    int awaited = -1;
    qint64 arrivedAt = -1;
};

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Where in the reader's poll period the next change falls: a random point,
// the reader's timer running meanwhile. Not a wait for anything: the change
// before has arrived already.
void randomPhase()
{
    QEventLoop loop;
    QTimer::singleShot(
            int(QRandomGenerator::global()->bounded(TCheckSafetyCircuit::PollIntervalMs)), &loop,
            &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    const QString gpioDir = root.path() + QStringLiteral("/sys/class/gpio/");
    bool ok = writeFile(gpioDir + QStringLiteral("export"), QByteArray()) &&
              writeFile(gpioDir + QStringLiteral("unexport"), QByteArray());
    auto valueFile = [&gpioDir](int pin) {
        return gpioDir + QStringLiteral("gpio%1/value").arg(pin);
    };
    for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
        ok = ok && writeFile(valueFile(TCheckSafetyCircuit::inputPin(element)), "1\n");
    ok = ok && writeFile(valueFile(TCheckSafetyCircuit::driverPin()), QByteArray());
    if (!ok) {
        std::fprintf(stderr, "cannot build the GPIO tree\n");
        return 1;
    }

    const int changes = qEnvironmentVariableIsSet("BENCH_SAFETY_CHANGES")
                                ? qEnvironmentVariableIntValue("BENCH_SAFETY_CHANGES")
                                : (BenchSection::underValgrind() ? 5 : 40);
    GPIOManager gpio;
    TimedModel model;
    model.clock.start();
    TCheckSafetyCircuit reader(&gpio, &model);
    if (reader.start()) {
        std::fprintf(stderr, "reader did not start\n");
        return 1;
    }

    {
        constexpr int polls = 500;
        QElapsedTimer timer;
        timer.start();
        long long done = 0;
        for (BenchSection s : BenchSection::lengths("poll", polls))
            for (long long i = 0; i < s.ops(); ++i, ++done)
                reader.readState();
        std::printf("safety circuit: one poll of the closed chain %.1f us\n",
                    double(timer.nsecsElapsed()) / 1e3 / double(done));
    }

    // Element 9 ("HvOn") toggles: 1023 with it closed, 511 open.
    const int pin = TCheckSafetyCircuit::inputPin(9);
    bool closed = true;
    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < changes; ++i) {
        randomPhase();
        closed = !closed;
        model.awaited = closed ? 1023 : 511;
        model.arrivedAt = -1;
        const qint64 changedAt = model.clock.nsecsElapsed();
        writeFile(valueFile(pin), closed ? "1\n" : "0\n");
        if (!WaitFor::until(
                    "the change arrived", [&model] { return model.arrivedAt >= 0; }, 2000,
                    WaitFor::turningEvents, WaitFor::Report::Quiet))
            ++lost;
        else
            latencies.push_back(double(model.arrivedAt - changedAt) / 1e6);
    }

    std::sort(latencies.begin(), latencies.end());
    auto at = [&latencies](double q) {
        return latencies.empty() ? 0.0 : latencies[size_t(q * double(latencies.size() - 1))];
    };
    std::printf("safety circuit: input change -> data model, %zu changes (%d not seen in 2 s)\n",
                latencies.size(), lost);
    std::printf("  latency ms: min %.1f  median %.1f  p90 %.1f  max %.1f\n", at(0), at(0.5),
                at(0.9), at(1.0));
    return 0;
}
