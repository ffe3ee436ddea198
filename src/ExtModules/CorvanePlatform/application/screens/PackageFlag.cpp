/*
 * Gets a flag picture either out of a package, which is a tar archive, or from a file already
 * installed. For a package, readFlagData() checks the name and the file, walks the archive to the
 * one matching member and returns its bytes, which decodeFlag() then turns into an image. Each
 * refusal leaves a reason that the two load functions write to the log, and their callers get a
 * null image.
 */
#include "PackageFlag.h"

#include "Logging.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// unique_ptr calls this only for a non-null reader, on every way out of readFlagData().
struct ReaderFree
{
    void operator()(struct archive *a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;

// Closes the package after its reader, which does not close it.
struct Descriptor
{
    explicit Descriptor(int fd)
        : fd(fd)
    { }
    ~Descriptor() { ::close(fd); }
    // A copy would close the same descriptor twice, the second time perhaps one that has since
    // been given to another file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

QByteArray refuse(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return QByteArray();
}

} // namespace

// Only ASCII letters, digits, "_" and "-" pass. Without "." and "/" the member name built from it
// cannot contain a directory part.
bool PackageFlag::isValidName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QByteArray PackageFlag::readFlagData(const QString &packageFile, const QString &name,
                                     QString *reason)
{
    if (!isValidName(name))
        return refuse(reason, QStringLiteral("package name not allowed for a flag"));
    // A FIFO or device would block the reader, and a package that is a
    // symbolic link names a file anywhere on the board: only a regular file
    // is opened, by its own name, without waiting for a writer.
    struct stat info
    { };
    const QByteArray path = QFile::encodeName(packageFile);
    // lstat() describes the link itself, where stat() would describe its target and the next check
    // could never match.
    if (::lstat(path.constData(), &info) != 0)
        return refuse(reason, QStringLiteral("package is no regular file"));
    if (S_ISLNK(info.st_mode))
        return refuse(reason, QStringLiteral("package is a symbolic link, not followed"));
    if (!S_ISREG(info.st_mode))
        return refuse(reason, QStringLiteral("package is no regular file"));
    // The path may have changed since lstat(): O_NOFOLLOW fails on a link put there meanwhile, and
    // O_NONBLOCK keeps a FIFO from holding up the open. O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refuse(reason, QStringLiteral("package cannot be opened"));
    // Must be declared before the reader: locals are destroyed in reverse order, so the reader is
    // freed while the descriptor is still open.
    const Descriptor descriptor(fd);
    // Checks the file that was really opened, not the one the path named a moment ago.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(reason, QStringLiteral("package is no regular file"));

    // For the name "de" the member is "de_flag.png" or "./de_flag.png"; tar writes the second form
    // when it packs the directory ".".
    const QString member = name + QStringLiteral("_flag.png");
    const QString dotted = QStringLiteral("./") + member;
    Reader reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_all(reader.get());
    if (archive_read_open_fd(reader.get(), fd, 10240) != ARCHIVE_OK) {
        return refuse(reason,
                      QStringLiteral("cannot open archive: %1")
                              .arg(QString::fromLocal8Bit(archive_error_string(reader.get()))));
    }
    struct archive_entry *entry = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char *raw = archive_entry_pathname(entry);
        const QString path = raw ? QString::fromUtf8(raw) : QString();
        if (path != member && path != dotted) {
            archive_read_data_skip(reader.get());
            continue;
        }
        // A hard link entry can carry the type of a regular file, so the link fields are tested as
        // well as the type.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
            archive_entry_filetype(entry) != AE_IFREG) {
            return refuse(reason, QStringLiteral("flag member is no regular file"));
        }
        // The size comes from the archive's header, so it is checked before a buffer of that size
        // is allocated.
        const la_int64_t size = archive_entry_size(entry);
        if (!archive_entry_size_is_set(entry) || size <= 0 || size > kMaxFlagSize)
            return refuse(reason, QStringLiteral("flag member size %1 not allowed").arg(size));
        QByteArray data(static_cast<int>(size), Qt::Uninitialized);
        const la_ssize_t read =
                archive_read_data(reader.get(), data.data(), static_cast<size_t>(size));
        // A read error returns a negative number, so this one test covers errors as well as short
        // data.
        if (read != size)
            return refuse(reason, QStringLiteral("flag member truncated"));
        // The first matching member decides; the rest of the archive is not read.
        return data;
    }
    // The loop also ends on a mere warning from the library, which counts as damage here; only a
    // proper end of the archive means that the member is missing.
    if (rc != ARCHIVE_EOF) {
        return refuse(reason,
                      QStringLiteral("damaged archive: %1")
                              .arg(QString::fromLocal8Bit(archive_error_string(reader.get()))));
    }
    return refuse(reason, QStringLiteral("no member %1").arg(member));
}

QImage PackageFlag::loadFlag(const QString &packageFile, const QString &name)
{
    QString reason;
    const QByteArray data = readFlagData(packageFile, name, &reason);
    QImage image;
    // Without data the reason is already set by readFlagData(), and decoding would overwrite it.
    if (!data.isEmpty())
        image = decodeFlag(data, &reason);
    if (image.isNull()) {
        // The name may have been refused for its length, so it is cut for the log; of the path the
        // end is kept, where the file name stands.
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("No flag for package \"%1\" (%2): %3")
                          .arg(name.left(kMaxNameLength), packageFile.right(200), reason),
                  -1, "PackageFlag", "loadFlag");
    }
    return image;
}

QImage PackageFlag::decodeFlag(const QByteArray &data, QString *reason)
{
    return OutsidePicture::decodeRaster(data, OutsidePicture::kFlag, reason);
}

QImage PackageFlag::loadInstalledFlag(const QString &path)
{
    QString reason;
    const QImage image = OutsidePicture::readRasterFile(path, OutsidePicture::kFlag, &reason);
    // A flag that is simply not there is no fault and is not logged; only a file that exists but
    // gives no picture is.
    if (image.isNull() && QFileInfo::exists(path)) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Flag %1 not shown: %2").arg(path.right(200), reason), -1,
                  "PackageFlag", "loadInstalledFlag");
    }
    return image;
}
