#pragma once

#include <QString>
#include <QtGlobal>

// What the result dialog of a test is built from, collected by the main
// window when a test has ended.
struct stTestResultInfo
{
    int result = 0;         // test result code of the data model
    int safetyElements = 0; // element bits of the last safety-circuit error
    int operatingMode = 0;  // operating mode of the test
    int faultTime = -1;     // elapsed test time of the fault in ms; -1 when none
    int faultVoltage = -1;  // voltage at the fault in mV; -1 when none
    quint32 stateWord = 0;  // state word of the latched HV-unit state
    qint64 resistance = 0;  // cable resistance of the load detection, mΩ
    qint32 capacitance = 0; // cable capacitance of the load detection, nF
    bool hasLoadDetection = false;
    bool showStateWord = false;
    bool is62kV = false;
    quint16 sourceStatus = 0; // HV-unit parameter 19 (low 16 bits) on a 62 kV unit, else 0
    // A finished step test: its evaluation, one line per phase (else empty).
    QString evaluation;
};
