#pragma once

#include "AppState.h"
#include "CableDischarge.h"
#include "HVUnitState.h"
#include "TestRecordKeeper.h"
#include "TestDataGen.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class DataModell;
class ITestResultStore;


// A periodic sample of a tan-delta step test: whether it is stored, or moves
// the test to the next level (not stored), or ends the test (the last level
// done, or no further level in the list). The counters after the sample.
struct TanDeltaLevelStep
{
    enum Action { Store, NextLevel, EndTest };
    Action action = Store;
    int valuesInLevel = 0;
    int levelIndex = 0;
};
TanDeltaLevelStep nextTanDeltaSample(int valuesInLevel, int levelIndex, int valuesPerStep,
                                     int steps, int levelCount);

// What the emulator keeps in the settings database for a tan-delta step
// test: the phase's meta information and the name of the step test's file.
class IEmulatorStore
{
public:
    virtual ~IEmulatorStore() = default;
    virtual bool setTanDeltaMetainfo(int phase, int id, qint64 value) = 0;
    virtual QString tanDeltaFileName() = 0;
    virtual void setTanDeltaFileName(const QString &name) = 0;
};

// The base of the emulator: the signals of further units that a
// demonstration never emits, and the start and stop of a test.
class IEmulator : public QObject
{
    Q_OBJECT

public:
    explicit IEmulator(QObject *parent = nullptr)
        : QObject(parent)
    { }

    // Reserved for stand-ins of further units; nothing calls them.
    virtual int unitCount() const { return 0; }
    virtual void resetUnits() { }
    virtual int pendingReplies() const { return 0; }

signals:
    void lonNvReceived(unsigned short index, QByteArray data);
    void aliveCheckFailed(unsigned char unit);
    void tandDeltaStepUp(long voltage);

public slots:
    virtual void startTest() { }
    virtual void stopTest() { }
};

// Stands in for the HV unit when the device runs without one: follows the
// application states like a unit would, drives the test forward with events,
// writes an identification, state words, safety-circuit states and measured
// values into the data model, and lets the keyboard open safety contacts
// (F1..F10), toggle state-word bits ("0".."9", "A".."H"), attach a test boost
// ("T") and switch all modes to the test boost (Home). Lives in the GUI thread.
class Emulator : public IEmulator
{
    Q_OBJECT

public:
    // Nothing is owned; the result store and the database may be null (no
    // result files, no step-test records then).
    Emulator(DataModell *model, ITestResultStore *results, IEmulatorStore *store = nullptr,
             QObject *parent = nullptr);
    ~Emulator() override;

    // Timing of a demonstration: the generators' tick (their elapsed time
    // still advances 100 ms per tick), the HV generation's start, the load
    // detection and the soft stop.
    struct Timing
    {
        int tickMs = 100;
        int generatorsStartMs = 1000;
        int loadDetectionMs = 2000;
        int softStopMs = 700;
    };
    void setTiming(const Timing &timing);

    TestDataGenBase *generator() const { return m_generator; }
    QSet<int> closedContacts() const { return m_closed; }

    // The nominal voltage a generator gets in the mode: negative for sheath
    // tests and pulses, and for DC of negative polarity.
    long signedVoltage(int mode, long voltage) const;

    // The program ends: a test under way ends as the operator's cancel
    // (unless it has its result) and is stored as at any other end; later
    // state changes are not acted on.
    void shutdown();
    // The emulated unit's calibration values, as a unit reports them once
    // its link is up: the calibration shows every row with a value.
    void reportCalibration();
    // The test's way into the history and to the stick (tests).
    TestRecordKeeper &records() { return m_records; }

signals:
    void sendAppEvent(eAppEvent event);
    // The finished test is not kept in the history; why: a
    // teststore::Outcome.
    void saveToHistoryFailed(int outcome);
    // The voltage at the cable (mV) after a test has ended.
    void cableVoltageMeasured(long voltage);

public slots:
    void appStateChanged(eAppState oldState, eAppState newState);
    void keyPressDetected(int key, bool pressed);
    void voltageChanged(long voltage);
    void stopTest() override;

private slots:
    void updateTestData(ulong elapsed, QDateTime time, long voltage, long long current, long extra);
    void updatePeriodicTestData(ulong time, long long voltage, long long current, ulong tanDelta);
    void generatorsStarted();
    void loadDetectionFinished();

private:
    void send(eAppEvent event);
    bool contactClosed(int bit) const;
    void applyContacts();
    void setStateBit(int bit, bool on);
    void toggleStateBit(int bit);
    void emulateIdentification();
    void createGenerator();
    void deleteGenerator();
    void storeLoadDetectionResults();
    void endTestHere();
    // announce: HistoryReady follows (not at the shutdown).
    void transferToHistory(bool announce = true);
    void finishTest();
    qint64 runStartMs() const;

    DataModell *m_model;
    ITestResultStore *m_results;
    IEmulatorStore *m_store;
    QSet<int> m_pressed;
    QSet<int> m_closed;
    QPointer<TestDataGenBase> m_generator; // owned
    stHVUnitState m_ownState;
    QTimer m_generatorsTimer;
    QTimer m_loadDetectionTimer;
    QTimer m_softStopTimer;
    // The end of this run's time was told (reset when a run starts).
    bool m_timeUpSent = false;
    bool m_testBoostKeyAllowed = false;
    TestRecordKeeper m_records;
    bool m_shutDown = false;
    int m_tanDeltaPhase = -1;
    // The emulated cable, as the test sequence keeps the real one.
    CableDischarge m_cable;
    int m_valuesInLevel = 0;
    int m_levelIndex = 0;
    Timing m_timing;
};
