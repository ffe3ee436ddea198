#pragma once

#include "GPIOAccess.h"

#include <cstdint>

// The board's GPIO character device "/dev/gpio", driven by plain-numbered
// ioctl requests on an 8-byte record. The driver keeps the line
// configuration; this back end keeps only the open handle.
class GPIOdev : public GPIOAccess
{
public:
    // Request codes of the board driver (no size or direction bits).
    enum Request : unsigned long {
        RequestSetHigh = 0,
        RequestSetLow = 1,
        RequestRead = 2,
        RequestMakeInput = 3,
        RequestMakeOutput = 4
    };

    // The driver's argument record: pin, then the level (filled by a read).
    struct Record
    {
        std::int32_t pin;
        std::int32_t value;
    };
    static_assert(sizeof(Record) == 8, "the driver expects an 8-byte record");

    GPIOdev();
    ~GPIOdev() override;

    GPIOdev(const GPIOdev &) = delete;
    GPIOdev &operator=(const GPIOdev &) = delete;

    int get_pin(int pin) override;
    bool set_pin(int pin, bool value) override;
    bool cfg_io_pin(int pin, eIOType type) override;

private:
    int issue(unsigned long request, Record *record, const char *method);

    int m_fd = -1;
};
