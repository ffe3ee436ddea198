#include "TimeoutCounter.h"

#include <QTimerEvent>

namespace {
constexpr int kTickMs = 1000;
}

TimeoutCounter::TimeoutCounter(QObject *parent)
    : QObject(parent)
{ }

TimeoutCounter::~TimeoutCounter() = default;

void TimeoutCounter::start(int timeoutMs)
{
    stop();
    m_timeout = timeoutMs;
    m_timeoutEmitted = false;
    if (timeoutMs > 0) {
        // A coarse timer may fire up to 5 % early; the end of the timeout must
        // not come before its time.
        m_timeoutTimer.start(timeoutMs, Qt::PreciseTimer, this);
        m_tickTimer.start(kTickMs, Qt::PreciseTimer, this);
    }
    m_elapsed.start();
    report(false);
}

void TimeoutCounter::stop()
{
    ++m_generation;
    if (m_timeoutTimer.isActive())
        m_timeoutTimer.stop();
    if (m_tickTimer.isActive())
        m_tickTimer.stop();
}

bool TimeoutCounter::isActive() const
{
    return m_timeoutTimer.isActive() || m_tickTimer.isActive();
}

void TimeoutCounter::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_tickTimer.timerId()) {
        event->accept();
        report(false);
    } else if (event->timerId() == m_timeoutTimer.timerId()) {
        event->accept();
        report(true);
    } else {
        QObject::timerEvent(event);
    }
}

void TimeoutCounter::report(bool atEnd)
{
    if (m_timeoutEmitted)
        return;

    qint64 remaining = qint64(m_timeout) - m_elapsed.elapsed();
    if (atEnd || remaining < 0)
        remaining = 0;

    const quint64 generation = m_generation;
    emit updateTimeoutTime(static_cast<uint>(remaining));
    if (generation != m_generation || remaining > 0)
        return; // restarted or stopped by a receiver, or still running

    // The count-down is over: go idle before telling anyone, so a receiver may
    // start the counter again from inside timeout().
    stop();
    m_timeoutEmitted = true;
    emit timeout();
}
