// The time from a fault to the stop request the HV unit hears, per cell of
// the fault matrix (tests/application/FaultMatrix.h: every state of a test
// against every fault, the whole application against the HV-unit simulator),
// on the simulator's clock; for a silent link the time from the link's return.
// The target is 500 ms in every cell. The figures are reported and the exit
// status stays 0, but a cell above the target, without a stop or with a failed
// check is marked and the summary line then begins "ABOVE TARGET"; the bound
// itself is held by the fault-matrix test. Each cell runs in a process of its own, a few at a time
// (CORVANE_BENCH_JOBS, default 4); CORVANE_BENCH_CELLS (a regular expression
// on "<state> <fault>", the state's cell "-entry" where the fault comes at
// its very entry) picks cells. Under callgrind it does nothing: the
// figure is a latency, not a cost.

#include "../BenchDeviceRoot.h"
#include "../BenchSection.h"
#include "FaultMatrix.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Cell
{
    QString state;
    QString fault;
    std::unique_ptr<QProcess> process;
    QByteArray output;
    bool done = false;
};

int runMatrix()
{
    constexpr qint64 kTargetMs = 500;
    const int parallel = benchSetting("CORVANE_BENCH_JOBS", 4);
    const QRegularExpression pick(qEnvironmentVariableIsSet("CORVANE_BENCH_CELLS")
                                          ? QString::fromLocal8Bit(qgetenv("CORVANE_BENCH_CELLS"))
                                          : QStringLiteral("."));
    std::vector<Cell> cells;
    for (const FaultMatrix::FaultInfo &info : FaultMatrix::kFaults) {
        for (const QString &name : FaultMatrix::cellsOf(info.fault)) {
            Cell cell;
            cell.state = name;
            cell.fault = QString::fromLatin1(info.name);
            if (pick.match(cell.state + QLatin1Char(' ') + cell.fault).hasMatch())
                cells.push_back(std::move(cell));
        }
    }
    std::printf("fault to stop request, ms on the unit's clock (target %lld ms; -1: no stop)\n",
                static_cast<long long>(kTargetMs));
    QElapsedTimer clock;
    clock.start();
    size_t next = 0;
    int running = 0;
    // The cells' processes end on their own (each holds the bounds of its
    // waits); the loop turns until one has ended, then the next starts.
    QEventLoop loop;
    int ended = 0;
    while (true) {
        const int endedBefore = ended;
        while (running < parallel && next < cells.size()) {
            Cell &cell = cells[next++];
            cell.process = std::make_unique<QProcess>();
            cell.process->setProcessChannelMode(QProcess::MergedChannels);
            QProcess *process = cell.process.get();
            QObject::connect(process, &QProcess::readyRead, process,
                             [&cell, process] { cell.output += process->readAll(); });
            const auto end = [&cell, process, &running, &ended, &loop] {
                if (cell.done)
                    return;
                cell.output += process->readAll();
                cell.done = true;
                --running;
                ++ended;
                loop.quit();
            };
            QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                             process, end);
            QObject::connect(process, &QProcess::errorOccurred, process,
                             [end](QProcess::ProcessError error) {
                                 if (error == QProcess::FailedToStart)
                                     end();
                             });
            process->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--cell"), cell.state, cell.fault});
            ++running;
        }
        if (running == 0 && next == cells.size())
            break;
        // A cell that could not start has ended already.
        if (ended == endedBefore)
            loop.exec();
    }

    int over = 0;
    int missing = 0;
    int failing = 0;
    qint64 worst = -1;
    std::printf("   %-26s %-16s %8s  %s\n", "state", "fault", "stop ms", "checks");
    for (const Cell &cell : cells) {
        qint64 stopMs = -1;
        int failed = 0;
        for (const QByteArray &line : cell.output.split('\n')) {
            if (line.startsWith("cell "))
                stopMs = line.split(' ').value(4).toLongLong();
            else if (line.startsWith("FAIL: "))
                ++failed;
        }
        const char *mark = "";
        if (stopMs < 0) {
            ++missing;
            mark = "  NO STOP";
        } else if (stopMs > kTargetMs) {
            ++over;
            mark = "  ABOVE TARGET";
        }
        if (failed)
            ++failing;
        worst = std::max(worst, stopMs);
        std::printf("   %-26s %-16s %8lld  %s%s\n", qPrintable(cell.state), qPrintable(cell.fault),
                    static_cast<long long>(stopMs),
                    failed ? qPrintable(QStringLiteral("%1 failed").arg(failed)) : "held", mark);
    }
    // The summary says plainly where the matrix stands; the exit status stays
    // 0 (a benchmark reports, the fault-matrix test holds the bound).
    if (over || missing || failing) {
        std::printf("fault matrix: ABOVE TARGET: %d of %zu cells above %lld ms, %d without a stop, "
                    "%d with failed checks (worst %lld ms; %.0f s)\n",
                    over, cells.size(), static_cast<long long>(kTargetMs), missing, failing,
                    static_cast<long long>(worst), clock.elapsed() / 1000.0);
    } else {
        std::printf("fault matrix: within target: all %zu cells stopped within %lld ms "
                    "(worst %lld ms; %.0f s)\n",
                    cells.size(), static_cast<long long>(kTargetMs), static_cast<long long>(worst),
                    clock.elapsed() / 1000.0);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int cell = FaultMatrix::main(argc, argv);
    if (cell >= 0)
        return cell;
    if (BenchSection::underValgrind()) {
        std::printf("fault matrix: a latency on the unit's clock, not measured under callgrind\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    return runMatrix();
}
