/*
 * Kicks the hardware watchdog while the attached threads keep answering, and logs the silent ones
 * when they do not. threadStarted() sets up the device object and a single-shot timer in the
 * manager's thread; each timeout runs checkThreadStatus(), which rearms the timer when it is done.
 * In between, threadAlive() marks the sender's entry in one of two tables that attach() fills from
 * another thread, so one mutex covers both.
 */
#include "WatchdogManager.h"

#include "GuardedThread.h"
#include "Logging.h"
#include "LoggingData.h"
#include "SystemHelpers.h"
#include "TWatchdog.h"
#include "ThreadGuard.h"

#include <QMutexLocker>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace {
const char *const kClass = "WatchdogManager";
// The boot-time feeder is given this long to go away; the manager's thread
// (and so every check) waits for it at the first check only.
constexpr int kKillallTimeoutMs = 30000;
} // namespace

WatchdogManager::WatchdogManager()
    : QObject(nullptr)
    , m_clock(&monotonicMs)
{ }

WatchdogManager::~WatchdogManager()
{
    delete m_pCheckTimer;
    m_pCheckTimer = nullptr;
    // The pointer is cleared before the object is destroyed, so a later checkResetType() finds
    // null and does nothing.
    delete m_pWatchdog.exchange(nullptr);
}

// Read once, when threadStarted() builds the timer; a later call does not change the running
// cycle.
void WatchdogManager::setCheckInterval(int ms)
{
    m_checkIntervalMs = ms;
}

void WatchdogManager::setSilenceLimit(qint64 ms)
{
    m_silenceLimitMs = ms;
}

void WatchdogManager::setMonotonicClock(MonotonicClock clock)
{
    // The checks call the clock without testing it, so an empty one is replaced by the default
    // here.
    m_clock = clock ? std::move(clock) : MonotonicClock(&monotonicMs);
}

void WatchdogManager::threadStarted()
{
    auto *watchdog = new TWatchdog(this);
    watchdog->setMonotonicClock(m_clock);
    connect(watchdog, &TWatchdog::watchdogResetOccured, this,
            &WatchdogManager::watchdogResetOccured);
    m_pWatchdog.store(watchdog);
    watchdog->start(-1);

    // Without an active device no timer is made, so no check runs, and the boot-time feeder, which
    // the first check stops, is left alone.
    if (watchdog->isActive()) {
        m_pCheckTimer = new QTimer(this);
        m_pCheckTimer->setSingleShot(true);
        m_pCheckTimer->setInterval(m_checkIntervalMs);
        connect(m_pCheckTimer, &QTimer::timeout, this, &WatchdogManager::checkThreadStatus);
        m_pCheckTimer->start();
    } else {
        logRecord(LL_Fatal, "FATAL", QStringLiteral("Unable to start Watchdog!"), -1, kClass,
                  "WatchdogManager");
    }
}

bool WatchdogManager::attach(ThreadGuard *guard)
{
    if (!guard) {
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Trying to attach invalid thread %1").arg(0, 0, 16), -1, kClass,
                  "attach");
        return false;
    }

    // The key is the thread the guard lives in now, so a guard must be moved to its thread before
    // it is attached. A second guard in the same thread is refused and not connected.
    QThread *key = guard->thread();
    {
        QMutexLocker lock(&m_tablesMutex);
        if (!m_threads.contains(key)) {
            GuardEntry entry;
            entry.guard = guard;
            entry.address = guard;
            entry.name = guard->threadName();
            m_threads.insert(key, entry);
            // Connected under the lock, so that no notification can find the
            // guard without its entry.
            connect(guard, &ThreadGuard::notifyWatchdog, this, &WatchdogManager::threadAlive);
            return true;
        }
    }
    logRecord(LL_Debug, "DBG",
              QStringLiteral("Attaching known thread 0x%1")
                      .arg(reinterpret_cast<quintptr>(key), 0, 16),
              -1, kClass, "attach");
    return false;
}

void WatchdogManager::attach(GuardedThread *thread, const QString &name)
{
    if (!thread) {
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Trying to attach invalid thread %1").arg(0, 0, 16), -1, kClass,
                  "attach");
        return;
    }
    QMutexLocker lock(&m_tablesMutex);
    // Under the lock, a notification arriving at once waits until the named entry is in; otherwise
    // threadAlive() would take the thread for an unattached one.
    connect(thread, &GuardedThread::notifyWatchdog, this, &WatchdogManager::threadAlive);
    NamedEntry entry;
    entry.name = name;
    m_namedThreads.insert(thread, entry);
}

// Finds the entry through sender(), from the exact object to the looser match by thread, and
// returns at the first hit. Called directly rather than by a signal it has no sender and only
// logs.
void WatchdogManager::threadAlive()
{
    QObject *origin = sender();
    {
        QMutexLocker lock(&m_tablesMutex);
        if (origin) {
            // The sender is matched by its address first: a guard that is being
            // deleted in its own thread (its QPointer may already be cleared)
            // is then never touched from here.
            for (auto it = m_namedThreads.begin(); it != m_namedThreads.end(); ++it) {
                if (static_cast<QObject *>(it.key()) == origin) {
                    it->alive = true;
                    return;
                }
            }
            for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
                if (it->guard.data() == origin) {
                    it->alive = true;
                    return;
                }
            }
            // Only then a guard whose QPointer was cleared: its destructor runs
            // right now. A live guard at a reused address was matched above.
            for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
                if (it->guard.isNull() && it->address == origin) {
                    it->alive = true;
                    return;
                }
            }
            // Not an attached object; Qt still holds the sender connected,
            // so it is alive and may be asked what it is.
            if (auto *guarded = qobject_cast<GuardedThread *>(origin)) {
                NamedEntry entry;
                entry.alive = true;
                m_namedThreads.insert(guarded, entry);
                return;
            }
            auto byThread = m_threads.find(origin->thread());
            if (byThread != m_threads.end()) {
                byThread->alive = true;
                return;
            }
        }
    }
    logRecord(LL_Debug, "DBG", QStringLiteral("Unknown sender thread!"), -1, kClass, "threadAlive");
}

QStringList WatchdogManager::takeSilentThreads()
{
    QStringList silent;
    QMutexLocker lock(&m_tablesMutex);
    for (const NamedEntry &entry : qAsConst(m_namedThreads)) {
        if (!entry.alive)
            silent << entry.name;
    }
    for (const GuardEntry &entry : qAsConst(m_threads)) {
        if (!entry.alive)
            silent << entry.name;
    }
    // Flags survive a check that found someone silent, so answers add up: if A answers before
    // check 1 and B only before check 3, check 3 finds both set and clears them. A new entry
    // starts unset and holds back the kick until its first answer. With no entries the list is
    // empty, which counts as all answered.
    if (silent.isEmpty()) {
        for (NamedEntry &entry : m_namedThreads)
            entry.alive = false;
        for (GuardEntry &entry : m_threads)
            entry.alive = false;
    }
    return silent;
}

void WatchdogManager::stopBootTimeFeeder()
{
    // Under a device root only a stand-in "killall" may run (resolveCommand),
    // so a desktop or test run never touches the host's processes.
    const QString program = resolveCommand(QStringLiteral("killall"));
    if (program.isEmpty()) {
        logRecord(LL_Debug, "DBG", QStringLiteral("No killall to stop resetWatchdog.s"), -1, kClass,
                  "checkThreadStatus");
    } else {
        QProcess process;
        process.start(program, QStringList {QStringLiteral("resetWatchdog.s")},
                      QIODevice::ReadWrite);
        // The wait also returns false when the program could not start, so the state tells whether
        // there is anything left to kill. With the second wait this can block the thread for about
        // 31 s, and queued notifications wait as long.
        if (!process.waitForFinished(kKillallTimeoutMs) &&
            process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
    }
    logRecord(LL_Debug, "DBG", QStringLiteral("killalled resetWatchdog.h"), -1, kClass,
              "checkThreadStatus");
}

void WatchdogManager::checkThreadStatus()
{
    if (m_firstRun) {
        m_firstRun = false;
        // Taken before the feeder is stopped, so that wait counts as silence: if it lasts 12 s and
        // a thread has not answered, this first check already reports 12 s.
        m_lastResetMs = m_clock();
        stopBootTimeFeeder();
    }

    const QStringList silent = takeSilentThreads();
    if (silent.isEmpty()) {
        if (TWatchdog *watchdog = m_pWatchdog.load())
            watchdog->resetTimer();
        m_lastResetMs = m_clock();
    } else {
        const qint64 elapsedMs = m_clock() - m_lastResetMs;
        // With the default limit 10999 ms stays quiet and 11000 ms logs "exceeds 11 s". The time
        // of the last kick is not moved here, so the lines repeat at each check until all have
        // answered.
        if (elapsedMs >= m_silenceLimitMs) {
            logRecord(LL_Fatal, "FATAL",
                      QStringLiteral("Time between 2 Watchdog reset events exceeds %1 s")
                              .arg(elapsedMs / 1000),
                      -1, kClass, "checkThreadStatus");
            for (const QString &name : silent) {
                logRecord(LL_Fatal, "FATAL", QStringLiteral("Thread %1 did not reply").arg(name),
                          -1, "StatusLogger", "logFatal");
            }
        }
    }
    // The timer fires once per start, so a return before this point would end the checks and with
    // them the kicks.
    if (m_pCheckTimer)
        m_pCheckTimer->start();
}

void WatchdogManager::checkResetType()
{
    if (TWatchdog *watchdog = m_pWatchdog.load())
        watchdog->checkResetType();
}
