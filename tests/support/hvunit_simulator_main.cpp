// A stand-alone HV unit on a pseudo-terminal, linked where the device expects
// its serial line below a device root. Usage: hvunit_simulator [device root]
// (default: $DEVICE_ROOT). Runs until interrupted or its input ends with
// "quit".
//
// One command a line on standard input changes the unit while it runs (for a
// course driven from outside):
//   silent | answer         the line goes silent / answers again
//   reboot                  the unit restarts (start-up state word)
//   set HEX | clear HEX     raises / clears state-word bits
//   delay LETTER MS         the next reply to LETTER comes MS late
//   ramp MS                 the output takes MS to rise at the run and to fall
//                           after "o" (the soft stop lasts that long)
//   hvon                    the operator's HV-on key on the unit
//   quit                    ends the program
// Each command is answered with "ok" or "? <line>" on standard output.
#include "HVUnitSimulator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

bool apply(HVUnitSimulator &unit, const QStringList &words)
{
    if (words.isEmpty())
        return false;
    const QString &command = words.at(0);
    bool ok = true;
    if (command == QLatin1String("silent") && words.size() == 1) {
        unit.setSilent(true);
    } else if (command == QLatin1String("answer") && words.size() == 1) {
        unit.setSilent(false);
    } else if (command == QLatin1String("reboot") && words.size() == 1) {
        unit.reboot();
    } else if ((command == QLatin1String("set") || command == QLatin1String("clear")) &&
               words.size() == 2) {
        const uint bits = words.at(1).toUInt(&ok, 16);
        if (ok)
            unit.setStateBits(command == QLatin1String("set") ? bits : 0,
                              command == QLatin1String("clear") ? bits : 0);
    } else if (command == QLatin1String("delay") && words.size() == 3 && words.at(1).size() == 1) {
        const int ms = words.at(2).toInt(&ok);
        if (ok)
            unit.delayNextReply(words.at(1).at(0).toLatin1(), ms);
    } else if (command == QLatin1String("ramp") && words.size() == 2) {
        const int ms = words.at(1).toInt(&ok);
        ok = ok && ms > 0;
        if (ok)
            unit.setRampMs(ms);
    } else if (command == QLatin1String("hvon") && words.size() == 1) {
        unit.releaseHVOn();
    } else {
        ok = false;
    }
    return ok;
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
    // A live output: the voltage read back swings 2 % about the set value.
    unit.setVoltageRipple(20);
    if (!unit.start(root)) {
        std::fprintf(stderr, "cannot open the pseudo-terminal below %s\n", qPrintable(root));
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("HV unit on %s, linked as %s/dev/ttyS2\n", qPrintable(unit.slavePath()),
                qPrintable(root));
    std::fflush(stdout);

    // Commands are read in a thread of their own so that a signal still ends
    // the program while the input stays open.
    std::thread commands([&unit] {
        std::string line;
        while (!g_stop && std::getline(std::cin, line)) {
            const QString text = QString::fromStdString(line).trimmed();
            if (text.isEmpty())
                continue;
            if (text == QLatin1String("quit")) {
                g_stop = 1;
                break;
            }
            const bool ok = apply(unit, text.split(QLatin1Char(' '), Qt::SkipEmptyParts));
            std::printf("%s\n", ok ? "ok" : qPrintable(QStringLiteral("? ") + text));
            std::fflush(stdout);
        }
    });
    commands.detach();
    while (!g_stop)
        ::usleep(50000);
    return 0;
}
