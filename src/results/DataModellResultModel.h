#pragma once

#include "IResultStore.h"

#include <QList>
#include <QMutex>

class DataModell;

// The device's data model as the result store sees it: the capture reads the
// test's settings, results and samples through the data model's thread-safe
// getters; file locations go back into the test data. The history rows the
// store lists are kept here until the history screen takes them.
class DataModellResultModel : public IResultStoreModel
{
public:
    // Not owned; outlives the adapter.
    explicit DataModellResultModel(DataModell *model);

    TestChart::CaptureInput captureInput() const override;
    int measurementSampleCount() const override;
    QVector<stMeasurementSample> measurementSamples(int from, int count) const override;
    void setExportFileLocation(const TestChart::FileLocation &location) override;
    TestChart::FileLocation getExportFileLocation() const override;
    void setHistoryFileLocation(const TestChart::FileLocation &location) override;
    bool isDebugMode() const override;
    bool isUsbMounted() const override;
    QString getSerialNumber() const override;
    void clearHistoryRows() override;
    void insertHistoryRows(const QList<TestChart::HistoryEntry> &rows) override;

    QList<TestChart::HistoryEntry> historyRows() const;

private:
    DataModell *m_model;        // not owned
    mutable QMutex m_rowsMutex; // guards m_rows
    QList<TestChart::HistoryEntry> m_rows;
};
