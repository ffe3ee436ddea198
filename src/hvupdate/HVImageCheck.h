#pragma once

#include <QString>
#include <QtGlobal>

// An HV application image ("x.ldr") and its checksum file beside it ("x.crc",
// one line of up to eight hexadecimal digits), checked before anything goes
// to the HV unit.
struct HVImageCheck
{
    bool ok = false;
    quint32 size = 0;
    quint32 checksum = 0;
    QString error; // why the image is refused, for the log

    // The checksum file of an image: its name up to the last "." + ".crc".
    static QString checksumFileOf(const QString &imagePath);
    // Refuses an image that is missing, a symbolic link, empty or of
    // 4294967295 bytes or more, and a checksum file that is missing, a
    // symbolic link, empty, or holds anything but one hexadecimal number.
    static HVImageCheck check(const QString &imagePath);
};
