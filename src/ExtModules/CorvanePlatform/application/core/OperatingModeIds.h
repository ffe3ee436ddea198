#pragma once

// The ids of the device's operating modes: the test, diagnosis, prelocation,
// pinpointing and burning methods and the groups of the mode tree. The ids
// are stored in result files and sent over the HV-unit link and to the remote
// peer, so they never change. They sit here, below the application frame, so
// that libraries that only need the numbers (the HV-unit link, the device's
// vocabulary) do not pull in the mode table with its icons and menus.
// OperatingModes inherits the struct, so OperatingModes::OM_Test and
// OperatingModes::eOperatingMode name the same things.
struct OperatingModeIds
{
    enum eOperatingMode : int {
        OM_NoMode = 0,
        OM_IsoDiagnosis = 1,
        OM_Test = 2,
        OM_Prelocation = 3,
        OM_TDR = 4,
        OM_Pinpointing = 5,
        OM_FaultConversion = 6,
        OM_VlfTest = 7,
        OM_VlfGndModes = 8,
        OM_VlfTestModes = 9,
        OM_ZUMTTestModes = 10,
        OM_LvModes = 11,
        OM_SurgingModes = 12,
        OM_TestModes = 13,
        OM_ExternalModes = 14,
        OM_BurningModes = 15,
        OM_VlfRect = 16,
        OM_VlfCosRect = 17,
        OM_DC = 18,
        OM_DAC = 19,
        OM_SheathTest = 20,
        OM_VlfWavor = 21,
        OM_TanDeltaStepTest = 22,
        OM_VWDTest = 23,
        OM_ZUMT = 24,
        OM_ZumtPd = 25,
        OM_ExternalConnectors = 26,
        OM_LintraqHv = 27,
        OM_IflHv = 28,
        OM_LintraqLv = 29,
        OM_IflLv = 30,
        OM_ARM = 31,
        OM_Decay = 32,
        OM_ICE = 33,
        OM_Ice3Ph = 34,
        OM_SheathPrelocation = 35,
        OM_SZG = 36,          // the group under Prelocation
        OM_SZGTestModes = 37, // the group of the same name under TestModes
        OM_SZGICE = 38,
        OM_SZGICE3PH = 39,
        OM_SZGARM = 40,
        OM_SZGSurging = 41,
        OM_Surging = 42,
        OM_AfGenerator = 43,
        OM_SheathPinpointing = 44,
        OM_Thyrotron = 45,
        OM_InsulationTest = 46,
        OM_Burning = 47,
        OM_PowerBurning = 48,
        OM_AcBurning = 49,
        OM_ArmBurning = 50,
        OM_Tdm = 51,
        OM_TdmTest = 52,
        OM_TdmSheathPinpointing = 53,
        OM_TdmSheathTest = 54,
        OM_TdmTanDeltaStepTest = 55,
        OM_TdmVlfWavor = 56,
        OM_TdmVlfRect = 57,
        OM_TdmVWDTest = 58,
        OM_Hidden = 59,
        // The root of the mode tree in path and parent queries, the current
        // mode in isPhaseFreeMode, and "no such name" from findMode.
        OM_Root = 60,
        OM_Current = 60
    };


    static constexpr int ModeCount = 60;
};
