/*
 * Runs the life of a test result from end to end: fillTestData turns sample capture input into a
 * TestData record, saveTestData stores it under a generated name in a day folder of the history or
 * the stick, and readFile, scanHistory and changeComment work on the stored file. The tests that
 * touch the disk build a TestDeviceRoot of their own and look at the bytes and folders left there,
 * not just at return values. Saves that were cut short, damaged files, taken names and
 * simultaneous writers are set up by hand with small file helpers. Log text counts as part of the
 * behaviour, so a test that checks it calls sync() on the shared capture before reading its lines.
 */
#include "TestChart.h"

#include "LogCapture.h"
#include "ResultsTestSupport.h"
#include "TestDeviceRoot.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace TestChart;
using VLF::TestData;

namespace {

using Pairs = QVector<QPair<int, int>>;

// Keeps key and subKey in table order and drops the values. A comparison then fails on a missing,
// extra, repeated or moved entry, while the values themselves are checked in captureValues.
Pairs pairsOf(const TestData &record)
{
    Pairs pairs;
    for (const VLF::stInfoEntry &e : record.infoTable)
        pairs.append({e.key, e.subKey});
    return pairs;
}

// Lists the key 0 entries expected ahead of the first capture, in file order rather than sorted:
// subKey 33 stands between 8 and 9. SubKey 11 is absent because it follows the first capture's
// entries, so callers append it themselves.
Pairs testWide(int mode)
{
    Pairs p {{0, 0}, {0, 1},  {0, 4}, {0, 5},  {0, 6},  {0, 7},
             {0, 8}, {0, 33}, {0, 9}, {0, 10}, {0, 12}, {0, 13}};
    // These are the DC and DAC modes, which carry a polarity. Its entry belongs between 13 and 15,
    // so it is appended before the rest is added; these modes give 19 pairs, the others 18.
    if (mode == 18 || mode == 19)
        p.append({0, 14});
    p += Pairs {{0, 15}, {0, 16}, {0, 17}, {0, 18}, {0, 19}, {0, 20}};
    return p;
}

// Unlike the pairs of testWide, these seven are expected again in front of every capture of a step
// test, so the same keys occur several times in one record.
Pairs stepSettings()
{
    return {{0, 21}, {0, 22}, {0, 23}, {0, 24}, {1000, 0}, {1000, 1}, {1000, 2}};
}

// Here c is both the capture's number and the key of its entries, counted from 1. The optional
// groups go at the end in a fixed order, load detection before fault, giving 6, 8, 9 or 11 pairs.
Pairs captureEntries(int c, bool loadDetection, bool fault)
{
    Pairs p {{c, 16}, {c, 15}, {c, 17}, {c, 28}, {c, 25}, {c, 29}};
    if (loadDetection)
        p += Pairs {{c, 26}, {c, 27}};
    if (fault)
        p += Pairs {{c, 30}, {c, 31}, {c, 32}};
    return p;
}

// The sub path is appended without a separator, so it has to begin with a slash; left out, the
// result is the base folder that holds the day folders.
QString history(const TestDeviceRoot &root, const QString &sub = QString())
{
    return root.path(QStringLiteral("/mnt/mmc/measurements") + sub);
}

// Builds a record with one capture in memory; nothing reaches the disk here. Two calls with the
// same arguments have to give equal records, because safeWriteFailures compares a file with the
// encoding of a second, separately built one.
TestData savedRecord(int mode = 16, const QString &comment = QStringLiteral("hello"))
{
    TestChart::CaptureInput in = sampleInput(mode);
    in.testDescription = comment;
    TestData record;
    fillTestData(in, record);
    return record;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing with an
// encoded record still fails for a missing file, but where absence itself matters the tests ask
// QFileInfo::exists.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held and does not create folders, so the folder has to exist first. The
// QFile closes on return, which flushes its buffer before the code under test opens the same path.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds a slot from the one of the same
// name ending in _data, calling it once for each row. State shared between tests is limited to the
// log capture, so a test can be run alone.
class tst_TestChart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void captureOrder_data();
    void captureOrder();
    void captureValues();
    void stepTestCaptures();
    void samplesFromTheSourceInPieces();
    void continuation_data();
    void continuation();
    void fileNames_data();
    void fileNames();
    void listedWhateverTheSerial_data();
    void listedWhateverTheSerial();
    void historyVoltage_data();
    void historyVoltage();
    void historyVariantsNewestFirst();
    void dayListing_data();
    void dayListing();
    void timeTexts_data();
    void timeTexts();
    void saveToHistory();
    // What the start looks for after a power cut: a whole file with a
    // capture of the test set up at a given time.
    void foundBySetUpTime();
    void saveRefusals();
    void sameSecondTestsKeepTheirFiles_data();
    void sameSecondTestsKeepTheirFiles();
    void noFreeName();
    void concurrentSavesKeepEveryTest();
    void stickNotMounted();
    void testDates_data();
    void testDates();
    void safeWriteFailures();
    void readRefusesDamage();
    void commentChange();
    void listing();
    void listingInBatches();
    void recovery();

private:
    // Not owned: it points at the capture's single instance. Qt Test calls initTestCase before the
    // first test, so the tests can use it without a null check.
    LogCapture *m_log = nullptr;
};

void tst_TestChart::initTestCase()
{
    m_log = &LogCapture::instance();
}

// Qt Test calls this before each test function and each data row. Without it, counts of log lines
// would include lines from earlier tests, and a search could find a message that the current test
// did not cause.
void tst_TestChart::init()
{
    m_log->clear();
}

// The last column is the expected outcome, not an input. Fault entries need three things together:
// burn mode 2, result 5 and a fault time other than 0. The rows with fault time 0 and with burn
// mode 1 each take away one of them.
void tst_TestChart::captureOrder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("loadDetection");
    QTest::addColumn<int>("burnMode");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("faultTime");
    QTest::addColumn<bool>("faultEntries");

    QTest::newRow("VLF") << 16 << true << 0 << 1 << 5 << false;
    QTest::newRow("DC has polarity") << 18 << true << 0 << 1 << 5 << false;
    QTest::newRow("DAC has polarity") << 19 << true << 0 << 1 << 5 << false;
    QTest::newRow("no load detection") << 20 << false << 0 << 1 << 5 << false;
    QTest::newRow("breakdown in burn mode 2") << 16 << true << 2 << 5 << 61000 << true;
    QTest::newRow("breakdown without fault time") << 16 << true << 2 << 5 << 0 << false;
    QTest::newRow("burn mode 1") << 16 << true << 1 << 5 << 61000 << false;
    QTest::newRow("step test") << 22 << true << 0 << 1 << 5 << false;
}

// Assembles the expected list from the helpers in the order of the file. For mode 22 that is 18
// test-wide pairs, 7 step settings, 8 capture pairs and the closing count, 34 in all; the VLF row
// has 27.
void tst_TestChart::captureOrder()
{
    QFETCH(int, mode);
    QFETCH(bool, loadDetection);
    QFETCH(int, burnMode);
    QFETCH(int, result);
    QFETCH(int, faultTime);
    QFETCH(bool, faultEntries);

    TestChart::CaptureInput in = sampleInput(mode);
    in.hasLoadDetection = loadDetection;
    in.burnMode = burnMode;
    in.testResult = result;
    in.faultValues.faultTime = faultTime;
    TestData record;
    QVERIFY(fillTestData(in, record));

    Pairs expected = testWide(mode);
    if (mode == 22)
        expected += stepSettings();
    expected += captureEntries(1, loadDetection, faultEntries);
    // This entry holds the number of captures, "1" here and "3" at the end of a step test. It is
    // written after the first capture although its key is 0.
    expected.append({0, 11});
    QCOMPARE(pairsOf(record), expected);
}

void tst_TestChart::captureValues()
{
    TestData record;
    fillTestData(sampleInput(18), record);
    QCOMPARE(record.info(0, 0), QStringLiteral("3"));
    QCOMPARE(record.info(0, 1), QStringLiteral("19"));
    QCOMPARE(record.info(0, 4), QStringLiteral("HV 62-1"));
    QCOMPARE(record.info(0, 6), QStringLiteral("65535"));
    QCOMPARE(record.info(0, 33), QStringLiteral("1"));
    QCOMPARE(record.info(0, 14), QStringLiteral("0")); // negative polarity
    QCOMPARE(record.info(0, 15), QStringLiteral("930000"));
    QCOMPARE(record.info(0, 17), QStringLiteral("5"));
    QCOMPARE(record.info(1, 15), QStringLiteral("2026-12-14T09:05:07.042"));
    QCOMPARE(record.info(1, 17), QStringLiteral("5"));
    // Both load detection values lie outside the signed 32-bit range, which ends at 2147483647, so
    // passing them through an int on the way to text would show here.
    QCOMPARE(record.info(1, 26), QStringLiteral("-5000000000"));
    QCOMPARE(record.info(1, 27), QStringLiteral("3000000000"));
    QCOMPARE(record.info(1, 29), QStringLiteral("200"));
    QCOMPARE(record.info(0, 11), QStringLiteral("1"));

    // Currents keep their low 32 bits; a missing tan delta becomes 0.
    QCOMPARE(record.measureTable.size(), 3);
    QCOMPARE(record.measureTable.at(1).current, 5);
    QCOMPARE(record.measureTable.at(2).current, -2);
    QCOMPARE(record.measureTable.at(2).voltage, 1500);
    QCOMPARE(record.periodicTable.at(0).tanDelta, 0);
    QCOMPARE(record.periodicTable.at(2).tanDelta, 402);
    QCOMPARE(record.periodicTable.at(2).time, 20000);

    // The input and the stored text run in opposite senses: polarity 0 in the input is positive
    // and is stored as "1", while a negative one is stored as "0".
    TestChart::CaptureInput positive = sampleInput(19);
    positive.voltagePolarity = 0;
    // fillTestData adds a further capture to a record that already has one, as the step test
    // needs. Emptying the record makes the next input the first capture again, with its own
    // test-wide entries and key 1.
    record.clear();
    fillTestData(positive, record);
    QCOMPARE(record.info(0, 14), QStringLiteral("1"));

    // A fault time of -1 (not read) is written as the unsigned value it is.
    TestChart::CaptureInput fault = sampleInput(16);
    // Burn mode 2 with result 5 is needed for fault entries to be written at all. The fault time
    // of -1 differs from 0, so it does not suppress them.
    fault.burnMode = 2;
    fault.testResult = 5;
    fault.faultValues.faultTime = -1;
    record.clear();
    fillTestData(fault, record);
    QCOMPARE(record.info(1, 30), QStringLiteral("4294967295"));
    // The value is 4886718345, more than 32 bits can hold, so this entry has to be carried as a
    // 64-bit number up to its text.
    QCOMPARE(record.info(1, 32), QString::number(0x123456789LL));
}

// A source that hands its samples out in pieces gives the record a capture
// input with every sample gives, also as the next capture, with the room for
// the samples made once; it is never asked for the whole list at once.
void tst_TestChart::samplesFromTheSourceInPieces()
{
    // Stands in for a device that holds the samples itself. It answers from a complete list but
    // records how much was taken at a time, which is what the test judges.
    class PieceSource : public ICaptureSource
    {
    public:
        CaptureInput input;
        QVector<stMeasurementSample> samples;
        // Mutable because the interface's measurementSamples is const, yet the largest piece has
        // to be noted while it runs.
        mutable int largestPiece = 0;

        CaptureInput captureInput() const override { return input; }
        int measurementSampleCount() const override { return samples.size(); }
        QVector<stMeasurementSample> measurementSamples(int from, int count) const override
        {
            // mid() stops at the end of the list, so a last request reaching past it gets a
            // shorter piece rather than an error.
            const QVector<stMeasurementSample> piece = samples.mid(from, count);
            largestPiece = std::max(largestPiece, piece.size());
            return piece;
        }
    };

    const int count = 10000;
    const CaptureInput whole = sampleInput(StepTestMode, count);
    PieceSource source;
    source.input = whole;
    // With the list in the input emptied, samples can get into the record only through
    // measurementSamples. If they stayed, the record could be right without the source having been
    // asked.
    source.input.measurements.clear();
    source.samples = whole.measurements;

    TestData expected;
    TestData record;
    // Both records are kept over the two rounds, so the second round appends capture 2 to a table
    // that is already filled: 10000 samples, then 20000.
    for (int capture = 1; capture <= 2; ++capture) {
        fillTestData(whole, expected);
        QVERIFY(fillTestData(source, record));
        QVERIFY(record == expected);
        QCOMPARE(record.measureTable.size(), capture * count);
        // Equal capacity and size show that room was reserved for exactly the samples to come.
        // Growing by single appends would usually leave spare capacity behind.
        QCOMPARE(record.measureTable.capacity(), record.measureTable.size());
    }
    QCOMPARE(record.measureTable.last().capture, 2);
    // Makes the next check meaningful: with no samples fetched, the largest piece would be 0 and
    // would pass as smaller than the count.
    QVERIFY(source.largestPiece > 0);
    QVERIFY(source.largestPiece < count);
}

// Plays a step test over its three phases. The first round just fills the record; each later one
// saves it, reads it back and adds the next capture. After the loop the file therefore holds two
// captures and the record three, and the save further down brings the file level.
void tst_TestChart::stepTestCaptures()
{
    TestDeviceRoot root;
    TestData record;
    for (int phase = 0; phase < 3; ++phase) {
        TestChart::CaptureInput in = sampleInput(22);
        in.currentPhase = phase;
        in.testDescription = QStringLiteral("phase %1").arg(phase);
        if (phase > 0) {
            // Each phase continues the file the previous one saved.
            FileLocation where;
            // From the second save on, the generated name is already taken by this same test. The
            // save has to recognise that and replace the file instead of moving on to a "-1" name,
            // which the file count at the end confirms.
            QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where,
                                 FileTiming::none()));
            QVERIFY(canContinueStepTest(record, in.serialNumber));
            // Reading into the record that was just saved has to replace its content, not add to
            // it; otherwise the entry order and the nine samples checked below would not come out.
            QVERIFY(readFile(where.second + QLatin1Char('/') + where.first, &record,
                             FileTiming::none()));
        }
        fillTestData(in, record);
    }
    // The capture count appears once, behind capture 1, and is updated in place by later captures.
    // The step settings are repeated in front of captures 2 and 3, so the list is 34 + 15 + 15 =
    // 64 pairs long.
    Pairs expected = testWide(22) + stepSettings() + captureEntries(1, true, false);
    expected.append({0, 11});
    expected += stepSettings() + captureEntries(2, true, false);
    expected += stepSettings() + captureEntries(3, true, false);
    QCOMPARE(pairsOf(record), expected);
    QCOMPARE(record.info(0, 11), QStringLiteral("3"));
    // Captures are numbered from 1 and phases from 0, so the third capture holds phase 2.
    QCOMPARE(record.info(3, 17), QStringLiteral("2"));
    QCOMPARE(record.info(2, 25), QStringLiteral("phase 1"));
    // The sample input brings three samples a capture, so three captures give nine, and index 8 is
    // the last sample of capture 3.
    QCOMPARE(record.measureTable.size(), 9);
    QCOMPARE(record.measureTable.at(8).capture, 3);
    QCOMPARE(record.periodicTable.at(3).capture, 2);
    QVERIFY(!canContinueStepTest(record, QStringLiteral("12345")));

    FileLocation where;
    QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where, FileTiming::none()));
    TestData back;
    QVERIFY(readFile(where.second + QLatin1Char('/') + where.first, &back, FileTiming::none()));
    QCOMPARE(back, record);
    // Still one file: every capture went into the same one.
    QCOMPARE(QDir(where.second).entryList(QDir::Files).size(), 1);
}

// A record can be continued when it is a step test, has fewer than three captures and comes from
// the same device. The refused rows each break one of these; the sample input's own serial is
// 12345.
void tst_TestChart::continuation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("captures");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("after phase 1") << 22 << 1 << "12345" << true;
    QTest::newRow("after phase 2") << 22 << 2 << "12345" << true;
    QTest::newRow("complete") << 22 << 3 << "12345" << false;
    QTest::newRow("another test") << 16 << 1 << "12345" << false;
    QTest::newRow("another device") << 22 << 1 << "54321" << false;
}

void tst_TestChart::continuation()
{
    QFETCH(int, mode);
    QFETCH(int, captures);
    QFETCH(QString, serial);
    QFETCH(bool, allowed);
    TestData record;
    for (int i = 0; i < captures; ++i)
        fillTestData(sampleInput(mode), record);
    QCOMPARE(canContinueStepTest(record, serial), allowed);
    // A record with nothing in it is refused whatever the serial, so a caller can ask before any
    // test has been stored.
    QVERIFY(!canContinueStepTest(TestData(), serial));
}

// The serial is filled up with zeros to eleven characters, so "12345" gets six of them. One that
// is not a number becomes eleven zeros, and a longer one is kept whole. The time in the name stops
// at seconds, which is why two tests can share a name.
void tst_TestChart::fileNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("five digits") << "12345" << 16 << "00000012345-20261214-090507-VlfRect.vlf";
    QTest::newRow("unset serial") << "?" << 18 << "00000000000-20261214-090507-DC.vlf";
    QTest::newRow("long serial") << "123456789012345" << 22
                                 << "123456789012345-20261214-090507-TanDeltaStepTest.vlf";
}

void tst_TestChart::fileNames()
{
    QFETCH(QString, serial);
    QFETCH(int, mode);
    QFETCH(QString, name);
    TestChart::CaptureInput in = sampleInput(mode);
    in.serialNumber = serial;
    TestData record;
    fillTestData(in, record);
    QCOMPARE(fileName(record), name);
}

// Every name the device writes is listed, whatever the serial's length.
void tst_TestChart::listedWhateverTheSerial_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::newRow("short") << QStringList {"12345"};
    // Eleven digits fill the padded width exactly and twelve are the first to exceed it. The
    // largest serial is the top value of an unsigned 64-bit number, with 20 digits.
    QTest::newRow("eleven digits") << QStringList {"12345678901"};
    QTest::newRow("twelve digits") << QStringList {"123456789012"};
    QTest::newRow("largest serial") << QStringList {"18446744073709551615"};
    QTest::newRow("mixed in one day") << QStringList {"7", "123456789012", "9999999999999"};
}

void tst_TestChart::listedWhateverTheSerial()
{
    QFETCH(QStringList, serials);
    TestDeviceRoot root;
    QStringList written;
    FileLocation where;
    for (int i = 0; i < serials.size(); ++i) {
        TestChart::CaptureInput in = sampleInput(16);
        in.serialNumber = serials.at(i);
        in.setupTime = in.setupTime.addSecs(i);
        TestData record;
        fillTestData(in, record);
        QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where, FileTiming::none()));
        written << where.first;
    }
    // After the loop, where still names the folder of the last save. The set-up times are at most
    // two seconds apart, so it is the day folder of all the files.
    QStringList listed;
    for (const HistoryEntry &row : scanHistory(where.second, false))
        listed << row.name;
    // The row for the parent folder is not a file. Both lists are then sorted because this test is
    // about which names are listed; their order is checked in historyVariantsNewestFirst.
    listed.removeAll(QStringLiteral(".."));
    written.sort();
    listed.sort();
    QCOMPARE(listed, written);
}

// Tests of one second carry the variant numbers of their order: the history
// lists the last one first, "-10" above "-9", the first test last.
void tst_TestChart::historyVariantsNewestFirst()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/mnt/mmc/measurements/20261214")));
    const QString day = history(root, QStringLiteral("/20261214"));
    const QString stem = QStringLiteral("00000012345-20261214-090507-VlfRect");
    // One second earlier and without a number: the time has to outweigh the variant, so this name
    // belongs below every file of the later second.
    const QString earlier = QStringLiteral("00000012345-20261214-090506-VlfRect.vlf");
    // A plain descending text sort would give the name without a number first, then -9, -2, -10
    // and -1, since '-' sorts before '.' and digits are compared one by one. The expected order
    // therefore requires the variant to be compared as a number.
    for (const QString &suffix : {QStringLiteral(""), QStringLiteral("-1"), QStringLiteral("-2"),
                                  QStringLiteral("-9"), QStringLiteral("-10")})
        QVERIFY(writeBytes(day + QLatin1Char('/') + stem + suffix + QStringLiteral(".vlf"), "x"));
    QVERIFY(writeBytes(day + QLatin1Char('/') + earlier, "x"));
    QStringList names;
    for (const HistoryEntry &row : scanHistory(day, true)) // debug: unreadable ones listed
        names << row.name;
    QCOMPARE(names, (QStringList {QStringLiteral(".."), stem + QStringLiteral("-10.vlf"),
                                  stem + QStringLiteral("-9.vlf"), stem + QStringLiteral("-2.vlf"),
                                  stem + QStringLiteral("-1.vlf"), stem + QStringLiteral(".vlf"),
                                  earlier}));
}

// What a day folder lists: the names the device writes, whatever the case of
// ".vlf", and the folders; no hidden entry, no part of a save, nothing else.
void tst_TestChart::dayListing_data()
{
    // The rows mark out the accepted form: 11 to 20 characters, a dash, the eight-digit day, a
    // dash and the six-digit time, then an optional rest and the ending. Lengths 10 and 21 lie
    // just outside.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("listed");
    const auto row = [](const char *tag, const char *name, bool folder, bool listed) {
        QTest::newRow(tag) << QString::fromLatin1(name) << folder << listed;
    };
    row("eleven-digit serial", "00000012345-20261214-120000-VlfRect.vlf", false, true);
    row("twenty-digit serial", "18446744073709551615-20261214-120000-DC.vlf", false, true);
    row("21 characters before the day", "184467440737095516150-20261214-120000-DC.vlf", false,
        false);
    row("ten-digit serial", "0000012345-20261214-120000-DC.vlf", false, false);
    row("no mode", "00000012345-20261214-120000.vlf", false, true);
    row("ending in capitals", "00000012345-20261214-120000-DC.VLF", false, true);
    row("time cut short", "00000012345-20261214-12000.vlf", false, false);
    row("underscore for dash", "00000012345_20261214-120000-DC.vlf", false, false);
    row("part of a save", "00000012345-20261214-120000-DC.vlf.part", false, false);
    // The dot and ten digits make eleven characters, so the length alone would let this name
    // through; the leading dot is what rules it out.
    row("hidden", ".0000012345-20261214-120000-DC.vlf", false, false);
    row("other file", "notes.txt", false, false);
    row("folder", "20261214", true, true);
    row("folder named as a result", "00000012345-20261214-120000-DC.vlf", true, true);
    row("hidden folder", ".cache", true, false);
}

void tst_TestChart::dayListing()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(bool, listed);
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/mnt/mmc/measurements/20261214")));
    const QString day = history(root, QStringLiteral("/20261214"));
    if (folder)
        QVERIFY(QDir(day).mkdir(name));
    else
        QVERIFY(writeBytes(day + QLatin1Char('/') + name, "x"));
    int found = 0;
    int parents = 0;
    // Rows are matched by the file name in their path, because a folder's row.name is rewritten
    // for display: 20261214 is shown as 14.12.2026. Any row that is neither the parent nor the
    // entry under test fails at once.
    for (const HistoryEntry &row : scanHistory(day, true)) { // debug: unreadable ones listed
        if (row.name == QLatin1String(".."))
            ++parents;
        else if (QFileInfo(row.absolutePath).fileName() == name)
            ++found;
        else
            QFAIL(qPrintable(QStringLiteral("listed: ") + row.absolutePath));
    }
    // The parent row is expected exactly once, even when the entry itself is not listed.
    QCOMPARE(parents, 1);
    QCOMPARE(found, listed ? 1 : 0);
}

// The history's own writing of a time gives Qt's text for every format.
void tst_TestChart::timeTexts_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("time");
    // Every field after the year has a leading zero here, so padded and short forms differ:
    // "03:04:05" against "3:4:5". The evening time below puts the clock at its upper end and in
    // the second half of the 12-hour clock.
    const QDateTime morning(QDate(2026, 1, 5), QTime(3, 4, 5, 6));
    const QDateTime evening(QDate(2026, 12, 14), QTime(23, 59, 59, 999));
    for (const QDateTime &time : {morning, evening}) {
        // Added to the row names so that the two rounds of the loop do not produce the same tag
        // twice.
        const QByteArray at = time.toString(QStringLiteral(" (yyyy-MM-dd hh:mm)")).toLatin1();
        QTest::newRow("day and time" + at) << "dd.MM.yyyy hh:mm:ss" << time;
        QTest::newRow("time" + at) << "hh:mm:ss" << time;
        QTest::newRow("ISO day" + at) << "yyyy-MM-dd" << time;
        QTest::newRow("short fields" + at) << "d.M.yy h:m:s" << time;
        QTest::newRow("12-hour clock" + at) << "hh:mm AP" << time;
        QTest::newRow("quoted text" + at) << "'at' hh 'o''clock'" << time;
        QTest::newRow("names" + at) << "dddd d MMMM yyyy" << time;
        QTest::newRow("milliseconds" + at) << "hh:mm:ss.zzz" << time;
        QTest::newRow("other letters" + at) << "hhxmm" << time;
        QTest::newRow("no fields" + at) << ". -:/" << time;
    }
    // The year has three digits where the format asks for four, which tests its padding.
    QTest::newRow("year below 1000") << "dd.MM.yyyy" << QDateTime(QDate(999, 3, 4), QTime(1, 2));
    // Qt gives an empty text for an invalid time, and timeText has to do the same instead of
    // printing zeros.
    QTest::newRow("invalid") << "dd.MM.yyyy hh:mm:ss" << QDateTime();
}

void tst_TestChart::timeTexts()
{
    QFETCH(QString, format);
    QFETCH(QDateTime, time);
    // The expected text comes from Qt at run time, so day and month names agree in whatever
    // language Qt supplies them.
    QCOMPARE(timeText(time, format), time.toString(format));
}

// The history shows the voltage as the test's screens did: U0 (rms) in the
// sine-wave modes, the stored peak elsewhere.
void tst_TestChart::historyVoltage_data()
{
    // The sample's peak is 12 kV. The sine-wave modes 21, 22 and 23 divide it by the square root
    // of 2: 12 / 1.414 = 8.49, shown as "8.5 kV". Modes 16 and 18 show the 12.0 unchanged.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("voltage");
    QTest::newRow("DC") << 18 << "12.0 kV";
    QTest::newRow("VLF rectangular") << 16 << "12.0 kV";
    QTest::newRow("VLF sine") << 21 << "8.5 kV";
    QTest::newRow("tan delta") << 22 << "8.5 kV";
    QTest::newRow("VWD") << 23 << "8.5 kV";
}

void tst_TestChart::historyVoltage()
{
    QFETCH(int, mode);
    QFETCH(QString, voltage);
    TestDeviceRoot root;
    TestData record;
    fillTestData(sampleInput(mode), record); // 12 kV peak
    FileLocation where;
    QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where, FileTiming::none()));
    HistoryEntry row;
    // Reads the row of this one file directly, without scanning a folder, so the test depends on
    // neither the sorting nor the name filter.
    QVERIFY(Read::measurementEntry(QFileInfo(where.second + QLatin1Char('/') + where.first), &row));
    QCOMPARE(row.voltage, voltage);
}

void tst_TestChart::saveToHistory()
{
    TestDeviceRoot root;
    QVERIFY(mountStick(root));
    const TestData record = savedRecord();
    FileLocation where;
    QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where, FileTiming::none()));
    QCOMPARE(where.second, history(root, QStringLiteral("/20261214")));
    QCOMPARE(where.first, fileName(record));
    const QString path = where.second + QLatin1Char('/') + where.first;
    // Compared byte for byte with the encoder's output, so what lies on disk is exactly the
    // record, with nothing added by the save.
    QCOMPARE(bytesOf(path), VLF::encode(record));
    QCOMPARE(QDir(where.second).entryList(QDir::Files | QDir::Hidden),
             QStringList {where.first}); // no ".part" left behind

    // The stick's folder below the system's own directory.
    QVERIFY(saveTestData(GlobalFuncs::PT_Measurements, record, &where, FileTiming::none()));
    QVERIFY(where.second.endsWith(QLatin1String("/measurements/20261214")));
    // Only the two ends of the path are checked; the system's directory in between is left open.
    QVERIFY(where.second.startsWith(root.path(QStringLiteral("/USB/"))));

    // Another place is written but reported as failure.
    FileLocation untouched {QStringLiteral("keep"), QStringLiteral("keep")};
    // The location was filled with "keep" beforehand so that an assignment on this failing path
    // would show. A caller can rely on its old location after a refused save.
    QVERIFY(!saveTestData(GlobalFuncs::PT_Reports, record, &untouched, FileTiming::none()));
    QCOMPARE(untouched.first, QStringLiteral("keep"));
    QVERIFY(m_log->sync());
    QVERIFY(m_log->lines(QStringLiteral("TestChart"))
                    .contains(QStringLiteral("3 WARN TestChart::saveTestData Unknown path type!")));
}

void tst_TestChart::foundBySetUpTime()
{
    TestDeviceRoot root;
    const TestData record = savedRecord();
    // Takes the time from the text stored in the record, milliseconds included, because the search
    // matches to the millisecond: 09:05:07.042 is found, .043 is not.
    const QDateTime setup =
            QDateTime::fromString(record.info(resultfile::FirstCaptureKey, resultfile::CI_DateTime),
                                  QLatin1String(InfoTimeFormat));
    QVERIFY(setup.isValid());
    // The history's base folder does not exist yet at this point, which has to count as "not
    // found" rather than as an error.
    QVERIFY(!holdsTestSetUpAt(history(root), setup)); // nothing stored yet
    FileLocation where;
    QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where, FileTiming::none()));
    QVERIFY(holdsTestSetUpAt(history(root), setup));
    // Another test's set-up, a millisecond apart.
    QVERIFY(!holdsTestSetUpAt(history(root), setup.addMSecs(1)));
    // A file cut short is no stored test.
    QFile file(where.second + QLatin1Char('/') + where.first);
    // The file keeps its name and its beginning, set-up time included. It still must not count, so
    // a match needs the whole file to be readable, not just the entry.
    QVERIFY(file.resize(file.size() - 8));
    QVERIFY(!holdsTestSetUpAt(history(root), setup));
}

void tst_TestChart::saveRefusals()
{
    TestDeviceRoot root;
    // No valid test date: nothing written, no folder with an empty day.
    TestData undated = savedRecord();
    // Entry 15 of capture 1 holds the test's time, from which the day folder and the name are
    // made. This text cannot be parsed, so there is no day to save under.
    undated.setInfo(1, 15, QStringLiteral("yesterday"));
    QVERIFY(!saveTestData(GlobalFuncs::PT_MmcMeasurements, undated, nullptr, FileTiming::none()));
    // Even the base folder is missing, which shows that the date is checked before any folder is
    // made.
    QVERIFY(!QFileInfo::exists(history(root)));

    // The day folder cannot be made: a file stands in its place.
    QVERIFY(root.mkdir(QStringLiteral("/mnt/mmc/measurements")));
    // A plain file with the day's name blocks the folder of the same name, so making the folder
    // fails without any need for access rights.
    QVERIFY(root.writeFile(QStringLiteral("/mnt/mmc/measurements/20261214"), "x"));
    QVERIFY(!saveTestData(GlobalFuncs::PT_MmcMeasurements, savedRecord(), nullptr,
                          FileTiming::none()));
    QVERIFY(m_log->sync());
    QVERIFY(m_log->lines(QStringLiteral("TestChart"))
                    .contains(QStringLiteral(
                                      "3 WARN TestChart::saveTestData Can't create directory: ") +
                              history(root, QStringLiteral("/20261214"))));
}

// Two tests set up within the same second have the same generated name: the
// second takes the name with "-1", the first's file stays as written, and
// each test saved again (a step test's next phase) goes to its own file.
void tst_TestChart::sameSecondTestsKeepTheirFiles_data()
{
    // The place is passed as an int, which needs no metatype registration, and is turned back into
    // the enum in the test.
    QTest::addColumn<int>("place");
    QTest::newRow("history") << int(GlobalFuncs::PT_MmcMeasurements);
    QTest::newRow("stick") << int(GlobalFuncs::PT_Measurements);
}

void tst_TestChart::sameSecondTestsKeepTheirFiles()
{
    QFETCH(int, place);
    const auto type = GlobalFuncs::Path(place);
    TestDeviceRoot root;
    QVERIFY(mountStick(root));
    TestChart::CaptureInput first = sampleInput(22);
    TestChart::CaptureInput second = first;
    second.setupTime = first.setupTime.addMSecs(900); // 09:05:07.942, the same second
    second.testDescription = QStringLiteral("second test");
    TestData a;
    TestData b;
    fillTestData(first, a);
    fillTestData(second, b);
    QCOMPARE(fileName(b), fileName(a));

    FileLocation whereA;
    FileLocation whereB;
    QVERIFY(saveTestData(type, a, &whereA, FileTiming::none()));
    QVERIFY(saveTestData(type, b, &whereB, FileTiming::none()));
    QCOMPARE(whereA.first, fileName(a));
    QCOMPARE(whereB.first, QStringLiteral("00000012345-20261214-090507-TanDeltaStepTest-1.vlf"));
    QCOMPARE(whereB.second, whereA.second);
    // The rename editor takes the name as one the device made.
    QVERIFY(generatedNamePrefix(whereB.first) > 0);

    // Each test's next phase continues its own file, wherever it lies.
    fillTestData(second, b);
    fillTestData(first, a);
    // The later test is saved first this time. If names simply went out in order of saving, the
    // two files would now swap; each save has to find its file by the test stored in it.
    QVERIFY(saveTestData(type, b, &whereB, FileTiming::none()));
    QVERIFY(saveTestData(type, a, &whereA, FileTiming::none()));
    QCOMPARE(whereA.first, fileName(a));
    QCOMPARE(whereB.first, QStringLiteral("00000012345-20261214-090507-TanDeltaStepTest-1.vlf"));
    const QDir day(whereA.second);
    // Four saves have led to two files, so neither second save took a further name or left a
    // ".part".
    QCOMPARE(day.entryList(QDir::Files | QDir::Hidden).size(), 2);
    QCOMPARE(bytesOf(day.filePath(whereA.first)), VLF::encode(a));
    QCOMPARE(bytesOf(day.filePath(whereB.first)), VLF::encode(b));

    // Only the history is scanned here. The parent row has no comment, which is why it appears as
    // ".." followed by a single blank.
    if (type == GlobalFuncs::PT_MmcMeasurements) {
        QStringList listed;
        for (const HistoryEntry &row : scanHistory(day.absolutePath(), false))
            listed << row.name + QLatin1Char(' ') + row.comment;
        // Newest first within the second too: the later test above.
        QCOMPARE(listed, (QStringList {".. ", whereB.first + " second test",
                                       whereA.first + " " + first.testDescription}));
    }

    // A file in the way that cannot be read may be any test's: it stays.
    TestChart::CaptureInput third = first;
    third.setupTime = first.setupTime.addMSecs(500);
    TestData c;
    fillTestData(third, c);
    QVERIFY(writeBytes(day.filePath(fileName(c).replace(".vlf", "-2.vlf")), "not a result"));
    FileLocation whereC;
    // The search passes the plain name, held by the first test, -1, held by the second, and -2,
    // which cannot be read, and takes -3. An unreadable file is thus neither overwritten nor taken
    // for the test being saved.
    QVERIFY(saveTestData(type, c, &whereC, FileTiming::none()));
    QCOMPARE(whereC.first, QStringLiteral("00000012345-20261214-090507-TanDeltaStepTest-3.vlf"));
    QCOMPARE(bytesOf(day.filePath(fileName(c).replace(".vlf", "-2.vlf"))),
             QByteArray("not a result"));
    QCOMPARE(bytesOf(day.filePath(whereA.first)), VLF::encode(a));

    // Nor does a save cut short whose recovery is still to come.
    const QString cutShort = fileName(c).replace(".vlf", "-4.vlf") + QLatin1String(PartSuffix);
    QVERIFY(writeBytes(day.filePath(cutShort), "cut short"));
    TestChart::CaptureInput fourth = first;
    fourth.setupTime = first.setupTime.addMSecs(600);
    TestData d;
    fillTestData(fourth, d);
    FileLocation whereD;
    // Now -3 belongs to the third test, and for -4 there is just a ".part". That name counts as
    // taken although no -4 result exists, since otherwise the new save would destroy what recovery
    // could still use. The result is -5.
    QVERIFY(saveTestData(type, d, &whereD, FileTiming::none()));
    QCOMPARE(whereD.first, QStringLiteral("00000012345-20261214-090507-TanDeltaStepTest-5.vlf"));
    QCOMPARE(bytesOf(day.filePath(cutShort)), QByteArray("cut short"));
}

// With every name taken by other files the save fails and says so; nothing
// is replaced.
void tst_TestChart::noFreeName()
{
    TestDeviceRoot root;
    const TestData record = savedRecord();
    const QString day = history(root, QStringLiteral("/20261214"));
    QVERIFY(QDir().mkpath(day));
    QString stem = fileName(record);
    // Removes the four characters of ".vlf", so that a number can be put between the stem and the
    // ending.
    stem.chop(4);
    QVERIFY(writeBytes(day + QLatin1Char('/') + fileName(record), "other"));
    // With the plain name this makes 1000 files, and 999 is the last number a save tries.
    for (int n = 1; n <= 999; ++n)
        QVERIFY(writeBytes(QStringLiteral("%1/%2-%3.vlf").arg(day, stem).arg(n), "other"));
    QVERIFY(!saveTestData(GlobalFuncs::PT_MmcMeasurements, record, nullptr, FileTiming::none()));
    QCOMPARE(bytesOf(day + QLatin1Char('/') + fileName(record)), QByteArray("other"));
    // Still 1000, counting hidden files too: the failed save made neither a "-1000" file nor a
    // ".part".
    QCOMPARE(QDir(day).entryList(QDir::Files | QDir::Hidden).size(), 1000);
    QVERIFY(m_log->sync());
    QVERIFY(m_log->lines(QStringLiteral("TestChart"))
                    .contains(
                            QStringLiteral("2 ERR TestChart::saveTestData No free file name in: ") +
                            day + QLatin1String(" for ") + fileName(record)));
}

// Saves at the same time of tests set up in the same second (one name for
// all): each takes a name of its own, and every test is in its file.
void tst_TestChart::concurrentSavesKeepEveryTest()
{
    TestDeviceRoot root;
    constexpr int kWriters = 8;
    constexpr int kTestsEach = 25;
    QVector<TestData> records;
    for (int i = 0; i < kWriters * kTestsEach; ++i) {
        TestChart::CaptureInput in = sampleInput(16);
        // The sample is set up at 42 ms past the second, and at most 899 are added, so the second
        // stays the same: 42 + 899 = 941. With 200 tests the remainders are all different, so no
        // two records are the same test.
        in.setupTime = in.setupTime.addMSecs(i % 900);
        in.testDescription = QStringLiteral("test %1").arg(i);
        TestData record;
        fillTestData(in, record);
        records.append(record);
    }
    // Both vectors get their full size before the threads start, and each thread writes to indexes
    // of its own. They must not be copied or resized while the threads run, since operator[] would
    // then detach. QVector<bool> stores a whole bool for each element, so neighbouring results do
    // not share a byte.
    QVector<FileLocation> where(records.size());
    QVector<bool> saved(records.size(), false);
    std::vector<std::thread> writers;
    std::atomic<int> ready {0};
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value because the loop variable goes on changing.
        // Everything else is shared by reference and outlives the threads, which are joined below.
        writers.emplace_back([&, w] {
            ++ready;
            while (ready.load() < kWriters) // all start together
                std::this_thread::yield();
            // Steps by the number of writers, so writer 0 takes 0, 8 and so on to 192 and writer 7
            // takes 7 to 199: 25 tests each, none twice. Tests with neighbouring numbers are thus
            // saved by different threads.
            for (int i = w; i < records.size(); i += kWriters)
                saved[i] = saveTestData(GlobalFuncs::PT_MmcMeasurements, records.at(i), &where[i],
                                        FileTiming::none());
        });
    }
    // All threads are joined before the first check. A failing QVERIFY returns from the function,
    // and destroying a thread that has not been joined would end the whole program.
    for (std::thread &writer : writers)
        writer.join();
    QSet<QString> names;
    for (int i = 0; i < records.size(); ++i) {
        QVERIFY2(saved.at(i), qPrintable(QString::number(i)));
        names.insert(where.at(i).first);
        QCOMPARE(bytesOf(where.at(i).second + QLatin1Char('/') + where.at(i).first),
                 VLF::encode(records.at(i)));
    }
    // As many different names as tests means that no two saves were given the same file. The
    // folder count after it rules out leftovers that no save reported.
    QCOMPARE(names.size(), records.size());
    QCOMPARE(QDir(history(root, QStringLiteral("/20261214")))
                     .entryList(QDir::Files | QDir::Hidden)
                     .size(),
             records.size());
}

// The stick's mount point without a stick is a folder of the board: nothing
// is written there, and the save says so.
void tst_TestChart::stickNotMounted()
{
    TestDeviceRoot root;
    // The table names /USB2 but not /USB, so a search by prefix would take the stick for mounted.
    // The mount point has to match as a whole.
    QVERIFY(root.writeFile(QStringLiteral("/proc/mounts"),
                           "/dev/mmcblk0p1 /mnt/mmc vfat rw 0 0\n/dev/sda1 /USB2 vfat rw 0 0\n"));
    // The folder exists, so its presence alone must not be taken as a sign of a stick.
    QVERIFY(root.mkdir(QStringLiteral("/USB")));
    FileLocation where;
    QVERIFY(!saveTestData(GlobalFuncs::PT_Measurements, savedRecord(), &where, FileTiming::none()));
    QVERIFY(where.first.isEmpty());
    // Asks for folders as well as files: the save must not even begin to build its measurements
    // path on the board.
    QVERIFY(QDir(root.path(QStringLiteral("/USB")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// The stored test time decides the day folder and the name; what Qt's own
// parser of the format refuses is refused here too.
void tst_TestChart::testDates_data()
{
    // The table has no column for the outcome, because the test asks Qt for it. Leap years are
    // covered from both sides: 2028 has a 29 February, 2026 does not.
    QTest::addColumn<QString>("text");
    QTest::newRow("valid") << "2026-12-14T09:05:07.042";
    QTest::newRow("leap day") << "2028-02-29T23:59:59.999";
    QTest::newRow("no leap day") << "2026-02-29T10:00:00.000";
    QTest::newRow("hour 24") << "2026-12-14T24:00:00.000";
    QTest::newRow("blank for T") << "2026-12-14 09:05:07.042";
    QTest::newRow("no milliseconds") << "2026-12-14T09:05:07";
    // "-7" is as wide as two digits, so a parser that takes fixed columns and converts them with a
    // function accepting signs would let it pass.
    QTest::newRow("sign") << "2026-12-14T09:05:-7.042";
    // The last digit of the seconds is an Arabic-Indic seven, which Unicode classes as a digit, so
    // only a check for ASCII digits turns it away.
    QTest::newRow("other digits") << QString::fromUtf8("2026-12-14T09:05:0\u0667.042");
    QTest::newRow("empty") << "";
}

void tst_TestChart::testDates()
{
    QFETCH(QString, text);
    TestDeviceRoot root;
    TestData record = savedRecord();
    record.setInfo(1, 15, text);
    const QDateTime reference = QDateTime::fromString(text, QLatin1String(InfoTimeFormat));
    FileLocation where;
    QCOMPARE(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where, FileTiming::none()),
             reference.isValid());
    if (reference.isValid()) {
        // The folder path ends in the day itself, eight characters such as 20261214. The name is
        // then checked for the same day together with the time.
        QCOMPARE(where.second.right(8), reference.toString(QStringLiteral("yyyyMMdd")));
        QVERIFY(where.first.contains(reference.toString(QStringLiteral("-yyyyMMdd-hhmmss-"))));
    }
}

void tst_TestChart::safeWriteFailures()
{
    TestDeviceRoot root;
    const QString path = root.path(QStringLiteral("/target.vlf"));
    const TestData old = savedRecord(16, QStringLiteral("old"));
    QVERIFY(writeFile(path, old, FileTiming::none()));

    // A ".part" that cannot be removed ends the write at once; the target stays.
    QVERIFY(QDir().mkpath(path + QStringLiteral(".part/inner")));
    // The folder inside makes ".part" a directory that is not empty, so removing it as a file
    // fails. The write needs that name for its temporary data and has to stop before touching the
    // target.
    QVERIFY(!writeFile(path, savedRecord(16, QStringLiteral("new")), FileTiming::none()));
    QCOMPARE(bytesOf(path), VLF::encode(old));
    QVERIFY(m_log->sync());
    QStringList lines = m_log->lines(QStringLiteral("TestChart"));
    // Exactly one cleanup line and no closing "Can't write data to" show that this failure is not
    // retried, unlike the missing folder further down.
    QCOMPARE(lines.filter(QStringLiteral("FirstTempCleanupError: ")).size(), 1);
    QVERIFY(lines.filter(QStringLiteral("Can't write data to")).isEmpty());
    // Clears the way for the good write at the end, which uses the same path and so the same
    // ".part" name.
    QVERIFY(QDir(path + QStringLiteral(".part")).removeRecursively());

    // The folder is gone: five failed attempts, then the final line.
    m_log->clear();
    const QString lost = root.path(QStringLiteral("/gone/target.vlf"));
    QVERIFY(!writeFile(lost, old, FileTiming::none()));
    QVERIFY(m_log->sync());
    lines = m_log->lines(QStringLiteral("TestChart"));
    QCOMPARE(lines.filter(QStringLiteral("TempWriteError: ")).size(), 5);
    QVERIFY(lines.last().endsWith(QStringLiteral("Can't write data to: ") + lost));

    // A good write replaces the target and leaves no ".part".
    QVERIFY(writeFile(path, savedRecord(16, QStringLiteral("new")), FileTiming::none()));
    QCOMPARE(bytesOf(path), VLF::encode(savedRecord(16, QStringLiteral("new"))));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
}

void tst_TestChart::readRefusesDamage()
{
    TestDeviceRoot root;
    const QString path = root.path(QStringLiteral("/damaged.vlf"));
    QByteArray bytes = VLF::encode(savedRecord());
    const int at = bytes.indexOf("Periodic") - 5; // last byte of the measure records
    // Flips one bit and leaves the length alone, so the file still has its proper structure and
    // only the check over the measure records can reveal the change.
    bytes[at] = char(bytes.at(at) ^ 0x02);
    QVERIFY(writeBytes(path, bytes));

    TestData record;
    // Put in beforehand to show that a failed read empties the record. A caller is left with
    // nothing rather than with old or half-read data.
    record.addInfo(1, 1, QStringLiteral("left over"));
    QVERIFY(!readFile(path, &record, FileTiming::none()));
    QVERIFY(record.isEmpty());
    QVERIFY(m_log->sync());
    const QStringList lines = m_log->lines(QStringLiteral("TestChart"));
    QVERIFY2(!lines.filter(QStringLiteral("check mismatch in Measure")).isEmpty(),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(QStringLiteral("2 ERR TestChart::readFile Can't read data from: ") +
                           path));
    // A null record is allowed as an argument; reading the damaged file then still reports the
    // failure.
    QVERIFY(!readFile(path, nullptr, FileTiming::none()));
}

void tst_TestChart::commentChange()
{
    TestDeviceRoot root;
    const QString path = root.path(QStringLiteral("/comment.vlf"));
    const TestData record = savedRecord(16, QStringLiteral("before"));
    QVERIFY(writeFile(path, record, FileTiming::none()));
    // The accented letter goes beyond ASCII, so the comment has to come through the file's text
    // encoding unharmed.
    QVERIFY(changeComment(path, QStringLiteral("after \u00e9"), FileTiming::none()));
    TestData back;
    QVERIFY(readFile(path, &back, FileTiming::none()));
    TestData expected = record;
    // SubKey 25 of capture 1 holds the comment. Changing just this entry in the expected record
    // shows that everything else in the file stays the same.
    expected.setInfo(1, 25, QStringLiteral("after \u00e9"));
    QCOMPARE(back, expected);

    // Without a comment entry the file is rewritten unchanged.
    TestData bare = record;
    bare.infoTable.removeAt(bare.indexOf(1, 25));
    const QString barePath = root.path(QStringLiteral("/bare.vlf"));
    QVERIFY(writeFile(barePath, bare, FileTiming::none()));
    // Counts as success although there is no entry to change; none is added, as the byte
    // comparison below confirms.
    QVERIFY(changeComment(barePath, QStringLiteral("x"), FileTiming::none()));
    QCOMPARE(bytesOf(barePath), VLF::encode(bare));

    // A damaged file is refused and left as it was.
    QByteArray bytes = VLF::encode(record);
    // XOR with 1 changes the last byte whatever its value, so the file is damaged in every case.
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
    QVERIFY(writeBytes(path, bytes));
    QVERIFY(!changeComment(path, QStringLiteral("lost"), FileTiming::none()));
    QCOMPARE(bytesOf(path), bytes);
}

void tst_TestChart::listing()
{
    TestDeviceRoot root;
    // Three tests on one day, a DC test with negative polarity among them.
    TestData vlf = savedRecord(16, QStringLiteral("first"));
    TestChart::CaptureInput dcInput = sampleInput(18);
    // One hour later, from 09:05:07 to 10:05:07, on the same day. The DC test therefore shares the
    // folder and stands above the first test in the list.
    dcInput.setupTime = dcInput.setupTime.addSecs(3600);
    dcInput.testDescription = QStringLiteral("dc test");
    TestData dc;
    fillTestData(dcInput, dc);
    FileLocation where;
    QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, vlf, &where, FileTiming::none()));
    QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, dc, &where, FileTiming::none()));
    const QString day = where.second;
    // The length is given because the data contains a zero byte, at which the plain constructor
    // would stop: 11 letters and 2 bytes make 13. The content starts like a result but ends too
    // soon to be read, and the time in the name makes it the newest.
    QVERIFY(writeBytes(day + QStringLiteral("/00000012345-20261214-120000-VlfRect.vlf"),
                       QByteArray("VLFTestData\x00\x02", 13)));
    QVERIFY(writeBytes(day + QStringLiteral("/notes.txt"), "not listed"));
    QVERIFY(root.mkdir(QStringLiteral("/mnt/mmc/measurements/20251103")));
    QVERIFY(root.mkdir(QStringLiteral("/mnt/mmc/measurements/2026011")));
    QVERIFY(root.mkdir(QStringLiteral("/mnt/mmc/measurements/other")));
    QVERIFY(writeBytes(history(root, QStringLiteral("/readme")), "x")); // no day name

    // The base: every folder, newest first, its name cut as a day's name.
    QList<HistoryEntry> rows = scanHistory(QString(), false);
    QStringList names;
    for (const HistoryEntry &row : rows)
        names << row.name;
    // The shown name is cut at fixed positions as day, month and year: 20261214 gives 14.12.2026,
    // the seven-character 2026011 gives 1.01.2026, and "other" falls apart into ".r.othe". Sorting
    // goes by the real folder names in descending order, so "other" comes first. The plain file
    // "readme" is not listed.
    QCOMPARE(names, (QStringList {QStringLiteral(".r.othe"), QStringLiteral("14.12.2026"),
                                  QStringLiteral("1.01.2026"), QStringLiteral("03.11.2025")}));
    QCOMPARE(rows.at(1).type, 0);
    QCOMPARE(rows.at(1).absolutePath, day);
    // An empty path stands for the history's base, so naming the base outright gives the same four
    // rows.
    QCOMPARE(scanHistory(history(root), false).size(), 4);

    // A day folder: "..", then the files newest first; the broken one only in
    // debug mode.
    rows = scanHistory(day, false);
    names.clear();
    for (const HistoryEntry &row : rows)
        names << row.name;
    QCOMPARE(names, (QStringList {QStringLiteral(".."), fileName(dc), fileName(vlf)}));
    const HistoryEntry dcRow = rows.at(1);
    // Type 1 marks a result file, while the day folder above had type 0.
    QCOMPARE(dcRow.type, 1);
    QCOMPARE(dcRow.dateTime, QStringLiteral("14.12.2026 10:05:07"));
    QCOMPARE(dcRow.mode, QStringLiteral("DC-"));
    QCOMPARE(dcRow.voltage, QStringLiteral("12.0 kV"));
    QCOMPARE(dcRow.phases, QStringLiteral("L1 L3"));
    QCOMPARE(dcRow.comment, QStringLiteral("dc test"));
    QCOMPARE(dcRow.absolutePath, day + QLatin1Char('/') + fileName(dc));
    QCOMPARE(rows.at(2).mode, QStringLiteral("VlfRect"));

    rows = scanHistory(day, true);
    QCOMPARE(rows.size(), 4);
    // Its time of 12:00:00 puts the broken file first after the parent row. With nothing readable
    // inside, the row shows its error marks and uses the file's name as the comment.
    const HistoryEntry broken = rows.at(1);
    QCOMPARE(broken.dateTime, QStringLiteral("[ERR]"));
    QCOMPARE(broken.mode, QStringLiteral("EPARSE"));
    QCOMPARE(broken.comment, broken.name);
    QVERIFY(broken.voltage.isEmpty() && broken.phases.isEmpty());
    QVERIFY(m_log->sync());
    QVERIFY(m_log->lines(QStringLiteral("TestChart::Read"))
                    .contains(QStringLiteral("3 WARN TestChart::Read::measurementEntry ") +
                              broken.name + QStringLiteral(" PARSE ERROR!")));

    // A file with a damaged check is still listed (so it can be copied off).
    QByteArray bytes = bytesOf(dcRow.absolutePath);
    const int text = bytes.indexOf("dc test");
    // Replaces one letter by another of the same size, so the structure stays readable and just
    // the check no longer fits. The row is expected to show the altered text, where readFile would
    // refuse such a file.
    bytes[text] = 'D';
    QVERIFY(writeBytes(dcRow.absolutePath, bytes));
    rows = scanHistory(day, false);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1).comment, QStringLiteral("Dc test"));

    // A folder that does not exist gives no rows at all, not even the one for the parent.
    QVERIFY(scanHistory(root.path(QStringLiteral("/nowhere")), true).isEmpty());
}

// Each batch is handed over before the files after it are read: a file
// spoilt while the first batch is taken shows as spoilt; false stops the scan.
void tst_TestChart::listingInBatches()
{
    TestDeviceRoot root;
    FileLocation where;
    for (int minute = 0; minute < 10; ++minute) {
        TestChart::CaptureInput in = sampleInput(16);
        // The minutes run from 09:05 to 09:14, so the ten files have ten different names within
        // one day folder.
        in.setupTime = in.setupTime.addSecs(60 * minute);
        TestData record;
        fillTestData(in, record);
        QVERIFY(saveTestData(GlobalFuncs::PT_MmcMeasurements, record, &where, FileTiming::none()));
    }
    const QString day = where.second;
    const QList<HistoryEntry> whole = scanHistory(day, false);
    QCOMPARE(whole.size(), 11); // ".." and the files, newest first
    const QString oldest = whole.last().absolutePath;

    QList<int> sizes;
    QStringList names;
    QVERIFY(scanHistory(
            day, false,
            [&](const QList<HistoryEntry> &rows) {
                // Spoils the oldest file while the first batch is being taken. Being last in the
                // list, it can be read only later, so a scan that had read everything beforehand
                // would still show it as good.
                if (sizes.isEmpty())
                    writeBytes(oldest, "spoilt");
                sizes << rows.size();
                for (const HistoryEntry &row : rows)
                    names << row.name;
                return true;
            },
            3, 4));
    // The sizes come from the last two arguments, 3 rows for the first batch and up to 4 for those
    // after it. Of the 11 rows the spoilt one drops out, leaving 10 = 3 + 4 + 3.
    QCOMPARE(sizes, (QList<int> {3, 4, 3}));
    QCOMPARE(names.size(), 10);
    QVERIFY(!names.contains(QFileInfo(oldest).fileName()));
    QCOMPARE(names.first(), whole.first().name);

    int calls = 0;
    // A scan stopped by its receiver returns false, while the completed one above returned true.
    // The single call shows that no further batch is handed over after the refusal.
    QVERIFY(!scanHistory(
            day, true,
            [&](const QList<HistoryEntry> &) {
                ++calls;
                return false;
            },
            2, 2));
    QCOMPARE(calls, 1);
}

void tst_TestChart::recovery()
{
    TestDeviceRoot root;
    const QString day = history(root, QStringLiteral("/20261214"));
    QVERIFY(QDir().mkpath(day));
    const TestData fresh = savedRecord(16, QStringLiteral("fresh"));
    const TestData old = savedRecord(16, QStringLiteral("old"));

    // Complete, target missing: put in place.
    const QString a = day + QStringLiteral("/00000012345-20261214-090507-VlfRect.vlf");
    QVERIFY(writeBytes(a + QStringLiteral(".part"), VLF::encode(fresh)));
    // Complete, target present: the target is kept.
    const QString b = day + QStringLiteral("/00000012345-20261214-100000-VlfRect.vlf");
    QVERIFY(writeBytes(b, VLF::encode(old)));
    QVERIFY(writeBytes(b + QStringLiteral(".part"), VLF::encode(fresh)));
    // Cut short, target missing: removed.
    const QString c = day + QStringLiteral("/00000012345-20261214-110000-VlfRect.vlf");
    // The first 70 bytes stand for a save interrupted while writing. With no target beside it
    // there is nothing to rescue, so neither c nor its ".part" may remain.
    QVERIFY(writeBytes(c + QStringLiteral(".part"), VLF::encode(fresh).left(70)));

    // Complete, the name taken by the cut save (an empty file): put in place.
    const QString d = day + QStringLiteral("/00000012345-20261214-120000-VlfRect.vlf");
    QVERIFY(writeBytes(d, QByteArray()));
    QVERIFY(writeBytes(d + QStringLiteral(".part"), VLF::encode(fresh)));
    // The name taken, nothing written yet: the empty file goes.
    const QString e = day + QStringLiteral("/00000012345-20261214-130000-VlfRect.vlf");
    QVERIFY(writeBytes(e, QByteArray()));

    // Listing the folder is what triggers the repair, and it happens before the rows are made: a
    // and d appear in this same scan although their data was still in ".part" files when it began.
    const QList<HistoryEntry> rows = scanHistory(day, false);
    QCOMPARE(rows.size(), 4); // "..", d, b and a
    QCOMPARE(bytesOf(a), VLF::encode(fresh));
    // The target keeps its old content even though the ".part" beside it was complete; the ".part"
    // is then dropped, as the count of zero below shows.
    QCOMPARE(bytesOf(b), VLF::encode(old));
    QCOMPARE(bytesOf(d), VLF::encode(fresh));
    QVERIFY(!QFileInfo::exists(c));
    QVERIFY(!QFileInfo::exists(e));
    QCOMPARE(QDir(day).entryList({QStringLiteral("*.part")}, QDir::Files).size(), 0);

    // At start-up every day folder of the base is walked.
    const QString other = history(root, QStringLiteral("/20261101"));
    QVERIFY(QDir().mkpath(other));
    // This folder has not been scanned, so the ".part" is still waiting when recoverHistory runs.
    // The name is not one the device would generate, so recovery goes by the ending and not by the
    // form used for listing.
    QVERIFY(writeBytes(other + QStringLiteral("/x.vlf.part"), VLF::encode(old)));
    recoverHistory(history(root));
    QCOMPARE(bytesOf(other + QStringLiteral("/x.vlf")), VLF::encode(old));
}

// Provides a main() with a core application and no GUI, so the tests run without a display. The
// class with Q_OBJECT is defined in this source file, which is why its moc output has to be
// included after it.
QTEST_GUILESS_MAIN(tst_TestChart)
#include "tst_testchart.moc"
