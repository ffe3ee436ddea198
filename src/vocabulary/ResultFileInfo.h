#pragma once

// The ids of a result file's info table and of the tan-delta metainfo that
// the settings database keeps per phase. Result files leave the device
// unchanged (stick copies, remote export) and are read by evaluation software
// elsewhere, so every number here is part of the file format.
namespace resultfile {

// Info keys: key 0 holds the test-wide entries, key c (1, 2, ...) the entries
// of capture c, key 1000 the level factor list (sub-key = index).
enum eInfoKey : int { TestKey = 0, FirstCaptureKey = 1, LevelFactorKey = 1000 };

// Sub-keys under TestKey.
enum eTestInfo : int {
    TI_FixedFirst = 0,  // always FixedFirstValue
    TI_FixedSecond = 1, // always FixedSecondValue
    TI_HVUnitType = 4,  // text
    TI_HwVersionMajor = 5,
    TI_HwVersionMinor = 6,
    TI_FwVersionMajor = 7,
    TI_FwVersionMinor = 8,
    TI_HardwareId = 9,    // text
    TI_SerialNumber = 10, // text
    TI_CaptureCount = 11,
    TI_OperatingMode = 12,
    TI_TestVoltage = 13, // mV
    TI_Polarity = 14,    // DC and DAC only: 1 positive, 0 negative
    TI_TestTime = 15,    // ms
    TI_Frequency = 16,   // mHz, 0 automatic
    TI_Phases = 17,      // bit mask
    TI_BurnMode = 18,
    TI_RampMode = 19,
    TI_CosRectType = 20,
    TI_EvaluationCriterion = 21, // step test only, like the three below
    TI_InsulationType = 22,
    TI_VoltageSteps = 23,
    TI_ValuesPerStep = 24,
    TI_TanDeltaPrecision = 33 // 1: tan-delta values to 1e-4
};

constexpr int FixedFirstValue = 3;
constexpr int FixedSecondValue = 19;

// Sub-keys under a capture's key.
enum eCaptureInfo : int {
    CI_DateTime = 15, // text, DateTimeFormat
    CI_EffectiveFrequency = 16,
    CI_Phases = 17,      // step test: index of the measured phase; else the phase mask
    CI_Description = 25, // text
    CI_CableResistance = 26,
    CI_CableCapacitance = 27,
    CI_TestResult = 28, // testresult::eTestResult
    CI_Duration = 29,   // ms
    CI_FaultTime = 30,
    CI_FaultVoltage = 31,
    CI_FaultCurrent = 32
};

constexpr const char *DateTimeFormat = "yyyy-MM-ddThh:mm:ss.zzz";

// Metainfo ids of a step-test phase in the settings database.
enum eTanDeltaMetainfo : int {
    MI_EffectiveFrequency = 1, // mHz
    MI_CableCapacitance = 2,
    MI_CableResistance = 3,
    MI_NominalVoltageTime = 4 // ms since the epoch, 0 when unknown
};

} // namespace resultfile
