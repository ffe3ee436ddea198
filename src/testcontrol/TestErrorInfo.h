#pragma once

#include <QtGlobal>

// Everything the error text of a test result is built from.
struct stTestErrorInfo
{
    int result = 0;        // test result code 0..36
    int operatingMode = 0; // OperatingModes::eOperatingMode of the test
    // Element bits when the circuit opened (1023 all closed), with
    // SafetyCircuitState::ChainUnreadable where the chain could not be read.
    unsigned int safetyCircuitBits = 0;
    bool hasLoadDetection = false;
    qint64 cableResistance = 0; // from load detection
    int cableCapacitance = 0;   // from load detection
    bool is62kVUnit = false;    // the HV unit's maximum voltage is 62 kV
    quint16 hvSourceStatus = 0; // such a unit's parameter 19: low byte error code, high byte state
};
