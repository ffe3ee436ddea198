#include "TSerial.h"

#include "DevicePath.h"
#include "Logging.h"
#include "SystemHelpers.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char *const kClass = "TSerial";

void logDbg(const char *method, const QString &text)
{
    logRecord(LL_Debug, "DBG", text, -1, kClass, method);
}

// Blocks the calling thread; events do not run.
void blockingPause(int ms)
{
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::select(0, nullptr, nullptr, nullptr, &tv);
}

// Waits until fd is readable or timeoutUs passed: 1 readable, 0 nothing,
// -1 error. An interrupted wait counts as nothing.
int waitReadable(int fd, long timeoutUs)
{
    if (fd < 0 || fd >= FD_SETSIZE)
        return -1;
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(fd, &readSet);
    struct timeval tv;
    tv.tv_sec = timeoutUs / 1000000;
    tv.tv_usec = timeoutUs % 1000000;
    const int rc = ::select(fd + 1, &readSet, nullptr, nullptr, &tv);
    if (rc < 0 && errno == EINTR)
        return 0;
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

void processSomeEvents()
{
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers);
}

} // namespace

TSerial::TSerial()
{
    m_bOpen = OpenPort();
}

TSerial::~TSerial()
{
    if (m_fd >= 0)
        ClosePort();
}

void TSerial::setTiming(const Timing &timing)
{
    m_echoTimeoutMs = qMax(1, timing.echoTimeoutMs);
    m_replyTimeoutMs = qMax(1, timing.replyTimeoutMs);
    m_reopenPauseMs = qMax(0, timing.reopenPauseMs);
}

TSerial::Timing TSerial::timing() const
{
    Timing t;
    t.echoTimeoutMs = m_echoTimeoutMs;
    t.replyTimeoutMs = m_replyTimeoutMs;
    t.reopenPauseMs = m_reopenPauseMs;
    return t;
}

bool TSerial::OpenPort()
{
    const QByteArray path =
            DevicePath::devicePath(QString::fromLatin1(DevicePathName)).toLocal8Bit();
    m_fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_SYNC);
    if (m_fd < 0)
        return false;

    struct termios tio;
    std::memset(&tio, 0, sizeof tio);
    ::tcgetattr(m_fd, &tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE);
    tio.c_oflag &= ~ONLCR;
    ::tcsetattr(m_fd, TCSANOW, &tio);
    return true;
}

int TSerial::ClosePort()
{
    if (m_fd < 0)
        return -1;
    ::tcflush(m_fd, TCIOFLUSH);
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
}

void TSerial::ReopenPort()
{
    // The pause lets the rest of a broken frame arrive before the flush; a
    // stop waiting for the line goes first (its own echo check catches what
    // still comes).
    QElapsedTimer paused;
    paused.start();
    const int pauseMs = m_reopenPauseMs;
    constexpr int kSliceMs = 5;
    for (qint64 left = pauseMs; left > 0 && !giveWayAsked(); left = pauseMs - paused.elapsed())
        blockingPause(int(qMin<qint64>(left, kSliceMs)));
    // A port that never opened has nothing to close: try the open at once.
    const bool closed = m_fd < 0 || ClosePort() == 0;
    const bool opened = closed && OpenPort();
    if (opened) {
        m_reopenFailureLogged = false;
        return;
    }
    if (!m_reopenFailureLogged) {
        // Logged once per outage: a missing device would otherwise add a line
        // for every failed frame.
        logRecord(LL_Error, "ERR",
                  QStringLiteral("Unable to reinitialize serial port interface after "
                                 "communication error"),
                  -1, "", "");
        m_reopenFailureLogged = true;
    }
}

bool TSerial::WriteByte(char c)
{
    QMutexLocker lock(&m_byteMutex);
    return m_fd >= 0 && ::write(m_fd, &c, 1) == 1;
}

int TSerial::ReadEcho(char expected)
{
    QMutexLocker lock(&m_byteMutex);
    QElapsedTimer watch;
    watch.start();
    const int window = m_echoTimeoutMs;
    unsigned char received = 0xFF;
    bool gotByte = false;
    for (;;) {
        gotByte = false;
        const int ready = waitReadable(m_fd, 1000);
        if (ready < 0)
            return BadEcho;
        if (ready > 0 && ::read(m_fd, &received, 1) == 1)
            gotByte = true;
        if (watch.elapsed() >= window)
            break;
        if (gotByte && received != 0)
            break;
    }
    if (!gotByte)
        return NoEcho;
    return received == static_cast<unsigned char>(expected) ? 0 : BadEcho;
}

int TSerial::SendString(const char *data, int length, int budgetMs)
{
    if (!data || length <= 0)
        return BadArguments;
    QMutexLocker lock(&m_frameMutex);
    QElapsedTimer watch;
    watch.start();
    int code = BadEcho;
    int copies = 0;
    for (;;) {
        if (m_fd >= 0)
            ::tcflush(m_fd, TCIFLUSH);
        code = 0;
        for (int i = 0; i < length && code == 0; ++i) {
            // A stop waiting for the line does not wait for the rest of this
            // frame's echoes: the frame is broken off between two bytes (no
            // echo is then outstanding), and the unit starts afresh with the
            // stop's ">". The caller makes it again after the stop.
            if (i > 0 && giveWayAsked()) {
                m_lastFrameCopies = copies;
                return GaveWay;
            }
            if (!WriteByte(data[i])) {
                code = BadEcho;
                break;
            }
            // Written whole: the far end may act on this copy and answer it,
            // whatever becomes of the last echo.
            if (i == length - 1)
                ++copies;
            code = ReadEcho(data[i]);
        }
        m_lastFrameCopies = copies;
        if (code == 0)
            return length;
        ReopenPort();
        if (watch.elapsed() >= budgetMs)
            break;
        // The frame's next attempt waits behind a stop.
        if (giveWayAsked())
            return GaveWay;
    }
    // Once per outage: the link clears the mark with its next good exchange.
    if (!m_comErrorKnown.exchange(true))
        logRecord(LL_Debug, "DBG", QStringLiteral("ComError: %1").arg(code), -1, kClass,
                  "SendString");
    return code;
}

int TSerial::ReceiveString(char *buffer, int size)
{
    if (!buffer || size <= 0) {
        logDbg("ReceiveString", QStringLiteral("IntError: buffer = %1, buffersize = %2")
                                        .arg(reinterpret_cast<quintptr>(buffer))
                                        .arg(size));
        return BadArguments;
    }
    QMutexLocker lock(&m_frameMutex);
    const int window = m_replyTimeoutMs;
    QElapsedTimer watch;
    watch.start();
    int count = 0;
    bool inFrame = false;
    bool ended = false;
    bool failed = false;
    // Silent slices only keep waiting: closing the port here would throw away
    // a reply that is on its way. The port is re-opened after the final
    // timeout or an error.
    while (!ended && !failed && watch.elapsed() < window) {
        const int ready = waitReadable(m_fd, 10000);
        if (ready < 0) {
            failed = true;
            break;
        }
        if (ready == 0) {
            // Nothing of the reply yet: a stop does not wait for it (the
            // reply, should it come, is a late one then).
            if (!inFrame && giveWayAsked())
                return GaveWay;
            continue;
        }
        char c = 0;
        const ssize_t got = ::read(m_fd, &c, 1);
        if (got != 1) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            std::perror("read()");
            logDbg("ReceiveString",
                   QStringLiteral("Nothing to read, Elapsed = %1").arg(watch.elapsed()));
            // End of file or a hard error: the line is gone until re-opened,
            // and select would report it readable at once for the rest of the
            // wait.
            failed = true;
            break;
        }
        if (c == '<') {
            inFrame = true;
        } else if (inFrame) {
            if (c == '.')
                ended = true;
            else
                buffer[count++] = c;
        }
        if (count == size) {
            logDbg("ReceiveString", QStringLiteral("Buffer Overflow"));
            return BufferFull;
        }
    }
    if (ended)
        return count;
    if (watch.elapsed() >= window) {
        ReopenPort();
        logDbg("ReceiveString", QStringLiteral("SerialTimeout"));
        return NoEcho;
    }
    ReopenPort();
    logDbg("ReceiveString", QStringLiteral("Frame not complete"));
    return BadEcho;
}

int TSerial::DiscardLateReply(int maxMs, bool *gaveWay)
{
    QMutexLocker lock(&m_frameMutex);
    QElapsedTimer watch;
    watch.start();
    int discarded = 0;
    bool inFrame = false;
    if (gaveWay)
        *gaveWay = false;
    while (m_fd >= 0 && watch.elapsed() < maxMs) {
        const int ready = waitReadable(m_fd, 10000);
        if (ready < 0)
            break;
        if (ready == 0) {
            if (!inFrame && giveWayAsked()) {
                if (gaveWay)
                    *gaveWay = true;
                return discarded;
            }
            continue;
        }
        char c = 0;
        const ssize_t got = ::read(m_fd, &c, 1);
        if (got != 1) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        ++discarded;
        if (c == '<')
            inFrame = true;
        else if (inFrame && c == '.')
            break;
    }
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
    if (discarded > 0)
        logDbg("DiscardLateReply", QStringLiteral("Late reply discarded: %1 bytes").arg(discarded));
    return discarded;
}

bool TSerial::SendFile(const QString &path, qint64 expectedSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        waitMs(m_reopenPauseMs);
        return false;
    }
    return SendFile(&file, expectedSize);
}

bool TSerial::SendFile(QIODevice *source, qint64 expectedSize)
{
    QMutexLocker lock(&m_frameMutex);
    if (m_aborted || !source || !source->isReadable() || expectedSize <= 0)
        return false;
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
    waitMs(6);
    // The receiver counts exactly expectedSize bytes: a source that ends early
    // or stops being readable is filled up with 0xFF (its checksum then fails
    // on the far end), and nothing beyond that count goes out.
    bool sourceOk = true;
    qint64 count = 0;
    char c = 0;
    while (count < expectedSize) {
        if (sourceOk && source->read(&c, 1) != 1)
            sourceOk = false;
        if (!sourceOk)
            c = char(0xFF);
        int retries = 0;
        while (m_fd < 0 || ::write(m_fd, &c, 1) != 1) {
            if (++retries > 24) {
                waitMs(m_reopenPauseMs);
                return false;
            }
            waitMs(16);
        }
        ++count;
        if (count % 100 == 0) {
            processSomeEvents();
            if (m_aborted)
                return false;
        }
    }
    // A source longer than announced is as wrong as a shorter one.
    if (sourceOk && !source->atEnd())
        sourceOk = false;
    for (int round = 0; round < 200 && m_fd >= 0; ++round) {
        int status = 0;
        if (::ioctl(m_fd, TIOCSERGETLSR, &status) < 0 || (status & TIOCSER_TEMT))
            break;
        waitMs(3);
    }
    if (sourceOk) {
        waitMs(6);
        return true;
    }
    waitMs(m_reopenPauseMs);
    return false;
}
