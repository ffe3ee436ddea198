#include "HVStopMark.h"

#include "DevicePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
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

bool copyPath(char *to, const QByteArray &from)
{
    if (size_t(from.size()) >= kPathMax)
        return false;
    std::memcpy(to, from.constData(), size_t(from.size()) + 1);
    return true;
}

bool makePaths(Paths *paths)
{
    const QString target = HVStopMark::path();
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

// Plain system calls only: temporary file, its data synced, renamed over the
// mark, the folder synced. Called with writeMutex() held.
bool writeMark(const Paths &paths, const char *why)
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
    const bool written = writeAll(fd, line, length) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(paths.temporary, paths.target) != 0) {
        ::unlink(paths.temporary);
        return false;
    }
    const int folder = ::open(paths.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace

namespace HVStopMark {

QString path()
{
    return DevicePath::devicePath(QStringLiteral("/appdata/") + QLatin1String(kName));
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

QString text()
{
    QFile file(path());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

bool set(const QString &why)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    Paths paths;
    makePaths(&paths);
    std::lock_guard<std::mutex> lock(writeMutex());
    return writeMark(paths, why.toUtf8().constData());
}

bool clear()
{
    return !isSet() || QFile::remove(path());
}

void prepare()
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    std::lock_guard<std::mutex> lock(writeMutex());
    makePaths(&s_prepared);
}

bool setPrepared(const char *why)
{
    std::lock_guard<std::mutex> lock(writeMutex());
    return writeMark(s_prepared, why);
}

bool canWrite()
{
    if (place() == Place::Blocked)
        return false;
    const QByteArray probe = QFile::encodeName(QFileInfo(path()).absolutePath() + QLatin1Char('/') +
                                               QLatin1String(kProbe));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, "\n", 1);
    ::close(fd);
    return ::unlink(probe.constData()) == 0 && written;
}

void removeTemporaries()
{
    const QString folder = QFileInfo(path()).absolutePath();
    for (const char *name : {kTemporary, kProbe}) {
        const QString leftover = folder + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(leftover).isFile())
            QFile::remove(leftover);
    }
}

} // namespace HVStopMark
