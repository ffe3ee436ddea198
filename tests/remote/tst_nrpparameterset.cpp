// Parameter sets: parsing, serialising, typed values, arrays, iteration.
//
// Golden wire forms were written by hand from the record layout (varint key,
// varint length, data, checksum low byte first). Their checksums are the
// protocol description's examples or were worked out with a separate
// three-line script of the rule acc = ((acc >> 15) | (acc << 1)) + byte in 32
// bits, low 16 bits sent; none comes from the class under test.

#include "NrpParameterSet.h"

#include <QTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// "key:data-hex" of every record, in iteration order.
QStringList records(const NrpParameterSet &set)
{
    QStringList result;
    for (const auto &record : set) {
        QByteArray data(int(record.length()), Qt::Uninitialized);
        if (!record.get(reinterpret_cast<std::uint8_t *>(data.data()), data.size()))
            result << QStringLiteral("%1:unreadable").arg(record.key());
        else
            result << QStringLiteral("%1:%2")
                              .arg(record.key())
                              .arg(QString::fromLatin1(data.toHex()));
    }
    return result;
}

const std::uint8_t *bytes(const QByteArray &array)
{
    return reinterpret_cast<const std::uint8_t *>(array.constData());
}

} // namespace

class TestNrpParameterSet : public QObject
{
    Q_OBJECT

private slots:
    void checksum_data();
    void checksum();
    void parse_data();
    void parse();
    void serialize_data();
    void serialize();
    void roundTrip();
    void setKeepsLengthOfAKey();
    void refusedRecords();
    void arrays_data();
    void arrays();
    void iteratorEnd();
    void typedValues();
    void readValueFromStream();
};

void TestNrpParameterSet::checksum_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("sum");
    QTest::newRow("key 1, data 05") << hex("01 01 05") << 0x000b;
    QTest::newRow("key 300, data 34 12") << hex("ac 02 02 34 12") << 0x0b52;
    // Twenty FF: the accumulator outgrows 16 bits and bits above 15 come back
    // shifted, not rotated.
    QTest::newRow("twenty FF") << QByteArray(20, char(0xff)) << 0x40f1;
}

void TestNrpParameterSet::checksum()
{
    QFETCH(QByteArray, record);
    QFETCH(int, sum);
    QCOMPARE(int(nrpRecordChecksum(bytes(record), std::size_t(record.size()))), sum);
}

void TestNrpParameterSet::parse_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one record") << hex("01 01 05 0b 00") << QStringList {"1:05"};
    QTest::newRow("bad checksum") << hex("01 01 05 0b 01") << QStringList {};
    QTest::newRow("three bytes") << hex("01 00 00") << QStringList {};
    QTest::newRow("empty data") << hex("01 00 02 00") << QStringList {"1:"};
    QTest::newRow("two-byte key") << hex("ac 02 02 34 12 52 0b") << QStringList {"300:3412"};
    QTest::newRow("key 0 ends parsing") << hex("00 00 00 00 01 01 05 0b 00") << QStringList {};
    QTest::newRow("length past the end") << hex("01 7f 05 0b 00") << QStringList {};
    QTest::newRow("length 2^32-1") << hex("01 ff ff ff ff 0f 00 00 00 00") << QStringList {};
    // Data end 2^32-1: with the checksum bytes the end wraps to 1 in 32 bits.
    QTest::newRow("length 2^32-7") << hex("01 f9 ff ff ff 0f 00 00 00 00") << QStringList {};
    QTest::newRow("varint with a sixth byte")
            << hex("01 80 80 80 80 80 00 00 00") << QStringList {};
    QTest::newRow("key ends with the data") << hex("81 80 80 80") << QStringList {};
    QTest::newRow("fifth key byte gives bits 28 to 31 only")
            << hex("81 80 80 80 71 01 05 0b 3e 81 80 80 80 01 01 07 4d 3c")
            << QStringList {"268435457:07"};
    QTest::newRow("damage keeps what came before")
            << hex("02 01 09 13 00 01 01 05 0b 01 09 01 01 27 00") << QStringList {"2:09"};
    QTest::newRow("repeated key, same length: last wins")
            << hex("01 01 05 0b 00 09 01 01 27 00 01 01 07 0d 00") << QStringList {"1:07", "9:01"};
    QTest::newRow("repeated key, other length: ignored, parsing goes on")
            << hex("01 01 05 0b 00 01 02 07 08 26 00 02 01 09 13 00")
            << QStringList {"1:05", "2:09"};
    QTest::newRow("keys in any order come out sorted")
            << hex("09 01 01 27 00 02 01 09 13 00") << QStringList {"2:09", "9:01"};
    QTest::newRow("trailing byte") << hex("01 01 05 0b 00 ff") << QStringList {"1:05"};
}

void TestNrpParameterSet::parse()
{
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, expected);
    QCOMPARE(records(NrpParameterSet(bytes(wire), wire.size())), expected);
    // Parsing a copy without spare bytes behind it lets the sanitizer catch a
    // read past the end.
    std::vector<std::uint8_t> exact(wire.begin(), wire.end());
    QCOMPARE(records(NrpParameterSet(exact.data(), int(exact.size()))), expected);
}

void TestNrpParameterSet::serialize_data()
{
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty set") << "" << QByteArray();
    QTest::newRow("keys 9, 2, 5 go out as 2, 5, 9")
            << "9:01 2:09 5:3412" << hex("02 01 09 13 00 05 02 34 12 aa 00 09 01 01 27 00");
    QTest::newRow("two-byte key") << "300:3412" << hex("ac 02 02 34 12 52 0b");
    QTest::newRow("flag") << "7:" << hex("07 00 0e 00");
    QTest::newRow("two-byte key, no data") << "200:" << hex("c8 01 00 22 03");
}

void TestNrpParameterSet::serialize()
{
    QFETCH(QString, fill);
    QFETCH(QByteArray, wire);
    NrpParameterSet set;
    for (const QString &item : fill.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(':');
        const QByteArray data = QByteArray::fromHex(parts.at(1).toLatin1());
        QVERIFY(set.set(parts.at(0).toUInt(), bytes(data), data.size()));
    }
    QCOMPARE(set.serialize().toHex(' '), wire.toHex(' '));
}

void TestNrpParameterSet::roundTrip()
{
    NrpParameterSet set;
    QVERIFY(nrpSetValue(set, 1, qint32(-30000000)));
    QVERIFY(nrpSetValue(set, 2, quint64(0x1122334455667788ULL)));
    QVERIFY(set.setFlag(4));
    QVERIFY(nrpSetBytes(set, 0xffffffffu, QByteArray(300, 'x')));
    QVERIFY(nrpSetValue(set, 128, quint8(7)));
    const NrpParameterSet back(set.serialize());
    QCOMPARE(records(back), records(set));
    QCOMPARE(back.serialize(), set.serialize());
}

void TestNrpParameterSet::setKeepsLengthOfAKey()
{
    NrpParameterSet set;
    const std::uint8_t two[2] = {0x01, 0x02};
    const std::uint8_t four[4] = {0x0a, 0x0b, 0x0c, 0x0d};
    const std::uint8_t other[2] = {0x33, 0x44};
    QVERIFY(set.set(5, two, 2));
    QVERIFY(!set.set(5, four, 4));
    QCOMPARE(records(set), QStringList {"5:0102"});
    QVERIFY(set.set(5, other, 2));
    QCOMPARE(records(set), QStringList {"5:3344"});
    QCOMPARE(set.serialize(), hex("05 02 33 44 da 00"));

    // get: only with the record's own length; the destination stays as it was.
    std::uint8_t destination[4] = {0xee, 0xee, 0xee, 0xee};
    QVERIFY(!set.get(5, destination, 4));
    QVERIFY(!set.get(5, destination, 1));
    QVERIFY(!set.get(6, destination, 2));
    QCOMPARE(int(destination[0]), 0xee);
    QVERIFY(set.get(5, destination, 2));
    QCOMPARE(int(destination[0]), 0x33);
    QCOMPARE(int(destination[2]), 0xee);

    // setArray never overwrites, even with the same length.
    const std::uint8_t one[1] = {0x09};
    QVERIFY(set.setArray(8, 1, one, 1));
    QVERIFY(!set.setArray(8, 1, one, 1));
    QVERIFY(!set.setArray(5, 1, one, 1));
}

void TestNrpParameterSet::refusedRecords()
{
    NrpParameterSet set;
    const std::uint8_t data[2] = {1, 2};
    // Key 0 would end the wire form and hide every later record.
    QVERIFY(!set.set(0, data, 2));
    QVERIFY(!set.setFlag(0));
    QVERIFY(!set.setArray(0, 1, data, 2));
    QVERIFY(!set.set(1, data, -1));
    QVERIFY(!set.set(1, nullptr, 2));
    QVERIFY(!set.setArray(1, 0, data, 2));
    QVERIFY(!set.setArray(1, 1, data, -1));
    QVERIFY(!set.setArray(1, 1, nullptr, 2));
    QVERIFY(set.isEmpty());
    QVERIFY(NrpParameterSet(nullptr, 5).isEmpty());
    QVERIFY(NrpParameterSet(data, -3).isEmpty());
}

void TestNrpParameterSet::arrays_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<std::uint32_t>("key");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("elements");
    const QByteArray wire = hex("03 07 03 01 00 02 00 03 00 76 07"    // count 3, 6 bytes
                                "04 06 03 01 00 02 00 03 fb 03"       // count 3, 5 bytes
                                "06 08 03 01 00 02 00 03 00 04 f0 15" // count 3, 7 bytes
                                "08 01 00 22 00"                      // count 0
                                "0a 01 80 aa 00");                    // count cut off
    QTest::newRow("3 x 2 bytes") << wire << 3u << 2 << true << hex("01 00 02 00 03 00");
    QTest::newRow("one byte short") << wire << 4u << 2 << false << QByteArray();
    QTest::newRow("one byte over") << wire << 6u << 2 << false << QByteArray();
    QTest::newRow("wrong element size") << wire << 3u << 3 << false << QByteArray();
    QTest::newRow("element size 0") << wire << 3u << 0 << false << QByteArray();
    QTest::newRow("empty array") << wire << 8u << 2 << true << QByteArray();
    QTest::newRow("count cut off") << wire << 10u << 1 << false << QByteArray();
    QTest::newRow("missing key") << wire << 11u << 1 << false << QByteArray();
}

void TestNrpParameterSet::arrays()
{
    QFETCH(QByteArray, wire);
    QFETCH(std::uint32_t, key);
    QFETCH(int, elementSize);
    QFETCH(bool, ok);
    QFETCH(QByteArray, elements);
    const NrpParameterSet set(wire);
    QCOMPARE(set.size(), 5);

    const std::uint8_t *first = nullptr;
    int count = -1;
    QCOMPARE(set.getArray(key, elementSize, &first, &count), ok);
    // The iterator gives the same answer for the same record.
    for (const auto &record : set) {
        if (record.key() == key) {
            const std::uint8_t *viaIterator = nullptr;
            int countViaIterator = -1;
            QCOMPARE(record.getArray(elementSize, &viaIterator, &countViaIterator), ok);
            QCOMPARE(viaIterator, first);
        }
    }
    if (!ok)
        return;
    QCOMPARE(count * elementSize, elements.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(first), count * elementSize), elements);
}

void TestNrpParameterSet::iteratorEnd()
{
    NrpParameterSet set;
    QVERIFY(set.begin() == set.end());
    nrpSetValue(set, 3, quint16(0x0102));
    auto it = set.begin();
    QCOMPARE(it.key(), 3u);
    ++it;
    QVERIFY(it == set.end());
    std::uint8_t destination[2] = {0xee, 0xee};
    QVERIFY(!set.end().get(destination, 2));
    QVERIFY(!it.get(destination, 2));
    QCOMPARE(int(destination[0]), 0xee);
    QCOMPARE(set.end().key(), 0u);
    QCOMPARE(set.end().length(), 0u);
    const std::uint8_t *first = nullptr;
    int count = 0;
    QVERIFY(!set.end().getArray(1, &first, &count));
    ++it; // stays at the end
    QVERIFY(it == set.end());
}

void TestNrpParameterSet::typedValues()
{
    NrpParameterSet set;
    QVERIFY(nrpSetValue(set, 1, quint8(0xab)));
    QVERIFY(nrpSetValue(set, 2, qint16(-2)));
    QVERIFY(nrpSetValue(set, 3, quint32(0x12345678)));
    QVERIFY(nrpSetValue(set, 4, qint32(-1)));
    QVERIFY(nrpSetValue(set, 5, qint64(0x1122334455667788LL)));
    QVERIFY(nrpSetBytes(set, 6, QByteArray()));
    QVERIFY(nrpSetBytes(set, 7, QByteArray("ab")));
    QCOMPARE(records(set), (QStringList {"1:ab", "2:feff", "3:78563412", "4:ffffffff",
                                         "5:8877665544332211", "6:00", "7:026162"}));
    qint64 wide = 0;
    QVERIFY(nrpGetValue(set, 5, wide));
    QCOMPARE(wide, 0x1122334455667788LL);
    quint64 other = 0;
    QVERIFY(!nrpGetValue(set, 3, other)); // 4 bytes, not 8
    QCOMPARE(other, 0ULL);
    qint16 narrow = 0;
    QVERIFY(nrpGetValue(set, 2, narrow));
    QCOMPARE(narrow, qint16(-2));
}

void TestNrpParameterSet::readValueFromStream()
{
    QByteArray request = hex("40 42 0f 00 3c 00 01 ff");
    QDataStream stream(request);
    stream.setByteOrder(QDataStream::LittleEndian);
    NrpParameterSet set;
    QVERIFY(nrpReadValue<qint32>(set, 1, stream));
    QVERIFY(nrpReadValue<quint16>(set, 3, stream));
    QVERIFY(nrpReadValue<quint8>(set, 4, stream));
    // One byte left: a 2-byte value cannot be read and must not become 0.
    QVERIFY(!nrpReadValue<qint16>(set, 5, stream));
    QVERIFY(!nrpReadValue<quint8>(set, 6, stream)); // the stream has failed
    QCOMPARE(records(set), (QStringList {"1:40420f00", "3:3c00", "4:01"}));
}

QTEST_GUILESS_MAIN(TestNrpParameterSet)
#include "tst_nrpparameterset.moc"
