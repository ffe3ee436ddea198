#pragma once

// Below this voltage at the cable under test (in volts, either polarity) the
// cable counts as discharged: the voltage display shows the ground symbol in
// place of the high-voltage alert, and the reading of the voltage after a
// test ends there.
constexpr int kDischargedBelowVolts = 100;
