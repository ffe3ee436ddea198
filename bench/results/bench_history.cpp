// What the operator waits for in the history side menu, on the real result
// store, with result files as the device writes them after a 100-minute test
// (hard links of one such file): opening a day folder of 10000 of them, and
// of 20000, until the folder is read whole (natively also the time until its
// first rows are in the table: they come in batches while the rest is read,
// after the listing's order is made whole), and, over 2000 day folders of one
// each,
// showing the menu and going back up to a folder deep in the listing. Prints
// figures only.
//
// Under callgrind every step is a section measured at two lengths. The history
// is read by a pool thread, which a paused step would still count, so a
// section's op is the step together with what undoes it (opening a day and
// going back up; hiding and showing the menu, the hiding paused as it runs in
// this thread); the native figures time the steps alone.
#include "../BenchSection.h"
#include "ResultsBenchSupport.h"
#include "CaptureInput.h"
#include "FontSizes.h"
#include "GuiToolkit.h"
#include "HistoryRows.h"
#include "IResultStore.h"
#include "MeasurementHistoryDlg.h"
#include "MeasurementHistoryModel.h"
#include "TTestChart.h"
#include "TestChart.h"
#include "VLF.h"
#include "VanuTableView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

class StoreModel : public IResultStoreModel
{
public:
    explicit StoreModel(MeasurementHistoryModel *history)
        : m_history(history)
    { }
    TestChart::CaptureInput captureInput() const override { return {}; }
    void setExportFileLocation(const TestChart::FileLocation &) override { }
    TestChart::FileLocation getExportFileLocation() const override { return {}; }
    void setHistoryFileLocation(const TestChart::FileLocation &) override { }
    bool isDebugMode() const override { return false; }
    bool isUsbMounted() const override { return false; }
    QString getSerialNumber() const override { return QStringLiteral("12345"); }
    void clearHistoryRows() override { m_history->clear(); }
    void insertHistoryRows(const QList<TestChart::HistoryEntry> &rows) override
    {
        HistoryRows::insertRows(m_history, rows);
    }

private:
    MeasurementHistoryModel *m_history;
};

class SilentGui : public IResultStoreGui
{
public:
    void showMessageDlg(int, const QList<TransObject> &, bool, bool, QWidget **window) override
    {
        if (window)
            *window = nullptr;
    }
    void showProgressDlg(const QString &, int, int, int, int, QWidget **handle) override
    {
        *handle = nullptr;
    }
    void incrementProgress(QWidget *) override { }
    void closeDialog(QWidget *, int) override { }
};

// The median time of `work` over the rounds; `before` runs untimed ahead of
// each round.
double medianMs(int rounds, const std::function<void()> &before, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        before();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Under callgrind a section of `name` at two lengths whose op is `before`
// then `work`; natively the median time of `work` alone.
double measured(const char *name, int rounds, const std::function<void()> &before,
                const std::function<void()> &work)
{
    if (!BenchSection::underValgrind())
        return medianMs(rounds, before, work);
    for (BenchSection s : BenchSection::lengths(name, 1)) {
        for (long long i = 0; i < s.ops(); ++i) {
            before();
            work();
        }
    }
    return 0;
}

struct History
{
    History()
        : dialog(&model, nullptr)
    {
        QObject::connect(&dialog, &HistoryDlg::updateHistoryData, &store,
                         &TTestChart::updateHistoryData);
        dialog.setGeometry(0, 280, 640, 200);
    }
    int rowOf(const QString &path)
    {
        for (int row = 0;; ++row) {
            while (row >= model.rowCount() && model.canFetchMore(QModelIndex()))
                model.fetchMore(QModelIndex());
            if (row >= model.rowCount())
                return -1;
            if (HistoryRows::pathOf(model.index(row, 0)) == path)
                return row;
        }
    }
    // The knob pushed on the row.
    void activate(int row)
    {
        dialog.view()->setCurrentIndex(model.index(row, 0));
        QKeyEvent push(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog.view(), &push);
    }
    int selectedRow() const
    {
        const QModelIndexList rows = dialog.selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    MeasurementHistoryModel model {nullptr, MeasurementHistoryModel::AppendEntries};
    StoreModel storeModel {&model};
    SilentGui gui;
    TTestChart store {&storeModel, &gui};
    MeasurementHistoryDlg dialog;
};

bool benchDayOf(int files, const QString &base, const QString &result, int rounds)
{
    const QString day = base + QStringLiteral("/20261214");
    QDir().mkpath(day);
    for (int i = 0; i < files; ++i) {
        if (!linkResult(result, day + QStringLiteral("/00000012345-20261214-%1-VlfRect.vlf")
                                                .arg(i, 6, 10, QLatin1Char('0'))))
            return false;
    }

    History h;
    h.dialog.show();
    QCoreApplication::processEvents();
    const int dayRow = h.rowOf(day);
    int shown = 0;
    const auto up = [&] {
        if (h.model.rowCount() > 0 && h.model.index(0, 0).data().toString() == "..")
            h.activate(0);
    };
    const QByteArray section = QStringLiteral("history: open a day of %1 100-minute files, back up")
                                       .arg(files)
                                       .toUtf8();
    const double openMs = measured(section.constData(), rounds, up, [&] {
        h.activate(dayRow);
        shown = h.model.rowCount();
    });
    const QByteArray line =
            QStringLiteral("open a day of %1 100-minute files, read whole").arg(files).toUtf8();
    std::printf("%-56s %10.2f ms   (%d rows shown of %d)\n", line.constData(), openMs, shown,
                h.model.entryCount());
    if (!BenchSection::underValgrind()) {
        // The rows reach the table in batches while the rest of the folder is
        // read: the time to the first of them is what the operator sees.
        QElapsedTimer opened;
        double firstMs = -1;
        const QMetaObject::Connection first =
                QObject::connect(&h.model, &QAbstractItemModel::rowsInserted, [&] {
                    if (firstMs < 0 && h.model.rowCount() > 1)
                        firstMs = opened.nsecsElapsed() / 1e6;
                });
        std::vector<double> firsts;
        for (int i = 0; i < rounds; ++i) {
            up();
            firstMs = -1;
            opened.start();
            h.activate(dayRow);
            firsts.push_back(firstMs);
        }
        QObject::disconnect(first);
        std::sort(firsts.begin(), firsts.end());
        std::printf("%-56s %10.2f ms\n", "  of which until its first rows are in the table",
                    firsts[firsts.size() / 2]);
    }
    up();
    const double backMs = medianMs(
            rounds,
            [&] {
                up();
                h.activate(dayRow);
            },
            [&] { h.activate(0); });
    std::printf("%-56s %10.2f ms\n", "back up from it to the day folders", backMs);
    h.dialog.hide();
    QDir(day).removeRecursively();
    return true;
}

bool benchDays(const QString &base, const QString &result, int rounds)
{
    const QDate first(2021, 1, 1);
    for (int i = 0; i < 2000; ++i) {
        const QString name = first.addDays(i).toString(QStringLiteral("yyyyMMdd"));
        QDir().mkpath(base + QLatin1Char('/') + name);
        if (!linkResult(result, base + QLatin1Char('/') + name + QStringLiteral("/00000012345-") +
                                        name + QStringLiteral("-090507-VlfRect.vlf")))
            return false;
    }

    History h;
    int rows = 0;
    const double showMs = measured(
            "history: show the menu over 2000 day folders", rounds,
            [&] {
                BenchSection::Paused untimed;
                h.dialog.hide();
            },
            [&] {
                h.dialog.show();
                rows = h.model.rowCount();
            });
    std::printf("%-56s %10.2f ms   (%d rows shown of %d)\n", "show the menu over 2000 day folders",
                showMs, rows, h.model.entryCount());

    // Listed newest first: the oldest days lie deep in the listing.
    const QString deep = base + QLatin1Char('/') +
                         first.addDays(2000 - 1 - 1500).toString(QStringLiteral("yyyyMMdd"));
    int back = -1;
    const double backMs = measured(
            "history: into the day at row 1500, back up", rounds,
            [&] { h.activate(h.rowOf(deep)); },
            [&] {
                h.activate(0); // ".."
                back = h.selectedRow();
            });
    std::printf("%-56s %10.2f ms   (row %d selected, %d rows loaded)\n",
                "back up to a day at row 1500", backMs, back, h.model.rowCount());
    h.dialog.hide();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    QApplication app(argc, argv);
    GuiToolkit::init();
    FontSizes::init(640, 480);
    const QString base = GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
    QDir().mkpath(base);
    const QString result = root.path() + QStringLiteral("/hundred.vlf");
    if (!saveHundredMinutes(hundredMinutes(), result)) {
        std::fprintf(stderr, "cannot write the 100-minute result file\n");
        return 1;
    }
    const int rounds = 5;
    if (!benchDayOf(10000, base, result, rounds) || !benchDayOf(20000, base, result, rounds) ||
        !benchDays(base, result, rounds)) {
        std::fprintf(stderr, "cannot link the result files below %s\n", qPrintable(base));
        return 1;
    }
    return 0;
}
