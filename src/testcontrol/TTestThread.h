#pragma once

#include "AppState.h"
#include "HVLinkResult.h"

#include <QObject>

#include <functional>
#include <memory>

class DataModell;
class ITestResultStore;
class TPOF;
struct stFaultValues;
struct stMeasurementValues;

// Carries out one cable test on the HV unit. The application state machine
// decides the course; this object reacts to every change of state with the
// commands the new state needs, reads the unit's values while the test runs,
// stores them in the data model and announces what it finds by events.
//
// Lives in "TestThread"; every slot runs there, fed by queued signals. It calls
// the HV-unit link's operations directly (the link serialises its exchanges)
// and the data model's thread-safe accessors. updateFaultValues() is the one
// operation called from another thread (the application object's).
class TTestThread : public QObject
{
    Q_OBJECT

public:
    // The safety reader's samples (a second's worth of its 50 ms period)
    // through which the arming waits for a fresh settled one.
    static constexpr int kArmingSampleReads = 20;

    // None of the three is owned; all outlive this object. A null pointer ends
    // the program.
    TTestThread(TPOF *pof, ITestResultStore *testChart, DataModell *model);
    ~TTestThread() override;

    // Reads the fault values of the HV unit into the data model (after a
    // change of the unit's state).
    void updateFaultValues();
    // The program ends: the HV unit is told to stop (again: the caller has
    // sent a stop already; lineAnswered is false when that stop found the
    // line silent, and no further exchange is tried then), a test that has
    // run is ended as the operator's cancel ends it and its values are
    // stored in the history, and every later state change is ignored. Runs
    // in the object's thread, before the thread is stopped.
    void shutdown(bool lineAnswered);
    // True while one of its slots runs: a file task waits in a local event
    // loop, which lets calls posted to this thread through. A caller that
    // must not run inside such a slot (the shutdown, the deletion) waits
    // until it is false.
    bool isBusy() const;

    // Called in this object's thread after each of the arming's waits (its
    // state-word poll), before it looks at the test again; tests hold the
    // arming there while the test moves on. Null (the default) in the
    // program.
    void setArmingWaitHook(std::function<void()> hook);

signals:
    // A tan-delta level starts at this voltage (mV).
    void voltageStepUp(long voltage);
    // The voltage at the cable (mV) read outside the run: in the soft stop,
    // and after the test until the cable has discharged (or a read failed).
    void cableVoltageMeasured(long voltage);
    void RampDownPhaseDetected();
    void sendAppEvent(eAppEvent event);
    // The finished test is not kept in the history; why: a
    // teststore::Outcome (no card, capture failed, card full, write failed).
    void saveToHistoryFailed(int outcome);
    // Writing the finished test to the stick failed.
    void exportToStickFailed();

public slots:
    void appStateChanged(eAppState oldState, eAppState newState);

private slots:
    void getTestValues();
    void nominalVoltageReached(bool reached);
    void checkUSBState();
    void softStopVoltageCheck();
    void dischargeVoltageCheck();

private:
    // Tells the state machine once per run (and once per burning) that the
    // test time is up.
    void sendTimeUp();
    struct Private;

    bool poll();
    void stopHV();
    // The arming may still go on: the test is in WaitHVOn and no stop (nor a
    // restart of the unit) came since its set-up.
    bool stillArming() const;
    void prepareTest();
    // Ok, Stopped (a stop since its own), or the failure.
    HVLinkResult setupTest();
    // Another stop, or a restart of the unit, came since the set-up's stop.
    bool unitAcceptableIn(eAppState state) const;
    bool stoppedSinceSetUp() const;
    // The load detection's command, once the course waits for the HV.
    void armUnit();
    void checkLoadDetection();
    void sendFrequencyDecision();
    bool readEffectiveFrequency();
    bool readLoadDetectionResults();
    bool readAndStoreTestTime();
    void setPeriodDuration();
    bool prepareRun();
    void startRun();
    void startBurning();
    bool readMeasurementValues(stMeasurementValues &record);
    bool readTanDeltaValues(quint32 time);
    bool readLeakageValues();
    void performVoltageStepUp();
    void sampleTemperature(const stMeasurementValues &sample);
    void failWhileRunning();
    void startSoftStop(eAppState oldState);
    void finalizeTest();
    void endTest(int mode);
    void StopTest(int mode);
    void logTemperatureHistory(const stMeasurementValues &last);
    void addStatistics();
    void transferToHistory();
    // The test's values into the history on the memory card.
    void storeInHistory();
    void endOfTransfer();
    void exportToStick();
    bool readFaultValues(stFaultValues &fault);
    void send(eAppEvent event);

    std::unique_ptr<Private> m;
};
