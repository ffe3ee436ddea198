#pragma once

#include <QObject>

#include <functional>

class GPIOManager;
class ISystemFunctionSwitches;

// Puts brightness and backlight on the hardware: the backlight on one GPIO
// line, the brightness as a 3-bit level on three inverted lines, and a
// stepwise fade whenever the backlight is switched. Each function works only
// while its system-menu entry (Brightness, Backlight) is enabled; the
// switches given at construction are asked at every call. Keeps no state of its own: the current
// level is read back from the lines. Lives in the GUI thread.
class DisplayManager : public QObject
{
    Q_OBJECT

public:
    static constexpr short MaxBrightness = 7;
    // Pause after each step of a fade; the fade blocks its caller.
    static constexpr int FadeStepMs = 50;

    // Neither the GPIO manager nor the switches are owned; either may be null
    // (then nothing is driven). The switches are the frame's data model.
    DisplayManager(GPIOManager *gpio, ISystemFunctionSwitches *switches, QObject *parent = nullptr);

    // The level the brightness lines show now; 0 while brightness is disabled.
    short getBrightness();
    // Configures the lines of the enabled functions as outputs; always true.
    bool init();

    // How a fade step waits; a plain sleep of the calling thread unless a
    // test records the steps instead.
    void setStepPause(std::function<void(int ms)> pause);

public slots:
    void enableBacklight(bool on);
    void setBrightness(short level);

private:
    void pause();
    bool isEnabled(int function) const;
    bool brightnessEnabled() const;
    bool backlightEnabled() const;

    GPIOManager *m_pGPIOManager;         // not owned
    ISystemFunctionSwitches *m_switches; // not owned
    std::function<void(int ms)> m_pause;
};
