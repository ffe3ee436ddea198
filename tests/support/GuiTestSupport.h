#pragma once

// The set-up every widget test needs, done once per test program by
// CORVANE_GUI_TEST_MAIN: the offscreen platform, a device root for the
// process whose fonts directory holds the bundled font (loaded first: fitted
// sizes and text widths depend on it), the picture bundle, the 640 x 480 font
// sizes, the C number locale and log capture. The program fails when Qt
// reports painting on a widget outside its paint event.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace GuiTestSupport {

// Where Debian's fonts-dejavu-core puts the font the device carries.
QString hostFontFile();

// Copies the bundled font into the fonts directory below the device root.
bool installFont(const QString &deviceRoot);

// Everything above; false, with a message on stderr, when the font is missing.
bool prepare();

// Counts the Qt warnings of painting outside a paint event as failures.
void watchPaintWarnings();
// Those counted so far; each is printed on stderr.
int paintWarnings();

// What the screen shows of a window: its backing store, as painted by the
// window system (not a fresh render as QWidget::grab() would make).
QImage screenOf(QWidget *window);

// A knob push held down: Return (or another key) with auto-repeat set.
void sendAutoRepeat(QWidget *widget, int key = Qt::Key_Return);

// A key as the panel gives it: to the widget that has the keyboard
// (QApplication::focusWidget()), never to one the test picks. False, with a
// warning, when no widget has the keyboard.
bool pressKey(int key);

// A key meant for what the operator sees in window: given now to the widget
// that has the keyboard, only when that widget is in window (false, and no
// key, otherwise). For an operator acting from a timer, whose turn may come
// inside a dialog's wait: pressKey() lets the loop turn first, and a key
// held back so lands on whatever window has the keyboard when it returns.
bool pressKeyOn(QWidget *window, int key);

// Turns the knob (PageUp one row down, PageDown one row up) until the row
// is current in the view; false, with a warning, when the view does not
// have the keyboard or the row is never reached.
bool turnToRow(QAbstractItemView *view, int row);

// Turns the knob's "next" (PageUp) until the widget has the keyboard;
// false, with a warning, when it never gets it.
bool turnToWidget(QWidget *widget, int maxSteps = 30);

// Shows the window and waits until it is exposed; false when it never is.
bool showAndExpose(QWidget *window);

// The top-level widget whose window has the keyboard, or null.
QWidget *keyboardWindow();

// The first visible top-level widget that is a T, modal or not; null when
// none shows.
template<typename T>
T *visibleTopLevel()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *widget = qobject_cast<T *>(top); widget && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The notice in front, of any of the given types: the one with the keyboard
// when a notice has it (a later notice shows on top of an earlier one not yet
// acknowledged), else the first visible one; null when none shows.
template<typename... Notice>
QWidget *frontNotice()
{
    const auto isNotice = [](QWidget *widget) {
        return widget && widget->isVisible() && (qobject_cast<Notice *>(widget) || ...);
    };
    if (QWidget *focused = keyboardWindow(); isNotice(focused))
        return focused;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (isNotice(top))
            return top;
    }
    return nullptr;
}

// The visible modal top-level widget that is a T: the one shown last, else
// any (a notice left open stands in front of dialogs opened after it). A
// dialog still inside its show handling (flagged visible, its window not yet
// shown: a listing read or a log loaded there) is not open yet; acted on
// there, a wait would hold its opening up.
template<typename T>
T *visibleModal()
{
    if (auto *widget = dynamic_cast<T *>(QApplication::activeModalWidget());
        widget && widget->isVisible())
        return widget;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *widget = dynamic_cast<T *>(top);
        if (widget && widget->isVisible() && widget->isModal() && widget->windowHandle() &&
            widget->windowHandle()->isVisible())
            return widget;
    }
    return nullptr;
}

// Calls action once on the first visible modal widget that is a T, polling
// every 10 ms for up to waitMs; the guard's end stops the polling. The bound
// is generous: on a loaded machine a window may take seconds to open its
// question, and an action given up on leaves the question open for good.
template<typename T>
void whenModal(QObject *guard, std::function<void(T *)> action, int waitMs = 60000)
{
    auto *timer = new QTimer(guard);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, action, waitMs] {
        T *widget = visibleModal<T>();
        if (widget || waited->elapsed() > waitMs) {
            timer->stop();
            timer->deleteLater();
            if (widget)
                action(widget);
        }
    });
    timer->start(10);
}

// The window system the tests run on: the offscreen platform, unless
// CORVANE_TEST_PLATFORM names another (xcb, on a display without a window
// manager such as Xvfb's). Before the QApplication is made.
void choosePlatform();

// True on a window system that stacks and activates real windows (xcb).
bool onWindowSystem();

template<typename TestClass>
int run(int argc, char **argv)
{
    choosePlatform();
    QApplication app(argc, argv);
    if (!prepare())
        return 1;
    TestClass test;
    // QtTest installs its own message handler when the run starts: ours goes
    // on top of it with the first event the tests process, and passes every
    // message on. (CTest also fails on these warnings in the output.)
    QTimer::singleShot(0, &watchPaintWarnings);
    const int failed = QTest::qExec(&test, argc, argv);
    return failed + paintWarnings();
}

} // namespace GuiTestSupport

#define CORVANE_GUI_TEST_MAIN(TestClass) \
    int main(int argc, char **argv) \
    { \
        return GuiTestSupport::run<TestClass>(argc, argv); \
    }
