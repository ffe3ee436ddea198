#include "DataModellResultModel.h"

#include "DataModell.h"
#include "NumberHelpers.h"

#include <QMutexLocker>

DataModellResultModel::DataModellResultModel(DataModell *model)
    : m_model(model)
{ }

TestChart::CaptureInput DataModellResultModel::captureInput() const
{
    const DataModell *dm = m_model;
    TestChart::CaptureInput in;
    in.operatingMode = dm->getOperatingMode();
    in.hvIdentification = dm->getHVIdentification();
    in.hardwareId = dm->getHardwareId();
    in.serialNumber = dm->getSerialNumber();
    in.voltage = static_cast<qint32>(dm->getVoltage());
    in.voltagePolarity = static_cast<int>(dm->getVoltagePolarity());
    in.testTimeMinutes = dm->getTestTimeMinutes();
    in.testTimeSeconds = dm->getTestTimeSeconds();
    in.frequency = static_cast<quint32>(dm->getFrequency());
    in.phases = dm->getPhases();
    in.burnMode = dm->getBurnMode();
    in.rampMode = static_cast<int>(dm->getRampMode());
    in.vlfCosRectType = dm->getVLFCosRectType();
    in.evaluationCriterion = static_cast<int>(dm->getEvaluationCriterion());
    in.insulationType = static_cast<int>(dm->getInsulationType());
    in.voltageSteps = dm->getVoltageSteps();
    in.valuesPerVoltageStep = dm->getValuesPerVoltageStep();
    in.voltageFactors = dm->getVoltageFactorList();
    in.setupTime = dm->getTestDateTime(0);
    in.effectiveFrequency = static_cast<quint32>(dm->getEffectiveFrequency());
    in.currentPhase = dm->getCurrentPhase();
    in.testResult = dm->getTestResult();
    in.testDescription = dm->getTestDescription();
    in.lastMeasurement = dm->getLastMeasurementValues();
    in.hasLoadDetection = dm->hasLoadDetection();
    in.cableResistance = dm->getCableResistance();
    in.cableCapacitance = static_cast<quint32>(dm->getCableCapacitance());
    in.faultValues = dm->getFaultValues();
    in.periodic = dm->getPeriodicMeasurementValues();
    return in;
}

int DataModellResultModel::measurementSampleCount() const
{
    return m_model->measurementValuesCount();
}

QVector<stMeasurementSample> DataModellResultModel::measurementSamples(int from, int count) const
{
    return m_model->getMeasurementSamples(from, count);
}

void DataModellResultModel::setExportFileLocation(const TestChart::FileLocation &location)
{
    m_model->setExportFileLocation(location);
}

TestChart::FileLocation DataModellResultModel::getExportFileLocation() const
{
    return m_model->getExportFileLocation();
}

void DataModellResultModel::setHistoryFileLocation(const TestChart::FileLocation &location)
{
    m_model->setHistoryFileLocation(location);
}

bool DataModellResultModel::isDebugMode() const
{
    return m_model->isDebugMode();
}

bool DataModellResultModel::isUsbMounted() const
{
    return m_model->getUSBState() == USB_Mounted;
}

QString DataModellResultModel::getSerialNumber() const
{
    return m_model->getSerialNumber();
}

void DataModellResultModel::clearHistoryRows()
{
    QMutexLocker lock(&m_rowsMutex);
    m_rows.clear();
}

void DataModellResultModel::insertHistoryRows(const QList<TestChart::HistoryEntry> &rows)
{
    QMutexLocker lock(&m_rowsMutex);
    m_rows += rows;
}

QList<TestChart::HistoryEntry> DataModellResultModel::historyRows() const
{
    QMutexLocker lock(&m_rowsMutex);
    return m_rows;
}
