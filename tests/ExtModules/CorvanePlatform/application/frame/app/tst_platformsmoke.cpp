#include "TestDeviceRoot.h"
#include "TranslationDamages.h"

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

    // The language file that a package or a stick put in place, damaged in
    // each way a hostile or broken file can be: the start refuses it, runs
    // in the built-in language and paints.
    void damagedTranslationStillPaints_data()
    {
        QTest::addColumn<QByteArray>("content");
        QFile file(QStringLiteral(DEVICE_QM));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto damages =
                TranslationDamages::make(file.readAll(), QStringLiteral("tqa45-English"));
        for (const auto &damage : damages)
            QTest::newRow(qPrintable(damage.first)) << damage.second;
    }
    void damagedTranslationStillPaints()
    {
        QFETCH(QByteArray, content);
        TestDeviceRoot root;
        prepare(root);
        QVERIFY(root.writeFile(
                QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-English.qm"), content));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DEVICE_ROOT"), root.root());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(CORVANE_PLATFORM_PROGRAM),
                      {QStringLiteral("--seconds"), QStringLiteral("600")});
        QVERIFY(program.waitForStarted(30000));
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT(
                (output += program.readAllStandardOutput()).contains("first paint:") ||
                        program.state() == QProcess::NotRunning,
                "the program paints or ends", 60000);
        QVERIFY2(output.contains("first paint:"), output.constData());
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The start reached its first paint: no failed start is left behind.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root.path(
                                         QStringLiteral("/appdata/config/language-start.pending"))),
                                 10000);
    }
};

QTEST_GUILESS_MAIN(TstPlatformSmoke)
#include "tst_platformsmoke.moc"
