#include "HVStopMark.h"

#include "DevicePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

const char *const kName = "hvunit-stop-unconfirmed";
// Beside the mark, replaced by the next write, removed at start.
const char *const kTemporary = ".hvunit-stop-unconfirmed.writing";
const char *const kProbe = ".hvunit-stop-unconfirmed.probe";

// Fixed buffers: the stop thread writes the mark without allocating.
constexpr size_t kPathMax = 4096;
struct Paths
{
    char target[kPathMax] = {};
    char temporary[kPathMax] = {};
    char folder[kPathMax] = {};
    bool valid = false;
};

// Guards s_prepared, and orders every write of the mark (the stop thread's
// and the shutdown's use the same temporary file).
std::mutex &writeMutex()
{
    static auto *mutex = new std::mutex; // outlives the stop thread
    return *mutex;
}
Paths s_prepared;
Paths s_preparedSecond;

bool copyPath(char *to, const QByteArray &from)
{
    if (size_t(from.size()) >= kPathMax)
        return false;
    std::memcpy(to, from.constData(), size_t(from.size()) + 1);
    return true;
}

bool makePaths(Paths *paths, const QString &target)
{
    const QString folder = QFileInfo(target).absolutePath();
    paths->valid = copyPath(paths->target, QFile::encodeName(target)) &&
                   copyPath(paths->temporary, QFile::encodeName(folder + QLatin1Char('/') +
                                                                QLatin1String(kTemporary))) &&
                   copyPath(paths->folder, QFile::encodeName(folder));
    return paths->valid;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= size_t(done);
    }
    return true;
}

// The folder's entries (a rename into it) to storage.
void syncFolder(const Paths &paths)
{
    const int folder = ::open(paths.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// Plain system calls only: temporary file, its data synced, renamed over the
// mark, the folder synced; without `sync`, in place for a kill but not yet
// for a power cut (see syncMark). Called with writeMutex() held.
bool writeMark(const Paths &paths, const char *why, bool sync)
{
    if (!paths.valid)
        return false;
    char line[512];
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    size_t length = 0;
    if (gmtime_r(&now, &utc))
        length = std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    const size_t whyLength = std::min(std::strlen(why), sizeof line - length - 2);
    std::memcpy(line + length, why, whyLength);
    length += whyLength;
    line[length++] = '\n';

    const int fd = ::open(paths.temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, line, length) && (!sync || ::fsync(fd) == 0);
    if (::close(fd) != 0 || !written || ::rename(paths.temporary, paths.target) != 0) {
        ::unlink(paths.temporary);
        return false;
    }
    if (sync)
        syncFolder(paths);
    return true;
}

// The mark written without its sync, and its folder, to storage.
void syncMark(const Paths &paths)
{
    if (!paths.valid)
        return;
    const int fd = ::open(paths.target, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    syncFolder(paths);
}

// The sync of the stop thread's mark held back, as by a storage that takes
// long (tests only). Like the mutex, it outlives every thread.
struct SyncHold
{
    std::mutex mutex; // guards held and waiting
    std::condition_variable changed;
    bool held = false;
    bool waiting = false;
};
SyncHold &syncHold()
{
    static auto *state = new SyncHold;
    return *state;
}

// The stop thread's mark to storage, in both places, from a thread of its
// own: a storage that takes its time holds no stop.
void syncPrepared()
{
    // Copies: a start of a link may prepare the paths again meanwhile.
    auto second = std::make_unique<Paths>();
    auto first = std::make_unique<Paths>();
    {
        std::lock_guard<std::mutex> lock(writeMutex());
        *second = s_preparedSecond;
        *first = s_prepared;
    }
    {
        SyncHold &hold = syncHold();
        std::unique_lock<std::mutex> lock(hold.mutex);
        hold.waiting = hold.held;
        hold.changed.wait(lock, [&hold] { return !hold.held; });
        hold.waiting = false;
    }
    syncMark(*second);
    syncMark(*first);
}

// Whether a file can be made beside the mark: a probe file is made and
// removed.
bool probeFolderOf(const QString &mark)
{
    const QByteArray probe = QFile::encodeName(QFileInfo(mark).absolutePath() + QLatin1Char('/') +
                                               QLatin1String(kProbe));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, "\n", 1);
    ::close(fd);
    return ::unlink(probe.constData()) == 0 && written;
}

// A mark in a place: a regular file that can be read.
QString markText(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

} // namespace

namespace HVStopMark {

QString path()
{
    return DevicePath::devicePath(QStringLiteral("/appdata/") + QLatin1String(kName));
}

QString secondPath()
{
    return DevicePath::devicePath(QStringLiteral("/devicedata/hvunit/") + QLatin1String(kName));
}

Place place()
{
    const QFileInfo info(path());
    if (!info.exists() && !info.isSymLink())
        return Place::Empty;
    return info.isFile() && info.isReadable() ? Place::Marked : Place::Blocked;
}

bool isSet()
{
    return place() != Place::Empty;
}

bool isSetInSecondPlace()
{
    const QFileInfo info(secondPath());
    return info.exists() || info.isSymLink();
}

QString text()
{
    const QString text = markText(path());
    return text.isEmpty() ? markText(secondPath()) : text;
}

Kept set(const QString &why)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QDir().mkpath(QFileInfo(secondPath()).absolutePath());
    Paths paths;
    Paths second;
    makePaths(&paths, path());
    makePaths(&second, secondPath());
    const QByteArray text = why.toUtf8();
    std::lock_guard<std::mutex> lock(writeMutex());
    Kept kept;
    kept.second = writeMark(second, text.constData(), true);
    kept.mark = writeMark(paths, text.constData(), true);
    return kept;
}

bool clear()
{
    if (isSetInSecondPlace())
        QFile::remove(secondPath());
    return !isSet() || QFile::remove(path());
}

void prepare()
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QDir().mkpath(QFileInfo(secondPath()).absolutePath());
    std::lock_guard<std::mutex> lock(writeMutex());
    makePaths(&s_prepared, path());
    makePaths(&s_preparedSecond, secondPath());
}

Kept setPrepared(const char *why)
{
    Kept kept;
    {
        std::lock_guard<std::mutex> lock(writeMutex());
        // The second place first: it does not share the application data's
        // fate.
        kept.second = writeMark(s_preparedSecond, why, false);
        kept.mark = writeMark(s_prepared, why, false);
    }
    if (!kept.any())
        return kept;
    // In place now for a kill; on its way to storage beside the stop that
    // follows (a sync may take seconds on a busy flash). Where no thread can
    // be started, the sync is done here.
    try {
        std::thread(syncPrepared).detach();
    } catch (const std::system_error &) {
        syncPrepared();
    }
    return kept;
}

void holdSyncForTest(bool held)
{
    SyncHold &hold = syncHold();
    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.held = held;
    }
    hold.changed.notify_all();
}

bool syncHeldForTest()
{
    SyncHold &hold = syncHold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    return hold.waiting;
}

bool canWrite()
{
    return place() != Place::Blocked && probeFolderOf(path());
}

bool canWriteSecond()
{
    const QFileInfo info(secondPath());
    const bool blocked = (info.exists() || info.isSymLink()) && !info.isFile();
    return !blocked && probeFolderOf(secondPath());
}

void removeTemporaries()
{
    for (const QString &mark : {path(), secondPath()}) {
        const QString folder = QFileInfo(mark).absolutePath();
        for (const char *name : {kTemporary, kProbe}) {
            const QString leftover = folder + QLatin1Char('/') + QLatin1String(name);
            if (QFileInfo(leftover).isFile())
                QFile::remove(leftover);
        }
    }
}

} // namespace HVStopMark
