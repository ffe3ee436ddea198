#pragma once

#include "HVIdentification.h"
#include "ITestRunValues.h"
#include "ITestSettingsView.h"
#include "OperatingModes.h"
#include "TanDeltaEvaluationTypes.h"
#include "TestSettingsTypes.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class IDisplaySettingsStore;
class ITestSettingsContext;

// The parameters of the next test in the current operating mode, the values
// the running test reports back, and what the HV unit's identification says
// about the modes' limits and visibility. Every setter of a test parameter
// stores the value as a default of the current mode (category = mode name)
// and announces it; entering a mode loads its defaults back.
//
// Lives in the GUI thread (its slots run there) and is called from the GUI,
// the data model's, the test sequence's, the HV-unit link's and the remote
// server's threads: every field is guarded by m_mutex, getters answer copies,
// and neither a signal nor another object (store, context, operating modes)
// is called with the lock held.
class TestSettings : public QObject, public ITestSettingsView, public ITestRunValues
{
    Q_OBJECT

public:
    static constexpr unsigned long MaxFrequency = 667; // mHz
    static constexpr quint16 FactorStep = 25;          // level factors are multiples of this
    static constexpr quint16 MaxLevelFactor = 1525;    // the largest the stored text can carry
    static constexpr quint16 MaxTestTimeMinutes = 90;  // 0: no time limit

    // Not owned. context null: never remote, nothing forced, the plain
    // availability rule, default test-boost limits. store null: the
    // registered settings database. modes null: the OperatingModes singleton.
    explicit TestSettings(ITestSettingsContext *context = nullptr,
                          IDisplaySettingsStore *store = nullptr, OperatingModes *modes = nullptr,
                          QObject *parent = nullptr);
    ~TestSettings() override;

    OperatingModes *getOperatingModes() const override { return m_pModes; }
    OperatingModes::eOperatingMode getOperatingMode() const;

    // --- test parameters ---------------------------------------------------
    eVoltageType getVoltageType() const override;
    // The test voltage: the set voltage, times the factor in FACTOR type.
    long getVoltage() const override;
    // The set voltage as stored (U0 in FACTOR type), mV peak.
    long getSetVoltage() const;
    unsigned int getVoltageFactor() const override;
    long getVoltageRange() const;
    eVoltageRampMode getRampMode() const override;
    stTestTime getTestTime() const;
    quint16 getTestTimeMinutes() const override;
    quint16 getTestTimeSeconds() const override;
    unsigned long getFrequency() const override;
    unsigned long getDutyCycle() const override;
    eVoltagePolarity getVoltagePolarity() const override;
    int getPhases() const override;
    bool getBurnCurrentLimiter() const override;
    int getVLFCosRectType() const override;
    int getHVUnitControlFlag() const override;

    // --- levels of a step test ---------------------------------------------
    unsigned char getVoltageSteps() const override;
    unsigned char getMaxVoltageSteps() const override;
    unsigned char getValuesPerVoltageStep() const override;
    QVector<quint16> getVoltageFactorList() const override;
    QList<long> getVoltageLevels() const override;

    // --- tan-delta step test ---------------------------------------------------
    int getTanDeltaStateword() const;
    int getCurrentPhase() const override;
    void setCurrentPhase(int phase) override;
    TanDelta::evaluation::eEvalCriterions getEvaluationCriterion() const override;
    TanDelta::evaluation::eInsulationType getInsulationType() const override;

    // --- reported back by the running test -----------------------------------
    stTestTime getEffectiveTestTime() const override;
    void setEffectiveTestTime(const stTestTime &time) override;
    long getEffectiveFrequency() const override;
    void setEffectiveFrequency(long frequency) override;
    bool isFrequencyModified() const override;
    double getPeriodDuration() const override;
    void setPeriodDuration(double seconds) override;

    // --- limits (mode 60: the current mode) -----------------------------------
    QPair<int, int> getFrequencyLimits(int mode) const;
    int getModeMinVoltage(int mode) const;
    int getModeMaxVoltage(int mode) const;
    QPair<int, int> getModeVoltageLimits(int mode) const;
    QPair<int, int> getVoltageLimits(int mode) const;
    long getStartVoltage() const override;
    long getMaxTestVoltage() const override;
    static int periodicModeType(int mode);
    bool hasLoadDetection() const override;

    // --- identification and modes ---------------------------------------------
    stHVIdentification getHVIdentification() const override;
    void setHVIdentification(const stHVIdentification &identification);
    void changeOperatingMode(OperatingModes::eOperatingMode mode);
    void leaveOperatingModes();

    // Stores one default of the current mode; stores nothing (and answers
    // true) while remote-controlled.
    bool saveDefaultValue(const QString &key, const QString &text);

    // --- text form of the level factors ----------------------------------------
    static QString encodeFactorList(const QVector<quint16> &factors);
    // Characters outside 0-9, A-Z, a-z decode to 0.
    static QVector<quint16> decodeFactorList(const QString &text);
    // Each factor rounded down to a multiple of 25 and kept within 25..1525,
    // so that the stored text reads back the same list.
    static QVector<quint16> normalizeFactorList(const QVector<quint16> &factors);
    static QVector<quint16> defaultFactorList();

public slots:
    void TestBoostDetected(bool testBoostPresent);
    void communicationDown(bool down);

signals:
    void operatingModeChanged(OperatingModes::eOperatingMode mode);
    void voltageChanged(long voltage);
    void frequencyChanged(ulong frequency);
    void testTimeChanged(stTestTime time);
    void effectiveTestTimeChanged(stTestTime time);
    void voltagePolarityChanged(eVoltagePolarity polarity);
    void voltageTypeChanged(eVoltageType type);
    void voltageStepsChanged(unsigned char count);
    void valuesPerVoltageStepChanged(unsigned char count);
    void burnCurrentLimiterChanged(bool on);
    void voltageRangeChanged(long range);
    void evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion);
    void cableInsulationChanged(TanDelta::evaluation::eInsulationType type);

private:
    // The setters of the test parameters: a change goes through
    // TestSettingsEditor, which checks it whole first; the tan-delta phases
    // keep their state word here themselves.
    friend class TestSettingsEditor;
    friend class TanDeltaPhases;

    void setVoltageType(eVoltageType type, bool noSave = false);
    void setVoltage(long voltage);
    void setVoltageFactor(unsigned int factor);
    void setVoltageRange(long range);
    void setRampMode(eVoltageRampMode mode);
    void setTestTime(quint16 minutes);
    void setTestTimeSeconds(quint16 seconds);
    void setFrequencyToTest(unsigned long frequency);
    void setDutyCycle(unsigned long code);
    void setVoltagePolarity(eVoltagePolarity polarity);
    void setPhases(int phases);
    bool setBurnCurrentLimiter(bool on);
    void setVLFCosRectType(int type);
    void setHVUnitControlFlag(int flag);
    void setVoltageSteps(unsigned int count);
    void setValuesPerVoltageStep(unsigned char count);
    // The list is normalised (see normalizeFactorList) before it is kept.
    bool setVoltageFactorList(const QVector<quint16> &factors);
    void setTanDeltaStateword(int word);
    void setEvaluationCriterion(TanDelta::evaluation::eEvalCriterions criterion);
    void setInsulationType(TanDelta::evaluation::eInsulationType type);
    void setFrequencyModified(bool modified);

private slots:
    void onOperatingModeChanged(OperatingModes::eOperatingMode mode);
    void updateDefaultValues();

private:
    struct Values
    {
        eVoltageType voltageType = eVoltageType::RMS;
        qint64 voltage = 10000000;
        qint64 voltageRange = 10000000;
        stTestTime testTime {0, 60, 0};
        unsigned long frequency = 0;
        unsigned int voltageFactor = 30;
        int phases = 7;
        bool burnCurrentLimiter = false;
        int hvUnitControlFlag = 1;
        eVoltageRampMode rampMode = eVoltageRampMode::RampAuto;
        int cosRectType = 1;
        eVoltagePolarity polarity = eVoltagePolarity::Negative;
        unsigned char levels = 3;
        unsigned char valuesPerLevel = 5;
        TanDelta::evaluation::eInsulationType insulation = TanDelta::evaluation::Mixed;
        TanDelta::evaluation::eEvalCriterions criterion = TanDelta::evaluation::IEEE2013;
        qint64 currentPhase = -1;
        stTestTime effectiveTestTime;
        long effectiveFrequency = 0;
        double periodDuration = 0.0;
        bool frequencyModified = false;
        int tanDeltaStateword = -1;
        stHVIdentification identification;
        QVector<quint16> factors;
    };

    Values snapshot() const;
    // One field, read under the lock.
    template<class T>
    T field(T Values::*member) const
    {
        QMutexLocker lock(&m_mutex);
        return m_v.*member;
    }
    int currentMode() const;
    int resolveMode(int mode) const;
    QPair<int, int> testBoostLimits() const;
    bool develCosRectType() const;
    bool isRemote() const;

    // Pure computations on a snapshot.
    static int unitFactor(const Values &v);
    static qint64 testVoltage(const Values &v);
    static QPair<qint64, qint64> modeLimits(const Values &v, int mode, QPair<int, int> testBoost);
    static QPair<qint64, qint64> voltageLimits(const Values &v, int mode,
                                               QPair<int, int> testBoost);
    static QList<long> levelVoltages(const Values &v);
    static qint64 startVoltage(const Values &v, int mode, bool remote);

    // Loading of the defaults (TestSettingsDefaults.cpp).
    void loadDefaults(IDisplaySettingsStore *store, int mode);

    ITestSettingsContext *m_pContext;      // not owned; may be null
    IDisplaySettingsStore *const m_pStore; // not owned
    OperatingModes *const m_pModes;        // not owned

    // Guards m_v.
    mutable QMutex m_mutex;
    Values m_v;
};
