/*
 * Checks that an image and its checksum file are usable and takes over size and checksum. The
 * image's own bytes are not read, so the checksum is not compared with them here.
 */
#include "HVImageCheck.h"

#include "SystemHelpers.h"

#include <QFile>
#include <QFileInfo>


namespace {

constexpr qint64 kMaxChecksumFileBytes = 64;

bool regularFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // Asked first, because isFile() follows links and would accept a link to a regular file.
    if (info.isSymLink()) {
        *error = QStringLiteral("%1 is a symbolic link").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("%1 is missing").arg(path);
        return false;
    }
    return true;
}

} // namespace

QString HVImageCheck::checksumFileOf(const QString &imagePath)
{
    const int dot = imagePath.lastIndexOf(QLatin1Char('.'));
    const int slash = imagePath.lastIndexOf(QLatin1Char('/'));
    // A dot counts only in the last path part: "/a.b/image" becomes "/a.b/image.crc".
    const QString stem = dot > slash ? imagePath.left(dot) : imagePath;
    return stem + QStringLiteral(".crc");
}

HVImageCheck HVImageCheck::check(const QString &imagePath)
{
    HVImageCheck result;
    if (!regularFile(imagePath, &result.error))
        return result;
    const qint64 size = QFileInfo(imagePath).size();
    // The upper limit keeps the size within 32 bits for the conversion below.
    if (size <= 0 || size >= qint64(0xFFFFFFFFu)) {
        result.error =
                QStringLiteral("%1 has an unusable size of %2 bytes").arg(imagePath).arg(size);
        return result;
    }

    const QString crcPath = checksumFileOf(imagePath);
    if (!regularFile(crcPath, &result.error))
        return result;
    QFile crc(crcPath);
    if (!crc.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1 cannot be read").arg(crcPath);
        return result;
    }
    // Bounds the read at 65 bytes, however large the file is.
    const QByteArray content = crc.read(kMaxChecksumFileBytes + 1);
    quint32 value = 0;
    if (!parseChecksumText(content, ChecksumTextForm::NumberOnly, &value)) {
        result.error = QStringLiteral("%1 holds no checksum").arg(crcPath);
        return result;
    }
    result.size = quint32(size);
    result.checksum = value;
    // Set last, so each early return leaves ok false with the reason in error.
    result.ok = true;
    return result;
}
