#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Who has the keyboard. The panel has a single input, the knob, so exactly
// one window reads it: a dialog takes it when it shows, and when a dialog
// closes the keyboard goes to the dialog still open that showed last, else
// back to the home widget (the jog dial). Window systems differ in what they
// do by themselves (xcb without a window manager activates nothing, the
// offscreen, VNC and framebuffer platforms only what is asked for), so the
// activation is asked for explicitly on every platform.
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

    // The window that should read the keys now: the dialog open in front,
    // else the home widget's window.
    QWidget *targetWindow() const;

    // Gives the keyboard to the target now.
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardFocus();
    void scheduleApply();

    QList<QPointer<QWidget>> m_shown; // visible dialogs in the order they showed
    QPointer<QWidget> m_home;
    bool m_applyPosted = false;
};
