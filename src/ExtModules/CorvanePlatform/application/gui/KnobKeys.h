#pragma once

#include <QKeyEvent>

// The knob's keys: a turn arrives as PageUp (one step forward) or PageDown
// (one step back), a push as Return. Holding the knob down auto-repeats
// Return; a repeat is never a push, else it would press the button of the
// next dialog that opens under the operator's finger.
namespace KnobKeys {

inline bool isPushKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// A push key that only repeats a held push: the widget swallows it.
inline bool isRepeatedPush(const QKeyEvent *event)
{
    return isPushKey(event) && event->isAutoRepeat();
}

// One knob direction on every screen, as on the jog dial: a step forward
// (PageUp) means "next": the next control in reading order, the next cell,
// one unit more; a step back (PageDown) the previous one, one unit less.
// +1, -1, or 0 for any other key. A widget that passes the keyboard on
// does so with focusNextPrevChild(step > 0): Qt gives the control that takes
// it the reason Tab (entered forward) or Backtab (entered backward).
inline int step(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
        return 1;
    case Qt::Key_PageDown:
        return -1;
    default:
        return 0;
    }
}

} // namespace KnobKeys
