// The device program: the application on the device root named by
// DEVICE_ROOT (scripts/run.sh prepares one). Built with or without the
// demonstration emulator (CMake option CORVANE_EMULATION).
//
// Options:
//   --seconds N        end after N seconds through the normal shutdown
//   --exit-when-idle   end once the main window has been painted in Idle
//   --png FILE         write what the screen shows to FILE once a second
//   --remote-address A the address the remote-control server listens on for
//                      this run (the configuration's "NRPListenAddress" is
//                      neither read nor changed; default: every IPv4)
// Ctrl-C and SIGTERM end it through the normal shutdown. Exit code 3
// (Application::ExitHVStopUnconfirmed): the HV unit never confirmed the stop.
//
// Prints "first paint: <ms> ms", "idle: <ms> ms" (ms since the start of main)
// and "shutdown: <ms> ms".

#include "Application.h"
#include "DataModell.h"
#include "GlobalInstances.h"
#include "ProgramEnd.h"
#include "ProgramStop.h"
#include "IGUIBase.h"
#include "LoggingCtrl.h"
#include "MainWindowBase.h"
#include "UpdatePackage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QPixmap>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

QElapsedTimer s_sinceStart;

void printTime(const char *what, qint64 ms)
{
    std::printf("%s: %lld ms\n", what, static_cast<long long>(ms));
    std::fflush(stdout);
}

// Watches the main window's paints: the first one is reported, and with
// --exit-when-idle the run ends at the first paint once the device is Idle.
class PaintWatch : public QObject
{
public:
    PaintWatch(Application *app, bool exitWhenIdle)
        : m_app(app)
        , m_exitWhenIdle(exitWhenIdle)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (!m_painted) {
                m_painted = true;
                printTime("first paint", s_sinceStart.elapsed());
            }
            if (m_exitWhenIdle && !m_quitting && m_app->appState() == eAppState::Idle) {
                m_quitting = true;
                printTime("idle", s_sinceStart.elapsed());
                QTimer::singleShot(0, m_app,
                                   [] { ProgramEnd::quit(QStringLiteral("--exit-when-idle")); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Application *m_app;
    bool m_exitWhenIdle;
    bool m_painted = false;
    bool m_quitting = false;
};

QWidget *mainWindow()
{
    auto *gui = dynamic_cast<IGUIBase *>(getCoreGUI());
    return gui ? gui->mainWindowBase() : nullptr;
}

// The screen as a PNG, replaced whole each time (a viewer never sees half a file).
void writeScreen(const QString &path)
{
    QWidget *window = mainWindow();
    if (!window)
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (window->grab().save(&file, "PNG"))
        file.commit();
    else
        file.cancelWriting();
}

} // namespace

int main(int argc, char **argv)
{
    s_sinceStart.start();
    // Before anything else: a request that arrives during the start-up ends
    // the run once the event loop turns.
    ProgramStop::install();
    DataModell::registerMetaTypes();
    updatePackage::registerMetaType();

    // A program switch holds for this run only: the stored configuration
    // keeps its own listen address.
    Application::Options options;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--remote-address") {
            NRPServer::Options remote;
            remote.listenAddress = QString::fromLocal8Bit(argv[i + 1]);
            options.remote = remote;
        }
    }

    int rc = 0;
    QElapsedTimer shutdown;
    {
        Application app(argc, argv, options);

        const QStringList args = app.arguments();
        int seconds = 0;
        const int secondsIndex = args.indexOf(QStringLiteral("--seconds"));
        if (secondsIndex > 0 && secondsIndex + 1 < args.size())
            seconds = args.at(secondsIndex + 1).toInt();
        const bool exitWhenIdle = args.contains(QStringLiteral("--exit-when-idle"));
        QString pngPath;
        const int pngIndex = args.indexOf(QStringLiteral("--png"));
        if (pngIndex > 0 && pngIndex + 1 < args.size())
            pngPath = QFileInfo(args.at(pngIndex + 1)).absoluteFilePath();

        PaintWatch paints(&app, exitWhenIdle);
        if (QWidget *window = mainWindow())
            window->installEventFilter(&paints);
        // Idle reached after the window's last paint: paint once more.
        if (exitWhenIdle) {
            QObject::connect(&app, &Application::postAppStateChanged, &app,
                             [](eAppState, eAppState now) {
                                 if (now == eAppState::Idle) {
                                     if (QWidget *window = mainWindow())
                                         window->update();
                                 }
                             });
        }

        ProgramStop::watch(&app);
        if (seconds > 0)
            QTimer::singleShot(seconds * 1000, &app, [seconds] {
                ProgramEnd::quit(QStringLiteral("--seconds %1").arg(seconds));
            });

        QTimer screen;
        if (!pngPath.isEmpty()) {
            QObject::connect(&screen, &QTimer::timeout, &app, [pngPath] { writeScreen(pngPath); });
            screen.start(1000);
        }

        rc = app.exec();
        shutdown.start();
        // The end line names the code the process returns, known once the
        // HV unit's stop is confirmed or marked.
        rc = app.endRun(rc);
        getLoggingCtrl()->log(LL_Info, "INF", "Shutdown", -1, "corvane-vlf", "main");
    }
    releaseDatabase();
    printTime("shutdown", shutdown.elapsed());
    return Application::exitCode(rc);
}
