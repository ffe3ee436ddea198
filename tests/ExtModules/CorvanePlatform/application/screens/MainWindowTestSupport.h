#pragma once

// The frame in its tests: a window derived from MainWindowBase with a layout
// of its own (as the device's window installs one), the facade that holds it,
// and a translator that makes the (context, key) and arguments of a message
// visible in its shown text.

#include "IGUIBase.h"
#include "JogDial.h"
#include "MainWindowBase.h"

#include <QApplication>
#include <QBoxLayout>
#include <QTranslator>

namespace FrameTest {

constexpr int kMargin = 6;
constexpr int kSpacing = 4;

// The jog dial at the bottom right below a stretch; margins 6, spacing 4.
class LayoutWindow : public MainWindowBase
{
public:
    explicit LayoutWindow(bool withLayout = true)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        move(0, 0);
        if (!withLayout)
            return;
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        column->setSpacing(kSpacing);
        column->addStretch(1);
        column->addWidget(jogDial(), 0, Qt::AlignRight);
    }
};

class TestGUI : public IGUIBase
{
public:
    MainWindowBase *mainWindow() const override { return mainWindowBase(); }
};

// The facade registered with its window for the fixture's lifetime.
struct Fixture
{
    explicit Fixture(bool withLayout = true)
    {
        gui = new TestGUI;
        window = new LayoutWindow(withLayout);
        gui->setMainWindow(window);
        setGUI(gui);
    }
    ~Fixture()
    {
        // Destroys the facade and, with it, the window.
        deleteGUI();
    }
    TestGUI *gui = nullptr;
    LayoutWindow *window = nullptr;
};

// "<context>/<key>" for every text; "%1" appended for the keys that carry an
// argument, so that the argument shows.
class KeyTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        const QString text =
                QString::fromUtf8(context) + QLatin1Char('/') + QString::fromUtf8(source);
        return qstrcmp(source, "AliveCheckFailed") == 0 ? text + QStringLiteral(" %1") : text;
    }
    bool isEmpty() const override { return false; }
};

struct Translation
{
    Translation() { QCoreApplication::installTranslator(&translator); }
    ~Translation() { QCoreApplication::removeTranslator(&translator); }
    KeyTranslator translator;
};

} // namespace FrameTest
