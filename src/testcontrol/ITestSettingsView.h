#pragma once

#include "HVIdentification.h"
#include "TanDeltaEvaluationTypes.h"
#include "TestSettingsTypes.h"

#include <QList>
#include <QVector>

class OperatingModes;

// The parameters of the next test, and what the running test reported back,
// as a reader sees them: the screens, the result capture and the remote
// server read them here; changing a parameter (which stores it as a default
// of the mode and announces it) goes through the settings editor
// (DataModell::editSettings). TestSettings implements it; every call answers
// a copy and may come from any thread.
class ITestSettingsView
{
public:
    virtual ~ITestSettingsView() = default;

    virtual eVoltageType getVoltageType() const = 0;
    // The test voltage: the set voltage, times the factor in FACTOR type; mV.
    virtual long getVoltage() const = 0;
    virtual unsigned int getVoltageFactor() const = 0;
    virtual eVoltageRampMode getRampMode() const = 0;
    virtual quint16 getTestTimeMinutes() const = 0;
    virtual quint16 getTestTimeSeconds() const = 0;
    virtual unsigned long getFrequency() const = 0;
    virtual unsigned long getDutyCycle() const = 0;
    virtual eVoltagePolarity getVoltagePolarity() const = 0;
    virtual int getPhases() const = 0;
    virtual bool getBurnCurrentLimiter() const = 0;
    virtual int getVLFCosRectType() const = 0;
    virtual int getHVUnitControlFlag() const = 0;
    // The levels of a step test.
    virtual unsigned char getVoltageSteps() const = 0;
    virtual unsigned char getMaxVoltageSteps() const = 0;
    virtual unsigned char getValuesPerVoltageStep() const = 0;
    virtual QVector<quint16> getVoltageFactorList() const = 0;
    virtual QList<long> getVoltageLevels() const = 0;
    // The tan-delta step test.
    virtual int getCurrentPhase() const = 0;
    virtual TanDelta::evaluation::eEvalCriterions getEvaluationCriterion() const = 0;
    virtual TanDelta::evaluation::eInsulationType getInsulationType() const = 0;
    // Reported back by the running test.
    virtual stTestTime getEffectiveTestTime() const = 0;
    virtual long getEffectiveFrequency() const = 0;
    virtual bool isFrequencyModified() const = 0;
    virtual double getPeriodDuration() const = 0;
    // The current mode measures the cable before the test.
    virtual bool hasLoadDetection() const = 0;
    // The voltage the current mode's test starts with, and its highest; mV.
    virtual long getStartVoltage() const = 0;
    virtual long getMaxTestVoltage() const = 0;
    // The menu model of the operating modes (their functions, voltage types
    // and visibility); not owned.
    virtual const OperatingModes *getOperatingModes() const = 0;
    // The settings' copy of the HV unit's identification (the modes' limits
    // and visibility come from it).
    virtual stHVIdentification getHVIdentification() const = 0;
};
