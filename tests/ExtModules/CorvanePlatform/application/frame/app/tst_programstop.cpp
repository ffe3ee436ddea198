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
