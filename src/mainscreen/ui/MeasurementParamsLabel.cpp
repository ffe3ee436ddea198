/*
 * Shows up to three values below each other, each formatted from a whole number. A setter writes
 * its row and makes it visible, so after hideAll() each row comes back with its next value.
 */
#include "MeasurementParamsLabel.h"

#include "ValueTexts.h"
#include "VanuParamLabel.h"

#include <QColor>
#include <QVBoxLayout>

MeasurementParamsLabel::MeasurementParamsLabel(QWidget *parent)
    : VanuLabel(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_resistance = new VanuParamLabelBase(11, this);
    m_capacitance = new VanuParamLabelBase(10, this);
    m_frequency = new VanuParamLabelBase(3, this);
    layout->addWidget(m_resistance);
    layout->addWidget(m_capacitance);
    layout->addWidget(m_frequency);
}

void MeasurementParamsLabel::hideAll()
{
    m_resistance->hide();
    m_capacitance->hide();
    m_frequency->hide();
}

void MeasurementParamsLabel::setResistance(qint64 mOhm)
{
    m_resistance->setText(formatResistance(mOhm), true);
    m_resistance->show();
}

void MeasurementParamsLabel::setCapacitance(quint64 nF)
{
    m_capacitance->setText(formatCapacitance(nF), true);
    m_capacitance->show();
}

void MeasurementParamsLabel::setFrequency(quint32 mHz, bool modified)
{
    m_frequency->setText(formatFrequency(mHz), true);
    // The colour is set on each call, so that a green row turns black again with the next
    // unmodified frequency.
    m_frequency->setTextColor(modified ? QColor(0, 130, 0) : QColor(Qt::black));
    m_frequency->show();
}
