/*
 * Keeps the hardware watchdog fed through its device file and reports whether the last restart was
 * a watchdog reset. start opens the device and sets the active flag; from then on resetTimer must
 * be called regularly, as it sends the keep-alive and logs when calls come too far apart. The
 * descriptor is held in an atomic, with -1 meaning closed.
 */
#include "TWatchdog.h"

#include "BoardIoctl.h"
#include "DevicePath.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {
const char *const kClass = "TWatchdog";
const char *const kDevice = "/dev/watchdog";
} // namespace

TWatchdog::TWatchdog(QObject *parent)
    : QObject(parent)
    , m_clock(&monotonicMs)
{ }

TWatchdog::~TWatchdog()
{
    closeDevice();
}

void TWatchdog::setMonotonicClock(MonotonicClock clock)
{
    // An empty function restores the built-in clock, so resetTimer can call m_clock without a
    // check.
    m_clock = clock ? std::move(clock) : MonotonicClock(&monotonicMs);
}

bool TWatchdog::openDevice()
{
    if (m_fd.load() != -1)
        return true;

    const QByteArray path = QFile::encodeName(DevicePath::devicePath(QString::fromLatin1(kDevice)));
    const int fd = ::open(path.constData(), O_WRONLY);
    if (fd < 0) {
        logRecord(LL_Warning, "WARN", QStringLiteral("WD: open error"), -1, kClass, "openDevice");
        return false;
    }
    m_fd.store(fd);
    return true;
}

bool TWatchdog::closeDevice()
{
    // Taken in one exchange: two threads closing at once cannot both close
    // the descriptor (the second close could hit a descriptor reused meanwhile).
    const int fd = m_fd.exchange(-1);
    if (fd == -1)
        return true;
    // Nothing is written before the close: without the magic character the
    // driver keeps the hardware watchdog running, so a dying process still
    // ends in a reset.
    if (::close(fd) != 0) {
        logRecord(LL_Warning, "WARN", QStringLiteral("WD: close error"), -1, kClass, "closeDevice");
        return false;
    }
    return true;
}

bool TWatchdog::start(int timeout)
{
    if (!openDevice())
        return false;
    // -1 stands for keeping the timeout the driver already has, the only value accepted here.
    if (timeout != -1)
        return false; // changing the driver's timeout is not supported
    m_active.store(true);
    return true;
}

bool TWatchdog::isActive() const
{
    return m_active.load();
}

bool TWatchdog::resetTimer()
{
    const qint64 now = m_clock();
    // The first call sets the reference time, even while inactive, so that it measures 0 ms and
    // not the time since the clock's origin.
    if (m_lastKickMs < 0)
        m_lastKickMs = now;
    if (!m_active.load())
        return false;

    const qint64 elapsed = now - m_lastKickMs;
    // Lateness is only logged; the keep-alive is still sent below.
    if (elapsed > LateKeepAliveMs) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Watchdog has not been handled for more than %1 ms!").arg(elapsed),
                  -1, kClass, "resetTimer");
    }
    m_lastKickMs = now;
    return BoardIoctl::request(m_fd.load(), RequestKeepAlive, nullptr) >= 0;
}

int TWatchdog::getTimeout()
{
    int seconds = 0;
    if (BoardIoctl::request(m_fd.load(), RequestGetTimeout, &seconds) < 0)
        return -1;
    return seconds;
}

int TWatchdog::setTimeout(int seconds)
{
    int value = seconds;
    if (BoardIoctl::request(m_fd.load(), RequestSetTimeout, &value) < 0)
        return -1;
    // Returns what the request left in value, as the driver may settle on a timeout other than the
    // one asked for.
    return value;
}

// Asks the driver first and the crash counter second, and emits the signal at most once per call.
void TWatchdog::checkResetType()
{
    int status = 0;
    if (BoardIoctl::request(m_fd.load(), RequestGetBootStatus, &status) < 0) {
        logRecord(LL_Debug, "DBG", QStringLiteral("WD: Unable to read reset type"), -1, kClass,
                  "checkResetType");
        // A failed request counts as no status, which leaves the decision to the crash counter.
        status = 0;
    }
    if (status == WatchdogResetStatus) {
        emit watchdogResetOccured();
        return;
    }
    if (crashCount() >= 1)
        emit watchdogResetOccured();
}

// Reads the counter from the process environment. "2" gives 2 and "0" gives 0, while an unset,
// non-numeric or negative value gives -1, so checkResetType treats it as no crash.
int TWatchdog::crashCount()
{
    const QByteArray text = qgetenv("CRASHCOUNT");
    if (text.isEmpty())
        return -1;
    bool ok = false;
    const int count = text.toInt(&ok, 10);
    if (!ok || count < 0)
        return -1;
    return count;
}
