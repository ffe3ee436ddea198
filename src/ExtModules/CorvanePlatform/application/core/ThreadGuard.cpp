#include "ThreadGuard.h"

#include "GlobalInstances.h"
#include "LoggingCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// While stopThread() waits, the caller's events are processed between short
// waits on the thread, so queued signals sent by the stopping thread still
// arrive and the wait ends as soon as the thread is done.
constexpr unsigned long kStopWaitSliceMs = 10;

void logRecord(int level, const char *levelName, const char *text, const char *method)
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->log(level, levelName, text, -1, "ThreadGuard", method);
}

} // namespace

ThreadGuard::ThreadGuard(const QString &name)
    : QObject(nullptr)
    , m_threadName(name)
{ }

ThreadGuard::~ThreadGuard() = default;

const QString &ThreadGuard::threadName() const
{
    return m_threadName;
}

ThreadGuard *ThreadGuard::guardThread(QThread *thread, const QString &name)
{
    auto *guard = new ThreadGuard(name);
    if (guard->thread() != thread)
        guard->moveToThread(thread);

    if (thread->isRunning())
        QTimer::singleShot(0, guard, &ThreadGuard::threadStarted);
    else
        connect(thread, &QThread::started, guard, &ThreadGuard::threadStarted);
    return guard;
}

ThreadGuard *ThreadGuard::moveToNewThread(QObject *object, const QString &name)
{
    // The thread object is a child of the object, so it moves along and both
    // die together.
    auto *thread = new QThread(object);
    thread->setObjectName(name);
    object->moveToThread(thread);
    ThreadGuard *guard = guardThread(thread, name);
    guard->setParent(object);
    return guard;
}

void ThreadGuard::startThread(QObject *object)
{
    QThread *thread = object->thread();
    if (!thread->isRunning()) {
        thread->start(QThread::InheritPriority);
        return;
    }
    logRecord(LL_Warning, "WARN", "Thread allready running!", "startThread");
}

bool ThreadGuard::stopThread(QObject *object, int timeoutMs)
{
    if (!object)
        return true;
    QThread *thread = object->thread();
    if (!thread || !thread->isRunning())
        return true;

    if (thread == QThread::currentThread()) {
        // A thread cannot wait for its own end; leave it running rather than
        // pull the event loop out from under the caller.
        logRecord(LL_Warning, "WARN", "Thread cannot stop itself!", "stopThread");
        return false;
    }

    const auto *guard = qobject_cast<const ThreadGuard *>(object);
    const QByteArray name = (guard ? guard->threadName() : thread->objectName()).toLocal8Bit();
    // The events processed below may delete the thread's owner; a QThread can
    // only be destroyed once it has finished.
    const QPointer<QThread> watched(thread);
    thread->exit(0);

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!watched)
            return true;
        const qint64 left = qint64(timeoutMs) - clock.elapsed();
        const unsigned long slice =
                left <= 0 ? 0UL : static_cast<unsigned long>(qMin<qint64>(left, kStopWaitSliceMs));
        // wait() answers true only once the thread has really ended.
        if (thread->wait(slice))
            return true;
        if (left <= 0 || clock.elapsed() >= timeoutMs)
            break;
    }

    char text[200];
    std::snprintf(text, sizeof(text), "Thread %s did not finish within %d ms!", name.constData(),
                  timeoutMs);
    logRecord(LL_Warning, "WARN", text, "stopThread");
    return false;
}

void ThreadGuard::threadStarted()
{
    QObject *origin = sender();
    char text[300];
    std::snprintf(text, sizeof(text), "Thread (name: %s current: %p sender: %p)",
                  m_threadName.toLocal8Bit().constData(),
                  static_cast<void *>(QThread::currentThread()),
                  static_cast<void *>(origin ? origin->thread() : nullptr));
    logRecord(LL_Method, "METHOD", text, "threadStarted");

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &ThreadGuard::notifyDebug);
    connect(m_pTimer, &QTimer::timeout, this, &ThreadGuard::notifyWatchdog);
    // Stop the timer while its thread still has an event dispatcher, so that the
    // guard can be deleted from another thread once this one has ended.
    QTimer *timer = m_pTimer;
    connect(QThread::currentThread(), &QThread::finished, timer, &QTimer::stop,
            Qt::DirectConnection);
    m_pTimer->start(1000);

    emit started();
}

void ThreadGuard::notifyDebug() { }
