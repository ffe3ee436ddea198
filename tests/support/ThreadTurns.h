#pragma once

// The longest turn of a thread's event loop, counted in the thread's own time:
// what it ran plus what it waited for other than a processor (a sleep, a
// lock, a process's end, the disk). The kernel keeps both accounts of each
// thread (/proc/thread-self/schedstat: time on a processor, time waiting on a
// run queue for one). What a loaded host adds, the wait for a processor, is
// taken out, so that a bound on the turn says what the device's own work
// holds its thread for, not how busy the machine is. Where the kernel keeps no
// such account, the wall time counts (the stricter reading).
//
//     ThreadTurns turns;           // in the thread watched
//     WaitFor::until("...", [&] { turns.turn(); return done(); }, 60000);
//     QVERIFY2(turns.longestOwnMs() < bound, qPrintable(turns.text()));

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

class ThreadTurns
{
public:
    ThreadTurns() { m_last = sample(); }

    // A turn has ended (call it between two turns, from the thread watched).
    void turn()
    {
        const Sample now = sample();
        const qint64 wallNs = now.wallNs - m_last.wallNs;
        const qint64 waitNs = now.known && m_last.known ? now.queuedNs - m_last.queuedNs : 0;
        m_longestWallNs = qMax(m_longestWallNs, wallNs);
        m_longestOwnNs = qMax(m_longestOwnNs, qMax<qint64>(0, wallNs - waitNs));
        m_known = m_known && now.known;
        m_last = now;
    }

    qint64 longestOwnMs() const { return m_longestOwnNs / 1000000; }
    qint64 longestWallMs() const { return m_longestWallNs / 1000000; }
    // Whether the waits for a processor were taken out.
    bool accounted() const { return m_known; }

    QString text() const
    {
        return QStringLiteral("longest turn %1 ms of its own (%2 ms of wall time%3)")
                .arg(longestOwnMs())
                .arg(longestWallMs())
                .arg(m_known ? QString() : QStringLiteral(", no account of the waits"));
    }

private:
    struct Sample
    {
        qint64 wallNs = 0;
        qint64 queuedNs = 0;
        bool known = false;
    };

    Sample sample()
    {
        Sample s;
        if (!m_clock.isValid())
            m_clock.start();
        s.wallNs = m_clock.nsecsElapsed();
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) {
            // "<on a processor> <waiting for one> <slices>", in nanoseconds.
            const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
            bool ok = fields.size() >= 2;
            if (ok)
                s.queuedNs = fields.at(1).toLongLong(&ok);
            s.known = ok;
        }
        return s;
    }

    QElapsedTimer m_clock;
    Sample m_last;
    qint64 m_longestWallNs = 0;
    qint64 m_longestOwnNs = 0;
    bool m_known = true;
};
