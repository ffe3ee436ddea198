/*
 * Keeps a knob push from answering a question too early, and keeps a question from opening while
 * another dialog is visible. An application-wide event filter notes when its target shows, moves
 * the focus to Cancel or No, and swallows pushes until the hold has run out. The waiting functions
 * poll the top-level windows, one in a nested event loop and one with a timer owned by the dialog.
 * Both the hold and its tests read time through now().
 */
#include "QuestionGuard.h"

#include "KnobKeys.h"
#include "VanuButton.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace QuestionGuard {

namespace {

// How often a waiting question looks whether the other dialogs have gone.
constexpr int kLookMs = 50;

Clock &clock()
{
    static Clock own;
    return own;
}

qint64 steadyNow()
{
    static QElapsedTimer timer;
    // Started by the first call, so readings begin near 0 and are never negative, which leaves -1
    // free to mean "not shown yet".
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

bool isPush(const QKeyEvent *key)
{
    return KnobKeys::isPushKey(key) || key->key() == Qt::Key_Space;
}

// Watches the application's events: the target's shows start the hold, and
// pushes for the target or one of its widgets within the hold are dropped.
class PushHold : public QObject
{
public:
    PushHold(QObject *owner, QWidget *target, int holdMs)
        : QObject(owner)
        , m_target(target)
        , m_captured(target != nullptr)
        , m_holdMs(holdMs)
    {
        // A dialog already on screen sends no further Show event, so its hold has to start here.
        if (target && target->isVisible()) {
            m_shownAt = now();
            frameCancel();
        }
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            shown(watched);
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // True stops the event before the widget sees it; releases are held as well as
            // presses.
            return held(watched, static_cast<QKeyEvent *>(event));
        default:
            break;
        }
        return false;
    }

private:
    void shown(QObject *watched)
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow())
            return;
        // m_captured stays true after the dialog is destroyed, so the hold never moves on to a
        // second dialog.
        if (!m_captured && qobject_cast<QDialog *>(widget)) {
            m_captured = true;
            m_target = widget;
            // Goes with the dialog when the dialog goes first.
            connect(widget, &QObject::destroyed, this, &QObject::deleteLater);
        }
        if (widget == m_target) {
            m_shownAt = now();
            frameCancel();
        }
    }

    // The question opens on Cancel: the knob turns to Ok on purpose.
    void frameCancel() const
    {
        if (QWidget *cancel = cancelButtonOf(m_target))
            cancel->setFocus(Qt::OtherFocusReason);
    }

    bool held(QObject *watched, const QKeyEvent *key) const
    {
        // A clock passed to setClock() must not return negative values, or the hold would count as
        // not started.
        if (!m_target || m_shownAt < 0 || !isPush(key))
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || (widget != m_target && !m_target->isAncestorOf(widget)))
            return false;
        // With a hold of 1000 ms, a push 999 ms after the show is dropped and one at 1000 ms goes
        // through.
        return now() - m_shownAt < m_holdMs;
    }

    QPointer<QWidget> m_target;
    bool m_captured;
    int m_holdMs;
    qint64 m_shownAt = -1;
};

} // namespace

void setClock(Clock own)
{
    clock() = std::move(own);
}

qint64 now()
{
    const Clock &own = clock();
    return own ? own() : steadyNow();
}

void holdPushes(QWidget *dialog, int holdMs)
{
    if (dialog)
        new PushHold(dialog, dialog, holdMs);
}

void holdPushesOfNextDialog(QObject *owner, int holdMs)
{
    if (owner)
        new PushHold(owner, nullptr, holdMs);
}

QWidget *cancelButtonOf(const QWidget *dialog)
{
    if (!dialog)
        return nullptr;
    const QList<VanuButton *> buttons = dialog->findChildren<VanuButton *>();
    for (VanuButton *button : buttons) {
        if (button->buttonType() == VanuButton::BT_Cancel ||
            button->buttonType() == VanuButton::BT_No)
            return button;
    }
    return nullptr;
}

bool otherDialogOpen(const QWidget *except)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (window != except && window->isVisible() && qobject_cast<const QDialog *>(window))
            return true;
    }
    return false;
}

// No dialog is excepted, so a visible one of the caller's own also keeps this waiting. The nested
// loop runs other handlers, so state the caller relies on may have changed on return.
bool waitUntilAlone(const std::function<bool()> &giveUp)
{
    while (otherDialogOpen()) {
        if (giveUp && giveUp())
            return false;
        QEventLoop loop;
        QTimer::singleShot(kLookMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more, so that giving up wins even when no dialog was open or the last one has
    // just closed.
    return !(giveUp && giveUp());
}

void showWhenAlone(QDialog *dialog)
{
    if (!dialog)
        return;
    // Installed before any show(), because the hold starts from the Show event.
    holdPushes(dialog);
    if (!otherDialogOpen(dialog)) {
        dialog->show();
        return;
    }
    // Child of the dialog, so the polling ends if the dialog is destroyed while waiting.
    auto *look = new QTimer(dialog);
    look->setInterval(kLookMs);
    QObject::connect(look, &QTimer::timeout, dialog, [dialog, look] {
        // Of several waiting dialogs, the first to look is shown; the others then find it open and
        // keep waiting.
        if (otherDialogOpen(dialog))
            return;
        look->stop();
        look->deleteLater();
        dialog->show();
    });
    look->start();
}

} // namespace QuestionGuard
