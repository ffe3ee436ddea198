#pragma once

// What the benchmarks of the device program share: the device root's
// stand-ins the program expects (watchdog file, mounted memory card, serial
// number), waiting for a condition with the event loop turning, and the
// process's resident set.

#include "../BenchDeviceRoot.h"
#include "GlobalInstances.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <functional>

namespace demobench {

inline void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

inline void prepareDeviceRoot(const QString &root)
{
    writeFile(root + "/dev/watchdog", QByteArray());
    writeFile(root + "/usr/sbin/fw_printenv",
              "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=BENCH0001 && exit 0\nexit 1\n",
              true);
    QDir().mkpath(root + "/mnt/mmc/measurements");
    writeFile(root + "/proc/mounts", "/dev/mmcblk0p1 /mnt/mmc vfat rw,noatime 0 0\n");
}

// What both programs do first: the device root's stand-ins, the offscreen
// platform, and a refusal when built without the emulator (false).
inline bool prepareDemoRun(const QString &root)
{
    prepareDeviceRoot(root);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!isEmulation()) {
        std::fprintf(stderr, "built without the emulator\n");
        return false;
    }
    return true;
}

// Turns the event loop until done() holds or timeoutMs have passed.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

// The resident set in kB ("VmRSS" of /proc/self/status), -1 when unknown.
inline long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace demobench
