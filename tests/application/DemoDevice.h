#pragma once

// The demonstration device in a test program: the whole application
// (emulator, data model, action handler, main window, remote server in its
// thread) brought up offscreen on a device root with a mounted card, the
// bundled font and recording stand-ins of the programs the server runs; the
// emulator fast (a 5 ms tick, short preparation), the server listening at once
// on a free port of the loopback address. The application is the
// QApplication, so a test program using it has its own main:
//
//     int main(int argc, char **argv) { return DemoDevice::run<Checks>(argc, argv, "shots"); }

#include "Application.h"
#include "DB.h"
#include "DataModell.h"
#include "DeviceGui.h"
#include "GuiTestSupport.h"
#include "IConfigBase.h"
#include "IGUI.h"
#include "LoopbackListen.h"
#include "MainWindowBase.h"
#include "NRPServer.h"
#include "NrpTestClient.h"
#include "TestDeviceRoot.h"
#include "TestResultDlg.h"
#include "TransferTestDataDlg.h"
#include "UpdatePackage.h"
#include "VanuButton.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QMutex>
#include <QScreen>
#include <QThreadPool>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace DemoDevice {

constexpr int kWaitMs = 60000;

struct Environment
{
    TestDeviceRoot *root = nullptr;
    Application *app = nullptr;
    QString shots; // where the screens are kept for review
};
inline Environment &env()
{
    static Environment environment;
    return environment;
}

inline DataModell *dm()
{
    return env().app->dataModel();
}

using devicestart::listenOnLoopback;

// What a signal of the data model carried, recorded as it is emitted: the
// data model announces in "DMThread", so the values are kept under a lock by
// a direct connection and read here. The connection is cut when the record
// goes, and the values are shared with the call, so that a call still
// running there as the record ends writes into storage still alive. (A
// queued connection to a receiver destroyed in this thread races with an
// emission there and can lose its slot object; a spy's list is not for two
// threads.)
template<typename T>
class DmSignalLog
{
public:
    // `take` turns the signal's arguments into the value kept.
    template<typename Signal, typename Take>
    DmSignalLog(Signal signal, Take take)
    {
        const std::shared_ptr<Shared> shared = m_shared;
        m_connection = QObject::connect(
                dm(), signal, dm(),
                [shared, take](auto... args) {
                    const T value = take(args...);
                    QMutexLocker lock(&shared->mutex);
                    shared->values << value;
                },
                Qt::DirectConnection);
    }
    ~DmSignalLog() { QObject::disconnect(m_connection); }
    DmSignalLog(const DmSignalLog &) = delete;
    DmSignalLog &operator=(const DmSignalLog &) = delete;

    QList<T> values() const
    {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->values;
    }
    int size() const { return values().size(); }
    bool contains(const T &value) const { return values().contains(value); }

private:
    struct Shared
    {
        QMutex mutex;
        QList<T> values;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QMetaObject::Connection m_connection;
};

// The states the data model enters, in order.
class DmStateLog : public DmSignalLog<eAppState>
{
public:
    DmStateLog()
        : DmSignalLog(&DataModell::appStateChanged, [](eAppState, eAppState now) { return now; })
    { }
    QString text() const
    {
        QStringList names;
        for (eAppState state : values())
            names << appStateName(int(state));
        return names.join(QLatin1Char(' '));
    }
};

// Waits until the screen has taken the state. The data model changes state in
// "DMThread"; the application hands each change on to the screen in the GUI
// thread, and a key pressed in between reaches the screen of the state before
// (side menus still closed at the end of a test, say). The application's copy
// is set as the screen is told; read here, between events, it names a state
// the screen has done with.
inline bool waitState(eAppState state, int timeoutMs = kWaitMs)
{
    const QByteArray what = "the screen's state is " + QByteArray::number(int(state));
    if (WaitFor::until(
                what.constData(), [state] { return env().app->appState() == state; }, timeoutMs))
        return true;
    qWarning("The screen's state is %d", int(env().app->appState()));
    return false;
}

// Keeps what the screen shows (the window given, else the main window) for
// review, as <name>.png in the program's screen folder.
inline void keepScreen(const QString &name, QWidget *window = nullptr)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!window)
        window = IGUI::instance()->mainWindow();
    if (!screen || !window || env().shots.isEmpty())
        return;
    // What changed last is painted now, not at the next turn of the loop:
    // the queued changes first, then the window at once.
    QCoreApplication::sendPostedEvents();
    window->repaint();
    screen->grabWindow(window->winId())
            .save(QDir(env().shots).filePath(name + QStringLiteral(".png")));
}

// The measurement files on the card, as paths below the measurement
// directory ("<day>/<name>").
inline QStringList cardFiles()
{
    const QString base = env().root->path(QStringLiteral("/mnt/mmc/measurements"));
    QStringList files;
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(base).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A test's result or its transfer dialog, shown.
inline bool isResultScreen(const QWidget *widget)
{
    return widget->isVisible() && (dynamic_cast<const TestResultDlg *>(widget) ||
                                   dynamic_cast<const TransferTestDataDlg *>(widget));
}

// The visible result or transfer dialog, or null.
inline QWidget *resultScreen()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (isResultScreen(widget))
            return widget;
    }
    return nullptr;
}

// The operator confirms a finished test at the device: Ok on the result
// dialog and then on the transfer dialog, until the device is idle. For the
// courses about the remote link and the HV unit: the push goes to the Ok
// button itself, whatever else stands in front (the knob's own way through
// these dialogs is tested by tst_keydriven and tst_keyhistory).
inline bool confirmResultAtTheDevice()
{
    return WaitFor::until(
            "the device idle after its result was confirmed",
            [] {
                if (dm()->getAppState() == eAppState::Idle)
                    return true;
                if (QWidget *dialog = resultScreen()) {
                    // The push lands on the dialog's Ok button, its first button.
                    QWidget *ok = dialog->findChildren<VanuButton *>().value(0);
                    QTest::keyClick(ok ? ok : dialog, Qt::Key_Return);
                }
                return false;
            },
            kWaitMs, [] { QTest::qWait(20); });
}

// The board the device starts on.
struct Board
{
    // A device from the factory has its serial number: no serial-number
    // question covers the screen. Without one, the boot loader gives none.
    bool serialNumber = true;
    // A stick mounted at /USB from the start (the start-up exports the
    // system log to it).
    bool usbStick = false;
    // The operating mode chosen at the previous run as the device keeps it
    // in its settings database on every choice ("<number>|<name>"; empty:
    // none): the start-up restores it, with its set-up.
    QString savedMode;
};

// The demonstration's device root: the watchdog, a mounted card, the serial
// number tool, the stand-ins of the server's programs and the bundled font
// (false without it), and the stick when the board has one.
inline bool prepareRoot(const TestDeviceRoot &root, const Board &board = Board())
{
    root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
    QByteArray mounts = "/dev/mmcblk0p1 /mnt/mmc vfat rw 0 0\n";
    if (board.usbStick) {
        root.mkdir(QStringLiteral("/sys/bus/usb/drivers/usb-storage/1-1:1.0"));
        root.mkdir(QStringLiteral("/USB"));
        mounts += "/dev/sda1 /USB vfat rw 0 0\n";
    }
    root.writeFile(QStringLiteral("/proc/mounts"), mounts);
    root.mkdir(QStringLiteral("/mnt/mmc/measurements"));
    root.writeScript(QStringLiteral("/usr/sbin/fw_printenv"),
                     board.serialNumber ? "#!/bin/sh\n[ \"$1\" = SerialNr ] && "
                                          "echo SerialNr=DEMO0000001 && exit 0\nexit 1\n"
                                        : "#!/bin/sh\nexit 1\n");
    NrpProgramStandIns::install(root);
    return GuiTestSupport::installFont(root.root());
}

// The demonstration's start-up: the emulator fast, the server listening at
// once on a free port of the loopback address.
inline Application::Options options(const Board &board = Board())
{
    Application::Options options;
    NRPServer::Options remote;
    remote.listenDelayMs = 0;
    remote.rebootDelayMs = 200;
    options.remote = remote;
    options.emulatorTiming.tickMs = 5;
    options.emulatorTiming.generatorsStartMs = 50;
    options.emulatorTiming.loadDetectionMs = 50;
    options.emulatorTiming.softStopMs = 50;
    options.createGui = createDeviceGui;
    options.onStep = listenOnLoopback;
    if (!board.savedMode.isEmpty()) {
        const QString mode = board.savedMode;
        options.onStep = [mode](int step) {
            listenOnLoopback(step);
            // Into the database the start-up opened (step 3), before the
            // mode is restored.
            if (step == 4 && !DB::instance()->setDefaultValue(QStringLiteral("General"),
                                                              QStringLiteral("LastOpMode"), mode))
                qFatal("The board's saved mode could not be kept");
        };
    }
    return options;
}

template<typename Checks>
int run(int argc, char **argv, const char *shotsFolder, const Board &board = Board())
{
    GuiTestSupport::choosePlatform();
    TestDeviceRoot root;
    if (!prepareRoot(root, board)) {
        std::fprintf(stderr, "FAIL: the bundled font is missing\n");
        return 1;
    }
    env().root = &root;
    env().shots = QDir::current().filePath(QString::fromLatin1(shotsFolder));
    QDir().mkpath(env().shots);

    int failures = 0;
    {
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application app(argc, argv, options(board));
        env().app = &app;

        Checks checks;
        failures = QTest::qExec(&checks, app.arguments());
        QThreadPool::globalInstance()->waitForDone();
        env().app = nullptr;
    }
    releaseDatabase();
    env().root = nullptr;
    return failures;
}

} // namespace DemoDevice
