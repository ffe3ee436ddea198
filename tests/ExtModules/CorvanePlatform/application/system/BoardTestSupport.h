#pragma once

// Fixtures shared by the board I/O tests: a fake for the board's ioctl requests, a recorder for
// control files that the code under test opens, writes and closes (FIFOs), and the test class frame
// that holds the device roots and the log capture.

#include "BoardIoctl.h"
#include "LogCapture.h"
#include "TestDeviceRoot.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// ---- ioctl fake -------------------------------------------------------------

struct IoctlCall
{
    int fd;
    unsigned long request;
    QByteArray
            argument; // the record behind the argument pointer (see argumentSize), empty for null
};

// How many bytes a request's argument has: the board's GPIO driver takes
// plain request numbers on an 8-byte record; encoded requests (the watchdog
// API) carry their size in bits 16 to 29; others (socket requests) are not
// recorded.
inline int argumentSize(unsigned long request)
{
    if (request < 16)
        return 8;
    return static_cast<int>((request >> 16) & 0x3FFF);
}

// Answers every board ioctl for its lifetime. The answer function runs in the
// calling thread (the watchdog thread, for example).
class FakeIoctl
{
public:
    using Answer = std::function<int(int fd, unsigned long request, void *argument)>;

    FakeIoctl()
    {
        BoardIoctl::setHandler([this](int fd, unsigned long request, void *argument) {
            Answer answer;
            {
                QMutexLocker lock(&m_mutex);
                IoctlCall call {fd, request, QByteArray()};
                if (argument && argumentSize(request) > 0)
                    call.argument =
                            QByteArray(static_cast<const char *>(argument), argumentSize(request));
                m_calls << call;
                answer = m_answer;
            }
            return answer ? answer(fd, request, argument) : 0;
        });
    }
    ~FakeIoctl() { BoardIoctl::setHandler(BoardIoctl::Handler()); }

    void setAnswer(Answer answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = std::move(answer);
    }
    QList<IoctlCall> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int count(unsigned long request) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const IoctlCall &call : m_calls)
            n += call.request == request ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

private:
    mutable QMutex m_mutex; // guards m_calls, m_answer
    QList<IoctlCall> m_calls;
    Answer m_answer;
};

// ---- FIFO recorder ------------------------------------------------------------

// Stands in for a control file that is opened, written once and closed per
// use (sysfs "export", "unexport"): every byte written to it is kept, in
// order, so a test sees each write and not only the last one.
//
// The recorder holds both ends of the FIFO from construction to finish().
// Its read end means the code's open() never waits for a reader and its
// write() never meets a closed pipe (SIGPIPE); its own write end means the
// reader never sees end-of-file between two of the code's open/close cycles,
// so it never closes and reopens, and no byte can be dropped in between.
// Calls into the code under test are synchronous, so everything they wrote
// is in the pipe, in order, before finish() appends its end mark.
class FifoRecorder
{
public:
    explicit FifoRecorder(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        ::unlink(m_path.constData());
        if (::mkfifo(m_path.constData(), 0600) != 0)
            return;
        // With O_NONBLOCK the read end opens without waiting for a writer;
        // the reads themselves are to block.
        m_readFd = openRetrying(O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_readFd < 0)
            return;
        const int flags = ::fcntl(m_readFd, F_GETFL);
        if (flags < 0 || ::fcntl(m_readFd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            closeEnds();
            return;
        }
        m_writeFd = openRetrying(O_WRONLY | O_CLOEXEC); // at once: the reader exists
        if (m_writeFd < 0) {
            closeEnds();
            return;
        }
        m_reader = std::thread([this] { run(); });
        m_ok = true;
    }
    ~FifoRecorder() { finish(); }

    FifoRecorder(const FifoRecorder &) = delete;
    FifoRecorder &operator=(const FifoRecorder &) = delete;

    bool isValid() const { return m_ok; }

    // Ends the recording and answers everything written.
    QByteArray finish()
    {
        if (m_reader.joinable()) {
            // Behind every byte the code wrote: the pipe keeps the order, and
            // a write this short is atomic.
            ssize_t written;
            do {
                written = ::write(m_writeFd, kEnd, std::strlen(kEnd));
            } while (written < 0 && errno == EINTR);
            // Should the mark not go through, end-of-file still ends the reader
            // once the code under test has closed its ends.
            ::close(m_writeFd);
            m_writeFd = -1;
            m_reader.join();
            closeEnds();
        }
        QMutexLocker lock(&m_mutex);
        return m_data;
    }

private:
    static constexpr const char *kEnd = "#END#";

    int openRetrying(int flags) const
    {
        int fd;
        do {
            fd = ::open(m_path.constData(), flags);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }

    void closeEnds()
    {
        if (m_writeFd >= 0)
            ::close(m_writeFd);
        if (m_readFd >= 0)
            ::close(m_readFd);
        m_writeFd = m_readFd = -1;
    }

    // Sees no end-of-file while the recorder's write end is open: ends with
    // the mark, or at end-of-file or a read error after finish() closed it.
    void run()
    {
        char buffer[256];
        for (;;) {
            const ssize_t got = ::read(m_readFd, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            QMutexLocker lock(&m_mutex);
            m_data.append(buffer, static_cast<int>(got));
            if (m_data.endsWith(kEnd)) {
                m_data.chop(static_cast<int>(std::strlen(kEnd)));
                return;
            }
        }
    }

    QByteArray m_path;
    int m_readFd = -1;  // the FIFO's read end, read by m_reader only until it is joined
    int m_writeFd = -1; // keeps a writer on the FIFO; the end mark goes through it
    bool m_ok = false;
    std::thread m_reader;
    QMutex m_mutex; // guards m_data
    QByteArray m_data;
};

// ---- test class frame ---------------------------------------------------------

// The frame of a board test class: a device root for the whole program with
// the log captured (tests/support) from
// start to end, and a fresh device root and an empty log for each test
// function. A test class that needs more or other set-up declares its own
// slot of the same name, which QtTest then calls instead; it calls the
// frame's from there unless it does without a device root of its own.
class BoardTestCase : public QObject
{
    Q_OBJECT

protected slots:
    void initTestCase()
    {
        m_programRoot = std::make_unique<TestDeviceRoot>();
        LogCapture::instance();
    }
    void cleanupTestCase() { m_programRoot.reset(); }
    void init()
    {
        m_root = std::make_unique<TestDeviceRoot>();
        m_log.clear();
    }
    void cleanup()
    {
        m_ioctl.reset();
        m_root.reset();
    }

protected:
    std::unique_ptr<TestDeviceRoot> m_programRoot;
    std::unique_ptr<TestDeviceRoot> m_root;
    std::unique_ptr<FakeIoctl> m_ioctl; // set by the tests that answer ioctl requests
    LogCapture &m_log = LogCapture::instance();
};
