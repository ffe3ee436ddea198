#pragma once

#include "GPIOAccess.h"

#include <QVector>

// The kernel's sysfs GPIO interface below "/sys/class/gpio". A line is
// exported at its first configuration and keeps its "value" file open until
// the back end is destroyed, which unexports every line it exported.
// Run-time failures go to Qt's warning output.
class GPIOsys : public GPIOAccess
{
public:
    GPIOsys();
    ~GPIOsys() override;

    GPIOsys(const GPIOsys &) = delete;
    GPIOsys &operator=(const GPIOsys &) = delete;

    int get_pin(int pin) override;
    bool set_pin(int pin, bool value) override;
    bool cfg_io_pin(int pin, eIOType type) override;

private:
    struct PinEntry
    {
        int pin;
        int valueFd; // open "value" file, -1 when none
    };

    PinEntry *find(int pin);

    QVector<PinEntry> m_pins; // in order of first configuration
};
