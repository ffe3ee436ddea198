/*
 * Translates device codes to remote protocol codes and back by scanning small constant tables, or
 * by plain arithmetic where the numbers run in blocks. Table conversions share lookUp, which
 * reports a hit or a miss, and each caller then picks its own fallback. Several device values may
 * share one protocol code, so a conversion and its counterpart do not always restore the starting
 * value. Nothing is kept between calls. Update results pass through two stages: nrpUpdateState
 * tries its own table, then hands what it lacks to nrp::updateState.
 */
#include "NrpValueMapping.h"

#include "AppState.h"
#include "OperatingModes.h"

#include <QtGlobal>

#include <iterator>

namespace {

// The operating modes the remote protocol names, short.
enum OperatingMode : int {
    // The aliases take their values from OperatingModes, so they follow any renumbering there. The
    // enum is unscoped, so they convert to int without a cast in the tables and case labels below.
    NoMode = OperatingModes::OM_NoMode,
    VlfRect = OperatingModes::OM_VlfRect,
    VlfCosRect = OperatingModes::OM_VlfCosRect,
    DC = OperatingModes::OM_DC,
    DAC = OperatingModes::OM_DAC,
    SheathTest = OperatingModes::OM_SheathTest,
    VlfWavor = OperatingModes::OM_VlfWavor,
    TanDeltaStepTest = OperatingModes::OM_TanDeltaStepTest,
    VWDTest = OperatingModes::OM_VWDTest,
    Decay = OperatingModes::OM_Decay,
    SheathPinpointing = OperatingModes::OM_SheathPinpointing
};

struct Pair
{
    int from;
    int to;
};

// N is deduced from the array, so a table can grow without a separate count. The first matching
// row wins. On a miss the output is left untouched, so callers must test the return value before
// using it.
template<std::size_t N>
bool lookUp(const Pair (&table)[N], int from, int &to)
{
    for (const Pair &pair : table) {
        if (pair.from == from) {
            to = pair.to;
            return true;
        }
    }
    return false;
}

// Pair holds plain integers, so the enumerators are cast here once instead of in each table row.
constexpr int state(eAppState s)
{
    return static_cast<int>(s);
}

} // namespace

int nrpStateCode(int appState)
{
    static const Pair table[] = {
            {state(eAppState::None), 0},
            {state(eAppState::Starting), 0},
            {state(eAppState::Idle), 1},
            {state(eAppState::WaitForPhaseConnect), 1},
            {state(eAppState::HVUnitError), 2},
            {state(eAppState::Updating), 3},
            {state(eAppState::InitTest), 4},
            {state(eAppState::WaitHVFree), 4},
            {state(eAppState::WaitExtEmergOff), 5},
            {state(eAppState::WaitConfirmOn), 5},
            {state(eAppState::WaitHVOn), 6},
            {state(eAppState::WaitLoadDetect), 6},
            {state(eAppState::WaitForEffTestParameters), 6},
            {state(eAppState::WaitForConfirmation), 7},
            {state(eAppState::TestReadyToRun), 7},
            {state(eAppState::TestRunning), 8},
            {state(eAppState::TestBurning), 8},
            {state(eAppState::TestSoftStop), 8},
            {state(eAppState::TestFinalizing), 8},
            {state(eAppState::TransferringTestData), 8},
            {state(eAppState::TransferringToHistory), 9},
            {state(eAppState::TestFinished), 9},
            {state(eAppState::TestDataTransferred), 9},
    };
    int code = 0;
    if (lookUp(table, appState, code))
        return code;
    // The fallback equals the code of HVUnitError, so only this warning tells the two apart.
    qWarning("[nrpStateCode] Unknown state: %d", appState);
    return 2;
}

int nrpShownStateCode(int stateCode, bool ready)
{
    constexpr int kReady = 1;
    constexpr int kTestFinished = 9;
    // Only code 1 depends on the flag: 1 with ready false gives 9, while 4 with ready false stays
    // 4.
    return stateCode == kReady && !ready ? kTestFinished : stateCode;
}

// The variant is lost here: 2 and 3 both give DC, and 10 and 12 both give DAC. Getting the same
// protocol mode back from nrpOperatingMode takes the matching variantA. Mode 4 has no row and ends
// in the fallback.
int platformOperatingMode(int nrpMode)
{
    static const Pair table[] = {
            {0, VlfWavor},          {1, VlfRect},    {2, DC},       {3, DC},    {5, SheathTest},
            {6, SheathPinpointing}, {7, VlfCosRect}, {8, VlfWavor}, {9, Decay}, {10, DAC},
            {11, VlfWavor},         {12, DAC},
    };
    int mode = NoMode;
    if (lookUp(table, nrpMode, mode))
        return mode;
    qWarning("[platformOperatingMode] Unknown NRP Mode: %d", nrpMode);
    return NoMode;
}

int nrpOperatingMode(const NrpModeSelection &selection)
{
    const bool a = selection.variantA;
    switch (selection.operatingMode) {
    case VlfRect:
        return 1;
    case VlfCosRect:
        return 7;
    case DC:
        return a ? 3 : 2;
    case DAC:
        return a ? 12 : 10;
    case SheathTest:
        return 5;
    case VlfWavor:
        // variantB counts only when variantA is set: A false gives 0 whatever B is, A with B gives
        // 11, and A without B gives 8.
        return !a ? 0 : (selection.variantB ? 11 : 8);
    case Decay:
        return 9;
    case SheathPinpointing:
        return 6;
    default:
        qWarning("[nrpOperatingMode] Unknown platform operating mode: %d", selection.operatingMode);
        // 0 is also the regular code of VlfWavor without variantA, so a caller cannot detect an
        // unknown mode from the result alone.
        return 0;
    }
}

std::uint16_t supportedModes(int operatingMode)
{
    // Masks combine one bit per protocol mode: DC has modes 2 and 3, so 0x0004 + 0x0008 = 0x000C.
    // VWDTest is listed with an empty mask so that it yields 0 without the warning.
    static const Pair table[] = {
            {VlfRect, 0x0002},
            {VlfCosRect, 0x0080},
            {DC, 0x000C},
            {DAC, 0x1400},
            {SheathTest, 0x0020},
            {VlfWavor, 0x0801},
            {TanDeltaStepTest, 0x0100},
            {VWDTest, 0},
            {Decay, 0x0200},
            {SheathPinpointing, 0x0040},
    };
    int mask = 0;
    if (lookUp(table, operatingMode, mask))
        return std::uint16_t(mask);
    qWarning("[supportedModes] Unknown OperatingMode: %d !", operatingMode);
    return 0;
}

int nrpUpdateState(int updateResult)
{
    // Results of the update execution; 13 and above come from the HV
    // application update.
    static const Pair table[] = {
            {0, 2},  {1, 4},  {2, 6}, {3, 7},   {4, 10},  {5, 10},  {6, 10},
            {7, 10}, {8, 10}, {9, 7}, {10, 10}, {11, 10}, {12, 10},
    };
    int nrpState = 0;
    if (lookUp(table, updateResult, nrpState))
        return nrpState;
    // Any code missing above lands here, negative ones included, so the warning for an unknown
    // result carries the tag of nrp::updateState.
    return nrp::updateState(updateResult);
}

// Contiguous blocks are shifted by a fixed offset and the irregular codes come from a table. The
// ranges do not overlap, so their order is free. For example, 10 becomes 25, 15 becomes 10, 21
// becomes 30 and 27 becomes 34.
int nrpTestResult(int testResult)
{
    if (testResult >= 0 && testResult <= 9)
        return testResult;
    if (testResult >= 10 && testResult <= 14)
        return testResult + 15;
    if (testResult >= 15 && testResult <= 20)
        return testResult - 5;
    if (testResult >= 21 && testResult <= 23)
        return testResult + 9;
    if (testResult >= 27 && testResult <= 32)
        return testResult + 7;
    static const Pair single[] = {
            {24, 16}, {25, 33}, {26, 18}, {33, 42}, {34, 40}, {35, 41}, {36, 43},
    };
    int result = 0;
    if (lookUp(single, testResult, result))
        return result;
    qWarning("[nrpTestResult] Unknown test result: %d", testResult);
    return 255;
}

namespace platform {

int vlfCosRectMode(int nrpType)
{
    // Subtracting from 2 swaps 0 and 2 and keeps 1, so the same formula in nrp::vlfCosRectMode
    // undoes it.
    if (nrpType >= 0 && nrpType <= 2)
        return 2 - nrpType;
    qWarning("[platform::vlfCosRectMode] Unknown VLFCosRectType: %d", nrpType);
    return 2;
}

int updateType(int nrpImageType)
{
    static const Pair table[] = {
            {0, 10}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 11},
    };
    int type = 0;
    if (lookUp(table, nrpImageType, type))
        return type;
    qWarning("[platform::updateType] Unknown update type: %d", nrpImageType);
    // No row yields 0, so the caller can tell an unknown image type, such as 1, from a valid
    // package type.
    return 0;
}

} // namespace platform

namespace nrp {

int vlfCosRectMode(int deviceType)
{
    if (deviceType >= 0 && deviceType <= 2)
        return 2 - deviceType;
    qWarning("[nrp::vlfCosRectMode] Unknown VLFCosRectType: %d", deviceType);
    // Protocol type 0 corresponds to device type 2, which is also the fallback of the opposite
    // conversion, so both directions fall back to the same pair.
    return 0;
}

int updateState(int updateResult)
{
    static const Pair table[] = {
            {13, 10}, {14, 1}, {15, 8}, {16, 6}, {17, 10}, {18, 10}, {19, 9}, {20, 10}, {21, 10},
    };
    int nrpState = 0;
    if (lookUp(table, updateResult, nrpState))
        return nrpState;
    qWarning("[nrp::updateState] Unknown update state: %d", updateResult);
    // Several listed results also give 10, so an unknown code looks like one of those to the
    // client.
    return 10;
}

} // namespace nrp
