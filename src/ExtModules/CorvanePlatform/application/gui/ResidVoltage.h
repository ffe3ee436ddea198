#pragma once

#include "CableDischarge.h"
#include "DischargeThreshold.h"
#include "VanuLabel.h"

#include <QTimer>

class QVBoxLayout;
class VoltageBar;

// The voltage at the cable under test: the live value as a kV text or on a
// voltage bar, and after the high voltage is off a blinking alert picture
// until the cable has discharged, then a steady ground symbol. Discharged is
// what a measurement since the high voltage went off says: until one comes
// the alert stays (see LiveValueFormat::residualPicture).
class ResidVoltage : public VanuLabel
{
    Q_OBJECT

public:
    enum DisplayMode { NoDisplay = 0, TextDisplay = 1, BarDisplay = 2 };
    // Grounding modes: 1 always the ground symbol once HV is off, 2 alert
    // while |U| >= 100 V, any other always the alert.
    enum eGroundingMode { GM_Alert = 0, GM_Ground = 1, GM_Threshold = 2 };
    Q_ENUM(eGroundingMode)

    // The blink interval is 1000 ms; tests pass a shorter one.
    explicit ResidVoltage(QWidget *parent = nullptr, int voltage = 0, int blinkIntervalMs = 1000);
    ~ResidVoltage() override;

    void setDisplayMode(int mode);
    int displayMode() const { return m_displayMode; }
    void setMinReferenceVoltage(int volts);
    void setMaxReferenceVoltage(int volts);

    int voltage() const { return m_voltage; }
    bool isHVEnabled() const { return m_hvEnabled; }
    bool isAcActive() const { return m_acActive; }
    bool isBlinking() const { return m_blinkTimer.isActive(); }
    bool isValueShown() const { return m_valueShown; }
    // What the picture side holds: "HV_Alert.png", "GroundSymbol.png" or empty.
    QString pictureName() const { return m_pictureName; }
    // The cable has discharged by the device's one rule (CableDischarge): a
    // reading below the threshold since the high voltage went off.
    bool isCableDischarged() const { return m_cable.discharged(); }
    QLabel *pictureLabel() const { return m_picture; }
    QLabel *valueContainer() const { return m_container; }
    QLabel *textLabel() const { return m_text; }
    VoltageBar *bar() const { return m_bar; }

signals:
    // isCableDischarged() changed: whoever draws the cable as earthed
    // follows this display.
    void cableDischargedChanged(bool discharged);

public slots:
    // On: the live value alone. Off: the high voltage is (or went) off, and
    // the ground symbol waits for a measurement that comes after this call.
    void setHVEnabled(bool on);
    void setAcActive(bool on);
    void setGroundingMode(ResidVoltage::eGroundingMode mode);
    // A measurement of the voltage at the cable, in volts.
    void setVoltage(int volts);
    void languageChanged() override;
    // Swaps picture and value; called from outside it also ends the blinking.
    void togglePictureDisplay();

private slots:
    void blinkTick();

private:
    // Shows the stored voltage and chooses the picture again.
    void refresh();
    // Tells a change of isCableDischarged() since `before`.
    void announceDischarge(bool before);
    void swapSides();
    void setPicture(const QString &name);

    QLabel *m_container = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_text = nullptr;
    VoltageBar *m_bar = nullptr;
    QVBoxLayout *m_containerLayout = nullptr;
    int m_voltage = 0;
    int m_threshold = kDischargedBelowVolts;
    bool m_hvEnabled = false;
    // What the display has heard of the high voltage and the readings.
    CableDischarge m_cable;
    bool m_acActive = false;
    bool m_blinkingStopped = false;
    bool m_groundSymbolWanted = true;
    QTimer m_blinkTimer;
    int m_displayMode = TextDisplay;
    bool m_valueShown = true;
    eGroundingMode m_groundingMode = GM_Threshold;
    QString m_pictureName;
};
