/*
 * Unpacks selected files of a tar archive into one flat directory and packs files into a new
 * archive, both through libarchive. extract() reads the archive twice: planArchive() inspects all
 * headers and chooses the names, then a second pass writes those members to temporary files, which
 * are renamed once all are complete and accepted. A static mutex lets one extraction run at a time
 * in the process. extractInPool() does the same in a pool thread while the caller's events go on,
 * and write() likewise builds under a temporary name and renames at the end.
 */
#include "TarArchive.h"

#include "MaintenanceLog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegExp>
#include <QtConcurrent>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TarArchive {

namespace {

// Data moves in blocks of 65536 bytes, so memory use does not depend on the size of a member.
constexpr size_t kBlockSize = 64 * 1024;

struct ReaderDeleter
{
    // Freeing a reader also closes its file, so each early return releases both.
    void operator()(struct archive *a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(struct archive *a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

Reader openReader(const QString &path, QString *error)
{
    Reader reader(archive_read_new());
    // Only the tar format is enabled and no decompression filter, so a compressed archive is
    // refused as no tar archive.
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 10240) !=
        ARCHIVE_OK) {
        *error = QStringLiteral("cannot open: %1")
                         .arg(QString::fromLocal8Bit(archive_error_string(reader.get())));
        return Reader();
    }
    return reader;
}

QString archiveError(struct archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// The member name without a leading "./"; empty for the archive's own "./".
QString memberName(struct archive_entry *entry)
{
    const char *raw = archive_entry_pathname(entry);
    QString name = raw ? QString::fromUtf8(raw) : QString();
    // A loop, because the prefix may be repeated: "././a" becomes "a".
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    return name;
}

bool hasDotDot(const QString &name)
{
    // Splits at both kinds of slash and compares whole parts: "a/../b" and "a\..\b" are caught,
    // while "a..b" is an ordinary name.
    const QStringList parts = name.split(QRegExp(QStringLiteral("[/\\\\]")));
    return parts.contains(QStringLiteral(".."));
}

bool matchesAny(const QString &fileName, const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        // The pattern has to cover the whole name, in any case: "*.img" accepts "A.IMG" but not
        // "a.img.txt". An empty pattern list accepts nothing.
        if (QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard).exactMatch(fileName))
            return true;
    }
    return false;
}

// Why the member makes the whole archive unacceptable; empty when it does not.
QString refusal(struct archive_entry *entry, const QString &name)
{
    const char *raw = archive_entry_pathname(entry);
    if (!raw || !*raw)
        return QStringLiteral("member without a name");
    // Both forms are tested because stripping can uncover a slash: ".//etc/x" does not start with
    // one, but its name after memberName() is "/etc/x".
    if (raw[0] == '/' || name.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute member \"%1\"").arg(name);
    if (hasDotDot(name))
        return QStringLiteral("member \"%1\" leaves the target").arg(name);
    // Tested before the type, since a hard link can be reported as a regular file.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        return QStringLiteral("member \"%1\" is a link").arg(name);
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        return QStringLiteral("member \"%1\" is no regular file").arg(name);
    // The size is needed twice: for the sum compared with the free space and for checking that a
    // member was written in full.
    if (type == AE_IFREG && (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0))
        return QStringLiteral("member \"%1\" has no size").arg(name);
    return QString();
}

struct Plan
{
    // The order matters: the second pass of extract() finds the members by walking through this
    // list in step with the archive.
    QStringList write; // names to write, archive order
    QStringList skipped;
    qint64 totalBytes = 0;
};

bool planArchive(const QString &archivePath, const QStringList &patterns, Plan *plan,
                 QString *error)
{
    Reader reader = openReader(archivePath, error);
    if (!reader)
        return false;
    struct archive_entry *entry = nullptr;
    int r = ARCHIVE_OK;
    // The walk goes to the end of the archive even when all wanted names are found, so a bad
    // member or damage further back refuses it before anything is written. A mere warning from
    // libarchive also ends the loop and counts as damage.
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = memberName(entry);
        const QString why = refusal(entry, name);
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            // Members in subdirectories, unwanted names and repeated names are skipped; of two
            // members "a" the first is taken. Directories appear in neither list.
            if (name.contains(QLatin1Char('/')) || !matchesAny(name, patterns) ||
                plan->write.contains(name)) {
                plan->skipped << name;
            } else {
                plan->write << name;
                plan->totalBytes += archive_entry_size(entry);
            }
        }
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
            *error = QStringLiteral("damaged archive: %1").arg(archiveError(reader.get()));
            return false;
        }
    }
    if (r != ARCHIVE_EOF) {
        *error = QStringLiteral("damaged or no tar archive: %1").arg(archiveError(reader.get()));
        return false;
    }
    return true;
}

QString temporaryName(const QString &directory, int index)
{
    // The parts lie in the target directory itself, so that rename() stays within one file system.
    // The form of the name has to keep matching the pattern in removeStaleParts().
    return QStringLiteral("%1/.unpack-%2-%3.part").arg(directory).arg(::getpid()).arg(index);
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // write() may take less than asked: if 60 of 100 bytes go out, the next round sends the
        // remaining 40. An interrupted call is repeated.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int removeStaleParts(const QString &directory)
{
    const QDir dir(directory);
    const QStringList stale =
            dir.entryList({QStringLiteral(".unpack-*.part")},
                          QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString &name : stale) {
        // unlink() removes a link of that name, never what it points to.
        if (::unlink(QFile::encodeName(dir.filePath(name)).constData()) == 0)
            ++removed;
    }
    if (removed > 0) {
        MaintenanceLog::warning("TarArchive", "removeStaleParts",
                                QStringLiteral("%1 interrupted unpack file(s) removed in %2")
                                        .arg(removed)
                                        .arg(directory));
    }
    return removed;
}

qint64 freeBytes(const QString &directory)
{
    struct statvfs info
    { };
    // The result is the space open to unprivileged users: 1000 free blocks of 4096 bytes give
    // 4096000. With -1, meaning unknown, extract() makes no space check.
    if (::statvfs(QFile::encodeName(directory).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

ExtractResult extract(const QString &archivePath, const QString &targetDirectory,
                      const QStringList &patterns, qint64 availableBytes, const MemberCheck &check)
{
    // One unpack at a time: the leftovers of an interrupted one are removed
    // first (they no longer count against the free space), whatever becomes
    // of this one.
    static std::mutex oneAtATime; // guards the temporary names in every target
    // Temporary names differ just by process and index, so two extractions into the same directory
    // would collide without this lock.
    const std::lock_guard<std::mutex> lock(oneAtATime);
    if (QFileInfo(targetDirectory).isDir())
        removeStaleParts(targetDirectory);
    ExtractResult result;
    Plan plan;
    if (!planArchive(archivePath, patterns, &plan, &result.error)) {
        MaintenanceLog::error(
                "TarArchive", "extract",
                QStringLiteral("Archive \"%1\" refused: %2").arg(archivePath, result.error));
        return result;
    }
    for (const QString &name : qAsConst(plan.skipped)) {
        MaintenanceLog::warning("TarArchive", "extract",
                                QStringLiteral("Archive \"%1\": member \"%2\" skipped")
                                        .arg(QFileInfo(archivePath).fileName(), name));
    }
    if (!QFileInfo(targetDirectory).isDir()) {
        result.error = QStringLiteral("no target directory %1").arg(targetDirectory);
        MaintenanceLog::error("TarArchive", "extract", result.error);
        return result;
    }
    // A negative availableBytes means that the caller sets no limit and the file system is asked.
    const qint64 available = availableBytes >= 0 ? availableBytes : freeBytes(targetDirectory);
    // An exact fit is accepted. Files about to be replaced do not count as free space, since they
    // stay until the renames.
    if (available >= 0 && plan.totalBytes > available) {
        result.error =
                QStringLiteral("%1 bytes to unpack, %2 free").arg(plan.totalBytes).arg(available);
        MaintenanceLog::error(
                "TarArchive", "extract",
                QStringLiteral("Archive \"%1\" refused: %2").arg(archivePath, result.error));
        return result;
    }

    // Second pass: every member to a temporary file, then all renamed.
    QStringList temporaries;
    // Parts that were already renamed are no longer there under this name, so unlinking them again
    // does nothing.
    auto discard = [&temporaries]() {
        for (const QString &t : qAsConst(temporaries))
            ::unlink(QFile::encodeName(t).constData());
    };
    Reader reader = openReader(archivePath, &result.error);
    if (!reader)
        return result;
    std::unique_ptr<char[]> buffer(new char[kBlockSize]);
    struct archive_entry *entry = nullptr;
    int r = ARCHIVE_OK;
    int written = 0;
    QStringList names;
    // Stops as soon as the last planned member is written. With an empty plan nothing is read and
    // the call succeeds with no files written.
    while (written < plan.write.size() &&
           (r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const QString name = memberName(entry);
        // Waits for the next planned name, in archive order. For a plan of "a", "b" and an archive
        // "a", "a", "b", the second "a" is passed over because "b" is expected by then.
        if (archive_entry_filetype(entry) != AE_IFREG || plan.write.value(written) != name)
            continue;
        const QString temporary = temporaryName(targetDirectory, written);
        // O_EXCL makes the call fail if anything, even a link, already has this name; that is why
        // leftovers are removed at the start.
        const int fd = ::open(QFile::encodeName(temporary).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            result.error = QStringLiteral("cannot create %1").arg(temporary);
            break;
        }
        // Listed only once created, so that discard() does not delete a file this call did not
        // make.
        temporaries << temporary;
        bool ok = true;
        qint64 total = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.get(), buffer.get(), kBlockSize);
            if (n == 0)
                break;
            if (n < 0 || !writeAll(fd, buffer.get(), static_cast<size_t>(n))) {
                ok = false;
                break;
            }
            total += n;
        }
        // The byte count has to equal the size in the header. The data is flushed before the
        // rename, so that the final name does not come to stand for unwritten content.
        ok = ok && total == archive_entry_size(entry) && ::fsync(fd) == 0;
        // close() stands first so that the descriptor is released after a failure as well; an
        // error it reports also counts.
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            result.error = QStringLiteral("writing member \"%1\" failed").arg(name);
            break;
        }
        // names and temporaries run in parallel: the same index gives a member's final name and
        // its temporary file.
        names << name;
        ++written;
    }
    // Catches an archive that ended, or no longer matched the plan, before all planned members
    // were found.
    if (result.error.isEmpty() && written != plan.write.size())
        result.error = QStringLiteral("damaged archive: %1").arg(archiveError(reader.get()));
    // The check sees each member complete but still under its temporary name, and starts after all
    // are written. One refusal rejects the whole set.
    for (int i = 0; result.error.isEmpty() && check && i < names.size(); ++i) {
        QString reason;
        if (!check(names.at(i), temporaries.at(i), &reason))
            result.error = QStringLiteral("member \"%1\" refused: %2").arg(names.at(i), reason);
    }
    if (!result.error.isEmpty()) {
        discard();
        MaintenanceLog::error(
                "TarArchive", "extract",
                QStringLiteral("Archive \"%1\" not unpacked: %2").arg(archivePath, result.error));
        return result;
    }
    for (int i = 0; i < names.size(); ++i) {
        // rename() replaces a link of that name, never writes through it.
        const QString target = targetDirectory + QLatin1Char('/') + names.at(i);
        if (::rename(QFile::encodeName(temporaries.at(i)).constData(),
                     QFile::encodeName(target).constData()) != 0) {
            // A failed rename undoes the set: with i at 2, the remaining parts and the placed
            // files 0 and 1 are removed.
            result.error = QStringLiteral("cannot place %1").arg(names.at(i));
            discard();
            for (int k = 0; k < i; ++k)
                ::unlink(QFile::encodeName(targetDirectory + QLatin1Char('/') + names.at(k))
                                 .constData());
            MaintenanceLog::error("TarArchive", "extract",
                                  QStringLiteral("Archive \"%1\" not unpacked: %2")
                                          .arg(archivePath, result.error));
            return result;
        }
    }
    // Set at this single point, after the last rename; written and skipped are also filled just on
    // success.
    result.ok = true;
    result.written = names;
    result.skipped = plan.skipped;
    return result;
}

ExtractResult extractInPool(const QString &archivePath, const QString &targetDirectory,
                            const QStringList &patterns, qint64 availableBytes,
                            const MemberCheck &check)
{
    // The arguments are captured by value, so the task holds copies of its own. The check runs in
    // the pool thread and must not touch objects that belong to the caller's thread.
    QFuture<ExtractResult> future = QtConcurrent::run([=]() {
        return extract(archivePath, targetDirectory, patterns, availableBytes, check);
    });
    if (!future.isFinished()) {
        QFutureWatcher<ExtractResult> watcher;
        // This loop goes on delivering events to the caller's thread, so its slots can run, and
        // even call in here again, before this function returns.
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<ExtractResult>::finished, &loop,
                         &QEventLoop::quit);
        watcher.setFuture(future);
        // Asked again because the task may have ended meanwhile. If it ends after this test, the
        // watcher's event is already queued and ends the loop.
        if (!future.isFinished())
            loop.exec();
    }
    return future.result();
}

bool write(const QString &archivePath, const QList<Member> &members, QString *error,
           const std::function<bool()> &keepGoing)
{
    QString dummy;
    QString &why = error ? *error : dummy;
    // Built beside the target and renamed at the end, so an archive already at that path stays
    // whole until the new one is complete.
    const QString temporary = archivePath + QStringLiteral(".part");
    QFile::remove(temporary);
    Writer writer(archive_write_new());
    // Plain tar headers, with pax extensions just where a member needs them.
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), QFile::encodeName(temporary).constData()) !=
        ARCHIVE_OK) {
        why = archiveError(writer.get());
        QFile::remove(temporary);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[kBlockSize]);
    bool ok = true;
    for (const Member &member : members) {
        QFile source(member.sourcePath);
        if (!source.open(QIODevice::ReadOnly)) {
            why = QStringLiteral("cannot read %1").arg(member.sourcePath);
            ok = false;
            break;
        }
        // A trace file may grow while it is packed: the size of the header is
        // the size at opening, and exactly that much is written.
        const qint64 size = source.size();
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        // The permissions of the source file are not carried over.
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, size);
        archive_entry_set_mtime(entry, QFileInfo(source).lastModified().toSecsSinceEpoch(), 0);
        const bool headerOk = archive_write_header(writer.get(), entry) == ARCHIVE_OK;
        archive_entry_free(entry);
        if (!headerOk) {
            why = archiveError(writer.get());
            ok = false;
            break;
        }
        qint64 done = 0;
        while (ok && done < size) {
            // Asked before each block, so a long file can be abandoned midway; an empty file does
            // not ask at all.
            if (keepGoing && !keepGoing()) {
                why = QStringLiteral("abandoned");
                ok = false;
                break;
            }
            // The limit keeps out what was appended since the header was made. A size of 100000 is
            // read as 65536 and then 34464 bytes.
            qint64 n = source.read(buffer.get(), qMin<qint64>(kBlockSize, size - done));
            if (n <= 0) {
                // Shrunk meanwhile: pad with zeros to the announced size.
                n = qMin<qint64>(kBlockSize, size - done);
                // The header already promises the size, and too few bytes would leave the member
                // incomplete.
                std::fill(buffer.get(), buffer.get() + n, '\0');
            }
            if (archive_write_data(writer.get(), buffer.get(), static_cast<size_t>(n)) != n) {
                why = archiveError(writer.get());
                ok = false;
            }
            done += n;
        }
        if (!ok)
            break;
    }
    // Closing writes the end of the archive and can itself fail. It stands left of the && so that
    // it runs after an earlier error too, whose message is then kept.
    if (archive_write_close(writer.get()) != ARCHIVE_OK && ok) {
        why = archiveError(writer.get());
        ok = false;
    }
    // The writer has to be finished with the file before it is opened again to be flushed.
    writer.reset();
    if (ok) {
        QFile written(temporary);
        // ReadWrite opens the file without truncating it, as WriteOnly alone would do. fsync()
        // covers the file's data, whichever descriptor wrote it.
        ok = written.open(QIODevice::ReadWrite) && ::fsync(written.handle()) == 0;
        written.close();
        if (!ok)
            why = QStringLiteral("cannot flush %1").arg(temporary);
    }
    if (ok && ::rename(QFile::encodeName(temporary).constData(),
                       QFile::encodeName(archivePath).constData()) != 0) {
        why = QStringLiteral("cannot rename %1").arg(temporary);
        ok = false;
    }
    // Failures after the archive was opened meet here: the part is removed, and the target path
    // has not been touched.
    if (!ok) {
        QFile::remove(temporary);
        MaintenanceLog::error(
                "TarArchive", "write",
                QStringLiteral("Archive \"%1\" not written: %2").arg(archivePath, why));
    }
    return ok;
}

} // namespace TarArchive
