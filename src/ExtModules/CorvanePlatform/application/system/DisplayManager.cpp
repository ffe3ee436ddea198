#include "DisplayManager.h"

#include "GPIOAccess.h"
#include "GPIOManager.h"
#include "ISystemFunctionSwitches.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QThread>

namespace {

// Bit 0, 1 and 2 of the level, in the order the lines are driven and read.
constexpr int kBrightnessLines[3] = {BoardPins::BrightnessBit0, BoardPins::BrightnessBit1,
                                     BoardPins::BrightnessBit2};

} // namespace

bool DisplayManager::isEnabled(int function) const
{
    return m_switches && m_switches->isSystemFunctionEnabled(function);
}

bool DisplayManager::brightnessEnabled() const
{
    return isEnabled(ISystemFunctionSwitches::SysFuncBrightness);
}

bool DisplayManager::backlightEnabled() const
{
    return isEnabled(ISystemFunctionSwitches::SysFuncBacklight);
}

DisplayManager::DisplayManager(GPIOManager *gpio, ISystemFunctionSwitches *switches,
                               QObject *parent)
    : QObject(parent)
    , m_pGPIOManager(gpio)
    , m_switches(switches)
{
    if (!m_switches) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("No system functions registered, display lines left alone"), -1,
                  "DisplayManager", "DisplayManager");
    }
    init();
}

void DisplayManager::setStepPause(std::function<void(int)> pause)
{
    m_pause = std::move(pause);
}

void DisplayManager::pause()
{
    if (m_pause)
        m_pause(FadeStepMs);
    else
        QThread::usleep(FadeStepMs * 1000UL);
}

bool DisplayManager::init()
{
    if (!m_pGPIOManager)
        return true;
    if (backlightEnabled())
        m_pGPIOManager->cfg_io_pin(BoardPins::DisplayBacklight, IOTYPE_OUTPUT);
    if (brightnessEnabled()) {
        for (int line : kBrightnessLines)
            m_pGPIOManager->cfg_io_pin(line, IOTYPE_OUTPUT);
    }
    return true;
}

void DisplayManager::setBrightness(short level)
{
    if (!m_pGPIOManager || !brightnessEnabled())
        return;
    // Taken as unsigned 16 bits, so every negative level is out of range too.
    const auto value = static_cast<quint16>(level);
    if (value > MaxBrightness)
        return;
    for (int bit = 0; bit < 3; ++bit)
        m_pGPIOManager->set_pin(kBrightnessLines[bit], ((value >> bit) & 1) == 0);
}

short DisplayManager::getBrightness()
{
    if (!m_pGPIOManager || !brightnessEnabled())
        return 0;
    short level = 0;
    for (int bit = 0; bit < 3; ++bit) {
        // The lines are inverted; a failed read (-1) has bit 0 set and so
        // adds nothing.
        if ((m_pGPIOManager->get_pin(kBrightnessLines[bit]) & 1) == 0)
            level = static_cast<short>(level | (1 << bit));
    }
    return level;
}

void DisplayManager::enableBacklight(bool on)
{
    if (!m_pGPIOManager || !backlightEnabled())
        return;

    const short level = getBrightness();
    if (!on) {
        for (short step = level; step >= 0; --step) {
            setBrightness(step);
            pause();
        }
        m_pGPIOManager->set_pin(BoardPins::DisplayBacklight, false);
        // The lines hold the operator's level again while the backlight is
        // dark, so switching on fades up to it.
        setBrightness(level);
    } else {
        setBrightness(0);
        m_pGPIOManager->set_pin(BoardPins::DisplayBacklight, true);
        for (short step = 0; step <= level; ++step) {
            setBrightness(step);
            pause();
        }
    }
}
