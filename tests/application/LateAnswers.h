#pragma once

// Answers of the data model's thread made late on purpose, whatever the
// machine's speed, and seen as the screen gets them. Header-only.
//
// EventLoopHold holds another thread's event loop, as a thread that is busy
// for a while does: the thread runs a wait as its next event, so everything
// posted to it meanwhile (queued calls, signals from other threads) waits
// behind and runs, in order, once the hold is released. The constructor
// returns once the thread is held (false from isHeld() when it did not take
// the hold within the bound); release() or the end of the hold lets it go on.
//
// ModeAnswers lists the operating modes that the data model announces, in the
// GUI thread, after the screen has taken each (its connection is made after
// the application's).

#include "DataModell.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>

#include <memory>

class EventLoopHold
{
public:
    // Holds the thread of object (which must live in another thread).
    explicit EventLoopHold(QObject *object, int timeoutMs)
        : m_gates(std::make_shared<Gates>())
    {
        // The gates outlive a test that gives up: the thread's wait keeps its
        // own reference.
        const std::shared_ptr<Gates> gates = m_gates;
        QMetaObject::invokeMethod(
                object,
                [gates] {
                    gates->entered.release();
                    gates->open.acquire();
                },
                Qt::QueuedConnection);
        m_held = WaitFor::until(
                "the held thread runs its wait", [gates] { return gates->entered.available() > 0; },
                timeoutMs);
    }

    ~EventLoopHold() { release(); }

    EventLoopHold(const EventLoopHold &) = delete;
    EventLoopHold &operator=(const EventLoopHold &) = delete;

    bool isHeld() const { return m_held; }

    // Lets the thread go on with what was posted to it meanwhile; once only.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_gates->open.release();
    }

private:
    struct Gates
    {
        QSemaphore entered;
        QSemaphore open;
    };
    std::shared_ptr<Gates> m_gates;
    bool m_held = false;
    bool m_released = false;
};

class ModeAnswers
{
public:
    explicit ModeAnswers(DataModell *model)
    {
        // Heard directly where the model announces, and handed to the GUI
        // thread behind what the application posted there for the same
        // announcement. The list is shared with what is still on its way, and
        // no queued connection ends with this object while the model's
        // thread may be announcing (that race can lose a slot object).
        const std::shared_ptr<QList<int>> modes = m_modes;
        QObject *gui = QCoreApplication::instance();
        m_connection = QObject::connect(
                model, &DataModell::operatingModeChanged, model,
                [modes, gui](OperatingModes::eOperatingMode mode) {
                    QMetaObject::invokeMethod(
                            gui, [modes, mode] { *modes << int(mode); }, Qt::QueuedConnection);
                },
                Qt::DirectConnection);
    }
    ~ModeAnswers() { QObject::disconnect(m_connection); }
    ModeAnswers(const ModeAnswers &) = delete;
    ModeAnswers &operator=(const ModeAnswers &) = delete;

    const QList<int> &modes() const { return *m_modes; }
    int last() const { return m_modes->isEmpty() ? -1 : m_modes->last(); }

private:
    std::shared_ptr<QList<int>> m_modes = std::make_shared<QList<int>>();
    QMetaObject::Connection m_connection;
};
