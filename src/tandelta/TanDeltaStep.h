#pragma once

#include <QMetaType>
#include <QtGlobal>

// Statistics of one voltage level of a tan-delta step test: what the test data
// computes, the device database stores and the evaluation reads.
struct stTanDeltaStep
{
    qint64 voltage = 0; // RMS voltage of the level's first period, mV
    quint32 mean = 0;   // mean tan delta, 1e-6
    qint64 stdDev = 0;  // standard deviation of tan delta, 1e-6
};

Q_DECLARE_METATYPE(stTanDeltaStep)
