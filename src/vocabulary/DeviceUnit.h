#pragma once

// Facts about the HV unit that several parts of the device act on. Each is
// asked through one predicate here; no caller compares the numbers itself.
namespace deviceunit {

// The unit whose peak maximum is 62 kV carries a separate HV source with its
// own version, status word and start-failure texts.
constexpr int HvSourceUnitPeakKV = 62;

// maxVoltagePeakKV: the unit's peak maximum in whole kV, as the
// identification record states it.
constexpr bool hasHvSource62kV(int maxVoltagePeakKV)
{
    return maxVoltagePeakKV == HvSourceUnitPeakKV;
}

// The remote peer tells the units up to 61 kV (class 1) from the larger ones
// (class 2).
constexpr int voltageClass(int maxVoltagePeakKV)
{
    return maxVoltagePeakKV <= 61 ? 1 : 2;
}

} // namespace deviceunit
