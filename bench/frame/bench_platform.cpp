// Start-up and shutdown of corvane-platform, measured from outside: the time
// from starting the process to its "first paint" line, and from SIGTERM to
// its exit once the start-up's log export to the stick is over (its result is
// in the service log), so no start-up job is in flight; then once more with
// the export under way (its file begun on the stick, its result not yet
// logged). Each run gets a fresh device root with the run command's stand-ins
// (watchdog file, mounted stick, serial number).

#include "../BenchDeviceRoot.h"
#include "../BenchSection.h"
#include "WaitFor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDirIterator>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

struct Run
{
    double startMs = -1;    // process start to the "first paint" line, seen from here
    double reportedMs = -1; // the program's own figure (since its main began)
    double shutdownMs = -1; // SIGTERM to exit, seen from here
    double reportedShutdownMs = -1;
    int boundWarnings = 0; // threads that reached their stop bound
    bool ok = false;
};

// Where the stop falls: once the start-up's log export is over, or while it
// runs.
enum class StopAt { ExportOver, ExportUnderWay };

// Whether the log export of the start-up has begun: its system log file is on
// the stick.
bool exportBegun(const QString &root)
{
    QDirIterator files(root + QStringLiteral("/USB"), {QStringLiteral("*.txt")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext();
}

// Whether the log export has ended: its result ("SystemLog...Exported" or
// "...ExportFailed") is in the service log of the program's database. A
// database busy or not made yet reads as not ended.
bool exportEnded(const QString &root)
{
    const QString name = QStringLiteral("bench_platform");
    bool ended = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(root + QStringLiteral("/appdata/TQA45.sqlite3"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFile::exists(db.databaseName()) && db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT * FROM servicelog"))) {
                while (query.next() && !ended) {
                    const QString text = query.value(1).toString();
                    ended = text.startsWith(QLatin1String("SystemLog")) &&
                            text.contains(QLatin1String("Export"));
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ended;
}

double numberAfter(const QByteArray &output, const QByteArray &key)
{
    const int at = output.indexOf(key);
    if (at < 0)
        return -1;
    return output.mid(at + key.size()).trimmed().split(' ').value(0).toDouble();
}

Run runOnce(StopAt stopAt, bool *exportWasOver = nullptr)
{
    Run run;
    QTemporaryDir root;
    const QString r = root.path();
    writeBenchFile(r + "/dev/watchdog", QByteArray());
    QDir().mkpath(r + "/sys/bus/usb/drivers/usb-storage/1-1:1.0");
    QDir().mkpath(r + "/USB");
    writeBenchFile(r + "/proc/mounts", "/dev/sda1 /USB vfat rw,noatime 0 0\n");
    writeBenchFile(
            r + "/usr/sbin/fw_printenv",
            "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=BENCH0001 && exit 0\nexit 1\n",
            true);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DEVICE_ROOT", r);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(CORVANE_PLATFORM_PROGRAM),
                  {QStringLiteral("--seconds"), QStringLiteral("120")});
    if (!program.waitForStarted(30000))
        return run;
    QByteArray output;
    // Each look at the output waits for the next bytes: the time is taken as
    // soon as the line comes.
    const bool painted = WaitFor::until(
            "the \"first paint\" line", [&output] { return output.contains("first paint:"); },
            60000,
            [&program, &output] {
                program.waitForReadyRead(10);
                output += program.readAllStandardOutput();
            });
    run.startMs = clock.nsecsElapsed() / 1e6;
    run.reportedMs = numberAfter(output, "first paint:");
    // The stick's start-up log export (whose report task the shutdown waits
    // for) over, or begun and not yet over.
    const bool ready =
            painted &&
            (stopAt == StopAt::ExportOver
                     ? WAIT_FOR(exportEnded(r), 60000)
                     : WaitFor::until(
                               "the log export begun",
                               [&r] { return exportBegun(r) || exportEnded(r); }, 60000));
    if (exportWasOver)
        *exportWasOver = exportEnded(r);
    clock.restart();
    ::kill(pid_t(program.processId()), SIGTERM);
    program.waitForFinished(60000);
    run.shutdownMs = clock.nsecsElapsed() / 1e6;
    output += program.readAllStandardOutput();
    run.reportedShutdownMs = numberAfter(output, "shutdown:");
    QFile trace(r + "/appdata/logfiles/TQA45.trc");
    QByteArray log;
    if (trace.open(QIODevice::ReadOnly))
        log = trace.readAll();
    run.boundWarnings = log.count("did not finish within");
    run.ok = ready && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0 &&
             run.reportedMs >= 0;
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = BenchSection::underValgrind() ? 1 : 5;
    std::vector<double> start, reported, shutdown, reportedShutdown;
    int failures = 0;
    int warnings = 0;
    for (int i = 0; i < rounds; ++i) {
        const Run run = runOnce(StopAt::ExportOver);
        if (!run.ok) {
            ++failures;
            continue;
        }
        start.push_back(run.startMs);
        reported.push_back(run.reportedMs);
        shutdown.push_back(run.shutdownMs);
        reportedShutdown.push_back(run.reportedShutdownMs);
        warnings += run.boundWarnings;
    }
    std::printf("%-52s %10.1f ms (median of %zu; program's own %.1f ms)\n",
                "corvane-platform start to first paint", median(start), start.size(),
                median(reported));
    std::printf("%-52s %10.1f ms (median; application shutdown %.1f ms)\n",
                "corvane-platform SIGTERM to exit", median(shutdown), median(reportedShutdown));
    std::printf("    threads reaching their stop bound: %d; failed runs: %d\n", warnings, failures);
    // The stick's log export starts at the second poll; its report task is
    // waited for before the database closes.
    bool over = false;
    const Run busy = runOnce(StopAt::ExportUnderWay, &over);
    std::printf("%-52s %10.1f ms (application shutdown %.1f ms; bound warnings %d%s)\n",
                "  same, log export of the start-up in flight", busy.shutdownMs,
                busy.reportedShutdownMs, busy.boundWarnings,
                over ? "; the export was over before the stop" : "");
    return 0;
}
