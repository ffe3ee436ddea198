#include "TestChart.h"

#include "ResultsTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestChart;
using VLF::TestData;

namespace {

TestData record(const QString &comment, int samples)
{
    TestData r;
    CaptureInput in = sampleInput(16, samples);
    in.testDescription = comment;
    fillTestData(in, r);
    return r;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child: saves the two records in turn until it is killed, and reports
// each completed save with one byte on the pipe. It never returns.
[[noreturn]] void saveForever(const QString &target, const TestData &a, const TestData &b,
                              int pipeOut)
{
    for (bool second = false;; second = !second) {
        writeFile(target, second ? b : a, FileTiming::none());
        const char done = 1;
        if (::write(pipeOut, &done, 1) != 1)
            ::_exit(1);
    }
}

int drain(int fd)
{
    int total = 0;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return total;
        total += int(n);
    }
}

} // namespace

// A save cut off by a power loss at any moment leaves the old or the new file,
// complete: a child process saving in a loop is killed with SIGKILL at random
// moments, and after each kill the start-up recovery runs on the folder.
class tst_SafeWrite : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSaving();
};

void tst_SafeWrite::killedWhileSaving()
{
    // A process kill keeps what the kernel already holds, so flushing to the
    // medium plays no part here: a memory file system, where it costs
    // nothing, keeps the few hundred rounds quick.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir memoryDir(QFileInfo(shm).isWritable()
                                    ? shm + QStringLiteral("/tst_safewrite-XXXXXX")
                                    : QString());
    QVERIFY(memoryDir.isValid());
    const QString dir = memoryDir.path() + QStringLiteral("/20261214");
    QVERIFY(QDir().mkpath(dir));
    const QString target = dir + QStringLiteral("/00000012345-20261214-090507-VlfRect.vlf");
    const TestData a = record(QStringLiteral("old"), 300);
    const TestData b = record(QStringLiteral("new"), 500);
    const QByteArray aBytes = VLF::encode(a);
    const QByteArray bBytes = VLF::encode(b);

    // How long one save takes here sets the range of the kill moments.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(writeFile(target, b, FileTiming::none()));
    QVERIFY(writeFile(target, a, FileTiming::none()));
    const int saveUs = qMax(200, int(timer.nsecsElapsed() / 2000));

    QRandomGenerator rng(90210);
    int completed = 0;
    int sawOld = 0;
    int sawNew = 0;
#ifdef __SANITIZE_ADDRESS__
    // A fork of an instrumented process and its first save cost tens of
    // milliseconds; fewer rounds keep the sanitizer run short.
    const int kills = 100;
#else
    const int kills = 300;
#endif
    for (int round = 0; round < kills; ++round) {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::close(fds[0]);
            saveForever(target, a, b, fds[1]);
        }
        ::close(fds[1]);
        // Once the child has finished its first save it is in its loop; the
        // kill then falls anywhere in one of the next saves.
        char first = 0;
        QCOMPARE(::read(fds[0], &first, 1), ssize_t(1));
        ::usleep(useconds_t(rng.bounded(0, 2 * saveUs)));
        ::kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        completed += 1 + drain(fds[0]);
        ::close(fds[0]);

        recoverInterruptedSaves(dir);
        const QByteArray now = bytesOf(target);
        VLF::ReadStatus readStatus;
        QVERIFY2(VLF::verify(target, &readStatus),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(readStatus.describe())));
        QVERIFY2(now == aBytes || now == bBytes, qPrintable(QStringLiteral("round %1").arg(round)));
        (now == aBytes ? sawOld : sawNew)++;
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QFileInfo(target).fileName()});
    }
    qInfo("%d kills, %d saves completed between them, old file %d times, new file %d times, "
          "one save about %d us",
          kills, completed, sawOld, sawNew, saveUs);
}

QTEST_GUILESS_MAIN(tst_SafeWrite)
#include "tst_safewrite.moc"
