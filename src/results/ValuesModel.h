#pragma once

#include "AppState.h"

#include <QAbstractTableModel>

namespace TanDelta {

class IModelData;

// The last four tan-delta readings of the running test with their RMS
// voltage, oldest first, each with its running number.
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

    // data: where the readings come from (null: the registered model data).
    explicit ValuesModel(const IModelData *data = nullptr, bool developmentMode = false,
                         QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The entry shown in that row (an empty one past the held readings).
    Entry entryAt(int row) const;
    qint64 readPosition() const { return m_readPosition; }

public slots:
    // A new test (InitTest) empties the ring; the table shows it with the next reading.
    void appStateChanged(eAppState oldState, eAppState newState);
    // Takes the readings added since the last call.
    void updatePeriodicMeasurementValues();

private:
    const IModelData *source() const;
    void clearRing();
    void append(int voltage, quint32 tanDelta);

    const IModelData *m_data;
    bool m_developmentMode;
    Entry m_entries[RingSize];
    // Records of the running test read so far (held or dropped by the test data).
    qint64 m_readPosition = 0;
    int m_head = 0;
    int m_count = 0;
};

} // namespace TanDelta
