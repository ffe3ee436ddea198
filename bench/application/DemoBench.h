#pragma once

// What the benchmarks of the device program share: the device root's
// stand-ins the program expects (watchdog file, mounted memory card, serial
// number), waiting for a condition with the event loop turning, and the
// process's resident set.

#include "../BenchDeviceRoot.h"
#include "../BenchSection.h"
#include "Emulator.h"
#include "GPIOAccess.h"
#include "GlobalInstances.h"
#include "LoopbackListen.h"
#include "WaitFor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace demobench {

inline void prepareDeviceRoot(const QString &root)
{
    writeBenchFile(root + "/dev/watchdog", QByteArray());
    writeBenchFile(
            root + "/usr/sbin/fw_printenv",
            "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=BENCH0001 && exit 0\nexit 1\n",
            true);
    QDir().mkpath(root + "/mnt/mmc/measurements");
    writeBenchFile(root + "/proc/mounts", "/dev/mmcblk0p1 /mnt/mmc vfat rw,noatime 0 0\n");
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

// The build without the emulator: the stand-ins above, a sysfs GPIO tree
// whose safety inputs all read closed (and the circuit's driver line), and
// the offscreen platform. The HV unit on the serial line is the caller's.
inline void prepareDeviceRun(const QString &root)
{
    prepareDeviceRoot(root);
    writeBenchFile(root + "/sys/class/gpio/export", QByteArray());
    writeBenchFile(root + "/sys/class/gpio/unexport", QByteArray());
    const int lines[] = {BoardPins::SafetyCircuitInput0, BoardPins::SafetyCircuitInput1,
                         BoardPins::SafetyCircuitInput2, BoardPins::SafetyCircuitInput3,
                         BoardPins::SafetyCircuitInput4, BoardPins::SafetyCircuitInput5,
                         BoardPins::SafetyCircuitInput6, BoardPins::SafetyCircuitInput7,
                         BoardPins::SafetyCircuitInput8, BoardPins::SafetyCircuitInput9,
                         BoardPins::SafetyCircuitDriver};
    for (int line : lines) {
        const QString dir = root + QStringLiteral("/sys/class/gpio/gpio%1/").arg(line);
        writeBenchFile(dir + "direction", "in");
        writeBenchFile(dir + "value", "1\n");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

using devicestart::listenOnLoopback;

// For a measured stretch whose number of operations is known only at its
// end: zeroCounts() at its start, dumpSection() at its end, which under
// callgrind dumps the instructions since as "section <name> ops=<ops>" (the
// form scripts/bench.sh reads; ops may be fractional, e.g. seconds).
// The emulator fast: each 2 ms tick still counts 100 ms of test time.
inline Emulator::Timing fastEmulatorTiming()
{
    Emulator::Timing timing;
    timing.tickMs = 2;
    timing.generatorsStartMs = 50;
    timing.loadDetectionMs = 50;
    timing.softStopMs = 50;
    return timing;
}

// A dump, not ZERO_STATS: a dump resets the counters of every thread, the
// zeroing only the calling thread's (bench/BenchSection.h).
inline void zeroCounts()
{
#ifdef CORVANE_HAVE_CALLGRIND
    CALLGRIND_DUMP_STATS_AT("begin");
#endif
}
inline void dumpSection(const char *name, double ops)
{
#ifdef CORVANE_HAVE_CALLGRIND
    const QByteArray label =
            QByteArray("section ") + name + " ops=" + QByteArray::number(ops, 'f', 3);
    CALLGRIND_DUMP_STATS_AT(label.constData());
#else
    Q_UNUSED(name)
    Q_UNUSED(ops)
#endif
}
// Leaves a stretch inside a section out of its count (false) and counts
// again (true); counting is on at the start.
inline void countInstructions(bool on)
{
#ifdef CORVANE_HAVE_CALLGRIND
    static bool counting = true;
    if (on != counting) {
        CALLGRIND_TOGGLE_COLLECT;
        counting = on;
    }
#else
    Q_UNUSED(on)
#endif
}

// CPU time of the whole process (every thread), in ms.
inline double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Accepts every modal dialog that shows while it runs (the phase selection
// after a mode change, the confirmation of adapted test parameters), as an
// operator pushing Ok would; counts them. It watches the application's show
// events: no dialog shows unseen.
class ModalAccepter : public QObject
{
public:
    // The dialog open now, if any, is accepted as well.
    void start()
    {
        qApp->installEventFilter(this);
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            accept(dialog);
    }
    void stop() { qApp->removeEventFilter(this); }
    int accepted = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isModal())
                accept(dialog);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void accept(QDialog *dialog)
    {
        ++accepted;
        // From a call of its own: what follows may open the next one.
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    }
};

// The bound of the waits below: generous, as callgrind runs the program many
// times slower. It says when to give up, never how long a thing takes.
constexpr int kWaitMs = 600000;

// Until the events queued so far in the GUI thread have run: the repaints an
// operation asked for, its queued calls and deferred deletes. A marker queued
// behind them runs last.
inline bool queuedEventsRan(int timeoutMs = kWaitMs)
{
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
            qApp, [ran] { *ran = true; }, Qt::QueuedConnection);
    return WaitFor::until(
            "the events queued before ran", [ran] { return *ran; }, timeoutMs);
}

// Until the data model's thread has handled what was queued to it before
// (a mode change, a test time), and the GUI thread what that thread sent
// back meanwhile.
inline bool modelCaughtUp(QObject *model, int timeoutMs = kWaitMs)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
            model, [ran] { *ran = true; }, Qt::QueuedConnection);
    return WaitFor::until(
                   "the data model's thread caught up", [ran] { return ran->load(); }, timeoutMs) &&
           queuedEventsRan(timeoutMs);
}

// Declines the dialogs open on the screen (the start-up asks for a serial
// number when the device has none), as an operator would for now; each one
// is gone before the next is looked at.
inline bool declineOpenDialogs()
{
    for (int i = 0; i < 10; ++i) {
        QPointer<QDialog> dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return true;
        dialog->reject();
        if (!WaitFor::until(
                    "a declined dialog closed",
                    [&dialog] {
                        return !dialog || !dialog->isVisible() ||
                               QApplication::activeModalWidget() != dialog;
                    },
                    kWaitMs))
            return false;
    }
    return QApplication::activeModalWidget() == nullptr;
}

// Peak resident set in kB ("VmHWM" of /proc/self/status), -1 when unknown.
inline long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// What the resident set holds now, from /proc/self/smaps: anonymous against
// file-backed pages, private dirty, and the mappings holding the most, by
// file name ("[anon]" for anonymous mappings without a name). For finding
// what to trim, not a figure to compare across machines.
inline void printResidentSet(int largest = 12)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        std::printf("(no /proc/self/smaps)\n");
        return;
    }
    QHash<QByteArray, long> byName;
    QByteArray name;
    long rss = 0, anonymous = 0, privateDirty = 0, fileBacked = 0;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields.first().isEmpty())
            continue;
        if (!fields.first().endsWith(':')) { // a mapping's header line
            name = fields.size() >= 6 ? fields.mid(5).join(' ') : QByteArray("[anon]");
            continue;
        }
        const long kb = fields.value(1).toLong();
        if (fields.first() == "Rss:") {
            rss += kb;
            byName[name] += kb;
            if (!name.startsWith('/'))
                anonymous += kb;
            else
                fileBacked += kb;
        } else if (fields.first() == "Private_Dirty:") {
            privateDirty += kb;
        }
    }
    std::printf("%-44s %10ld kB (file-backed %ld, other %ld, private dirty %ld)\n",
                "resident set now", rss, fileBacked, anonymous, privateDirty);
    QList<QPair<long, QByteArray>> rows;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        rows.append(qMakePair(it.value(), it.key()));
    std::sort(rows.begin(), rows.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (int i = 0; i < rows.size() && i < largest; ++i)
        std::printf("   %8ld kB  %s\n", rows[i].first, rows[i].second.constData());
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
