#include "GPIONull.h"

#include "Logging.h"
#include "LoggingData.h"

GPIONull::GPIONull()
{
    logRecord(LL_Error, "ERR", QStringLiteral("No GPIO Driver found!"), -1, "GPIONull", "GPIONull");
}

int GPIONull::get_pin(int)
{
    return -1;
}

bool GPIONull::set_pin(int, bool)
{
    return false;
}

bool GPIONull::cfg_io_pin(int, eIOType)
{
    return false;
}
