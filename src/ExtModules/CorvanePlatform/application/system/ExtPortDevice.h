#pragma once

#include "OneWireManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

// One unit attached to the ext port, as read from the memory of its 1-Wire
// EEPROM device. A plain value: copies are independent.
struct stExtPortDevice
{
    quint8 family = 0;     // family code of the EEPROM device (0x1C)
    QString oneWireSerial; // serial text of the EEPROM device's sysfs name
    QString deviceId;
    QString serialNumber;
    QDateTime productionDate; // invalid when unreadable
    QDateTime maintenanceDate;
    int configVersion = -1;   // -1 when the configuration was unreadable
    QByteArray configuration; // 23 bytes; empty when not read
    bool reported = false;    // the attach has been announced

    // The EEPROM device on the bus.
    stOneWireDevice busIdentity() const
    {
        stOneWireDevice device;
        device.family = family;
        device.serial = oneWireSerial;
        return device;
    }
};

Q_DECLARE_METATYPE(stExtPortDevice)

// Which date page of the unit's memory a date write addresses. Registered as
// the meta type "eExtPortDates" by the application frame.
enum eExtPortDates {
    MaintenanceDate = 0, // page "DM"
    ProductionDate = 1   // page "DP"
};

Q_DECLARE_METATYPE(eExtPortDates)
