#pragma once

#include "GPIOAccess.h"

// Used when the board offers no GPIO driver: every read fails, every write
// and configuration is refused.
class GPIONull : public GPIOAccess
{
public:
    GPIONull();

    int get_pin(int pin) override;
    bool set_pin(int pin, bool value) override;
    bool cfg_io_pin(int pin, eIOType type) override;
};
