/*
 * Exercises the system helpers: checksums, running programs, copying and removing files, restart,
 * clock records and descriptors. Tests that touch files or programs build a TestDeviceRoot, a
 * private directory tree in which board paths such as "/usr/bin/tool" are looked up, so small
 * shell scripts stand in for board programs. Those scripts write down what they were given or did,
 * and the test reads that file afterwards. Checks on event delivery queue a call or run a timer
 * and see whether it fired while the helper was busy.
 */
#include "GlobalInstances.h"
#include "ICoreGUI.h"
#include "SystemHelpers.h"
#include "TestDeviceRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <linux/rtc.h>
#include <unistd.h>

namespace {

// Bit-by-bit references, independent of the lookup tables under test.
unsigned crc16Reference(unsigned crc, const QByteArray &data)
{
    for (const char c : data) {
        // Without the cast a byte from 0x80 upwards could be sign-extended and flip the upper bits
        // of the checksum as well.
        crc ^= static_cast<unsigned char>(c);
        // Works from the lowest bit: each step shifts right and applies the reflected polynomial
        // if a 1 fell out. Starting from 0, the data byte 1 gives 0xA001 after the first step and
        // 0xF001 after the second.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    }
    return crc;
}

// Neither the start value nor the result is inverted, unlike in the common CRC-32, so the value
// returned can be passed in again to continue over more data.
unsigned crc32Reference(unsigned crc, const QByteArray &data)
{
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// A fixed seed gives the same bytes in each run, so a failure can be repeated.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    // The buffer may start uninitialized because the loop overwrites every byte.
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = static_cast<char>(generator.bounded(256));
    return data;
}

unsigned crc32Of(const QByteArray &data)
{
    // The start value comes last here, whereas crc16Update takes it first.
    return crc32Update(data.constData(), data.size(), 0);
}

// A stand-in that appends each of its arguments as one line to a log file.
QByteArray recordingScript(const QString &logFile)
{
    // The quoted "$@" keeps blanks and empty arguments intact. Appending gathers the arguments of
    // several runs, and the log file does not exist until the script has run with at least one
    // argument. The text ends in a line feed, so further commands can be added after it.
    return QByteArrayLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '") +
           logFile.toLocal8Bit() + QByteArrayLiteral("'; done\n");
}

// Notes down each requested message and shows nothing, so a test can check what the operator would
// have been told.
class FakeGUI : public ICoreGUI
{
public:
    struct Call
    {
        int category;
        QString context;
        QString key;
        bool cancel;
        bool ok;
    };
    QList<Call> calls;

    QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                     const QString &key, bool cancelButton,
                                                     bool okButton, QWidget **) override
    {
        calls.append({category, context, key, cancelButton, okButton});
        // Returns a null observer, so code under test has to cope with having no dialog to hold on
        // to.
        return QSharedPointer<MsgDialogObserver>();
    }
};

} // namespace

class TestSystemHelpers : public QObject
{
    Q_OBJECT

private slots:
    void crcCheckValues();
    void crcTablesMatchPolynomials();
    void fileCrc_data();
    void fileCrc();
    void fileCrcMissingFile();
    void fileCrcReadErrorIsNoChecksum();
    void fileCrcDeliversEvents();

    void argumentsReachProgramUnsplit();
    void standInLookupOrder();
    void exitStatus_data();
    void exitStatus();
    void programThatCannotStart();
    void programsWithoutStandInRefused();
    void hostToolsFallBack();
    void boardUsesProgramAsGiven();
    void commandDeliversEventsUntilItEnds();
    void lateStartIsWaitedFor();
    void waitMsDeliversEvents();

    void copyFileReplacesDestination();
    void copyFileFailures();
    void copyFileReadErrorKeepsDestination();
    void makePath();

    void removeRecursivelyRemoves_data();
    void removeRecursivelyRemoves();
    void removeRecursivelyRefuses_data();
    void removeRecursivelyRefuses();
    void removeRecursivelyReportsRealResult_data();
    void removeRecursivelyReportsRealResult();

    void rebootRunsOnlyStandIn();

    void rtcRecord_data();
    void rtcRecord();
    void descriptorsAndIdentity();
    void flushAndSyncWritesThrough();
};

void TestSystemHelpers::crcCheckValues()
{
    const QByteArray check("123456789");
    // "123456789" is the customary check input for CRCs; both expected values belong to a start
    // value of 0.
    QCOMPARE(crc16Update(0, check.constData(), check.size()), 0xBB3Du);
    QCOMPARE(crc32Update(check.constData(), check.size(), 0), 0x2DFD2D88u);
    // Zero bytes leave any start value as it is.
    QCOMPARE(crc16Update(0x1234, check.constData(), 0), 0x1234u);
    QCOMPARE(crc32Update(check.constData(), 0, 0xDEADBEEF), 0xDEADBEEFu);
    // Continuing over pieces equals one pass.
    const unsigned part = crc32Update(check.constData(), 4, 0);
    // The first 4 bytes gave the intermediate value, and the remaining 5 continue from it.
    QCOMPARE(crc32Update(check.constData() + 4, 5, part), 0x2DFD2D88u);
}

void TestSystemHelpers::crcTablesMatchPolynomials()
{
    // Every single byte value from several start values touches every table
    // entry; the random block mixes them.
    for (unsigned start : {0u, 0x5Au, 0xFFFFu, 0x8001u}) {
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, static_cast<char>(b));
            QCOMPARE(crc16Update(start, one.constData(), 1), crc16Reference(start, one));
            // Repeats the 16-bit start value in the upper half, so 0x5A becomes 0x005A005A and the
            // upper bits of the 32-bit checksum take part too.
            QCOMPARE(crc32Update(one.constData(), 1, start | (start << 16)),
                     crc32Reference(start | (start << 16), one));
        }
    }
    const QByteArray block = randomBytes(4096, 7);
    QCOMPARE(crc16Update(0x0007, block.constData(), block.size()), crc16Reference(0x0007, block));
    QCOMPARE(crc32Update(block.constData(), block.size(), 0xFFFFFFFFu),
             crc32Reference(0xFFFFFFFFu, block));
}

void TestSystemHelpers::fileCrc_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("check") << QByteArray("123456789");
    // The sizes from 1023 to 1025 lie just around a block of 1024 bytes, and the last row, 3079
    // bytes, ends in a partial block.
    QTest::newRow("1023") << randomBytes(1023, 1);
    QTest::newRow("1024") << randomBytes(1024, 2);
    QTest::newRow("1025") << randomBytes(1025, 3);
    QTest::newRow("several blocks") << randomBytes(3 * 1024 + 7, 4);
}

void TestSystemHelpers::fileCrc()
{
    QFETCH(QByteArray, content);
    TestDeviceRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/tmp/image.bin"), content));
    const QByteArray name = QFile::encodeName(root.path(QStringLiteral("/tmp/image.bin")));

    // Preset to a value that no row expects, so a result that was not written is noticed. This
    // matters for the empty file, whose checksum is 0.
    unsigned result = 0xFFFFFFFFu;
    QCOMPARE(calcFileCrc32(name.constData(), &result), 0);
    QCOMPARE(result, crc32Of(content));
    QCOMPARE(fileCrc32(name.constData()), crc32Of(content));
}

void TestSystemHelpers::fileCrcMissingFile()
{
    TestDeviceRoot root;
    const QByteArray name = QFile::encodeName(root.path(QStringLiteral("/tmp/missing.bin")));
    unsigned result = 0xFFFFFFFFu;
    // Code 1 reports a file that cannot be opened, and the preset result is replaced by 0. As an
    // empty file has the checksum 0 too, only the return code tells the two apart.
    QCOMPARE(calcFileCrc32(name.constData(), &result), 1);
    QCOMPARE(result, 0u);
    QCOMPARE(fileCrc32(name.constData()), 0u);
}

void TestSystemHelpers::fileCrcReadErrorIsNoChecksum()
{
    // The process's own memory file opens, but reading its first page fails
    // with an I/O error: a read error without any special file system.
    QFile probe(QStringLiteral("/proc/self/mem"));
    if (!probe.open(QIODevice::ReadOnly))
        QSKIP("/proc/self/mem cannot be opened here");
    char byte;
    // Reading at offset 0 normally fails because nothing is mapped there. Where it succeeds, the
    // error this test needs does not occur, so the test is skipped.
    if (probe.read(&byte, 1) >= 0)
        QSKIP("/proc/self/mem reads without error here");
    probe.close();

    unsigned result = 0xFFFFFFFFu;
    // Code 2 separates a failed read from the failed open, which gives 1.
    QCOMPARE(calcFileCrc32("/proc/self/mem", &result), 2);
    QCOMPARE(result, 0u);
    QCOMPARE(fileCrc32("/proc/self/mem"), 0u);
}

void TestSystemHelpers::fileCrcDeliversEvents()
{
    TestDeviceRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/tmp/image.bin"), randomBytes(4096, 5)));
    const QByteArray name = QFile::encodeName(root.path(QStringLiteral("/tmp/image.bin")));
    bool delivered = false;
    // A queued call runs only when this thread processes events, and nothing else in this test
    // does so. The flag therefore shows that the calculation let events through.
    QMetaObject::invokeMethod(
            this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    unsigned result = 0;
    QCOMPARE(calcFileCrc32(name.constData(), &result), 0);
    QVERIFY(delivered);
}

void TestSystemHelpers::argumentsReachProgramUnsplit()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/tmp")));
    const QString log = root.path(QStringLiteral("/tmp/args.txt"));
    QVERIFY(root.writeScript(QStringLiteral("/usr/bin/record"), recordingScript(log)));

    // Each entry would be altered if a shell or a split at blanks came between: words, quotes,
    // command substitution, separators, and an empty argument at the end.
    const QStringList arguments {QStringLiteral("two words"),
                                 QStringLiteral("\"quoted\""),
                                 QStringLiteral("$(touch pwned)"),
                                 QStringLiteral("a;b|c"),
                                 QStringLiteral("/USB/my stick/file.tar"),
                                 QString()};
    QVERIFY(executeCommand(QStringLiteral("record"), arguments));
    // The script writes one line per argument, so the empty last one appears as an empty line. An
    // argument split in two would add a line.
    QCOMPARE(QString::fromLocal8Bit(root.readFile(QStringLiteral("/tmp/args.txt"))),
             arguments.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // A command substitution carried out by a shell would have created this file in the working
    // directory.
    QVERIFY(!QFileInfo::exists(QStringLiteral("pwned")));
}

void TestSystemHelpers::standInLookupOrder()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/tmp")));
    const QString out = root.path(QStringLiteral("/tmp/which"));
    const auto writer = [&out](const char *tag) {
        return QByteArrayLiteral("echo ") + tag + QByteArrayLiteral(" > '") + out.toLocal8Bit() +
               "'\n";
    };
    QVERIFY(root.writeScript(QStringLiteral("/bin/tool"), writer("bin")));
    QCOMPARE(resolveCommand(QStringLiteral("tool")), root.path(QStringLiteral("/bin/tool")));
    QVERIFY(root.writeScript(QStringLiteral("/sbin/tool"), writer("sbin")));
    QVERIFY(root.writeScript(QStringLiteral("/usr/sbin/tool"), writer("usr-sbin")));
    QVERIFY(root.writeScript(QStringLiteral("/usr/bin/tool"), writer("usr-bin")));

    QVERIFY(executeCommand(QStringLiteral("tool")));
    QCOMPARE(root.readFile(QStringLiteral("/tmp/which")), QByteArray("usr-sbin\n"));

    // Absolute board paths name their stand-in directly.
    QVERIFY(executeCommand(QStringLiteral("/sbin/tool")));
    QCOMPARE(root.readFile(QStringLiteral("/tmp/which")), QByteArray("sbin\n"));
}

void TestSystemHelpers::exitStatus_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expected");
    QTest::newRow("exit 0") << QByteArray("exit 0\n") << true;
    QTest::newRow("exit 1") << QByteArray("exit 1\n") << false;
    QTest::newRow("exit 255") << QByteArray("exit 255\n") << false;
    // The script kills itself with SIGKILL, so there is no exit code from it; such an end has to
    // count as failure.
    QTest::newRow("killed") << QByteArray("kill -9 $$\n") << false;
}

void TestSystemHelpers::exitStatus()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, expected);
    TestDeviceRoot root;
    QVERIFY(root.writeScript(QStringLiteral("/usr/sbin/fw_setenv"), body));
    QCOMPARE(executeCommand(QStringLiteral("/usr/sbin/fw_setenv"),
                            {QStringLiteral("rotate"), QStringLiteral("1")}),
             expected);
}

void TestSystemHelpers::programThatCannotStart()
{
    TestDeviceRoot root;
    // Executable, but its interpreter does not exist: the start fails.
    QVERIFY(root.writeFile(QStringLiteral("/usr/bin/broken"),
                           QByteArrayLiteral("#!/nonexistent/sh\nexit 0\n")));
    // writeFile alone does not promise an executable file, and without the owner's execute bit the
    // lookup would already refuse it. The test needs the lookup to succeed and the start to fail.
    QVERIFY(QFile::setPermissions(root.path(QStringLiteral("/usr/bin/broken")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
    QCOMPARE(resolveCommand(QStringLiteral("broken")),
             root.path(QStringLiteral("/usr/bin/broken")));
    QVERIFY(!executeCommand(QStringLiteral("broken")));
}

void TestSystemHelpers::programsWithoutStandInRefused()
{
    TestDeviceRoot root;
    // Present on the host, but not one of the tools that may fall back.
    for (const char *program :
         {"ls", "true", "reboot", "mount", "flashcp", "/usr/sbin/fw_printenv", "./rm", "bin/rm"}) {
        // The last two names show that a host tool is not reached by a relative path, although
        // plain "rm" may fall back to the host. The name is printed if the check fails.
        QVERIFY2(resolveCommand(QString::fromLatin1(program)).isEmpty(), program);
    }
    QVERIFY(!executeCommand(QStringLiteral("true")));
    QVERIFY(!executeCommand(QString()));

    // A stand-in that is not executable does not count.
    QVERIFY(root.writeFile(QStringLiteral("/usr/bin/plain"),
                           QByteArrayLiteral("#!/bin/sh\nexit 0\n")));
    QVERIFY(resolveCommand(QStringLiteral("plain")).isEmpty());
}

void TestSystemHelpers::hostToolsFallBack()
{
    TestDeviceRoot root;
    for (const char *tool : {"tar", "cp", "rm", "df"}) {
        const QString host = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        // A tool missing on this host has no path to compare with, so it is passed over.
        if (host.isEmpty())
            continue;
        QCOMPARE(resolveCommand(QString::fromLatin1(tool)), host);
        // A board path of the tool falls back the same way.
        QCOMPARE(resolveCommand(QStringLiteral("/bin/") + QString::fromLatin1(tool)), host);
    }
    if (QStandardPaths::findExecutable(QStringLiteral("cp")).isEmpty())
        QSKIP("no cp on this host");
    QVERIFY(root.writeFile(QStringLiteral("/tmp/a"), "payload"));
    QVERIFY(executeCommand(QStringLiteral("cp"), {root.path(QStringLiteral("/tmp/a")),
                                                  root.path(QStringLiteral("/tmp/b"))}));
    QCOMPARE(root.readFile(QStringLiteral("/tmp/b")), QByteArray("payload"));
}

void TestSystemHelpers::boardUsesProgramAsGiven()
{
    // Kept apart from the value, since a variable that is set but empty has to be restored
    // differently from one that was not set.
    const bool had = qEnvironmentVariableIsSet("DEVICE_ROOT");
    const QByteArray previous = qgetenv("DEVICE_ROOT");
    qunsetenv("DEVICE_ROOT");
    const QString plain = resolveCommand(QStringLiteral("reboot"));
    const QString absolute = resolveCommand(QStringLiteral("/usr/sbin/fw_printenv"));
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the later tests without the variable. Both programs are only looked up here, not started.
    if (had)
        qputenv("DEVICE_ROOT", previous);
    QCOMPARE(plain, QStringLiteral("reboot"));
    QCOMPARE(absolute, QStringLiteral("/usr/sbin/fw_printenv"));
}

void TestSystemHelpers::commandDeliversEventsUntilItEnds()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/tmp")));
    const QString marker = root.path(QStringLiteral("/tmp/done"));
    QVERIFY(root.writeScript(QStringLiteral("/usr/bin/slow"),
                             QByteArrayLiteral("sleep 1\necho done > '") + marker.toLocal8Bit() +
                                     "'\n"));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // The script sleeps for a second, which leaves room for about twenty ticks of 50 ms. The check
    // asks for just one, so a loaded machine does not fail it.
    timer.start(50);
    QVERIFY(executeCommand(QStringLiteral("slow")));
    timer.stop();
    // Returned only after the program had finished its work...
    QCOMPARE(root.readFile(QStringLiteral("/tmp/done")), QByteArray("done\n"));
    // ...and the caller's timer kept running meanwhile.
    QVERIFY(ticks > 0);
}

// A start confirmed only after the first wait (a loaded board; here a wait
// of none) is waited for: the program runs to its end and counts, where
// giving up would have killed it at work.
void TestSystemHelpers::lateStartIsWaitedFor()
{
    TestDeviceRoot root;
    QVERIFY(root.mkdir(QStringLiteral("/tmp")));
    const QString marker = root.path(QStringLiteral("/tmp/written"));
    QVERIFY(root.writeScript(QStringLiteral("/usr/sbin/flashcp"),
                             QByteArrayLiteral("echo written > '") + marker.toLocal8Bit() + "'\n"));
    // The third argument sets the first wait for the start to zero, which makes the late
    // confirmation happen on purpose.
    QVERIFY(executeCommand(QStringLiteral("flashcp"), {}, 0));
    QCOMPARE(root.readFile(QStringLiteral("/tmp/written")), QByteArray("written\n"));
    // A program that cannot start still fails without the first wait.
    QVERIFY(root.writeFile(QStringLiteral("/usr/bin/broken"),
                           QByteArrayLiteral("#!/nonexistent/sh\nexit 0\n")));
    QVERIFY(QFile::setPermissions(root.path(QStringLiteral("/usr/bin/broken")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
    QVERIFY(!executeCommand(QStringLiteral("broken"), {}, 0));
}

void TestSystemHelpers::waitMsDeliversEvents()
{
    bool queued = false;
    QMetaObject::invokeMethod(
            this, [&queued] { queued = true; }, Qt::QueuedConnection);
    bool fromThread = false;
    // The worker only posts the call. The lambda that sets the flag runs in the test's own thread,
    // as this object lives there, so a plain bool is enough.
    QThread *worker = QThread::create([this, &fromThread] {
        QMetaObject::invokeMethod(
                this, [&fromThread] { fromThread = true; }, Qt::QueuedConnection);
    });
    worker->start();
    // Waiting for a thread does not process events, so both queued calls are still pending when
    // waitMs begins. The worker must have ended before it is deleted.
    QVERIFY(worker->wait(10000));
    delete worker;

    waitMs(20);
    QVERIFY(queued);
    QVERIFY(fromThread);
}

void TestSystemHelpers::copyFileReplacesDestination()
{
    TestDeviceRoot root;
    // The length is given because of the zero byte inside: 3 + 1 + 7 = 11. Without it the array
    // would end after "new".
    const QByteArray content = QByteArray("new\0content", 11) + randomBytes(5000, 9);
    QVERIFY(root.writeFile(QStringLiteral("/USB/tqa45/updates/in.cfg.xml"), content));
    // The old file is 20000 bytes and the new one 5011, so an overwrite without truncation would
    // leave a visible tail.
    QVERIFY(root.writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                           randomBytes(20000, 10)));

    QVERIFY(copyFile(root.path(QStringLiteral("/USB/tqa45/updates/in.cfg.xml")),
                     root.path(QStringLiteral("/appdata/config/TQA45.cfg.xml"))));
    QCOMPARE(root.readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml")), content);
    // No temporary file is left beside it.
    QCOMPARE(QDir(root.path(QStringLiteral("/appdata/config")))
                     .entryList(QDir::Files | QDir::Hidden),
             QStringList {QStringLiteral("TQA45.cfg.xml")});

    // The same copy must also work where no destination exists yet.
    QVERIFY(copyFile(root.path(QStringLiteral("/USB/tqa45/updates/in.cfg.xml")),
                     root.path(QStringLiteral("/appdata/config/new.xml"))));
    QCOMPARE(root.readFile(QStringLiteral("/appdata/config/new.xml")), content);
}

void TestSystemHelpers::copyFileFailures()
{
    TestDeviceRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/tmp/src"), "data"));

    QVERIFY(!copyFile(root.path(QStringLiteral("/tmp/missing")),
                      root.path(QStringLiteral("/tmp/dst"))));
    // A failed copy must not leave an empty destination behind.
    QVERIFY(!root.exists(QStringLiteral("/tmp/dst")));

    // A missing parent directory is an error, and copyFile does not create it.
    QVERIFY(!copyFile(root.path(QStringLiteral("/tmp/src")),
                      root.path(QStringLiteral("/tmp/nodir/dst"))));
    QVERIFY(!root.exists(QStringLiteral("/tmp/nodir")));

    QVERIFY(root.mkdir(QStringLiteral("/tmp/adir")));
    // A directory as destination is refused and left as it is; the file is not placed inside it.
    QVERIFY(!copyFile(root.path(QStringLiteral("/tmp/src")),
                      root.path(QStringLiteral("/tmp/adir"))));
    QVERIFY(QFileInfo(root.path(QStringLiteral("/tmp/adir"))).isDir());
}

void TestSystemHelpers::copyFileReadErrorKeepsDestination()
{
    QFile probe(QStringLiteral("/proc/self/mem"));
    if (!probe.open(QIODevice::ReadOnly))
        QSKIP("/proc/self/mem cannot be opened here");
    probe.close();

    TestDeviceRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/appdata/config/keep.xml"), "old"));
    // The source can be opened, but reading its start fails, so the old content survives only if
    // the destination is not truncated before the data has been read.
    QVERIFY(!copyFile(QStringLiteral("/proc/self/mem"),
                      root.path(QStringLiteral("/appdata/config/keep.xml"))));
    QCOMPARE(root.readFile(QStringLiteral("/appdata/config/keep.xml")), QByteArray("old"));
}

void TestSystemHelpers::makePath()
{
    TestDeviceRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/tmp/file"), "x"));
    // The leading "::" is needed because this test method has the same name and would hide the
    // free function.
    QVERIFY(!::makePath(root.path(QStringLiteral("/tmp/file"))));
    QVERIFY(QFileInfo(root.path(QStringLiteral("/tmp/file"))).isFile());

    // A directory that already exists counts as success, and missing levels are created in one
    // call. A file in the way, as the target or as a parent, makes the call fail.
    QVERIFY(::makePath(root.path(QStringLiteral("/tmp"))));
    QVERIFY(::makePath(root.path(QStringLiteral("/tmp/a/b/c"))));
    QVERIFY(QFileInfo(root.path(QStringLiteral("/tmp/a/b/c"))).isDir());
    QVERIFY(!::makePath(root.path(QStringLiteral("/tmp/file/below"))));
}

void TestSystemHelpers::removeRecursivelyRemoves_data()
{
    QTest::addColumn<QString>("boardPath");
    QTest::addColumn<bool>("passBoardPath"); // else the resolved host path
    QTest::newRow("tmp") << "/tmp/tqa45-languages" << false;
    QTest::newRow("appdata") << "/appdata/old" << false;
    QTest::newRow("usb") << "/USB/tqa45/updates/x" << false;
    QTest::newRow("mmc") << "/mnt/mmc/measurements" << false;
    // Passes the path as the board knows it, which removeRecursively has to map into the device
    // root itself.
    QTest::newRow("board path") << "/tmp/tqa45-updates" << true;
    QTest::newRow("blank in name") << "/tmp/my dir" << false;
    QTest::newRow("trailing slash") << "/tmp/tqa45-export/" << false;
}

void TestSystemHelpers::removeRecursivelyRemoves()
{
    QFETCH(QString, boardPath);
    QFETCH(bool, passBoardPath);
    if (QStandardPaths::findExecutable(QStringLiteral("rm")).isEmpty())
        QSKIP("no rm on this host");
    TestDeviceRoot root;
    QVERIFY(root.writeFile(boardPath + QStringLiteral("/a/b/file"), "x"));
    QVERIFY(root.writeFile(boardPath + QStringLiteral("/top"), "y"));

    QVERIFY(removeRecursively(passBoardPath ? boardPath : root.path(boardPath)));
    QVERIFY(!root.exists(boardPath));
    // Only the named directory may go; its parent has to stay. cleanPath takes off a trailing
    // slash first, as otherwise the parent computed for "/tmp/tqa45-export/" would be the removed
    // directory itself.
    QVERIFY(QFileInfo(QFileInfo(QDir::cleanPath(root.path(boardPath))).absolutePath()).isDir());

    // A path that is already gone counts as removed.
    QVERIFY(removeRecursively(root.path(boardPath)));
}

void TestSystemHelpers::removeRecursivelyRefuses_data()
{
    QTest::addColumn<QString>("path"); // "@" stands for the device root
    QTest::newRow("empty") << QString();
    QTest::newRow("file system root") << "/";
    QTest::newRow("device root") << "@";
    QTest::newRow("device root slash") << "@/";
    // Directories below a data root may be removed, but not the data root itself, in either form
    // of the path.
    QTest::newRow("data root itself") << "@/appdata";
    QTest::newRow("data root board path") << "/appdata";
    QTest::newRow("usb root") << "@/USB/";
    QTest::newRow("outside") << "@/etc/keep";
    QTest::newRow("outside board path") << "/etc/keep";
    QTest::newRow("relative") << "tmp/keep";
    // Starts below an allowed root and leaves it through "..", so comparing the beginning of the
    // text is not enough.
    QTest::newRow("dot dot") << "@/tmp/../etc/keep";
    QTest::newRow("dot dot at end") << "@/tmp/x/..";
    QTest::newRow("through link") << "@/tmp/link/keep";
    // "/tmpfoo" begins with the letters of "/tmp" but is a different directory, so the comparison
    // must end at a path separator.
    QTest::newRow("prefix lookalike") << "@/tmpfoo/keep";
}

void TestSystemHelpers::removeRecursivelyRefuses()
{
    QFETCH(QString, path);
    TestDeviceRoot root;
    // The root's location is known only at run time, so the rows use a placeholder. Rows without
    // "@" are passed on unchanged as board or relative paths.
    path.replace(QLatin1Char('@'), root.root());
    // A recording stand-in: even a wrong decision removes nothing here.
    const QString log = root.path(QStringLiteral("/rm.log"));
    QVERIFY(root.writeScript(QStringLiteral("/bin/rm"), recordingScript(log)));
    QVERIFY(root.writeFile(QStringLiteral("/etc/keep/file"), "x"));
    QVERIFY(root.writeFile(QStringLiteral("/tmp/x/file"), "x"));
    QVERIFY(root.writeFile(QStringLiteral("/tmpfoo/keep/file"), "x"));
    QVERIFY(root.writeFile(QStringLiteral("/appdata/file"), "x"));
    QVERIFY(root.mkdir(QStringLiteral("/USB")));
    // Makes /tmp/link lead to /etc, so "@/tmp/link/keep" looks like a path below /tmp but names
    // /etc/keep.
    QVERIFY(QFile::link(root.path(QStringLiteral("/etc")), root.path(QStringLiteral("/tmp/link"))));

    QVERIFY(!removeRecursively(path));
    QVERIFY(!root.exists(QStringLiteral("/rm.log")));
    QVERIFY(root.exists(QStringLiteral("/etc/keep/file")));
}

void TestSystemHelpers::removeRecursivelyReportsRealResult_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expected");
    QTest::newRow("rm fails") << QByteArray("exit 1\n") << false;
    // The script exits with 0 but removes nothing, so success has to be judged by whether the path
    // is gone, not by the exit code alone.
    QTest::newRow("rm claims success") << QByteArray("exit 0\n") << false;
    // Hands the recorded arguments on to the host's rm, which does the removal inside the device
    // root.
    QTest::newRow("rm removes") << QByteArray("/bin/rm \"$@\"\n") << true;
}

void TestSystemHelpers::removeRecursivelyReportsRealResult()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, expected);
    TestDeviceRoot root;
    const QString log = root.path(QStringLiteral("/rm.log"));
    // The recording part comes first, so the arguments are logged even when the body exits with an
    // error.
    QVERIFY(root.writeScript(QStringLiteral("/usr/bin/rm"), recordingScript(log) + body));
    QVERIFY(root.writeFile(QStringLiteral("/tmp/update/file"), "x"));

    QCOMPARE(removeRecursively(root.path(QStringLiteral("/tmp/update"))), expected);
    QCOMPARE(root.exists(QStringLiteral("/tmp/update")), !expected);
    // Exactly two arguments are expected, the options and the resolved path, one on each line.
    QCOMPARE(QString::fromLocal8Bit(root.readFile(QStringLiteral("/rm.log"))),
             QStringLiteral("-rf\n") + root.path(QStringLiteral("/tmp/update")) +
                     QLatin1Char('\n'));
}

void TestSystemHelpers::rebootRunsOnlyStandIn()
{
    TestDeviceRoot root;
    // Without a stand-in nothing may run: the host's reboot is never reached.
    QVERIFY(resolveCommand(QStringLiteral("reboot")).isEmpty());

    const QString log = root.path(QStringLiteral("/reboot.log"));
    // Appends one line per run, so the number of lines in the log is the number of restarts so
    // far.
    QVERIFY(root.writeScript(QStringLiteral("/sbin/reboot"),
                             QByteArrayLiteral("echo reboot >> '") + log.toLocal8Bit() + "'\n"));
    FakeGUI gui;
    setCoreGUI(&gui);
    // With true the restart happens without a message; with false the GUI is asked for one first.
    rebootSystem(true);
    QCOMPARE(gui.calls.size(), 0);
    QCOMPARE(root.readFile(QStringLiteral("/reboot.log")), QByteArray("reboot\n"));

    rebootSystem(false);
    // The fake is a local object, so the global pointer is cleared here. This also sets up the
    // last case, which has no GUI.
    setCoreGUI(nullptr);
    QCOMPARE(gui.calls.size(), 1);
    QCOMPARE(gui.calls.at(0).category, 9);
    QCOMPARE(gui.calls.at(0).context, QStringLiteral("UpdateManager"));
    QCOMPARE(gui.calls.at(0).key, QStringLiteral("StandbyWhileRebooting"));
    // The message offers neither button, so the operator has nothing to confirm or cancel.
    QVERIFY(!gui.calls.at(0).cancel);
    QVERIFY(!gui.calls.at(0).ok);
    QCOMPARE(root.readFile(QStringLiteral("/reboot.log")), QByteArray("reboot\nreboot\n"));

    // Without a registered GUI the message is skipped, the restart is not.
    rebootSystem(false);
    QCOMPARE(root.readFile(QStringLiteral("/reboot.log")), QByteArray("reboot\nreboot\nreboot\n"));
}

void TestSystemHelpers::rtcRecord_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QVector<int>>("expected"); // sec min hour mday mon year wday yday

    // Months and days of the year count from 0, years from 1900 and weekdays from Sunday as 0. For
    // 10 March 2024 that gives month 2, year 124, weekday 0 and day 31 + 29 + 9 = 69, with the
    // leap day included.
    QTest::newRow("sunday in a leap year") << QDateTime(QDate(2024, 3, 10), QTime(13, 45, 30))
                                           << QVector<int> {30, 45, 13, 10, 2, 124, 0, 69};
    QTest::newRow("first of january") << QDateTime(QDate(2023, 1, 1), QTime(0, 0, 0))
                                      << QVector<int> {0, 0, 0, 1, 0, 123, 0, 0};
    QTest::newRow("new year's eve") << QDateTime(QDate(2022, 12, 31), QTime(23, 59, 59))
                                    << QVector<int> {59, 59, 23, 31, 11, 122, 6, 364};
    // The time is taken as written, without conversion to local time: 08:09:10 UTC stays 8, 9 and
    // 10.
    QTest::newRow("utc stays as written") << QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC)
                                          << QVector<int> {10, 9, 8, 7, 5, 121, 1, 157};
}

void TestSystemHelpers::rtcRecord()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QVector<int>, expected);
    struct rtc_time rtc;
    // Filled with a pattern so that a field fillRtcTime leaves unset shows up as a wrong number
    // instead of a chance zero.
    std::memset(&rtc, 0x55, sizeof(rtc));
    fillRtcTime(dateTime, &rtc);
    const QVector<int> got {rtc.tm_sec, rtc.tm_min,  rtc.tm_hour, rtc.tm_mday,
                            rtc.tm_mon, rtc.tm_year, rtc.tm_wday, rtc.tm_yday};
    QCOMPARE(got, expected);
    QCOMPARE(rtc.tm_isdst, 0);
}

void TestSystemHelpers::descriptorsAndIdentity()
{
    QCOMPARE(closeDescriptor(-1), -1);
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    QCOMPARE(closeDescriptor(fds[0]), 0);
    // Nothing is opened between the two calls, so the number has not been reused and the second
    // close fails.
    QCOMPARE(closeDescriptor(fds[0]), -1); // already closed
    QCOMPARE(closeDescriptor(fds[1]), 0);

    QCOMPARE(qint64(currentProcessId()), QCoreApplication::applicationPid());
    // Written in the worker and read here, hence atomic; the wait below makes sure that the value
    // has been stored.
    std::atomic<unsigned long> otherId {0};
    QThread *worker = QThread::create([&otherId] { otherId = currentThreadId(); });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(otherId.load() != 0);
    QVERIFY(otherId.load() != currentThreadId());

    struct timeval tv;
    // The helper returns the pointer it was given, so a caller can use the result directly.
    QCOMPARE(getTimeOfDay(&tv), &tv);
    // The two clock readings are taken one after the other, so up to a minute of difference is
    // tolerated.
    QVERIFY(qAbs(qint64(tv.tv_sec) - QDateTime::currentSecsSinceEpoch()) < 60);
    QVERIFY(tv.tv_usec >= 0 && tv.tv_usec < 1000000);
}

void TestSystemHelpers::flushAndSyncWritesThrough()
{
    TestDeviceRoot root;
    // Creating the QFile object opens nothing, so the directory may be made afterwards, as long as
    // it exists before open.
    QFile file(root.path(QStringLiteral("/appdata/log.txt")));
    QVERIFY(root.mkdir(QStringLiteral("/appdata")));
    // Has to come before the call that causes the warning; QtTest also fails the test if the
    // announced message does not appear.
    QTest::ignoreMessage(QtWarningMsg, "QFileDevice::flush: No file engine. Is IODevice open?");
    QVERIFY(!flushAndSync(file)); // not open
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("line\n"), qint64(5));
    // The 5 bytes may still sit in the buffer of the QFile until this call, and then the read
    // below would not see them.
    QVERIFY(flushAndSync(file));
    // Visible to a second reader while the writer is still open.
    QCOMPARE(root.readFile(QStringLiteral("/appdata/log.txt")), QByteArray("line\n"));
}

// Provides an application object without a GUI, which the queued calls and the timer in these
// tests rely on for event processing.
QTEST_GUILESS_MAIN(TestSystemHelpers)
#include "tst_systemhelpers.moc"
