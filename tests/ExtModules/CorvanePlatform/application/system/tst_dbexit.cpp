// A program that leaves main while a thread of its own still holds a
// database connection, and whose database is never released: the thread
// ends with the process' statics, after the SQL layer's own globals. Its
// connection must not be closed then (the program crashed at its exit).
//
// The program runs in a child process of this test ("--late-thread").

#include "DBBase.h"
#include "GlobalInstances.h"
#include "TestDeviceRoot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QThread>
#include <QtTest>

namespace {

// Built before the SQL layer's globals, so it goes after them at the exit.
struct LateThread
{
    QThread thread;
    QObject context; // lives in the thread
    ~LateThread()
    {
        thread.quit();
        thread.wait();
    }
};

LateThread &lateThread()
{
    static LateThread late;
    return late;
}

int runLateThread(int argc, char **argv)
{
    LateThread &late = lateThread();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    // Never deleted, as by a program that leaves main early.
    auto *db = new DBBase;
    setDBBase(db);
    late.thread.setObjectName(QStringLiteral("LateThread"));
    late.context.moveToThread(&late.thread);
    late.thread.start();
    bool stored = false;
    QMetaObject::invokeMethod(
            &late.context,
            [db, &stored] {
                stored = db->addServiceLogEntry(QDateTime::currentDateTime(),
                                                QStringLiteral("written by a late thread"));
            },
            Qt::BlockingQueuedConnection);
    return stored && db->connectionNames().size() == 2 ? 0 : 3;
}

} // namespace

class TestDBExit : public QObject
{
    Q_OBJECT

private slots:
    void threadEndingAfterTheSqlLayerLeavesItsConnection()
    {
        TestDeviceRoot root;
        QVERIFY(root.mkdir(QStringLiteral("/appdata")));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DEVICE_ROOT"), root.root());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--late-thread")});
        QVERIFY(child.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, output.constData());
        QVERIFY2(child.exitCode() == 0, output.constData());
        QVERIFY2(!output.contains("Sanitizer"), output.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--late-thread") == 0)
        return runLateThread(argc, argv);
    QCoreApplication app(argc, argv);
    TestDBExit checks;
    return QTest::qExec(&checks, argc, argv);
}

#include "tst_dbexit.moc"
