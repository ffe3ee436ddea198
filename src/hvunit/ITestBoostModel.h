#pragma once

#include "ExtPortDevice.h"
#include "TestBoostRecords.h"

// What the test-boost managers need of the device data model. Called from the
// managers' thread (the GUI thread); an implementation guards its own data.
class ITestBoostModel
{
public:
    virtual ~ITestBoostModel() = default;

    virtual stTBState getTestBoostState() const = 0;
    virtual void setTestBoostState(const stTBState &state, bool force) = 0;
    virtual stTestBoostInfo getTestBoostInfo() const = 0;
    virtual void setTestBoostInfo(const stTestBoostInfo &info) = 0;
    // Mode 17 or 19; 60 means the current mode.
    virtual bool isTestBoostMode(int mode) const = 0;
    virtual bool isRemoteControlled() const = 0;
    virtual int currentOperatingMode() const = 0;
};

// The lines and dates of the ext-port device that a test-boost manager uses;
// ExtPortTestBoostPort forwards them to the ext-port manager.
class ITestBoostPort
{
public:
    virtual ~ITestBoostPort() = default;

    // Input 0 to 7 as last refreshed; false when it could not be read.
    virtual bool getPIO(unsigned line, bool *active) = 0;
    virtual bool portControlStatus() const = 0;
    // Output 0 or 1 of the device's EEPROM chip.
    virtual bool setEepromPIO(unsigned line, bool active) = 0;
    // Writes the unit's maintenance date.
    virtual bool setMaintenanceDate(const stExtPortDevice &device, const QDateTime &date) = 0;
};
