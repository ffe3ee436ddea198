#include "VLF.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace TestChart {
namespace VLF {

namespace {

constexpr qint16 FileVersion = 1;
constexpr int ChunkSize = 64 * 1024;
// A listing needs the header and the info table, which end a few hundred bytes
// in: it reads in small steps so a 100-minute file costs one block of the card.
constexpr int ListingChunkSize = 1024;
constexpr int MaxNumberBytes = 10; // a 64-bit number in base-128 groups

// Reads a device front to back through a small window, so a listing that
// needs only the info table never pulls in the samples, and a count or length
// taken from the file never decides how much is allocated. The bytes taken
// between beginCheck() and endCheck() make up a section's Adler-32.
class Input
{
public:
    Input(QIODevice &device, int chunkSize)
        : m_device(device)
        , m_chunkSize(chunkSize)
    { }

    qint64 offset() const { return m_consumed + m_pos; }

    // Makes n bytes available at the window; false when the device has fewer.
    bool need(qint64 n)
    {
        if (m_buffer.size() - m_pos >= n)
            return true;
        if (!m_device.isSequential() && n > m_buffer.size() - m_pos + m_device.bytesAvailable())
            return false;
        foldCheck();
        m_consumed += m_pos;
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        m_checkFrom = 0;
        while (m_buffer.size() < n) {
            const QByteArray chunk = m_device.read(qMax<qint64>(m_chunkSize, n - m_buffer.size()));
            if (chunk.isEmpty())
                return false;
            m_buffer.append(chunk);
        }
        return true;
    }

    // n bytes the caller made sure are there.
    const char *take(int n)
    {
        const char *p = m_buffer.constData() + m_pos;
        m_pos += n;
        return p;
    }

    bool number(qint64 &value)
    {
        // Most numbers are one byte, and a window with ten bytes left holds
        // any number the writer makes.
        const char *begin = m_buffer.constData() + m_pos;
        if (m_buffer.size() - m_pos >= MaxNumberBytes) {
            if (const char *next = decodeBounded(begin, value)) {
                m_pos += int(next - begin);
                return true;
            }
        }
        for (;;) {
            const char *begin = m_buffer.constData() + m_pos;
            const char *next = decodeRaw(begin, m_buffer.constData() + m_buffer.size(), value);
            if (next) {
                m_pos += int(next - begin);
                return true;
            }
            // The number runs past the window: widen it and try again.
            if (!need(m_buffer.size() - m_pos + 1))
                return false;
        }
    }

    bool int32(qint32 &value)
    {
        if (!need(4))
            return false;
        value = qFromBigEndian<qint32>(take(4));
        return true;
    }

    void beginCheck()
    {
        m_check = 1;
        m_checkFrom = m_pos;
        m_checking = true;
    }

    quint32 endCheck()
    {
        foldCheck();
        m_checking = false;
        return m_check;
    }

    // One number of at most ten bytes from p, which has ten bytes readable;
    // null for a longer one.
    static const char *decodeBounded(const char *p, qint64 &value)
    {
        quint8 byte = quint8(*p++);
        if (!(byte & 0x80)) {
            value = (byte & 1) ? ~qint64(byte >> 1) : qint64(byte >> 1);
            return p;
        }
        quint64 u = byte & 0x7F;
        for (int shift = 7; shift < 70; shift += 7) {
            byte = quint8(*p++);
            if (shift < 64)
                u |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80)) {
                value = (u & 1) ? qint64(~(u >> 1)) : qint64(u >> 1);
                return p;
            }
        }
        return nullptr;
    }

    // One number from [p, end): the byte after it, or null when it runs past
    // the end. Groups above bit 63 are dropped; there is no limit on bytes.
    static const char *decodeRaw(const char *p, const char *end, qint64 &value)
    {
        quint64 u = 0;
        int shift = 0;
        while (p < end) {
            const quint8 byte = quint8(*p++);
            if (shift < 64)
                u |= quint64(byte & 0x7F) << shift;
            shift += 7;
            if (!(byte & 0x80)) {
                value = (u & 1) ? qint64(~(u >> 1)) : qint64(u >> 1);
                return p;
            }
        }
        return nullptr;
    }

private:
    void foldCheck()
    {
        if (m_checking) {
            m_check = adler32(m_check, m_buffer.constData() + m_checkFrom, m_pos - m_checkFrom);
            m_checkFrom = m_pos;
        }
    }

    QIODevice &m_device;
    const int m_chunkSize;
    QByteArray m_buffer;
    int m_pos = 0;
    qint64 m_consumed = 0;
    quint32 m_check = 1;
    int m_checkFrom = 0;
    bool m_checking = false;
};

void appendBig32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// At most ten bytes.
inline char *putNumber(char *p, qint64 value)
{
    quint64 u = value >= 0 ? quint64(value) << 1 : ~(quint64(value) << 1);
    while (u >= 0x80) {
        *p++ = char(0x80 | (u & 0x7F));
        u >>= 7;
    }
    *p++ = char(u);
    return p;
}

void appendNumber(QByteArray &out, qint64 value)
{
    char bytes[MaxNumberBytes];
    out.append(bytes, int(putNumber(bytes, value) - bytes));
}

// Latin-1 bytes of a text, one byte per character; a character outside
// Latin-1 (a surrogate pair counts as one) becomes "?".
QByteArray latin1(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        out.append(c.unicode() < 0x100 ? char(c.unicode()) : '?');
    }
    return out;
}

// The 32-bit wrapping difference, sign-extended, as the record fields use it.
inline qint64 delta(int value, int previous)
{
    return qint32(quint32(value) - quint32(previous));
}

inline int accumulate(int sum, qint64 value)
{
    return int(quint32(sum) + quint32(quint64(value)));
}

// A record's numbers are 32-bit differences: at most five bytes each.
constexpr int MaxDeltaBytes = 5;

// One table's section (count, delta-coded records, check) appended to out,
// the records written in place into room for the longest numbers and cut to
// what was used: no buffer of its own and no copy. Room that out already
// has (encode reserves it) is not allocated again.
template<int N, typename T, typename Fields>
void appendRecords(QByteArray &out, const QVector<T> &table, Fields fields)
{
    appendBig32(out, quint32(table.size()));
    const int start = out.size();
    out.resize(start + table.size() * N * MaxDeltaBytes);
    char *const begin = out.data() + start;
    char *p = begin;
    int previous[N] = {};
    for (const T &element : table) {
        int current[N];
        fields(element, current);
        for (int i = 0; i < N; ++i) {
            p = putNumber(p, delta(current[i], previous[i]));
            previous[i] = current[i];
        }
    }
    const int length = int(p - begin);
    out.resize(start + length);
    appendBig32(out, adler32(1, out.constData() + start, length));
}

void appendSection(QByteArray &out, const QByteArray &body, qint32 count)
{
    appendBig32(out, quint32(count));
    out.append(body);
    appendBig32(out, adler32(1, body.constData(), body.size()));
}

bool fail(ReadStatus *status, const char *section, qint64 offset, const QString &reason)
{
    if (status) {
        status->ok = false;
        status->section = QString::fromLatin1(section);
        status->offset = offset;
        status->reason = reason;
    }
    return false;
}

// Reads a tag of n bytes (content not compared), the count and checks it.
bool sectionStart(Input &in, const char *section, int tagLength, qint32 &count, ReadStatus *status)
{
    if (!in.need(tagLength))
        return fail(status, section, in.offset(), QStringLiteral("tag cut short"));
    in.take(tagLength);
    const qint64 at = in.offset();
    if (!in.int32(count))
        return fail(status, section, at, QStringLiteral("count cut short"));
    if (count < 0)
        return fail(status, section, at, QStringLiteral("negative count %1").arg(count));
    return true;
}

bool sectionCheck(Input &in, const char *section, ReadStatus *status)
{
    const quint32 computed = in.endCheck();
    const qint64 at = in.offset();
    qint32 stored = 0;
    if (!in.int32(stored))
        return fail(status, section, at, QStringLiteral("check cut short"));
    if (status && quint32(stored) != computed)
        status->badChecks << QString::fromLatin1(section);
    return true;
}

template<int N>
bool readRecords(Input &in, const char *section, qint32 count, ReadStatus *status,
                 void (*append)(const int (&)[N], void *), void *target)
{
    int sums[N] = {};
    in.beginCheck();
    for (qint32 r = 0; r < count; ++r) {
        for (int i = 0; i < N; ++i) {
            const qint64 at = in.offset();
            qint64 value = 0;
            if (!in.number(value))
                return fail(status, section, at,
                            QStringLiteral("record %1 of %2 cut short").arg(r).arg(count));
            sums[i] = accumulate(sums[i], value);
        }
        if (target)
            append(sums, target);
    }
    return true;
}

} // namespace

int TestData::indexOf(int key, int subKey) const
{
    for (int i = 0; i < infoTable.size(); ++i) {
        if (infoTable.at(i).key == key && infoTable.at(i).subKey == subKey)
            return i;
    }
    return -1;
}

QString TestData::info(int key, int subKey) const
{
    const int i = indexOf(key, subKey);
    return i < 0 ? QString() : infoTable.at(i).text;
}

void TestData::setInfo(int key, int subKey, const QString &text)
{
    const int i = indexOf(key, subKey);
    if (i >= 0)
        infoTable[i].text = text;
}

void TestData::addInfo(int key, int subKey, const QString &text)
{
    infoTable.append(stInfoEntry {key, subKey, text});
}

void TestData::addInfo(int key, int subKey, qint64 value)
{
    addInfo(key, subKey, QString::number(value));
}

void TestData::addMeasure(int capture, int time, int voltage, int current)
{
    measureTable.append(stMeasureEntry {capture, time, voltage, current});
}

void TestData::addPeriodic(int capture, int time, int voltage, int current, int tanDelta)
{
    periodicTable.append(stPeriodicEntry {capture, time, voltage, current, tanDelta});
}

void TestData::clear()
{
    infoTable.clear();
    measureTable.clear();
    periodicTable.clear();
}

bool TestData::isEmpty() const
{
    return infoTable.isEmpty() && measureTable.isEmpty() && periodicTable.isEmpty();
}

QString ReadStatus::describe() const
{
    if (!ok)
        return QStringLiteral("%1 (%2, offset %3)").arg(reason, section).arg(offset);
    if (!badChecks.isEmpty())
        return QStringLiteral("check mismatch in %1").arg(badChecks.join(QStringLiteral(", ")));
    return QStringLiteral("ok");
}

quint32 adler32(quint32 adler, const char *data, qsizetype length)
{
    constexpr quint32 Mod = 65521;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
    constexpr qsizetype Block = 5552;
    quint32 a = adler & 0xFFFF;
    quint32 b = adler >> 16;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    while (length > 0) {
        qsizetype n = qMin(length, Block);
        length -= n;
        for (; n >= 8; n -= 8, p += 8) {
            a += p[0];
            b += a;
            a += p[1];
            b += a;
            a += p[2];
            b += a;
            a += p[3];
            b += a;
            a += p[4];
            b += a;
            a += p[5];
            b += a;
            a += p[6];
            b += a;
            a += p[7];
            b += a;
        }
        while (n--) {
            a += *p++;
            b += a;
        }
        a %= Mod;
        b %= Mod;
    }
    return (b << 16) | a;
}

QByteArray encodeNumber(qint64 value)
{
    QByteArray out;
    appendNumber(out, value);
    return out;
}

bool decodeNumber(const QByteArray &data, int &pos, qint64 &value)
{
    if (pos < 0 || pos > data.size())
        return false;
    const char *begin = data.constData() + pos;
    const char *next = Input::decodeRaw(begin, data.constData() + data.size(), value);
    if (!next)
        return false;
    pos += int(next - begin);
    return true;
}

QByteArray encode(const TestData &record)
{
    // Room for the longest form of everything, so the sections are written
    // in place without growing the buffer: a 100-minute test takes about
    // 10 bytes per sample of the 20 reserved, and the pages never written
    // are never touched.
    qsizetype room = 11 + 2 + 4 + 4 + 4 + 7 + 4 + 4 + 8 + 4 + 4;
    for (const stInfoEntry &entry : record.infoTable)
        room += 3 * MaxNumberBytes + entry.text.size();
    room += qsizetype(record.measureTable.size()) * 4 * MaxDeltaBytes;
    room += qsizetype(record.periodicTable.size()) * 5 * MaxDeltaBytes;
    QByteArray body;
    QByteArray out;
    out.reserve(int(room));
    out.append("VLFTestData", 11);
    char version[2];
    qToBigEndian(FileVersion, version);
    out.append(version, 2);

    out.append("Info", 4);
    for (const stInfoEntry &entry : record.infoTable) {
        const QByteArray text = latin1(entry.text);
        appendNumber(body, entry.key);
        appendNumber(body, entry.subKey);
        appendNumber(body, text.size());
        body.append(text);
    }
    appendSection(out, body, record.infoTable.size());

    out.append("Measure", 7);
    appendRecords<4>(out, record.measureTable, [](const stMeasureEntry &m, int(&f)[4]) {
        f[0] = m.capture;
        f[1] = m.time;
        f[2] = m.voltage;
        f[3] = m.current;
    });
    out.append("Periodic", 8);
    appendRecords<5>(out, record.periodicTable, [](const stPeriodicEntry &p, int(&f)[5]) {
        f[0] = p.capture;
        f[1] = p.time;
        f[2] = p.voltage;
        f[3] = p.current;
        f[4] = p.tanDelta;
    });
    return out;
}

namespace {

// A null record reads and checks without keeping anything (verify).
bool decodeInto(QIODevice &device, TestData *record, bool full, ReadStatus *status)
{
    if (status)
        *status = ReadStatus();
    Input in(device, full ? ChunkSize : ListingChunkSize);

    if (!in.need(11))
        return fail(status, "Header", in.offset(), QStringLiteral("raw tag cut short"));
    in.take(11);
    if (!in.need(2))
        return fail(status, "Header", in.offset(), QStringLiteral("version cut short"));
    const qint16 version = qFromBigEndian<qint16>(in.take(2));
    if (version != FileVersion)
        return fail(status, "Header", 11, QStringLiteral("version %1").arg(version));

    qint32 count = 0;
    if (!sectionStart(in, "Info", 4, count, status))
        return false;
    in.beginCheck();
    for (qint32 e = 0; e < count; ++e) {
        const qint64 at = in.offset();
        qint64 key = 0, subKey = 0, length = 0;
        if (!in.number(key) || !in.number(subKey) || !in.number(length))
            return fail(status, "Info", at,
                        QStringLiteral("entry %1 of %2 cut short").arg(e).arg(count));
        const qint32 n = qint32(quint32(quint64(length)));
        if (n < 0)
            return fail(status, "Info", at, QStringLiteral("negative text length %1").arg(n));
        if (!in.need(n))
            return fail(status, "Info", at,
                        QStringLiteral("text of %1 bytes beyond the end").arg(n));
        const char *text = in.take(n);
        if (!record)
            continue;
        const int end = int(qstrnlen(text, uint(n))); // text ends at a zero byte
        record->infoTable.append(stInfoEntry {qint32(quint32(quint64(key))),
                                              qint32(quint32(quint64(subKey))),
                                              QString::fromLatin1(text, end)});
    }
    if (!sectionCheck(in, "Info", status))
        return false;
    if (!full) {
        if (status)
            status->ok = true;
        return true;
    }

    if (!sectionStart(in, "Measure", 7, count, status))
        return false;
    auto addMeasure = [](const int(&f)[4], void *target) {
        static_cast<TestData *>(target)->addMeasure(f[0], f[1], f[2], f[3]);
    };
    if (!readRecords<4>(in, "Measure", count, status, addMeasure, record) ||
        !sectionCheck(in, "Measure", status))
        return false;

    if (!sectionStart(in, "Periodic", 8, count, status))
        return false;
    auto addPeriodic = [](const int(&f)[5], void *target) {
        static_cast<TestData *>(target)->addPeriodic(f[0], f[1], f[2], f[3], f[4]);
    };
    if (!readRecords<5>(in, "Periodic", count, status, addPeriodic, record) ||
        !sectionCheck(in, "Periodic", status))
        return false;
    if (status)
        status->ok = true;
    return true;
}

} // namespace

bool decode(QIODevice &device, TestData &record, bool full, ReadStatus *status)
{
    return decodeInto(device, &record, full, status);
}

bool decode(const QByteArray &bytes, TestData &record, bool full, ReadStatus *status)
{
    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decode(buffer, record, full, status);
}

bool write(const QString &path, const TestData &record, bool sync)
{
    return writeBytes(path, encode(record), sync);
}

bool writeBytes(const QString &path, const QByteArray &bytes, bool sync)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    if (sync && ::fsync(file.handle()) != 0)
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

bool read(const QString &path, TestData &record, bool full, ReadStatus *status)
{
    QFile file(path);
    // Unbuffered for a listing: QFile's own read-ahead would pull in 16 KiB.
    const QIODevice::OpenMode mode =
            full ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered;
    if (!file.open(mode))
        return fail(status, "Header", 0, QStringLiteral("cannot open: %1").arg(file.errorString()));
    return decode(file, record, full, status);
}

bool verify(const QString &path, ReadStatus *status)
{
    ReadStatus own;
    ReadStatus *s = status ? status : &own;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(s, "Header", 0, QStringLiteral("cannot open: %1").arg(file.errorString()));
    return decodeInto(file, nullptr, true, s) && s->checksMatch();
}

bool verifyBytes(const QString &path, const QByteArray &expected, ReadStatus *status)
{
    ReadStatus own;
    ReadStatus *s = status ? status : &own;
    *s = ReadStatus();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(s, "Header", 0, QStringLiteral("cannot open: %1").arg(file.errorString()));
    if (file.size() != expected.size())
        return fail(s, "Header", 0,
                    QStringLiteral("%1 bytes on file, %2 written")
                            .arg(file.size())
                            .arg(expected.size()));
    constexpr qint64 Block = 64 * 1024;
    QByteArray block(int(Block), Qt::Uninitialized);
    qint64 at = 0;
    while (at < expected.size()) {
        const qint64 n = file.read(block.data(), std::min<qint64>(Block, expected.size() - at));
        if (n <= 0)
            return fail(s, "Header", at, QStringLiteral("read error: %1").arg(file.errorString()));
        if (std::memcmp(block.constData(), expected.constData() + at, size_t(n)) != 0) {
            qint64 first = 0;
            while (block.at(int(first)) == expected.at(int(at + first)))
                ++first;
            return fail(s, "Data", at + first, QStringLiteral("differs from the written data"));
        }
        at += n;
    }
    s->ok = true;
    return true;
}

} // namespace VLF
} // namespace TestChart
