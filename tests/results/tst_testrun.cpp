// A test course against the simulated unit with the real result store and the
// device database: what the operator finds in the history and on the stick.

#include "DB.h"
#include "DBTanDeltaStore.h"
#include "DataModellResultModel.h"
#include "DatabaseSettings.h"
#include "IResultStore.h"
#include "LogCapture.h"
#include "TTestChart.h"
#include "TestSequenceRig.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <memory>

using namespace TestControl;

namespace {

constexpr int kWaitMs = 60000;

// The result store asks nothing of the operator in a test course.
class QuietGui : public IResultStoreGui
{
public:
    void showMessageDlg(int, const QList<TransObject> &, bool, bool, QWidget **) override { }
    void showProgressDlg(const QString &, int, int, int, int, QWidget **) override { }
    void incrementProgress(QWidget *) override { }
    void closeDialog(QWidget *, int) override { }
};

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rig with the real result store over the data model and the device
// database's tan-delta tables, a memory card mounted.
struct StoreRig
{
    explicit StoreRig(int mode)
        : rig(mode, [this](DataModell *dm) {
            results = std::make_unique<DataModellResultModel>(dm);
            chart = std::make_unique<TTestChart>(results.get(), &gui);
            chart->setFileTiming(TestChart::FileTiming::none());
            return chart.get();
        })
    {
        rig.root.mkdir(QStringLiteral("/appdata"));
        rig.root.writeFile(QStringLiteral("/proc/mounts"),
                           "/dev/root / ext4 rw 0 0\n/dev/mmcblk0p1 /mnt/mmc vfat rw 0 0\n");
        QDir().mkpath(GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements));
        db = std::make_unique<DB>(DatabaseSettings::factoryDefaults());
        tanDelta = std::make_unique<DBTanDeltaStore>(db.get());
        rig.model->tanDeltaPhases()->setTanDeltaStore(tanDelta.get());
    }
    ~StoreRig() { rig.model->tanDeltaPhases()->setTanDeltaStore(nullptr); }

    QString historyFile() const
    {
        const TestChart::FileLocation where = rig.model->getTestData()->getHistoryFileLocation();
        return where.second + QLatin1Char('/') + where.first;
    }

    QuietGui gui;
    std::unique_ptr<DataModellResultModel> results;
    std::unique_ptr<TTestChart> chart;
    std::unique_ptr<DB> db;
    std::unique_ptr<DBTanDeltaStore> tanDelta;
    SequenceRig rig; // last: stopped before the store goes
};

} // namespace

class TestTestRun : public QObject
{
    Q_OBJECT

    void bringUp(SequenceRig &rig)
    {
        QVERIFY(rig.started);
        rig.model->setSafetyCircuitState(SequenceRig::AllClosed);
        rig.send(eAppEvent::MainsOn);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::Idle, kWaitMs);
    }

    // A start right after the last test's stop (the next phase of a step
    // test) is refused until the link has confirmed the unit's HV off.
    void startAndSwitchOn(SequenceRig &rig)
    {
        QTRY_VERIFY_WITH_TIMEOUT(rig.model->hvUnitStateHolder()->getHVUnitState().hvOffConfirmed,
                                 kWaitMs);
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::WaitHVOn, kWaitMs);
        rig.unit.releaseHVOn();
    }

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
    }

    void vlfTestIntoHistoryAndOntoStick()
    {
        StoreRig s(OperatingModes::OM_VlfWavor);
        SequenceRig &rig = s.rig;
        rig.unit.setTimeScale(600);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(0);
        startAndSwitchOn(rig);
        QTRY_VERIFY_WITH_TIMEOUT(dm->getAppState() == eAppState::TestRunning &&
                                         dm->getTestData()->getPeriodicMeasurementValues().size() >=
                                                 2,
                                 kWaitMs);
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QCOMPARE(rig.historyFailures.load(), 0);

        // In the day folder of the test, read back as captured.
        const TestChart::FileLocation where = dm->getTestData()->getHistoryFileLocation();
        QCOMPARE(
                where.second,
                GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements) + QLatin1Char('/') +
                        dm->getTestData()->getTestDateTime(0).toString(QStringLiteral("yyyyMMdd")));
        TestChart::VLF::TestData back;
        QVERIFY(TestChart::readFile(s.historyFile(), &back, TestChart::FileTiming::none()));
        QCOMPARE(back, s.chart->testData());
        QVERIFY(back.info(0, 12) == QStringLiteral("21"));
        // The capture takes the samples without their time stamps; the file
        // holds every sample the model kept, in order, as its table's fields.
        const QVector<stMeasurementValues> samples = dm->getTestData()->getMeasurementValues();
        QVERIFY(samples.size() >= 2);
        QCOMPARE(back.measureTable.size(), samples.size());
        for (int i = 0; i < samples.size(); ++i) {
            const TestChart::VLF::stMeasureEntry &entry = back.measureTable.at(i);
            QCOMPARE(entry.capture, 1);
            QCOMPARE(entry.time, int(samples.at(i).elapsedTime));
            QCOMPARE(entry.voltage, samples.at(i).voltage);
            QCOMPARE(entry.current, int(quint32(quint64(samples.at(i).current))));
        }

        // The newest row of its day.
        s.chart->updateHistoryData(where.second);
        const QList<TestChart::HistoryEntry> rows = s.results->historyRows();
        QVERIFY(rows.size() >= 2);
        QCOMPARE(rows.at(1).name, where.first);

        // A stick: the same bytes land on it.
        QVERIFY(rig.root.writeFile(QStringLiteral("/proc/mounts"),
                                   rig.root.readFile(QStringLiteral("/proc/mounts")) +
                                           "/dev/sda1 /USB vfat rw 0 0\n"));
        dm->setUSBState(USB_Mounted);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestDataTransferred, kWaitMs);
        QCOMPARE(rig.exportFailures.load(), 0);
        const TestChart::FileLocation onStick = dm->getTestData()->getExportFileLocation();
        QVERIFY(!onStick.first.isEmpty());
        QCOMPARE(bytesOf(onStick.second + QLatin1Char('/') + onStick.first),
                 bytesOf(s.historyFile()));
    }

    void stepTestIntoOneFile()
    {
        StoreRig s(OperatingModes::OM_TanDeltaStepTest);
        SequenceRig &rig = s.rig;
        rig.unit.setTimeScale(15);
        rig.unit.setTanDelta(4000);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(60);
        dm->setPhases(7);
        dm->editSettings().voltageSteps(3).apply();
        dm->editSettings().valuesPerVoltageStep(2).apply();
        dm->editSettings().frequency(0).apply();

        QStringList files;
        for (int phase = 0; phase < 3; ++phase) {
            if (phase > 0) {
                QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitForPhaseConnect,
                                          kWaitMs);
            }
            startAndSwitchOn(rig);
            QTRY_COMPARE_WITH_TIMEOUT(rig.timesEntered(eAppState::TestFinished), phase + 1,
                                      kWaitMs * 2);
            QCOMPARE(dm->getTestResult(), 1);
            files << s.historyFile();
            // The device database holds the phase's levels.
            QTRY_COMPARE_WITH_TIMEOUT(s.db->getTanDeltaSummary(phase).size(), 3, kWaitMs);
        }
        QCOMPARE(rig.historyFailures.load(), 0);
        // Every phase went into the same file, which now holds three captures.
        QCOMPARE(files.filter(files.first()).size(), 3);
        QCOMPARE(QDir(dm->getTestData()->getHistoryFileLocation().second)
                         .entryList(QDir::Files)
                         .size(),
                 1);
        TestChart::VLF::TestData stored;
        QVERIFY(TestChart::readFile(files.first(), &stored, TestChart::FileTiming::none()));
        QCOMPARE(stored.info(0, 11), QStringLiteral("3"));
        QCOMPARE(stored, s.chart->testData());
    }
};

QTEST_GUILESS_MAIN(TestTestRun)
#include "tst_testrun.moc"
