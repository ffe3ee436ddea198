#include "TPOF.h"

#include "HVUnitParamType.h"
#include "IHVLinkModel.h"

// The test's commands and readings: every letter the test sequence needs is
// spoken here, and the replies leave as typed records.

TPOF::Result TPOF::getValues(char letter, qint64 *values, quint16 expected)
{
    quint16 count = 0;
    const Result code = GetValue(letter, values, expected, &count, false);
    if (code != Ok)
        return code;
    // The layout of every reply is fixed; a shorter one is not a record.
    return count == expected ? Ok : FormatError;
}

TPOF::Result TPOF::WriteTestSetup(const HVTestSetup &setup, quint64 epoch)
{
    // Nothing of the set-up goes to a unit whose HV off the link has not
    // confirmed, whichever state the device is in by then. One that shows HV
    // has not taken the set-up's own stop (or switched HV on by itself): its
    // stop is still owed (Stopped). One that shows none but only in words
    // that may be late, or not for long enough yet, is waited for; one that
    // gives no fresh word within the bound is not ready (ComFailed: nobody
    // else ends the test for it). The wait logs which.
    const auto unitOff = [this, epoch]() -> Result {
        switch (awaitHVOff("Set-up", &epoch)) {
        case HVOffWait::Confirmed:
            return Ok;
        case HVOffWait::NoFreshWord:
            return ComFailed;
        case HVOffWait::HVShown:
        case HVOffWait::Stopped:
            break;
        }
        return Stopped;
    };
    const auto polled = [this, &unitOff](Result code) {
        if (code != Ok)
            return code;
        if (GetHVState() != Ok)
            return ComFailed;
        return unitOff();
    };
    // The run that follows belongs to this set-up's epoch.
    m_runEpoch = epoch;
    if (m_stopEpoch != epoch)
        return Stopped;
    if (const Result off = unitOff(); off != Ok)
        return off;
    Result code = polled(SetValue('z', m_clock().toSecsSinceEpoch(), 0, &epoch));
    if (code == Ok)
        code = polled(SetValue('u', setup.maxVoltage, 0, &epoch));
    if (code == Ok)
        code = polled(SetValue('m', setup.operatingMode, 0, &epoch));
    if (code == Ok && setup.ignitionPulseType) {
        // The parameter write waits for the unit's storing: a stop that came
        // meanwhile is found before the next command.
        code = m_stopEpoch != epoch
                       ? Stopped
                       : SetHVUnitParameter(HVP_TBIgnitionPulseType, *setup.ignitionPulseType);
    }
    if (code == Ok)
        code = polled(Ok);
    if (code == Ok)
        code = polled(SetValue('f', setup.frequency, 0, &epoch));
    if (code == Ok)
        code = polled(SetValue('t', setup.testTimeMinutes, 0, &epoch));
    if (code == Ok)
        code = polled(SetValue('b', setup.controlAndBurn, 0, &epoch));
    if (code == Ok && m_stopEpoch != epoch)
        code = Stopped;
    return code;
}

TPOF::Result TPOF::SetTestVoltage(qint64 millivolts, quint64 epoch)
{
    return SetValue('u', millivolts, 0, &epoch);
}

TPOF::Result TPOF::SetTestFrequency(qint64 millihertz, quint64 epoch)
{
    return SetValue('f', millihertz, 0, &epoch);
}

TPOF::Result TPOF::ReadMeasurementValues(HVLiveValues &values)
{
    qint64 v[3] = {};
    const Result code = getValues('U', v, 3);
    if (code == Ok)
        values = HVLiveValues {static_cast<qint32>(v[0]), v[1], static_cast<quint32>(v[2])};
    return code;
}

TPOF::Result TPOF::ReadTanDeltaValues(HVTanDeltaValues &values)
{
    qint64 v[3] = {};
    const Result code = getValues('M', v, 3);
    if (code == Ok)
        values = HVTanDeltaValues {static_cast<qint32>(v[0]), v[1], static_cast<quint32>(v[2])};
    return code;
}

TPOF::Result TPOF::ReadLeakageValues(HVLeakageValues &values)
{
    qint64 v[3] = {};
    const Result code = getValues('L', v, 3);
    if (code == Ok)
        values = HVLeakageValues {static_cast<qint32>(v[0]), v[1], static_cast<quint32>(v[2])};
    return code;
}

TPOF::Result TPOF::ReadFaultValues(HVFaultValues &values)
{
    qint64 v[2] = {};
    const Result code = getValues('V', v, 2);
    if (code == Ok)
        values = HVFaultValues {static_cast<qint32>(v[0]), static_cast<quint32>(v[1])};
    return code;
}

TPOF::Result TPOF::ReadEffectiveFrequency(quint32 &millihertz)
{
    qint64 v = 0;
    const Result code = getValues('F', &v, 1);
    if (code == Ok)
        millihertz = static_cast<quint32>(v);
    return code;
}

TPOF::Result TPOF::ReadEffectiveTestTime(quint32 &milliseconds)
{
    qint64 v = 0;
    const Result code = getValues('P', &v, 1);
    if (code == Ok)
        milliseconds = static_cast<quint32>(v);
    return code;
}

TPOF::Result TPOF::ReadCableCapacitance(quint32 &nanofarads)
{
    qint64 v = 0;
    const Result code = getValues('C', &v, 1);
    if (code == Ok)
        nanofarads = static_cast<quint32>(v);
    return code;
}

TPOF::Result TPOF::ReadCableResistance(qint64 &milliohms)
{
    qint64 v = 0;
    const Result code = getValues('R', &v, 1);
    if (code == Ok)
        milliohms = v;
    return code;
}
