#include "CheckAppState.h"

#include "DataModelBase.h"
#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "ICoreGUI.h"
#include "IToolkitGUI.h"
#include "KeyboardFocus.h"
#include "LoggingCtrl.h"
#include "MessageCategories.h"
#include "NumberHelpers.h"
#include "SystemHelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// The largest configuration file an install takes (the configuration
// manager's import bound): a longer file was never restored.
constexpr qint64 kMaxBackupBytes = 1024 * 1024;

// The self-pipe of SIGUSR1: made once per process, never closed (a signal
// may arrive at any time). The handler writes one byte per request while a
// checker exists; requests without a checker are dropped.
int s_signalPipe[2] = {-1, -1};
std::atomic<int> s_checkers {0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

extern "C" void onScreenshotSignal(int)
{
    if (s_checkers.load() <= 0 || s_signalPipe[1] < 0)
        return;
    const int saved = errno;
    const char request = 1;
    // A full pipe drops the request; nothing else may block here.
    [[maybe_unused]] const ssize_t n = ::write(s_signalPipe[1], &request, 1);
    errno = saved;
}

bool installSignalPipe()
{
    if (s_signalPipe[0] >= 0)
        return true;
    if (::pipe2(s_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        s_signalPipe[0] = s_signalPipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onScreenshotSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGUSR1, &action, nullptr) == 0;
}

// An application-modal window other than a notice is open: a dialog that
// holds the whole panel until the operator answers (the phase selection, a
// menu, a value editor). Notices (the message list, a message) wait for
// nothing, and the export's own stand beside them; so does a window-modal
// prompt opened without a wait of its own (the serial number's), over which
// the export's notice stands and after which the prompt has the knob again.
bool dialogWaits()
{
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowModality() == Qt::ApplicationModal &&
            !KeyboardFocus::isNotice(top))
            return true;
    }
    return false;
}

void logLine(int level, const char *name, const QString &text, const char *method)
{
    if (LoggingCtrl *log = getLoggingCtrl())
        log->log(level, name, text.toLocal8Bit().constData(), -1, "CheckAppState", method);
}

} // namespace

CheckAppState::CheckAppState(QObject *parent)
    : QObject(parent)
{
    if (installSignalPipe()) {
        m_signalNotifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this,
                &CheckAppState::readSignalPipe);
        s_checkers.fetch_add(1);
    } else {
        logLine(LL_Error, "ERR", QStringLiteral("SIGUSR1 screenshots unavailable: no signal pipe"),
                "CheckAppState");
    }

    m_startTime = now();

    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &CheckAppState::checkUSBState);
    m_pollTimer->start(PollIntervalMs);

    // Created with its default when missing; read here for that only.
    if (IConfigBase *config = getConfig()) {
        bool stealthBoot = false;
        config->getBoolDefault(nullptr, QStringLiteral("/General/StealthBoot"), stealthBoot);
    }
}

CheckAppState::~CheckAppState()
{
    if (m_signalNotifier) {
        s_checkers.fetch_sub(1);
        // Requests of this checker's lifetime go with it.
        char buffer[64];
        while (::read(s_signalPipe[0], buffer, sizeof buffer) > 0) { }
    }
}

void CheckAppState::setPollInterval(int ms)
{
    m_pollTimer->start(ms);
}

void CheckAppState::setClock(std::function<QDateTime()> clock)
{
    m_now = std::move(clock);
    m_startTime = now();
}

QDateTime CheckAppState::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

void CheckAppState::setEnabled(bool enable)
{
    if (enable == m_enabled)
        return;
    m_enabled = enable;
    if (enable) {
        updateUSBState();
    } else if (DataModelBase *model = getDataModel()) {
        model->setUSBState(USB_None);
    }
}

void CheckAppState::checkUSBState()
{
    if (m_enabled)
        updateUSBState();
}

QString CheckAppState::backupFilePath()
{
    return GlobalFuncs::findConfigBackup();
}

void CheckAppState::reportUnrestoredBackup(int usbState)
{
    if (m_unrestoredChecked || usbState != USB_Mounted)
        return;
    // Decided once, at the first look at a mounted stick after the start
    // window: a backup that turns up later was written by this run (an
    // update saves the configuration there before it installs), not left
    // over from the start.
    m_unrestoredChecked = true;
    const QString backup = backupFilePath();
    if (backup.isEmpty())
        return;
    // One restored that could not be taken from the stick is no news: the
    // restore said so when it installed it, or found it installed.
    QFile file(backup);
    if (file.open(QIODevice::ReadOnly) &&
        GlobalFuncs::isConfigBackupTaken(file.read(kMaxBackupBytes + 1)))
        return;
    const QString text = QStringLiteral("Configuration backup %1 on the USB stick was not "
                                        "restored at the start")
                                 .arg(DevicePath::boardText(backup));
    logLine(LL_Warning, "WARN", text, "updateUSBState");
    if (LoggingCtrl *log = getLoggingCtrl())
        log->logService(text.toUtf8().constData());
}

void CheckAppState::updateUSBState()
{
    const eUSBState state = usbStickState();
    if (DataModelBase *model = getDataModel())
        model->setUSBState(state);

    if (m_startWindowOver) {
        reportUnrestoredBackup(state);
        runWantedExport(state);
        return;
    }
    if (m_startTime.secsTo(now()) > StartWindowSeconds) {
        m_startWindowOver = true;
        reportUnrestoredBackup(state);
        runWantedExport(state);
        return;
    }
    if (state != USB_Mounted)
        return;
    if (!m_logExportDone) {
        m_logExportDone = true;
        m_logExportWanted = true;
    }
    runWantedExport(state);
    if (!m_configImportDone) {
        m_configImportDone = true;
        // A directory under the backup's name is no backup.
        const QString backup = backupFilePath();
        if (!backup.isEmpty())
            emit importConfig(QFileInfo(backup).fileName(), true);
    }
}

void CheckAppState::runWantedExport(int usbState)
{
    if (!m_logExportWanted || !m_screenUp)
        return;
    // A dialog waits for the operator: a later poll finds the screen free.
    // A stick pulled meanwhile gets no export then.
    if (usbState == USB_Mounted && dialogWaits())
        return;
    // A stick pulled before the screen came up gets no export (and no
    // request to put one in).
    m_logExportWanted = false;
    if (usbState == USB_Mounted)
        emit exportLogFiles(false);
}

void CheckAppState::setScreenUp()
{
    if (m_screenUp)
        return;
    m_screenUp = true;
    // At the next turn of the loop, not inside the paint that reported it.
    if (m_logExportWanted)
        QTimer::singleShot(0, this, [this] {
            if (m_enabled)
                updateUSBState();
        });
}

void CheckAppState::doScreenShot()
{
    takeScreenshot(0);
}

void CheckAppState::readSignalPipe()
{
    char buffer[64];
    ssize_t n = 0;
    int requests = 0;
    while ((n = ::read(s_signalPipe[0], buffer, sizeof buffer)) > 0)
        requests += int(n);
    for (int i = 0; i < requests; ++i)
        takeScreenshot(SIGUSR1);
}

QString CheckAppState::screenshotFileName(const QTime &time)
{
    return QStringLiteral("%1/Screenshot_%2_%3.png")
            .arg(GlobalFuncs::getPath(GlobalFuncs::PT_Screenshots), GlobalFuncs::getSystemName(),
                 time.toString(QStringLiteral("hhmmss")));
}

QString CheckAppState::takeScreenshot(int signalNumber)
{
    Q_UNUSED(signalNumber)
    // The main window's rectangle: the whole display on the device.
    QRect area(0, 0, kScreenWidth, kScreenHeight);
    if (auto *toolkit = dynamic_cast<IToolkitGUI *>(getCoreGUI()))
        area.moveTopLeft(toolkit->mainWindowRect().topLeft());
    QPixmap pixmap;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        pixmap = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());

    const QString fileName = screenshotFileName(now().time());
    bool saved = false;
    QString reason;
    // Without a mounted stick the mount point is a folder of the internal
    // file system: nothing is written there.
    if (usbStickState() != USB_Mounted) {
        reason = QStringLiteral("no USB stick mounted");
    } else if (pixmap.isNull()) {
        reason = QStringLiteral("the screen could not be grabbed");
    } else if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) {
        reason = QStringLiteral("the screenshots directory cannot be made");
    } else {
        QSaveFile file(fileName);
        saved = file.open(QIODevice::WriteOnly) && pixmap.save(&file, "PNG") && file.commit();
        if (!saved)
            reason = file.errorString();
    }

    // The board's path: a desktop run's device root is no part of it.
    const QString shownName = DevicePath::boardPath(fileName);
    const QString text =
            saved ? QStringLiteral("Screenshot has been saved to %1").arg(shownName)
                  : QStringLiteral("Error: Unable to save screenshot under %1").arg(shownName);
    if (saved) {
        logLine(LL_Info, "INF", text, "takeScreenshot");
        syncFileSystems();
    } else {
        logLine(LL_Error, "ERR", text + QStringLiteral(" (") + reason + QLatin1Char(')'),
                "takeScreenshot");
    }
    if (ICoreGUI *gui = getCoreGUI())
        gui->showMessageDlg(saved ? MC_Info : MC_Error, QString(), text, false, true, nullptr);
    emit screenshotFinished(fileName, saved);
    return saved ? fileName : QString();
}
