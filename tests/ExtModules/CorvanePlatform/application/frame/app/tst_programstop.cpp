// Every orderly end of the program names its cause in the service log: a
// quit with its caller, a signal with its sender, and, after the event loop,
// the end itself with the cause (or that none was recorded).

#include "LogCapture.h"
#include "ProgramEnd.h"
#include "ProgramStop.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The event loop until something ends it; 99 when nothing does in time.
int runLoop()
{
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(20000);
    return QCoreApplication::exec();
}

} // namespace

class TestProgramStop : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        LogCapture::instance().clear();
        ProgramEnd::reset();
    }
    void quitNamesItsCaller();
    void endWithoutCauseSaysSo();
    void rebootNamesTheEndItMade_data();
    void rebootNamesTheEndItMade();
    // Last: a signal's request stays for the rest of the process.
    void signalNamesItsSender();
};

void TestProgramStop::quitNamesItsCaller()
{
    QTimer::singleShot(0, [] { ProgramEnd::quit(QStringLiteral("the test's menu"), 3); });
    const int rc = runLoop();
    QCOMPARE(rc, 3);
    ProgramEnd::logEnd(rc);
    LogCapture &log = LogCapture::instance();
    QCOMPARE(log.serviceCount(QStringLiteral("Program end: quit requested by the test's menu")), 1);
    QCOMPARE(log.serviceCount(QStringLiteral(
                     "Program ended (exit code 3): quit requested by the test's menu")),
             1);
    // A later cause (the reboot that follows, say) is logged, the first one named at the end.
    ProgramEnd::noteCause(QStringLiteral("reboot (test)"));
    QCOMPARE(ProgramEnd::cause(), QStringLiteral("quit requested by the test's menu"));
    QCOMPARE(log.serviceCount(QStringLiteral("Program end: reboot (test)")), 1);
}

void TestProgramStop::endWithoutCauseSaysSo()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCOMPARE(runLoop(), 0);
    ProgramEnd::logEnd(0);
    QCOMPARE(LogCapture::instance().serviceCount(
                     QStringLiteral("Program ended without a recorded cause (exit code 0)")),
             1);
}

// A reboot names the end only when the end follows it: a stand-in reboot
// (a desktop run) or one that failed leaves the program running, and a later
// end (a signal, a quit) names its own cause, saying once that the reboot did
// not take place.
void TestProgramStop::rebootNamesTheEndItMade_data()
{
    QTest::addColumn<qint64>("endAfterMs");
    QTest::addColumn<bool>("endNoted"); // a signal's or quit's cause, or none
    QTest::addColumn<QString>("endLine");
    const QString reboot = QStringLiteral("reboot (configuration import)");
    const QString missed = QStringLiteral("the reboot (configuration import) asked for 1080 s "
                                          "before did not take place");
    QTest::newRow("signal from the reboot")
            << qint64(2000) << true
            << QStringLiteral("Program ended (exit code 0): %1").arg(reboot);
    QTest::newRow("signal 18 min later")
            << qint64(1080000) << true
            << QStringLiteral("Program ended (exit code 0): SIGTERM from the test");
    QTest::newRow("loop ended 18 min later, no cause")
            << qint64(1080000) << false
            << QStringLiteral("Program ended without a recorded cause (exit code 0); %1")
                       .arg(missed);
}

void TestProgramStop::rebootNamesTheEndItMade()
{
    QFETCH(qint64, endAfterMs);
    QFETCH(bool, endNoted);
    QFETCH(QString, endLine);
    qint64 now = 5000;
    ProgramEnd::setClock([&now] { return now; });
    ProgramEnd::noteReboot(QStringLiteral("configuration import"));
    now += endAfterMs;
    if (endNoted)
        ProgramEnd::noteCause(QStringLiteral("SIGTERM from the test"));
    ProgramEnd::logEnd(0);
    ProgramEnd::setClock({});
    LogCapture &log = LogCapture::instance();
    QVERIFY(log.sync());
    QCOMPARE(log.serviceCount(endLine), 1);
    QCOMPARE(log.serviceCount(QStringLiteral("Program end: reboot (configuration import)")), 1);
    if (endNoted && endAfterMs > ProgramEnd::RebootTakesMs) {
        QCOMPARE(log.serviceCount(QStringLiteral("Program end: the reboot (configuration import) "
                                                 "asked for 1080 s before did not take place")),
                 1);
    }
}

void TestProgramStop::signalNamesItsSender()
{
    ProgramStop::install();
    ProgramStop::watch(QCoreApplication::instance());
    QVERIFY(!ProgramStop::requested());
    QCOMPARE(::kill(::getpid(), SIGTERM), 0);
    QCOMPARE(runLoop(), 0);
    QVERIFY(ProgramStop::requested());
    const QString sender = QStringLiteral("signal SIGTERM from process %1").arg(::getpid());
    QVERIFY2(ProgramStop::requestText().startsWith(sender), qPrintable(ProgramStop::requestText()));
    QVERIFY(ProgramStop::requestText().endsWith(QStringLiteral(", user %1").arg(::getuid())));
    QCOMPARE(LogCapture::instance().serviceCount(QStringLiteral("Program end: ") +
                                                 ProgramStop::requestText()),
             1);
    // A second signal does not replace the first one's sender.
    QCOMPARE(::kill(::getpid(), SIGINT), 0);
    QVERIFY(ProgramStop::requestText().startsWith(sender));
}

QTEST_GUILESS_MAIN(TestProgramStop)
#include "tst_programstop.moc"
