// The log viewer over a message log of 10000 rows: from building the dialog
// (the query) through exec() to the first row listed and selected under the
// waiting notice, then the step to the last row. Wall times natively, the
// instruction counts under callgrind; a fixed calibration loop gives this
// machine's instructions per millisecond, so that the wall times can be read
// in instructions. Prints figures only.
#include "../BenchSection.h"
#include "DBBase.h"
#include "DatabaseSettings.h"
#include "FontSizes.h"
#include "IToolkitGUI.h"
#include "InfoMsgDialog.h"
#include "MsgDialogObserver.h"
#include "VanuTableView.h"
#include "ViewLogFileDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSqlTableModel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 10000;

// The main window as far as the viewer needs it: 640 x 480, raising the
// waiting notice with a handle.
class Frame : public QWidget, public IToolkitGUI
{
public:
    Frame()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setFixedSize(640, 480);
        setCoreGUI(this);
    }
    ~Frame() override { setCoreGUI(nullptr); }
    QRect mainWindowRect() const override { return geometry(); }
    int mainWindowWidth() const override { return width(); }
    int mainWindowHeight() const override { return height(); }
    QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                     const QString &key, bool cancelButton,
                                                     bool okButton, QWidget **window) override
    {
        auto *dialog = new InfoMsgDialog(this, static_cast<MessageCategories>(category),
                                         {TransObject(context, key)}, cancelButton, okButton);
        QSharedPointer<MsgDialogObserver> observer(new MsgDialogObserver, &QObject::deleteLater);
        observer->watch(dialog);
        if (window)
            *window = dialog;
        dialog->setModal(true);
        dialog->show();
        return observer;
    }
    using IToolkitGUI::showMessageDlg;
};

struct Round
{
    qint64 listedNs = 0;
    qint64 lastRowNs = 0;
    bool ok = false;
};

Round runViewer(Frame *frame, bool sections)
{
    Round round;
    QElapsedTimer clock;
    std::unique_ptr<BenchSection> section;
    if (sections)
        section.reset(new BenchSection("log viewer listing 10000 rows", 1));
    clock.start();
    ViewLogFileDlg dialog(frame, 1);
    dialog.setFixedSize(frame->size());
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!dialog.isLoaded())
            return;
        poll.stop();
        round.listedNs = clock.nsecsElapsed();
        section.reset();
        VanuTableView *view = dialog.tableView();
        round.ok = view->model()->rowCount() == kRows &&
                   view->selectionModel()->isRowSelected(0, QModelIndex());
        if (sections)
            section.reset(new BenchSection("log viewer step to the last row", 1));
        clock.restart();
        const QModelIndex last = view->model()->index(kRows - 1, 0);
        view->setCurrentIndex(last);
        view->selectRow(last.row());
        view->scrollTo(last);
        view->viewport()->repaint();
        round.lastRowNs = clock.nsecsElapsed();
        section.reset();
        round.ok = round.ok &&
                   view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum();
        dialog.reject();
    });
    poll.start(0);
    dialog.exec();
    return round;
}

// A fixed integer workload: its wall time here and its instruction count
// under callgrind give the machine's instructions per millisecond.
// Its count in the release build, as callgrind reports it for the section
// "calibration loop" (13 instructions an iteration).
constexpr double kCalibrationInstructions = 260000092.0;
quint64 calibrationLoop()
{
    quint64 x = 88172645463325252ULL;
    quint64 sum = 0;
    for (int i = 0; i < 20000000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        sum += x & 0xFF;
    }
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("DEVICE_ROOT")) {
        std::fprintf(stderr, "DEVICE_ROOT must name a scratch directory\n");
        return 1;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("benchlog"));
    FontSizes::init(640, 480);
    const bool underValgrind = BenchSection::underValgrind();

    QDir().mkpath(qEnvironmentVariable("DEVICE_ROOT") + QStringLiteral("/appdata"));
    DBBase db(DatabaseSettings::factoryDefaults());
    setDBBase(&db);
    QVector<ICoreDatabase::MessageLogRow> rows;
    rows.reserve(kRows);
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    for (int i = 0; i < kRows; ++i) {
        rows.append({start.addSecs(i * 37).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                     short(1 + i % 5), QStringLiteral("Message %1 of the benchmark log").arg(i)});
    }
    if (!db.addMessageLogEntries(rows) || db.countRows(QStringLiteral("messagelog")) != kRows) {
        std::fprintf(stderr, "could not fill the message log\n");
        return 1;
    }

    Frame frame;
    frame.show();
    const int rounds = underValgrind ? 1 : 5;
    std::vector<qint64> listed;
    std::vector<qint64> lastRow;
    bool ok = true;
    for (int i = 0; i < rounds; ++i) {
        const Round round = runViewer(&frame, underValgrind || i == rounds - 1);
        ok = ok && round.ok;
        listed.push_back(round.listedNs);
        lastRow.push_back(round.lastRowNs);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(lastRow.begin(), lastRow.end());

    QElapsedTimer clock;
    quint64 sink = 0;
    qint64 calibrationNs = 0;
    {
        BenchSection section("calibration loop", 1);
        clock.start();
        sink = calibrationLoop();
        calibrationNs = clock.nsecsElapsed();
    }

    std::printf("log viewer, %d message-log rows (%d rounds, median; %s)\n", kRows, rounds,
                ok ? "every round listed all rows, the newest selected, and reached the last"
                   : "A ROUND FAILED");
    std::printf("  %-44s %10.2f ms\n", "construction and exec() to row 0 selected",
                listed[listed.size() / 2] / 1e6);
    std::printf("  %-44s %10.2f ms\n", "step to the last row", lastRow[lastRow.size() / 2] / 1e6);
    std::printf("  %-44s %10.2f ms   (checksum %llu)\n", "calibration loop", calibrationNs / 1e6,
                static_cast<unsigned long long>(sink % 1000));
    const double perMs = kCalibrationInstructions / (calibrationNs / 1e6);
    std::printf("  this machine: %.2f M instructions/ms\n", perMs / 1e6);
    setDBBase(nullptr);
    return ok ? 0 : 1;
}
