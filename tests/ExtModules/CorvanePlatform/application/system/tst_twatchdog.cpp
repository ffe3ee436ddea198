/*
 * Checks how TWatchdog opens, feeds and closes its device without a real one: the device is an
 * empty file under the test root, and a fake ioctl records requests and supplies their answers.
 * init() sets both up afresh, so request counts start at zero for a test or data row. Tests of
 * time limits put m_now behind the object's clock and move it by hand, so they need no real
 * waiting. Results are read from return values, recorded requests, log lines, signals and the
 * process's own open descriptors.
 */
#include "BoardTestSupport.h"
#include "TWatchdog.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestTWatchdog : public BoardTestCase
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every test function and, for a data-driven one,
    // around every row.
    void init();
    void cleanup();

    void startOpensTheDeviceOnce();
    void startFailsWithoutDevice();
    void startRefusesOtherTimeouts();
    void keepAliveSendsTheRequest();
    void keepAliveOnInactiveObjectStartsTheClockOnly();
    void lateKeepAliveIsReported_data();
    void lateKeepAliveIsReported();
    void failedKeepAliveIsReportedByResult();
    void resetTypeFromBootStatusAndCrashCount_data();
    void resetTypeFromBootStatusAndCrashCount();
    void closeReleasesTheHandle();

private:
    int openHandlesOnDevice() const;

    // Milliseconds. The clock lambdas capture this and read the field at call time, so assigning
    // to it moves the watchdog's clock at once.
    qint64 m_now = 0;
};

void TestTWatchdog::init()
{
    // The base class comes first because m_root is used right after it. One test object serves the
    // whole run, so m_now and the environment would otherwise carry over from the previous test.
    BoardTestCase::init();
    QVERIFY(m_root->writeFile(QStringLiteral("/dev/watchdog"), QByteArray()));
    m_ioctl = std::make_unique<FakeIoctl>();
    m_now = 0;
    qunsetenv("CRASHCOUNT");
}

void TestTWatchdog::cleanup()
{
    BoardTestCase::cleanup();
    qunsetenv("CRASHCOUNT");
}

// Counts the links in /proc/self/fd that point at the device file, which works on Linux only. The
// file must exist, since canonicalFilePath() gives an empty string for a missing one.
int TestTWatchdog::openHandlesOnDevice() const
{
    // The kernel shows resolved paths in /proc, so a test root reached through a symbolic link
    // would match nothing without canonicalFilePath().
    const QString device =
            QFileInfo(m_root->path(QStringLiteral("/dev/watchdog"))).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList entries =
            fds.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &fd : entries)
        count += QFile::symLinkTarget(fds.filePath(fd)) == device ? 1 : 0;
    return count;
}

void TestTWatchdog::startOpensTheDeviceOnce()
{
    TWatchdog watchdog;
    QVERIFY(!watchdog.isActive());
    QCOMPARE(openHandlesOnDevice(), 0); // nothing opened at construction

    QVERIFY(watchdog.start(-1));
    QVERIFY(watchdog.isActive());
    // Opening an open device succeeds and keeps the existing handle; a second handle would make
    // the count 2.
    QVERIFY(watchdog.openDevice());
    QCOMPARE(openHandlesOnDevice(), 1);
}

void TestTWatchdog::startFailsWithoutDevice()
{
    QVERIFY(QFile::remove(m_root->path(QStringLiteral("/dev/watchdog"))));
    TWatchdog watchdog;
    QVERIFY(!watchdog.start(-1));
    QVERIFY(!watchdog.isActive());
    QCOMPARE(m_log.matching(QStringLiteral("WD: open error")),
             QStringList {QStringLiteral("WARN|TWatchdog|openDevice|WD: open error")});
}

void TestTWatchdog::startRefusesOtherTimeouts()
{
    TWatchdog watchdog;
    QVERIFY(!watchdog.start(30));
    QVERIFY(!watchdog.isActive());
    // After a refused start the object is inactive, so resetTimer() fails before any request goes
    // out.
    QVERIFY(!watchdog.resetTimer());
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 0);
    QCOMPARE(m_ioctl->count(TWatchdog::RequestSetTimeout),
             0); // the driver's timeout is never touched
}

void TestTWatchdog::keepAliveSendsTheRequest()
{
    TWatchdog watchdog;
    QVERIFY(watchdog.start(-1));
    QVERIFY(watchdog.resetTimer());
    QVERIFY(watchdog.resetTimer());

    const QList<IoctlCall> calls = m_ioctl->calls();
    QCOMPARE(calls.size(), 2);
    for (const IoctlCall &call : calls) {
        // Compared with the literal instead of RequestKeepAlive, so a changed constant fails here
        // too.
        QCOMPARE(call.request, 0x80045705UL);
        QVERIFY(call.argument.isEmpty()); // WDIOC_KEEPALIVE takes no argument
        QVERIFY(call.fd >= 0);
    }
}

void TestTWatchdog::keepAliveOnInactiveObjectStartsTheClockOnly()
{
    TWatchdog watchdog;
    watchdog.setMonotonicClock([this] { return m_now; });
    m_now = 5000;
    // The call fails and sends nothing, yet it records 5000 as the time of the last keep-alive.
    QVERIFY(!watchdog.resetTimer());
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 0);

    QVERIFY(watchdog.start(-1));
    // start() does not restart the measurement: 15001 - 5000 = 10001 ms, just over the limit of
    // 10000, so the first request actually sent already warns.
    m_now = 5000 + 10001;
    QVERIFY(watchdog.resetTimer());
    QCOMPARE(m_log.matching(QStringLiteral("not been handled")),
             QStringList {QStringLiteral("WARN|TWatchdog|resetTimer|Watchdog has not been handled "
                                         "for more than 10001 ms!")});
}

void TestTWatchdog::lateKeepAliveIsReported_data()
{
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<bool>("warned");
    QTest::newRow("on time") << qint64(1000) << false;
    // The limit itself is still on time; the warning needs strictly more than 10000 ms.
    QTest::newRow("exactly 10 s") << qint64(10000) << false;
    QTest::newRow("10001 ms") << qint64(10001) << true;
    QTest::newRow("a minute") << qint64(60000) << true;
}

void TestTWatchdog::lateKeepAliveIsReported()
{
    QFETCH(qint64, gap);
    QFETCH(bool, warned);

    TWatchdog watchdog;
    watchdog.setMonotonicClock([this] { return m_now; });
    QVERIFY(watchdog.start(-1));
    // 100000 ms after start(), yet no warning follows: a gap is measured between two resetTimer()
    // calls, not from the start.
    m_now = 100000;
    QVERIFY(watchdog.resetTimer()); // the first one never warns
    QVERIFY(m_log.matching(QStringLiteral("not been handled")).isEmpty());

    m_now += gap;
    QVERIFY(watchdog.resetTimer()); // sent all the same
    const QStringList lines = m_log.matching(QStringLiteral("not been handled"));
    if (warned)
        QCOMPARE(lines,
                 QStringList {QStringLiteral(
                                      "WARN|TWatchdog|resetTimer|Watchdog has not been handled for "
                                      "more than %1 ms!")
                                      .arg(gap)});
    else
        QVERIFY(lines.isEmpty());
    // Both calls reached the driver; a late one is logged but not held back.
    QCOMPARE(m_ioctl->count(TWatchdog::RequestKeepAlive), 2);
}

void TestTWatchdog::failedKeepAliveIsReportedByResult()
{
    // Every request fails, and start() still succeeds, so the failure shows only in the result of
    // resetTimer().
    m_ioctl->setAnswer([](int, unsigned long, void *) { return -1; });
    TWatchdog watchdog;
    QVERIFY(watchdog.start(-1));
    QVERIFY(!watchdog.resetTimer());
}

void TestTWatchdog::resetTypeFromBootStatusAndCrashCount_data()
{
    QTest::addColumn<int>("bootStatus"); // -1: the request fails
    QTest::addColumn<QByteArray>("crashCount");
    QTest::addColumn<bool>("crashCountSet");
    // The underscore keeps the variable that QFETCH declares apart from Qt's signals macro; column
    // and variable must have the same name.
    QTest::addColumn<int>("signals_");

    QTest::newRow("watchdog reset") << 512 << QByteArray() << false << 1;
    QTest::newRow("watchdog reset, crash count 0") << 512 << QByteArray("0") << true << 1;
    // 512 | 1 is 513: the status is compared as a whole, not tested for bit 9, so this row expects
    // no signal.
    QTest::newRow("bit 9 with others is no watchdog reset")
            << (512 | 1) << QByteArray() << false << 0;
    QTest::newRow("power on, unset") << 0 << QByteArray() << false << 0;
    QTest::newRow("power on, empty") << 0 << QByteArray("") << true << 0;
    QTest::newRow("power on, 0") << 0 << QByteArray("0") << true << 0;
    QTest::newRow("power on, -3") << 0 << QByteArray("-3") << true << 0;
    QTest::newRow("power on, not a number") << 0 << QByteArray("x1") << true << 0;
    QTest::newRow("power on, 1") << 0 << QByteArray("1") << true << 1;
    QTest::newRow("power on, 7") << 0 << QByteArray("7") << true << 1;
    // A failed status request does not end the check: the crash count is still consulted, and 7 is
    // above zero.
    QTest::newRow("unreadable status, 7") << -1 << QByteArray("7") << true << 1;
    QTest::newRow("unreadable status, unset") << -1 << QByteArray() << false << 0;
}

void TestTWatchdog::resetTypeFromBootStatusAndCrashCount()
{
    QFETCH(int, bootStatus);
    QFETCH(QByteArray, crashCount);
    QFETCH(bool, crashCountSet);
    QFETCH(int, signals_);

    // A separate flag is needed because an unset variable and an empty one are different cases,
    // while both byte arrays are empty.
    if (crashCountSet)
        qputenv("CRASHCOUNT", crashCount);
    // Requests other than the boot status succeed. A negative row value fails the request and
    // leaves the caller's argument unwritten.
    m_ioctl->setAnswer([bootStatus](int, unsigned long request, void *argument) {
        if (request != TWatchdog::RequestGetBootStatus)
            return 0;
        if (bootStatus < 0)
            return -1;
        *static_cast<int *>(argument) = bootStatus;
        return 0;
    });

    TWatchdog watchdog;
    QVERIFY(watchdog.start(-1));
    // The spy has to be connected before checkResetType(), as it records only later emissions.
    QSignalSpy spy(&watchdog, &TWatchdog::watchdogResetOccured);
    watchdog.checkResetType();
    QCOMPARE(spy.count(), signals_);
    QCOMPARE(m_ioctl->count(TWatchdog::RequestGetBootStatus), 1);
    QCOMPARE(m_log.matching(QStringLiteral("Unable to read reset type")).size(),
             bootStatus < 0 ? 1 : 0);
}

void TestTWatchdog::closeReleasesTheHandle()
{
    TWatchdog watchdog;
    QVERIFY(watchdog.start(-1));
    QCOMPARE(openHandlesOnDevice(), 1);
    // Closing gives up the descriptor but not the active state, and a second close is a success as
    // well. The device can then be opened again without another start().
    QVERIFY(watchdog.closeDevice());
    QCOMPARE(openHandlesOnDevice(), 0);
    QVERIFY(watchdog.closeDevice()); // closed already
    QVERIFY(watchdog.isActive());    // closing does not make it inactive
    QVERIFY(watchdog.openDevice());
    QCOMPARE(openHandlesOnDevice(), 1);
}

// Q_OBJECT in a .cpp file needs the generated .moc included after the class, as below.
QTEST_GUILESS_MAIN(TestTWatchdog)
#include "tst_twatchdog.moc"
