#pragma once

#include "TanDeltaEvaluationTypes.h"
#include "TestSettingsTypes.h"

#include <QString>
#include <QVector>

#include <vector>

class TestSettings;

// One change of the test settings, the one way the screens, the remote server
// and the HV-unit link write them (DataModell::editSettings hands one out).
// The caller gathers the change, step by step, and apply() checks it as a
// whole: when any step is one the settings refuse (an unknown voltage type,
// evaluation criterion or insulation type, a duty-cycle code the unit does
// not know, a voltage factor outside the FACTOR type), nothing of the change
// is applied and the result says why; otherwise every step is applied, in the
// order it was given, as the settings take it: clamped to the mode's limits,
// stored as the mode's default and announced. So a change means what its
// steps mean one after the other (a voltage range moves the voltage to the
// start voltage; a later voltage step sets it again), with the same signals.
//
// The check and the steps run in the caller's thread; the settings guard
// their own fields, so a change is applied step by step, not under one lock
// (a step's signal reaches its receivers before the next step runs).
class TestSettingsEditor
{
public:
    // What became of a change: applied whole, or refused whole with the
    // reason (already logged where the settings always logged it).
    struct Result
    {
        bool applied = false;
        QString reason;
        explicit operator bool() const { return applied; }
    };

    enum class Kind {
        VoltageType,
        Voltage,
        VoltageFactor,
        VoltageRange,
        RampMode,
        TestTime,
        Frequency,
        DutyCycle,
        Polarity,
        Phases,
        BurnCurrentLimiter,
        CosRectType,
        HVUnitControlFlag,
        VoltageSteps,
        ValuesPerVoltageStep,
        VoltageFactorList,
        EvaluationCriterion,
        InsulationType,
    };

    // One step of a change.
    struct Step
    {
        Kind kind = Kind::Voltage;
        qint64 value = 0;
        bool noSave = false; // VoltageType only: neither stored nor announced
        QVector<quint16> factors;
    };

    // Not owned; outlives the editor.
    explicit TestSettingsEditor(TestSettings &settings);

    // The set voltage type; with noSave it is neither stored as a default nor
    // announced.
    TestSettingsEditor &voltageType(eVoltageType type, bool noSave = false);
    // mV; in RMS and FACTOR type the value as the operator sees it (RMS, U0).
    TestSettingsEditor &voltage(long millivolts);
    // Tenths; only in FACTOR type (as the change leaves the type by then).
    TestSettingsEditor &voltageFactor(unsigned int tenths);
    TestSettingsEditor &voltageRange(long millivolts);
    TestSettingsEditor &rampMode(eVoltageRampMode mode);
    // Minutes; the seconds go back to 0 first.
    TestSettingsEditor &testTime(quint16 minutes);
    // mHz; above 667 logged and limited to 667.
    TestSettingsEditor &frequency(unsigned long millihertz);
    // One of the duty-cycle codes 200, 250, 333, 500, 667 (mHz).
    TestSettingsEditor &dutyCycle(unsigned long code);
    TestSettingsEditor &polarity(eVoltagePolarity polarity);
    // Stored (and handed to the phase selection) only when it differs.
    TestSettingsEditor &phases(int phases);
    TestSettingsEditor &burnCurrentLimiter(bool on);
    TestSettingsEditor &cosRectType(int type);
    TestSettingsEditor &hvUnitControlFlag(int flag);
    TestSettingsEditor &voltageSteps(unsigned int count);
    TestSettingsEditor &valuesPerVoltageStep(unsigned char count);
    TestSettingsEditor &voltageFactorList(const QVector<quint16> &factors);
    TestSettingsEditor &evaluationCriterion(TanDelta::evaluation::eEvalCriterions criterion);
    TestSettingsEditor &insulationType(TanDelta::evaluation::eInsulationType type);

    // Checks the whole change and applies it, or nothing of it. The steps
    // are used up either way.
    Result apply();

    // Why the settings refuse a step, given the voltage type that the
    // settings and the steps before it leave; empty when they take it.
    static QString refusal(const Step &step, eVoltageType typeBefore);

private:
    TestSettingsEditor &add(Step step);
    TestSettingsEditor &add(Kind kind, qint64 value);
    void applyStep(const Step &step);

    TestSettings *m_pSettings; // not owned
    std::vector<Step> m_steps;
};
