#pragma once

#include "NrpCommandHandlers.h"

#include <QElapsedTimer>

struct stPeriodicMeasurementValues;

// Test commands: identification, safety circuit, the RESET handshake, start,
// stop and steering of a test, live values and the result with its
// confirmation.
class NrpTestCommands : public NrpCommandHandlers
{
public:
    // What the DAC shot shows in the status word.
    struct DacShotState
    {
        bool armed = false;
        bool nominalReached = false;
        QElapsedTimer lostTimer; // invalid when not running

        void arm(bool flag)
        {
            lostTimer.invalidate();
            armed = flag;
        }
        void update(bool reached);
        int statusCode(int code) const;
    };

    using NrpCommandHandlers::NrpCommandHandlers;

    quint16 handle(int group, int command, const QByteArray &request, QByteArray &answer) override;
    // A START_TEST refused before its handler: the log says why.
    void refused(int group, int command, quint16 ack) override;

    void appStateChanged(eAppState newState);
    void decayBreakdownDetected(long value);
    void nominalVoltageReached(bool reached) { m_dacShot.update(reached); }
    int dacShotStatusCode(int code) const { return m_dacShot.statusCode(code); }
    // The reboot was ordered by RESET: a new client does not cancel it.
    bool rebootOrdered() const { return m_resetStep == 3; }
    void doStartTest();
    void confirmTestResult();

private:
    quint16 cmdIdentify(const QByteArray &request, QByteArray &answer);
    quint16 cmdParams(const QByteArray &request, QByteArray &answer);
    quint16 cmdReset(const QByteArray &request, QByteArray &answer);
    quint16 cmdSafetyCircuitState(const QByteArray &request, QByteArray &answer);
    quint16 cmdStartTest(const QByteArray &request, QByteArray &answer);
    quint16 cmdStopTest(const QByteArray &request, QByteArray &answer);
    quint16 cmdTestResult(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetMeasurement(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetMeasurementValues(const QByteArray &request, QByteArray &answer);
    quint16 cmdModifyVoltage(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetTestResultInfo(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetTestBoostState(const QByteArray &request, QByteArray &answer);
    quint16 cmdDacShot(const QByteArray &request, QByteArray &answer);

    int safetyCircuitBits() const;
    bool takePeriodicRecord(stPeriodicMeasurementValues *record);

    // Position (since the last reset) of the next periodic record handed out.
    qint64 m_periodicIndex = 0;
    bool m_breakdownPending = false;
    qint64 m_breakdownVoltage = 0;
    bool m_confirmPending = false;
    DacShotState m_dacShot;

    QElapsedTimer m_resetTimer;
    quint8 m_resetStep = 0;
    quint16 m_resetChallenge = 0;
};
