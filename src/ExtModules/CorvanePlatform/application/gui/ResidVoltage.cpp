#include "ResidVoltage.h"

#include "FontSizes.h"
#include "LiveValueFormat.h"
#include "VanuImage.h"
#include "VoltageBar.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QVariant>

ResidVoltage::ResidVoltage(QWidget *parent, int voltage, int blinkIntervalMs)
    : VanuLabel(parent)
    , m_voltage(voltage)
{
    m_blinkTimer.setInterval(blinkIntervalMs);
    auto *grid = new QGridLayout();
    m_containerLayout = new QVBoxLayout();
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_container = new QLabel(this);
    m_container->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Labels do not take their minimum size from a layout of their own.
    m_containerLayout->setSizeConstraint(QLayout::SetMinimumSize);
    // The outer grid keeps the frame's margin; the value inside needs no
    // second one (the bar keeps its own), so the main screen's columns stay
    // even while the bar shows a scale.
    m_containerLayout->setContentsMargins(0, 0, 0, 0);
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    m_container->setLayout(m_containerLayout);
    grid->addWidget(m_picture, 0, 0);
    grid->addWidget(m_container, 0, 0);
    setLayout(grid);
    m_picture->hide();
    setDisplayMode(TextDisplay);
    connect(&m_blinkTimer, &QTimer::timeout, this, &ResidVoltage::blinkTick);
    setVoltage(voltage);
}

ResidVoltage::~ResidVoltage() = default;

void ResidVoltage::setDisplayMode(int mode)
{
    m_displayMode = mode;
    delete m_bar;
    m_bar = nullptr;
    delete m_text;
    m_text = nullptr;
    if (mode == TextDisplay) {
        m_text = new QLabel(m_container);
        FontSizes::setFont(3, m_text);
        m_containerLayout->addWidget(m_text, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    } else if (mode == BarDisplay) {
        m_bar = new VoltageBar(m_container);
        m_bar->setProperty("barfontpointsize", FontSizes::pointSize(1));
        // The display shares the bottom row of the panel: the scale numbers
        // take a smaller font rather than widen it past the screen.
        m_bar->setScaleShrinks(true);
        m_bar->setProperty("barpixmap",
                           VanuImage(QStringLiteral("Voltage.png"), 1, true).toPixmap());
        m_bar->setProperty("powerpixmap",
                           VanuImage(QStringLiteral("Powerbar.png"), 1, true).toPixmap());
        m_containerLayout->addWidget(m_bar);
    }
    if (mode == NoDisplay) {
        m_container->hide();
        m_picture->hide();
    } else if (m_valueShown) {
        m_container->show();
    } else {
        m_picture->show();
    }
    refresh();
}

void ResidVoltage::setHVEnabled(bool on)
{
    // What was measured before the high voltage went off says nothing about
    // what the cable holds now; also when the display never showed it on (a
    // test stopped before its run had armed the unit all the same).
    const bool before = isCableDischarged();
    if (on)
        m_cable.hvOn();
    else
        m_cable.hvOff();
    m_hvEnabled = on;
    refresh();
    announceDischarge(before);
}

void ResidVoltage::announceDischarge(bool before)
{
    if (isCableDischarged() != before)
        emit cableDischargedChanged(!before);
}

void ResidVoltage::setAcActive(bool on)
{
    m_acActive = on;
}

void ResidVoltage::setGroundingMode(ResidVoltage::eGroundingMode mode)
{
    m_groundingMode = mode;
}

void ResidVoltage::setPicture(const QString &name)
{
    m_pictureName = name;
    m_picture->setPixmap(VanuImage(name, 1, true).toPixmap());
}

void ResidVoltage::setVoltage(int volts)
{
    const bool before = isCableDischarged();
    m_voltage = volts;
    m_cable.measured(volts);
    refresh();
    announceDischarge(before);
}

void ResidVoltage::refresh()
{
    const int volts = m_voltage;
    if (m_displayMode == NoDisplay)
        return;
    if (m_displayMode == TextDisplay)
        m_text->setText(LiveValueFormat::residVoltageText(
                volts, QCoreApplication::translate("Units", "kV", "unit kilo volt")));
    else if (m_displayMode == BarDisplay)
        m_bar->setVoltage(LiveValueFormat::voltsToBarUnits(volts));

    LiveValueFormat::ResidualInputs in;
    in.hvEnabled = m_hvEnabled;
    in.groundingMode = m_groundingMode;
    in.measuredSinceHVOff = m_cable.measuredSinceHVOff();
    in.volts = volts;
    in.thresholdVolts = m_threshold;
    in.groundSymbolWanted = m_groundSymbolWanted;
    using Picture = LiveValueFormat::ResidualPicture;
    switch (LiveValueFormat::residualPicture(in)) {
    case Picture::Alert:
        if (m_blinkTimer.isActive())
            return;
        setPicture(QStringLiteral("HV_Alert.png"));
        // Every alert blinks, also one after blinking was ended from outside.
        m_blinkingStopped = false;
        m_blinkTimer.start();
        break;
    case Picture::Ground:
        setPicture(QStringLiteral("GroundSymbol.png"));
        if (m_valueShown)
            swapSides();
        m_blinkTimer.stop();
        break;
    case Picture::None:
        if (!m_valueShown)
            swapSides();
        m_blinkTimer.stop();
        break;
    }
}

void ResidVoltage::languageChanged()
{
    if (m_displayMode == TextDisplay)
        refresh();
    else if (m_displayMode == BarDisplay)
        m_bar->languageChanged();
    VanuLabel::languageChanged();
}

void ResidVoltage::togglePictureDisplay()
{
    if (m_blinkTimer.isActive()) {
        m_blinkTimer.stop();
        m_blinkingStopped = true;
    }
    swapSides();
}

void ResidVoltage::blinkTick()
{
    if (!m_blinkingStopped)
        swapSides();
}

void ResidVoltage::swapSides()
{
    if (m_displayMode == NoDisplay)
        return;
    const bool showPicture = m_valueShown;
    m_picture->setVisible(showPicture);
    m_container->setVisible(!showPicture);
    if (showPicture && m_text)
        m_text->adjustSize();
    m_valueShown = !m_valueShown;
}

void ResidVoltage::setMinReferenceVoltage(int volts)
{
    if (m_displayMode != BarDisplay)
        return;
    m_bar->setMinReferenceVoltage(volts / 100);
    m_bar->setMinimumVoltage(LiveValueFormat::referenceLowerEnd(volts) / 100);
}

void ResidVoltage::setMaxReferenceVoltage(int volts)
{
    if (m_displayMode != BarDisplay)
        return;
    m_bar->setMaxReferenceVoltage(volts / 100);
    m_bar->setMaximumVoltage(LiveValueFormat::referenceUpperEnd(volts) / 100);
}
