#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

StepHook &stepHook()
{
    static StepHook hook;
    return hook;
}

void reached(const QString &target, Step step)
{
    if (const StepHook &hook = stepHook())
        hook(target, step);
}

// Makes a finished rename durable. Not every file system can sync a
// directory; the file itself is already synced, so a failure is ignored.
void syncDirectory(const QString &directory)
{
    const int fd =
            ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void setStepHook(StepHook hook)
{
    stepHook() = std::move(hook);
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno != EINTR)
                return false;
            continue;
        }
        data += written;
        size -= written;
    }
    return true;
}

QString temporaryPattern(const QString &target)
{
    return QLatin1Char('.') + QFileInfo(target).fileName() + QStringLiteral(".??????");
}

Result write(const QString &target, const std::function<bool(int)> &fill, int mode)
{
    const QFileInfo info(target);
    const QByteArray encodedTarget = QFile::encodeName(info.absoluteFilePath());
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                             info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Result::OpenFailed;
    reached(target, Step::TemporaryCreated);

    // mkostemp creates the file with mode 0600; the replacement keeps the
    // mode of the file it replaces, else the usual 0644. A file system that
    // refuses the change leaves the file readable by its owner, which is
    // enough for the application.
    struct stat existing;
    mode_t wanted = 0644;
    if (mode >= 0)
        wanted = mode_t(mode);
    else if (::stat(encodedTarget.constData(), &existing) == 0)
        wanted = existing.st_mode & 07777;
    (void)::fchmod(fd, wanted);

    bool ok = fill(fd);
    if (ok)
        reached(target, Step::DataWritten);
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (ok)
        reached(target, Step::DataSynced);
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temporary.constData(), encodedTarget.constData()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temporary.constData());
        return Result::WriteFailed;
    }
    reached(target, Step::Renamed);
    syncDirectory(info.absolutePath());
    reached(target, Step::FolderSynced);
    return Result::Ok;
}

Result write(const QString &target, const QByteArray &data, int mode)
{
    return write(
            target, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); }, mode);
}

} // namespace AtomicFile
