#pragma once

#include "MonotonicClock.h"

#include <QObject>

#include <atomic>

// The board's hardware watchdog "/dev/watchdog": opened write-only once and
// kept open, kicked by the watchdog manager, asked once at start-up whether
// the last reset was a watchdog reset. The driver's timeout is never changed
// and the device is never disarmed (no magic close).
//
// Lives in the watchdog manager's thread; only checkResetType() is called from
// the main thread, and it reads nothing but the atomic handle.
class TWatchdog : public QObject
{
    Q_OBJECT

public:
    // Requests of the Linux watchdog API (type 'W', 32-bit integer argument).
    static constexpr unsigned long RequestGetBootStatus = 0x80045702UL;
    static constexpr unsigned long RequestKeepAlive = 0x80045705UL;
    static constexpr unsigned long RequestSetTimeout = 0xC0045706UL;
    static constexpr unsigned long RequestGetTimeout = 0x80045707UL;

    // Boot status the board's driver reports after a reset by the watchdog.
    static constexpr int WatchdogResetStatus = 512;
    // A keep-alive later than this after the previous one is reported.
    static constexpr qint64 LateKeepAliveMs = 10000;

    explicit TWatchdog(QObject *parent = nullptr);
    ~TWatchdog() override;

    bool openDevice();
    bool closeDevice();
    // Only -1 (leave the driver's timeout as it is) makes the object active.
    bool start(int timeout);
    bool isActive() const;
    bool resetTimer();
    int getTimeout();
    int setTimeout(int seconds);
    void checkResetType();
    // "CRASHCOUNT" from the environment; -1 when unset, empty, not a number
    // or negative.
    static int crashCount();

    // The lateness clock; the process's monotonic clock unless a test steps
    // its own. Set before the first keep-alive.
    void setMonotonicClock(MonotonicClock clock);

signals:
    void watchdogResetOccured();

private:
    std::atomic<bool> m_active {false};
    std::atomic<int> m_fd {-1};
    // Monotonic time of the previous keep-alive call; -1 until the first one.
    // Touched only in the owning (watchdog) thread.
    qint64 m_lastKickMs = -1;
    MonotonicClock m_clock;
};
