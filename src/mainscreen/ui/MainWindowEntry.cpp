#include "MainWindow.h"

#include "JogDial.h"

// The parameter menus, the value editors of the jog dial and the data-model
// slots that show the test parameters.

void MainWindow::frequencyChanged(ulong frequency)
{
    Q_UNUSED(frequency);
}

void MainWindow::voltageChanged(long voltage)
{
    Q_UNUSED(voltage);
}

void MainWindow::voltageRangeChanged(long range)
{
    Q_UNUSED(range);
}

void MainWindow::voltagePolarityChanged(eVoltagePolarity polarity)
{
    Q_UNUSED(polarity);
}

void MainWindow::testTimeChanged(stTestTime time)
{
    Q_UNUSED(time);
}

void MainWindow::updateVoltagePolarity(eVoltagePolarity polarity)
{
    Q_UNUSED(polarity);
}

void MainWindow::actVoltageChanged(long voltage)
{
    Q_UNUSED(voltage);
}

void MainWindow::burnCurrentLimiterChanged(bool on)
{
    Q_UNUSED(on);
}

void MainWindow::voltageStepsChanged(unsigned char count)
{
    Q_UNUSED(count);
}

void MainWindow::valuesPerVoltageStepChanged(unsigned char count)
{
    Q_UNUSED(count);
}

void MainWindow::breakdownDetected(long voltage)
{
    Q_UNUSED(voltage);
}

void MainWindow::editVoltage()
{
    finishValueEntry();
}

void MainWindow::editVoltageRange()
{
    finishValueEntry();
}

void MainWindow::editTestTime() { }

void MainWindow::editFrequency() { }

void MainWindow::editDutyCycle() { }

void MainWindow::editVoltageType() { }

void MainWindow::editRampMode() { }

void MainWindow::editCosRectType() { }

void MainWindow::editVoltageFactor()
{
    finishValueEntry();
}

void MainWindow::togglePolarity() { }

void MainWindow::toggleBurnMode() { }

void MainWindow::finishValueEntry()
{
    m_setupRunning = false;
    jogDial()->setResetMode(JogDial::RM_Both);
}

void MainWindow::updateModeTitle() { }

void MainWindow::updateVoltageBarRange() { }

void MainWindow::showVoltageType(int mode, eVoltageType type)
{
    Q_UNUSED(mode);
    Q_UNUSED(type);
}

void MainWindow::disconnectValueSelectedSignal()
{
    disconnect(jogDial(), &JogDial::valueSelected, nullptr, nullptr);
}

void MainWindow::doSetFrequency(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVoltage(int value, bool final)
{
    Q_UNUSED(value);
    Q_UNUSED(final);
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVoltage(int value)
{
    doSetVoltage(value, true);
}

void MainWindow::doSetVoltageType(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}

void MainWindow::doSetTestTime(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}

void MainWindow::doSetDutyCycle(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVoltageFactor(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
    finishValueEntry();
}

void MainWindow::doSetVoltageRange(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
    finishValueEntry();
}

void MainWindow::doSetVLFCosSynthReal(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}

void MainWindow::doSetVoltageSteps(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}

void MainWindow::doSetNumberOfValues(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}

void MainWindow::voltageTimeout() { }

void MainWindow::doSetVoltageRampMode(int value)
{
    Q_UNUSED(value);
    disconnectValueSelectedSignal();
}
