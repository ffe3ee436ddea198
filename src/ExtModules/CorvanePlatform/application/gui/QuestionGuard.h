#pragma once

#include <QtGlobal>

#include <functional>

class QDialog;
class QObject;
class QWidget;

// For the questions whose Ok leads on to high voltage (the next phase
// connected, a changed test parameter accepted). Such a question opens only
// when no other dialog is open, so that it never stands in front of a dialog
// the operator is reading; it opens with its Cancel (or No) framed, so that
// the operator turns to Ok on purpose, and it takes no knob push in its first
// second, so that a push meant for the dialog before never answers it. A
// count of pushes learnt on one course of the set-up therefore never starts
// the high voltage on another. GUI thread only.
namespace QuestionGuard {

constexpr int kPushHoldMs = 1000;

// The guards' clock: monotonic milliseconds. A test sets its own to drive
// the hold; an empty one restores the steady clock.
using Clock = std::function<qint64()>;
void setClock(Clock clock);
qint64 now();

// The dialog takes no push (Return, Enter, Space) in its first holdMs after
// each time it shows, counted from now when it is shown already, and each
// time it shows its Cancel (or No) button has the keyboard. The hold goes
// with the dialog.
void holdPushes(QWidget *dialog, int holdMs = kPushHoldMs);

// The same for the next top-level dialog that shows, for a question that
// another call makes and shows (the message call): armed before that call,
// so that a push waiting in the event queue while the question shows is held
// too. The hold goes with owner (or with the dialog, whichever goes first).
void holdPushesOfNextDialog(QObject *owner, int holdMs = kPushHoldMs);

// The dialog's Cancel or No button, if it has one.
QWidget *cancelButtonOf(const QWidget *dialog);

// Whether a dialog other than except is open (a visible top-level dialog).
bool otherDialogOpen(const QWidget *except = nullptr);

// Waits, handling events, until no dialog is open. False when giveUp
// answered true first (checked each time the wait looks again).
bool waitUntilAlone(const std::function<bool()> &giveUp);

// Shows the dialog, its pushes held, once no other dialog is open: now when
// none is, else as soon as the last one has gone. Nothing when the dialog
// goes first.
void showWhenAlone(QDialog *dialog);

} // namespace QuestionGuard
