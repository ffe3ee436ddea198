#pragma once

#include <QtGlobal>

// The HV unit's 32-bit state word as it answers "W": one name for every bit
// the device reads, so that the link, the data model, the test sequence and
// the supervision all mean the same bit by the same name. Bits 16 and 20 to
// 31 have no meaning for the device.
class HVStateWord
{
public:
    enum Bit : int {
        Ready = 0,                // the unit is ready
        HVActive = 1,             // the HV generation is on
        LoadDetectionRunning = 2, // its fall ends the load detection
        // The load detection's outcome, valid once it has ended. Success
        // stays set while the test runs (the run's values are valid).
        LoadDetectionOk = 3,
        LoadDetectionFailed = 4,
        // Success with values to be read; while a test runs: overload.
        LoadValuesToRead = 5,
        TestRunning = 6,
        Overcurrent = 7, // a short at the output
        Breakdown = 8,
        Overvoltage = 9,
        Overtemperature = 10,
        BusyStoring = 11,  // an image or a calibration is being stored
        StoreFailed = 12,  // read once BusyStoring has cleared
        OutputOffset = 13, // output offset too big; the nominal voltage not held
        Restarted = 14,    // the unit restarted and lost its clock
        EmcFault = 15,
        PolarityError = 17, // also: the test boost's ignition failed
        NominalReached = 18,
        AbortedByUnit = 19 // the discharge device failed: the unit ended the test
    };

    static constexpr quint32 mask(Bit bit) { return 1u << int(bit); }

    // A unit that holds or may get HV: the HV on, its load detection or the
    // run.
    static constexpr quint32 HVBits =
            (1u << HVActive) | (1u << LoadDetectionRunning) | (1u << TestRunning);
    // What a load detection ended with: success, failure, success with values.
    static constexpr quint32 LoadOutcomeBits =
            (1u << LoadDetectionOk) | (1u << LoadDetectionFailed) | (1u << LoadValuesToRead);

    constexpr HVStateWord() = default;
    constexpr explicit HVStateWord(quint32 raw)
        : m_raw(raw)
    { }

    constexpr quint32 raw() const { return m_raw; }
    constexpr bool has(Bit bit) const { return (m_raw & mask(bit)) != 0; }
    constexpr bool hasAny(quint32 bits) const { return (m_raw & bits) != 0; }
    // The bits set here and clear in the earlier word.
    constexpr quint32 risenSince(HVStateWord earlier) const { return m_raw & ~earlier.m_raw; }

    // The HV is on and the load detection is over with an outcome: once the
    // load detection was asked for, such a word ends it even when no poll
    // saw it running (one shorter than the time between two polls).
    constexpr bool showsLoadDetectionEnded() const
    {
        return has(HVActive) && !has(LoadDetectionRunning) && hasAny(LoadOutcomeBits);
    }

private:
    quint32 m_raw = 0;
};
