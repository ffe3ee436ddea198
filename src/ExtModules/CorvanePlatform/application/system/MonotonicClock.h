#pragma once

#include <QtGlobal>

#include <functional>

// Supervision measures silence and lateness on the monotonic clock, so that
// setting the time of day (date dialog, remote client, RTC sync) can neither
// raise nor hide a watchdog alarm. The clock is a function so that tests can
// step it without waiting.
using MonotonicClock = std::function<qint64()>;

// Milliseconds on the process-wide monotonic clock; only differences matter.
qint64 monotonicMs();
