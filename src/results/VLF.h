#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

// The ".vlf" result file: one stored test as a table of keyed texts (the info
// table), a table of live samples and a table of periodic values. The byte
// layout leaves the device unchanged (copies to a stick, remote export), so the
// writer produces it byte for byte:
//
//   "VLFTestData" | version (int16 BE, 1)
//   "Info"     | count (int32 BE) | entries  | Adler-32 of the entries (BE)
//   "Measure"  | count (int32 BE) | records  | Adler-32 of the records (BE)
//   "Periodic" | count (int32 BE) | records  | Adler-32 of the records (BE)
//
// An info entry is number(key) number(subKey) number(n) and n Latin-1 bytes;
// a record is one number per field, each the 32-bit wrapping difference to the
// same field of the previous record of its table. A number is zig-zag mapped,
// then written in base-128 groups, least significant first.
namespace TestChart {
namespace VLF {

struct stInfoEntry
{
    int key = 0;
    int subKey = 0;
    QString text; // numbers as decimal text

    bool operator==(const stInfoEntry &o) const
    {
        return key == o.key && subKey == o.subKey && text == o.text;
    }
};

struct stMeasureEntry
{
    int capture = 0;
    int time = 0;    // ms since the start of the test time
    int voltage = 0; // mV
    int current = 0; // low 32 bits of the data model's current

    bool operator==(const stMeasureEntry &o) const
    {
        return capture == o.capture && time == o.time && voltage == o.voltage &&
               current == o.current;
    }
};

struct stPeriodicEntry
{
    int capture = 0;
    int time = 0;
    int voltage = 0;
    int current = 0;
    int tanDelta = 0; // 1e-6; 0 where the test had no value

    bool operator==(const stPeriodicEntry &o) const
    {
        return capture == o.capture && time == o.time && voltage == o.voltage &&
               current == o.current && tanDelta == o.tanDelta;
    }
};

// The record of one stored test; one or more captures (a tan-delta step test
// adds one per phase). Several info entries may share a (key, subKey) pair:
// every lookup uses the first in table order.
class TestData
{
public:
    QVector<stInfoEntry> infoTable;
    QVector<stMeasureEntry> measureTable;
    QVector<stPeriodicEntry> periodicTable;

    int indexOf(int key, int subKey) const;
    // A null QString when the pair is absent.
    QString info(int key, int subKey) const;
    // Replaces the first entry's text; adds nothing when the pair is absent.
    void setInfo(int key, int subKey, const QString &text);
    void addInfo(int key, int subKey, const QString &text);
    void addInfo(int key, int subKey, qint64 value);
    void addMeasure(int capture, int time, int voltage, int current);
    void addPeriodic(int capture, int time, int voltage, int current, int tanDelta);
    void clear();
    bool isEmpty() const;

    bool operator==(const TestData &o) const
    {
        return infoTable == o.infoTable && measureTable == o.measureTable &&
               periodicTable == o.periodicTable;
    }
    bool operator!=(const TestData &o) const { return !(*this == o); }
};

// What a read found: on failure the section and byte offset where it stopped
// and why; on success the sections whose stored check differs from the data.
struct ReadStatus
{
    bool ok = false;
    QString section; // "Header", "Info", "Measure", "Periodic"
    qint64 offset = -1;
    QString reason;
    QStringList badChecks; // sections whose Adler-32 does not match

    // One line for the log: "<reason> (<section>, offset <n>)" or the
    // mismatching checks.
    QString describe() const;
    bool checksMatch() const { return badChecks.isEmpty(); }
};

// Adler-32 (RFC 1950) continued from `adler` (1 for a new sum).
quint32 adler32(quint32 adler, const char *data, qsizetype length);

QByteArray encodeNumber(qint64 value);
// Decodes one number at `pos` and advances it; false when the data ends first.
bool decodeNumber(const QByteArray &data, int &pos, qint64 &value);

QByteArray encode(const TestData &record);
// Appends the content to the record. With full false only the header and the
// info table are read (and nothing after the info check is looked at).
// Never allocates by a count or length read from the data.
bool decode(QIODevice &device, TestData &record, bool full, ReadStatus *status = nullptr);
bool decode(const QByteArray &bytes, TestData &record, bool full, ReadStatus *status = nullptr);

// Writes the whole record; false when the file cannot be opened or not all
// bytes were written. `sync` also flushes it to the medium before closing.
bool write(const QString &path, const TestData &record, bool sync = false);
// Writes bytes that encode() made; the same contract as write().
bool writeBytes(const QString &path, const QByteArray &bytes, bool sync = false);
bool read(const QString &path, TestData &record, bool full, ReadStatus *status = nullptr);
// A full read into a scratch record whose three checks all match.
bool verify(const QString &path, ReadStatus *status = nullptr);
// Whether the file holds exactly `expected` (read back in blocks and compared):
// the check of a file just written from an encoded buffer, which needs no
// second decode. On a difference the status names the first differing offset.
bool verifyBytes(const QString &path, const QByteArray &expected, ReadStatus *status = nullptr);

} // namespace VLF
} // namespace TestChart
