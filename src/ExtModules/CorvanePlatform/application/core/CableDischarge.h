#pragma once

#include "DischargeThreshold.h"

// Whether the cable under test has discharged, by the one rule that the
// voltage display, the phase table and the remote state all go by: a reading
// below kDischargedBelowVolts taken after the high voltage went off. A
// reading from before the switch-off says nothing of what the cable holds
// now, so from hvOff() until the next reading the cable counts as charged;
// while the high voltage is on it is charged whatever was read.
//
// A plain value: each user keeps one in its own thread and feeds it the
// readings it hears in the order it hears them.
class CableDischarge
{
public:
    static bool isDischarged(bool hvOn, bool measuredSinceHVOff, long long volts,
                             long long thresholdVolts = kDischargedBelowVolts)
    {
        const long long magnitude = volts < 0 ? -volts : volts;
        return !hvOn && measuredSinceHVOff && magnitude < thresholdVolts;
    }

    // A reading of the HV unit (millivolts) in whole volts, halves up, as
    // the screen shows it: whoever judges the cable judges the same number.
    static long long millivoltsToVolts(long long millivolts) { return (millivolts + 500) / 1000; }

    // Also for a test that never showed its high voltage on: it may have
    // armed the unit all the same.
    void hvOff()
    {
        m_hvOn = false;
        m_measuredSinceHVOff = false;
    }
    void hvOn() { m_hvOn = true; }
    void measured(long long volts)
    {
        m_volts = volts;
        m_measuredSinceHVOff = true;
    }

    bool isHVOn() const { return m_hvOn; }
    bool measuredSinceHVOff() const { return m_measuredSinceHVOff; }
    long long volts() const { return m_volts; }
    bool discharged() const { return isDischarged(m_hvOn, m_measuredSinceHVOff, m_volts); }

private:
    // A device that has not run a test since it started holds no test's
    // charge: the reading it starts with is 0 V.
    bool m_hvOn = false;
    bool m_measuredSinceHVOff = true;
    long long m_volts = 0;
};
