#pragma once

#include "VanuLabel.h"

class VanuParamLabelBase;

// The parameter column of the main screen: the cable's resistance and
// capacitance and the test frequency, shown before a test runs.
class MeasurementParamsLabel : public VanuLabel
{
public:
    explicit MeasurementParamsLabel(QWidget *parent);

    void hideAll();
    void setResistance(qint64 mOhm);
    void setCapacitance(quint64 nF);
    // modified: the HV unit changed the frequency (shown in green).
    void setFrequency(quint32 mHz, bool modified);

    VanuParamLabelBase *resistanceRow() const { return m_resistance; }
    VanuParamLabelBase *capacitanceRow() const { return m_capacitance; }
    VanuParamLabelBase *frequencyRow() const { return m_frequency; }

private:
    VanuParamLabelBase *m_resistance = nullptr;
    VanuParamLabelBase *m_capacitance = nullptr;
    VanuParamLabelBase *m_frequency = nullptr;
};
