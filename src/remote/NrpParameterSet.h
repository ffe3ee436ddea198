#pragma once

// Keyed record container carried as the payload of several remote commands
// (test settings, device settings, calibration values), so that client and
// device exchange any subset of values and skip what they do not know.
//
// Wire form: records one after another, each
//   key (varint, never 0) | length L (varint) | L data bytes | checksum (2, low first)
// A varint holds 7 bits per byte, lowest group first, bit 7 set when another
// byte follows, at most 5 bytes for 32 bits. The checksum runs over key,
// length and data bytes: acc = ((acc >> 15) | (acc << 1)) + byte in 32 bits
// (a shift, not a rotation; peers compute it this way), the low 16 bits sent.

#include <QByteArray>
#include <QDataStream>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

// The record checksum over `count` bytes.
std::uint16_t nrpRecordChecksum(const std::uint8_t *bytes, std::size_t count);

class NrpParameterSet
{
    struct Entry
    {
        std::uint32_t length;
        std::size_t offset; // of the data in m_store
    };
    using Map = std::map<std::uint32_t, Entry>;

public:
    // Walks the records in ascending key order. Valid while the set lives and
    // gets no new key.
    class Iterator
    {
    public:
        std::uint32_t key() const;
        std::uint32_t length() const;
        // As NrpParameterSet::get and getArray, on the current record.
        bool get(std::uint8_t *destination, int length) const;
        bool getArray(int elementSize, const std::uint8_t **elements, int *count) const;

        Iterator &operator++();
        const Iterator &operator*() const { return *this; }
        bool operator==(const Iterator &other) const { return m_it == other.m_it; }
        bool operator!=(const Iterator &other) const { return m_it != other.m_it; }

    private:
        friend class NrpParameterSet;
        Iterator(Map::const_iterator it, Map::const_iterator end,
                 const std::vector<std::uint8_t> *store)
            : m_it(it)
            , m_end(end)
            , m_store(store)
        { }
        bool atEnd() const { return !m_store || m_it == m_end; }

        Map::const_iterator m_it;
        Map::const_iterator m_end;
        const std::vector<std::uint8_t> *m_store; // the set's bytes; null for end()
    };

    NrpParameterSet() = default;
    // Parses a wire form. Parsing stops silently at the first damaged record
    // or key 0; the records before it are kept.
    NrpParameterSet(const std::uint8_t *data, int length);
    explicit NrpParameterSet(const QByteArray &wire);

    QByteArray serialize() const;

    bool isEmpty() const { return m_entries.empty(); }
    int size() const { return int(m_entries.size()); }
    bool contains(std::uint32_t key) const;

    // Adds a record for a new key; overwrites in place when the key holds the
    // same length; refuses another length, key 0, a negative length and null
    // data with a length.
    bool set(std::uint32_t key, const std::uint8_t *data, int length);
    bool setFlag(std::uint32_t key) { return set(key, nullptr, 0); }
    // Copies the data when the key is present with exactly `length` bytes;
    // else false and the destination is untouched.
    bool get(std::uint32_t key, std::uint8_t *destination, int length) const;

    // Array record: varint element count, then count × elementSize bytes. Only
    // for a key not yet present.
    bool setArray(std::uint32_t key, int elementSize, const std::uint8_t *data, int count);
    // Points `elements` at the first element inside the set (valid until the
    // set changes) when the record is a well-formed array of that element size.
    bool getArray(std::uint32_t key, int elementSize, const std::uint8_t **elements,
                  int *count) const;

    Iterator begin() const;
    Iterator end() const;

private:
    static bool entryGet(const Entry &entry, const std::vector<std::uint8_t> &store,
                         std::uint8_t *destination, int length);
    static bool entryGetArray(const Entry &entry, const std::vector<std::uint8_t> &store,
                              int elementSize, const std::uint8_t **elements, int *count);
    void parse(const std::uint8_t *data, std::size_t length);

    Map m_entries;
    std::vector<std::uint8_t> m_store; // only grows: records are never removed
};

// Typed access; values travel as their little-endian memory image.
namespace nrpdetail {
template<typename T>
using Word = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
template<typename T>
constexpr bool isValueType = std::is_trivially_copyable<T>::value &&
                             (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
} // namespace nrpdetail

template<typename T>
bool nrpSetValue(NrpParameterSet &set, std::uint32_t key, const T &value)
{
    static_assert(nrpdetail::isValueType<T>, "values are 1, 2, 4 or 8 bytes");
    nrpdetail::Word<T> raw;
    std::memcpy(&raw, &value, sizeof raw);
    std::uint8_t bytes[sizeof(T)];
    qToLittleEndian(raw, bytes);
    return set.set(key, bytes, int(sizeof bytes));
}

template<typename T>
bool nrpGetValue(const NrpParameterSet &set, std::uint32_t key, T &value)
{
    static_assert(nrpdetail::isValueType<T>, "values are 1, 2, 4 or 8 bytes");
    std::uint8_t bytes[sizeof(T)];
    if (!set.get(key, bytes, int(sizeof bytes)))
        return false;
    const auto raw = qFromLittleEndian<nrpdetail::Word<T>>(bytes);
    std::memcpy(&value, &raw, sizeof value);
    return true;
}

// An array of bytes (count, then the bytes); an empty container gives the one
// data byte 00.
inline bool nrpSetBytes(NrpParameterSet &set, std::uint32_t key, const QByteArray &bytes)
{
    return set.setArray(key, 1, reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                        bytes.size());
}

// Reads one signed integer of T's size from the stream (in the stream's byte
// order) and stores it. A short or failed read stores nothing and gives false:
// a truncated request must not turn into a value of 0.
template<typename T>
bool nrpReadValue(NrpParameterSet &set, std::uint32_t key, QDataStream &stream)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4,
                  "requests carry 1-, 2- and 4-byte integers");
    using Signed = std::conditional_t<sizeof(T) == 1, qint8,
                                      std::conditional_t<sizeof(T) == 2, qint16, qint32>>;
    if (stream.status() != QDataStream::Ok)
        return false;
    Signed value = 0;
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return false;
    return nrpSetValue(set, key, value);
}
