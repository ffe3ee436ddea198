/*
 * Answers the settings requests of a remote client and writes calibration values to the HV unit
 * one at a time. Requests enter through handle(), which picks the private command method. A
 * calibration request only fills the queue; the timer and HVStateChanged() then empty it through
 * setNextHVUnitCalibrationValue(). initialize() must run before the first calibration write,
 * because that method uses the timer without a null check.
 */
#pragma once

#include "HVUnitState.h"
#include "NrpCommandHandlers.h"

#include <QMap>

class QTimer;

// Settings and calibration commands: clock, communication time-out, serial
// number, device settings and the queued writes of calibration values.
class NrpSettingsCommands : public NrpCommandHandlers
{
public:
    explicit NrpSettingsCommands(NRPServer &server);
    ~NrpSettingsCommands() override;

    quint16 handle(int group, int command, const QByteArray &request, QByteArray &answer) override;
    void refused(int group, int command, quint16 ack) override;

    // Made in the server's thread (see NRPServer::initializeServer).
    void initialize();
    void stop();
    bool calibrationRunning() const { return m_calibrationRunning; }
    void setNextHVUnitCalibrationValue();
    void setHVUnitCalibrationValues();
    void HVStateChanged(const stHVUnitState &newState);

private:
    quint16 cmdSetDateTime(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetCalibration(const QByteArray &request, QByteArray &answer);
    quint16 cmdSetCalibration(const QByteArray &request, QByteArray &answer);
    quint16 cmdSetComTimeout(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetCalibrationValues(const QByteArray &request, QByteArray &answer);
    quint16 cmdSetCalibrationValues(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetDevSettings(const QByteArray &request, QByteArray &answer);
    quint16 cmdSetDevSettings(const QByteArray &request, QByteArray &answer);
    quint16 cmdSetSerialNumber(const QByteArray &request, QByteArray &answer);
    quint16 cmdGetSerialNumber(const QByteArray &request, QByteArray &answer);

    // True from the filling of the queue until its last value is taken; meanwhile new calibration
    // requests are refused.
    bool m_calibrationRunning = false;
    QTimer *m_calibrationTimer = nullptr; // parentless; deleted with the group
    // HV unit parameter to value, written in ascending parameter order.
    QMap<int, quint64> m_calibrationQueue;
};
