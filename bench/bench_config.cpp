// Latency of the XML configuration store for files of 200 and 2000 values:
// load, typed reads (in memory), writes of the value already stored (no
// save) and typed writes (each rewrites and syncs the whole file). Prints
// figures only; nothing here passes or fails on time. Under callgrind each
// part is dumped as a section of its own (see BenchSection.h).
#include "BenchConfigFile.h"
#include "BenchSection.h"
#include "ConfigAccessXML.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

QString pathOf(int index)
{
    return QStringLiteral("/Group%1/Value%2")
            .arg(index / kValuesPerGroup)
            .arg(index % kValuesPerGroup);
}

double percentile(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    const size_t at = std::min(samples.size() - 1, static_cast<size_t>(share * samples.size()));
    return samples[at];
}

bool runFor(const QString &configDir, int values)
{
    const QByteArray content = makeConfigFile(values);
    QFile file(configDir + QStringLiteral("/TQA45.cfg.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    file.close();

    const QByteArray tag = QByteArray::number(values) + "-values";
    QElapsedTimer timer;
    timer.start();
    auto loadSection = std::make_unique<BenchSection>("config-load-" + tag, 1);
    ConfigAccessXML store;
    loadSection.reset();
    const double loadMs = timer.nsecsElapsed() / 1e6;
    if (!store.isLoaded()) {
        std::fprintf(stderr, "the generated file did not load\n");
        return false;
    }

    // Reads: every integer value in turn, many rounds; the last value of the
    // last group is the slowest lookup.
    const int getRounds = BenchSection::underValgrind() ? 1 : values == 200 ? 200 : 20;
    long sink = 0;
    int gets = 0;
    QStringList paths;
    for (int i = 0; i < values; i += 4)
        paths << pathOf(i);
    timer.restart();
    for (BenchSection section :
         BenchSection::lengths("config-get-" + tag, getRounds * paths.size())) {
        for (long long done = 0; done < section.ops(); done += paths.size()) {
            for (const QString &path : qAsConst(paths)) {
                long value = 0;
                store.getLong(nullptr, path, value);
                sink += value;
                ++gets;
            }
        }
    }
    const double getUs = timer.nsecsElapsed() / 1e3 / gets;

    // Writes of the value already stored: nothing to save.
    timer.restart();
    long long unchangedSets = 0;
    for (BenchSection section :
         BenchSection::lengths("config-unchanged-set-" + tag, paths.size())) {
        for (long long n = 0; n < section.ops(); ++n, ++unchangedSets) {
            const int i = int(n % paths.size());
            store.setLong(nullptr, paths.at(i), (i * 4) % kValuesPerGroup, 0, 1000, 1);
        }
    }
    const double unchangedUs = timer.nsecsElapsed() / 1e3 / double(unchangedSets);

    const QString last = pathOf(values - 4);
    const int lastRounds = 2000;
    timer.restart();
    for (int i = 0; i < lastRounds; ++i) {
        long value = 0;
        store.getLong(nullptr, last, value);
        sink += value;
    }
    const double lastUs = timer.nsecsElapsed() / 1e3 / lastRounds;

    // Writes: each one saves the whole file (temporary file, fsync, rename).
    const int sets = BenchSection::underValgrind() ? 10 : 100;
    std::vector<double> setMs;
    setMs.reserve(sets);
    int written = 0;
    for (BenchSection setSection : BenchSection::lengths("config-set-" + tag, sets)) {
        for (long long n = 0; n < setSection.ops(); ++n, ++written) {
            timer.restart();
            const int rc = store.setLong(nullptr, pathOf((written * 4 * 7) % values),
                                         written % 1000, 0, 1000, 1);
            setMs.push_back(timer.nsecsElapsed() / 1e6);
            if (rc != 0) {
                std::fprintf(stderr, "setLong failed with %d\n", rc);
                return false;
            }
        }
    }
    double setSum = 0;
    for (double ms : setMs)
        setSum += ms;

    std::printf(
            "%5d values, file %7lld bytes: load %8.2f ms | get %7.2f us/op (last value %7.2f us) | "
            "unchanged set %7.2f us/op | set %7.3f ms/op (median %7.3f, 95%% %7.3f, max %7.3f)\n",
            values, static_cast<long long>(QFileInfo(file).size()), loadMs, getUs, lastUs,
            unchangedUs, setSum / double(setMs.size()), percentile(setMs, 0.5),
            percentile(setMs, 0.95), percentile(setMs, 1.0));
    std::fflush(stdout);
    return sink >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));

    // The store writes below the device root; a run without one gets its
    // own, so the host's /appdata is never touched.
    const QString base = qEnvironmentVariableIsSet("DEVICE_ROOT")
                                 ? QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"))
                                 : QDir::tempPath();
    QTemporaryDir root(base + QStringLiteral("/bench-config-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a temporary directory below %s\n", qPrintable(base));
        return 1;
    }
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    const QString configDir = root.path() + QStringLiteral("/appdata/config");
    if (!QDir().mkpath(configDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(configDir));
        return 1;
    }

    for (int values : {200, 2000}) {
        if (!runFor(configDir, values))
            return 1;
    }
    return 0;
}
