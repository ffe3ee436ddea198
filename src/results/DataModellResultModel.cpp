/*
 * Adapts the data model to the interface of the result store. A capture collects the settings,
 * device data and results in one structure, while the samples are fetched separately by range;
 * file locations are passed back into the test data. The history rows are the only data kept here,
 * and the three methods that touch them take the same mutex.
 */
#include "DataModellResultModel.h"

#include "DataModell.h"
#include "NumberHelpers.h"

#include <QMutexLocker>

DataModellResultModel::DataModellResultModel(DataModell *model)
    : m_model(model)
{ }

TestChart::CaptureInput DataModellResultModel::captureInput() const
{
    // The const pointer limits the capture to const getters, so taking one cannot change the data
    // model through it.
    const DataModell *dm = m_model;
    TestChart::CaptureInput in;
    in.operatingMode = dm->getOperatingMode();
    in.hvIdentification = dm->getSystemInfoVLF()->getHVIdentification();
    in.hardwareId = dm->getHardwareId();
    in.serialNumber = dm->getSerialNumber();
    in.voltage = static_cast<qint32>(dm->settingsView()->getVoltage());
    in.voltagePolarity = static_cast<int>(dm->settingsView()->getVoltagePolarity());
    in.testTimeMinutes = dm->settingsView()->getTestTimeMinutes();
    in.testTimeSeconds = dm->settingsView()->getTestTimeSeconds();
    in.frequency = static_cast<quint32>(dm->settingsView()->getFrequency());
    in.phases = dm->settingsView()->getPhases();
    in.burnMode = dm->getBurnMode();
    in.rampMode = static_cast<int>(dm->settingsView()->getRampMode());
    in.vlfCosRectType = dm->settingsView()->getVLFCosRectType();
    in.evaluationCriterion = static_cast<int>(dm->settingsView()->getEvaluationCriterion());
    in.insulationType = static_cast<int>(dm->settingsView()->getInsulationType());
    in.voltageSteps = dm->settingsView()->getVoltageSteps();
    in.valuesPerVoltageStep = dm->settingsView()->getValuesPerVoltageStep();
    in.voltageFactors = dm->settingsView()->getVoltageFactorList();
    // The setup time is the test date stored at index 0.
    in.setupTime = dm->testDataView()->getTestDateTime(0);
    in.effectiveFrequency = static_cast<quint32>(dm->settingsView()->getEffectiveFrequency());
    in.currentPhase = dm->settingsView()->getCurrentPhase();
    in.testResult = dm->getTestResult();
    in.testDescription = dm->testDataView()->getTestDescription();
    in.lastMeasurement = dm->testDataView()->getLastMeasurementValues();
    in.hasLoadDetection = dm->settingsView()->hasLoadDetection();
    in.cableResistance = dm->getCableResistance();
    in.cableCapacitance = static_cast<quint32>(dm->getCableCapacitance());
    in.faultValues = dm->testDataView()->getFaultValues();
    in.periodic = dm->testDataView()->getPeriodicMeasurementValues();
    return in;
}

// The samples are not part of captureInput(); this count gives the range to ask
// measurementSamples() for.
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
    // Writing goes through getTestData(), reading through the view. The pair's order must match
    // the two arguments here and in setHistoryFileLocation.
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
    // Any state other than USB_Mounted counts as not mounted.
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
    // Appends, so a new listing needs clearHistoryRows() first or the earlier rows stay in front
    // of it. The two calls lock separately, and a reader between them sees an empty list.
    m_rows += rows;
}

QList<TestChart::HistoryEntry> DataModellResultModel::historyRows() const
{
    QMutexLocker lock(&m_rowsMutex);
    // The copy is made while the lock is held. Qt's implicit sharing keeps it cheap, and later
    // changes to m_rows do not reach the caller's list.
    return m_rows;
}
