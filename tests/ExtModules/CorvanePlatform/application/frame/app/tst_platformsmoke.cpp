#include "TestDeviceRoot.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

// The platform program as a whole: started offscreen on a device root with a
// mounted stick, it paints its main window, answers SIGUSR1 with a
// screenshot on the stick and ends through its normal shutdown.
class TstPlatformSmoke : public QObject
{
    Q_OBJECT

    static void prepare(const TestDeviceRoot &root)
    {
        root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
        root.mkdir(QStringLiteral("/sys/bus/usb/drivers/usb-storage/1-1:1.0"));
        root.writeFile(QStringLiteral("/proc/mounts"), "/dev/sda1 /USB vfat rw,noatime 0 0\n");
        root.mkdir(QStringLiteral("/USB"));
        root.writeScript(QStringLiteral("/usr/sbin/fw_printenv"),
                         "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=SMOKE0001 && exit 0\n"
                         "exit 1\n");
    }

private slots:
    void screenshotOnSignalAndCleanExit_data()
    {
        QTest::addColumn<bool>("bySignal"); // SIGTERM, or the --seconds limit
        QTest::newRow("SIGTERM") << true;
        QTest::newRow("--seconds") << false;
    }
    void screenshotOnSignalAndCleanExit()
    {
        QFETCH(bool, bySignal);
        TestDeviceRoot root;
        prepare(root);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DEVICE_ROOT"), root.root());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The limit only ends the run that does not wait for SIGTERM; it is
        // long enough for a slow machine to take the screenshot first.
        program.start(QStringLiteral(CORVANE_PLATFORM_PROGRAM),
                      {QStringLiteral("--seconds"),
                       bySignal ? QStringLiteral("600") : QStringLiteral("3")});
        QVERIFY(program.waitForStarted(30000));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
                (output += program.readAllStandardOutput()).contains("first paint:"), 60000);

        const QString shots = root.path(QStringLiteral("/USB/tqa45/screenshots"));
        if (bySignal) {
            QCOMPARE(::kill(pid_t(program.processId()), SIGUSR1), 0);
            QTRY_COMPARE_WITH_TIMEOUT(
                    QDir(shots)
                            .entryList({QStringLiteral("Screenshot_tqa45_*.png")}, QDir::Files)
                            .size(),
                    1, 60000);
            QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        }
        QVERIFY(program.waitForFinished(120000));
        output += program.readAllStandardOutput();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(output.contains("shutdown:"), output.constData());
        if (!bySignal)
            return;

        const QStringList files =
                QDir(shots).entryList({QStringLiteral("Screenshot_tqa45_*.png")}, QDir::Files);
        const QImage image(QDir(shots).filePath(files.value(0)));
        QCOMPARE(image.size(), QSize(640, 480));
        // Not blank: the top bar and the jog dial draw many colours.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() >= 8, qPrintable(QString::number(colours.size())));
    }
};

QTEST_GUILESS_MAIN(TstPlatformSmoke)
#include "tst_platformsmoke.moc"
