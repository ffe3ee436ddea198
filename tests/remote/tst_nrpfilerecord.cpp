// File records of the remote file export.
//
// The golden record was written by hand from the layout: name length (4, low
// byte first), name, directory length, directory, time, value, flag byte, data
// length, data. 1767225600 = 0x6955b900 is 2026-01-01 00:00 UTC.

#include "NrpFileRecord.h"

#include <QBuffer>
#include <QDataStream>
#include <QTest>

namespace {

// Checks the file record's byte form in both directions against one golden string. Writing
// goldenRecord() must give exactly those bytes, and reading them from the middle of a larger
// buffer must give an equal record and its size. The remaining tests feed truncated input and
// false lengths, where the read must return -1 and leave the name alone, and a name with a zero
// byte inside, which is accepted but reported as cut.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

const QByteArray golden = hex("05 00 00 00 61 2e 76 6c 66"          // "a.vlf"
                              "08 00 00 00 32 30 32 36 30 31 30 31" // "20260101"
                              "00 b9 55 69"                         // time
                              "07 00 00 00"                         // value
                              "01"                                  // flag
                              "02 00 00 00 ab cd");                 // data

NrpFileRecord goldenRecord()
{
    NrpFileRecord record;
    record.name = QStringLiteral("a.vlf");
    record.directory = QStringLiteral("20260101");
    record.time = 1767225600u;
    record.value = 7;
    record.flag = 1;
    record.data = hex("ab cd");
    return record;
}

// A field left out here would let a wrong read pass unnoticed, so a new field belongs here as well
// as in the golden pair.
bool same(const NrpFileRecord &a, const NrpFileRecord &b)
{
    return a.name == b.name && a.directory == b.directory && a.time == b.time &&
           a.value == b.value && a.flag == b.flag && a.data == b.data;
}

} // namespace

class TestNrpFileRecord : public QObject
{
    Q_OBJECT

private slots:
    void writeGolden();
    void readGoldenAtOffset();
    void truncatedRecords();
    void lengthsPastTheEnd_data();
    void lengthsPastTheEnd();
    void zeroByteCutsText();
};

void TestNrpFileRecord::writeGolden()
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // 21 is the fixed part: three 4-byte lengths, time and value at 4 bytes each, and the flag
    // byte. With the texts and the data that makes 36.
    QCOMPARE(goldenRecord().write(stream), 21 + 5 + 8 + 2);
    QCOMPARE(out.toHex(' '), golden.toHex(' '));

    // A stream that cannot take the bytes reports failure, not a size.
    QBuffer closed;
    // The buffer is never opened, so writes to it fail.
    QDataStream failing(&closed);
    QCOMPARE(goldenRecord().write(failing), -1);
}

void TestNrpFileRecord::readGoldenAtOffset()
{
    const QByteArray request = QByteArray("F") + golden + QByteArray("tail");
    NrpFileRecord record;
    // Starts as true so that the read has to clear it.
    bool cut = true;
    // The result is the record's own size, 36, not the end offset 37, and the tail is not counted.
    QCOMPARE(record.read(request, 1, &cut), golden.size());
    QVERIFY(same(record, goldenRecord()));
    QVERIFY(!cut);
    QCOMPARE(record.read(request, -1), -1);
    QCOMPARE(record.read(request, request.size() + 1), -1);
    QVERIFY(same(record, goldenRecord()));
}

// Every proper prefix of the record is refused and leaves the record as it was.
void TestNrpFileRecord::truncatedRecords()
{
    for (int length = 0; length < golden.size(); ++length) {
        NrpFileRecord record = goldenRecord();
        // From 9 bytes on, the prefix holds the whole name, so a read that stored fields as it
        // went would overwrite this marker.
        record.name = QStringLiteral("before");
        const QByteArray prefix = golden.left(length);
        QCOMPARE(record.read(prefix, 0), -1);
        QCOMPARE(record.name, QStringLiteral("before"));
    }
}

void TestNrpFileRecord::lengthsPastTheEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("name length 2^32-1")
            << hex("ff ff ff ff 61 2e 76 6c 66 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("name length 2^31")
            << hex("00 00 00 80 61 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("directory runs past the end") << hex(
            "01 00 00 00 61 0a 00 00 00 31 32 33 34 35 36 37 38 39 00 00 00 00 00 00 00 00 00");
    // 21 fixed bytes + 1 name byte + 0xfffffffc is 2^32 + 18, which wraps to 18 in 32 bits and
    // would seem to fit.
    QTest::newRow("data length wraps the sum")
            << hex("01 00 00 00 61 00 00 00 00 00 00 00 00 00 00 00 00 00 fc ff ff ff");
}

void TestNrpFileRecord::lengthsPastTheEnd()
{
    QFETCH(QByteArray, bytes);
    NrpFileRecord record;
    QCOMPARE(record.read(bytes, 0), -1);
    QVERIFY(record.name.isEmpty());
}

void TestNrpFileRecord::zeroByteCutsText()
{
    const QByteArray bytes = hex("05 00 00 00 61 00 2f 65 74" // "a\0/et"
                                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    NrpFileRecord record;
    bool cut = false;
    // The size counts all five name bytes, 21 + 5 = 26, though the text stops at the zero.
    QCOMPARE(record.read(bytes, 0, &cut), bytes.size());
    QCOMPARE(record.name, QStringLiteral("a"));
    QVERIFY(cut);
}

QTEST_GUILESS_MAIN(TestNrpFileRecord)
#include "tst_nrpfilerecord.moc"
