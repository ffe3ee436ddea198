/*
 * Answers for a parameter's number, name and write protection from one constant table whose row
 * index is the enumerator's value. Each lookup passes the same range check first, so a value
 * outside the table gets a neutral answer (255, an empty text or false) instead of a read past the
 * end. Only the order ties rows to enumerators: a new enumerator needs its row at the same
 * position.
 */
#include "HVUnitParamType.h"

namespace {

struct ParamRow
{
    const char *name;
    int number;
    bool readOnly;
};

// Indexed by eHVUnitParamType. The numbers are the HV unit's own parameter
// numbering (hexadecimal on the wire); 255 marks the gains that have commands
// of their own.
const ParamRow kParams[HVP_Count] = {
        {"Calibration of Gain U", 255, false},
        {"Calibration of Gain I", 255, false},
        {"HvSource GainPFC", 21, false},
        {"HvSource GainU_HVP", 13, false},
        {"HvSource GainI_HVP", 15, false},
        {"HvSource GainU_HVN", 17, false},
        {"HvSource GainI_HVN", 19, false},
        {"HvSource OffsetU_HVP", 14, false},
        {"HvSource OffsetI_HVP", 16, false},
        {"HvSource OffsetU_HVN", 18, false},
        {"HvSource OffsetI_HVN", 20, false},
        {"HV protection resistor", 4, false},
        {"Calibration of load detection", 3, false},
        {"Earthing capacity", 5, false},
        {"Earthing resistance", 7, false},
        {"Calibration of C HV-Cable", 8, false},
        {"Calibration of R HV-Cable", 9, false},
        {"Calibration of DummyA", 10, true},
        {"Type of TB IgnitionPulse", 11, false},
        {"HvSource Status", 12, true},
        {"HvWavParameterVlfSettings", 22, false},
        {"HvWavParameterHvGeneratorCharacteristics", 23, false},
        {"HvSource Version", 24, false},
        {"TanDelta Calibration A Real", 25, false},
        {"TanDelta Calibration A Imaginal", 26, false},
        {"TanDelta Calibration B Real", 27, false},
        {"TanDelta Calibration B Imaginal", 28, false},
};

bool inRange(eHVUnitParamType type)
{
    // HVP_Count is itself a value of the type, so the upper bound is exclusive: 26 passes, 27 does
    // not.
    const int value = static_cast<int>(type);
    return value >= 0 && value < HVP_Count;
}

} // namespace

int toHVUnitParamNumber(eHVUnitParamType type)
{
    // The index and the number differ: HVP_GainU_HVP is index 3 and yields 13.
    return inRange(type) ? kParams[type].number : 255;
}

QString hvUnitParamName(eHVUnitParamType type)
{
    return inRange(type) ? QString::fromLatin1(kParams[type].name) : QString();
}

bool isHVUnitParamReadOnly(eHVUnitParamType type)
{
    return inRange(type) && kParams[type].readOnly;
}
