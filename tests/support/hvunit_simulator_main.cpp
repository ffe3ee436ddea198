// A stand-alone HV unit on a pseudo-terminal, linked where the device expects
// its serial line below a device root. Usage: hvunit_simulator [device root]
// (default: $DEVICE_ROOT). Runs until interrupted.
#include "HVUnitSimulator.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char **argv)
{
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"));
    if (root.isEmpty()) {
        std::fprintf(stderr, "usage: %s <device root>\n", argv[0]);
        return 2;
    }
    HVUnitSimulator unit;
    // The operator switches HV on at the unit a moment after the device asks
    // for it; at once, the device would not be waiting for it yet.
    unit.setHVOnDelayMs(2000);
    if (!unit.start(root)) {
        std::fprintf(stderr, "cannot open the pseudo-terminal below %s\n", qPrintable(root));
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("HV unit on %s, linked as %s/dev/ttyS2\n", qPrintable(unit.slavePath()),
                qPrintable(root));
    std::fflush(stdout);
    while (!g_stop)
        ::pause();
    return 0;
}
