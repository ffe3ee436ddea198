#pragma once

#include "NrpCommandHandlers.h"

// Test set-up commands: the settings a client reads and writes, checked and
// kept as a pending set-up that is applied once the requested operating
// mode is in force.
class NrpSetupCommands : public NrpCommandHandlers
{
public:
    using NrpCommandHandlers::NrpCommandHandlers;

    quint16 handle(int group, int command, const QByteArray &request, QByteArray &answer) override;
    void refused(int group, int command, quint16 ack) override;

    // The apply step: writes a pending set-up into the data model.
    void operatingModeChanged();
    bool setupPending() const { return m_setupPending; }
    // The client's last set-up was refused (nothing of it applied): no test
    // starts until one is accepted or another client takes control.
    bool setupRefused() const { return m_setupRefused; }
    void clearRefusedSetup() { m_setupRefused = false; }
    bool tanDeltaRequested() const { return m_tanDeltaRequested; }

private:
    template<typename T>
    struct Pending
    {
        bool given = false;
        T value {};
        void set(T v)
        {
            value = v;
            given = true;
        }
    };

    quint16 cmdTestSetup(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetState(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetTestSettings(const QByteArray &request, QByteArray &answer);
    quint16 cmdSetTestSettings(const QByteArray &request, QByteArray &answer);
    void clearPendingSetup();
    quint32 frequencyInUse() const;
    int currentNrpMode() const;

    quint16 noteSetupAnswer(quint16 ack);

    bool m_setupPending = false;
    bool m_setupRefused = false;
    Pending<quint16> m_clientTag;
    Pending<qint32> m_pendingVoltage;
    Pending<quint32> m_pendingFrequency;
    Pending<quint16> m_pendingTestTime;
    Pending<quint16> m_pendingMode;
    Pending<quint8> m_pendingBurnLimiter;
    Pending<quint8> m_pendingCosRect;
    bool m_tanDeltaRequested = false;
    bool m_wavorModeSelected = false;
};
