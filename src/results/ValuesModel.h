#pragma once

#include "AppState.h"
#include "MeasurementRecords.h"

#include <QAbstractTableModel>

namespace TanDelta {

class IModelData;

// The last four tan-delta readings of the running test with their RMS
// voltage, oldest first, each with its running number. The readings come
// one by one with the test data's announcements, each as its record was
// added: read back from the test data when an announcement arrives, the
// list may already hold later records, or none at all once a reset (the
// next test or phase) has emptied it.
class ValuesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Entry
    {
        int sequence = 0; // 0: empty slot
        int voltage = 0;  // RMS, mV
        quint32 tanDelta = 1000000000u;
    };
    static constexpr int RingSize = 4;

    // data: the decimals of the tan-delta texts (null: the registered model data).
    explicit ValuesModel(const IModelData *data = nullptr, bool developmentMode = false,
                         QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The entry shown in that row (an empty one past the held readings).
    Entry entryAt(int row) const;

public slots:
    // A new test (InitTest) empties the ring; the table shows it with the next reading.
    void appStateChanged(eAppState oldState, eAppState newState);
    // One periodic record of the running test; development mode shows the
    // records without a tan delta too.
    void updatePeriodicMeasurementValues(const stPeriodicMeasurementValues &record);

private:
    const IModelData *source() const;
    void clearRing();
    void append(int voltage, quint32 tanDelta);

    const IModelData *m_data;
    bool m_developmentMode;
    Entry m_entries[RingSize];
    int m_head = 0;
    int m_count = 0;
};

} // namespace TanDelta
