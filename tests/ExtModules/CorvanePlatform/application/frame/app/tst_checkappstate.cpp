#include "CheckAppState.h"
#include "WaitFor.h"

#include "DataModelBase.h"
#include "FrameSettingsStore.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "KeyboardFocus.h"
#include "LogCapture.h"
#include "TestDeviceRoot.h"
#include "TestFrame.h"

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QDialog>
#include <QtTest>

#include <csignal>

namespace {

class MemoryStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &, const QString &) override { return QString(); }
    bool setDefaultValue(const QString &, const QString &, const QString &) override
    {
        return true;
    }
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return false; }
};

// The main window as the checker grabs it: 640 x 480 at (0, 0), filled with
// one colour, recording every message it is asked to raise.
class RecordingFrame : public TestFrame
{
public:
    RecordingFrame()
    {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(200, 30, 40));
        setPalette(palette);
        setAutoFillBackground(true);
    }
    QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                     const QString &key, bool cancelButton,
                                                     bool okButton, QWidget **) override
    {
        messages << QStringLiteral("%1|%2|%3|%4%5")
                            .arg(category)
                            .arg(context, key)
                            .arg(cancelButton ? "cancel" : "")
                            .arg(okButton ? "ok" : "");
        return {};
    }
    QStringList messages;
};

} // namespace

// The checker on a device root whose sysfs and mount table stand for the
// stick, with a registered data model and an injected clock.
class TstCheckAppState : public QObject
{
    Q_OBJECT

    struct Rig
    {
        TestDeviceRoot root;
        MemoryStore store;
        DataModelBase model {&store};
        QDateTime clock {QDate(2026, 5, 4), QTime(10, 15, 20)};

        Rig()
        {
            root.mkdir(QStringLiteral("/USB"));
            root.mkdir(QStringLiteral("/proc"));
            setCoreDataModel(&model);
        }
        ~Rig() { setCoreDataModel(nullptr); }

        void setStick(eUSBState state) const
        {
            const QString device = QStringLiteral("/sys/bus/usb/drivers/usb-storage/1-1:1.0");
            if (state == USB_None)
                QDir(root.path(device)).removeRecursively();
            else
                root.mkdir(device);
            root.writeFile(QStringLiteral("/proc/mounts"),
                           state == USB_Mounted ? "/dev/sda1 /USB vfat rw,noatime 0 0\n"
                                                : "/dev/root / ext3 rw 0 0\n");
        }
        // A checker on the rig's clock, started as the application does.
        std::unique_ptr<CheckAppState> checker(bool clearJobs = true)
        {
            std::unique_ptr<CheckAppState> c(new CheckAppState);
            c->setClock([this]() { return clock; });
            if (clearJobs) {
                c->clearLogExportDone();
                c->clearConfigImportDone();
            }
            return c;
        }
        void putBackup() const
        {
            root.writeFile(QStringLiteral("/USB/tqa45/updates/TQA45_backup.cfg.xml"), "<config/>");
        }
    };

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
        qRegisterMetaType<eUSBState>();
    }

    void pollFollowsTheStick()
    {
        Rig rig;
        rig.setStick(USB_None);
        auto checker = rig.checker();
        checker->setPollInterval(20);
        checker->setEnabled(true);
        QSignalSpy changes(&rig.model, &DataModelBase::USBStateChanged);
        rig.setStick(USB_Mounted);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model.getUSBState(), USB_Mounted, 10000);
        rig.setStick(USB_NotMounted);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model.getUSBState(), USB_NotMounted, 10000);
        rig.setStick(USB_None);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model.getUSBState(), USB_None, 10000);
        // An unchanged state announces nothing.
        checker->updateUSBState();
        checker->updateUSBState();
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes.at(0).at(1).value<eUSBState>(), USB_Mounted);
        QCOMPARE(changes.at(2).at(0).value<eUSBState>(), USB_NotMounted);
    }

    void disabledCheckerReportsNoStick()
    {
        Rig rig;
        rig.setStick(USB_Mounted);
        auto checker = rig.checker();
        QCOMPARE(rig.model.getUSBState(), USB_None);
        checker->setEnabled(true);
        QCOMPARE(rig.model.getUSBState(), USB_Mounted);
        checker->setEnabled(false);
        QCOMPARE(rig.model.getUSBState(), USB_None);
        // Polls while disabled leave it so.
        checker->setPollInterval(10);
        WaitFor::pass(100);
        QCOMPARE(rig.model.getUSBState(), USB_None);
        checker->setEnabled(true);
        QCOMPARE(rig.model.getUSBState(), USB_Mounted);
    }

    // Each start-up job at most once, and only for a stick mounted within
    // the first five seconds after the start-up armed the jobs, however long
    // the start-up took since the checker was made.
    void startWindowJobs_data()
    {
        QTest::addColumn<int>("mountAfter"); // seconds after the arming; -1: never mounted
        QTest::addColumn<QString>("backup"); // "file", "dir" or ""
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("startUp"); // seconds from the checker to the arming
        QTest::addColumn<int>("exports");
        QTest::addColumn<int>("imports");
        QTest::newRow("at once with backup") << 0 << "file" << true << 0 << 1 << 1;
        QTest::newRow("at once without backup") << 0 << "" << true << 0 << 1 << 0;
        QTest::newRow("backup is a directory") << 0 << "dir" << true << 0 << 1 << 0;
        QTest::newRow("at 5 s") << 5 << "file" << true << 0 << 1 << 1;
        QTest::newRow("at 6 s") << 6 << "file" << true << 0 << 0 << 0;
        QTest::newRow("never") << -1 << "file" << true << 0 << 0 << 0;
        QTest::newRow("jobs not re-armed") << 0 << "file" << false << 0 << 0 << 0;
        QTest::newRow("slow start-up, stick in from the start")
                << 0 << "file" << true << 10 << 1 << 1;
        QTest::newRow("slow start-up, stick 6 s after it") << 6 << "file" << true << 10 << 0 << 0;
    }
    void startWindowJobs()
    {
        QFETCH(int, mountAfter);
        QFETCH(QString, backup);
        QFETCH(bool, cleared);
        QFETCH(int, startUp);
        QFETCH(int, exports);
        QFETCH(int, imports);
        Rig rig;
        if (backup == QLatin1String("file"))
            rig.putBackup();
        else if (backup == QLatin1String("dir"))
            rig.root.mkdir(QStringLiteral("/USB/tqa45/updates/TQA45_backup.cfg.xml"));
        rig.setStick(mountAfter == 0 ? USB_Mounted : USB_NotMounted);
        auto checker = rig.checker(false);
        QSignalSpy exported(checker.get(), &CheckAppState::exportLogFiles);
        QSignalSpy imported(checker.get(), &CheckAppState::importConfig);
        checker->setEnabled(true);
        // The polls while the application still starts up run no job.
        for (int second = 0; second <= startUp; ++second) {
            rig.clock = rig.clock.addSecs(second ? 1 : 0);
            checker->updateUSBState();
        }
        if (cleared) {
            checker->clearLogExportDone();
            checker->clearConfigImportDone();
        }
        const QDateTime start = rig.clock;
        for (int second = 0; second <= 8; ++second) {
            rig.clock = start.addSecs(second);
            if (second == mountAfter)
                rig.setStick(USB_Mounted);
            checker->updateUSBState();
        }
        // A backup put there later is not taken either.
        rig.putBackup();
        checker->updateUSBState();

        QCOMPARE(exported.size(), exports);
        if (exports)
            QCOMPARE(exported.at(0).at(0).toBool(), false);
        QCOMPARE(imported.size(), imports);
        if (imports) {
            QCOMPARE(imported.at(0).at(0).toString(), QStringLiteral("TQA45_backup.cfg.xml"));
            QCOMPARE(imported.at(0).at(1).toBool(), true);
        }
    }

    // Held until the screen is up (the application's first Idle paint), the
    // export of a stick seen in the start window runs once, after it, even
    // when the screen comes up after the window; a stick pulled meanwhile
    // gets none, and a stick that came late none either. While a dialog
    // that waits for the operator is open (the phase selection of the mode
    // restored at the start) it waits too, and runs at the first poll that
    // finds the screen free; a notice (a start-up message) holds it not.
    void exportWaitsForTheScreen_data()
    {
        QTest::addColumn<int>("mountAt"); // seconds after the arming
        QTest::addColumn<int>("screenUpAt");
        QTest::addColumn<int>("pullAt");      // -1: stays in
        QTest::addColumn<int>("dialogUntil"); // a modal window open from 0 s; -1: none
        QTest::addColumn<bool>("notice");     // the window is a notice
        QTest::addColumn<int>("exports");
        QTest::newRow("screen up at 2 s") << 0 << 2 << -1 << -1 << false << 1;
        QTest::newRow("screen up after the start window") << 0 << 9 << -1 << -1 << false << 1;
        QTest::newRow("stick pulled before the screen is up") << 0 << 3 << 2 << -1 << false << 0;
        QTest::newRow("stick after the start window") << 7 << 1 << -1 << -1 << false << 0;
        QTest::newRow("a dialog open until 4 s") << 0 << 2 << -1 << 4 << false << 1;
        QTest::newRow("a dialog open past the start window") << 0 << 1 << -1 << 10 << false << 1;
        QTest::newRow("stick pulled while a dialog is open") << 0 << 1 << 3 << 5 << false << 0;
        QTest::newRow("a notice open") << 0 << 2 << -1 << 4 << true << 1;
    }
    void exportWaitsForTheScreen()
    {
        QFETCH(int, mountAt);
        QFETCH(int, screenUpAt);
        QFETCH(int, pullAt);
        QFETCH(int, dialogUntil);
        QFETCH(bool, notice);
        QFETCH(int, exports);
        Rig rig;
        rig.setStick(mountAt == 0 ? USB_Mounted : USB_NotMounted);
        QDialog dialog;
        dialog.setModal(true);
        if (notice)
            KeyboardFocus::setNotice(&dialog);
        if (dialogUntil >= 0)
            dialog.show();
        int exportedAt = -1;
        auto checker = rig.checker(false);
        checker->holdStartExportUntilScreenUp();
        QSignalSpy exported(checker.get(), &CheckAppState::exportLogFiles);
        checker->setEnabled(true);
        checker->clearLogExportDone();
        const QDateTime start = rig.clock;
        for (int second = 0; second <= 12; ++second) {
            rig.clock = start.addSecs(second);
            if (second == mountAt)
                rig.setStick(USB_Mounted);
            if (second == pullAt)
                rig.setStick(USB_None);
            if (second == dialogUntil)
                dialog.hide();
            if (second == screenUpAt) {
                QCOMPARE(exported.size(), 0);
                checker->setScreenUp();
                QCoreApplication::processEvents();
            }
            checker->updateUSBState();
            if (exportedAt < 0 && !exported.isEmpty())
                exportedAt = second;
        }
        QCOMPARE(exported.size(), exports);
        // At the first poll with the screen up and no dialog that waits.
        if (exports)
            QCOMPARE(exportedAt, qMax(screenUpAt, notice ? -1 : dialogUntil));
        QVERIFY(!checker->isStartExportPending());
    }

    // A backup still on the stick once the start window is over was not
    // restored (the stick came late, or its import failed): the service log
    // says so once. One written to the mounted stick later in the run (an
    // update saves the configuration there) is this run's own: no row. Nor
    // is one restored that the stick kept (the restore says what came of it).
    void unrestoredBackupReported_data()
    {
        QTest::addColumn<int>("mountAfter");
        QTest::addColumn<int>("backupAt");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("rows");
        QTest::newRow("import handed on, file left") << 0 << 0 << false << 1;
        QTest::newRow("stick mounted after the window") << 6 << 0 << false << 1;
        QTest::newRow("backup written after the window") << 0 << 7 << false << 0;
        QTest::newRow("restored, the stick kept it") << 0 << 0 << true << 0;
    }
    void unrestoredBackupReported()
    {
        QFETCH(int, mountAfter);
        QFETCH(int, backupAt);
        QFETCH(bool, taken);
        QFETCH(int, rows);
        LogCapture::instance().clear();
        Rig rig;
        if (backupAt == 0)
            rig.putBackup();
        if (taken) {
            rig.root.mkdir(QStringLiteral("/appdata/config"));
            QVERIFY(GlobalFuncs::markConfigBackupTaken("<config/>"));
        }
        rig.setStick(USB_NotMounted);
        auto checker = rig.checker();
        checker->setEnabled(true);
        const QDateTime start = rig.clock;
        const QString row = QStringLiteral("Configuration backup "
                                           "/USB/tqa45/updates/TQA45_backup.cfg.xml on the USB "
                                           "stick was not restored at the start");
        for (int second = 0; second <= 9; ++second) {
            rig.clock = start.addSecs(second);
            if (second == mountAfter)
                rig.setStick(USB_Mounted);
            if (second == backupAt && backupAt > 0)
                rig.putBackup();
            checker->updateUSBState();
            if (second <= CheckAppState::StartWindowSeconds)
                QCOMPARE(LogCapture::instance().serviceCount(row), 0);
        }
        QCOMPARE(LogCapture::instance().serviceCount(row), rows);
    }

    void screenshotLandsOnTheStick()
    {
        Rig rig;
        rig.setStick(USB_Mounted);
        RecordingFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto checker = rig.checker();
        const QString written = checker->takeScreenshot();
        const QString expected =
                rig.root.path(QStringLiteral("/USB/tqa45/screenshots/Screenshot_tqa45_101520.png"));
        QCOMPARE(written, expected);
        const QImage image(expected);
        QCOMPARE(image.size(), QSize(640, 480));
        QCOMPARE(QColor(image.pixel(320, 240)), QColor(200, 30, 40));
        // The notice names the board's path, without a desktop run's root.
        QCOMPARE(frame.messages, QStringList {QStringLiteral(
                                         "4||Screenshot has been saved to "
                                         "/USB/tqa45/screenshots/Screenshot_tqa45_101520.png|ok")});

        // The same second gives the same name: the second one replaces the first.
        frame.setPalette(QPalette(QColor(10, 120, 30)));
        frame.repaint();
        QCOMPARE(checker->takeScreenshot(), expected);
        QCOMPARE(QColor(QImage(expected).pixel(10, 10)), QColor(10, 120, 30));
        QCOMPARE(QDir(rig.root.path(QStringLiteral("/USB/tqa45/screenshots")))
                         .entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("Screenshot_tqa45_101520.png")});
    }

    // No stick, a stick that is only present, or a screenshots folder that
    // cannot be made: the error text, nothing written under the mount point.
    void screenshotFailures_data()
    {
        QTest::addColumn<int>("stick");
        QTest::addColumn<bool>("fileInTheWay");
        QTest::newRow("no stick") << int(USB_None) << false;
        QTest::newRow("not mounted") << int(USB_NotMounted) << false;
        QTest::newRow("folder blocked") << int(USB_Mounted) << true;
    }
    void screenshotFailures()
    {
        QFETCH(int, stick);
        QFETCH(bool, fileInTheWay);
        Rig rig;
        rig.setStick(eUSBState(stick));
        if (fileInTheWay)
            rig.root.writeFile(QStringLiteral("/USB/tqa45/screenshots"), "a file");
        RecordingFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto checker = rig.checker();
        QSignalSpy finished(checker.get(), &CheckAppState::screenshotFinished);
        QCOMPARE(checker->takeScreenshot(), QString());
        const QString name = QStringLiteral("/USB/tqa45/screenshots/Screenshot_tqa45_101520.png");
        QCOMPARE(frame.messages,
                 QStringList {QStringLiteral("2||Error: Unable to save screenshot under %1|ok")
                                      .arg(name)});
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        const QStringList underMountPoint =
                QDir(rig.root.path(QStringLiteral("/USB")))
                        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QCOMPARE(underMountPoint,
                 fileInTheWay ? QStringList {QStringLiteral("tqa45")} : QStringList());
    }

    // Every SIGUSR1 is one screenshot, taken by the event loop; signals while
    // no checker exists are dropped.
    void sigusr1TakesOneScreenshotPerRequest()
    {
        Rig rig;
        rig.setStick(USB_Mounted);
        RecordingFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        {
            auto first = rig.checker();
        }
        // The handler stays installed: with no checker the request is dropped.
        ::raise(SIGUSR1);
        auto checker = rig.checker();
        QSignalSpy finished(checker.get(), &CheckAppState::screenshotFinished);
        ::raise(SIGUSR1);
        ::raise(SIGUSR1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        WaitFor::pass(200);
        QCOMPARE(finished.size(), 2);
        QVERIFY(QFile::exists(finished.at(0).at(0).toString()));
    }
};

QTEST_MAIN(TstCheckAppState)
#include "tst_checkappstate.moc"
