#include "MainWindow.h"

// The pages of the tan-delta step test: levels, criterion and insulation,
// the voltage levels, the summary and its transfer.

void MainWindow::evaluationCriterionChanged(TanDelta::evaluation::eEvalCriterions criterion)
{
    Q_UNUSED(criterion);
}

void MainWindow::cableInsulationChanged(TanDelta::evaluation::eInsulationType type)
{
    Q_UNUSED(type);
}

void MainWindow::finishedTransferTanDeltaSummary(bool ok)
{
    Q_UNUSED(ok);
    setWaitDialog(QSharedPointer<QDialog>());
}

void MainWindow::showTanDeltaPostMenu() { }

void MainWindow::postTanDeltaModeBack() { }

void MainWindow::editNumberOfLevels() { }

void MainWindow::editValuesPerLevel() { }

void MainWindow::selectInsulationType() { }

void MainWindow::selectStandard() { }

void MainWindow::editVoltageLevels() { }

void MainWindow::showTanDeltaSummary() { }

void MainWindow::toggleDataView() { }

void MainWindow::exportTanDeltaSummary() { }

void MainWindow::rebuildDeviceMenus() { }

void MainWindow::presentVoltageLevels() { }

void MainWindow::checkTanDeltaSettings() { }

void MainWindow::showWaitMessage(const TransObject &text)
{
    Q_UNUSED(text);
}
