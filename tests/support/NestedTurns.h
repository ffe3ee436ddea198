#pragma once

// Tells whether the GUI thread's event loop is turned inside the handling of
// another event: a QEventLoop, a dialog's exec() or a processEvents() inside
// a handler. Installed on the application, it hands every queued call, timer
// and pool task's end (the events that a turn of the loop delivers) on
// itself and counts how many of them are being handled, one inside another.
// depth() is 1 inside a handler that the loop called, 2 or more inside one
// that a nested turn called, 0 outside every handler (a test function).
//
// Header-only; the thread's events only (the application's thread).

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

class NestedTurns : public QObject
{
public:
    NestedTurns() { QCoreApplication::instance()->installEventFilter(this); }
    ~NestedTurns() override { QCoreApplication::instance()->removeEventFilter(this); }
    NestedTurns(const NestedTurns &) = delete;
    NestedTurns &operator=(const NestedTurns &) = delete;

    int depth() const { return m_depth; }
    // The deepest depth seen at a handler's start.
    int deepest() const { return m_deepest; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event == m_passing || !isDeliveredByALoop(event->type()))
            return false;
        // Delivered here once more, counted; the outer delivery stops.
        QEvent *const outer = m_passing;
        m_passing = event;
        ++m_depth;
        if (m_depth > m_deepest)
            m_deepest = m_depth;
        QCoreApplication::instance()->notify(watched, event);
        --m_depth;
        m_passing = outer;
        return true;
    }

private:
    static bool isDeliveredByALoop(QEvent::Type type)
    {
        return type == QEvent::MetaCall || type == QEvent::Timer || type == QEvent::FutureCallOut;
    }

    QEvent *m_passing = nullptr;
    int m_depth = 0;
    int m_deepest = 0;
};
