#include "MonotonicClock.h"

#include <QElapsedTimer>

qint64 monotonicMs()
{
    // The reference is taken once; QElapsedTimer reads CLOCK_MONOTONIC and is
    // safe to read from any thread once started.
    static const QElapsedTimer reference = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return reference.elapsed();
}
