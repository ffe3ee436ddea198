#pragma once

#include <QtGlobal>

#include <optional>

// What a test exchanges with the HV unit, as typed records. Only the link
// (TPOF) knows the frames behind them; the test sequence reads and writes
// these.

// The test set-up, written in one go before the load detection. Values keep
// the width the data model hands out; one that does not fit its field is
// refused by the link with a format error, nothing is sent for it.
struct HVTestSetup
{
    qint64 maxVoltage = 0; // mV, the highest voltage of the test
    // The unit's mode letter follows from it together with the data model's
    // polarity and cosine-rectangular type.
    int operatingMode = 0;
    // Test-boost modes: the ignition pulse type, written as an HV-unit
    // parameter after the mode. Empty: not written.
    std::optional<quint64> ignitionPulseType;
    qint64 frequency = 0;       // mHz, the effective frequency
    qint64 testTimeMinutes = 0; // 0: a test without end
    qint64 controlAndBurn = 0;  // HV-unit control flag times 256 plus the burn code
};

// One live sample while a test runs.
struct HVLiveValues
{
    qint32 voltage = 0;    // mV, signed
    qint64 current = 0;    // nA; exactly 0 while the unit ramps down
    quint32 elapsedMs = 0; // since the run started
};

// The values of one tan-delta period.
struct HVTanDeltaValues
{
    qint32 voltage = 0;   // RMS, mV
    qint64 current = 0;   // RMS, nA
    quint32 tanDelta = 0; // units of 1e-6
};

// The values of one leakage-current half period.
struct HVLeakageValues
{
    qint32 voltage = 0; // RMS, mV
    qint64 current = 0; // RMS, nA
    quint32 timeMs = 0; // elapsed time of the period
};

// Voltage and time of the fault that ended a test.
struct HVFaultValues
{
    qint32 voltage = 0;
    quint32 timeMs = 0;
};
