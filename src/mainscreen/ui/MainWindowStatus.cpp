#include "MainWindow.h"

#include "MsgDialogObserver.h"

#include <QLabel>

// The HV unit's status and configuration bits, the safety-circuit and
// test-boost messages, the lost link and the remote-control overlay.

void MainWindow::safetyCircuitChanged()
{
    updateSafetyCircuitMessages();
    updateStartModeVisibility();
}

void MainWindow::communicationDown(bool down)
{
    Q_UNUSED(down);
}

void MainWindow::TestBoostStateChanged(stTBState oldState, stTBState newState)
{
    Q_UNUSED(oldState);
    Q_UNUSED(newState);
    updateDeviceName();
    safetyCircuitChanged();
}

void MainWindow::showHistoryErrorDlg()
{
    showMessageDlg(
            MessageCategories(2),
            QList<TransObject> {TransObject(QStringLiteral("Menu"), QStringLiteral("History")),
                                TransObject(QStringLiteral("ErrorMessages"),
                                            QStringLiteral("ErrorWhileWritingData"))},
            false, true);
}

void MainWindow::remoteControlled(bool on)
{
    setRemoteControlled(on);
}

void MainWindow::doShowHvUnitStatus(eHVUnitParamType type, quint64 value)
{
    Q_UNUSED(type);
    Q_UNUSED(value);
}

void MainWindow::hvUnitErrorDlgClosed()
{
    m_hvUnitErrorDlg.reset();
    emit testFinished();
}

void MainWindow::updateDeviceName() { }

void MainWindow::showHVUnitErrorDlg(int resultCode)
{
    Q_UNUSED(resultCode);
    hvUnitErrorDlgClosed();
}

void MainWindow::fillHardwareInfo(HardwareInfoDlg *dialog)
{
    MainWindowBase::fillHardwareInfo(dialog);
}

void MainWindow::updateSafetyCircuitMessages() { }

void MainWindow::toggleConfigBit(quint64 mask)
{
    Q_UNUSED(mask);
}

void MainWindow::toggleLoadDetection()
{
    toggleConfigBit(1);
}

void MainWindow::toggleHBridge()
{
    toggleConfigBit(2);
}

void MainWindow::toggleLimitPwm()
{
    toggleConfigBit(4);
}

void MainWindow::toggleTanDeltaCalibration()
{
    toggleConfigBit(8);
}

void MainWindow::showHvSourceStatus() { }

void MainWindow::setTBMaintDate() { }

void MainWindow::openCalibrationDlg() { }
