#pragma once

#include "HVIdentification.h"
#include "MeasurementRecords.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace TestChart {

// Everything one capture takes from the device's data model, as plain values:
// the test settings, the HV unit's identification, the test's results and its
// samples. The data model fills it in its own thread, under its own locks, so
// the capture itself touches no shared state.
struct CaptureInput
{
    int operatingMode = 0;
    stHVIdentification hvIdentification;
    QString hardwareId = QStringLiteral("?");
    QString serialNumber = QStringLiteral("?");

    qint32 voltage = 0;      // mV
    int voltagePolarity = 0; // 0 positive, 1 negative
    int testTimeMinutes = 0;
    int testTimeSeconds = 0;
    quint32 frequency = 0; // mHz, 0 automatic
    int phases = 0;        // bit 0 L1, bit 1 L2, bit 2 L3
    int burnMode = 0;
    int rampMode = 0;
    int vlfCosRectType = 0;

    // Tan-delta step test only.
    int evaluationCriterion = 0;
    int insulationType = 0;
    quint32 voltageSteps = 3;
    int valuesPerVoltageStep = 0;
    QVector<quint16> voltageFactors; // percent of the test voltage, in test order

    QDateTime setupTime;            // the test's time stamp 0
    quint32 effectiveFrequency = 0; // mHz
    int currentPhase = -1;          // step test: 0 L1, 1 L2, 2 L3
    int testResult = 0;
    QString testDescription;
    stMeasurementValues lastMeasurement;
    bool hasLoadDetection = true;
    qint64 cableResistance = 0;
    quint32 cableCapacitance = 0;
    stFaultValues faultValues;

    // No time stamps: the file keeps none. A source holding a long list
    // leaves this empty and hands the samples out in pieces (ICaptureSource).
    QVector<stMeasurementSample> measurements;
    QVector<stPeriodicMeasurementValues> periodic;
};

// What the result store asks of the device's data model; the data model
// implements it (the getters it already has fill the record).
class ICaptureSource
{
public:
    virtual ~ICaptureSource() = default;
    virtual CaptureInput captureInput() const = 0;

    // The samples beyond CaptureInput::measurements, at most `count` of them
    // from sample `from` on (empty past the end), and how many there are. A
    // test's samples (up to 60000, 16 bytes each) go into the record piece by
    // piece, so the capture never holds a second copy of the whole list.
    virtual int measurementSampleCount() const { return 0; }
    virtual QVector<stMeasurementSample> measurementSamples(int /*from*/, int /*count*/) const
    {
        return {};
    }
};

} // namespace TestChart
