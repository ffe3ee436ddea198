// Start-up of the demonstration device program to its main screen: from the
// start of main to the main window's first paint once the device is Idle,
// the way the program's --exit-when-idle ends there. One start-up per run
// (the application is the process's QApplication); under callgrind the
// instructions of that stretch are the section "start-up to idle paint".
//
// CORVANE_BENCH_CONFIG_VALUES (default 0): the device root holds a
// configuration file of that many values (bench/BenchConfigFile.h) besides
// the device's own, which the start-up reads. scripts/bench.sh runs the
// start-up at several such lengths: the count at 0 values is the start-up's
// own part, the difference per added value what a larger configuration costs.
//
// CORVANE_BENCH_STICK=1: a USB stick is mounted from the start (its stand-in
// in the device root), as on a board started with a stick in; the stick's log
// export waits for the first Idle paint, so the stretch should cost the same
// with and without it.
//
// The fonts are the desktop's: Qt's default font through the machine's font
// configuration (the device's font is not in the device root). With
// CORVANE_BENCH_BOARD_FONTS=1 they are set up as on the board instead: the
// device's font in the device root's fonts directory and a font
// configuration that knows no other font, so neither the desktop's
// configuration nor its fonts are read.

#include "../BenchConfigFile.h"
#include "../BenchSection.h"
#include "DemoBench.h"

#include "Application.h"
#include "DataModell.h"
#include "GlobalInstances.h"
#include "GuiToolkit.h"
#include "IGUIBase.h"
#include "MainWindowBase.h"
#include "UpdatePackage.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QWidget *mainWindow()
{
    auto *gui = dynamic_cast<IGUIBase *>(getCoreGUI());
    return gui ? gui->mainWindowBase() : nullptr;
}

// Ends the measured stretch at the first paint in Idle.
class IdlePaint : public QObject
{
public:
    IdlePaint(Application *app, std::unique_ptr<BenchSection> section, const QElapsedTimer &clock)
        : m_app(app)
        , m_section(std::move(section))
        , m_clock(clock)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (m_firstPaintMs < 0)
                m_firstPaintMs = m_clock.nsecsElapsed() / 1e6;
            if (m_idleMs < 0 && m_app->appState() == eAppState::Idle) {
                m_idleMs = m_clock.nsecsElapsed() / 1e6;
                m_section.reset();
                QTimer::singleShot(0, m_app, &QCoreApplication::quit);
            }
        }
        return QObject::eventFilter(watched, event);
    }

    double firstPaintMs() const { return m_firstPaintMs; }
    double idleMs() const { return m_idleMs; }

private:
    Application *m_app;
    std::unique_ptr<BenchSection> m_section;
    const QElapsedTimer &m_clock;
    double m_firstPaintMs = -1;
    double m_idleMs = -1;
};

// The board's kind of font set-up (see the top of the file); false when the
// device's font could not be put in place.
bool prepareBoardFonts(const BenchDeviceRoot &root)
{
    const QString config = root.scratch() + QStringLiteral("/fonts.conf");
    writeBenchFile(config, QByteArray("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>") +
                                   root.scratch().toLocal8Bit() +
                                   "/fontcache</cachedir></fontconfig>\n");
    qputenv("FONTCONFIG_FILE", config.toLocal8Bit());
    QDir().mkpath(GuiToolkit::fontsDirectory());
    return QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"),
                       GuiToolkit::applicationFontFile());
}

} // namespace

int main(int argc, char **argv)
{
    BenchDeviceRoot root;
    if (!demobench::prepareDemoRun(root.path()))
        return 1;
    const bool boardFonts = qEnvironmentVariableIntValue("CORVANE_BENCH_BOARD_FONTS") != 0;
    const int configValues = benchSetting("CORVANE_BENCH_CONFIG_VALUES", 0);
    if (configValues > 0)
        writeBenchFile(root.path() + QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                       makeConfigFile(configValues));
    if (qEnvironmentVariableIntValue("CORVANE_BENCH_STICK") != 0) {
        QDir().mkpath(root.path() + QStringLiteral("/sys/bus/usb/drivers/usb-storage/1-1:1.0"));
        QDir().mkpath(root.path() + QStringLiteral("/USB"));
        writeBenchFile(root.path() + QStringLiteral("/proc/mounts"),
                       "/dev/mmcblk0p1 /mnt/mmc vfat rw,noatime 0 0\n"
                       "/dev/sda1 /USB vfat rw 0 0\n");
    }
    if (boardFonts && !prepareBoardFonts(root)) {
        std::fprintf(stderr, "the device's font could not be put in place\n");
        return 1;
    }

    // From here on is what the program does from the start of its main.
    QElapsedTimer clock;
    clock.start();
    auto section = std::make_unique<BenchSection>("start-up to idle paint", 1);
    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();

    double firstPaintMs = -1;
    double idleMs = -1;
    double shutdownMs = -1;
    {
        Application::Options options;
        options.onStep = demobench::listenOnLoopback;
        Application app(argc, argv, options);
        IdlePaint paints(&app, std::move(section), clock);
        QWidget *window = mainWindow();
        if (!window) {
            std::fprintf(stderr, "no main window\n");
            return 1;
        }
        window->installEventFilter(&paints);
        // Idle reached after the window's last paint: paint once more.
        QObject::connect(&app, &Application::postAppStateChanged, &app,
                         [](eAppState, eAppState now) {
                             if (now == eAppState::Idle) {
                                 if (QWidget *main = mainWindow())
                                     main->update();
                             }
                         });
        // A start-up that never reaches Idle still ends.
        QTimer::singleShot(demobench::kWaitMs, &app, &QCoreApplication::quit);
        app.exec();
        // CORVANE_BENCH_SCREEN=<file.png>: what the Idle screen showed, for
        // comparing the look before and after a change to the start-up.
        const QString screen = qEnvironmentVariable("CORVANE_BENCH_SCREEN");
        if (!screen.isEmpty() && !window->grab().save(screen))
            std::fprintf(stderr, "could not write %s\n", qPrintable(screen));
        firstPaintMs = paints.firstPaintMs();
        idleMs = paints.idleMs();
        clock.restart();
    }
    releaseDatabase();
    shutdownMs = clock.nsecsElapsed() / 1e6;

    std::printf("%-44s %10.1f ms (%d config values)\n",
                boardFonts ? "main to first paint in Idle, board's fonts"
                           : "main to first paint in Idle",
                idleMs, configValues);
    std::printf("%-44s %10.1f ms\n", "main to first paint", firstPaintMs);
    std::printf("%-44s %10.1f ms\n", "shutdown after it", shutdownMs);
    return idleMs < 0 ? 1 : 0;
}
