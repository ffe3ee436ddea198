/*
 * Translates between the HV-unit link's plain numbers and the data model's enums, settings and
 * caches, and wires the two objects together. The view holds no state but the model pointer, so
 * each getter asks the model afresh and each setter passes its value straight on. Conversions that
 * could wrap are limited here, before the narrower or unsigned type is reached. connectHVLink()
 * adds the signal traffic: state changes, voltage changes and parameter refreshes go to the link,
 * and application events come back to the model.
 */
#include "DataModellHVLink.h"

#include "AppState.h"
#include "DataModell.h"
#include "DirectStop.h"
#include "TPOF.h"

#include <QMetaObject>

#include <algorithm>

DataModellHVLink::DataModellHVLink(DataModell *model)
    : m_model(model)
{ }

stHVUnitState DataModellHVLink::getHVUnitState() const
{
    return m_model->hvUnitStateHolder()->getHVUnitState();
}

void DataModellHVLink::setHVUnitState(const stHVUnitState &state)
{
    m_model->setHVUnitState(state);
}

void DataModellHVLink::setHVUnitComError(bool comError, quint64 readOrder)
{
    m_model->setHVUnitComError(comError, readOrder);
}

stHVIdentification DataModellHVLink::getHVIdentification() const
{
    return m_model->getSystemInfoVLF()->getHVIdentification();
}

void DataModellHVLink::setHVIdentification(const stHVIdentification &identification)
{
    m_model->setHVIdentification(identification);
}

void DataModellHVLink::setHVUnitName(const QString &name)
{
    m_model->getSystemInfoVLF()->setItemNumber(name);
}

// The link caches a parameter the unit does not know as -1; the cache keeps
// the same bits.
void DataModellHVLink::setHVUnitParam(eHVUnitParamType type, qint64 value)
{
    // The cast turns -1 into 0xFFFFFFFFFFFFFFFF; the getter's signed return type turns that
    // pattern back into -1.
    m_model->setHVUnitParam(type, static_cast<quint64>(value));
}

qint64 DataModellHVLink::getHVUnitParam(eHVUnitParamType type) const
{
    return m_model->getHVUnitParam(type);
}

int DataModellHVLink::getOperatingMode() const
{
    return int(m_model->getOperatingMode());
}

void DataModellHVLink::changeOperatingMode(int mode)
{
    m_model->changeOperatingMode(OperatingModes::eOperatingMode(mode));
}

long DataModellHVLink::getVoltage() const
{
    return m_model->settingsView()->getVoltage();
}

void DataModellHVLink::setVoltage(long millivolts)
{
    // The edit names the voltage alone and is handed over by apply().
    m_model->editSettings().voltage(millivolts).apply();
}

quint32 DataModellHVLink::getFrequency() const
{
    return static_cast<quint32>(m_model->settingsView()->getFrequency());
}

void DataModellHVLink::setFrequencyToTest(quint32 millihertz)
{
    m_model->editSettings().frequency(millihertz).apply();
}

void DataModellHVLink::getFrequencyLimits(quint32 &minimum, quint32 &maximum) const
{
    // The limits are requested for OM_Current, so the caller has no mode to pass.
    const QPair<int, int> limits = m_model->getFrequencyLimits(OperatingModes::OM_Current);
    // Negative limits become 0; cast directly, -1 would turn into 4294967295.
    minimum = static_cast<quint32>(std::max(0, limits.first));
    maximum = static_cast<quint32>(std::max(0, limits.second));
}

int DataModellHVLink::getTestTimeMinutes() const
{
    return m_model->settingsView()->getTestTimeMinutes();
}

void DataModellHVLink::setTestTime(int minutes)
{
    // Limited before narrowing to 16 bits: without the clamp 70000 minutes would wrap to 4464, and
    // -1 would become 65535.
    m_model->setTestTime(static_cast<quint16>(std::clamp(minutes, 0, 0xFFFF)));
}

int DataModellHVLink::getBurnMode() const
{
    // Packs two values into one number, the control flag above the low byte and the burn mode in
    // it: flag 2 with burn mode 3 gives 515. They can be separated again only while the burn mode
    // stays within 0 to 255.
    return m_model->settingsView()->getHVUnitControlFlag() * 256 + m_model->getBurnMode();
}

bool DataModellHVLink::hasDutyCycle() const
{
    return m_model->hasDutyCycle();
}

int DataModellHVLink::getPolarity() const
{
    return int(m_model->settingsView()->getVoltagePolarity());
}

int DataModellHVLink::getCosRectType() const
{
    return m_model->settingsView()->getVLFCosRectType();
}

bool DataModellHVLink::isTestActive() const
{
    return m_model->isTestActive();
}

quint32 DataModellHVLink::allowedHVBits() const
{
    // The leading :: selects the free function; the plain name would find this member, which takes
    // no argument.
    return ::allowedHVBits(m_model->getAppState());
}

quint32 DataModellHVLink::haltingEdges() const
{
    return ::haltingEdges(m_model->getAppState(), int(m_model->getOperatingMode()),
                          m_model->getBurnMode());
}

int DataModellHVLink::getHvGeneratorCharacteristics() const
{
    return int(m_model->configSwitches()->getHvGeneratorCharacteristics());
}

QList<QMetaObject::Connection> connectHVLink(DataModell *model, TPOF *link)
{
    QList<QMetaObject::Connection> inputs;
    // The lambdas run in the thread of their context object.
    inputs << QObject::connect(model, &DataModell::appStateChanged, link,
                               [link](eAppState oldState, eAppState newState) {
                                   link->appStateChanged(int(oldState), int(newState));
                               });
    // Left out of the returned list because it leads into the model, not into the link. With the
    // model as context, receiveAppEvent() runs in the model's thread.
    QObject::connect(link, &TPOF::sendAppEvent, model,
                     [model](int event) { model->receiveAppEvent(eAppEvent(event)); });
    inputs << QObject::connect(model, &DataModell::voltageChanged, link, &TPOF::voltageChanged);
    // The values read reach the data model's cache, a dead line its
    // communication flag.
    inputs << QObject::connect(model, &DataModell::refreshHVUnitParams, link,
                               [link](QList<eHVUnitParamType> types) {
                                   // The list is the lambda's own copy, so moving it on takes
                                   // nothing from the signal's argument.
                                   static_cast<void>(link->refreshHVUnitParams(std::move(types)));
                               });
    return inputs;
}
