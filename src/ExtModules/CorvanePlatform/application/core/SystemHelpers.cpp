#include "SystemHelpers.h"

#include "ProgramEnd.h"

#include "DevicePath.h"
#include "GlobalInstances.h"
#include "ICoreGUI.h"
#include "Logging.h"
#include "MessageCategories.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// CRC-16/ARC: reflected polynomial 0xA001 (0x8005 bit-reversed). Entry i is
// the register after shifting the byte i through eight rounds from zero.
// clang-format off
const quint16 kCrc16Table[256] = {
    0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
    0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440,
    0xCC01, 0x0CC0, 0x0D80, 0xCD41, 0x0F00, 0xCFC1, 0xCE81, 0x0E40,
    0x0A00, 0xCAC1, 0xCB81, 0x0B40, 0xC901, 0x09C0, 0x0880, 0xC841,
    0xD801, 0x18C0, 0x1980, 0xD941, 0x1B00, 0xDBC1, 0xDA81, 0x1A40,
    0x1E00, 0xDEC1, 0xDF81, 0x1F40, 0xDD01, 0x1DC0, 0x1C80, 0xDC41,
    0x1400, 0xD4C1, 0xD581, 0x1540, 0xD701, 0x17C0, 0x1680, 0xD641,
    0xD201, 0x12C0, 0x1380, 0xD341, 0x1100, 0xD1C1, 0xD081, 0x1040,
    0xF001, 0x30C0, 0x3180, 0xF141, 0x3300, 0xF3C1, 0xF281, 0x3240,
    0x3600, 0xF6C1, 0xF781, 0x3740, 0xF501, 0x35C0, 0x3480, 0xF441,
    0x3C00, 0xFCC1, 0xFD81, 0x3D40, 0xFF01, 0x3FC0, 0x3E80, 0xFE41,
    0xFA01, 0x3AC0, 0x3B80, 0xFB41, 0x3900, 0xF9C1, 0xF881, 0x3840,
    0x2800, 0xE8C1, 0xE981, 0x2940, 0xEB01, 0x2BC0, 0x2A80, 0xEA41,
    0xEE01, 0x2EC0, 0x2F80, 0xEF41, 0x2D00, 0xEDC1, 0xEC81, 0x2C40,
    0xE401, 0x24C0, 0x2580, 0xE541, 0x2700, 0xE7C1, 0xE681, 0x2640,
    0x2200, 0xE2C1, 0xE381, 0x2340, 0xE101, 0x21C0, 0x2080, 0xE041,
    0xA001, 0x60C0, 0x6180, 0xA141, 0x6300, 0xA3C1, 0xA281, 0x6240,
    0x6600, 0xA6C1, 0xA781, 0x6740, 0xA501, 0x65C0, 0x6480, 0xA441,
    0x6C00, 0xACC1, 0xAD81, 0x6D40, 0xAF01, 0x6FC0, 0x6E80, 0xAE41,
    0xAA01, 0x6AC0, 0x6B80, 0xAB41, 0x6900, 0xA9C1, 0xA881, 0x6840,
    0x7800, 0xB8C1, 0xB981, 0x7940, 0xBB01, 0x7BC0, 0x7A80, 0xBA41,
    0xBE01, 0x7EC0, 0x7F80, 0xBF41, 0x7D00, 0xBDC1, 0xBC81, 0x7C40,
    0xB401, 0x74C0, 0x7580, 0xB541, 0x7700, 0xB7C1, 0xB681, 0x7640,
    0x7200, 0xB2C1, 0xB381, 0x7340, 0xB101, 0x71C0, 0x7080, 0xB041,
    0x5000, 0x90C1, 0x9181, 0x5140, 0x9301, 0x53C0, 0x5280, 0x9241,
    0x9601, 0x56C0, 0x5780, 0x9741, 0x5500, 0x95C1, 0x9481, 0x5440,
    0x9C01, 0x5CC0, 0x5D80, 0x9D41, 0x5F00, 0x9FC1, 0x9E81, 0x5E40,
    0x5A00, 0x9AC1, 0x9B81, 0x5B40, 0x9901, 0x59C0, 0x5880, 0x9841,
    0x8801, 0x48C0, 0x4980, 0x8941, 0x4B00, 0x8BC1, 0x8A81, 0x4A40,
    0x4E00, 0x8EC1, 0x8F81, 0x4F40, 0x8D01, 0x4DC0, 0x4C80, 0x8C41,
    0x4400, 0x84C1, 0x8581, 0x4540, 0x8701, 0x47C0, 0x4680, 0x8641,
    0x8201, 0x42C0, 0x4380, 0x8341, 0x4100, 0x81C1, 0x8081, 0x4040,
};
// clang-format on

// The file checksum reads in large blocks: the event loop still runs
// between two of them, and the checksum itself is zlib's.
const int kFileCrcBlock = 64 * 1024;

// Board directories that hold the stand-ins of the board's programs below a
// device root, in search order.
const char *const kStandInDirs[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

// Tools that behave the same on the host, so a desktop run may use the
// host's copy when the device root has no stand-in.
const char *const kHostTools[] = {"tar", "cp", "rm", "df"};

// The only places whose contents may be removed recursively.
const char *const kRemovableRoots[] = {"/appdata", "/tmp", "/USB", "/mnt/mmc"};

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool isHostTool(const QString &name)
{
    for (const char *tool : kHostTools) {
        if (name == QLatin1String(tool))
            return true;
    }
    return false;
}

bool hasDotDotComponent(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// True when path lies strictly below root (both absolute, cleaned).
bool isStrictlyBelow(const QString &path, const QString &root)
{
    return !root.isEmpty() && path.startsWith(root + QLatin1Char('/')) &&
           path.size() > root.size() + 1;
}

} // namespace

struct timeval *getTimeOfDay(struct timeval *tv)
{
    if (!tv)
        return tv;
    if (gettimeofday(tv, nullptr) != 0) {
        tv->tv_sec = 0;
        tv->tv_usec = 0;
    }
    return tv;
}

void fillRtcTime(const QDateTime &dateTime, struct rtc_time *rtc)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    rtc->tm_sec = time.second();
    rtc->tm_min = time.minute();
    rtc->tm_hour = time.hour();
    rtc->tm_mday = date.day();
    rtc->tm_mon = date.month() - 1;
    rtc->tm_year = date.year() - 1900;
    rtc->tm_wday = date.dayOfWeek() % 7; // Qt counts Monday 1 to Sunday 7
    rtc->tm_yday = date.dayOfYear() - 1;
    rtc->tm_isdst = 0;
}

bool isSettableClockTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return false;
    const int year = dateTime.date().year();
    if (year < ClockMinYear || year > ClockMaxYear)
        return false;
    // The board's time_t may be 32 bits wide.
    const qint64 seconds = dateTime.toSecsSinceEpoch();
    return qint64(static_cast<time_t>(seconds)) == seconds;
}

bool setSystemTime(const QDateTime &dateTime, int rtcIsDst)
{
    if (!isSettableClockTime(dateTime)) {
        logError(QStringLiteral("SystemHelpers"), QStringLiteral("setSystemTime"),
                 QStringLiteral("No time of the clock's range: %1")
                         .arg(dateTime.toString(Qt::ISODate)));
        return false;
    }
    // A desktop or test run under a device root must never move the host's
    // clock: only the board sets its system clock. A clock that cannot be
    // set is reported, and the real-time clock is left alone then.
    const bool systemClock = !DevicePath::hasRoot();
    timeval before;
    struct timezone zone;
    std::memset(&before, 0, sizeof before);
    std::memset(&zone, 0, sizeof zone);
    if (systemClock) {
        if (gettimeofday(&before, &zone) != 0) {
            qWarning("Getting system time failed");
            return false;
        }
        struct timeval wanted;
        wanted.tv_sec = static_cast<time_t>(dateTime.toSecsSinceEpoch());
        wanted.tv_usec = static_cast<suseconds_t>(dateTime.time().msec()) * 1000;
        if (settimeofday(&wanted, &zone) != 0) {
            qWarning("Setting system time failed");
            return false;
        }
    }
    QElapsedTimer sinceSet;
    sinceSet.start();

    struct rtc_time rtc;
    fillRtcTime(dateTime, &rtc);
    rtc.tm_isdst = rtcIsDst;
    const QByteArray device = QFile::encodeName(DevicePath::devicePath(QStringLiteral("/dev/rtc")));
    const int fd = ::open(device.constData(), O_RDWR | O_CLOEXEC);
    int rc = -1;
    if (fd >= 0) {
        rc = ::ioctl(fd, RTC_SET_TIME, &rtc);
        ::close(fd);
    }
    if (rc == 0)
        return true;
    if (fd < 0)
        qWarning("Open /dev/rtc failed");
    else
        logError(QStringLiteral("SystemHelpers"), QStringLiteral("setSystemTime"),
                 QStringLiteral("Setting the real-time clock failed"));
    if (systemClock) {
        // Both clocks keep telling the same time: the system clock goes back.
        const qint64 elapsedUs = sinceSet.nsecsElapsed() / 1000;
        struct timeval back = before;
        back.tv_sec += static_cast<time_t>(elapsedUs / 1000000);
        back.tv_usec += static_cast<suseconds_t>(elapsedUs % 1000000);
        if (back.tv_usec >= 1000000) {
            back.tv_usec -= 1000000;
            ++back.tv_sec;
        }
        settimeofday(&back, &zone);
    }
    return false;
}

int readRtcDstFlag()
{
    const QByteArray device = QFile::encodeName(DevicePath::devicePath(QStringLiteral("/dev/rtc")));
    const int fd = ::open(device.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct rtc_time rtc;
    std::memset(&rtc, 0, sizeof rtc);
    const int rc = ::ioctl(fd, RTC_RD_TIME, &rtc);
    ::close(fd);
    return rc == 0 ? rtc.tm_isdst : 0;
}

unsigned long currentThreadId()
{
    return static_cast<unsigned long>(pthread_self());
}

int currentProcessId()
{
    return static_cast<int>(getpid());
}

int sleepMs(unsigned int ms)
{
    struct timespec request;
    request.tv_sec = static_cast<time_t>(ms / 1000);
    request.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return nanosleep(&request, nullptr);
}

void threadSleepMs(unsigned long ms)
{
    QThread::msleep(ms);
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec(QEventLoop::AllEvents);
}

void waitSec(int seconds)
{
    waitMs(seconds * 1000);
}

int closeDescriptor(int fd)
{
    if (fd == -1)
        return -1;
    return ::close(fd);
}

int sendSocketMessage(int fd, const struct msghdr *message, int flags)
{
    return static_cast<int>(::sendmsg(fd, message, flags));
}

bool flushAndSync(QFile &file)
{
    if (!file.flush())
        return false;
    return ::fsync(file.handle()) == 0;
}

void syncFileSystems()
{
    ::sync();
}

bool copyFile(const QString &source, const QString &destination)
{
    if (!QFileInfo::exists(source))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = in.readAll();
    const bool readOk = in.error() == QFileDevice::NoError;
    in.close();
    if (!readOk)
        return false;

    // QSaveFile writes a temporary file beside the destination and renames
    // it into place on commit, so a short write never leaves a truncated
    // configuration file behind.
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(data) != data.size())
        return false; // the destructor discards the temporary file
    return out.commit();
}

bool makePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.isDir();
    return QDir().mkpath(path);
}

bool removeRecursively(const QString &path)
{
    const LogContext log {"SystemHelpers", "removeRecursively"};
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || hasDotDotComponent(path)) {
        log.logWarning(QStringLiteral("Refused to remove \"%1\"").arg(path));
        return false;
    }
    const QString target = QDir::cleanPath(DevicePath::devicePath(path));

    // The target must lie below one of the removable roots, both as written
    // and once symbolic links in its parent directories are resolved.
    const QString parent = QFileInfo(target).absolutePath();
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    bool allowed = false;
    for (const char *board : kRemovableRoots) {
        const QString root = QDir::cleanPath(DevicePath::devicePath(QString::fromLatin1(board)));
        if (!isStrictlyBelow(target, root))
            continue;
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (canonicalParent.isEmpty() || canonicalParent == canonicalRoot ||
            isStrictlyBelow(canonicalParent, canonicalRoot)) {
            allowed = true;
            break;
        }
    }
    if (!allowed) {
        log.logWarning(QStringLiteral("Refused to remove \"%1\"").arg(path));
        return false;
    }

    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return true;

    const bool ran = executeCommand(QStringLiteral("rm"), {QStringLiteral("-rf"), target});
    const QFileInfo after(target);
    const bool gone = !after.exists() && !after.isSymLink();
    if (!ran || !gone)
        log.logWarning(QStringLiteral("Removing \"%1\" failed").arg(path));
    return gone;
}

unsigned crc16Update(unsigned crc, const char *data, int length)
{
    for (int i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        crc = kCrc16Table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

unsigned crc32Update(const char *data, int length, unsigned crc)
{
    // The device's CRC-32 runs the reflected 0xEDB88320 register without
    // zlib's inversion before and after: it is the complement of zlib's
    // checksum continued from the complement of the register.
    if (length <= 0)
        return crc;
    const uLong zlibCrc = ::crc32(~crc & 0xFFFFFFFFu, reinterpret_cast<const Bytef *>(data),
                                  static_cast<uInt>(length));
    return static_cast<unsigned>(~zlibCrc & 0xFFFFFFFFu);
}

bool parseChecksumText(const QByteArray &content, ChecksumTextForm form, quint32 *value)
{
    if (content.size() > 64)
        return false;
    QByteArray text = content;
    if (form == ChecksumTextForm::FirstLine) {
        const int end = text.indexOf('\n');
        if (end >= 0)
            text.truncate(end);
        text = text.trimmed();
        if (text.startsWith("0x") || text.startsWith("0X"))
            text.remove(0, 2);
    } else {
        text = text.trimmed();
    }
    if (text.isEmpty() || text.size() > 8)
        return false;
    for (const char c : qAsConst(text)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    bool ok = false;
    const uint number = text.toUInt(&ok, 16);
    if (ok && value)
        *value = number;
    return ok;
}

int calcFileCrc32(const char *fileName, unsigned *result)
{
    unsigned crc = 0;
    if (result)
        *result = 0;
    QFile file(QFile::decodeName(fileName ? fileName : ""));
    if (!file.open(QIODevice::ReadOnly))
        return 1;

    QByteArray block(kFileCrcBlock, Qt::Uninitialized);
    char *buffer = block.data();
    for (;;) {
        const qint64 got = file.read(buffer, kFileCrcBlock);
        if (got < 0) {
            // A checksum over part of an image must never pass for the
            // checksum of the image.
            file.close();
            return 2;
        }
        crc = crc32Update(buffer, static_cast<int>(got), crc);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (got != kFileCrcBlock)
            break;
    }
    file.close();
    if (result)
        *result = crc;
    return 0;
}

unsigned fileCrc32(const char *fileName)
{
    unsigned crc = 0;
    if (calcFileCrc32(fileName, &crc) != 0)
        return 0;
    return crc;
}

QString resolveCommand(const QString &program)
{
    if (program.isEmpty())
        return QString();
    if (!DevicePath::hasRoot())
        return program;

    if (program.startsWith(QLatin1Char('/'))) {
        const QString standIn = DevicePath::devicePath(program);
        if (isExecutableFile(standIn))
            return standIn;
    } else if (!program.contains(QLatin1Char('/'))) {
        for (const char *dir : kStandInDirs) {
            const QString standIn =
                    DevicePath::devicePath(QString::fromLatin1(dir)) + QLatin1Char('/') + program;
            if (isExecutableFile(standIn))
                return standIn;
        }
    } else {
        return QString(); // a relative path would name a host program
    }

    const QString name = QFileInfo(program).fileName();
    if (isHostTool(name))
        return QStandardPaths::findExecutable(name);
    return QString();
}

bool executeCommand(const QString &program, const QStringList &arguments, int startWaitMs)
{
    const QString resolved = resolveCommand(program);
    if (resolved.isEmpty()) {
        LogContext {"SystemHelpers", "executeCommand"}.logWarning(
                QStringLiteral("No program \"%1\" to run below the device root").arg(program));
        return false;
    }

    QProcess process;
    process.start(resolved, arguments, QIODevice::ReadWrite);
    // A loaded board may confirm a start later than the first wait. Giving up
    // then would kill a program that is already at work (a flash write cut
    // short) and report a failure that was none; a program that cannot start
    // fails at once, so the start is waited for as long as it takes.
    if (!process.waitForStarted(startWaitMs) && process.state() == QProcess::NotRunning)
        return false;
    if (!process.waitForFinished(100)) {
        // Ends at the program's end, not at the next poll after it.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::stateChanged, &loop,
                         [&loop](QProcess::ProcessState state) {
                             if (state == QProcess::NotRunning)
                                 loop.quit();
                         });
        while (process.state() != QProcess::NotRunning)
            loop.exec(QEventLoop::AllEvents);
    }
    return process.error() != QProcess::FailedToStart &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

namespace {
std::atomic<bool> s_installAwaitingReboot {false};
} // namespace

void noteInstallAwaitingReboot(const QString &what)
{
    if (s_installAwaitingReboot.exchange(true))
        return;
    logRecord(LL_Warning, "WARN",
              QStringLiteral("%1 waits for the reboot: no test starts until the device has "
                             "started again")
                      .arg(what),
              -1, "SystemHelpers", "noteInstallAwaitingReboot");
}

bool isInstallAwaitingReboot()
{
    return s_installAwaitingReboot.load();
}

void clearInstallAwaitingReboot()
{
    s_installAwaitingReboot = false;
}

void rebootSystem(bool silent, const QString &reason)
{
    ProgramEnd::noteReboot(reason);
    if (!silent) {
        if (ICoreGUI *gui = getCoreGUI()) {
            gui->showMessageDlg(MC_Waiting, QStringLiteral("UpdateManager"),
                                QStringLiteral("StandbyWhileRebooting"), false, false, nullptr);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Under a device root only a stand-in "reboot" can run (see
    // resolveCommand), so a desktop or test run never restarts the host.
    executeCommand(QStringLiteral("reboot"), QStringList());
}
