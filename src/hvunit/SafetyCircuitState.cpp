/*
 * Keeps the latest picture of the safety chain and decides from it whether a test may start.
 * Samples arrive as settled, unsettled or failed; each stores its bits and flags under the mutex,
 * then raises its counters, and only after that signals listeners. picture() copies the fields for
 * startRefusal(), which works on that copy alone, and startRefusalText() words the result. The
 * stored ok flag and the error bits are kept as given and play no part in that check.
 */
#include "SafetyCircuitState.h"

#include "Logging.h"
#include "LoggingData.h"
#include "OperatingModeIds.h"

bool startElementsClosed(int elements, int operatingMode)
{
    constexpr int kAlways = 0x1F; // InterlockKey .. Overtemperature
    constexpr int kTestboost = 0x20;
    // Without a mode 0x1F is needed, with one 0x3F: elements 0x1F therefore pass only while no
    // mode is selected.
    const int required =
            operatingMode == OperatingModeIds::OM_NoMode ? kAlways : kAlways | kTestboost;
    return (elements & required) == required;
}

bool hvElementsClosed(int elements)
{
    return (elements & kHVElements) == kHVElements;
}

StartRefusal startRefusal(const SafetyCircuitPicture &picture, int operatingMode)
{
    if (!picture.readerRunning)
        return StartRefusal::ReaderNotRunning;
    if (!picture.readOk)
        return StartRefusal::ReadFailed;
    // The first failing check names the refusal, so the order matters. A failed read also zeroes
    // the elements and would be reported here as an open chain if it were not caught above; a
    // chattering chain that lacks a needed element is reported as open, not as unsettled.
    if (!startElementsClosed(picture.elements, operatingMode))
        return StartRefusal::ChainOpen;
    if (!picture.settled)
        return StartRefusal::ChainUnsettled;
    if (!picture.driverKnown)
        return StartRefusal::DriverUnknown;
    return StartRefusal::None;
}

QString startRefusalText(StartRefusal refusal)
{
    switch (refusal) {
    case StartRefusal::None:
        return QString();
    case StartRefusal::ReaderNotRunning:
        return QStringLiteral("safety circuit reader not running");
    case StartRefusal::ReadFailed:
        return QStringLiteral("safety circuit not readable");
    case StartRefusal::ChainOpen:
        return QStringLiteral("safety circuit open");
    case StartRefusal::DriverUnknown:
        return QStringLiteral("safety circuit driver state unknown");
    case StartRefusal::NoModeSelected:
        return QStringLiteral("no operating mode selected");
    case StartRefusal::ChainUnsettled:
        return QStringLiteral("safety circuit not settled");
    case StartRefusal::HVOffUnconfirmed:
        return QStringLiteral("HV off not confirmed by the HV unit");
    case StartRefusal::NotIdle:
        return QStringLiteral("the device is not idle");
    case StartRefusal::CableCharged:
        return QStringLiteral("the cable is not known to be discharged");
    case StartRefusal::RebootPending:
        return QStringLiteral("an install waits for the device's reboot");
    }
    return QStringLiteral("unknown refusal");
}

SafetyCircuitState::SafetyCircuitState(QObject *parent)
    : QObject(parent)
{ }

int SafetyCircuitState::getSafetyCircuitState() const
{
    QMutexLocker lock(&m_mutex);
    return m_elementBits;
}

void SafetyCircuitState::setSafetyCircuitState(int elementBits)
{
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        // A cleared read flag counts as a change: a failed read leaves the bits at 0, so a chain
        // that then settles at 0 would otherwise go unannounced.
        changed = elementBits != m_elementBits || !m_driverEnabled || !m_readOk;
        m_elementBits = elementBits;
        m_readOk = true;
        m_settled = true;
    }
    // Raised after the fields are stored, so whoever sees the larger count finds this sample or a
    // later one in the picture.
    ++m_acceptedSamples;
    ++m_samplesRead;
    // The mutex is not recursive: a directly connected slot that calls a getter would deadlock if
    // it were still held here.
    if (changed)
        emit safetyCircuitChanged();
}

void SafetyCircuitState::setSafetyCircuitUnsettled(int elementBits)
{
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        // The read flag is left alone: after a failed read only a settled sample makes the chain
        // count as readable again.
        changed = elementBits != m_elementBits;
        m_elementBits = elementBits;
        m_settled = false;
    }
    ++m_samplesRead;
    if (changed)
        emit safetyCircuitChanged();
}

int SafetyCircuitState::getSafetyCircuitErrorState() const
{
    QMutexLocker lock(&m_mutex);
    return m_errorElementBits;
}

void SafetyCircuitState::setSafetyCircuitErrorState(int elementBits)
{
    QMutexLocker lock(&m_mutex);
    m_errorElementBits = elementBits;
}

void SafetyCircuitState::setSafetyCircuitDriverEnabled(bool enabled)
{
    {
        QMutexLocker lock(&m_mutex);
        m_driverEnabled = enabled;
    }
    // A driver that is switched off leaves the HV without its hardware guard:
    // that is worth a FATAL line.
    if (enabled) {
        logRecord(LL_Debug, "DBG", QStringLiteral("Safety circuit driver enabled"), -1,
                  "SafetyCircuitState", "setSafetyCircuitDriverEnabled");
    } else {
        logRecord(LL_Fatal, "FATAL", QStringLiteral("Safety circuit driver disabled"), -1,
                  "SafetyCircuitState", "setSafetyCircuitDriverEnabled");
    }
}

void SafetyCircuitState::setSafetyCircuitReadError()
{
    {
        QMutexLocker lock(&m_mutex);
        m_elementBits = 0;
        m_readOk = false;
        m_settled = false;
    }
    ++m_samplesRead;
    emit safetyCircuitChanged();
}

void SafetyCircuitState::setSafetyCircuitDriverOutput(bool known, bool on)
{
    QMutexLocker lock(&m_mutex);
    m_driverOutputKnown = known;
    // An unknown output is never stored as on: known false with on true gives off.
    m_driverOutputOn = known && on;
}

bool SafetyCircuitState::isSafetyCircuitReadOk() const
{
    QMutexLocker lock(&m_mutex);
    return m_readOk;
}

SafetyCircuitPicture SafetyCircuitState::picture() const
{
    QMutexLocker lock(&m_mutex);
    // Filled under a single lock, so the copy cannot mix the fields of two samples as separate
    // getter calls could.
    SafetyCircuitPicture p;
    p.readerRunning = m_driverEnabled;
    p.readOk = m_readOk;
    p.elements = m_elementBits;
    p.settled = m_settled;
    p.driverKnown = m_driverOutputKnown;
    p.driverOn = m_driverOutputOn;
    return p;
}

void SafetyCircuitState::setSafetyCircuitOk(bool ok)
{
    QMutexLocker lock(&m_mutex);
    m_safetyCircuitOk = ok;
}

bool SafetyCircuitState::isSafetyCircuitOk() const
{
    QMutexLocker lock(&m_mutex);
    return m_safetyCircuitOk;
}
