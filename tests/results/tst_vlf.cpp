/*
 * Exercises the VLF coding of test records, from single numbers up to whole files on disk. Helpers
 * build TestData records, fixed or from a seeded generator; encode turns them into bytes, and
 * decode reads these back while a ReadStatus reports section, offset and failed checks. Golden
 * files pin the exact bytes, round trips cover the value range, and further tests cut, edit or
 * flip bytes to see what the reader refuses and what it lets through with a failed check. The file
 * functions are tested last, in a TestDeviceRoot. The test class has no fields, so no test depends
 * on another having run.
 */
#include "VLF.h"

#include "TestDeviceRoot.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest/QtTest>

#include <limits>

using namespace TestChart::VLF;

// QtTest keeps data columns as QVariant, so addColumn and QFETCH with TestData need the type
// declared to the meta-type system.
Q_DECLARE_METATYPE(TestChart::VLF::TestData)

namespace {

// GOLDEN_DIR has to be a string literal macro, since it is joined with "/" at compile time. A file
// that cannot be opened aborts the whole run through qFatal, so callers never compare against an
// empty array by mistake.
QByteArray goldenFile(const char *name)
{
    QFile file(QStringLiteral(GOLDEN_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("golden file %s missing", name);
    return file.readAll();
}

// fromHex skips characters that are not hex digits, which lets the callers group bytes with
// spaces, as in "00000000 00000001".
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// The record of samples.vlf (see golden/make_golden.py).
TestData samplesRecord()
{
    TestData r;
    r.addInfo(0, 0, QStringLiteral("3"));
    r.addMeasure(1, 100, 5000, 7);
    r.addMeasure(1, 200, 4990, 7);
    r.addMeasure(1, 300, 4980, -5);
    // The two rows jump between the ends of the int range. Taken as a 32-bit difference, the step
    // from INT_MAX to INT_MIN wraps to +1 and the one back to -1, so the reader has to wrap in the
    // same way to restore the values.
    r.addPeriodic(1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), -1, 0);
    r.addPeriodic(1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1, 500);
    return r;
}

// Mirrors texts.vlf, so the ids and texts here must stay in step with that file. The comment is a
// parameter because what is written and what is read back differ when it holds characters outside
// Latin-1.
TestData textsRecord(const QString &comment)
{
    TestData r;
    r.addInfo(0, 0, QStringLiteral("3"));
    r.addInfo(0, 10, QStringLiteral("M\u00fcller \u00e4"));
    r.addInfo(1, 25, comment);
    // The number overload stores decimal text, as infoLookups shows with -42.
    r.addInfo(1000, 2, qint64(150));
    // Negative ids and an empty text are legal and have to survive the round trip.
    r.addInfo(-1, -1, QString());
    return r;
}

// Stays within the characters that survive a round trip: those beyond Latin-1 come back as "?",
// and a zero byte ends the text. The upper bound of bounded is exclusive, so lengths run from 0 to
// 39.
QString randomText(QRandomGenerator &rng)
{
    QString text;
    const int length = rng.bounded(0, 40);
    for (int i = 0; i < length; ++i)
        text.append(QChar(ushort(rng.bounded(1, 256)))); // Latin-1 without the zero byte
    return text;
}

// Weighted towards the edges: a quarter of the draws is INT_MAX or INT_MIN, a quarter is small
// (-300 to 299), and the remaining half is any 32-bit value. Neighbouring records therefore often
// differ by more than an int can hold.
int randomInt(QRandomGenerator &rng)
{
    switch (rng.bounded(4)) {
    case 0:
        return rng.bounded(2) ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    case 1:
        return rng.bounded(-300, 300);
    default:
        return int(rng.generate());
    }
}

TestData randomRecord(QRandomGenerator &rng)
{
    // Each of the three counts can be 0, so empty tables turn up next to filled ones.
    TestData r;
    const int info = rng.bounded(0, 30);
    for (int i = 0; i < info; ++i)
        r.addInfo(randomInt(rng), randomInt(rng), randomText(rng));
    const int measures = rng.bounded(0, 300);
    for (int i = 0; i < measures; ++i)
        r.addMeasure(randomInt(rng), randomInt(rng), randomInt(rng), randomInt(rng));
    const int periodics = rng.bounded(0, 100);
    for (int i = 0; i < periodics; ++i)
        r.addPeriodic(randomInt(rng), randomInt(rng), randomInt(rng), randomInt(rng),
                      randomInt(rng));
    return r;
}

// Counts what a reader pulls from the bytes.
class CountingBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    qint64 bytesRead = 0;

protected:
    // QIODevice fetches its bytes through this virtual, so the count shows what was really pulled
    // from the buffer, whichever read function the decoder calls.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = QBuffer::readData(data, maxSize);
        // An error is reported as -1 and must not lower the count.
        if (n > 0)
            bytesRead += n;
        return n;
    }
};

// Offset of the byte after the info check.
int infoEnd(const QByteArray &file)
{
    // Finds the first "Measure", so the info texts of the file must not contain that word. The
    // result is -1 when the tag is absent.
    return file.indexOf("Measure");
}

} // namespace

// QtTest runs the private slots as tests in the order declared; a slot ending in _data is called
// first to fill the rows for the test of the same name.
class tst_Vlf : public QObject
{
    Q_OBJECT

private slots:
    void numberCoding_data();
    void numberCoding();
    void longNumbers();
    void golden_data();
    void golden();
    void infoLookups();
    void seededRoundTrip();
    void longestDeltasFillTheirRoom();
    void truncationAtEveryOffset();
    void badInput_data();
    void badInput();
    void checksVerified();
    void fuzzedReader();
    void listingReadsInfoOnly();
    void fileFunctions();
    void writtenBytesCompared_data();
    void writtenBytesCompared();
};

// The expected bytes follow from folding the sign into the lowest bit (n >= 0 becomes 2n, n < 0
// becomes -2n - 1) and then writing groups of seven bits, lowest first, with the top bit set on
// all but the last. For 300: 600 is 4 * 128 + 88, so 88 with the top bit gives D8, then 04. The
// rows 63 and 64 sit on either side of the step from one byte to two.
void tst_Vlf::numberCoding_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0") << qint64(0) << hex("00");
    QTest::newRow("1") << qint64(1) << hex("02");
    QTest::newRow("-1") << qint64(-1) << hex("01");
    QTest::newRow("63") << qint64(63) << hex("7E");
    QTest::newRow("64") << qint64(64) << hex("8001");
    QTest::newRow("-65") << qint64(-65) << hex("8101");
    QTest::newRow("300") << qint64(300) << hex("D804");
    QTest::newRow("int max") << qint64(2147483647) << hex("FEFFFFFF0F");
    QTest::newRow("int min") << qint64(-2147483648LL) << hex("FFFFFFFF0F");
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << hex("FFFFFFFFFFFFFFFFFF01");
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << hex("FEFFFFFFFFFFFFFFFF01");
}

void tst_Vlf::numberCoding()
{
    QFETCH(qint64, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encodeNumber(value).toHex(), bytes.toHex());
    int pos = 0;
    qint64 decoded = 0;
    QVERIFY(decodeNumber(bytes, pos, decoded));
    QCOMPARE(decoded, value);
    QCOMPARE(pos, bytes.size());
    // Every prefix is incomplete.
    for (int n = 0; n < bytes.size(); ++n) {
        // A failed decode must leave the position where it was, so pos is checked against 0 after
        // each prefix, the empty one included.
        pos = 0;
        QVERIFY(!decodeNumber(bytes.left(n), pos, decoded));
        QCOMPARE(pos, 0);
    }
}

void tst_Vlf::longNumbers()
{
    // More groups than 64 bits hold: the high ones are dropped, no limit on bytes.
    QByteArray bytes = hex("82") + QByteArray(20, char(0x80)) + hex("7F");
    int pos = 0;
    qint64 value = 0;
    QVERIFY(decodeNumber(bytes, pos, value));
    QCOMPARE(value, qint64(1));
    QCOMPARE(pos, bytes.size());
}

void tst_Vlf::golden_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TestData>("written");
    QTest::addColumn<TestData>("readBack");

    QTest::newRow("empty") << goldenFile("empty.vlf") << TestData() << TestData();
    QTest::newRow("samples") << goldenFile("samples.vlf") << samplesRecord() << samplesRecord();
    // The euro sign is no Latin-1 character: written (and read) as "?".
    QTest::newRow("texts") << goldenFile("texts.vlf") << textsRecord(QStringLiteral("\u20ac x"))
                           << textsRecord(QStringLiteral("? x"));
    // A character outside the basic plane is one character, one "?".
    QTest::newRow("texts, surrogate pair")
            << goldenFile("texts.vlf") << textsRecord(QString::fromUtf8("\xF0\x9F\x94\x8C x"))
            << textsRecord(QStringLiteral("? x"));
}

void tst_Vlf::golden()
{
    QFETCH(QByteArray, file);
    QFETCH(TestData, written);
    QFETCH(TestData, readBack);

    // Compared as spaced hex so that a mismatch prints readable bytes.
    QCOMPARE(encode(written).toHex(' '), file.toHex(' '));
    TestData decoded;
    ReadStatus status;
    QVERIFY(decode(file, decoded, true, &status));
    QVERIFY(status.ok);
    QVERIFY2(status.checksMatch(), qPrintable(status.describe()));
    QCOMPARE(decoded, readBack);

    // 56 is 25 for the header and info table (11 magic, 2 version, 4 tag, 4 count, 4 check), 15
    // for the measure section (7 + 4 + 4) and 16 for the periodic one (8 + 4 + 4).
    if (written.isEmpty())
        QCOMPARE(file.size(), 56);

    // A text stops at a zero byte.
    TestData zero;
    QVERIFY(decode(goldenFile("zerotext.vlf"), zero, true));
    QCOMPARE(zero.info(1, 15), QStringLiteral("a"));
}

void tst_Vlf::infoLookups()
{
    TestData r;
    r.addInfo(0, 11, QStringLiteral("1"));
    // A duplicate id is kept as a second entry; lookups and setInfo act on the first one.
    r.addInfo(0, 11, QStringLiteral("2"));
    r.addInfo(0, 12, qint64(-42));
    QCOMPARE(r.indexOf(0, 11), 0);
    QCOMPARE(r.info(0, 11), QStringLiteral("1"));
    QCOMPARE(r.info(0, 12), QStringLiteral("-42"));
    // A null string means the id is absent, which sets it apart from an entry that is there.
    QVERIFY(r.info(0, 13).isNull());
    QVERIFY(!r.info(0, 11).isNull());

    r.setInfo(0, 11, QStringLiteral("7"));
    QCOMPARE(r.infoTable.at(0).text, QStringLiteral("7"));
    QCOMPARE(r.infoTable.at(1).text, QStringLiteral("2"));
    r.setInfo(5, 5, QStringLiteral("x")); // absent: nothing added
    QCOMPARE(r.infoTable.size(), 3);

    // A changed copy must leave the record it was taken from as it was.
    TestData copy = r;
    copy.setInfo(0, 12, QStringLiteral("0"));
    QCOMPARE(r.info(0, 12), QStringLiteral("-42"));
    r.clear();
    QVERIFY(r.isEmpty());
}

void tst_Vlf::seededRoundTrip()
{
    // The fixed seed repeats the same sequence of draws on every run, so the round number in a
    // failure message is enough to find the record again.
    QRandomGenerator rng(20261214);
    for (int round = 0; round < 200; ++round) {
        const TestData record = randomRecord(rng);
        const QByteArray bytes = encode(record);
        TestData decoded;
        ReadStatus status;
        QVERIFY2(decode(bytes, decoded, true, &status), qPrintable(status.describe()));
        QVERIFY(status.checksMatch());
        QVERIFY2(decoded == record, qPrintable(QStringLiteral("round %1").arg(round)));

        // The same bytes read without the samples must give the same info table and leave both
        // other tables empty.
        TestData infoOnly;
        QVERIFY(decode(bytes, infoOnly, false));
        QCOMPARE(infoOnly.infoTable, record.infoTable);
        QVERIFY(infoOnly.measureTable.isEmpty() && infoOnly.periodicTable.isEmpty());
    }
}

// The encoder writes the records in place into room for five bytes per
// number (a 32-bit difference): records whose every difference is the
// largest (the fields leap by half the range) take all of it, behind an
// empty info table, and read back whole.
void tst_Vlf::longestDeltasFillTheirRoom()
{
    TestData record;
    for (int i = 0; i < 1000; ++i) {
        // Every difference, the first one's to 0 included, wraps to -2^31:
        // five bytes each.
        const int v = i % 2 ? 0 : std::numeric_limits<int>::min();
        record.addMeasure(v, v, v, v);
        record.addPeriodic(v, v, v, v, v);
    }
    const QByteArray bytes = encode(record);
    // The sizes are tag, count, records and check; a measure record has four numbers and a
    // periodic one five, at five bytes a number.
    const int header = 11 + 2 + 4 + 4 + 4;
    const int measure = 7 + 4 + 1000 * 4 * 5 + 4;
    const int periodic = 8 + 4 + 1000 * 5 * 5 + 4;
    QCOMPARE(bytes.size(), header + measure + periodic);
    TestData decoded;
    ReadStatus status;
    QVERIFY2(decode(bytes, decoded, true, &status), qPrintable(status.describe()));
    QVERIFY(status.checksMatch());
    QVERIFY(decoded == record);
}

void tst_Vlf::truncationAtEveryOffset()
{
    // One record takes its texts from one sample and its number tables from the other, so the cuts
    // fall inside filled sections of all three kinds.
    const TestData full = samplesRecord();
    TestData both = textsRecord(QStringLiteral("c"));
    both.measureTable = full.measureTable;
    both.periodicTable = full.periodicTable;
    const QByteArray file = encode(both);
    const int afterInfo = infoEnd(file);
    QVERIFY(afterInfo > 0);

    for (int length = 0; length < file.size(); ++length) {
        const QByteArray cut = file.left(length);
        TestData record;
        ReadStatus status;
        QVERIFY2(!decode(cut, record, true, &status), qPrintable(QString::number(length)));
        QVERIFY(!status.ok);
        QVERIFY(!status.section.isEmpty());
        QVERIFY2(status.offset >= 0 && status.offset <= length,
                 qPrintable(QStringLiteral("%1: %2").arg(length).arg(status.describe())));

        TestData infoOnly;
        // An info-only read succeeds from the length at which the info check is complete, however
        // much of the sections behind it is gone. One byte less and it must fail.
        QCOMPARE(decode(cut, infoOnly, false), length >= afterInfo);
    }
}

void tst_Vlf::badInput_data()
{
    QTest::addColumn<QByteArray>("file");
    // Rows with false show that even an info-only read refuses the input; damage in the later
    // sections is met only by a full read.
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("section");

    // Everything up to and including the "Info" tag; a row goes on with its own count, entries and
    // check. A wrong check alone does not make decode fail (see checksVerified), so the refusal
    // has to come from the count, length or number itself.
    const QByteArray head = QByteArray("VLFTestData") + hex("0001") + "Info";
    const QByteArray emptyTail = QByteArray("Measure") + hex("00000000 00000001") + "Periodic" +
                                 hex("00000000 00000001");

    QByteArray version2 = goldenFile("samples.vlf");
    // The magic text fills bytes 0 to 10 and the version bytes 11 and 12, high byte first, so this
    // turns 0001 into 0002.
    version2[12] = 2;
    QTest::newRow("version 2") << version2 << false << "Header";
    QTest::newRow("negative info count")
            << head + hex("FFFFFFFF 00000001") + emptyTail << false << "Info";
    QTest::newRow("oversized info count")
            << head + hex("7FFFFFFF 00000233 00000001") + emptyTail << false << "Info";
    // Text length 2^31 - 1, a file of a hundred bytes.
    QTest::newRow("text beyond the file")
            << head + hex("00000001 0000FEFFFFFF0F 41") + emptyTail << false << "Info";
    QTest::newRow("negative text length")
            << head + hex("00000001 000001 00000001") + emptyTail << false << "Info";
    QTest::newRow("oversized measure count")
            << head + hex("00000000 00000001") + "Measure" + hex("7FFFFFFF 02020202 00000001") +
                       "Periodic" + hex("00000000 00000001")
            << true << "Measure";
    QTest::newRow("negative periodic count")
            << head + hex("00000000 00000001") + "Measure" + hex("00000000 00000001") + "Periodic" +
                       hex("80000000 00000001")
            << true << "Periodic";
    // Three complete numbers, then a byte whose top bit promises another one that never comes.
    QTest::newRow("number past the end")
            << head + hex("00000000 00000001") + "Measure" + hex("00000001 020202") + hex("80")
            << true << "Measure";
}

void tst_Vlf::badInput()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, full);
    QFETCH(QString, section);

    TestData record;
    ReadStatus status;
    QVERIFY(!decode(file, record, full, &status));
    QCOMPARE(status.section, section);
    QVERIFY(!status.reason.isEmpty());
    // The offset may equal the file size, for input that ends too early.
    QVERIFY(status.offset >= 0 && status.offset <= file.size());
    QVERIFY(status.describe().contains(section));
}

void tst_Vlf::checksVerified()
{
    const QByteArray good = encode(samplesRecord());
    struct Damage
    {
        QByteArray file;
        QString section;
    };
    QVector<Damage> cases;
    QByteArray info = good;
    // The four bytes before "Measure" are the info check, so the fifth from the end of that part
    // is the last byte of the last text. Flipping 0x04 turns "3" into "7", which still parses.
    info[infoEnd(good) - 5] = char(info[infoEnd(good) - 5] ^ 0x04); // the "3" of (0, 0)
    cases.append({info, QStringLiteral("Info")});
    QByteArray measure = good;
    // Skips the tag (7 bytes) and the count (4). The first record is 02, C801, 904E, 0E for 1,
    // 100, 5000 and 7, which puts the last field at offset 5; 10 decodes to 8 and keeps the length
    // of one byte.
    const int m = good.indexOf("Measure") + 11; // first record byte
    measure[m + 5] = char(0x10);                // current 7 of the first record becomes 8
    cases.append({measure, QStringLiteral("Measure")});
    QByteArray periodic = good;
    periodic[periodic.size() - 1] = char(periodic.at(periodic.size() - 1) ^ 1); // the check itself
    cases.append({periodic, QStringLiteral("Periodic")});

    for (const Damage &damage : cases) {
        TestData record;
        ReadStatus status;
        // The reader itself stays lenient: the data is there, the check says no.
        QVERIFY(decode(damage.file, record, true, &status));
        QCOMPARE(status.badChecks, QStringList {damage.section});
        QVERIFY(status.describe().contains(damage.section));
    }

    TestDeviceRoot root;
    const QString path = root.path(QStringLiteral("/damaged.vlf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cases.at(1).file);
    // QFile buffers its writes, so the file has to be closed before verify opens the same path.
    f.close();
    ReadStatus status;
    // Unlike decode, verify turns a failed check into a false result.
    QVERIFY(!verify(path, &status));
    QCOMPARE(status.badChecks, QStringList {QStringLiteral("Measure")});
}

void tst_Vlf::fuzzedReader()
{
    QRandomGenerator rng(4711);
    const QByteArray seed = encode(samplesRecord()) + QByteArray();
    const QByteArray texts = goldenFile("texts.vlf");
    // Odd rounds start from the samples and even ones from the texts, so edits hit both number
    // tables and strings.
    for (int round = 0; round < 3000; ++round) {
        QByteArray file = (round & 1) ? seed : texts;
        const int edits = rng.bounded(1, 6);
        for (int e = 0; e < edits; ++e) {
            const int at = rng.bounded(file.size());
            switch (rng.bounded(3)) {
            case 0:
                file[at] = char(rng.bounded(256));
                break;
            case 1:
                file.remove(at, rng.bounded(1, 4));
                break;
            default:
                file.insert(at, char(rng.bounded(256)));
                break;
            }
            // bounded needs a range that is not empty, so the edits stop once nothing is left to
            // pick an offset from.
            if (file.isEmpty())
                break;
        }
        TestData record;
        ReadStatus status;
        const bool ok = decode(file, record, rng.bounded(2) == 0, &status);
        QCOMPARE(status.ok, ok);
        if (ok) {
            // Whatever was read survives a round of its own.
            TestData again;
            // The edited bytes may hold odd but readable values; what is asked here is that
            // encoding them again gives something decode accepts, not that it equals the edited
            // file.
            const QByteArray re = encode(record);
            QVERIFY(decode(re, again, true));
        } else {
            QVERIFY(status.offset >= 0 && status.offset <= file.size());
        }
    }
}

void tst_Vlf::listingReadsInfoOnly()
{
    TestData big = textsRecord(QStringLiteral("x"));
    // A sample takes about five bytes: one each for the unchanged first field, the step of 10 and
    // the step of 1, and two for the step of 997. 200000 of them just pass the million checked
    // below, so a smaller loop count would fail that check.
    for (int i = 0; i < 200000; ++i)
        big.addMeasure(1, i * 10, 1000000 + (i % 1000) * 997, i);
    QByteArray bytes = encode(big);
    QVERIFY(bytes.size() > 1000000);

    CountingBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TestData record;
    QVERIFY(decode(buffer, record, false));
    QCOMPARE(record.infoTable, big.infoTable);
    // The header and info table and at most one small step past them, not the
    // samples (a listing of a day of 100-minute files reads the card's first
    // block of each).
    const qint64 infoPart = encode(textsRecord(QStringLiteral("x"))).size();
    QVERIFY2(buffer.bytesRead <= infoPart + 1024,
             qPrintable(QStringLiteral("%1 of %2").arg(buffer.bytesRead).arg(infoPart)));
}

void tst_Vlf::fileFunctions()
{
    TestDeviceRoot root;
    const QString path = root.path(QStringLiteral("/one.vlf"));
    QVERIFY(write(path, samplesRecord(), true));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), goldenFile("samples.vlf"));

    // read appends to what the record holds.
    TestData record;
    record.addInfo(9, 9, QStringLiteral("before"));
    QVERIFY(read(path, record, true));
    QCOMPARE(record.infoTable.first().text, QStringLiteral("before"));
    QCOMPARE(record.measureTable, samplesRecord().measureTable);
    QVERIFY(verify(path));

    ReadStatus status;
    QVERIFY(!read(root.path(QStringLiteral("/missing.vlf")), record, true, &status));
    QVERIFY(status.reason.startsWith(QLatin1String("cannot open")));
    // A folder that does not exist makes write return false.
    QVERIFY(!write(root.path(QStringLiteral("/no/such/dir/x.vlf")), samplesRecord()));
}

// The safe write's checks compare the medium's bytes with the encoded buffer:
// any changed, missing or extra byte fails, at the offset where it differs.
void tst_Vlf::writtenBytesCompared_data()
{
    // The offset column is compared only when the bytes differ, so the -1 of the unchanged row is
    // a filler. A file of the wrong length is expected to report offset 0, not the place where it
    // ends.
    QTest::addColumn<int>("damage"); // 0 none, 1 flip a byte, 2 cut, 3 append
    QTest::addColumn<bool>("matches");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("decodes"); // whether a full decode with its checks takes it
    QTest::newRow("unchanged") << 0 << true << qint64(-1) << true;
    QTest::newRow("one byte flipped in the measurements") << 1 << false << qint64(70000) << false;
    QTest::newRow("last byte missing") << 2 << false << qint64(0) << false;
    // The decoder stops after the last section: only the byte check sees this.
    QTest::newRow("a byte appended") << 3 << false << qint64(0) << true;
}

void tst_Vlf::writtenBytesCompared()
{
    QFETCH(int, damage);
    QFETCH(bool, matches);
    QFETCH(qint64, offset);
    QFETCH(bool, decodes);
    TestDeviceRoot root;
    const QString path = root.path(QStringLiteral("/bytes.vlf"));
    TestData record = samplesRecord();
    // The third field swings by almost 60 million between neighbours, which takes four bytes; with
    // 1, 2 and 1 for the other fields a record has about eight, some 240000 bytes in all. Offset
    // 70000 therefore lies well inside the measurements.
    for (int i = 0; i < 30000; ++i) // spans more than one read block
        record.addMeasure(0, i * 100, (i & 1) ? 30000000 - i : -30000000 + i, 1000000 + i);
    const QByteArray bytes = encode(record);
    QVERIFY(bytes.size() > 70000);
    QVERIFY(writeBytes(path, bytes, true));
    // The damage goes into a copy; bytes stays the reference that verifyBytes compares the file
    // with.
    QByteArray onFile = bytes;
    if (damage == 1)
        onFile[int(offset)] = char(onFile.at(int(offset)) ^ 0x10);
    else if (damage == 2)
        onFile.chop(1);
    else if (damage == 3)
        onFile.append('x');
    if (damage != 0) {
        // Leaving this block destroys the QFile, which flushes and closes it before the file is
        // read again.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(onFile), qint64(onFile.size()));
    }
    ReadStatus status;
    QCOMPARE(verifyBytes(path, bytes, &status), matches);
    QCOMPARE(status.ok, matches);
    if (!matches)
        QCOMPARE(status.offset, offset);
    // verify decodes the file and checks its sections, so it accepts the appended byte that
    // verifyBytes refuses.
    QCOMPARE(verify(path), decodes);
}

// Provides a main with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Vlf)
#include "tst_vlf.moc"
