#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMetaType>
#include <QModelIndexList>
#include <QString>

// One directory level of the stored test results as a flat table: the day
// folders at the top level, ".." and the day's measurements inside a day.
// Rows reach the views in batches of kBatchSize through fetchMore(), so a
// listing of any length costs only its first batch on display. GUI thread
// only.
class MeasurementHistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct stMeasurementHistoryEntry
    {
        int type = 0; // 1 measurement, 0 folder
        QString name;
        QString dateTime;
        QString testMode;
        QString voltage;
        QString comment;
        QString path;
        QString phases;
    };

    enum Roles {
        TypeRole = Qt::UserRole + 1,
        PathRole = Qt::UserRole + 2,
        TestModeRole = Qt::UserRole + 3,
        PhasesRole = Qt::UserRole + 4
    };
    enum InsertModes { AppendEntries = 0, PrependEntries = 1 };
    static constexpr int kBatchSize = 10;
    static constexpr int kColumnCount = 4;

    MeasurementHistoryModel(QObject *parent, int insertMode);
    ~MeasurementHistoryModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    void insertEntries(const QList<stMeasurementHistoryEntry> &list);
    virtual void addEntry(const stMeasurementHistoryEntry &entry);
    virtual void clear();
    virtual QVariant displayData(const stMeasurementHistoryEntry &entry, int column) const;

    // A copy of the row's entry; an empty entry for a row outside the list.
    stMeasurementHistoryEntry entryAt(const QModelIndex &index) const;
    // The measurement rows of the group that holds the index's row. Fetches
    // the rest of the listing first, so that a caller deleting a whole day
    // gets every test of it, also those nobody scrolled to.
    QModelIndexList indexListFrom(const QModelIndex &index);

    int insertMode() const { return m_insertMode; }
    int entryCount() const { return m_entries.size(); }

    // Registers "MeasurementHistoryModel::stMeasurementHistoryEntry"; also
    // done when the program loads.
    static void registerMetaType();

signals:
    void entrySelected(MeasurementHistoryModel::stMeasurementHistoryEntry entry);

private:
    QList<stMeasurementHistoryEntry> m_entries;
    int m_insertMode;
    int m_rowsFetched = 0;
    // Set while a batch is announced: a view asking for more from inside
    // rowsAboutToBeInserted must not start a second batch.
    bool m_fetching = false;
};

Q_DECLARE_METATYPE(MeasurementHistoryModel::stMeasurementHistoryEntry)
