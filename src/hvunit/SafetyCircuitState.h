#pragma once

#include <QMutex>
#include <QObject>

// Last accepted state of the safety circuit: bit n set while element n of the
// chain is closed (0 InterlockKey, 1 EmergencyOff, 2 HVConnector, 3 FOhm,
// 4 Overtemperature, 5 Testboost, 6 HVClearanceCtrl, 7 HvOff, 8 ExtEmergencyOff,
// 9 HvOn); AllClosed is the whole chain. Written by the safety-circuit reader
// (GUI thread) and the data model, read from every thread.
class SafetyCircuitState : public QObject
{
    Q_OBJECT

public:
    static constexpr int AllClosed = 1023;

    explicit SafetyCircuitState(QObject *parent = nullptr);

    int getSafetyCircuitState() const;
    // Stores the bits; announces them when they changed, and on every write
    // while the reader's driver is not yet enabled (so the first reads after
    // start-up always reach the listeners).
    void setSafetyCircuitState(int elementBits);

    int getSafetyCircuitErrorState() const;
    void setSafetyCircuitErrorState(int elementBits);

    void setSafetyCircuitDriverEnabled(bool enabled);

    void setSafetyCircuitOk(bool ok);
    bool isSafetyCircuitOk() const;

signals:
    void safetyCircuitChanged();

private:
    // Guards every field below. Never held while emitting or logging.
    mutable QMutex m_mutex;
    int m_elementBits = 0;
    int m_errorElementBits = 0;
    bool m_driverEnabled = false;
    bool m_safetyCircuitOk = false;
};
