#pragma once

#include "OutsidePicture.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The flag picture of a one-language update package: the member
// "<name>_flag.png" of the package's tar archive, read in this process into
// memory (no program, no temporary file). The package comes from a USB stick,
// so the name and the member are checked first, and the picture is decoded by
// the reader of every picture from outside, as a raster icon; every failure
// leaves no flag and one WARN line.
namespace PackageFlag {

constexpr int kMaxNameLength = 64;
constexpr qint64 kMaxFlagSize = OutsidePicture::kFlag.maxBytes;
// A flag is an icon: a picture with a longer side is refused before it is
// decoded (a small file may hold a picture of gigabytes).
constexpr int kMaxFlagSide = OutsidePicture::kFlag.maxSide;

// Letters, digits, "_" and "-" only, 1 to kMaxNameLength characters.
bool isValidName(const QString &name);
// The member's bytes; empty with the reason when the package is no regular
// file, the name is refused, the member is missing, no regular file, empty
// or larger than kMaxFlagSize.
QByteArray readFlagData(const QString &packageFile, const QString &name, QString *reason = nullptr);
// The decoded picture; null when there is none (logged).
QImage loadFlag(const QString &packageFile, const QString &name);
// A flag installed beside the translations ("<language>_flag"): a regular
// file, not through a symbolic link, of at most kMaxFlagSize bytes; null
// when there is none (logged).
QImage loadInstalledFlag(const QString &path);
// Bytes of a flag: a PNG or JPEG by its first bytes, decoded by that
// format's reader alone within kMaxFlagSide; null with the reason.
QImage decodeFlag(const QByteArray &data, QString *reason = nullptr);

} // namespace PackageFlag
