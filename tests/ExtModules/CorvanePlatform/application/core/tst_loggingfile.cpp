/*
 * Checks the trace file writer from the number and line formatting up to files on disk. Formatting
 * cases compare strings only; the others open a LoggingFile below a temporary TestDeviceRoot,
 * write records from fixedRecord and read the bytes back with readAll and linesOf. A new file
 * begins with two header lines, which is why the expected line counts are two higher than the
 * number of records. Expected times are in UTC, so initTestCase has to set the time zone before a
 * line is formatted.
 */
#include "LoggingFile.h"
#include "LoggingTestDoubles.h"
#include "TestDeviceRoot.h"

#include <QtTest>

#include <ctime>

namespace {

// 13.12.2026 10:30:05 UTC and 7512 microseconds.
const long kSeconds = 1797157805;
const long kMicroseconds = 7512;

// The fixed fields make the line length predictable, which the rolling cases rely on. The default
// level 8 lies inside the range 7 to 10 that the filtering cases set.
LoggingData fixedRecord(const QString &levelName, const QString &message, int level = 8)
{
    LoggingData record;
    record.sequence = 17;
    record.timestamp.tv_sec = kSeconds;
    record.timestamp.tv_usec = kMicroseconds;
    record.pid = 412;
    record.threadId = 1076;
    record.level = level;
    record.levelName = levelName;
    record.className = QStringLiteral("DBBase");
    record.functionName = QStringLiteral("createTable");
    record.message = message;
    return record;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a wrong size or line
// count in the caller.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QList<QByteArray> linesOf(const QByteArray &content)
{
    QList<QByteArray> lines = content.split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty piece after the last line feed. Dropping that
    // piece makes the list size equal the number of lines, and empty content gives zero lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestLoggingFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatInteger_data();
    void formatInteger();
    void formatsTraceLine_data();
    void formatsTraceLine();
    void newFileStartsWithHeader();
    void existingFileIsAppendedWithoutHeader();
    void writesOnlyItsLevelRange_data();
    void writesOnlyItsLevelRange();
    void rollsBeforeTheLimitIsExceeded();
    void withoutRollCountFileGrows();
    void openFailureSkipsRecords();
    void tinyLimitDoesNotRollForever();
    void batchWritesWhatSingleWritesWrite();
};

void TestLoggingFile::initTestCase()
{
    // The golden lines below are in UTC.
    qputenv("TZ", "UTC");
    ::tzset();
}

void TestLoggingFile::formatInteger_data()
{
    QTest::addColumn<uint>("value");
    // The flags are added up. As the rows show, 1, 2 and 3 select binary, octal and hexadecimal,
    // and 0 decimal; 4 adds the suffix, 8 the prefix and 16 the grouping with dots.
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero grouped") << 0u << 16 << "0";
    QTest::newRow("thousand grouped") << 1000u << 16 << "1.000";
    QTest::newRow("size limit grouped") << 51200u << 16 << "51.200";
    QTest::newRow("millions grouped") << 1234567u << 16 << "1.234.567";
    QTest::newRow("three digits not grouped") << 999u << 16 << "999";
    QTest::newRow("largest grouped") << 4294967295u << 16 << "4.294.967.295";
    QTest::newRow("plain decimal") << 51200u << 0 << "51200";
    QTest::newRow("hex prefix and suffix") << 255u << (3 + 4 + 8) << "0xffh";
    QTest::newRow("binary prefix") << 5u << (1 + 8) << "b101";
    QTest::newRow("binary suffix") << 5u << (1 + 4) << "101b";
    // 8 is 10 in octal; the prefix 0 and the suffix o turn it into 010o.
    QTest::newRow("octal both") << 8u << (2 + 4 + 8) << "010o";
    // Groups are three digits counted from the right in every base, so 1111 becomes 1.111.
    QTest::newRow("binary grouped") << 15u << (1 + 16) << "1.111";
}

void TestLoggingFile::formatInteger()
{
    QFETCH(uint, value);
    QFETCH(int, flags);
    QFETCH(QString, expected);
    QCOMPARE(::formatInteger(value, flags), expected);
}

void TestLoggingFile::formatsTraceLine_data()
{
    QTest::addColumn<QString>("levelName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    // The sequence number 17 is padded to five places and appears twice. The 7512 microseconds
    // appear as 007 milliseconds in the time and in full as 007512 in the next field.
    const QString head =
            QStringLiteral("   17|   17|13.12.2026 10:30:05:007|007512||127.0.0.1|412|1076|");
    // Level names are padded to four characters but not cut, so DBG gets one space and METHOD
    // keeps its six letters.
    QTest::newRow("short level name padded")
            << "DBG"
            << "Table messagelog created"
            << head + "DBG |-1|DBBase|createTable|Table messagelog created\n";
    QTest::newRow("long level name in full") << "METHOD"
                                             << "x" << head + "METHOD|-1|DBBase|createTable|x\n";
    QTest::newRow("empty level name") << ""
                                      << "x" << head + "    |-1|DBBase|createTable|x\n";
    // A line feed at the end of the message replaces the one the line would get, so no empty line
    // follows.
    QTest::newRow("trailing line feed kept once") << "DBG"
                                                  << "ends\n"
                                                  << head + "DBG |-1|DBBase|createTable|ends\n";
    QTest::newRow("inner line feed spans lines")
            << "DBG"
            << "a\nb" << head + "DBG |-1|DBBase|createTable|a\nb\n";
    // The message must not pass through a printf format or a QString::arg pattern, where the
    // percent signs would be taken as placeholders.
    QTest::newRow("percent signs untouched")
            << "DBG"
            << "100% %s %d" << head + "DBG |-1|DBBase|createTable|100% %s %d\n";
}

void TestLoggingFile::formatsTraceLine()
{
    QFETCH(QString, levelName);
    QFETCH(QString, message);
    QFETCH(QString, expected);

    // The file is never opened: formatting needs no file on disk.
    LoggingFile file(51200, 1);
    QCOMPARE(file.format(fixedRecord(levelName, message)), expected);
}

void TestLoggingFile::newFileStartsWithHeader()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/appdata/logfiles")));
    const QString base = root.path(QStringLiteral("/appdata/logfiles/TQA45"));

    LoggingFile file(51200, 1);
    file.open(base, QStringLiteral(".trc"), false);
    QVERIFY(file.isOpen());
    QCOMPARE(file.fileName(), base + QStringLiteral(".trc"));
    QCOMPARE(file.rollFileName(1), base + QStringLiteral(".1.trc"));
    // Roll number 0 stands for the current file, so a loop over roll numbers can include it, as
    // the batch case does.
    QCOMPARE(file.rollFileName(0), file.fileName());

    const QList<QByteArray> lines = linesOf(readAll(file.fileName()));
    QCOMPARE(lines.size(), 2);
    for (const QByteArray &line : lines) {
        QVERIFY(line.startsWith("    0|    0|"));
        // Empty level name, value -1, no class or method.
        QVERIFY(line.contains("|    |-1|||"));
    }
    QVERIFY(lines.at(0).endsWith("|file \"" + file.fileName().toLocal8Bit() + "\" open"));
    QVERIFY(lines.at(1).endsWith("|Use rolling logfiles: 1 a 51.200 Bytes."));
    // readAll opens the file a second time while the writer still holds it. Equal sizes therefore
    // show that the header has already left the writer's buffer and that position counts bytes.
    QCOMPARE(file.position(), long(readAll(file.fileName()).size()));
}

void TestLoggingFile::existingFileIsAppendedWithoutHeader()
{
    TestDeviceRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/appdata/logfiles/TQA45.trc"), "earlier content\n"));

    LoggingFile file(51200, 1);
    file.setMinLevel(7);
    file.setMaxLevel(10);
    file.open(root.path(QStringLiteral("/appdata/logfiles/TQA45")), QStringLiteral(".trc"), false);
    QVERIFY(file.write(fixedRecord(QStringLiteral("DBG"), QStringLiteral("appended"))));

    const QList<QByteArray> lines =
            linesOf(root.readFile(QStringLiteral("/appdata/logfiles/TQA45.trc")));
    // Only the earlier line and the record are there: a file that already has content gets no
    // header.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QByteArray("earlier content"));
    QVERIFY(lines.at(1).endsWith("|appended"));
}

void TestLoggingFile::writesOnlyItsLevelRange_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");

    QTest::newRow("6 below") << 6 << false;
    QTest::newRow("7 lowest") << 7 << true;
    QTest::newRow("10 highest") << 10 << true;
    QTest::newRow("11 above") << 11 << false;
}

void TestLoggingFile::writesOnlyItsLevelRange()
{
    QFETCH(int, level);
    QFETCH(bool, written);

    TestDeviceRoot root;
    LoggingFile file(51200, 1);
    file.setMinLevel(7);
    file.setMaxLevel(10);
    QVERIFY(root.mkdir(QStringLiteral("/appdata/logfiles")));
    file.open(root.path(QStringLiteral("/appdata/logfiles/TQA45")), QStringLiteral(".trc"), false);

    // A record outside the range is skipped and still reported as success. The file then holds its
    // two header lines, or three lines if the record was written.
    QVERIFY(file.write(fixedRecord(QStringLiteral("DBG"), QStringLiteral("by range"), level)));
    QCOMPARE(linesOf(readAll(file.fileName())).size(), written ? 3 : 2);

    // The database fallback writes whatever the range says.
    QVERIFY(file.writeUnfiltered(fixedRecord(QStringLiteral("WARN"), QStringLiteral("forced"), 3)));
    QVERIFY(linesOf(readAll(file.fileName()))
                    .last()
                    .endsWith("|WARN|-1|DBBase|createTable|forced"));
}

void TestLoggingFile::rollsBeforeTheLimitIsExceeded()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/appdata/logfiles")));
    LoggingFile file(51200, 1);
    file.open(root.path(QStringLiteral("/appdata/logfiles/TQA45")), QStringLiteral(".trc"), false);

    // Fill with lines of 100 bytes, then one line that ends exactly on the
    // limit.
    const int baseLength =
            LoggingFile::formatLine(fixedRecord(QStringLiteral("DBG"), QString())).size();
    // With an empty message the line takes 91 bytes including the line feed, so nine filler
    // characters bring it to exactly 100. Characters equal bytes here because the line is pure
    // ASCII.
    const QString filler(100 - baseLength, QLatin1Char('f'));
    while (file.position() + 200 <= 51200)
        file.write(fixedRecord(QStringLiteral("DBG"), filler));
    // The loop stops once fewer than 200 bytes are free, and its last line left at least 100. The
    // remainder is thus 100 to 199 bytes, always more than the 91 of an empty line, so the length
    // of the last message stays positive.
    const long remaining = 51200 - file.position();
    const QString last(int(remaining) - baseLength, QLatin1Char('e'));

    StreamCapture errors(STDERR_FILENO);
    file.write(fixedRecord(QStringLiteral("DBG"), last));
    QCOMPARE(file.position(), 51200L);
    // Reaching the limit exactly does not roll; only a line that would go past it does.
    QVERIFY(!QFileInfo::exists(file.rollFileName(1)));
    const QByteArray full = readAll(file.fileName());
    QCOMPARE(full.size(), 51200);

    // One more byte would exceed it: the file moves to its roll name first.
    file.write(fixedRecord(QStringLiteral("DBG"), QStringLiteral("after the roll")));
    // The full file is moved as it is, so the roll file must match the bytes read before the roll.
    QCOMPARE(readAll(file.rollFileName(1)), full);
    QList<QByteArray> lines = linesOf(readAll(file.fileName()));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith("\" open"));
    QVERIFY(lines.at(1).endsWith("|Use rolling logfiles: 1 a 51.200 Bytes."));
    QVERIFY(lines.at(2).endsWith("|after the roll"));
    // A missing roll file is no error.
    QVERIFY2(!errors.bytes().contains("failed"),
             "rolling without an old roll file reported a failure");

    // The next roll replaces the old roll file.
    while (file.position() + 200 <= 51200)
        file.write(fixedRecord(QStringLiteral("DBG"), filler));
    const QByteArray second = readAll(file.fileName());
    // Fewer than 200 bytes are free again, and this line needs 391, so it has to roll.
    file.write(fixedRecord(QStringLiteral("DBG"), QString(300, QLatin1Char('z'))));
    QCOMPARE(readAll(file.rollFileName(1)), second);
    // A roll count of 1 keeps a single old file, so there must be no second roll name.
    QVERIFY(!QFileInfo::exists(root.path(QStringLiteral("/appdata/logfiles/TQA45.2.trc"))));
}

void TestLoggingFile::withoutRollCountFileGrows()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/appdata/logfiles")));
    LoggingFile file(300, 0);
    file.open(root.path(QStringLiteral("/appdata/logfiles/TQA45")), QStringLiteral(".trc"), false);
    QVERIFY(linesOf(readAll(file.fileName())).at(1).endsWith("|No rolling logfiles available"));

    for (int i = 0; i < 20; ++i)
        file.write(fixedRecord(QStringLiteral("DBG"), QStringLiteral("grows")));
    // Twenty records of 96 bytes each plus the two header lines. They far exceed the limit of 300,
    // which has no effect while the roll count is 0.
    QCOMPARE(linesOf(readAll(file.fileName())).size(), 22);
    QVERIFY(file.position() > 300);
    QVERIFY(!QFileInfo::exists(file.rollFileName(1)));
}

void TestLoggingFile::openFailureSkipsRecords()
{
    TestDeviceRoot root;
    // The directory is deliberately not created, so opening has to fail.
    const QString base = root.path(QStringLiteral("/appdata/missing/TQA45"));
    LoggingFile file(51200, 1);

    StreamCapture errors(STDERR_FILENO);
    file.open(base, QStringLiteral(".trc"), false);
    const QByteArray reported = errors.bytes();
    QVERIFY(reported.contains("trace file opening (\"" + (base + ".trc").toLocal8Bit() +
                              "\") failed.\n"));

    QVERIFY(!file.isOpen());
    QCOMPARE(file.position(), -1L);
    // Without an open file, write drops the record and still reports success, while
    // writeUnfiltered returns false. Callers that need to know whether the text reached the file
    // have to use the second one.
    QVERIFY(file.write(fixedRecord(QStringLiteral("DBG"), QStringLiteral("skipped"))));
    QVERIFY(!file.writeUnfiltered(fixedRecord(QStringLiteral("DBG"), QStringLiteral("skipped"))));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral(".trc")));
}

void TestLoggingFile::tinyLimitDoesNotRollForever()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/appdata/logfiles")));
    // Smaller than a header line: rolling can never make room.
    LoggingFile file(10, 1);
    file.open(root.path(QStringLiteral("/appdata/logfiles/TQA45")), QStringLiteral(".trc"), false);
    QVERIFY(file.isOpen());
    file.write(fixedRecord(QStringLiteral("DBG"), QStringLiteral("still written")));

    const QList<QByteArray> lines = linesOf(readAll(file.fileName()));
    // The current file holds a fresh header and the record, although the header alone is over the
    // limit. After rolling, the line is written without checking for room again.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().endsWith("|still written"));
    QVERIFY(QFileInfo::exists(file.rollFileName(1)));
}

void TestLoggingFile::batchWritesWhatSingleWritesWrite()
{
    TestDeviceRoot root;
    // Both directory names have the same length. The header names the file, so a longer path would
    // shift the byte count and could make the two files roll at different records.
    QVERIFY(root.mkdir(QStringLiteral("/first")));
    QVERIFY(root.mkdir(QStringLiteral("/other")));
    LoggingFile single(2000, 1);
    LoggingFile batch(2000, 1);
    for (LoggingFile *file : {&single, &batch}) {
        file->setMinLevel(7);
        file->setMaxLevel(10);
    }
    single.open(root.path(QStringLiteral("/first/TQA45")), QStringLiteral(".trc"), false);
    batch.open(root.path(QStringLiteral("/other/TQA45")), QStringLiteral(".trc"), false);

    // Enough lines of mixed length and level to roll in the middle of the
    // batch; some outside the range, one not ASCII, one ending a line itself.
    QVector<LoggingData> records;
    for (int i = 0; i < 40; ++i) {
        QString text = QStringLiteral("line %1 ").arg(i) + QString(i * 7 % 90, QLatin1Char('x'));
        if (i == 11)
            text = QStringLiteral("Spannung \u00fcberschritten: 3 \u00b5A");
        if (i == 12)
            text += QLatin1Char('\n');
        // Levels run from 6 to 11 in turn, so the first and the last of each six records fall
        // outside the range 7 to 10 set above.
        records.append(fixedRecord(QStringLiteral("DBG"), text, 6 + i % 6));
    }
    // The pointers refer to elements of records, which must not grow from here on: appending could
    // move the elements and leave the pointers dangling.
    QVector<const LoggingData *> pointers;
    for (const LoggingData &record : records) {
        single.write(record);
        pointers.append(&record);
    }
    QVector<int> failed;
    QVERIFY(batch.writeBatch(pointers, &failed));
    QVERIFY(failed.isEmpty());

    // Header lines carry the moment and the path of their file; the record
    // lines must be the same, split the same way between the two files.
    auto recordLines = [](const QString &path) {
        QList<QByteArray> lines;
        for (const QByteArray &line : linesOf(readAll(path))) {
            // Header lines have sequence 0 and records 17, so the first column tells them apart.
            if (!line.startsWith("    0|"))
                lines << line;
        }
        return lines;
    };
    for (int n : {0, 1}) {
        const QList<QByteArray> expected = recordLines(single.rollFileName(n));
        // Both the current file and the roll file must hold records; otherwise the comparison
        // would pass without a roll having split them.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(recordLines(batch.rollFileName(n)), expected);
        QVERIFY(QFileInfo(batch.rollFileName(n)).size() <= 2000);
    }
    QCOMPARE(batch.position(), single.position());
}

QTEST_GUILESS_MAIN(TestLoggingFile)
#include "tst_loggingfile.moc"
