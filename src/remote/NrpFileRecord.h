#pragma once

// One file entry of the remote file export: the record of an export request
// and of each entry of a measurement listing. Little-endian, fields in order:
//   name length N1 (4) | name | directory length N2 (4) | directory |
//   time (4, seconds since 1970) | value (4) | flag (1) | data length N3 (4) | data
// 21 + N1 + N2 + N3 bytes in all.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QDataStream;

struct NrpFileRecord
{
    QString name;           // a file name
    QString directory;      // relative to the measurement directory, no leading "/"
    std::uint32_t time = 0; // a day of measurements: its local midnight
    std::uint32_t value = 0;
    std::uint8_t flag = 0; // not 0 = set
    QByteArray data;

    static constexpr int FixedSize = 21;

    // Writes the record; returns its size, or -1 when it does not fit a
    // 32-bit length or the stream fails.
    int write(QDataStream &stream) const;

    // Reads a record at `offset` of `bytes`; returns the number of bytes used,
    // or -1 (the record unchanged) when a field or length runs past the end of
    // `bytes`. A text ends at its first zero byte or its length, whichever
    // comes first; `textCut`, when given, tells whether a zero byte cut one.
    int read(const QByteArray &bytes, int offset, bool *textCut = nullptr);
};
