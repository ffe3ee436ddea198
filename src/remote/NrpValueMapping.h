#pragma once

// The remote protocol numbers application states, operating modes,
// cosine-rectangular types, update states and test results its own way. These
// pure functions convert between the two numberings; a value outside a table
// is reported with qWarning, tagged with the function's name, and mapped to a
// fixed fallback. All take and give plain integers (the device's values are
// eAppState, OperatingModes::eOperatingMode, the cosine-rectangular type, the
// update result code and the test result code).

#include <cstdint>

// Application state → protocol state code 0..9 (2 for an unknown state).
int nrpStateCode(int appState);
// The state code a client is shown: ready (1) only while the device is ready
// for a test (readyRefusal: HV off confirmed, the cable known discharged);
// until then the code of a finished test (9), which is what the device last
// did with high voltage. Every other code stays.
int nrpShownStateCode(int stateCode, bool ready);

// Protocol mode → operating mode to select; 0 (no mode) for an unknown one.
int platformOperatingMode(int nrpMode);

// What picks the protocol mode of an operating mode that has variants.
struct NrpModeSelection
{
    int operatingMode = 0;
    // DC, DAC: the selected polarity is negative. VlfWavor: the last remote
    // set-up chose protocol mode 8 or 11.
    bool variantA = false;
    // VlfWavor: the HV-unit control flag of the test settings is not 1.
    bool variantB = false;
};

// Operating mode (with its variant flags) → protocol mode; 0 for an unknown one.
int nrpOperatingMode(const NrpModeSelection &selection);

// Bit n set for each protocol mode n that the operating mode can run.
std::uint16_t supportedModes(int operatingMode);

// Protocol update result of updateFinished(int): 0..12 from the update
// execution, higher codes through nrp::updateState.
int nrpUpdateState(int updateResult);

// Device test result 0..36 → protocol test result; 255 for an unknown one.
int nrpTestResult(int testResult);

namespace platform {
// Protocol cosine-rectangular type → device type (0 and 2 swap).
int vlfCosRectMode(int nrpType);
// Protocol image type of a remote update → update package type; 0 when unknown.
int updateType(int nrpImageType);
} // namespace platform

namespace nrp {
// Device cosine-rectangular type → protocol type (0 and 2 swap).
int vlfCosRectMode(int deviceType);
// Result codes of the HV application update (13 on) → protocol update state.
int updateState(int updateResult);
} // namespace nrp
