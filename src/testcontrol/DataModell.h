#pragma once

#include "AppState.h"
#include "ConfigSwitches.h"
#include "DataModelBase.h"
#include "HVIdentification.h"
#include "HVUnitParamType.h"
#include "HVUnitState.h"
#include "ISafetyCircuitModel.h"
#include "ISingleton.h"
#include "ITestDataContext.h"
#include "ITestSettingsContext.h"
#include "MeasurementRecords.h"
#include "SafetyCircuitState.h"
#include "SystemInfoVLF.h"
#include "TanDeltaEvaluationTypes.h"
#include "TanDeltaPhases.h"
#include "TestData.h"
#include "TestBoostHolder.h"
#include "TestBoostRecords.h"
#include "TestResultCode.h"
#include "TestSettings.h"
#include "TestSettingsEditor.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class DataModellHVLink;
class IConfigBase;
class IHVLinkModel;
class IFrameSettingsStore;
class ITanDeltaStore;
class Statemachine;

// The device's data model: the hub through which the HV-unit link, the test
// sequence, the screens and the remote server meet. It holds the HV-unit and
// safety-circuit state, the state machine, the test settings, the test data,
// the test boost, the tan-delta phases, the configuration switches and the
// system information, and turns what it is told into application events and
// test results. Callers use the held objects through the accessors below (the
// readers of the test's values through testDataView); only what has a rule of
// its own is an operation of the model.
//
// Threads: the object and its state machine live in "DMThread"; its slots run
// there. Every other operation runs in the caller's thread. The held objects
// guard their own data; the data model's own flags are atomic, and the
// state-word and safety-circuit edges are found under m_edgeMutex, which also
// orders what they send (see flushOutbox).
class DataModell : public DataModelBase,
                   public ISingleton<DataModell>,
                   public ISafetyCircuitModel,
                   public ITestDataContext,
                   public ITestSettingsContext
{
    Q_OBJECT

public:
    // What the data model works with. Left empty, each is the application's
    // own (registered settings database and configuration store, the
    // singletons of the operating modes and the state machine); tests give
    // their own.
    struct Dependencies
    {
        IFrameSettingsStore *store = nullptr;
        IConfigBase *config = nullptr;
        OperatingModes *modes = nullptr;
        // Made a Qt child of the data model.
        Statemachine *machine = nullptr;
        // Not owned; null: tan-delta results of a series are not kept.
        ITanDeltaStore *tanDeltaStore = nullptr;
        // Adds to a statistics counter of the settings database; empty: the
        // registered database's.
        std::function<void(int id, int count)> incrementStatistic;
    };

    static constexpr int StatHVGeneratorsNotStarted = 1541;

    DataModell();
    explicit DataModell(const Dependencies &dependencies, QObject *parent = nullptr);
    ~DataModell() override;

    static void registerMetaTypes();

    // The phases of a tan-delta step test and where their results are kept;
    // owned here.
    TanDeltaPhases *tanDeltaPhases() const { return m_tanDeltaPhases.get(); }
    // The settings database's default values (the registered database's unless
    // a test gave its own store).
    IFrameSettingsStore *settingsStore() const;
    // Adds to a statistics counter of the settings database.
    void incrementStatistic(int id, int count);

    // What the HV-unit link is built on (see DataModellHVLink.h); owned here.
    IHVLinkModel *hvLinkModel() const;

    // --- results and events ----------------------------------------------------
    bool setTestResult(int code);
    int getTestResult() const;
    // No result, whatever the last test's was: no rule that keeps a result
    // within its test (an abort by the unit, the HV generator not started)
    // holds it against the next one. The fault values go back to unset and
    // the latched state word is cleared with it. Outside a test's course
    // only (the way to Idle): a test under way, and a result closed (the
    // program's end), keep theirs; every accepted start of a test (StartTest)
    // clears them itself. Any thread.
    void resetTestResult();
    // The running test's result is closed: a stop the device made, the
    // change of state that ended the test or the program's end fixed it, and
    // no later cause replaces it. Open again once the device is out of the
    // test's course. What the test's record line is written on. Any thread.
    bool isTestResultClosed() const;
    // The state whose rules judge the unit's words after a stop the device
    // made of this test (the soft stop of a running test: TestSoftStop; a
    // full stop: TestFinalizing): what the stopped unit answers (its run
    // ended, its HV gone) is the stop's doing, not a fault of its own, before
    // the state machine has caught up with the stop. None while no stop of
    // the device closed the result. Any thread.
    eAppState stopLeadsTo() const;
    // The end of the program ends the test under way: a test without a
    // result yet counts as cancelled by the operator, and no later change
    // (what the HV unit's stop brings about) replaces the result. The log
    // says what ended it, the program's shutdown, once. Any thread.
    void fixResultAtProgramEnd() { fixResultAtProgramEnd(isTestActive()); }
    // The same, for a caller that knows its test is under way (the test
    // sequence and the emulator, whose run may outlast the state's).
    void fixResultAtProgramEnd(bool testUnderWay);
    // A stop that the safety stop guard makes, recorded before it goes out
    // (any thread): in a state of a test that may need a stop, the stop is
    // the test's cause. elements: the chain as the guard saw it; unreadable:
    // the chain could not be read. The result it gives (cancelled by the
    // safety circuit, or by the operator's HV-off) is set and kept against
    // every later one, unless the test's result is fixed already or was
    // named by a stop recorded before (recordStop), with the guard's
    // picture as the safety-circuit error; the test then ends by the
    // event TestCanceledSafety, whatever the chain shows by the time the GUI
    // thread looks. False when the state takes no stop's cause (the test is
    // over, or none runs).
    bool recordSafetyStop(int elements, bool unreadable);
    // A stop the device makes on an operator's or a remote client's cancel
    // (TestAborted, TestCanceledUser), or on the supervision's look at an
    // open safety circuit (TestCanceledSafety, with the element bits it
    // saw), recorded before the stop goes out to the HV unit (any thread):
    // in a state of a test that takes the stop, a test without a result yet
    // gets the event's result, and no later change that the stopped unit
    // brings about (its HV gone, its run ended, its load detection without
    // outcome) replaces it. The event itself still follows and ends the
    // test. False when the state takes no stop. cause: what ended the test
    // when the event's result does not say it (a client's release of
    // control, the loss of its link), logged in place of the result's text.
    bool recordStop(eAppEvent event, int safetyElements = 0, const QString &cause = QString());
    // The running test's result was closed by the safety stop guard's stop;
    // until the device is out of the test's course (ResultRules'
    // releasesResult). Any thread.
    bool safetyStopRecorded() const;
    // The element bits kept for the message of a safety result (the
    // supervision's, on an opening it sees): ignored while the guard's stop
    // holds its own. Any thread.
    void setSafetyCircuitErrorState(int elementBits);
    // After every state-word poll of the HV-unit link, from any thread. A
    // word read before the one stored (stHVUnitState::readBefore) is dropped:
    // the unit's words count in the order the link read them.
    void setHVUnitState(const stHVUnitState &state);
    // Sets or clears the communication error of the stored state in one step
    // with the same edge rules as a poll, in its place among the words read
    // (readOrder, 0: now).
    void setHVUnitComError(bool comError, quint64 readOrder = 0);
    // The word that raised the event (HVActive, LoadDetectSuccess, TestRun)
    // last in this test: what the state change it caused is judged on, not a
    // later word. False when no word raised it since the test's start (the
    // event came from elsewhere).
    bool wordOfEvent(eAppEvent event, stHVUnitState *word) const;
    // From the safety-circuit reader.
    void setSafetyCircuitState(int elementBits) override;
    // Stores the picture an unsettled sample leaves; raises no event (the
    // picture never closes an element), and the next settled sample is
    // compared with it.
    void setSafetyCircuitUnsettled(int elementBits) override;
    void setFaultValues(const stFaultValues &values);

    // --- own values ------------------------------------------------------------
    // The attached test boost (what the test-boost managers work on); owned
    // here.
    TestBoostHolder *testBoost() const { return m_testBoost.get(); }
    bool isRemoteControlled() const override;
    // The cable under test has discharged (CableDischarge: a reading below
    // the threshold since the high voltage went off), as the test sequence,
    // which reads the cable after every test, last found it. Any thread.
    bool isCableDischarged() const { return m_cableDischarged.load(); }
    void setCableDischarged(bool discharged) { m_cableDischarged.store(discharged); }
    void restoreOperatingMode(OperatingModes::eOperatingMode mode);
    bool takeOperatingModeRestored();
    int getBurnMode() const;
    int getMinLoadCapacitance() const;
    bool isTestActive() const;
    eAppState getAppState() const;
    SystemInfoVLF *getSystemInfoVLF() const;
    // The test settings for a reader: the screens, the result capture and
    // the remote server read the parameters through it.
    const ITestSettingsView *settingsView() const { return m_pTestSettings; }
    // One change of the test settings, checked and applied as a whole: the
    // one way the screens, the remote server and the HV-unit link write them.
    TestSettingsEditor editSettings() const { return TestSettingsEditor(*m_pTestSettings); }
    // What the running test reports back (effective time and frequency,
    // period, phase under test): the test sequence's and the emulator's.
    ITestRunValues *runValues() const { return m_pTestSettings; }
    TestData *getTestData() const { return m_pTestData; }
    // The same test data for a reader: the screens, the result capture and
    // the remote server read the test's values through it.
    const ITestDataView *testDataView() const { return m_pTestData; }
    Statemachine *getStatemachine() const { return m_pStatemachine; }
    bool nominalVoltageAtLoadDetection() const { return m_nominalVoltageAtLoadDetection.load(); }
    bool nominalVoltageReachedOnce() const { return m_nominalVoltageReachedOnce.load(); }

    // --- forwards to the test settings ---------------------------------------------
    OperatingModes::eOperatingMode getOperatingMode() const override;
    void setPhases(int phases);
    QPair<int, int> getVoltageLimits() const;
    QPair<int, int> getModeVoltageLimits(int mode) const;
    QPair<int, int> getFrequencyLimits(int mode) const;
    void setTestTime(quint16 minutes);
    bool isManualRamp() const;
    int getPeriodicModeType(int mode) const;
    bool hasPeriodicValues() const;

    // --- forwards to the test data ------------------------------------------------
    void addMeasurementValues(const stMeasurementValues &sample);
    int getCableCapacitance() const;
    qint64 getCableResistance() const;
    // What became of the last test's values in the history (a
    // teststore::Outcome; Pending until the test has ended).
    int getTestStoreOutcome() const;
    void setTestStoreOutcome(int outcome);

    // --- forwards to the state holders ---------------------------------------------
    bool hasSafetyCircuitError() const;
    void setSafetyCircuitDriverEnabled(bool enabled) override;
    void setSafetyCircuitReadError() override;
    void setSafetyCircuitDriverOutput(bool known, bool on) override;
    // The one check that every start of a test passes (see startRefusal).
    StartRefusal testStartRefusal() const;
    // The check, with its refusal logged (source: who asked) and announced
    // by testStartRefused; true when the test may start.
    bool mayStartTest(const QString &source);
    // The device's one "ready" (see readyRefusal in DeviceReady.h) in the
    // given state, with the link's HV-off confirmation and the cable as this
    // model holds them. Any thread.
    StartRefusal readyRefusal(eAppState state) const;
    // What keeps a test from beginning in the given state (see
    // mayBeginTest); None when it may.
    StartRefusal testBeginRefusal(eAppState state) const;
    // Whether a test may begin now: ready in the current state, then the
    // check every start passes; a refusal is logged with what is missing
    // (source: who asked) and announced by testStartRefused. Every way to
    // begin a test (the panel, an action, a remote client, the StartTest
    // event itself) asks this.
    bool mayBeginTest(const QString &source);
    // The HV-unit state and the safety-circuit state as the model holds them
    // (each guards its own data; see HVUnitState and SafetyCircuitState).
    HVUnitState *hvUnitStateHolder() const { return &m_hvUnitState; }
    SafetyCircuitState *safetyCircuitHolder() const { return &m_safetyCircuitState; }

    // --- forwards to the system information ------------------------------------------
    qint64 getHVUnitParam(eHVUnitParamType type) const override;
    int getHVUnitMaxVoltageKV() const override;
    float getTanDeltaPrecision() const override;
    int getTanDeltaDecimals() const;
    // Why remote control is not available (a listen address that is no
    // address of this device); empty while it is. Shown in the system
    // information. Thread-safe.
    void setRemoteControlStatus(const QString &text);
    QString getRemoteControlStatus() const;

    // --- menu model and evaluation lists ---------------------------------------------
    QString getOperatingModeName() const;
    bool hasDutyCycle() const;

    // --- configuration and mode availability (DataModellConfig.cpp) ------------------
    // The device's switches in the configuration store; owned here.
    ConfigSwitches *configSwitches() const { return m_configSwitches.get(); }
    // The configuration switch that the test settings ask for.
    bool getDevelCosRectType() override;
    void setHVIdentification(const stHVIdentification &identification);
    bool isOperatingModeForced(int mode) override;
    bool isOperatingModeAvailable(int mode, bool testBoostPresent) override;

    // --- ITestSettingsContext --------------------------------------------------------
    QPair<int, int> testBoostVoltageLimits() const override;
    void selectPhases(int phases) override;

public slots:
    void receiveAppEvent(eAppEvent event);
    void setHVUnitParam(eHVUnitParamType type, quint64 value);
    void changeOperatingMode(OperatingModes::eOperatingMode mode) override;

signals:
    void remoteControlled(bool remote);
    void nominalVoltageReached(bool reached);
    void frequencyChanged(ulong frequency);
    void voltageChanged(long voltage);
    void voltagePolarityChanged(eVoltagePolarity polarity);
    void voltageTypeChanged(eVoltageType type);
    void voltageRangeChanged(long range);
    void testTimeChanged(stTestTime time);
    // The running test's time, set by the test sequence in its own thread:
    // it reaches a receiver in the order of the samples around it.
    void effectiveTestTimeChanged(stTestTime time);
    void safetyCircuitChanged();
    void HVStateChanged(stHVUnitState oldState, stHVUnitState newState);
    void appStateChanged(eAppState oldState, eAppState newState);
    void updateMeasurementValues(stMeasurementValues sample);
    void updatePeriodicMeasurementValues(stPeriodicMeasurementValues record, int tanDeltaCount);
    void sendAppEvent(eAppEvent event);
    void communicationDown(bool down);
    void updateTimeoutTime(uint remainingMs);
    void TestBoostStateChanged(stTBState oldState, stTBState newState);
    void HVUnitParamChanged(eHVUnitParamType type, quint64 value);
    void refreshHVUnitParams(QList<eHVUnitParamType> types);
    void burnCurrentLimiterChanged(bool on);
    void voltageStepsChanged(unsigned char count);
    void valuesPerVoltageStepChanged(unsigned char count);
    void evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion);
    void cableInsulationChanged(TanDelta::evaluation::eInsulationType type);
    void decayBreakdownDetected(long voltage);
    void finishedTransferTanDeltaSummary(bool ok);
    void measurementNameChanged(QString name);
    void refreshHvSourceStatus();
    // A start of a test was refused (StartRefusal as int).
    void testStartRefused(int refusal);

private slots:
    void HVIdentificationChanged();
    void setRemoteControlled(bool remote);
    void stateTimeout(eAppState state);

private:
    // With m_resultMutex held: the result, unless the result rules refuse it
    // (current: the result held before).
    bool storeResultLocked(int code, int *current, const QString &cause = QString());
    int resolveMode(int mode) const;
    IConfigBase *config() const;
    // Runs the queued emissions in the order they were queued, one caller at
    // a time, with no lock held while a signal is emitted.
    void flushOutbox();
    // With m_edgeMutex held: the edges between the last polled state and the
    // new one, queued as emissions.
    void queueStateEdgesLocked(const stHVUnitState &old, const stHVUnitState &state);

    const Dependencies m_deps;
    std::unique_ptr<DataModellHVLink> m_hvLink;

    // Mutable: they guard themselves, and a reader holding a const model may
    // still latch or clear what they hold.
    mutable HVUnitState m_hvUnitState;
    mutable SafetyCircuitState m_safetyCircuitState;
    Statemachine *m_pStatemachine; // Qt child
    TestSettings *m_pTestSettings; // never deleted while the process runs; see destructor
    TestData *m_pTestData;         // the same
    std::unique_ptr<TanDeltaPhases> m_tanDeltaPhases;
    std::unique_ptr<ConfigSwitches> m_configSwitches;
    std::unique_ptr<TestBoostHolder> m_testBoost;

    // What closed the running test's result to a later cause: the one value
    // that the setters, both stop recorders and the record line ask, and
    // ask one way (closedLocked). A stop names the result unless the result
    // rules keep the one there is (a breakdown keeps a cancel out); either
    // way it closes it.
    enum class Closure {
        Open,           // the test goes on; a cause may still name its result
        SafetyStop,     // the safety stop guard's stop
        DeviceStop,     // a full stop of the operator, a client or the supervision
        DeviceSoftStop, // the soft stop of a running test on a cancel
        Ended,          // the change of state that ended the test
        ProgramEnd,     // the program's end; nothing opens it again
    };
    // Under m_resultMutex.
    bool closedLocked() const { return m_closure != Closure::Open; }
    // Under m_resultMutex: closes the result by the stop that `event` makes
    // in `state` (its kind), naming it unless the result rules refuse; the
    // result the stop stored, KeepResult when it kept the one there was.
    int closeByStopLocked(eAppEvent event, eAppState state, int safetyElements, bool safetyGuard,
                          const QString &cause = QString());
    // Under m_resultMutex: no result, fault values unset, latch cleared.
    void resetTestResultLocked();
    // Orders setTestResult, resetTestResult, fixResultAtProgramEnd,
    // recordSafetyStop and recordStop; guards m_closure.
    mutable QMutex m_resultMutex;
    Closure m_closure = Closure::Open;
    // Guards m_remoteControlStatus.
    mutable QMutex m_remoteStatusMutex;
    QString m_remoteControlStatus;
    std::atomic<bool> m_remoteControlled {false};
    // The link was lost during a test: the operating modes are left when it
    // is over.
    std::atomic<bool> m_leaveModesAfterTest {false};
    std::atomic<int> m_testStoreOutcome {-1};
    std::atomic<bool> m_operatingModeRestored {false};
    std::atomic<bool> m_nominalVoltageAtLoadDetection {false};
    std::atomic<bool> m_nominalVoltageReachedOnce {false};
    std::atomic<bool> m_nominalVoltageReached {false};
    std::atomic<bool> m_cableDischarged {true};

    // Guards m_lastPolled, m_eventWords, m_loadDetectionEnded,
    // m_lastSafetyBits, m_outbox and m_flushing. The state word and the
    // safety bits arrive from several threads; comparing, storing and
    // queueing what an edge sends happen in one step under it.
    mutable QMutex m_edgeMutex;
    stHVUnitState m_lastPolled;
    std::map<eAppEvent, stHVUnitState> m_eventWords;
    // The load detection (counted by the link's "l") whose end was told.
    quint64 m_loadDetectionEnded = 0;
    int m_lastSafetyBits = 0;
    std::deque<std::function<void()>> m_outbox;
    bool m_flushing = false;
};
