/*
 * Keeps in memory what the link writes through the data model's interface, and lets a test preset
 * or read back the same values through extra methods. The link calls the overrides from its own
 * threads while the test uses the plain setters, getters and counters from another. State words go
 * on to the real state holder; the other values stay in fields here. The hook, the system-name
 * step and the interface's own bit rule run after the mutex is released, since a QMutex of this
 * kind cannot be locked twice by one thread.
 */
#pragma once

#include "HVUnitState.h"
#include "HVUnitSystemName.h"
#include "IHVLinkModel.h"

#include <QMap>

#include <functional>
#include <QMutex>
#include <QMutexLocker>

// The data model's side of the HV-unit link for tests and benchmarks: the real
// HV-unit state holder, the identification (handed on to the system name as the
// data model does), a parameter cache and plain test settings. Every member is
// guarded by one mutex, as the link calls from several threads.
class HVLinkModelStub : public IHVLinkModel
{
public:
    HVUnitState hvState;

    stHVUnitState getHVUnitState() const override { return hvState.getHVUnitState(); }
    // The state is stored before the counter rises, so a test that sees the new count finds that
    // state, or a later one, in hvState.
    void setHVUnitState(const stHVUnitState &state) override
    {
        hvState.setHVUnitState(state);
        // Copied under the lock and called outside it, so the hook may itself call stateWrites()
        // or replace the hook without a deadlock.
        std::function<void()> hook;
        {
            QMutexLocker lock(&m_mutex);
            ++m_stateWrites;
            hook = m_onStateWrite;
        }
        if (hook)
            hook();
    }
    // Called after every state written by the link (a poll, or the
    // communication-error flag), in the writer's thread.
    void setStateWriteHook(std::function<void()> hook)
    {
        // A write that has already copied the former hook still calls it after this returns, so
        // whatever that hook captures must live long enough. An empty function switches the hook
        // off.
        QMutexLocker lock(&m_mutex);
        m_onStateWrite = std::move(hook);
    }

    stHVIdentification getHVIdentification() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_identification;
    }
    void setHVIdentification(const stHVIdentification &identification) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_identification = identification;
            ++m_identificationWrites;
        }
        // Runs after the inner scope has released the mutex; the identification is already stored
        // by then.
        adoptHVUnitTypeAsSystemName(identification);
    }
    void setHVUnitName(const QString &name) override
    {
        QMutexLocker lock(&m_mutex);
        m_name = name;
    }
    QString name() const
    {
        QMutexLocker lock(&m_mutex);
        return m_name;
    }
    // Counts writes, not changes: the same identification written twice counts 2.
    int identificationWrites() const
    {
        QMutexLocker lock(&m_mutex);
        return m_identificationWrites;
    }
    int stateWrites() const
    {
        QMutexLocker lock(&m_mutex);
        return m_stateWrites;
    }

    void setHVUnitParam(eHVUnitParamType type, qint64 value) override
    {
        QMutexLocker lock(&m_mutex);
        m_params[type] = value;
    }
    qint64 getHVUnitParam(eHVUnitParamType type) const override
    {
        QMutexLocker lock(&m_mutex);
        // A parameter that was not written reads as 0, just like a stored 0; params() tells the
        // two apart.
        return m_params.value(type, 0);
    }
    QMap<eHVUnitParamType, qint64> params() const
    {
        QMutexLocker lock(&m_mutex);
        return m_params;
    }
    void clearParams()
    {
        QMutexLocker lock(&m_mutex);
        m_params.clear();
    }

    int getOperatingMode() const override { return get(m_mode); }
    void changeOperatingMode(int mode) override { set(m_mode, mode); }
    long getVoltage() const override { return get(m_voltage); }
    void setVoltage(long millivolts) override { set(m_voltage, millivolts); }
    quint32 getFrequency() const override { return get(m_frequency); }
    void setFrequencyToTest(quint32 millihertz) override { set(m_frequency, millihertz); }
    // Both limits are read under one lock, so a setFrequencyLimits() running at the same time
    // cannot yield an old minimum with a new maximum.
    void getFrequencyLimits(quint32 &minimum, quint32 &maximum) const override
    {
        QMutexLocker lock(&m_mutex);
        minimum = m_minFrequency;
        maximum = m_maxFrequency;
    }
    void setFrequencyLimits(quint32 minimum, quint32 maximum)
    {
        QMutexLocker lock(&m_mutex);
        m_minFrequency = minimum;
        m_maxFrequency = maximum;
    }
    int getTestTimeMinutes() const override { return get(m_testTime); }
    void setTestTime(int minutes) override { set(m_testTime, minutes); }
    int getBurnMode() const override { return get(m_burnMode); }
    void setBurnMode(int value) { set(m_burnMode, value); }
    bool hasDutyCycle() const override { return get(m_dutyCycle); }
    void setDutyCycle(bool on) { set(m_dutyCycle, on); }
    int getPolarity() const override { return get(m_polarity); }
    void setPolarity(int polarity) { set(m_polarity, polarity); }
    int getCosRectType() const override { return get(m_cosRectType); }
    bool isTestActive() const override { return get(m_testActive); }
    void setTestActive(bool active) { set(m_testActive, active); }
    // The bits the course allows; -1: the interface's rule (by isTestActive).
    quint32 allowedHVBits() const override
    {
        // Signed and wider than the mask, so that -1 differs from every 32-bit value, while 0
        // means that no bit is allowed. The copy is taken first because the interface's rule calls
        // isTestActive(), which locks the mutex again.
        const qint64 allowed = get(m_allowedHVBits);
        return allowed < 0 ? IHVLinkModel::allowedHVBits() : quint32(allowed);
    }
    void setAllowedHVBits(qint64 bits) { set(m_allowedHVBits, bits); }
    quint32 haltingEdges() const override { return get(m_haltingEdges); }
    void setHaltingEdges(quint32 bits) { set(m_haltingEdges, bits); }
    int getHvGeneratorCharacteristics() const override { return get(m_generator); }
    void setHvGeneratorCharacteristics(int value) { set(m_generator, value); }

private:
    // The field comes in by reference and is copied for the return value while the lock is still
    // held.
    template<typename T>
    T get(const T &field) const
    {
        QMutexLocker lock(&m_mutex);
        return field;
    }
    // The argument is cast to the field's own type without a range check.
    template<typename T, typename U>
    void set(T &field, U value)
    {
        QMutexLocker lock(&m_mutex);
        field = static_cast<T>(value);
    }

    mutable QMutex m_mutex; // guards every field below
    stHVIdentification m_identification;
    QString m_name;
    int m_identificationWrites = 0;
    int m_stateWrites = 0;
    std::function<void()> m_onStateWrite;
    QMap<eHVUnitParamType, qint64> m_params;
    int m_mode = 21;
    // In millivolts: 20000000 is 20 kV.
    long m_voltage = 20000000;
    // In millihertz: 100 is 0.1 Hz, equal to the default upper limit below. The limits are only
    // reported; setFrequencyToTest() does not apply them.
    quint32 m_frequency = 100;
    quint32 m_minFrequency = 10;
    quint32 m_maxFrequency = 100;
    int m_testTime = 60;
    int m_burnMode = 0;
    bool m_dutyCycle = false;
    int m_polarity = 0;
    int m_cosRectType = 1;
    bool m_testActive = false;
    qint64 m_allowedHVBits = -1;
    quint32 m_haltingEdges = 0;
    int m_generator = 3;
};
