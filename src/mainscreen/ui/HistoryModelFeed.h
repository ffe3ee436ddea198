#pragma once

#include "IResultStore.h"

#include <QPointer>

class MeasurementHistoryModel;

// The result store's model seam with the history menu's table behind it:
// every call goes to the wrapped model (the data model's adapter), and the
// history rows the store lists also fill the history table. A call from
// another thread reaches the table queued in its own thread, in order.
class HistoryModelFeed : public IResultStoreModel
{
public:
    // Neither is owned; the table may go first (the rows then go nowhere).
    HistoryModelFeed(IResultStoreModel *inner, MeasurementHistoryModel *history);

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

private:
    template<typename Work>
    void onTable(Work work);

    IResultStoreModel *m_inner;
    QPointer<MeasurementHistoryModel> m_history;
};
