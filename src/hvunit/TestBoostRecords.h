#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// State of the external test boost and its input lines, as the test-boost
// manager last reported it. A plain value, copied whole.
struct stTBState
{
    enum State { NoTestBoost = 0, Present = 1, Ready = 2 };
    enum InputBit { HVEnable = 0x1, FOhm = 0x2, Ground = 0x4, AllInputs = 0x7 };

    int state = NoTestBoost;
    int inputBits = 0; // set while the line reads high

    bool operator==(const stTBState &other) const
    {
        return state == other.state && inputBits == other.inputBits;
    }
    bool operator!=(const stTBState &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(stTBState)

// Identity and limits of the attached test boost. The defaults stand for "no
// unit read yet" and give the test-boost modes their widest voltage range.
struct stTestBoostInfo
{
    QString id = QStringLiteral("00000000000"); // article number from the unit's EEPROM
    QString serialNumber = QStringLiteral("00000000000");
    QDateTime productionDate;
    QDateTime maintenanceDate;
    int ignitionPulseType = 0;   // 0 or 1; -1 when the configuration byte is neither
    int minVoltage = 3000000;    // mV
    int maxVoltage = 40000000;   // mV
    int minCableCapacitance = 0; // in the unit of the cable capacitance the HV unit reports
    bool ignitionPulseTypeKnown = false;
};

Q_DECLARE_METATYPE(stTestBoostInfo)
