/*
 * Tests SystemInfo against an imitation of the device: version files, sysfs nodes and shell
 * scripts in place of fw_printenv, fw_setenv and df are put below the root that m_root manages.
 * Most scripts log their arguments, so a test can check how often a program ran as well as the
 * value returned, which is how caching and second attempts become visible. Several tests change a
 * file or script after the first request and ask again, to tell a kept answer from a fresh one.
 * The last test uses the caches from six threads together.
 */
#include "BoardTestSupport.h"
#include "DevicePath.h"
#include "SystemInfo.h"

#include <QRegularExpression>
#include <QtTest>

#include <net/if.h>
#include <sys/ioctl.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
// Paths as the device knows them; m_root places the scripts for them below the test's own root.
const QString kPrintEnv = QStringLiteral("/usr/sbin/fw_printenv");
const QString kSetEnv = QStringLiteral("/usr/sbin/fw_setenv");

// Each call of a stand-in appends one line to its call log: the arguments,
// separated by "|".
const QByteArray kLogCall =
        "printf '%s|' \"$@\" >> \"$DEVICE_ROOT/$(basename \"$0\").calls\"; echo >> "
        "\"$DEVICE_ROOT/$(basename \"$0\").calls\"\n";
} // namespace

// m_root and m_log come from the base class. Many checks expect an exact number of matching log
// messages or program runs, so a test must not inherit messages or call logs from an earlier one.
class TestSystemInfo : public BoardTestCase
{
    Q_OBJECT

private slots:
    void versionFiles_data();
    void versionFiles();
    void unreadableVersionFile();
    void versionsAreCachedUntilForgotten();
    void versionByNameAndCode();
    void applicationVersion();
    void flashDevices();

    void bootLoaderVariables_data();
    void bootLoaderVariables();
    void variableNameIsOneArgument();
    void hungReaderIsKilledAndTriedOnce();
    void hungReaderGivesNoValue();
    void missingOrCrashingReader();
    void failedBootLoaderVersionIsNotCached();
    void writerGetsNameAndValueAsArguments();

    void serialNumberValidation_data();
    void serialNumberValidation();
    void invalidSerialNumberStartsNoProcess();
    void serialNumberCache();

    void hardwareIdFromTheSerialChip();
    void macAddress();

    void diskUsageParsing_data();
    void diskUsageParsing();
    void diskUsageThroughTheTool();
    void hungOrCrashingDiskTool();

    void cachesSurviveConcurrentCallers();

private:
    // Installs a new fw_printenv script. The logging comes before the body, so a run that then
    // hangs, fails or crashes is counted as well. Installing another script leaves the call log
    // alone, so counts go on rising within a test.
    void printEnv(const QByteArray &body) const
    {
        QVERIFY(m_root->writeScript(kPrintEnv, kLogCall + body));
    }
    // Returns one text per run of the tool, each argument followed by "|": the arguments "rotate"
    // and "0" give "rotate|0|". The name is given without a directory, since the scripts name
    // their log by basename.
    QStringList calls(const char *tool) const
    {
        const QByteArray text =
                m_root->readFile(QStringLiteral("/%1.calls").arg(QLatin1String(tool)));
        QStringList lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
        // Drops the empty piece after the last line end, and the one that splitting an empty text
        // yields, so a tool that never ran gives an empty list. A run without arguments still
        // counts, because printf then writes a lone "|".
        lines.removeAll(QString());
        return lines;
    }
};

// ---- versions ----------------------------------------------------------------

void TestSystemInfo::versionFiles_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");
    QTest::newRow("blank, version, line end") << true << QByteArray(" 1.02\n") << "1.02";
    // The length 11 keeps the bytes behind the NUL (3 + 1 + 7); without it the array would end at
    // "2.5" and the row would prove nothing.
    QTest::newRow("up to the first NUL") << true << QByteArray("2.5\0garbage", 11) << "2.5";
    // A missing file gives "0.00", whereas the next row's file, present but empty, gives an empty
    // text.
    QTest::newRow("missing") << false << QByteArray() << "0.00";
    QTest::newRow("empty") << true << QByteArray() << "";
}

void TestSystemInfo::versionFiles()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, version);
    // For the "missing" row nothing is written, so the path does not exist at all.
    if (exists)
        QVERIFY(m_root->writeFile(QStringLiteral("/etc/version"), content));
    SystemInfo info;
    QCOMPARE(info.getVersion(QStringLiteral("rootfs"), 0), version);
}

void TestSystemInfo::unreadableVersionFile()
{
    // A directory at the file's path is found but cannot be read as a file, which gives an empty
    // text and a log message instead of the "0.00" of a missing file.
    QVERIFY(m_root->mkdir(QStringLiteral("/etc/version"))); // present, but no file to read
    SystemInfo info;
    QCOMPARE(info.getVersion(QStringLiteral("rootfs"), 0), QString());
    QCOMPARE(m_log.matching(QStringLiteral("Version file /etc/version unreadable")).size(), 1);
}

void TestSystemInfo::versionsAreCachedUntilForgotten()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/proc/vanu_kernel_version"), "2.6.39\n"));
    QVERIFY(m_root->writeFile(QStringLiteral("/appdata/version"), "1.0"));
    SystemInfo info;
    QCOMPARE(info.getVersion(QStringLiteral("kernel"), 0), QStringLiteral("2.6.39"));
    QCOMPARE(info.getVersion(QStringLiteral("appdata"), 0), QStringLiteral("1.0"));

    QVERIFY(m_root->writeFile(QStringLiteral("/proc/vanu_kernel_version"), "3.0\n"));
    QVERIFY(m_root->writeFile(QStringLiteral("/appdata/version"), "1.1"));
    // The file already says 3.0; the old answer shows that it is not read again.
    QCOMPARE(info.getVersion(QStringLiteral("kernel"), 0), QStringLiteral("2.6.39"));

    info.resetVersion(7); // the application's version is not cached: nothing to forget
    QCOMPARE(info.getVersion(QStringLiteral("kernel"), 0), QStringLiteral("2.6.39"));
    // Code 5 forgets the kernel version alone: appdata still answers "1.0" although its file says
    // "1.1", until code 0 forgets both.
    info.resetVersion(5);
    QCOMPARE(info.getVersion(QStringLiteral("kernel"), 0), QStringLiteral("3.0"));
    QCOMPARE(info.getVersion(QStringLiteral("appdata"), 0), QStringLiteral("1.0"));
    info.resetVersion(0);
    QCOMPARE(info.getVersion(QStringLiteral("appdata"), 0), QStringLiteral("1.1"));

    // A missing file stays cached as "0.00" until it is forgotten.
    SystemInfo fresh;
    QCOMPARE(fresh.getVersionByType(9, 0), QStringLiteral("0.00"));
    QVERIFY(m_root->writeFile(QStringLiteral("/usr/local/qtopia/lib/fonts/version"), "4.2"));
    // The file now exists, yet the earlier "0.00" is still returned.
    QCOMPARE(fresh.getVersionByType(9, 0), QStringLiteral("0.00"));
    fresh.resetVersion(9);
    QCOMPARE(fresh.getVersionByType(9, 0), QStringLiteral("4.2"));
}

void TestSystemInfo::versionByNameAndCode()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/proc/vanu_kernel_version"), "2.6.39"));
    SystemInfo info;
    // Names are matched with their case: "Kernel" is not "kernel" and gives "0.00" although the
    // kernel file is there. The name and codes below that yield no version also give "0.00"
    // instead of an error.
    QCOMPARE(info.getVersion(QStringLiteral("Kernel"), 0), QStringLiteral("0.00"));
    QCOMPARE(info.getVersion(QStringLiteral("hvunit"), 0), QStringLiteral("0.00"));
    QCOMPARE(info.getVersionByType(3, 0), QStringLiteral("0.00"));
    QCOMPARE(info.getVersionByType(10, 0), QStringLiteral("0.00"));
    QCOMPARE(info.getVersionByType(5, 0), QStringLiteral("2.6.39"));
}

void TestSystemInfo::applicationVersion()
{
    SystemInfo info;
    // No version file is needed for the application. The number 3.19 is written out in this test,
    // so a new application version means changing it here too.
    QCOMPARE(info.getVersionByType(7, 0), QStringLiteral("3.19"));
    QCOMPARE(info.getVersion(QStringLiteral("application"), 0), QStringLiteral("3.19"));
    const QString build = info.getVersionByType(7, 1);
    // With 1 as second argument the build date and time follow the number. A one-digit day is
    // padded with a blank, as in "Jun  1 2024", so the first day character may be a blank or a
    // digit.
    QVERIFY2(QRegularExpression(QStringLiteral("^3\\.19 [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} "
                                               "[0-9]{2}:[0-9]{2}:[0-9]{2}$"))
                     .match(build)
                     .hasMatch(),
             qPrintable(build));
}

void TestSystemInfo::flashDevices()
{
    SystemInfo info;
    // Both ends of the range are checked: code 4 gives mtd0 and code 9 gives mtd5, while 3 and 10,
    // just outside, give an empty text.
    QCOMPARE(info.getMtdDevice(4), DevicePath::devicePath(QStringLiteral("/dev/mtd0")));
    QCOMPARE(info.getMtdDevice(9), DevicePath::devicePath(QStringLiteral("/dev/mtd5")));
    QVERIFY(info.getMtdDevice(9).startsWith(m_root->root())); // never the host's flash
    QCOMPARE(info.getMtdDevice(3), QString());
    QCOMPARE(info.getMtdDevice(10), QString());
}

// ---- boot-loader environment -----------------------------------------------

void TestSystemInfo::bootLoaderVariables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("value"); // "<null>" for a null text

    QTest::newRow("serial") << "SerialNr" << QByteArray("SerialNr=AB123456789\n") << "AB123456789";
    // A variable without a value reads as null, just like an unknown one, so callers cannot tell
    // the two apart.
    QTest::newRow("empty value") << "SerialNr" << QByteArray("SerialNr=\n") << "<null>";
    QTest::newRow("stealth on") << "stealth_boot" << QByteArray("stealth_boot=1\n") << "1";
    // Name and value are right here, but without the closing line end the output does not count as
    // an answer.
    QTest::newRow("no line end") << "stealth_boot" << QByteArray("stealth_boot=1") << "<null>";
    QTest::newRow("unknown variable") << "rotate" << QByteArray() << "<null>";
    // The value itself holds "=" and a blank: only the first "=" separates name and value.
    QTest::newRow("value with blanks")
            << "bootargs" << QByteArray("bootargs=console=ttyS0 rw\n") << "console=ttyS0 rw";
    QTest::newRow("garbage") << "SerialNr" << QByteArray("Warning: bad CRC, using default\n")
                             << "<null>";
}

void TestSystemInfo::bootLoaderVariables()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, output);
    QFETCH(QString, value);

    // The script prints this file, so the shell's quoting rules cannot alter the bytes under test.
    QVERIFY(m_root->writeFile(QStringLiteral("/output"), output));
    printEnv("cat \"$DEVICE_ROOT/output\"\n");
    SystemInfo info;
    const QString read = info.getUBootEnv(name);
    // Null is tested by itself because QCOMPARE treats a null and an empty QString as equal.
    if (value == QLatin1String("<null>"))
        QVERIFY(read.isNull());
    else
        QCOMPARE(read, value);
    // Stealth boot is on only if the value reads as "1"; in the row without a line end the value
    // is null, so it is off.
    if (name == QLatin1String("stealth_boot"))
        QCOMPARE(info.isStealthBoot(), value == QLatin1String("1"));
    if (QTest::currentDataTag() == QByteArray("garbage"))
        QCOMPARE(m_log.matching(QStringLiteral("Unexpected output")).size(), 1);
}

void TestSystemInfo::variableNameIsOneArgument()
{
    // The script answers with its first argument, so the reply fits the request only if the whole
    // name arrives there. Split at the blank, the call would be logged as "odd|name|".
    printEnv("printf '%s=x\\n' \"$1\"\n");
    SystemInfo info;
    QCOMPARE(info.getUBootEnv(QStringLiteral("odd name")), QStringLiteral("x"));
    QCOMPARE(calls("fw_printenv"), QStringList {QStringLiteral("odd name|")});
}

// A marker file tells the first run from the second. With exec, sleep takes the place of the
// shell, so killing the started process ends the sleep too; a separate child would live on and
// hold the output open.
void TestSystemInfo::hungReaderIsKilledAndTriedOnce()
{
    // The first call hangs; the second answers.
    printEnv("if [ ! -e \"$DEVICE_ROOT/tried\" ]; then : > \"$DEVICE_ROOT/tried\"; exec sleep 30; "
             "fi\n"
             "printf 'bootloader=2013.01\\n'\n");
    SystemInfo info;
    QCOMPARE(info.getVersion(QStringLiteral("bootloader"), 0), QStringLiteral("2013.01"));
    // The killed run is logged as well, so 2 means one hung attempt and one that answered.
    QCOMPARE(calls("fw_printenv").size(), 2);
    QCOMPARE(m_log.matching(QStringLiteral("did not finish within 2000 ms")).size(), 1);
}

void TestSystemInfo::hungReaderGivesNoValue()
{
    printEnv("exec sleep 30\n");
    SystemInfo info;
    QVERIFY(info.getUBootEnv(QStringLiteral("SerialNr")).isNull());
    // Both attempts hang and there is no third. With a limit of 2000 ms each, this test takes
    // about four seconds.
    QCOMPARE(calls("fw_printenv").size(), 2);
    QCOMPARE(m_log.matching(QStringLiteral("did not finish within")).size(), 2);
}

void TestSystemInfo::missingOrCrashingReader()
{
    SystemInfo info;
    QVERIFY(info.getUBootEnv(QStringLiteral("SerialNr")).isNull()); // no stand-in: nothing runs
    QCOMPARE(m_log.matching(QStringLiteral("No /usr/sbin/fw_printenv")).size(), 1);

    // The line printed is complete and valid, but the shell then kills itself with a segmentation
    // fault, and the output of a crashed reader is dropped.
    printEnv("printf 'SerialNr=AB123456789\\n'; kill -SEGV $$\n");
    QVERIFY(info.getUBootEnv(QStringLiteral("SerialNr")).isNull());
    QCOMPARE(m_log.matching(QStringLiteral("crashed")).size(), 1);
}

void TestSystemInfo::failedBootLoaderVersionIsNotCached()
{
    printEnv("exit 1\n");
    SystemInfo info;
    // "0.00" stands for the failed read and is not kept, unlike the "0.00" of a missing version
    // file.
    QCOMPARE(info.getVersionByType(4, 0), QStringLiteral("0.00"));
    QCOMPARE(info.getVersionByType(4, 0), QStringLiteral("0.00"));
    QCOMPARE(calls("fw_printenv").size(), 2); // asked again after the failure

    printEnv("printf 'bootloader=2013.01\\n'\n");
    // The third run succeeds and its answer is kept, so the next request starts nothing;
    // resetVersion(4) leads to the fourth run.
    QCOMPARE(info.getVersionByType(4, 0), QStringLiteral("2013.01"));
    QCOMPARE(info.getVersionByType(4, 0), QStringLiteral("2013.01"));
    QCOMPARE(calls("fw_printenv").size(), 3); // kept once read
    info.resetVersion(4);
    QCOMPARE(info.getVersionByType(4, 0), QStringLiteral("2013.01"));
    QCOMPARE(calls("fw_printenv").size(), 4);
}

void TestSystemInfo::writerGetsNameAndValueAsArguments()
{
    QVERIFY(m_root->writeScript(kSetEnv, kLogCall));
    SystemInfo info;
    // Passed through a shell, "; reboot" would be a second command. The log shows "180; reboot"
    // arriving as a single argument.
    QVERIFY(info.setUBootEnv(QStringLiteral("rotate"), QStringLiteral("180; reboot")));
    QVERIFY(info.setStealthBoot(true));
    // Switching off passes the name alone, which makes fw_setenv delete the variable; an empty
    // value as second argument would be logged as "stealth_boot||".
    QVERIFY(info.setStealthBoot(false));
    QCOMPARE(calls("fw_setenv"),
             (QStringList {QStringLiteral("rotate|180; reboot|"), QStringLiteral("stealth_boot|1|"),
                           QStringLiteral("stealth_boot|")}));

    // The script now ends with status 1, which setUBootEnv reports as false together with a log
    // message naming the variable.
    QVERIFY(m_root->writeScript(kSetEnv, kLogCall + "exit 1\n"));
    QVERIFY(!info.setUBootEnv(QStringLiteral("rotate"), QStringLiteral("0")));
    QCOMPARE(m_log.matching(QStringLiteral("fw_setenv rotate failed")).size(), 1);
}

// ---- serial number -----------------------------------------------------------

void TestSystemInfo::serialNumberValidation_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("valid");
    // A valid number has exactly 11 characters, each ASCII and none a blank, tab or line end;
    // punctuation is allowed.
    QTest::newRow("11 characters") << "AB123456789" << true;
    QTest::newRow("punctuation") << "AB-1234/789" << true;
    QTest::newRow("10 characters") << "AB12345678" << false;
    QTest::newRow("12 characters") << "AB1234567890" << false;
    // This row and the next three are 11 characters long, so they are refused for the character
    // alone and not for the length.
    QTest::newRow("blank") << "AB 23456789" << false;
    QTest::newRow("tab") << "AB\t23456789" << false;
    QTest::newRow("line end") << "AB12345678\n" << false;
    // The two bytes are the UTF-8 form of one letter, so the text has 10 + 1 = 11 characters.
    QTest::newRow("not ASCII") << QString::fromUtf8("AB12345678\xC3\xA4") << false;
    QTest::newRow("empty") << "" << false;
}

void TestSystemInfo::serialNumberValidation()
{
    QFETCH(QString, serial);
    QFETCH(bool, valid);
    QCOMPARE(SystemInfo::isValidSerialNumber(serial), valid);
}

void TestSystemInfo::invalidSerialNumberStartsNoProcess()
{
    // The script is in place and would log any run, so the empty call list shows that the number
    // is checked before a process starts.
    QVERIFY(m_root->writeScript(kSetEnv, kLogCall));
    SystemInfo info;
    QVERIFY(!info.setSerialNumber(QStringLiteral("AB12345678")));
    QVERIFY(!info.setSerialNumber(QStringLiteral("AB 23456789")));
    QVERIFY(!info.setSerialNumber(QStringLiteral("AB\t23456789")));
    QVERIFY(calls("fw_setenv").isEmpty());
    QCOMPARE(m_log.matching(QStringLiteral("Serial number refused")).size(), 3);
}

void TestSystemInfo::serialNumberCache()
{
    // The first read fails: "?" and the next request asks again.
    printEnv("exit 1\n");
    SystemInfo info;
    QCOMPARE(info.getSerialNumber(), QStringLiteral("?"));
    QCOMPARE(info.getSerialNumber(), QStringLiteral("?"));
    // Two requests, two runs: a "?" from a failed read is not kept.
    QCOMPARE(calls("fw_printenv").size(), 2);

    printEnv("printf 'SerialNr=AB123456789\\n'\n");
    QCOMPARE(info.getSerialNumber(), QStringLiteral("AB123456789"));
    QCOMPARE(info.getSerialNumber(), QStringLiteral("AB123456789"));
    QCOMPARE(calls("fw_printenv").size(), 3);

    QVERIFY(m_root->writeScript(kSetEnv, kLogCall));
    QVERIFY(info.setSerialNumber(QStringLiteral("XY987654321")));
    // Writing a number also updates the kept one: the new number is returned while the reader's
    // count stays at 3.
    QCOMPARE(info.getSerialNumber(), QStringLiteral("XY987654321"));
    QCOMPARE(calls("fw_printenv").size(), 3);
    QCOMPARE(calls("fw_setenv"), QStringList {QStringLiteral("SerialNr|XY987654321|")});

    // A stored number that is not valid is read once and shown as "?".
    SystemInfo other;
    printEnv("printf 'SerialNr=SHORT\\n'\n");
    // The second object has a cache of its own, so the reader runs once more, from 3 to 4. Here
    // the read itself worked, so its "?" is kept, unlike the one from a failed read.
    QCOMPARE(other.getSerialNumber(), QStringLiteral("?"));
    QCOMPARE(other.getSerialNumber(), QStringLiteral("?"));
    QCOMPARE(calls("fw_printenv").size(), 4);
}

// ---- board identity -----------------------------------------------------------

void TestSystemInfo::hardwareIdFromTheSerialChip()
{
    const QString search = QStringLiteral("/sys/bus/w1/devices/w1_bus_master1/w1_master_search");
    QVERIFY(m_root->writeFile(search, "-1"));
    // The name does not begin with "01-", so this chip is passed over: the id is "?" and the
    // search file stays as it was.
    QVERIFY(m_root->mkdir(QStringLiteral("/sys/bus/w1/devices/1c-0000001a2b3c")));
    SystemInfo info;
    QCOMPARE(info.getHardwareId(), QStringLiteral("?"));
    QCOMPARE(m_root->readFile(search), QByteArray("-1"));

    QVERIFY(m_root->mkdir(QStringLiteral("/sys/bus/w1/devices/01-00000f1a2b3c")));
    // Created second but lower in name order, and this is the chip chosen. The id is the part
    // behind "01-" in capital letters.
    QVERIFY(m_root->mkdir(QStringLiteral("/sys/bus/w1/devices/01-00000a000001")));
    QCOMPARE(info.getHardwareId(), QStringLiteral("00000A000001"));
    QCOMPARE(m_root->readFile(search), QByteArray("01")); // "0" written over the kernel's "-1"

    // The "x" serves as a marker: once the id is known, a further request returns it without
    // writing to the search file.
    QVERIFY(m_root->writeFile(search, "x"));
    QCOMPARE(info.getHardwareId(), QStringLiteral("00000A000001"));
    QCOMPARE(m_root->readFile(search), QByteArray("x"));
}

void TestSystemInfo::macAddress()
{
    FakeIoctl ioctl;
    ioctl.setAnswer([](int, unsigned long request, void *argument) {
        // Any request other than the hardware address of eth0 fails, so the right result also
        // proves that the right question was asked.
        if (request != SIOCGIFHWADDR)
            return -1;
        auto *ifr = static_cast<struct ifreq *>(argument);
        if (QByteArray(ifr->ifr_name) != "eth0")
            return -1;
        // The bytes cover two formatting traps: 0x00 and 0x04 need a leading zero, and 0xc3 and
        // 0xff are negative where char is signed and would print as FFFFFFC3 without a conversion
        // to unsigned.
        const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0x04, 0xff};
        std::memcpy(ifr->ifr_hwaddr.sa_data, mac, 6);
        return 0;
    });
    SystemInfo info;
    QCOMPARE(info.getMacAddress(), QStringLiteral("00:1A:2B:C3:04:FF"));

    ioctl.setAnswer([](int, unsigned long, void *argument) {
        // The failing call leaves 0x55 bytes in the buffer; all zeros in the result show that it
        // is not read after a failure. The changed answer from the same object also shows that the
        // address is not cached.
        std::memset(static_cast<struct ifreq *>(argument)->ifr_hwaddr.sa_data, 0x55,
                    6); // left behind
        return -1;
    });
    QCOMPARE(info.getMacAddress(), QStringLiteral("00:00:00:00:00:00"));
}

// ---- disk usage -----------------------------------------------------------------

void TestSystemInfo::diskUsageParsing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("usage");
    const QString header = QStringLiteral("Filesystem 1K-blocks Used Available Use% Mounted on\n");
    QTest::newRow("typical") << header + "/dev/mtdblock5 1024 512 512 50% /usr/local/qtopia\n"
                             << 50;
    QTest::newRow("full") << header + "ubi0 8192 8192 0 100% /appdata\n" << 100;
    // The heading's own "Use%" must not be taken for a figure; without a second line the result is
    // -1.
    QTest::newRow("header only") << header << -1;
    QTest::newRow("no output") << QString() << -1;
    QTest::newRow("one line") << QStringLiteral("df: /nowhere: No such file") << -1;
    QTest::newRow("no percent") << header + "/dev/root 10 5 5 -- /\n" << -1;
    QTest::newRow("x 5%") << header + "x 5%\n" << 5;
    // Digits count only from the second character of the line on: "7%" has none left and gives -1,
    // "12%" gives 2 and "x 5%" gives 5.
    QTest::newRow("first character never counts") << header + "7%\n" << -1;
    QTest::newRow("first character skipped") << header + "12% /\n" << 2;
    QTest::newRow("percent without digits") << header + "/dev/root 10 5 5 % /\n" << -1;
    // "\r" and "\n" each end a line, so the second line is the empty one between them and "x 5%"
    // is not looked at.
    QTest::newRow("carriage returns split too") << QStringLiteral("header\r\nx 5%\r\n") << -1;
}

void TestSystemInfo::diskUsageParsing()
{
    QFETCH(QString, output);
    QFETCH(int, usage);
    // The parser is static and works on the text alone, so these rows need no object and no df
    // script.
    QCOMPARE(SystemInfo::parseDiskUsage(output), usage);
}

void TestSystemInfo::diskUsageThroughTheTool()
{
    QVERIFY(m_root->writeScript(
            QStringLiteral("/bin/df"),
            kLogCall +
                    "printf 'Filesystem 1K-blocks Used Available Use%% Mounted on\\n'\n"
                    "printf '/dev/mtdblock5 1024 768 256 75%% /usr/local/qtopia/lib/fonts\\n'\n"));
    SystemInfo info;
    QCOMPARE(info.getDiskUsage(QStringLiteral("/usr/local/qtopia/lib/fonts")), 75);
    // The path handed to df lies below the test's root, so the host's own file system is not
    // measured. In the script above, printf turns "%%" into a single "%".
    QCOMPARE(calls("df"), QStringList {QStringLiteral("-k|%1|").arg(
                                  m_root->path(QStringLiteral("/usr/local/qtopia/lib/fonts")))});

    // One line without a heading is too little output, which gives -1 and a log message.
    QVERIFY(m_root->writeScript(QStringLiteral("/bin/df"), "printf 'garbage'\n"));
    QCOMPARE(info.getDiskUsage(QStringLiteral("/appdata")), -1);
    QCOMPARE(m_log.matching(QStringLiteral("HDDCheck: no enough output lines.")).size(), 1);
}

void TestSystemInfo::hungOrCrashingDiskTool()
{
    // The whole table, including a usable 50%, is printed before the script hangs, so -1 can only
    // come from the missing end of the process.
    QVERIFY(m_root->writeScript(QStringLiteral("/bin/df"),
                                "printf 'Filesystem 1K-blocks Used Available Use%% Mounted on\\n"
                                "/dev/root 10 5 5 50%% /\\n'\nexec sleep 30\n"));
    SystemInfo info;
    QCOMPARE(info.getDiskUsage(QStringLiteral("/")), -1); // a half answer is none
    QCOMPARE(m_log.matching(QStringLiteral("df did not finish within 2000 ms")).size(), 1);

    QVERIFY(m_root->writeScript(
            QStringLiteral("/bin/df"),
            "printf 'Filesystem\\n/dev/root 10 5 5 50%% /\\n'\nkill -SEGV $$\n"));
    // Here too the 50% line is complete, but the tool ended by a signal and its output is not
    // used.
    QCOMPARE(info.getDiskUsage(QStringLiteral("/")), -1);
    QCOMPARE(m_log.matching(QStringLiteral("df crashed")).size(), 1);
}

// ---- threads ---------------------------------------------------------------------

void TestSystemInfo::cachesSurviveConcurrentCallers()
{
    // These files stay the same throughout, so every answer must be equal whether it comes from
    // the cache or from a new read; any other text points to a race between threads.
    QVERIFY(m_root->writeFile(QStringLiteral("/proc/vanu_kernel_version"), "2.6.39"));
    QVERIFY(m_root->writeFile(QStringLiteral("/etc/version"), "1.4"));
    QVERIFY(m_root->mkdir(QStringLiteral("/sys/bus/w1/devices/01-00000a000001")));
    SystemInfo info;

    std::atomic<int> wrong {0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Workers 0 and 3 keep clearing the cache while the other four read: even rounds
                // forget the kernel version, odd rounds everything that code 0 covers.
                if (t % 3 == 0)
                    info.resetVersion(i % 2 ? 0 : 5);
                if (info.getVersion(QStringLiteral("kernel"), 0) != QLatin1String("2.6.39"))
                    ++wrong;
                if (info.getVersionByType(6, 0) != QLatin1String("1.4"))
                    ++wrong;
                if (info.getHardwareId() != QLatin1String("00000A000001"))
                    ++wrong;
            }
        });
    }
    // The threads use info and wrong by reference, so they must end before the count is read and
    // both go out of scope.
    for (std::thread &caller : callers)
        caller.join();
    QCOMPARE(wrong.load(), 0);
}

// None of these tests needs a display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
