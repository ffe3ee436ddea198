// What the operator waits for in the history side menu, on the real result
// store: opening a day folder of 10000 result files until its first batch of
// rows is shown, and, over 2000 day folders, showing the menu and going back
// up to a folder deep in the listing. Prints figures only.
#include "../BenchSection.h"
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

// A short stored test as the result files of a day hold it.
QByteArray resultFile()
{
    TestChart::CaptureInput in;
    in.operatingMode = 16;
    in.serialNumber = QStringLiteral("12345");
    in.voltage = 12000000;
    in.setupTime = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7));
    in.testDescription = QStringLiteral("Feeder 7 north");
    TestChart::VLF::TestData record;
    TestChart::fillTestData(in, record);
    return TestChart::VLF::encode(record);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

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

void benchDayOf10000(const QString &base, int rounds)
{
    const QString day = base + QStringLiteral("/20261214");
    QDir().mkpath(day);
    const QByteArray bytes = resultFile();
    for (int i = 0; i < 10000; ++i)
        writeFile(day + QStringLiteral("/00000012345-20261214-%1-VlfRect.vlf")
                                  .arg(i, 6, 10, QLatin1Char('0')),
                  bytes);

    History h;
    h.dialog.show();
    QCoreApplication::processEvents();
    const int dayRow = h.rowOf(day);
    int shown = 0;
    const auto up = [&] {
        if (h.model.rowCount() > 0 && h.model.index(0, 0).data().toString() == "..")
            h.activate(0);
    };
    const double openMs = medianMs(rounds, up, [&] {
        BenchSection section("history_open_day_10000_files", 1);
        h.activate(dayRow);
        shown = h.model.rowCount();
    });
    std::printf("%-56s %10.2f ms   (%d rows shown of %d)\n",
                "open a day of 10000 files, first batch shown", openMs, shown,
                h.model.entryCount());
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
}

void benchDays(const QString &base, int rounds)
{
    const QByteArray bytes = resultFile();
    const QDate first(2021, 1, 1);
    for (int i = 0; i < 2000; ++i) {
        const QString name = first.addDays(i).toString(QStringLiteral("yyyyMMdd"));
        QDir().mkpath(base + QLatin1Char('/') + name);
        writeFile(base + QLatin1Char('/') + name + QStringLiteral("/00000012345-") + name +
                          QStringLiteral("-090507-VlfRect.vlf"),
                  bytes);
    }

    History h;
    int rows = 0;
    const double showMs = medianMs(
            rounds, [&] { h.dialog.hide(); },
            [&] {
                BenchSection section("history_show_2000_days", 1);
                h.dialog.show();
                rows = h.model.rowCount();
            });
    std::printf("%-56s %10.2f ms   (%d rows shown of %d)\n", "show the menu over 2000 day folders",
                showMs, rows, h.model.entryCount());

    // Listed newest first: the oldest days lie deep in the listing.
    const QString deep = base + QLatin1Char('/') +
                         first.addDays(2000 - 1 - 1500).toString(QStringLiteral("yyyyMMdd"));
    int back = -1;
    const double backMs = medianMs(
            rounds, [&] { h.activate(h.rowOf(deep)); },
            [&] {
                BenchSection section("history_back_to_row_1500", 1);
                h.activate(0); // ".."
                back = h.selectedRow();
            });
    std::printf("%-56s %10.2f ms   (row %d selected, %d rows loaded)\n",
                "back up to a day at row 1500", backMs, back, h.model.rowCount());
    h.dialog.hide();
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
    const int rounds = BenchSection::underValgrind() ? 1 : 5;
    benchDayOf10000(base, rounds);
    benchDays(base, rounds);
    return 0;
}
