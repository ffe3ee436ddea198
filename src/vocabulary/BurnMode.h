#pragma once

// The burn code that the test set-up sends the HV unit with the control flag
// (flag times 256 plus the code). The result store and the supervision read
// the same code: with the burn-current limiter a breakdown records the fault
// values and ends the test as a breakdown.
namespace burnmode {

enum eBurnMode : int { Off = 0, Development = 1, CurrentLimiter = 2 };

// Development mode wins over the burn-current limiter.
constexpr eBurnMode code(bool developmentMode, bool burnCurrentLimiter)
{
    if (developmentMode)
        return Development;
    return burnCurrentLimiter ? CurrentLimiter : Off;
}

} // namespace burnmode
