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
    void setVoltageType(eVoltageType type, bool noSave = false);
    // The test voltage: the set voltage, times the factor in FACTOR type.
    long getVoltage() const override;
    // The set voltage as stored (U0 in FACTOR type), mV peak.
    long getSetVoltage() const;
    void setVoltage(long voltage);
    unsigned int getVoltageFactor() const override;
    void setVoltageFactor(unsigned int factor);
    long getVoltageRange() const;
    void setVoltageRange(long range);
    eVoltageRampMode getRampMode() const override;
    void setRampMode(eVoltageRampMode mode);
    stTestTime getTestTime() const;
    quint16 getTestTimeMinutes() const override;
    quint16 getTestTimeSeconds() const override;
    void setTestTime(quint16 minutes);
    void setTestTimeSeconds(quint16 seconds);
    unsigned long getFrequency() const override;
    void setFrequencyToTest(unsigned long frequency);
    unsigned long getDutyCycle() const override;
    void setDutyCycle(unsigned long code);
    eVoltagePolarity getVoltagePolarity() const override;
    void setVoltagePolarity(eVoltagePolarity polarity);
    int getPhases() const override;
    void setPhases(int phases);
    bool getBurnCurrentLimiter() const override;
    bool setBurnCurrentLimiter(bool on);
    int getVLFCosRectType() const override;
    void setVLFCosRectType(int type);
    int getHVUnitControlFlag() const override;
    void setHVUnitControlFlag(int flag);

    // --- levels of a step test ---------------------------------------------
    unsigned char getVoltageSteps() const override;
    void setVoltageSteps(unsigned int count);
    unsigned char getMaxVoltageSteps() const override;
    unsigned char getValuesPerVoltageStep() const override;
    void setValuesPerVoltageStep(unsigned char count);
    QVector<quint16> getVoltageFactorList() const override;
    // The list is normalised (see normalizeFactorList) before it is kept.
    bool setVoltageFactorList(const QVector<quint16> &factors);
    QList<long> getVoltageLevels() const override;

    // --- tan-delta step test ---------------------------------------------------
    int getTanDeltaStateword() const;
    void setTanDeltaStateword(int word);
    int getCurrentPhase() const override;
    void setCurrentPhase(int phase) override;
    TanDelta::evaluation::eEvalCriterions getEvaluationCriterion() const override;
    void setEvaluationCriterion(TanDelta::evaluation::eEvalCriterions criterion);
    TanDelta::evaluation::eInsulationType getInsulationType() const override;
    void setInsulationType(TanDelta::evaluation::eInsulationType type);

    // --- reported back by the running test -----------------------------------
    stTestTime getEffectiveTestTime() const override;
    void setEffectiveTestTime(const stTestTime &time) override;
    long getEffectiveFrequency() const override;
    void setEffectiveFrequency(long frequency) override;
    bool isFrequencyModified() const override;
    void setFrequencyModified(bool modified);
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
    stHVIdentification getHVIdentification() const;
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
    void voltagePolarityChanged(eVoltagePolarity polarity);
    void voltageTypeChanged(eVoltageType type);
    void voltageStepsChanged(unsigned char count);
    void valuesPerVoltageStepChanged(unsigned char count);
    void burnCurrentLimiterChanged(bool on);
    void voltageRangeChanged(long range);
    void evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion);
    void cableInsulationChanged(TanDelta::evaluation::eInsulationType type);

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
