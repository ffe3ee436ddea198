#include "PictureDrawer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString s_program;  // GUI thread: set by tests before any drawing
QString s_fontFile; // GUI thread: set by the help before any drawing

constexpr char kProgramName[] = "corvane-picturedraw";

// The drawing process as it is started: a session and process group of its
// own, so that whatever it starts is killed with it; ended with this
// process; and nothing of this process's open files reaches it.
class DrawingProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    // In the child between fork and exec: system calls only.
    void setupChildProcess() override
    {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Nothing of this program's environment (the program is started
        // with the process's own, which is this).
        static char *none[] = {nullptr};
        environ = none;
        // Every descriptor but the standard ones closes at exec (closing
        // them here would close the pipe that tells a failed exec).
#ifdef SYS_close_range
        constexpr unsigned kCloseRangeCloexec = 1u << 2;
        if (::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) == 0)
            return;
#endif
        rlimit files {};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const long last = files.rlim_cur == RLIM_INFINITY ? 65536 : long(files.rlim_cur);
        for (long fd = 3; fd < last; ++fd) {
            const int flags = ::fcntl(int(fd), F_GETFD);
            if (flags >= 0)
                ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
        }
    }
};

// The processor time a process has spent (user and system, clock ticks) and
// whether it is running or waiting for a processor; -1 when unknown.
qint64 processorTicks(qint64 pid, bool *running)
{
    *running = false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // pid (name) state ppid ... utime (14th) stime (15th)
    const QByteArray line = stat.read(1024);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    *running = fields.at(0) == "R";
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

} // namespace

struct PictureDrawer::Job
{
    QString key;
    QByteArray content;
    QByteArray cacheKey;
    QSize size;
    bool preset = false; // answered without a process: image or reason below
    QImage image;
    QString reason;

    qint64 pixelBytes() const { return qint64(size.width()) * size.height() * 4; }
};

PictureDrawer::PictureDrawer(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_cache(int(kMaxCacheBytes))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PictureDrawer::timedOut);
}

PictureDrawer::~PictureDrawer()
{
    stop();
    // Processes killed and not yet reaped go with this object: reaped here,
    // as their own destructor would, without its warning.
    const auto killed = findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess *process : killed) {
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(kReapMilliseconds);
    }
}

QString PictureDrawer::programFor(const QString &applicationDir)
{
    const QString beside = applicationDir + QLatin1Char('/') + QLatin1String(kProgramName);
#if defined(CORVANE_PICTUREDRAW) && defined(CORVANE_BUILD_TREE)
    // A program run from the build tree (a test, a desktop run) finds the
    // build tree's; an installed one only its own.
    const QString tree = QDir::cleanPath(QStringLiteral(CORVANE_BUILD_TREE));
    const QString dir = QDir::cleanPath(applicationDir);
    if (!QFileInfo(beside).isExecutable() &&
        (dir == tree || dir.startsWith(tree + QLatin1Char('/'))))
        return QStringLiteral(CORVANE_PICTUREDRAW);
#endif
    return beside;
}

QString PictureDrawer::program()
{
    if (!s_program.isEmpty())
        return s_program;
    return programFor(QCoreApplication::applicationDirPath());
}

void PictureDrawer::setProgram(const QString &path)
{
    s_program = path;
}

void PictureDrawer::setFontFile(const QString &path)
{
    s_fontFile = path;
}

QString PictureDrawer::fontFile()
{
    return s_fontFile;
}

QByteArray PictureDrawer::cacheKey(const QByteArray &content, const QSize &size)
{
    QByteArray key = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    key += QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
    return key;
}

bool PictureDrawer::cached(const QByteArray &content, const QSize &size, QImage *image,
                           QString *reason) const
{
    const Known *known = m_cache.object(cacheKey(content, size));
    if (!known)
        return false;
    *image = known->image;
    *reason = known->reason;
    return true;
}

qint64 PictureDrawer::processId() const
{
    return m_process ? m_pid : 0;
}

void PictureDrawer::draw(const QString &key, const QByteArray &content,
                         const OutsidePicture::Header &header)
{
    auto job = std::make_shared<Job>();
    job->key = key;
    job->size = header.size;
    if (!header.isSvg() || !header.size.isValid()) {
        job->preset = true;
        job->reason = QStringLiteral("not a checked drawing");
    } else {
        job->cacheKey = cacheKey(content, header.size);
        job->preset = cached(content, header.size, &job->image, &job->reason);
        if (!job->preset)
            job->content = content;
    }
    m_queue.append(job);
    // Never from inside the caller: it may not have noted the drawing yet.
    QTimer::singleShot(0, this, &PictureDrawer::startNext);
}

void PictureDrawer::cancelAll()
{
    m_queue.clear();
    if (m_current) {
        m_current.reset();
        killProcess();
    }
}

void PictureDrawer::stop()
{
    m_queue.clear();
    m_current.reset();
    killProcess();
}

void PictureDrawer::startNext()
{
    while (!m_current && !m_queue.isEmpty()) {
        const std::shared_ptr<Job> job = m_queue.takeFirst();
        if (job->preset) {
            emit drawn(job->key, job->image, job->reason);
            continue;
        }
        m_current = job;
        m_output.clear();
        if (!m_process) {
            startProcess();
            if (!m_process)
                return; // failed at once: the waiting drawings were answered
        } else if (m_ready) {
            watchDrawing();
        }
        char head[4];
        qToBigEndian<quint32>(quint32(job->content.size()), head);
        m_process->write(head, sizeof head);
        m_process->write(job->content);
        job->content.clear();
    }
}

void PictureDrawer::startProcess()
{
    auto *process = new DrawingProcess(this);
    m_process = process;
    m_ready = false;
    m_errors.clear();
    // Not a folder of the stick, which the drawing would keep from being
    // unmounted.
    process->setWorkingDirectory(QStringLiteral("/"));
    process->setProgram(program());
    if (!s_fontFile.isEmpty())
        process->setArguments({QStringLiteral("--font"), s_fontFile});
    connect(process, &QProcess::readyReadStandardOutput, this, &PictureDrawer::readOutput);
    connect(process, &QProcess::readyReadStandardError, this, &PictureDrawer::readErrors);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &PictureDrawer::ended);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || process != m_process)
            return;
        killProcess();
        failWaiting(QStringLiteral("the drawing program did not start"));
    });
    ++m_started;
    m_timer->start(m_startMilliseconds);
    process->start(QIODevice::ReadWrite);
    // Kept: Qt forgets the number once the process has ended, and its group
    // may outlive it. (A start that failed at once has left already.)
    if (m_process == process)
        m_pid = process->processId();
}

void PictureDrawer::readErrors()
{
    if (!m_process)
        return;
    const QByteArray said = m_process->readAllStandardError();
    m_errors += said.left(qMax(0, 300 - m_errors.size()));
}

void PictureDrawer::readOutput()
{
    while (m_process) {
        if (m_process->bytesAvailable() <= 0 && (!m_ready || !m_current))
            return;
        if (!m_ready) {
            char mark = 0;
            m_process->getChar(&mark);
            if (mark != Protocol::kReady) {
                killProcess();
                failWaiting(QStringLiteral("the drawing program answered no picture"));
                return;
            }
            m_ready = true;
            if (m_current)
                watchDrawing();
            else
                m_timer->stop();
            continue;
        }
        if (!m_current) {
            // Nothing was asked: a process that talks out of turn is not
            // trusted with the next drawing.
            killProcess();
            return;
        }
        // What the answer still lacks, once its kind and head are known.
        qint64 whole = 1;
        if (!m_output.isEmpty()) {
            const char kind = m_output.at(0);
            if (kind == Protocol::kPicture) {
                whole = 9;
                if (m_output.size() >= 9) {
                    const QSize size(int(qFromBigEndian<quint32>(m_output.constData() + 1)),
                                     int(qFromBigEndian<quint32>(m_output.constData() + 5)));
                    if (size != m_current->size) {
                        const QString why =
                                QStringLiteral("the drawing program answered another size");
                        killProcess();
                        answer(QImage(), why, false);
                        return;
                    }
                    whole = 9 + m_current->pixelBytes();
                }
            } else if (kind == Protocol::kRefused || kind == Protocol::kRefusedEnding) {
                whole = 3;
                if (m_output.size() >= 3)
                    whole = 3 + qFromBigEndian<quint16>(m_output.constData() + 1);
                if (whole > 3 + Protocol::kMaxReasonBytes) {
                    killProcess();
                    answer(QImage(), QStringLiteral("the drawing program answered no picture"),
                           false);
                    return;
                }
            } else {
                killProcess();
                answer(QImage(), QStringLiteral("the drawing program answered no picture"), false);
                return;
            }
        }
        if (m_output.size() < whole) {
            if (m_process->bytesAvailable() <= 0)
                return;
            m_output += m_process->read(whole - m_output.size());
            continue;
        }
        // The answer is whole.
        if (m_output.at(0) != Protocol::kPicture) {
            // A process about to end is not sent the next drawing, whose
            // answer would then be its end; its refusal is what the process
            // met (mostly its memory bound), not kept.
            const bool ending = m_output.at(0) == Protocol::kRefusedEnding;
            const QString reason = QString::fromUtf8(m_output.mid(3));
            if (ending)
                killProcess();
            answer(QImage(), reason, !ending);
            continue;
        }
        const QSize size = m_current->size;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        const int line = size.width() * 4;
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(image.scanLine(y), m_output.constData() + 9 + qint64(y) * line,
                        size_t(line));
        answer(image, QString(), true);
    }
}

void PictureDrawer::ended()
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process || process != m_process)
        return;
    readErrors();
    readOutput();
    if (process != m_process)
        return;
    const bool wasReady = m_ready;
    QString reason;
    const int code = process->exitCode();
    if (process->exitStatus() == QProcess::CrashExit) {
        // Qt gives the signal's number as the code of a crash.
        reason = code == SIGPROF || code == SIGXCPU
                         ? QStringLiteral("took more than %1 s of processor time to draw")
                                   .arg(kDrawCpuMilliseconds / 1000.0)
                         : QStringLiteral("the drawing program crashed (signal %1)").arg(code);
    } else if (code == Protocol::kExitMemoryBound) {
        reason = QStringLiteral("its memory bound of %1 MB reached")
                         .arg(kMaxDrawBytes / (1024 * 1024));
    } else if (m_errors.startsWith("picture: ")) {
        reason = QString::fromUtf8(m_errors.mid(9, 200)).trimmed();
    } else {
        reason = QStringLiteral("the drawing program ended without a picture (code %1)").arg(code);
    }
    // Whatever the drawing process started ends with it.
    killProcess();
    if (!wasReady) {
        failWaiting(reason);
    } else if (m_current) {
        // What the process met, not what the drawing is: not kept.
        answer(QImage(), reason, false);
    }
}

void PictureDrawer::watchDrawing()
{
    bool running = false;
    m_seenCpu = processorTicks(m_pid, &running);
    m_seenBytes = 0;
    m_seenAt.start();
    m_movedAt.start();
    m_timer->start(kTickMilliseconds);
}

void PictureDrawer::timedOut()
{
    if (!m_process)
        return;
    // What the process has written counts, though its notice has not come
    // yet (a busy screen thread may come to the timer first): an answer
    // completed or a start reported restarts the timer.
    m_process->waitForReadyRead(0);
    if (!m_process || m_timer->isActive())
        return;
    if (!m_ready) {
        killProcess();
        failWaiting(QStringLiteral("the drawing program did not start within %1 ms")
                            .arg(m_startMilliseconds));
        return;
    }
    if (!m_current) {
        m_timer->stop();
        return;
    }
    // The drawing's budget is its process's processor time, which the
    // process keeps itself. Given up here is only a process that stopped:
    // it spent no processor time, wrote nothing and was not waiting for a
    // processor, while this thread looked on time. A look that comes late
    // (this thread was held) or a request not yet all sent is no sign of
    // the process.
    bool running = false;
    const qint64 cpu = processorTicks(m_pid, &running);
    const qint64 bytes = m_output.size() + m_process->bytesAvailable();
    const bool late = m_seenAt.elapsed() > 2 * kTickMilliseconds;
    const bool moved = late || running || cpu < 0 || cpu != m_seenCpu || bytes != m_seenBytes ||
                       m_process->bytesToWrite() > 0;
    m_seenCpu = cpu;
    m_seenBytes = bytes;
    m_seenAt.start();
    if (moved)
        m_movedAt.start();
    if (m_movedAt.elapsed() >= kStallMilliseconds) {
        killProcess();
        answer(QImage(),
               QStringLiteral("stopped drawing (neither ran nor wrote for %1 ms)")
                       .arg(kStallMilliseconds),
               false);
        return;
    }
    m_timer->start(kTickMilliseconds);
}

void PictureDrawer::answer(const QImage &image, const QString &reason, bool keep)
{
    const std::shared_ptr<Job> job = m_current;
    m_current.reset();
    m_output.clear();
    if (!job)
        return;
    if (m_ready)
        m_timer->stop();
    if (keep) {
        const qint64 cost = image.isNull() ? 1 : image.sizeInBytes();
        m_cache.insert(job->cacheKey, new Known {image, reason}, int(qMin(cost, kMaxCacheBytes)));
    }
    emit drawn(job->key, image, reason);
    startNext();
}

void PictureDrawer::failWaiting(const QString &reason)
{
    QList<std::shared_ptr<Job>> waiting = m_queue;
    m_queue.clear();
    if (m_current)
        waiting.prepend(m_current);
    m_current.reset();
    for (const std::shared_ptr<Job> &job : qAsConst(waiting))
        emit drawn(job->key, job->preset ? job->image : QImage(),
                   job->preset ? job->reason : reason);
}

void PictureDrawer::killProcess()
{
    m_timer->stop();
    m_ready = false;
    m_output.clear();
    QProcess *process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    process->disconnect(this);
    // The drawing process leads its own group: the whole group goes, before
    // the leader is reaped and its number could be taken again.
    if (m_pid > 0)
        ::kill(-pid_t(m_pid), SIGKILL);
    m_pid = 0;
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Killed: it goes once its end comes back as an event. Not waited
        // for here: a process of a hundred megabytes took more than a second
        // to end on a busy machine, and its object's destructor waits again
        // for one still running; both held the screen's thread.
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                &QObject::deleteLater);
        return;
    }
    // Possibly called from one of its own signals.
    process->deleteLater();
}
