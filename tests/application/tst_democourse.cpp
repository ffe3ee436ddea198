// A demonstration course on the whole device application, offscreen and
// driven by events only: the operating mode (a sheath test, which opens no
// phase selection) set through the data model, the
// start through the action handler; the emulator plays the HV unit with a
// fast tick (each tick still counts 100 ms of test time). The course ends
// with samples in the captured record, a result file on the memory card and
// a row in the history.
//
// The application is the QApplication: this program has its own main.

#include "ActionHandler.h"
#include "Application.h"
#include "DataModell.h"
#include "DataModellResultModel.h"
#include "GlobalFuncs.h"
#include "DBBase.h"
#include "GlobalInstances.h"
#include "Logging.h"
#include "LoggingData.h"
#include "StopRequest.h"
#include "TTestChart.h"
#include "TestDeviceRoot.h"
#include "UpdatePackage.h"
#include "VLF.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QDirIterator>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

constexpr int kWaitMs = 60000;

Application *s_app = nullptr;
QList<eAppState> s_states; // every state the application was told, in order
QStringList s_dialogs;     // the modal dialogs seen, by class

QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TstDemoCourse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QTRY_COMPARE_WITH_TIMEOUT(int(s_app->appState()), int(eAppState::Idle), kWaitMs);
    }

    void courseByEvents()
    {
        DataModell *model = s_app->dataModel();
        const QString card = GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
        const QStringList filesBefore = filesBelow(card);

        // The operator's choices, as the menus hand them to the data model.
        QMetaObject::invokeMethod(model, [model] {
            model->changeOperatingMode(OperatingModes::OM_SheathTest);
            model->setTestTime(1);
        });
        QTRY_COMPARE_WITH_TIMEOUT(int(model->getOperatingMode()),
                                  int(OperatingModes::OM_SheathTest), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(model->settingsView()->getTestTimeMinutes()), 1, kWaitMs);

        s_states.clear();
        s_app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                   QStringLiteral("StartMode"));
        QTRY_VERIFY2_WITH_TIMEOUT(s_states.contains(eAppState::TestFinished),
                                  qPrintable(s_dialogs.join(QLatin1Char(','))), kWaitMs);
        QVERIFY(s_states.contains(eAppState::TestRunning));
        QCOMPARE(model->getTestResult(), 1); // finished successfully

        // One minute of samples in the data model and in the captured record.
        QVERIFY(model->getTestData()->getMeasurementValues().size() >= 600);
        QTRY_VERIFY_WITH_TIMEOUT(s_app->testChart()->testData().measureTable.size() >= 600,
                                 kWaitMs);

        // The result file on the card.
        QStringList added;
        QTRY_VERIFY_WITH_TIMEOUT(!(added = filesBelow(card)).isEmpty() && added != filesBefore,
                                 kWaitMs);
        for (const QString &file : filesBefore)
            added.removeAll(file);
        QVERIFY(!added.isEmpty());

        // The history lists it.
        s_app->testChart()->updateHistoryData();
        auto *rows = static_cast<DataModellResultModel *>(s_app->resultStoreModel());
        QTRY_VERIFY_WITH_TIMEOUT(!rows->historyRows().isEmpty(), kWaitMs);
        // ... and so does the history menu's table on the main screen.
        QAbstractItemModel *menu = model->getHistoryModel();
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->rowCount() > 0, kWaitMs);

        // Closing the result returns to Idle, with no thread left waiting.
        emit s_app->sendAppEvent(eAppEvent::TestResultConfirmed);
        QTRY_COMPARE_WITH_TIMEOUT(int(s_app->appState()), int(eAppState::Idle), kWaitMs);
    }

    // The program ended during a test, as SIGTERM ends it (the stop thread's
    // actions at once, then the shutdown after the event loop): the log
    // tells one end, its real cause, once. Runs last: the device is shut
    // down afterwards.
    void programEndDuringATestLogsOneEnd()
    {
        DataModell *model = s_app->dataModel();
        s_states.clear();
        s_app->deviceActionHandler()->handleAction(QStringLiteral("/Main/"),
                                                   QStringLiteral("StartMode"));
        QTRY_VERIFY_WITH_TIMEOUT(s_states.contains(eAppState::TestRunning), kWaitMs);
        StopRequest::prepare();
        StopRequest::wake();
        QTRY_COMPARE_WITH_TIMEOUT(model->getTestResult(), 2, kWaitMs); // cancelled
        s_app->endRun(0);
        // Every row logged so far is in the message log once a marker
        // logged now is.
        const QByteArray marker = "end of the course's log";
        logRecord(LL_Warning, "WARN", QString::fromLatin1(marker), -1, "TstDemoCourse",
                  "programEndDuringATestLogsOneEnd");
        QByteArray rows;
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    rows.clear();
                    getDBBase()->exportMessageLog(rows);
                    return rows.contains(marker);
                }(),
                kWaitMs);
        const QByteArray end = "Test ended by the program's shutdown";
        QVERIFY2(rows.count(end) == 1, rows.right(3000).constData());
        QVERIFY2(!rows.contains("cancelled by the operator") && !rows.contains("TestCancelledByOp"),
                 rows.right(3000).constData());
    }
};

int main(int argc, char **argv)
{
    TestDeviceRoot root;
    root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
    root.writeScript(
            QStringLiteral("/usr/sbin/fw_printenv"),
            "#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=DEMO0001 && exit 0\nexit 1\n");
    root.mkdir(QStringLiteral("/mnt/mmc"));
    root.writeFile(QStringLiteral("/proc/mounts"), "/dev/mmcblk0p1 /mnt/mmc vfat rw,noatime 0 0\n");
    if (!isEmulation()) {
        std::fprintf(stderr, "FAIL: built without the emulator\n");
        return 1;
    }
    int failures = 0;
    {
        Application::Options options;
        Emulator::Timing timing;
        timing.tickMs = 2;
        timing.generatorsStartMs = 50;
        timing.loadDetectionMs = 50;
        timing.softStopMs = 50;
        options.emulatorTiming = timing;
        NRPServer::Options remote;
        remote.listenDelayMs = 0;
        options.remote = remote;
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application app(argc, argv, options);
        s_app = &app;
        QObject::connect(&app, &Application::postAppStateChanged, &app,
                         [](eAppState, eAppState now) { s_states << now; });

        // A sheath test opens no phase selection; any modal dialog that
        // shows is named when the course does not end.
        QTimer dialogWatch;
        QObject::connect(&dialogWatch, &QTimer::timeout, [] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && !s_dialogs.contains(QString::fromLatin1(modal->metaObject()->className())))
                s_dialogs << QString::fromLatin1(modal->metaObject()->className());
        });
        dialogWatch.start(200);
        TstDemoCourse checks;
        QStringList args {QString::fromLocal8Bit(argv[0])};
        failures = QTest::qExec(&checks, args);
    }
    releaseDatabase();
    return failures;
}

#include "tst_democourse.moc"
