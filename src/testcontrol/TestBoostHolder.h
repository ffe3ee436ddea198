#pragma once

#include "ITestBoostModel.h"
#include "TestBoostRecords.h"

#include <QMutex>
#include <QPair>

#include <atomic>
#include <functional>

// The attached test boost as the device knows it: its state and information
// (written by the test-boost managers), and whether every operating mode is
// offered while one is attached. The test-boost managers work on it through
// ITestBoostModel.
//
// Owned by the data model, which hands it out (DataModell::testBoost). Called
// from the managers' (GUI) thread, the test sequence's, the remote server's
// and the data model's; m_mutex guards the state and the information, and a
// change is told after unlocking.
class TestBoostHolder : public ITestBoostModel
{
public:
    struct Context
    {
        std::function<bool()> isRemoteControlled;
        // The selected operating mode.
        std::function<int()> operatingMode;
        // After a change of the state (or a forced write), outside the lock.
        std::function<void(const stTBState &old, const stTBState &now)> stateChanged;
    };

    explicit TestBoostHolder(const Context &context);

    stTBState getTestBoostState() const override;
    void setTestBoostState(const stTBState &state, bool force) override;
    stTestBoostInfo getTestBoostInfo() const override;
    void setTestBoostInfo(const stTestBoostInfo &info) override;
    // Mode 17 or 19; 60 means the current mode.
    bool isTestBoostMode(int mode) const override;
    bool isRemoteControlled() const override;
    int currentOperatingMode() const override;

    // 1: every operating mode is offered while a test boost is attached. A
    // change with one attached announces it again, so that the menus follow.
    void setAllModesWithTestBoost(int value);
    int getAllModesWithTestBoost() const;
    // (minimum, maximum) test voltage of the attached test boost, mV.
    QPair<int, int> voltageLimits() const;

private:
    const Context m_ctx;

    // Guards m_state and m_info.
    mutable QMutex m_mutex;
    stTBState m_state;
    stTestBoostInfo m_info;
    std::atomic<int> m_allModes {0};
};
