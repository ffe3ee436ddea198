/*
 * Keeps the test boost's state, its voltage limits and the all-modes setting for callers in
 * several threads. A mutex guards state and info, the setting is atomic, and a state change is
 * reported through the context's callback, while operating mode and remote control are asked from
 * the context each time.
 */
#include "TestBoostHolder.h"

#include "OperatingModes.h"

TestBoostHolder::TestBoostHolder(const Context &context)
    : m_ctx(context)
{
    // Until a test boost tells its own: the voltage range of the family.
    m_info.minVoltage = 3000000;
    m_info.maxVoltage = 40000000;
}

stTBState TestBoostHolder::getTestBoostState() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

void TestBoostHolder::setTestBoostState(const stTBState &state, bool force)
{
    stTBState old;
    {
        QMutexLocker lock(&m_mutex);
        if (state == m_state && !force)
            return;
        old = m_state;
        m_state = state;
    }
    // Called with the mutex released, so the receiver can use the getters here without a deadlock.
    m_ctx.stateChanged(old, state);
}

stTestBoostInfo TestBoostHolder::getTestBoostInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_info;
}

void TestBoostHolder::setTestBoostInfo(const stTestBoostInfo &info)
{
    QMutexLocker lock(&m_mutex);
    m_info = info;
}

bool TestBoostHolder::isTestBoostMode(int mode) const
{
    if (mode == OperatingModes::OM_Current)
        mode = m_ctx.operatingMode();
    return mode == OperatingModes::OM_VlfCosRect || mode == OperatingModes::OM_DAC;
}

bool TestBoostHolder::isRemoteControlled() const
{
    return m_ctx.isRemoteControlled();
}

int TestBoostHolder::currentOperatingMode() const
{
    return m_ctx.operatingMode();
}

void TestBoostHolder::setAllModesWithTestBoost(int value)
{
    // The exchange stores the new value and tells whether it differs in one step.
    if (m_allModes.exchange(value) == value)
        return;
    stTBState previous;
    {
        QMutexLocker lock(&m_mutex);
        previous = m_state;
        if (previous.state != stTBState::Present && previous.state != stTBState::Ready)
            return;
        // Putting the default state in first makes the call below see a change and announce the
        // previous state again. The lock ends before it, since that call takes the same mutex.
        m_state = stTBState();
    }
    setTestBoostState(previous, false);
}

int TestBoostHolder::getAllModesWithTestBoost() const
{
    return m_allModes.load();
}

QPair<int, int> TestBoostHolder::voltageLimits() const
{
    QMutexLocker lock(&m_mutex);
    return {m_info.minVoltage, m_info.maxVoltage};
}
