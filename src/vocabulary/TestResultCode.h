#pragma once

// The test result codes. A code is stored in every result file (the capture's
// result entry), sent to the remote peer and written into the test report, so
// the numbers are fixed for good: a new code is appended, none is renumbered.
// The texts and message categories of the codes are TestData's.
namespace testresult {

enum eTestResult : int {
    None = 0,
    FinishedSuccess = 1,
    CancelledByOperator = 2,
    ComErrorHVUnit = 3,
    CancelledBySafetyCircuit = 4,
    Breakdown = 5,
    Overcurrent = 6,
    Overvoltage = 7,
    Overtemperature = 8,
    EmvError = 9,
    HVUnitNotReady = 10,
    UnknownErrorBitLoad = 11,
    CancelledInternalError = 12,
    UnknownErrorBitVal = 13,
    UnknownErrorPressJogdial = 14,
    LoadImpedanceUnknown = 15,
    IllegalOperation = 16,
    Overload = 17,
    CancelledInternalError18 = 18,
    LoadDetectionFailed = 19,
    OutputOffsetTooBig = 20,
    VoltageDisabled = 21,
    TimeoutHVGeneratorNotStarted = 22,
    TimeoutLoadDetection = 23,
    HVGeneratorDisabled = 24,
    RebootHVUnitDetected = 25,
    TimeoutTestParameters = 26,
    FrequencyAdaptionImpossible = 27,
    PolarityError = 28,
    TestBoostCommunicationError = 29,
    TestBoostPowerError = 30,
    TestBoostStateError = 31,
    OutputVoltageNotReached = 32,
    FinishedOutputVoltageNotReached = 33,
    CapacitanceTooSmall = 34,
    IgnitionThyristorSwitchFailed = 35,
    DischargeDeviceError = 36,
};

// Number of codes: valid codes are 0 to Count - 1.
constexpr int Count = 37;

constexpr bool isValid(int code)
{
    return code >= 0 && code < Count;
}

// The codes whose texts name the HV source's own error and state on a unit
// that has one.
constexpr bool namesHvSourceState(int code)
{
    return code == TimeoutHVGeneratorNotStarted || code == HVGeneratorDisabled;
}

} // namespace testresult
