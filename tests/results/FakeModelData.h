/*
 * Replaces the model data behind TanDelta::IModelData with plain fields that a test sets and the
 * overrides hand straight back. RegisteredModelData makes one such fake the current model data for
 * as long as it lives, so a test creates it before calling code that reads the model.
 */
#pragma once

#include "MeasurementRecords.h"
#include "TanDeltaModelData.h"

namespace ResultsTest {

// Model data set by the test.
struct FakeModelData : public TanDelta::IModelData
{
    TanDelta::evaluation::eEvalCriterions criterionValue = TanDelta::evaluation::None;
    TanDelta::evaluation::eInsulationType insulation = TanDelta::evaluation::PE_XLPE;
    QVector<quint16> levels {50, 100, 150};
    int steps = 3;
    long effective = 0;
    long selected = 100;
    int phases = 1;
    QVector<stTanDeltaStep> values[3];
    int decimals = 3;

    TanDelta::evaluation::eEvalCriterions criterion() const override { return criterionValue; }
    TanDelta::evaluation::eInsulationType insulationType() const override { return insulation; }
    QVector<quint16> voltageFactorList() const override { return levels; }
    int voltageSteps() const override { return steps; }
    long effectiveFrequency() const override { return effective; }
    long selectedFrequency() const override { return selected; }
    int selectedPhases() const override { return phases; }
    QVector<stTanDeltaStep> tanDeltaValues(int phase) const override
    {
        // A phase outside 0 to 2 gives an empty list instead of reading past the array.
        return phase >= 0 && phase < 3 ? values[phase] : QVector<stTanDeltaStep>();
    }
    int tanDeltaDecimals() const override { return decimals; }
};

// A periodic record of the running test.
inline stPeriodicMeasurementValues periodicRecord(int voltage, quint32 tanDelta)
{
    stPeriodicMeasurementValues record;
    record.voltage = voltage;
    record.tanDelta = tanDelta;
    return record;
}

// Registers a fake for one test.
struct RegisteredModelData
{
    FakeModelData data;
    // Hands out the address of its own member, so the object must stay in place while registered;
    // the destructor withdraws the pointer before data goes away.
    RegisteredModelData() { TanDelta::setModelData(&data); }
    ~RegisteredModelData() { TanDelta::setModelData(nullptr); }
};

// The mean comes first because the other two may be left at 0.
inline stTanDeltaStep step(quint32 mean, qint64 stdDev = 0, qint64 voltage = 0)
{
    stTanDeltaStep s;
    s.voltage = voltage;
    s.mean = mean;
    s.stdDev = stdDev;
    return s;
}

} // namespace ResultsTest
