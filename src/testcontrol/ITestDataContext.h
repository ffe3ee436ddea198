#pragma once

#include "HVUnitParamType.h"

#include <QtGlobal>

// What the test data needs to know of the device: the HV unit's tan-delta
// precision, its maximum voltage class and its cached parameters. The device's
// data model implements it; the test data holds a pointer it does not own.
// Called from whatever thread feeds the test data, without the test data's lock
// held.
class ITestDataContext
{
public:
    virtual ~ITestDataContext() = default;

    // 1e-4f or 1e-3f: the smallest tan delta the HV unit resolves.
    virtual float getTanDeltaPrecision() const = 0;
    // The HV unit's peak maximum voltage in whole kV (hasHvSource62kV tells the unit with the
    // separate HV source).
    virtual int getHVUnitMaxVoltageKV() const = 0;
    // The cached parameter value; -1 (all bits set) when not read.
    virtual qint64 getHVUnitParam(eHVUnitParamType type) const = 0;
};
