#pragma once

#include "MeasurementRecords.h"

#include <QVector>

// Where the results of each phase of a tan-delta step test are kept between
// the phases of a series: the device database's tan-delta summary and
// meta-information tables. The test-results subsystem implements it; the data
// model holds a pointer it does not own and, without one, keeps nothing.
// Called from the data model's thread and the test sequence's thread.
class ITanDeltaStore
{
public:
    virtual ~ITanDeltaStore() = default;

    // Replaces the stored levels of the phase (0 to 2).
    virtual void setTanDeltaSummary(int phase, const QVector<stTanDeltaStep> &levels) = 0;
    // The stored levels of the phase in level order; empty when none.
    virtual QVector<stTanDeltaStep> getTanDeltaSummary(int phase) = 0;
    virtual void resetTanDeltaSummary() = 0;
    virtual void resetTanDeltaMetainfo() = 0;
    // Inserts or replaces one meta-information value of the phase (ids: 1 the
    // effective frequency in mHz, 2 the cable capacitance, 3 the cable
    // resistance, 4 the start of the test time in ms since the epoch).
    virtual void setTanDeltaMetainfo(int phase, int id, qint64 value) = 0;
};
