#pragma once

#include "ISingleton.h"
#include "MonotonicClock.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class GuardedThread;
class QThread;
class QTimer;
class ThreadGuard;
class TWatchdog;

// Supervises the application's threads and feeds the hardware watchdog. Lives
// in a thread of its own (the application frame moves it there and connects
// the thread's started() to threadStarted()). Each attached guard notifies
// once a second; every check (1000 ms after the previous one ended) kicks the
// watchdog only when every attached thread has answered since the last kick.
// After more than 10 s without a kick every check logs FATAL lines naming the
// silent threads; the manager restarts nothing, the hardware resets the board.
//
// Guards are held through QPointer together with the name taken at attach
// time: a guard deleted at shutdown is reported by that name and never
// dereferenced. There is no detach.
class WatchdogManager : public QObject, public ISingleton<WatchdogManager>
{
    Q_OBJECT

public:
    static constexpr int CheckIntervalMs = 1000;
    // FATAL lines start when the whole seconds since the last kick exceed 10.
    static constexpr qint64 SilenceLimitMs = 11000;

    WatchdogManager();
    ~WatchdogManager() override;

    // Called in the attaching thread (the main thread); true when a new entry
    // was made for the thread the guard lives in.
    bool attach(ThreadGuard *guard);
    void attach(GuardedThread *thread, const QString &name);

    // Asks the device object whether the last reset was a watchdog reset;
    // does nothing before the manager's thread has started.
    void checkResetType();

    // Timing of the check cycle and the clock the silence is measured on.
    // The defaults are the system's; tests shorten them. Set before the
    // manager's thread starts.
    void setCheckInterval(int ms);
    void setSilenceLimit(qint64 ms);
    void setMonotonicClock(MonotonicClock clock);

signals:
    void watchdogResetOccured();

public slots:
    void threadAlive();
    // The manager's thread has started: opens the hardware watchdog and
    // starts the checks. Runs in that thread.
    void threadStarted();

private slots:
    void checkThreadStatus();

private:
    struct NamedEntry
    {
        bool alive = false;
        QString name;
    };
    struct GuardEntry
    {
        bool alive = false;
        QPointer<ThreadGuard> guard;      // not owned; null once the guard is deleted
        const QObject *address = nullptr; // the guard's address, compared only, never dereferenced
        QString name;                     // the guard's threadName at attach time
    };

    void stopBootTimeFeeder();
    // Names of the silent entries, named threads first, each table in key
    // order. When all have answered (empty result) every flag is cleared in
    // the same step, so no answer can slip in between test and clear.
    QStringList takeSilentThreads();

    std::atomic<TWatchdog *> m_pWatchdog {
            nullptr};                // child; read by checkResetType() in the main thread
    QTimer *m_pCheckTimer = nullptr; // child, single-shot, manager's thread only
    bool m_firstRun = true;
    // Monotonic time of the last kick (or of the first check); -1 before.
    qint64 m_lastResetMs = -1;

    // Guards m_namedThreads and m_threads: attach() runs in the attaching
    // thread while threadAlive() and checkThreadStatus() run in the manager's.
    QMutex m_tablesMutex;
    QMap<GuardedThread *, NamedEntry> m_namedThreads; // keys compared only, never dereferenced
    QMap<QThread *, GuardEntry> m_threads;            // keyed by the guard's thread at attach time

    int m_checkIntervalMs = CheckIntervalMs;
    qint64 m_silenceLimitMs = SilenceLimitMs;
    MonotonicClock m_clock;
};
