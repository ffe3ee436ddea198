#include "KeyboardFocus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {

constexpr char kNoticeProperty[] = "keyboardFocusNotice";

// How often in a row the window in front asks for the keyboard again after
// losing it to no other window, before it waits for the next show or hide.
constexpr int kMaxReclaims = 3;

bool isDialogWindow(QObject *object)
{
    if (!object->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(object);
    return widget->isWindow() && qobject_cast<QDialog *>(widget);
}

// The first control of the window's focus chain the knob can reach.
QWidget *firstControl(QWidget *window)
{
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() == window && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    }
    return nullptr;
}

} // namespace

void KeyboardFocus::setNotice(QWidget *dialog)
{
    if (dialog)
        dialog->setProperty(kNoticeProperty, true);
}

bool KeyboardFocus::isNotice(const QWidget *dialog)
{
    return dialog && dialog->property(kNoticeProperty).toBool();
}

KeyboardFocus *KeyboardFocus::instance()
{
    static QPointer<KeyboardFocus> s_instance;
    if (!s_instance && qApp) {
        // Parented to the application, so it goes with it.
        s_instance = new KeyboardFocus;
        s_instance->setParent(qApp);
        qApp->installEventFilter(s_instance);
    }
    return s_instance;
}

KeyboardFocus::KeyboardFocus()
    : m_platformStacks(QGuiApplication::platformName() != QLatin1String("offscreen") &&
                       QGuiApplication::platformName() != QLatin1String("minimal"))
    , m_activateWhenMapped(QGuiApplication::platformName() == QLatin1String("xcb"))
{
    setObjectName(QStringLiteral("KeyboardFocus"));
}

void KeyboardFocus::setHome(QWidget *home)
{
    m_home = home;
}

QList<QWidget *> KeyboardFocus::stackingOrder() const
{
    QList<QWidget *> others;
    QList<QWidget *> notices;
    for (const QPointer<QWidget> &dialog : m_shown) {
        if (dialog && dialog->isVisible())
            (isNotice(dialog) ? notices : others).append(dialog);
    }
    return others + notices;
}

QWidget *KeyboardFocus::targetWindow() const
{
    const QList<QWidget *> order = stackingOrder();
    if (!order.isEmpty())
        return order.last();
    return m_home ? m_home->window() : nullptr;
}

void KeyboardFocus::apply()
{
    m_applyPosted = false;
    m_shown.removeAll(QPointer<QWidget>());
    QWidget *window = targetWindow();
    QWidget *lastModal = QApplication::activeModalWidget();
    if (isNotice(window) && window->isModal() && lastModal && lastModal != window &&
        !isNotice(lastModal) && m_shown.contains(lastModal)) {
        // A modal dialog showed after the notice: Qt lets only the modal
        // window shown last take input, so the knob could reach neither.
        // The notices show again, in their order, and so come last; the
        // apply that their showing asks for finishes the work.
        const QList<QWidget *> order = stackingOrder();
        for (QWidget *dialog : order) {
            if (isNotice(dialog)) {
                dialog->hide();
                dialog->show();
            }
        }
        return;
    }
    // Back to front, so the front one ends on top: a window shown later
    // (or mapped again, which does not restack it) may lie anywhere. The
    // platforms without a stack (offscreen, minimal) only warn about it.
    if (m_platformStacks) {
        for (QWidget *dialog : stackingOrder())
            dialog->raise();
    }
    if (!window || !window->isVisible())
        return;
    if (m_activateWhenMapped && !isOnScreen(window)) {
        // Still opening (its show handling runs, or the window system has
        // not mapped it yet). X keeps a focus request for an unmapped window
        // until its map is reported, and a report that arrives after the
        // window was hidden again sends the request to an unmapped window,
        // which X refuses (BadMatch); the keyboard would stay where it was.
        // The window's exposure asks again.
        return;
    }
    // Asked for even when Qt already counts the window as active: without a
    // window manager the X input focus may still lie elsewhere.
    window->activateWindow();
    if (QApplication::activeWindow() != window && window->windowHandle() &&
        QGuiApplication::focusWindow() == window->windowHandle()) {
        // Shown again while the window system still counts it as the focus
        // window (hidden without another window taking the focus): it reports
        // no change, so the widgets would stay without an active window.
        QApplication::setActiveWindow(window);
    }
    if (window == (m_home ? m_home->window() : nullptr)) {
        // Back from a dialog: the knob turns the dial again.
        if (m_home->isVisible() && m_home->isEnabled())
            m_home->setFocus(Qt::ActiveWindowFocusReason);
    } else if (!window->focusWidget()) {
        // A dialog that gave no control the keyboard: its first control
        // takes it, else the knob would turn nothing.
        QWidget *first = firstControl(window);
        (first ? first : window)->setFocus(Qt::ActiveWindowFocusReason);
    }
}

bool KeyboardFocus::isOnScreen(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle && handle->isVisible() && handle->isExposed();
}

void KeyboardFocus::scheduleApply()
{
    // After the show or hide has run its course (the window is mapped, the
    // modal state settled, a closing dialog's own focus hand-over done).
    if (m_applyPosted)
        return;
    m_applyPosted = true;
    QTimer::singleShot(0, this, &KeyboardFocus::apply);
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && isDialogWindow(watched)) {
        QPointer<QWidget> dialog(static_cast<QWidget *>(watched));
        m_shown.removeAll(dialog);
        if (type == QEvent::Show)
            m_shown.append(dialog);
        m_reclaims = 0;
        scheduleApply();
    } else if (type == QEvent::Expose && watched->isWindowType()) {
        // Mapped at last: the dialog in front that waited for it asks now.
        auto *handle = static_cast<QWindow *>(watched);
        QWidget *target = targetWindow();
        if (handle->isExposed() && target && target->windowHandle() == handle)
            scheduleApply();
    } else if (type == QEvent::WindowDeactivate && watched->isWidgetType() &&
               watched == targetWindow() && !m_shown.isEmpty()) {
        // The window in front lost the keyboard. When another window took it,
        // its activation follows and is handled below. When none did (X
        // gave the focus to the root window: the window holding it was
        // unmapped, or a focus request was refused for its time), nothing
        // else would bring it back: the keys would go to whatever lies under
        // the pointer, on the panel the main window that a dialog blocks.
        if (m_reclaims < kMaxReclaims) {
            ++m_reclaims;
            QTimer::singleShot(0, this, [this] {
                QWidget *target = targetWindow();
                if (target && target->isVisible() && !target->isActiveWindow())
                    scheduleApply();
            });
        }
    } else if (type == QEvent::WindowActivate && watched->isWidgetType() &&
               static_cast<QWidget *>(watched)->isWindow()) {
        // The window system (or Qt's own hand-over when a dialog closes)
        // may activate another window after the keyboard went to the one in
        // front: on xcb the closing notice's parent, the main window, even
        // while a window-modal dialog blocks it, so no key would do
        // anything. The window in front takes the keyboard back.
        QWidget *target = targetWindow();
        if (target == watched)
            m_reclaims = 0;
        else if (target && target->isVisible() && !m_shown.isEmpty())
            scheduleApply();
    }
    return QObject::eventFilter(watched, event);
}
