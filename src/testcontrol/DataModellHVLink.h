#pragma once

#include "IHVLinkModel.h"

#include <QList>
#include <QMetaObject>

class DataModell;
class TPOF;

// The data model as the HV-unit link sees it. The link's view uses plain
// numbers where the data model has its enums and wider types, and several of
// its names are the data model's own with other types, so the data model
// hands out this view (DataModell::hvLinkModel()) instead of deriving from it.
// Every call goes to the data model's thread-safe operations in the caller's
// thread.
class DataModellHVLink : public IHVLinkModel
{
public:
    explicit DataModellHVLink(DataModell *model);

    stHVUnitState getHVUnitState() const override;
    void setHVUnitState(const stHVUnitState &state) override;
    void setHVUnitComError(bool comError, quint64 readOrder) override;

    stHVIdentification getHVIdentification() const override;
    void setHVIdentification(const stHVIdentification &identification) override;
    void setHVUnitName(const QString &name) override;

    void setHVUnitParam(eHVUnitParamType type, qint64 value) override;
    qint64 getHVUnitParam(eHVUnitParamType type) const override;

    int getOperatingMode() const override;
    void changeOperatingMode(int mode) override;
    long getVoltage() const override;
    void setVoltage(long millivolts) override;
    quint32 getFrequency() const override;
    void setFrequencyToTest(quint32 millihertz) override;
    void getFrequencyLimits(quint32 &minimum, quint32 &maximum) const override;
    int getTestTimeMinutes() const override;
    void setTestTime(int minutes) override;
    int getBurnMode() const override;
    bool hasDutyCycle() const override;
    int getPolarity() const override;
    int getCosRectType() const override;
    bool isTestActive() const override;
    quint32 allowedHVBits() const override;
    quint32 haltingEdges() const override;
    int getHvGeneratorCharacteristics() const override;

private:
    DataModell *m_model; // not owned
};

// Connects the data model (in "DMThread") and the HV-unit link (in
// "POFThread"): every change of the application state is queued to the link
// as state numbers, the link's events reach the data model's event slot, and
// the operator's voltage change and parameter refreshes go to the link's
// slots. The link must have been built on model->hvLinkModel(). Returns the
// connections into the link, for its owner to cut before the link goes
// (DeviceCore::addLinkInputs).
[[nodiscard]] QList<QMetaObject::Connection> connectHVLink(DataModell *model, TPOF *link);
