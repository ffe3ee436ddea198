/*
 * Joins a TTestChart to an in-memory history table and to files on a test card and stick. The
 * chart takes its input and settings from HistoryStoreModel and hands it the rows to show, which
 * end up in the MeasurementHistoryModel; messages and progress go to RecordingStoreGui, which
 * keeps them as text and opens no window. HistoryStore builds these objects in the order they
 * depend on one another, and storeTest writes result files to disk without going through the
 * chart.
 */
#pragma once
// A real result store under a test device root, its history listed into the
// platform's history table model as the device does it, and a GUI object that
// records what the store shows.

#include "HistoryRows.h"
#include "IResultStore.h"
#include "MeasurementHistoryModel.h"
#include "ResultsTestSupport.h"
#include "TTestChart.h"
#include "TestDeviceRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ResultsUiTest {

class HistoryStoreModel : public IResultStoreModel
{
public:
    explicit HistoryStoreModel(MeasurementHistoryModel *history)
        : m_history(history)
    { }

    TestChart::CaptureInput captureInput() const override { return sampleInput(16); }
    void setExportFileLocation(const TestChart::FileLocation &l) override { exportLocation = l; }
    TestChart::FileLocation getExportFileLocation() const override { return exportLocation; }
    void setHistoryFileLocation(const TestChart::FileLocation &) override { }
    bool isDebugMode() const override { return false; }
    bool isUsbMounted() const override { return usbMounted; }
    QString getSerialNumber() const override { return QStringLiteral("12345"); }
    void clearHistoryRows() override { m_history->clear(); }
    void insertHistoryRows(const QList<TestChart::HistoryEntry> &rows) override
    {
        HistoryRows::insertRows(m_history, rows);
    }

    TestChart::FileLocation exportLocation;
    bool usbMounted = true;

private:
    // Not owned. It must outlive this object, which HistoryStore ensures by declaring history
    // before model.
    MeasurementHistoryModel *m_history;
};

// Records each call as one line: "message <category> <context/key,...>",
// "progress", "close".
class RecordingStoreGui : public IResultStoreGui
{
public:
    void showMessageDlg(int category, const QList<TransObject> &texts, bool, bool,
                        QWidget **window) override
    {
        QStringList keys;
        // Keys are recorded instead of translated text, so checks do not depend on the language:
        // context History with source text HistoryBusy becomes "History/HistoryBusy".
        for (const TransObject &t : texts)
            keys << t.context() + QLatin1Char('/') + t.sourceText();
        calls << QStringLiteral("message %1 %2").arg(category).arg(keys.join(QLatin1Char(',')));
        if (window)
            *window = nullptr;
    }
    void showProgressDlg(const QString &, int, int, int, int, QWidget **handle) override
    {
        // Unlike window above, handle is written without a null test, so the caller must pass a
        // valid pointer.
        calls << QStringLiteral("progress");
        *handle = nullptr;
    }
    void incrementProgress(QWidget *) override { }
    void closeDialog(QWidget *, int) override { calls << QStringLiteral("close"); }

    QStringList calls;
};

inline QString cardRoot()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
}

inline QString stickRoot()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Measurements);
}

// Result files below `directory`, as names relative to it, sorted.
inline QStringList filesBelow(const QString &directory)
{
    QStringList files;
    const QDir base(directory);
    QDirIterator it(directory, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    // QDirIterator gives no fixed order; sorted lists can be compared directly.
    files.sort();
    return files;
}

struct HistoryStore
{
    HistoryStore()
    {
        chart.setFileTiming(TestChart::FileTiming::none());
        QDir().mkpath(cardRoot());
        mountStick(root);
    }

    // A stored test on the card on 14 December 2026 (or `daysBefore` days
    // earlier), `minute` minutes after 09:05:07.
    QString storeTest(int minute, const QString &comment = QStringLiteral("c"), int daysBefore = 0,
                      GlobalFuncs::Path where = GlobalFuncs::PT_MmcMeasurements)
    {
        TestChart::CaptureInput in = sampleInput(16);
        // Minute 4 with daysBefore 1 gives 13 December 2026, 09:09:07.
        in.setupTime = in.setupTime.addSecs(60 * minute).addDays(-daysBefore);
        in.testDescription = comment;
        TestChart::VLF::TestData record;
        TestChart::fillTestData(in, record);
        TestChart::FileLocation location;
        if (!TestChart::saveTestData(where, record, &location, TestChart::FileTiming::none()))
            return QString();
        // The location holds the file name first and its directory second. A failed save returned
        // an empty string above, which callers have to check for.
        return location.second + QLatin1Char('/') + location.first;
    }

    // The order of these members matters: the chart is built from pointers to model and gui, and
    // model from a pointer to history. Destruction runs in reverse, so the chart goes first, while
    // what it points to and the device root still exist.
    TestDeviceRoot root;
    MeasurementHistoryModel history {nullptr, MeasurementHistoryModel::AppendEntries};
    HistoryStoreModel model {&history};
    RecordingStoreGui gui;
    TTestChart chart {&model, &gui};
};

} // namespace ResultsUiTest
