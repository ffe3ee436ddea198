/*
 * Registers a thread with the watchdog manager and emits notifyWatchdog() once a second after it
 * has started. startGuarded() attaches first and then optionally starts; the thread's started
 * signal leads to threadStarted(), which starts the timer.
 */
#include "GuardedThread.h"

#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingData.h"
#include "WatchdogManager.h"

#include <QTimer>

#include <cstdio>

namespace {
const char *const kDeprecated =
        "Using GuardedThread is deprecated, please use ThreadGuard instead!";
const char *const kMisleading = "!! GuardedThread doesn't do what you think it does !!";
} // namespace

GuardedThread::GuardedThread(QObject *parent)
    : QThread(parent)
{
    // Without hasDBBase() the same two texts go to stderr instead of the log.
    if (hasDBBase()) {
        logRecord(LL_Warning, "WARN", QString::fromLatin1(kDeprecated), -1, "GuardedThread",
                  "GuardedThread");
        logRecord(LL_Warning, "WARN", QString::fromLatin1(kMisleading), -1, "GuardedThread",
                  "GuardedThread");
    } else {
        std::fprintf(stderr, "%s\n%s\n", kDeprecated, kMisleading);
    }

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &GuardedThread::notifyWatchdog);
    // The signal is emitted in the new thread but this object lives in its creator's, so the slot
    // is queued there. That matters because a QTimer may only be started from its own thread.
    connect(this, &QThread::started, this, &GuardedThread::threadStarted);
}

GuardedThread::~GuardedThread()
{
    // Deleting the child also removes it from the parent's list, so QObject does not delete it
    // twice.
    delete m_pTimer;
    m_pTimer = nullptr;
}

void GuardedThread::startGuarded(const QString &name, bool start)
{
    WatchdogManager::instance()->attach(this, name);
    if (start)
        QThread::start(QThread::InheritPriority);
}

void GuardedThread::threadStarted()
{
    QObject *origin = sender();
    const void *senderThread = origin ? static_cast<const void *>(origin->thread()) : nullptr;
    logRecord(LL_Debug3, "DBG",
              QString::asprintf("Started thread: %p / %p", senderThread,
                                static_cast<const void *>(QThread::currentThread())),
              -1, "GuardedThread", "threadStarted");
    m_pTimer->start(1000);
}
