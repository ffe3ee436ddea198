#pragma once

#include "GlobalFuncs.h"
#include "ITestResultStore.h"
#include "TestChart.h"

#include <QModelIndexList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IResultStoreGui;
class IResultStoreModel;

// The result store: captures the finished test into a record, stores it in the
// history on the memory card or on the stick, and carries out what the operator
// does with stored tests (list, copy to the stick, delete, comment, rename the
// exported file).
//
// Created in the GUI thread. captureData, clearData, saveData and
// isSdCardMounted are called from the test sequence's thread ("TestThread");
// the slots from the GUI thread. File work runs as tasks of the global thread
// pool that take and return values; the caller waits in a local event loop,
// at most waitTimeoutMs(). The copy to the stick waits for nothing: its task
// advances the progress window by events and its end comes back as one, so
// the screen's loop is never turned inside it. While a copy runs, a second
// copy or a delete is refused and the operator told; delete and the history
// refresh let GUI events through and refuse to be entered again meanwhile.
class TTestChart : public QObject, public ITestResultStore
{
    Q_OBJECT

public:
    static constexpr int DefaultWaitTimeoutMs = 60000;
    static constexpr int HistoryPathRole = Qt::UserRole + 2;

    // Neither pointer is owned; both outlive the store. Finishes saves that a
    // power loss cut short in the history.
    TTestChart(IResultStoreModel *model, IResultStoreGui *gui, QObject *parent = nullptr);
    ~TTestChart() override;

    bool saveData(GlobalFuncs::Path path) override;
    bool isSdCardMounted() const override;
    bool holdsStoredTest(const QDateTime &setupTime) const override;

    // Tests pass shorter pauses and time-outs.
    void setFileTiming(const TestChart::FileTiming &timing);
    void setWaitTimeoutMs(int ms);
    int waitTimeoutMs() const;

    // How a history folder is read (TestChart::scanHistory with batches);
    // tests put their own around it to watch or hold the scan. Runs in a pool
    // thread. A null function restores the default.
    using HistoryScan = std::function<bool(const QString &folder, bool debugMode,
                                           const TestChart::HistoryBatch &onBatch)>;
    void setHistoryScan(HistoryScan scan);
    // How the copy to the stick copies one file (the store's own copy to
    // the stick that was mounted when the copy began); tests put their own
    // around it to hold the copy or change the stick between files. Runs in
    // a pool thread. A null function restores the default.
    using CopyFile = std::function<bool(const QString &source, const QString &stick)>;
    void setCopyFile(CopyFile copy);
    // Copies one file to the stick that was mounted (TestChart::stickMount)
    // when the operator chose to copy, and to no other: the mount is looked
    // at before anything is written and again once the copy is flushed. Any
    // thread.
    static bool copyMeasurementFile(const QString &source, const QString &stick);
    // A copy to the stick runs.
    bool isCopying() const;

    // A copy of the captured record.
    TestChart::VLF::TestData testData() const;

signals:
    void measurementNameChanged(const QString &name);
    // The end of every copy to the stick that began (copyMeasurements or
    // copyAllMeasurements answered true), after its closing message.
    void measurementsCopied(bool ok);
    // The answer to every transferTanDeltaSummary().
    void finishedTransferTanDeltaSummary(bool ok);

public slots:
    // Empty name: the current test alone. A name: the step test's file, which
    // the current test continues as its next phase; when that file cannot be
    // read or continued, the current test alone and the operator is told.
    bool captureData(const QString &fileName) override;
    void clearData() override;
    void updateHistoryData(const QString &folder = QString());
    void changeMeasurementComment(const QString &filePath, const QString &comment);
    // Empty lists do nothing; "everything" has slots of its own. True when
    // the copy began; its end is measurementsCopied.
    bool copyMeasurements(const QModelIndexList &indexes);
    bool copyAllMeasurements();
    void deleteMeasurements(const QModelIndexList &indexes);
    void deleteAllMeasurements();
    void changeMeasurementName(const QString &newName);
    // Writes the summary that the summary dialog shows to the stick as a CSV
    // file beside the step test's result file (TestChart::summaryFilePath).
    // GUI thread: the summary reads the step test's values as the dialog does.
    void transferTanDeltaSummary();

private:
    struct Private;

    struct CopyOutcome;
    // One progress step per group of files.
    bool copyGroups(const QList<QStringList> &groups);
    void copyEnded(const CopyOutcome &outcome);
    // A copy or a delete asked for while a copy runs: the log and the operator hear it.
    void refuseWhileBusy(const char *method, const QString &what);
    void deleteFiles(const QStringList &files, bool everything);
    void refreshHistory(const QString &folder);
    void reportPhaseStoredAlone();

    std::unique_ptr<Private> d;
};
