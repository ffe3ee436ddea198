#pragma once

#include "Evaluation.h"
#include "TanDeltaStep.h"

#include <QVector>

class DataModell;

namespace TanDelta {

// What the tan-delta models and formatters read of the data model. The
// application registers an adapter over its data model; tests register a
// fake, so the models need neither the data model nor a widget.
class IModelData
{
public:
    virtual ~IModelData() = default;

    virtual evaluation::eEvalCriterions criterion() const = 0;
    virtual evaluation::eInsulationType insulationType() const = 0;
    // Levels in percent of U0, in test order.
    virtual QVector<quint16> voltageFactorList() const = 0;
    virtual int voltageSteps() const = 0;
    // mHz; the effective one is 0 until a load detection reported it, the
    // selected one is 0 for automatic.
    virtual long effectiveFrequency() const = 0;
    virtual long selectedFrequency() const = 0;
    // Selected phases as phase bits (L1 1, L2 2, L3 4, ...).
    virtual int selectedPhases() const = 0;
    // Level records of phase 0..2.
    virtual QVector<stTanDeltaStep> tanDeltaValues(int phase) const = 0;
    // 4 for a precision of 1e-4, 3 otherwise, 0 without tan-delta function.
    virtual int tanDeltaDecimals() const = 0;
};

// The registered model data (not owned); null when none is registered.
void setModelData(const IModelData *data);
const IModelData *modelData();
// The registered model data or, with one log line per caller kind, null.
const IModelData *modelDataOrLog(const char *who);

// The application's adapter over its data model.
class DataModellModelData : public IModelData
{
public:
    explicit DataModellModelData(const DataModell *model);

    evaluation::eEvalCriterions criterion() const override;
    evaluation::eInsulationType insulationType() const override;
    QVector<quint16> voltageFactorList() const override;
    int voltageSteps() const override;
    long effectiveFrequency() const override;
    long selectedFrequency() const override;
    int selectedPhases() const override;
    QVector<stTanDeltaStep> tanDeltaValues(int phase) const override;
    int tanDeltaDecimals() const override;

private:
    const DataModell *m_model;
};

} // namespace TanDelta
