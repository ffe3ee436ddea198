#include "SafetyCircuitState.h"

#include "Logging.h"
#include "LoggingData.h"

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
        changed = elementBits != m_elementBits || !m_driverEnabled;
        m_elementBits = elementBits;
    }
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
