#pragma once

#include "HVLinkModelStub.h"
#include "HVUnitSimulator.h"
#include "TPOF.h"
#include "WaitFor.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

// Time windows for a link under test: a loaded test machine may leave the
// simulator's thread unscheduled for far longer than the device's 10 ms echo
// window, so every window a test does not examine itself is made generous.
inline TPOF::Timing generousLinkTiming()
{
    TPOF::Timing timing;
    timing.line.echoTimeoutMs = 1000;
    timing.line.replyTimeoutMs = 3000;
    timing.shortWindowMs = 1500;
    timing.longWindowMs = 2000;
    timing.latePollMs = 3000;
    return timing;
}

// The real HV-unit link in a thread "POFThread", talking to the simulated unit
// below the given device root (DEVICE_ROOT must already name it), with the
// data model's side stubbed. Records the events and messages the link raises.
class HVLinkFixture
{
public:
    HVUnitSimulator unit;
    HVLinkModelStub model;
    QThread thread;
    TPOF *link = nullptr;

    explicit HVLinkFixture(const QString &deviceRoot)
    {
        m_started = unit.start(deviceRoot);
        link = new TPOF(&model);
        link->setTiming(generousLinkTiming());
        thread.setObjectName(QStringLiteral("POFThread"));
        link->moveToThread(&thread);
        QObject::connect(
                link, &TPOF::sendAppEvent, link,
                [this](int event) {
                    QMutexLocker lock(&m_mutex);
                    m_events << event;
                },
                Qt::DirectConnection);
        QObject::connect(
                link, &TPOF::showMessageDlg, link,
                [this](int category, const QString &, const QString &key, bool, bool) {
                    QMutexLocker lock(&m_mutex);
                    m_messages << QStringLiteral("%1 %2").arg(category).arg(key);
                },
                Qt::DirectConnection);
        thread.start();
    }

    // The link's timer belongs to its thread: it is deleted there (unless a
    // test did so already), then the thread ends; each within a bound (a
    // loaded machine may hold the link in an exchange for long), past which
    // the program stops rather than delete the unit under the link.
    ~HVLinkFixture()
    {
        constexpr int kStopMs = 60000;
        if (link) {
            TPOF *going = link;
            if (!WaitFor::ranIn(
                        going, [going] { delete going; }, kStopMs))
                qFatal("The HV-unit link was not deleted in its thread within %d ms", kStopMs);
            link = nullptr;
        }
        WaitFor::endThread(thread, kStopMs);
        unit.stop();
    }

    bool started() const { return m_started; }

    QList<int> events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

    // Runs a call in "POFThread" and waits for it, as a queued slot call would.
    template<typename F>
    void inLinkThread(F call)
    {
        QMetaObject::invokeMethod(link, call, Qt::BlockingQueuedConnection);
    }

    // The request frames without the state-word polls; a frame sent again at
    // once (its echo came late on a busy machine) is listed once.
    QStringList commands() const { return withoutPolls(unit.requests()); }

    static QStringList withoutPolls(const QStringList &frames)
    {
        QStringList result;
        QString previous;
        for (const QString &r : frames) {
            if (r != QLatin1String(">W.") && r != previous)
                result << r;
            previous = r;
        }
        return result;
    }

private:
    mutable QMutex m_mutex; // guards m_events and m_messages
    QList<int> m_events;
    QStringList m_messages;
    bool m_started = false;
};
