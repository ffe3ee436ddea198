#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Who has the keyboard, and which dialog stands in front. The panel has a
// single input, the knob, so exactly one window reads it: the dialog in
// front, else the home widget (the jog dial). Dialogs stand in the order they
// showed, except that notices (the message dialogs) stand in front of every
// other dialog whenever that opened: a side menu or a selection list run
// after a notice opens behind it, and reads the knob once the notice is
// acknowledged. Window systems differ in what they do by themselves (xcb
// without a window manager neither stacks nor activates, the offscreen, VNC
// and framebuffer platforms only what is asked for), so the stacking and the
// activation are asked for explicitly on every platform, again whenever the
// window system activates another window while a dialog stands in front (on
// xcb a closing notice hands the activation to its parent, the main window,
// even when a window-modal dialog blocks it) or when the window in front
// loses the activation to no window at all (X hands the focus to the root
// window when the window holding it is unmapped). On X the activation is
// asked for once the window is mapped, not while it is still opening. A
// dialog in front that gave no control the keyboard hands it to its first
// control.
//
// One instance, an event filter on the application that sees every top-level
// dialog show and hide. GUI thread only.
class KeyboardFocus : public QObject
{
    Q_OBJECT

public:
    // Installs the filter on first use; needs a QApplication.
    static KeyboardFocus *instance();

    // The widget that reads the keys when no dialog is open (not owned).
    void setHome(QWidget *home);
    QWidget *home() const { return m_home; }

    // Marks a dialog as a notice: it stands in front of the other dialogs.
    static void setNotice(QWidget *dialog);
    static bool isNotice(const QWidget *dialog);

    // The visible dialogs from back to front.
    QList<QWidget *> stackingOrder() const;

    // The window that should read the keys now: the dialog open in front,
    // else the home widget's window.
    QWidget *targetWindow() const;

    // Stacks the dialogs and gives the keyboard to the target now.
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardFocus();
    void scheduleApply();
    // Mapped by the window system and shown (not merely flagged visible
    // while its show handling runs).
    static bool isOnScreen(const QWidget *window);

    QList<QPointer<QWidget>> m_shown; // visible dialogs in the order they showed
    QPointer<QWidget> m_home;
    bool m_applyPosted = false;
    const bool m_platformStacks; // the window system stacks windows on request
    // X: the activation is asked for once the window is mapped, never
    // ahead of it.
    const bool m_activateWhenMapped;
    int m_reclaims = 0; // keyboard taken back in a row without a show or hide
};
