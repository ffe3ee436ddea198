// Copy of the whole history to the stick as the operator starts it from the
// history screen: time, and the longest gap between GUI events while it runs
// (a zero-interval timer stands for the GUI's events).
//
//   bench_resultstore [files] [kilobytes]   (default 1000 files of 500 KB;
//                                            100 files under valgrind)

#include "../BenchSection.h"
#include "IResultStore.h"
#include "TTestChart.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Answers the chart with fixed values: a mounted stick and a serial number, everything else empty,
// false or dropped, so no real list model adds to the measured time.
class Model : public IResultStoreModel
{
public:
    TestChart::CaptureInput captureInput() const override { return {}; }
    void setExportFileLocation(const TestChart::FileLocation &) override { }
    TestChart::FileLocation getExportFileLocation() const override { return {}; }
    void setHistoryFileLocation(const TestChart::FileLocation &) override { }
    bool isDebugMode() const override { return false; }
    bool isUsbMounted() const override { return true; }
    QString getSerialNumber() const override { return QStringLiteral("12345"); }
    void clearHistoryRows() override { }
    void insertHistoryRows(const QList<TestChart::HistoryEntry> &) override { }
};

// The bodies are empty, so no dialog is built or painted during the copy and the handle pointers
// passed in are never written.
class Gui : public IResultStoreGui
{
public:
    void showMessageDlg(int, const QList<TransObject> &, bool, bool, QWidget **) override { }
    void showProgressDlg(const QString &, int, int, int, int, QWidget **) override { }
    void incrementProgress(QWidget *) override { }
    void closeDialog(QWidget *, int) override { }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // An argument that is not a number becomes 0 through toInt.
    const int files =
            args.size() > 1 ? args.at(1).toInt() : (BenchSection::underValgrind() ? 100 : 1000);
    const int kilobytes = args.size() > 2 ? args.at(2).toInt() : 500;

    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Has to come before getPath, so that the history is created below the temporary directory.
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    const QString history = GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
    const QByteArray content(kilobytes * 1024, 'x');
    for (int i = 0; i < files; ++i) {
        // One folder takes 100 files: file 250 goes to 20261002, and the default 1000 files fill
        // 20261000 to 20261009.
        const QString day = history + QStringLiteral("/2026%1").arg(1000 + i / 100);
        QDir().mkpath(day);
        QFile f(day + QStringLiteral("/00000012345-20261214-%1-VlfRect.vlf")
                              .arg(i, 6, 10, QLatin1Char('0')));
        // A short write ends the run too; f is flushed and closed at the end of each round, before
        // the copy starts.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return 1;
    }

    Model model;
    Gui gui;
    TTestChart chart(&model, &gui);
    QElapsedTimer sinceEvent;
    qint64 longestGapNs = 0;
    QTimer events;
    events.setInterval(0);
    // Each timeout measures the time since the one before: 40 ms without event processing shows up
    // as a 40 ms gap at the next timeout.
    QObject::connect(&events, &QTimer::timeout, [&] {
        longestGapNs = qMax(longestGapNs, sinceEvent.nsecsElapsed());
        sinceEvent.restart();
    });
    events.start();
    // No event loop runs in main, so the timer can only fire while the copy itself processes
    // events; the clock must be running by then.
    sinceEvent.start();

    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    {
        // The block ends the section before anything is printed; the file count is passed as its
        // number of operations.
        BenchSection section("copyFile", files);
        ok = chart.copyAllMeasurements();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("copy all: %d files of %d KB in %.2f s (%s), longest gap between GUI events "
                "%.1f ms\n",
                files, kilobytes, seconds, ok ? "ok" : "FAILED", double(longestGapNs) / 1e6);
    // A failed copy still prints its figures before it becomes exit code 1.
    return ok ? 0 : 1;
}
