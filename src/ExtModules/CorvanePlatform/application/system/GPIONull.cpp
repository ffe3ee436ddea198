/*
 * Answers each request with the failure value of the GPIOAccess contract, -1 or false, so users
 * need no null check; only the constructor logs, once per instance.
 */
#include "GPIONull.h"

#include "Logging.h"
#include "LoggingData.h"

GPIONull::GPIONull(Lines lines)
{
    if (lines == Lines::NoneByDesign)
        logRecord(LL_Debug, "DBG", QStringLiteral("No GPIO lines: none on this platform"), -1,
                  "GPIONull", "GPIONull");
    else
        logRecord(LL_Error, "ERR", QStringLiteral("No GPIO Driver found!"), -1, "GPIONull",
                  "GPIONull");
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
