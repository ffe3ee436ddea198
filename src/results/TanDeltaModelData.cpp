/*
 * Keeps one process-wide pointer to the model data and supplies the adapter that answers from the
 * application's data model. Readers fetch the pointer through modelData() or modelDataOrLog() and
 * must handle null. The adapter caches nothing, so each query reflects the data model at the
 * moment of the call. The atomic protects the pointer only, not the lifetime of the object behind
 * it.
 */
#include "TanDeltaModelData.h"

#include "DataModell.h"
#include "IPhaseSelect.h"
#include "Logging.h"

#include <QMutex>
#include <QSet>

#include <atomic>

namespace TanDelta {

namespace {
std::atomic<const IModelData *> g_modelData {nullptr};
}

void setModelData(const IModelData *data)
{
    g_modelData.store(data);
}

const IModelData *modelData()
{
    return g_modelData.load();
}

const IModelData *modelDataOrLog(const char *who)
{
    const IModelData *data = modelData();
    if (!data) {
        // The set compares names by content and is not emptied, so a caller name is logged once
        // per process, even if data is registered and withdrawn again later.
        static QMutex mutex;
        static QSet<QByteArray> logged;
        QMutexLocker lock(&mutex);
        if (!logged.contains(who)) {
            logged.insert(who);
            logRecord(LL_Warning, "WARN", QStringLiteral("No tan-delta model data registered"), -1,
                      who, "modelData");
        }
    }
    return data;
}

// The queries use the pointer without a check, so the model must be non-null and outlive the
// adapter.
DataModellModelData::DataModellModelData(const DataModell *model)
    : m_model(model)
{ }

evaluation::eEvalCriterions DataModellModelData::criterion() const
{
    return m_model->settingsView()->getEvaluationCriterion();
}

evaluation::eInsulationType DataModellModelData::insulationType() const
{
    return m_model->settingsView()->getInsulationType();
}

QVector<quint16> DataModellModelData::voltageFactorList() const
{
    return m_model->settingsView()->getVoltageFactorList();
}

int DataModellModelData::voltageSteps() const
{
    return m_model->settingsView()->getVoltageSteps();
}

long DataModellModelData::effectiveFrequency() const
{
    return m_model->settingsView()->getEffectiveFrequency();
}

long DataModellModelData::selectedFrequency() const
{
    return static_cast<long>(m_model->settingsView()->getFrequency());
}

int DataModellModelData::selectedPhases() const
{
    // The live selection; without one, the phases the test settings hold.
    IPhaseSelect *select = m_model->getPhaseSelect();
    return select ? int(select->getPhases(true)) : m_model->settingsView()->getPhases();
}

// The phase is an index passed on unchecked, not one of the bits selectedPhases() returns.
QVector<stTanDeltaStep> DataModellModelData::tanDeltaValues(int phase) const
{
    return m_model->tanDeltaPhases()->getTanDeltaValues(phase);
}

int DataModellModelData::tanDeltaDecimals() const
{
    return m_model->getTanDeltaDecimals();
}

} // namespace TanDelta
