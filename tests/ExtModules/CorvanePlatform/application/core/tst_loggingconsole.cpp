/*
 * Compares the lines LoggingConsole builds from hand-made records with exact expected texts, first
 * through format() alone, then through write() into a string stream. consoleRecord() supplies
 * records with one fixed time, and initTestCase() sets the time zone that makes this time print
 * the same everywhere. The last case also puts the sink into a real LoggingCtrl to see a write
 * failure come back through its dispatcher.
 */
#include "GlobalInstances.h"
#include "LoggingConsole.h"
#include "LoggingCtrl.h"
#include "LoggingCtrlExec.h"
#include "TestDeviceRoot.h"

#include <QtTest>

#include <ctime>
#include <sstream>

namespace {

// The default level 4 lies inside the range 0 to 11 the consoles here are built with, so only the
// level tests need to pass one.
LoggingData consoleRecord(const QString &levelName, const QString &className,
                          const QString &functionName, int level = 4)
{
    LoggingData record;
    record.timestamp.tv_sec = 1797157805; // 13.12.2026 10:30:05 UTC
    // 7512 microseconds must print as ".007": whole milliseconds, cut rather than rounded to 008,
    // and padded to three digits.
    record.timestamp.tv_usec = 7512;
    record.level = level;
    record.levelName = levelName;
    record.className = className;
    record.functionName = functionName;
    record.message = QStringLiteral("message text");
    return record;
}

} // namespace

class TestLoggingConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatsLine_data();
    void formatsLine();
    void originColumnOnlyGrows();
    void showsOnlyItsLevelRange_data();
    void showsOnlyItsLevelRange();
    void failedOutputReportsFailure();
};

void TestLoggingConsole::initTestCase()
{
    // The C library takes over the changed variable with tzset(); without both, the hour in the
    // expected texts would depend on the machine's zone.
    qputenv("TZ", "UTC");
    ::tzset();
}

void TestLoggingConsole::formatsLine_data()
{
    QTest::addColumn<QString>("levelName");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("functionName");
    QTest::addColumn<QString>("expected");

    // The level name stands right-aligned in six characters: "INF" gets three blanks, "METHOD"
    // none, and "NRPCMDX" loses its seventh letter.
    const QString time = QStringLiteral("[10:30:05.007]");
    QTest::newRow("info with origin")
            << "INF"
            << "ApplicationBase"
            << "initialize" << time + "[   INF][ApplicationBase::initialize] message text";
    QTest::newRow("name fills the field") << "METHOD"
                                          << "A"
                                          << "b" << time + "[METHOD][A::b] message text";
    QTest::newRow("long name cut") << "NRPCMDX"
                                   << "A"
                                   << "b" << time + "[NRPCMD][A::b] message text";
    QTest::newRow("class only") << "DBG"
                                << "Owner"
                                << "" << time + "[   DBG][Owner] message text";
    QTest::newRow("method only") << "DBG"
                                 << ""
                                 << "work" << time + "[   DBG][work] message text";
    QTest::newRow("no origin") << ""
                               << ""
                               << "" << time + "[      ][] message text";
}

void TestLoggingConsole::formatsLine()
{
    QFETCH(QString, levelName);
    QFETCH(QString, className);
    QFETCH(QString, functionName);
    QFETCH(QString, expected);

    // Each row needs a new console, because the origin column keeps its width between calls. After
    // "ApplicationBase::initialize" with 27 characters, a shared console would pad "A::b" with 23
    // blanks.
    LoggingConsole console(0, 11);
    QCOMPARE(console.format(consoleRecord(levelName, className, functionName)), expected);
}

void TestLoggingConsole::originColumnOnlyGrows()
{
    LoggingConsole console(0, 11);
    const QString longClass(24, QLatin1Char('C')); // origin "CCC...::work", 30 characters
    // Called only for its effect on the column width, which is 30 from here on.
    console.format(consoleRecord(QStringLiteral("DBG"), longClass, QStringLiteral("work")));

    const QString shorter =
            console.format(consoleRecord(QStringLiteral("DBG"), QStringLiteral("Abc"),
                                         QStringLiteral("defg"))); // 9 characters
    QVERIFY(shorter.endsWith(QStringLiteral("[Abc::defg") + QString(21, QLatin1Char(' ')) +
                             "] message text"));

    // An empty origin is padded as well, while a new console prints it as "[]".
    const QString none = console.format(consoleRecord(QStringLiteral("DBG"), QString(), QString()));
    QVERIFY(none.endsWith(QLatin1Char('[') + QString(30, QLatin1Char(' ')) + "] message text"));
}

void TestLoggingConsole::showsOnlyItsLevelRange_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("shown");

    QTest::newRow("negative") << -1 << false;
    QTest::newRow("0") << 0 << true;
    QTest::newRow("11") << 11 << true;
    QTest::newRow("12") << 12 << false;
}

void TestLoggingConsole::showsOnlyItsLevelRange()
{
    QFETCH(int, level);
    QFETCH(bool, shown);

    LoggingConsole console(0, 11);
    std::ostringstream stream;
    console.setStream(&stream);
    // write() returns true for a skipped record too, so only the stream's content tells whether it
    // was shown.
    QVERIFY(console.write(
            consoleRecord(QStringLiteral("DBG"), QStringLiteral("A"), QStringLiteral("b"), level)));
    const std::string expected = "[10:30:05.007][   DBG][A::b] message text\n";
    QCOMPARE(QString::fromStdString(stream.str()),
             shown ? QString::fromStdString(expected) : QString());
}

void TestLoggingConsole::failedOutputReportsFailure()
{
    std::ostringstream broken;
    // With badbit set from the start, every output to this stream fails.
    broken.setstate(std::ios::badbit);

    LoggingConsole console(0, 11);
    console.setStream(&broken);
    QVERIFY(!console.write(consoleRecord(QStringLiteral("DBG"), QString(), QString())));
    // Outside the range nothing is written, so nothing can fail.
    QVERIFY(console.write(consoleRecord(QStringLiteral("DBG"), QString(), QString(), 12)));

    // The dispatcher passes the failure on.
    TestDeviceRoot root;
    // The controller chooses its sinks while it is constructed, so the variable is needed only
    // around that line.
    qputenv("CONSOLE_LOGGING", "1");
    LoggingCtrl ctrl;
    qputenv("CONSOLE_LOGGING", "");
    auto *sink = dynamic_cast<LoggingConsole *>(ctrl.findInterface("LoggingConsole"));
    QVERIFY(sink);
    sink->setStream(&broken);
    // Called directly instead of through log(), so the sink's result comes back as the return
    // value.
    QVERIFY(!ctrl.dispatcher()->logData(
            consoleRecord(QStringLiteral("DBG"), QString(), QString())));
    sink->setStream(nullptr);
}

QTEST_GUILESS_MAIN(TestLoggingConsole)
#include "tst_loggingconsole.moc"
