#pragma once

#include "HVIdentification.h"
#include "HVStateWord.h"
#include "HVUnitParamType.h"
#include "HVUnitState.h"

#include <QString>

// What the HV-unit link needs of the device data model: the HV-unit state
// holder, the identification and name, the parameter cache and the few test
// settings that travel to the HV unit. The data model implements it; the link
// holds a pointer it does not own. Every call comes from the link's caller's
// thread ("POFThread", "TestThread", ...), so an implementation guards its own
// data.
class IHVLinkModel
{
public:
    virtual ~IHVLinkModel() = default;

    // The HV unit's state: the link writes every polled word, numbered in
    // the order it read them (stHVUnitState::readOrder); a word older than
    // the one stored is dropped, and the holder decides what counts as a
    // change.
    virtual stHVUnitState getHVUnitState() const = 0;
    virtual void setHVUnitState(const stHVUnitState &state) = 0;
    // Sets or clears the communication error of the stored state, in its
    // place among the words read (stHVUnitState::readOrder; 0: now): one
    // older than the state stored changes nothing. A link that is down
    // confirms no HV off. A model written from several threads overrides it
    // to do the change in one step.
    virtual void setHVUnitComError(bool comError, quint64 readOrder)
    {
        stHVUnitState state = getHVUnitState();
        if (readOrder != 0 && readOrder < state.readOrder)
            return;
        state.comError = comError;
        if (comError)
            state.hvOffConfirmed = false;
        if (readOrder != 0)
            state.readOrder = readOrder;
        setHVUnitState(state);
    }

    // Identification (firmware version gate, limits) and name of the unit.
    virtual stHVIdentification getHVIdentification() const = 0;
    virtual void setHVIdentification(const stHVIdentification &identification) = 0;
    virtual void setHVUnitName(const QString &name) = 0;

    // The parameter cache; a parameter the unit does not know is cached as -1.
    virtual void setHVUnitParam(eHVUnitParamType type, qint64 value) = 0;
    virtual qint64 getHVUnitParam(eHVUnitParamType type) const = 0;

    // Test settings that the link sends or pulls into the unit's limits.
    virtual int getOperatingMode() const = 0;
    virtual void changeOperatingMode(int mode) = 0;
    virtual long getVoltage() const = 0; // mV
    virtual void setVoltage(long millivolts) = 0;
    virtual quint32 getFrequency() const = 0; // mHz
    virtual void setFrequencyToTest(quint32 millihertz) = 0;
    virtual void getFrequencyLimits(quint32 &minimum, quint32 &maximum) const = 0;
    virtual int getTestTimeMinutes() const = 0;
    virtual void setTestTime(int minutes) = 0;
    // HV-unit control flag times 256 plus the burn code (1 development mode,
    // 2 burn-current limiter).
    virtual int getBurnMode() const = 0;
    virtual bool hasDutyCycle() const = 0;
    // Polarity (0 positive, 1 to 3 negative) and cosine-rectangular type of
    // the current settings, which choose the unit's mode letter.
    virtual int getPolarity() const = 0;
    virtual int getCosRectType() const = 0;
    // True from the test's set-up until it is handed to the history.
    virtual bool isTestActive() const = 0;
    // The state-word bits among HVStateWord::HVBits (HV active, load
    // detection running, test running) that the device's course expects the
    // unit may show now. The link stops the unit at once when a polled word shows another
    // one. Without a finer rule: every one of them during a test, none
    // outside one.
    virtual quint32 allowedHVBits() const { return isTestActive() ? HVStateWord::HVBits : 0u; }
    // State-word bits whose rising edge makes the link stop the unit at once,
    // ahead of the supervision that ends the test (a breakdown while the
    // voltage ramps down, a restart of the unit during a test). None without
    // a finer rule.
    virtual quint32 haltingEdges() const { return 0u; }
    // Configuration value "HvGeneratorCharacteristics" of the group "Device".
    virtual int getHvGeneratorCharacteristics() const = 0;
};
