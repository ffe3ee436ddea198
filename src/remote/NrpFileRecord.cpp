/*
 * Converts a file record to and from its byte form. Writing goes field by field into a stream,
 * while reading walks a byte array with a cursor that checks the remaining length before it takes
 * anything. Both sides must keep the same field order, because the bytes carry no tags.
 */
#include "NrpFileRecord.h"

#include <QDataStream>
#include <QtEndian>

#include <climits>
#include <cstring>

namespace {

// Texts travel as UTF-8, which for the ASCII names of the measurement files is
// the very same bytes.
QByteArray textBytes(const QString &text)
{
    return text.toUtf8();
}

// Raw bytes are written so that the stream's own byte order setting has no influence.
bool writeWord(QDataStream &stream, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return stream.writeRawData(bytes, 4) == 4;
}

bool writeBlock(QDataStream &stream, const QByteArray &block)
{
    return writeWord(stream, std::uint32_t(block.size())) &&
           stream.writeRawData(block.constData(), block.size()) == block.size();
}

class Reader
{
public:
    Reader(const QByteArray &bytes, std::uint64_t pos)
        : m_bytes(bytes)
        , m_pos(pos)
    { }

    bool word(std::uint32_t &value)
    {
        if (!has(4))
            return false;
        value = qFromLittleEndian<std::uint32_t>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return true;
    }
    bool byte(std::uint8_t &value)
    {
        if (!has(1))
            return false;
        value = std::uint8_t(m_bytes.at(int(m_pos)));
        ++m_pos;
        return true;
    }
    // A failure after the length word leaves the cursor moved, so the caller must give up on the
    // record, as read() does.
    bool block(QByteArray &value)
    {
        std::uint32_t length = 0;
        if (!word(length) || !has(length))
            return false;
        value = m_bytes.mid(int(m_pos), int(length));
        m_pos += length;
        return true;
    }
    // The cursor passes the whole block even if the text is cut: "ab", a zero and "cd" give "ab"
    // but use 4 + 5 bytes. The cut flag is only ever set, so one flag can serve several texts.
    bool text(QString &value, bool &cut)
    {
        QByteArray raw;
        if (!block(raw))
            return false;
        const int zero = raw.indexOf('\0');
        if (zero >= 0) {
            raw.truncate(zero);
            cut = true;
        }
        value = QString::fromUtf8(raw);
        return true;
    }
    std::uint64_t pos() const { return m_pos; }

private:
    // Summed in 64 bits: a length near 2^32 cannot wrap round into the array.
    bool has(std::uint64_t count) const { return m_pos + count <= std::uint64_t(m_bytes.size()); }

    // Held by reference: the array must outlive the reader.
    const QByteArray &m_bytes;
    std::uint64_t m_pos;
};

} // namespace

int NrpFileRecord::write(QDataStream &stream) const
{
    const QByteArray nameBytes = textBytes(name);
    const QByteArray directoryBytes = textBytes(directory);
    // The fixed part is three lengths, time and value at 4 bytes each plus the flag byte. A 5-byte
    // name, empty directory and 10 data bytes make 36. Checking the sum first keeps an oversized
    // record from writing anything.
    const std::uint64_t size = std::uint64_t(FixedSize) + std::uint64_t(nameBytes.size()) +
                               std::uint64_t(directoryBytes.size()) + std::uint64_t(data.size());
    if (size > std::uint64_t(INT_MAX))
        return -1;
    const char flagByte = char(flag);
    const bool written = writeBlock(stream, nameBytes) && writeBlock(stream, directoryBytes) &&
                         writeWord(stream, time) && writeWord(stream, value) &&
                         stream.writeRawData(&flagByte, 1) == 1 && writeBlock(stream, data);
    // A failure at this point can leave part of the record in the stream.
    if (!written || stream.status() != QDataStream::Ok)
        return -1;
    return int(size);
}

int NrpFileRecord::read(const QByteArray &bytes, int offset, bool *textCut)
{
    if (offset < 0 || offset > bytes.size())
        return -1;
    // Filled separately, so that a failure halfway leaves the caller's record as it was.
    NrpFileRecord record;
    bool cut = false;
    Reader reader(bytes, std::uint64_t(offset));
    if (!reader.text(record.name, cut) || !reader.text(record.directory, cut) ||
        !reader.word(record.time) || !reader.word(record.value) || !reader.byte(record.flag) ||
        !reader.block(record.data)) {
        return -1;
    }
    *this = record;
    // Reached only on success; after a failure the caller's flag keeps its old value.
    if (textCut)
        *textCut = cut;
    return int(reader.pos() - std::uint64_t(offset));
}
