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
    in.hvIdentification = dm->getSystemInfoVLF()->getHVIdentification();
    in.hardwareId = dm->getHardwareId();
    in.serialNumber = dm->getSerialNumber();
    in.voltage = static_cast<qint32>(dm->getTestSettings()->getVoltage());
    in.voltagePolarity = static_cast<int>(dm->getTestSettings()->getVoltagePolarity());
    in.testTimeMinutes = dm->getTestSettings()->getTestTimeMinutes();
    in.testTimeSeconds = dm->getTestSettings()->getTestTimeSeconds();
    in.frequency = static_cast<quint32>(dm->getTestSettings()->getFrequency());
    in.phases = dm->getTestSettings()->getPhases();
    in.burnMode = dm->getBurnMode();
    in.rampMode = static_cast<int>(dm->getTestSettings()->getRampMode());
    in.vlfCosRectType = dm->getTestSettings()->getVLFCosRectType();
    in.evaluationCriterion = static_cast<int>(dm->getTestSettings()->getEvaluationCriterion());
    in.insulationType = static_cast<int>(dm->getTestSettings()->getInsulationType());
    in.voltageSteps = dm->getTestSettings()->getVoltageSteps();
    in.valuesPerVoltageStep = dm->getTestSettings()->getValuesPerVoltageStep();
    in.voltageFactors = dm->getTestSettings()->getVoltageFactorList();
    in.setupTime = dm->testDataView()->getTestDateTime(0);
    in.effectiveFrequency = static_cast<quint32>(dm->getTestSettings()->getEffectiveFrequency());
    in.currentPhase = dm->getTestSettings()->getCurrentPhase();
    in.testResult = dm->getTestResult();
    in.testDescription = dm->testDataView()->getTestDescription();
    in.lastMeasurement = dm->testDataView()->getLastMeasurementValues();
    in.hasLoadDetection = dm->getTestSettings()->hasLoadDetection();
    in.cableResistance = dm->getCableResistance();
    in.cableCapacitance = static_cast<quint32>(dm->getCableCapacitance());
    in.faultValues = dm->testDataView()->getFaultValues();
    in.periodic = dm->testDataView()->getPeriodicMeasurementValues();
    return in;
}

int DataModellResultModel::measurementSampleCount() const
{
    return m_model->testDataView()->measurementValuesCount();
}

QVector<stMeasurementSample> DataModellResultModel::measurementSamples(int from, int count) const
{
    return m_model->testDataView()->getMeasurementSamples(from, count);
}

void DataModellResultModel::setExportFileLocation(const TestChart::FileLocation &location)
{
    m_model->getTestData()->setExportFileLocation(location.first, location.second);
}

TestChart::FileLocation DataModellResultModel::getExportFileLocation() const
{
    return m_model->testDataView()->getExportFileLocation();
}

void DataModellResultModel::setHistoryFileLocation(const TestChart::FileLocation &location)
{
    m_model->getTestData()->setHistoryFileLocation(location.first, location.second);
}

bool DataModellResultModel::isDebugMode() const
{
    return m_model->configSwitches()->isDebugMode();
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
