#pragma once

#include "MeasurementRecords.h"

#include <QVector>

#include <atomic>
#include <functional>

class IFrameSettingsStore;
class ITanDeltaStore;
class TestData;
class TestSettings;

// The phases of a tan-delta step test: which phase is measured, which comes
// next, and where the values of each phase are kept. The phase word lives in
// the test settings (stored with the mode's defaults, so a series survives a
// restart); the levels of a finished phase go to the tan-delta store.
//
// Owned by the data model, which hands it out (DataModell::tanDeltaPhases).
// Called from the data model's, the test sequence's and the GUI thread; the
// test settings and the test data guard their own data, the store pointer is
// atomic.
class TanDeltaPhases
{
public:
    // What the phases work with; the pointers are not owned and outlive this.
    struct Context
    {
        TestSettings *settings = nullptr;
        TestData *data = nullptr;
        // The result of the test that just ended (testresult codes).
        std::function<int()> testResult;
        // Where the step test's file name is kept between the phases.
        std::function<IFrameSettingsStore *()> settingsStore;
    };

    // Not owned; null keeps nothing.
    TanDeltaPhases(const Context &context, ITanDeltaStore *store);

    // Where the results of a tan-delta series are kept (the device database
    // of the test results); installed by the application once that exists.
    // Not owned; null keeps nothing.
    void setTanDeltaStore(ITanDeltaStore *store);
    ITanDeltaStore *tanDeltaStore() const;

    // The first phase at or after from that the mask selects; -1: none.
    static int nextPhaseIndex(int mask, int from);
    static bool isValidTanDeltaStateword(int word);
    // The stored word; an invalid one reads as idle and is never stored.
    int getTanDeltaStateword() const;
    void setTanDeltaStateword(int word);
    bool isTanDeltaIdle() const;
    bool isTanDeltaPhasePending() const;
    bool isTanDeltaFinished() const;
    int getTanDeltaCurrentPhase() const;
    int getTanDeltaNextPhase() const;
    // Marks the current phase as measured and selects it; -1 outside the
    // step test.
    int startTanDeltaPhase();
    // After a phase ended: keeps its levels when it succeeded and makes the
    // next selected phase pending, or finishes the series.
    bool advanceTanDeltaPhase();
    void resetTanDeltaState();
    void resetTanDeltaData();
    // A new measurement: the test data, the phase word and the kept levels.
    void resetMeasurement();
    // The levels of the phase: the stored ones of a finished phase, the test
    // data's of the phase being measured, none otherwise.
    QVector<stTanDeltaStep> getTanDeltaValues(int phase) const;

private:
    void storeTanDeltaSummary(int phase);

    const Context m_ctx;
    std::atomic<ITanDeltaStore *> m_store; // not owned
};
