// Throughput of the remote-control frame codec and parameter sets, in
// process: no socket, no server. Prints
//  - wall-clock figures (median of rounds): requests decoded and answered per
//    second, payload bytes received per second, parameter sets per second;
//  - instructions per item counted by callgrind, when valgrind is installed:
//    the program runs itself under callgrind twice per workload (n and 2n
//    items, collecting only inside the workload) and prints the difference
//    per item, which is free of start-up costs and steady from run to run.
// Run under valgrind itself (scripts/bench.sh), it runs each workload once as
// a measured section instead (one warm-up round outside it).

#include "../BenchSection.h"
#include "NrpFrameCodec.h"
#include "NrpParameterSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int TcpSegment = 1460; // bytes per received chunk, as from an Ethernet link

struct Sink
{
    std::uint64_t bytesSent = 0;
    std::uint64_t commands = 0;
};

int send(const std::uint8_t *, int length, void *user)
{
    static_cast<Sink *>(user)->bytesSent += std::uint64_t(length);
    return 0;
}

// Answers like the server's polled commands: a two-byte status payload.
int answer(NrpFrameCodec *codec, int group, std::uint16_t command, const std::uint8_t *,
           std::uint16_t, void *user)
{
    static_cast<Sink *>(user)->commands++;
    static const std::uint8_t state[2] = {0x01, 0x80};
    return nrpSendAnswer(codec, group, command, 0, 0x8001, state, 2, user);
}

NrpFrameCodec *codec()
{
    static NrpFrameCodec memory;
    NrpFrameCodec *c = nrpInit(&memory, sizeof memory);
    nrpSetSendFunction(c, send);
    nrpSetAppCommandFunction(c, answer);
    return c;
}

// 32 STATE requests in a row (a pipelining client).
std::vector<std::uint8_t> pollStream()
{
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 32; ++i)
        stream.insert(stream.end(), {0x06, 0x01, 0x00, 0x00});
    return stream;
}

// 16 update chunks of 4096 bytes.
std::vector<std::uint8_t> updateStream()
{
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 16; ++i) {
        stream.insert(stream.end(), {0x09, 0x03, 0x00, 0x10});
        for (int b = 0; b < 4096; ++b)
            stream.push_back(std::uint8_t(b * 13 + i));
    }
    return stream;
}

void feed(NrpFrameCodec *c, const std::vector<std::uint8_t> &stream, Sink &sink)
{
    for (std::size_t pos = 0; pos < stream.size(); pos += TcpSegment) {
        const std::size_t take = std::min<std::size_t>(TcpSegment, stream.size() - pos);
        nrpReceive(c, stream.data() + pos, unsigned(take), &sink);
    }
}

// A test-settings set as a client sends it: 14 typed records.
QByteArray settingsWire()
{
    NrpParameterSet set;
    nrpSetValue(set, 1, qint32(30000000));
    nrpSetValue(set, 2, quint32(100));
    nrpSetValue(set, 3, quint16(60));
    nrpSetValue(set, 4, quint8(1));
    nrpSetValue(set, 5, quint16(0));
    nrpSetValue(set, 6, quint32(667));
    nrpSetValue(set, 7, quint32(100));
    nrpSetValue(set, 8, qint64(123456789));
    nrpSetValue(set, 9, quint32(4400));
    nrpSetValue(set, 10, qint32(1000000));
    nrpSetValue(set, 11, qint32(44000000));
    nrpSetValue(set, 12, qint64(50000000));
    nrpSetValue(set, 13, quint8(1));
    nrpSetValue(set, 20, quint16(0xbeef));
    return set.serialize();
}

} // namespace

// The workloads, outside any namespace so that callgrind's collection toggle
// finds them by name. Each returns a value that depends on all of its work.
__attribute__((noinline)) std::uint64_t benchWorkloadPoll(int rounds)
{
    static const std::vector<std::uint8_t> stream = pollStream();
    Sink sink;
    NrpFrameCodec *c = codec();
    for (int i = 0; i < rounds; ++i)
        feed(c, stream, sink);
    return sink.commands + sink.bytesSent;
}

__attribute__((noinline)) std::uint64_t benchWorkloadUpdate(int rounds)
{
    static const std::vector<std::uint8_t> stream = updateStream();
    Sink sink;
    NrpFrameCodec *c = codec();
    for (int i = 0; i < rounds; ++i)
        feed(c, stream, sink);
    return sink.commands + sink.bytesSent;
}

__attribute__((noinline)) std::uint64_t benchWorkloadSettings(int rounds)
{
    static const QByteArray wire = settingsWire();
    std::uint64_t total = 0;
    for (int i = 0; i < rounds; ++i) {
        const NrpParameterSet set(wire);
        qint32 voltage = 0;
        nrpGetValue(set, 1, voltage);
        total += std::uint64_t(set.serialize().size()) + std::uint64_t(voltage);
    }
    return total;
}

namespace {

struct Workload
{
    const char *name;
    std::uint64_t (*run)(int);
    int itemsPerRound; // requests or sets per round
    int bytesPerRound; // received bytes per round
    const char *item;
};

const Workload workloads[] = {
        {"poll", benchWorkloadPoll, 32, 32 * 4, "STATE request"},
        {"update", benchWorkloadUpdate, 16, 16 * (4 + 4096), "4 KiB update chunk"},
        {"settings", benchWorkloadSettings, 1, 0, "14-record set parsed and serialised"},
};

double medianSecondsPerRound(const Workload &w, int rounds)
{
    std::vector<double> samples;
    volatile std::uint64_t keep = 0;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        keep = keep + w.run(rounds);
        samples.push_back(double(timer.nsecsElapsed()) * 1e-9 / rounds);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Instructions collected inside the workload for `rounds` rounds; -1 when
// callgrind did not run.
qint64 callgrindInstructions(const QString &valgrind, const Workload &w, int rounds)
{
    QProcess process;
    process.start(valgrind, {"--tool=callgrind", "--callgrind-out-file=/dev/null",
                             QStringLiteral("--toggle-collect=benchWorkload*"),
                             QCoreApplication::applicationFilePath(), "--workload", w.name,
                             QString::number(rounds)});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    const QString report = QString::fromLocal8Bit(process.readAllStandardError());
    const auto match = QRegularExpression("Collected\\s*:\\s*(\\d+)").match(report);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == "--workload") {
        for (const Workload &w : workloads) {
            if (args.at(2) == QLatin1String(w.name)) {
                volatile std::uint64_t keep = w.run(args.at(3).toInt());
                (void)keep;
                return 0;
            }
        }
        return 2;
    }

    if (BenchSection::underValgrind()) {
        for (const Workload &w : workloads) {
            const int rounds = w.bytesPerRound > 10000 ? 20 : 500;
            volatile std::uint64_t keep = w.run(1);
            for (BenchSection section :
                 BenchSection::lengths(w.name, qint64(rounds) * w.itemsPerRound))
                keep = keep + w.run(int(section.ops() / w.itemsPerRound));
            (void)keep;
        }
        return 0;
    }

    std::printf("workload | item | items/s | MB/s received (median of 7)\n");
    for (const Workload &w : workloads) {
        const int rounds = w.bytesPerRound > 10000 ? 200 : 20000;
        const double seconds = medianSecondsPerRound(w, rounds);
        if (w.bytesPerRound > 0)
            std::printf("%-8s | %s | %.0f | %.1f\n", w.name, w.item, w.itemsPerRound / seconds,
                        w.bytesPerRound / seconds / 1e6);
        else
            std::printf("%-8s | %s | %.0f | -\n", w.name, w.item, w.itemsPerRound / seconds);
    }

    const QString valgrind = QStandardPaths::findExecutable("valgrind");
    if (valgrind.isEmpty()) {
        std::printf("valgrind not installed: instruction counts skipped\n");
        return 0;
    }
    std::printf("workload | instructions per item (callgrind, 2n - n rounds)\n");
    for (const Workload &w : workloads) {
        const int n = w.bytesPerRound > 10000 ? 20 : 500;
        const qint64 once = callgrindInstructions(valgrind, w, n);
        const qint64 twice = callgrindInstructions(valgrind, w, 2 * n);
        if (once < 0 || twice < 0) {
            std::printf("%-8s | callgrind failed\n", w.name);
            continue;
        }
        std::printf("%-8s | %.1f\n", w.name, double(twice - once) / (double(n) * w.itemsPerRound));
    }
    return 0;
}
