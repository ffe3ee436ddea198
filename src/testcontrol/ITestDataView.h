#pragma once

#include "MeasurementRecords.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

// The running test's data as a reader sees it: the screens, the result
// capture and the remote server take the samples, records, times and file
// locations from here and cannot change them (only the test sequence feeds
// the test data). TestData implements it; every call hands out a copy taken
// under the test data's lock and may come from any thread.
class ITestDataView
{
public:
    virtual ~ITestDataView() = default;

    // At most count samples from the held sample from on, without time stamps.
    virtual QVector<stMeasurementSample> getMeasurementSamples(int from, int count) const = 0;
    virtual int measurementValuesCount() const = 0;
    // The newest sample; an all-zero record with an invalid time when none.
    virtual stMeasurementValues getLastMeasurementValues() const = 0;
    virtual bool hasMeasurementValues() const = 0;
    virtual QVector<stPeriodicMeasurementValues> getPeriodicMeasurementValues() const = 0;
    // The periodic records added since position (see TestData).
    virtual QVector<stPeriodicMeasurementValues> getPeriodicMeasurementValuesSince(
            qint64 position, qint64 *next, int maxCount = -1) const = 0;
    virtual stFaultValues getFaultValues() const = 0;
    // 0 set-up, 1 start of the run, 2 start of the test time, 3 end.
    virtual QDateTime getTestDateTime(int index) const = 0;
    virtual QString getTestDescription() const = 0;
    // (file name, directory) of the last file saved to the history and of the
    // last copy on the USB stick.
    virtual QPair<QString, QString> getHistoryFileLocation() const = 0;
    virtual QPair<QString, QString> getExportFileLocation() const = 0;
};
