#pragma once

#include "ITanDeltaStore.h"

class DB;

// The device database's tan-delta tables as the data model and the test
// sequence keep a step test's phases in them.
class DBTanDeltaStore : public ITanDeltaStore
{
public:
    // Not owned; outlives the adapter.
    explicit DBTanDeltaStore(DB *db);

    void setTanDeltaSummary(int phase, const QVector<stTanDeltaStep> &levels) override;
    QVector<stTanDeltaStep> getTanDeltaSummary(int phase) override;
    void resetTanDeltaSummary() override;
    void resetTanDeltaMetainfo() override;
    void setTanDeltaMetainfo(int phase, int id, qint64 value) override;

private:
    DB *m_db; // not owned
};
