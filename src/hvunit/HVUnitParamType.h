#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// The HV unit's numbered settings and calibration values. The HV-unit number
// (toHVUnitParamNumber) is what travels with the "k"/"K" commands; the two gains
// without a number (255) travel with "q"/"Q".
enum eHVUnitParamType {
    HVP_CalibrationGainU = 0,
    HVP_CalibrationGainI = 1,
    HVP_GainPFC = 2,
    HVP_GainU_HVP = 3,
    HVP_GainI_HVP = 4,
    HVP_GainU_HVN = 5,
    HVP_GainI_HVN = 6,
    HVP_OffsetU_HVP = 7,
    HVP_OffsetI_HVP = 8,
    HVP_OffsetU_HVN = 9,
    HVP_OffsetI_HVN = 10,
    HVP_ProtectionResistor = 11,
    HVP_CalibrationLoadDetection = 12,
    HVP_EarthingCapacity = 13,
    HVP_EarthingResistance = 14,
    HVP_CalibrationCHVCable = 15,
    HVP_CalibrationRHVCable = 16,
    HVP_CalibrationDummyA = 17,
    HVP_TBIgnitionPulseType = 18,
    HVP_HvSourceStatus = 19,
    HVP_VlfSettings = 20,
    HVP_HvGeneratorCharacteristics = 21,
    HVP_HvSourceVersion = 22,
    HVP_TanDeltaCalARe = 23,
    HVP_TanDeltaCalAIm = 24,
    HVP_TanDeltaCalBRe = 25,
    HVP_TanDeltaCalBIm = 26,
    HVP_Count = 27
};

Q_DECLARE_METATYPE(eHVUnitParamType)
Q_DECLARE_METATYPE(QList<eHVUnitParamType>)

// The HV-unit number of a parameter; 255 for the two gains sent by "q"/"Q" and
// for any value outside the enumeration.
int toHVUnitParamNumber(eHVUnitParamType type);

// The parameter's display name for logs and messages; an empty text for a value
// outside the enumeration.
QString hvUnitParamName(eHVUnitParamType type);

// Parameters that the HV unit does not let the device write.
bool isHVUnitParamReadOnly(eHVUnitParamType type);
