#pragma once

#include "TanDeltaStep.h"

#include <QDateTime>
#include <QMetaType>
#include <QtGlobal>

// Records of a running test. All are plain values: they cross threads by copy,
// never as pointers into the test data's lists, which drop old records while a
// test runs.

// One live sample.
struct stMeasurementValues
{
    quint32 elapsedTime = 0; // ms since the start of the test time
    QDateTime timeStamp;     // set by TestData
    qint32 voltage = 0;      // mV
    qint64 current = 0;      // nA
};

// A live sample as the test data keep it and the result file takes it: the
// time stamp left out (it follows from the test's start and the elapsed
// times), 16 bytes where stMeasurementValues takes 32.
struct stMeasurementSample
{
    quint32 elapsedTime = 0; // ms since the start of the test time
    qint32 voltage = 0;      // mV
    qint64 current = 0;      // nA
};

// One record per period, from the HV unit's tan-delta or leakage-current reply.
struct stPeriodicMeasurementValues
{
    static constexpr quint32 NoTanDelta = 1000000000u;

    qint32 voltage = 0;            // RMS voltage, mV
    qint64 current = 0;            // RMS current, nA
    quint32 tanDelta = NoTanDelta; // units of 1e-6
    quint32 time = 0;              // position on the chart's time axis (ms for tan-delta periods)

    bool hasTanDelta() const { return tanDelta != NoTanDelta; }
};

// What the HV unit reported about a fault (breakdown) of the test.
struct stFaultValues
{
    int faultTime = -1;                    // ms; -1 when none was read
    int faultVoltage = -1;                 // mV
    qint64 current = 0x00000000FFFFFFFFll; // low word -1, high word 0: not read
};

Q_DECLARE_METATYPE(stMeasurementValues)
Q_DECLARE_METATYPE(stPeriodicMeasurementValues)
Q_DECLARE_METATYPE(stFaultValues)
