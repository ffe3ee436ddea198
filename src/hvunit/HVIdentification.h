#pragma once

#include "DeviceUnit.h"

#include <QMetaType>
#include <QtGlobal>

// What the attached HV unit can do, decoded from its identification reply.
// Until the unit has identified itself the record holds the defaults below
// (valid 0), which describe the smallest unit of the family so that the test
// settings have sane limits from the start.
struct stHVIdentification
{
    // Feature bits of `features`.
    enum Feature : quint8 {
        FeatureBit0 = 0x01,
        FeatureCosRectType2 = 0x02, // operating mode 17 uses cosine-rectangular type 2
        FeatureBurnMode = 0x04,     // the BurnMode function rows apply
        FeatureTanDeltaE4 = 0x08    // tan-delta precision 1e-4 (else 1e-3)
    };

    char typeName[21] = {}; // 20 characters and a NUL
    quint16 hwVersionMajor = 0;
    quint16 hwVersionMinor = 0;
    quint16 fwVersionMajor = 0;
    quint16 fwVersionMinor = 0;
    quint32 maxVoltage = 10000000;     // mV
    quint32 maxVoltagePeak = 14142135; // mV: 10 kV times 1.4142135 (single precision), rounded
    qint64 secondVoltage = 0;          // mV
    qint64 secondVoltagePeak = 0;      // mV
    quint32 maxFrequency = 100;        // mHz
    quint32 minFrequency = 10;         // mHz
    quint16 maxTestTime = 90;          // minutes
    quint64 supportedModes = 0;        // bit n: operating mode n
    quint8 features = 0;
    quint8 valid = 0; // 1 in every decoded identification

    bool supportsMode(int mode) const
    {
        return mode >= 0 && mode < 64 && ((supportedModes >> mode) & 1u);
    }
    bool hasFeature(Feature f) const { return (features & f) != 0; }

    // The peak maximum in whole kV, as the unit's name and the remote
    // control state it (low 8 bits).
    int maxVoltagePeakKV() const { return static_cast<int>((maxVoltagePeak / 1000000u) & 0xFFu); }
};

// Every place that treats the unit with the separate HV source differently
// asks this one question (DeviceUnit.h).
using deviceunit::hasHvSource62kV;

Q_DECLARE_METATYPE(stHVIdentification)
