#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

// Runs one timeout and counts it down once a second: updateTimeoutTime(ms)
// at the start, at every tick and at the end, then timeout() exactly once per
// start. Elapsed time is measured on the monotonic clock, so a change of the
// wall clock neither shortens nor stretches a timeout. Belongs to the thread of
// its owner and needs that thread's event loop.
class TimeoutCounter : public QObject
{
    Q_OBJECT

public:
    explicit TimeoutCounter(QObject *parent = nullptr);
    ~TimeoutCounter() override;

    void start(int timeoutMs);
    void stop();
    bool isActive() const;

signals:
    void timeout();
    void updateTimeoutTime(uint remainingMs);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Emits the remaining time and, once it has run out, timeout(). At the end
    // of the whole timeout the remaining time counts as 0 whatever the clock
    // says.
    void report(bool atEnd);

    QBasicTimer m_timeoutTimer;
    QBasicTimer m_tickTimer;
    int m_timeout = 0;
    QElapsedTimer m_elapsed;
    bool m_timeoutEmitted = false;
    // Counts start() and stop() calls, so that a report notices when a receiver
    // restarted or stopped the counter from inside one of the signals.
    quint64 m_generation = 0;
};
