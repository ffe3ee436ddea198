#pragma once

// Fixtures shared by the board I/O tests: a log capture behind a real logging
// controller, a fake for the board's ioctl requests, and a recorder for
// control files that the code under test opens, writes and closes (FIFOs).

#include "BoardIoctl.h"
#include "GlobalInstances.h"
#include "LoggingCtrl.h"
#include "LoggingData.h"
#include "LoggingInterface.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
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

// ---- log capture -------------------------------------------------------------

struct CapturedLog
{
    mutable QMutex mutex; // guards records
    QList<LoggingData> records;
};

class CapturingSink : public LoggingInterface
{
public:
    explicit CapturingSink(std::shared_ptr<CapturedLog> log)
        : m_log(std::move(log))
    {
    }
    bool write(const LoggingData& record) override
    {
        QMutexLocker lock(&m_log->mutex);
        m_log->records << record;
        return true;
    }
    void setMaxLevel(int) override {}
    void setMinLevel(int) override {}
    int maxLevel() const override { return 11; }
    int minLevel() const override { return 0; }
    const char* name() const override { return "BoardTestCapture"; }

private:
    std::shared_ptr<CapturedLog> m_log;
};

// A real logging controller with a capturing sink, registered for the whole
// test program. Start it while a device root is in force: the controller's
// own trace file goes there.
class LogCapture
{
public:
    void start()
    {
        m_ctrl = new LoggingCtrl;
        m_ctrl->addInterface(new CapturingSink(m_log));
        setLoggingCtrl(m_ctrl);
    }
    void stop()
    {
        setLoggingCtrl(nullptr);
        delete m_ctrl;
        m_ctrl = nullptr;
    }
    void clear()
    {
        if (m_ctrl)
            m_ctrl->flush();
        QMutexLocker lock(&m_log->mutex);
        m_log->records.clear();
    }
    // Every record logged so far, as "LEVELNAME|class|method|message".
    QStringList lines()
    {
        if (m_ctrl)
            m_ctrl->flush();
        QStringList result;
        QMutexLocker lock(&m_log->mutex);
        for (const LoggingData& record : qAsConst(m_log->records)) {
            result << QStringLiteral("%1|%2|%3|%4")
                          .arg(record.levelName, record.className, record.functionName, record.message);
        }
        return result;
    }
    // The lines that contain the fragment.
    QStringList matching(const QString& fragment)
    {
        return lines().filter(fragment);
    }

private:
    std::shared_ptr<CapturedLog> m_log = std::make_shared<CapturedLog>();
    LoggingCtrl* m_ctrl = nullptr;
};

// ---- ioctl fake -------------------------------------------------------------

struct IoctlCall
{
    int fd;
    unsigned long request;
    QByteArray argument; // the record behind the argument pointer (see argumentSize), empty for null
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
    using Answer = std::function<int(int fd, unsigned long request, void* argument)>;

    FakeIoctl()
    {
        BoardIoctl::setHandler([this](int fd, unsigned long request, void* argument) {
            Answer answer;
            {
                QMutexLocker lock(&m_mutex);
                IoctlCall call{fd, request, QByteArray()};
                if (argument && argumentSize(request) > 0)
                    call.argument = QByteArray(static_cast<const char*>(argument), argumentSize(request));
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
        for (const IoctlCall& call : m_calls)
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
class FifoRecorder
{
public:
    explicit FifoRecorder(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        ::unlink(m_path.constData());
        m_ok = ::mkfifo(m_path.constData(), 0600) == 0;
        if (m_ok)
            m_reader = std::thread([this] { run(); });
    }
    ~FifoRecorder() { finish(); }

    bool isValid() const { return m_ok; }

    // Ends the recording and answers everything written.
    QByteArray finish()
    {
        if (m_reader.joinable()) {
            // The reader is waiting in open() or reading; the end mark is the
            // last writer.
            const int fd = ::open(m_path.constData(), O_WRONLY);
            if (fd >= 0) {
                (void)::write(fd, kEnd, std::strlen(kEnd));
                ::close(fd);
            }
            m_reader.join();
        }
        QMutexLocker lock(&m_mutex);
        return m_data;
    }

private:
    static constexpr const char* kEnd = "#END#";

    void run()
    {
        for (;;) {
            const int fd = ::open(m_path.constData(), O_RDONLY);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            char buffer[256];
            ssize_t got;
            while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) {
                QMutexLocker lock(&m_mutex);
                m_data.append(buffer, static_cast<int>(got));
            }
            ::close(fd);
            QMutexLocker lock(&m_mutex);
            if (m_data.endsWith(kEnd)) {
                m_data.chop(static_cast<int>(std::strlen(kEnd)));
                return;
            }
        }
    }

    QByteArray m_path;
    bool m_ok = false;
    std::thread m_reader;
    QMutex m_mutex; // guards m_data
    QByteArray m_data;
};
