/*
 * Blocks the side menus whenever the application is not idle, and passes the operator's answer on
 * the measurement parameters on as application events.
 */
#include "MainWindow.h"

#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"

// The screens that follow a test through its states.

void MainWindow::appStateChanged(eAppState oldState, eAppState newState)
{
    Q_UNUSED(oldState);
    m_stopping = newState == eAppState::TestSoftStop || newState == eAppState::TestFinalizing;
    blockSideMenus(newState != eAppState::Idle, AllSideMenus);
}

void MainWindow::doSwitchZoom()
{
    // With only one label hidden, this is false, so both end up hidden.
    const bool zoomed = m_pParamsLabel->isHidden() && m_pValuesLabel->isHidden();
    m_pParamsLabel->setVisible(zoomed);
    m_pValuesLabel->setVisible(zoomed);
}

void MainWindow::acceptMeasurementParams()
{
    emit sendAppEvent(eAppEvent::UserAck);
}

void MainWindow::rejectMeasurementParams()
{
    emit sendAppEvent(eAppEvent::TestCanceledUser);
}

void MainWindow::voltageUpdate()
{
    // A new update restarts the running second.
    m_voltageTimer.start(1000);
}

void MainWindow::setWaitDialog(const QSharedPointer<QDialog> &dialog)
{
    // Hidden first, since the assignment may drop the last reference; a null dialog just clears
    // it.
    if (m_waitDialog)
        m_waitDialog->setVisible(false);
    m_waitDialog = dialog;
}

void MainWindow::showCableParameters() { }

void MainWindow::setupTestChart() { }

void MainWindow::askConnectPhase() { }
