#pragma once

#include "GPIOAccess.h"

// Used when the board offers no GPIO driver: every read fails, every write
// and configuration is refused. A board without a driver is an error; a
// build that has no lines by design (the demonstration) says so in the trace
// only.
class GPIONull : public GPIOAccess
{
public:
    enum class Lines { Missing, NoneByDesign };
    explicit GPIONull(Lines lines = Lines::Missing);

    int get_pin(int pin) override;
    bool set_pin(int pin, bool value) override;
    bool cfg_io_pin(int pin, eIOType type) override;
};
