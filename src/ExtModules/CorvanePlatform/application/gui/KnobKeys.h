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

} // namespace KnobKeys
