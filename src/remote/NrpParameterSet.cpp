/*
 * Stores parameter values under numeric keys and converts them to and from a stream of checksummed
 * records. The values lie one after another in m_store, and m_entries gives each key an offset and
 * a length, which stay right when the store grows and moves. parse() takes records from
 * readRecord() and enters them through set(); serialize() writes the same layout back: key varint,
 * length varint, data, checksum. An array is an ordinary entry whose data begins with a count
 * varint, and the iterator reads through the same helpers as get() and getArray().
 */
#include "NrpParameterSet.h"

#include <climits>

namespace {

// A 32-bit value at 7 bits a byte needs five: four bytes carry 28 bits, the fifth the remaining 4.
constexpr int MaxVarintBytes = 5;

// Reads a varint at `pos`, never at or beyond `end`. False when the data ends
// before the last byte or a fifth byte still announces another one; the fifth
// byte gives only bits 28 to 31.
bool readVarint(const std::uint8_t *data, std::size_t end, std::size_t &pos, std::uint32_t &value)
{
    std::uint32_t result = 0;
    for (int i = 0; i < MaxVarintBytes; ++i) {
        if (pos >= end)
            return false;
        const std::uint8_t byte = data[pos++];
        if (i == MaxVarintBytes - 1) {
            if (byte & 0x80)
                return false;
            result |= std::uint32_t(byte & 0x0f) << 28;
        } else {
            // The lowest group comes first: AC 02 gives 0x2c = 44, then 2 << 7 = 256, together
            // 300.
            result |= std::uint32_t(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80)) {
                value = result;
                return true;
            }
        }
    }
    value = result;
    return true;
}

void appendVarint(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    while (value >= 0x80) {
        // The cast keeps the low eight bits: 300 goes out as AC, and the 2 left after the shift as
        // 02.
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

int varintSize(std::uint32_t value)
{
    // Must count the same bytes appendVarint() writes, since setArray() computes the entry's
    // length from it: 127 takes 1, 128 takes 2.
    int size = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++size;
    }
    return size;
}

struct Record
{
    std::uint32_t key;
    // dataPos and next are positions in the whole buffer, not offsets from the record's start;
    // next lies just past the checksum.
    std::size_t dataPos;
    std::uint32_t length;
    std::size_t next;
};

// One record at `pos` of `size` bytes; false when there is none or it is
// damaged. Positions are summed in size_t (64 bits here), so a length near
// 2^32 cannot wrap round into the buffer.
bool readRecord(const std::uint8_t *data, std::size_t size, std::size_t pos, Record &record)
{
    // The smallest record has 4 bytes: one each for key and length, no data, two of checksum.
    // Testing size first keeps size - 4 from wrapping round.
    if (size < 4 || pos > size - 4)
        return false;
    std::size_t at = pos;
    if (!readVarint(data, size, at, record.key) || !readVarint(data, size, at, record.length))
        return false;
    const std::uint64_t dataEnd = std::uint64_t(at) + record.length;
    if (dataEnd + 2 > size)
        return false;
    const std::uint16_t stored = std::uint16_t(data[dataEnd] | (data[dataEnd + 1] << 8));
    // The sum covers key, length and data but not itself. On failure key and length may already be
    // overwritten, so the record counts only when true is returned.
    if (nrpRecordChecksum(data + pos, std::size_t(dataEnd) - pos) != stored)
        return false;
    record.dataPos = at;
    record.next = std::size_t(dataEnd) + 2;
    return true;
}

} // namespace

// Each step moves the sum up one bit, feeds the bits from 15 upward back in at the bottom and adds
// the byte, so order matters: 01 02 gives 4, 02 01 gives 5. Bits above 16 stay in play between
// steps, and cutting them inside the loop would change some sums.
std::uint16_t nrpRecordChecksum(const std::uint8_t *bytes, std::size_t count)
{
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < count; ++i)
        acc = ((acc >> 15) | (acc << 1)) + bytes[i];
    return std::uint16_t(acc & 0xffff);
}

NrpParameterSet::NrpParameterSet(const std::uint8_t *data, int length)
{
    if (data && length > 0)
        parse(data, std::size_t(length));
}

NrpParameterSet::NrpParameterSet(const QByteArray &wire)
    : NrpParameterSet(reinterpret_cast<const std::uint8_t *>(wire.constData()), wire.size())
{ }

void NrpParameterSet::parse(const std::uint8_t *data, std::size_t length)
{
    Record record;
    std::size_t pos = 0;
    // Reading stops at the first damaged record or key 0, and what came before is kept. A repeated
    // key of the same length takes the later value.
    while (readRecord(data, length, pos, record) && record.key != 0) {
        // A repeated key of another length is ignored, as set() refuses it.
        set(record.key, data + record.dataPos, int(record.length));
        pos = record.next;
    }
}

QByteArray NrpParameterSet::serialize() const
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> head;
    for (const auto &entry : m_entries) {
        head.clear();
        appendVarint(head, entry.first);
        appendVarint(head, entry.second.length);
        const std::size_t start = out.size();
        out.insert(out.end(), head.begin(), head.end());
        const std::uint8_t *data = m_store.data() + entry.second.offset;
        out.insert(out.end(), data, data + entry.second.length);
        // Taken from this record's start, not from the start of the output. Key 1 with the single
        // byte 05 becomes 01 01 05 0B 00: the sum runs 1, 3, 11 and goes out low byte first, as
        // readRecord() expects.
        const std::uint16_t sum = nrpRecordChecksum(out.data() + start, out.size() - start);
        out.push_back(std::uint8_t(sum & 0xff));
        out.push_back(std::uint8_t(sum >> 8));
    }
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

bool NrpParameterSet::contains(std::uint32_t key) const
{
    return m_entries.count(key) != 0;
}

bool NrpParameterSet::set(std::uint32_t key, const std::uint8_t *data, int length)
{
    // Key 0 ends a wire form: a record under it would hide every later one.
    if (key == 0 || length < 0 || (length > 0 && !data))
        return false;
    auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        // An entry's length is fixed once it exists, because its bytes are overwritten in place
        // and a longer value would run into the next entry's.
        if (found->second.length != std::uint32_t(length))
            return false;
        // memmove, since the source may be part of this store and overlap the target.
        if (length > 0)
            std::memmove(m_store.data() + found->second.offset, data, std::size_t(length));
        return true;
    }
    // Taken before the insert, so it marks where the new bytes begin. An empty value stores no
    // bytes but still gets an entry.
    const std::size_t offset = m_store.size();
    if (length > 0) {
        // Copied through a buffer of its own: the data may lie in this store.
        const std::vector<std::uint8_t> copy(data, data + length);
        m_store.insert(m_store.end(), copy.begin(), copy.end());
    }
    m_entries.emplace(key, Entry {std::uint32_t(length), offset});
    return true;
}

bool NrpParameterSet::get(std::uint32_t key, std::uint8_t *destination, int length) const
{
    const auto found = m_entries.find(key);
    return found != m_entries.end() && entryGet(found->second, m_store, destination, length);
}

bool NrpParameterSet::setArray(std::uint32_t key, int elementSize, const std::uint8_t *data,
                               int count)
{
    // Unlike set(), an existing key is refused even when the length would match.
    if (key == 0 || elementSize < 1 || count < 0 || (count > 0 && !data) || contains(key))
        return false;
    const std::uint64_t bytes = std::uint64_t(elementSize) * std::uint64_t(count);
    // 200 elements of 4 bytes take 2 bytes of count and 800 of data, 802 in all. The 64-bit
    // product of two ints cannot overflow, so the INT_MAX test sees the true size.
    const std::uint64_t length = std::uint64_t(varintSize(std::uint32_t(count))) + bytes;
    if (length > std::uint64_t(INT_MAX))
        return false;
    const std::size_t offset = m_store.size();
    std::vector<std::uint8_t> record;
    record.reserve(std::size_t(length));
    appendVarint(record, std::uint32_t(count));
    if (bytes > 0)
        record.insert(record.end(), data, data + bytes);
    // The elements were copied into record first, so data may point into this store even though
    // the insert can move it.
    m_store.insert(m_store.end(), record.begin(), record.end());
    m_entries.emplace(key, Entry {std::uint32_t(length), offset});
    return true;
}

bool NrpParameterSet::getArray(std::uint32_t key, int elementSize, const std::uint8_t **elements,
                               int *count) const
{
    const auto found = m_entries.find(key);
    return found != m_entries.end() &&
           entryGetArray(found->second, m_store, elementSize, elements, count);
}

bool NrpParameterSet::entryGet(const Entry &entry, const std::vector<std::uint8_t> &store,
                               std::uint8_t *destination, int length)
{
    // The length must match exactly: a shorter or longer destination is refused, not filled in
    // part.
    if (length < 0 || entry.length != std::uint32_t(length) || (length > 0 && !destination))
        return false;
    if (length > 0)
        std::memcpy(destination, store.data() + entry.offset, std::size_t(length));
    return true;
}

bool NrpParameterSet::entryGetArray(const Entry &entry, const std::vector<std::uint8_t> &store,
                                    int elementSize, const std::uint8_t **elements, int *count)
{
    if (elementSize < 1 || !elements || !count)
        return false;
    // The elements are handed out in place, not copied, so the pointer holds only until the store
    // next grows or goes away.
    const std::uint8_t *data = store.data() + entry.offset;
    std::size_t pos = 0;
    std::uint32_t announced = 0;
    if (!readVarint(data, entry.length, pos, announced))
        return false;
    const std::size_t rest = entry.length - pos;
    // The element size is not stored, only checked against the count: 802 bytes announcing 200
    // pass for size 4, while size 8 gives 100 and fails. A wrong size can pass only when the count
    // is 0.
    if (rest % std::size_t(elementSize) != 0 || rest / std::size_t(elementSize) != announced)
        return false;
    *elements = data + pos;
    *count = int(announced); // rest < 2^31, so the count fits
    return true;
}

NrpParameterSet::Iterator NrpParameterSet::begin() const
{
    return Iterator(m_entries.begin(), m_entries.end(), &m_store);
}

NrpParameterSet::Iterator NrpParameterSet::end() const
{
    // The store may be null here because the iterator's readers test atEnd() before they
    // dereference it.
    return Iterator(m_entries.end(), m_entries.end(), nullptr);
}

std::uint32_t NrpParameterSet::Iterator::key() const
{
    // 0 cannot be mistaken for an entry, as set() and setArray() refuse that key. A length of 0 is
    // no such sign, since an empty value has it too.
    return atEnd() ? 0 : m_it->first;
}

std::uint32_t NrpParameterSet::Iterator::length() const
{
    return atEnd() ? 0 : m_it->second.length;
}

bool NrpParameterSet::Iterator::get(std::uint8_t *destination, int length) const
{
    return !atEnd() && entryGet(m_it->second, *m_store, destination, length);
}

bool NrpParameterSet::Iterator::getArray(int elementSize, const std::uint8_t **elements,
                                         int *count) const
{
    return !atEnd() && entryGetArray(m_it->second, *m_store, elementSize, elements, count);
}

NrpParameterSet::Iterator &NrpParameterSet::Iterator::operator++()
{
    // Stepping at the end does nothing, so a loop that goes one step too far stays at the end.
    if (m_it != m_end)
        ++m_it;
    return *this;
}
