// Reads a file record from arbitrary bytes at an offset taken from the input:
// a record that is read must lie inside the bytes, and writing it and reading
// it back must give the same record and size.

#include "NrpFileRecord.h"

#include <QDataStream>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int offset = data[0] % 8;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    NrpFileRecord record;
    const int used = record.read(bytes, offset);
    if (used < 0)
        return 0;
    if (used < NrpFileRecord::FixedSize || std::int64_t(offset) + used > bytes.size())
        std::abort();

    QByteArray written;
    QDataStream stream(&written, QIODevice::WriteOnly);
    const int size1 = record.write(stream);
    if (size1 != written.size())
        std::abort();
    NrpFileRecord back;
    if (back.read(written, 0) != size1)
        std::abort();
    if (back.name != record.name || back.directory != record.directory ||
        back.time != record.time || back.value != record.value || back.flag != record.flag ||
        back.data != record.data)
        std::abort();
    return 0;
}
