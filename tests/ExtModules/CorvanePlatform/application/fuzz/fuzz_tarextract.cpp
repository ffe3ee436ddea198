// Unpacks arbitrary bytes as a tar archive into an empty target inside a box
// folder: afterwards the box holds nothing but the archive and the target, the
// target holds only regular files, exactly those reported as written, and
// nothing at all when the archive was refused.

#include "Logging.h"
#include "TarArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

// The unpacker's log lines go nowhere here.
bool logRecord(LogLevel, const char *, const QString &, int, const char *, const char *)
{
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QTemporaryDir box;
    if (!box.isValid())
        return 0;
    const QString archive = box.filePath(QStringLiteral("in.tar"));
    const QString target = box.filePath(QStringLiteral("target"));
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    QDir().mkpath(target);
    const TarArchive::ExtractResult result = TarArchive::extract(
            archive, target, {QStringLiteral("*.img"), QStringLiteral("*")}, 1 << 20);

    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (QDir(box.path()).entryList(all) !=
        QStringList({QStringLiteral("in.tar"), QStringLiteral("target")}))
        std::abort();
    const QFileInfoList entries = QDir(target).entryInfoList(all, QDir::Name);
    if (!result.ok && !entries.isEmpty())
        std::abort();
    QStringList names;
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            std::abort();
        names << entry.fileName();
    }
    QStringList written = result.written;
    written.removeDuplicates();
    written.sort();
    if (result.ok && names != written)
        std::abort();
    return 0;
}
