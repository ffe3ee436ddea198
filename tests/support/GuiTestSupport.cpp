/*
 * Sets up the process for widget tests and then plays the operator, sending keys to whichever
 * widget has the focus. choosePlatform() has to run before the QApplication exists, prepare()
 * after it. The knob helpers build on settledFocus(), which lets pending events run before each
 * key, while pressKeyOn() acts at once. A message handler counts paint warnings in a shared
 * counter, which run() adds to the number of failed tests.
 */
#include "GuiTestSupport.h"

#include "FontSizes.h"
#include "GuiToolkit.h"
#include "LogCapture.h"
#include "NumberLocale.h"

#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

namespace {

// Atomic because Qt calls a message handler in the thread that logs the message.
std::atomic<int> s_paintWarnings {0};
QtMessageHandler s_previousHandler = nullptr;

void failOnPaintWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A counted message is still passed on below, so it also appears in the normal test output.
    if (message.contains(QLatin1String("QWidget::paintEngine")) ||
        message.contains(QLatin1String("QPainter::begin"))) {
        ++s_paintWarnings;
        // Written straight to stderr, so that the report does not go through the message handler
        // again.
        std::fprintf(stderr, "FAIL: painting outside a paint event: %s\n", qPrintable(message));
    }
    // The offscreen plugin's note on every window with size limits is noise.
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

} // namespace

namespace GuiTestSupport {

QString hostFontFile()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
}

bool installFont(const QString &deviceRoot)
{
    const QString fonts = deviceRoot + QStringLiteral("/usr/local/qtopia/lib/fonts");
    const QString target = fonts + QStringLiteral("/DejaVuSansMono-Bold.ttf");
    // QFile::copy() refuses to overwrite, so without this check a second call for the same root
    // would fail.
    if (QFile::exists(target))
        return true;
    return QDir().mkpath(fonts) && QFile::copy(hostFontFile(), target);
}

void choosePlatform()
{
    // A variable that is set but empty counts as unset. QT_QPA_PLATFORM from the environment is
    // overwritten either way.
    const QByteArray platform = qgetenv("CORVANE_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
}

bool onWindowSystem()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool prepare()
{
    // One device root for the whole program; test cases may set their own.
    static QTemporaryDir root;
    // The static directory is created by the first call and removed when the program exits.
    if (!root.isValid()) {
        std::fprintf(stderr, "FAIL: no temporary device root\n");
        return false;
    }
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    LogCapture::instance();
    // The copy comes first: when it fails, loading is not tried and both cases end in the same
    // message.
    if (!installFont(root.path()) || !GuiToolkit::loadApplicationFont()) {
        std::fprintf(stderr,
                     "FAIL: the bundled font %s is missing; install fonts-dejavu-core "
                     "(scripts/deps.sh does)\n",
                     qPrintable(hostFontFile()));
        return false;
    }
    GuiToolkit::init();
    FontSizes::init(640, 480);
    setDefaultNumberLocale(QLocale::c());
    watchPaintWarnings();
    return true;
}

void watchPaintWarnings()
{
    // Must not be called while this handler is already the installed one: it would be stored as
    // its own predecessor and call itself without end. Calling again after another handler has
    // taken over puts it back on top.
    s_previousHandler = qInstallMessageHandler(&failOnPaintWarnings);
}

int paintWarnings()
{
    return s_paintWarnings.load();
}

QImage screenOf(QWidget *window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
}

void sendAutoRepeat(QWidget *widget, int key)
{
    // Sends a press without a release, straight to the given widget whether or not it has the
    // focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(widget, &press);
}

namespace {

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("none");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char(' ') + widget->objectName();
    // The recursion ends after one level, as a window is its own window(). A QPushButton "ok" in a
    // QDialog "ask" gives "QPushButton ok in QDialog ask".
    if (widget->window() != widget)
        text += QStringLiteral(" in ") + describe(widget->window());
    return text;
}

// An operator's key comes after the screen has settled: what a shown or
// closed window posted (the keyboard's hand-over among them) has run.
QWidget *settledFocus()
{
    // The wait's result is dropped because the focus is read again afterwards; after ten seconds
    // without one the caller gets null.
    QCoreApplication::processEvents();
    (void)QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 10000);
    return QApplication::focusWidget();
}

} // namespace

bool pressKey(int key)
{
    QWidget *focus = settledFocus();
    if (!focus) {
        qWarning("No widget has the keyboard for key 0x%x", key);
        return false;
    }
    QTest::keyClick(focus, Qt::Key(key));
    return true;
}

bool pressKeyOn(QWidget *window, int key)
{
    QWidget *focus = QApplication::focusWidget();
    // Compares with the focus widget's top-level window, so passing a child widget gives false.
    if (!window || !focus || focus->window() != window)
        return false;
    QTest::keyClick(focus, Qt::Key(key));
    return true;
}

bool turnToRow(QAbstractItemView *view, int row)
{
    const int rows = view->model() ? view->model()->rowCount() : 0;
    // With 3 rows and none current (-1), reaching row 2 takes three presses and a fourth pass to
    // see it. The bound allows five passes, so a row that does not exist ends in the warning
    // below.
    for (int steps = 0; steps <= rows + 1; ++steps) {
        // Checked again on each pass, since a key may have moved the focus elsewhere.
        if (settledFocus() != view) {
            qWarning("The keyboard is on %s, not on the list",
                     qPrintable(describe(QApplication::focusWidget())));
            return false;
        }
        const int current = view->currentIndex().row();
        if (current == row)
            return true;
        pressKey(current < row ? Qt::Key_PageUp : Qt::Key_PageDown);
    }
    qWarning("Row %d never became current (at %d)", row, view->currentIndex().row());
    return false;
}

bool turnToWidget(QWidget *widget, int maxSteps)
{
    // The step count is tested first, so after the last press the loop ends without settling
    // again; the check below reads the focus once more to count that press.
    for (int steps = 0; steps < maxSteps && settledFocus() != widget; ++steps) {
        if (!pressKey(Qt::Key_PageUp))
            return false;
    }
    if (QApplication::focusWidget() == widget)
        return true;
    qWarning("The knob never reached %s (the keyboard is on %s)", qPrintable(describe(widget)),
             qPrintable(describe(QApplication::focusWidget())));
    return false;
}

bool showAndExpose(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

QWidget *keyboardWindow()
{
    QWindow *focus = QGuiApplication::focusWindow();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Without the test for null, a top-level widget that has no native window yet would match
        // when no window has the focus.
        if (focus && top->windowHandle() == focus)
            return top;
    }
    return nullptr;
}

} // namespace GuiTestSupport
