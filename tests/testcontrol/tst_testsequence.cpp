// The test sequence end to end: the real link against the simulated unit, the
// data model and its state machine, the sequence in its own thread. The unit's
// test time runs faster so that a whole test takes seconds; every waiting is
// for an observable state, never for a time.

#include "CableDischarge.h"
#include "AtomicFile.h"
#include "HVLinkResultText.h"
#include "LogCapture.h"
#include "NumberHelpers.h"
#include "Statistics_TQA45.h"
#include "FrameSettingsStore.h"
#include "TestRecordKeeper.h"
#include "TestSequenceRig.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest/QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace TestControl;


namespace {

constexpr int kWaitMs = 60000;

// Whether `wanted` occurs in `letters` in this order (other letters between).
bool inOrder(const QString &letters, const QString &wanted)
{
    int at = 0;
    for (const QChar c : wanted) {
        at = letters.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// Whether a frame that began at or after `sinceMs` has reached the unit
// whole: whatever a frame begun before had on its way (a flaw decided at its
// start) is over by then.
bool frameThroughSince(const HVUnitSimulator &unit, qint64 sinceMs)
{
    const qint64 begun = unit.firstFrameStartSince(sinceMs);
    return begun >= 0 && !unit.heardFramesSince(begun).isEmpty();
}

enum class Failure {
    UnitNotReady,
    StateWordUnanswered,
    LoadDetectionFailed,
    LoadDetectionWithoutFlag,
    CapacitanceTooSmall,
    CancelBeforeHVOnKey,
    CancelWhileHVComesOn,
    OperatorCancel,
    SafetyCancel,
    Breakdown,
    BreakdownFaultUnreadable,
    ValuesUnansweredFromTheStart,
    ValuesUnanswered,
    PeriodicValuesUnanswered,
    LinkLost,
    UnitRebooted
};

// How the load detection's end reaches the device.
enum class Ending {
    // Shorter than the time between two polls: no word shows it running.
    BetweenPolls,
    // The test sequence's poll right after the arming reads it running and is
    // held before it publishes that word, while the link's own poll reads
    // the end.
    OlderWordHeld
};

} // namespace

Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(HVUnitSimulator::LoadOutcome)

class TestTestSequence : public QObject
{
    Q_OBJECT

    // Mains on, the unit identified, the data model in Idle.
    void bringUp(SequenceRig &rig, int safetyElements = SequenceRig::AllClosed)
    {
        QVERIFY(rig.started);
        QVERIFY(rig.bringUp(safetyElements));
    }

    // Starts a test, once the device is ready for it (a start right after
    // the last test's stop is refused until the link has confirmed the
    // unit's HV off and the cable was read discharged), and lets the unit
    // switch its HV on once the course waits for it.
    void startAndSwitchOn(SequenceRig &rig)
    {
        DataModell *dm = rig.model;
        QTRY_VERIFY2_WITH_TIMEOUT(
                dm->testBeginRefusal(dm->getAppState()) == StartRefusal::None,
                qPrintable(startRefusalText(dm->testBeginRefusal(dm->getAppState()))), kWaitMs);
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::WaitHVOn, kWaitMs);
        rig.unit.releaseHVOn();
    }

    void runUntilSampled(SequenceRig &rig)
    {
        startAndSwitchOn(rig);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(rig.model->getAppState() == eAppState::TestRunning &&
                                         rig.model->getTestData()->hasMeasurementValues(),
                                 kWaitMs);
    }

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
    }
    void init() { LogCapture::instance().clear(); }

    // At start, the mark a power cut left: the test is reported unless its
    // whole file is on the card after all; either way the mark and what a
    // cut-short write of it left go, so it is told once.
    void unstoredTestAtStart_data()
    {
        QTest::addColumn<bool>("fileOnCard");
        QTest::newRow("file on the card") << true;
        QTest::newRow("no file") << false;
    }
    void unstoredTestAtStart()
    {
        QFETCH(bool, fileOnCard);
        const TestDeviceRoot root;
        const QDateTime setup(QDate(2026, 12, 14), QTime(10, 11, 12, 345));
        const QString mark = TestRecordKeeper::markPath();
        QVERIFY(QDir().mkpath(QFileInfo(mark).absolutePath()));
        QVERIFY(AtomicFile::write(mark, "2026-12-14T10:11:12.345\n") == AtomicFile::Result::Ok);
        const QString leftover =
                QFileInfo(mark).absolutePath() + QStringLiteral("/.unstored-test.aB3dE9");
        QVERIFY(AtomicFile::write(leftover, "2026-12") == AtomicFile::Result::Ok);
        RecordingResultStore store;
        store.setStoredSetUp(fileOnCard ? setup : setup.addSecs(-60));

        QDateTime time;
        QCOMPARE(TestRecordKeeper::takeUnstoredTest(&store, &time), !fileOnCard);
        QCOMPARE(time, setup);
        QVERIFY(!QFileInfo::exists(mark));
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(!TestRecordKeeper::takeUnstoredTest(&store, &time));
    }

    // The unit restarts after the run command went out but before the run
    // showed: the device falls back to the start. The test measured nothing,
    // its outcome says so, and its mark goes, so that the next start does not
    // report a test lost to a power cut.
    void fallBackBeforeTheRunShowed()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setTimeScale(600);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(0);
        // The folder the device's application data always has.
        const QString mark = TestRecordKeeper::markPath();
        QVERIFY(QDir().mkpath(QFileInfo(mark).absolutePath()));
        rig.unit.setRunStartDelayMs(kWaitMs);
        startAndSwitchOn(rig);
        QTRY_VERIFY_WITH_TIMEOUT(rig.unit.requestCount('r') > 0, kWaitMs);
        QCOMPARE(dm->getAppState(), eAppState::TestReadyToRun);
        QVERIFY(QFileInfo::exists(mark));

        dm->setTestResult(25);
        rig.unit.reboot();
        rig.send(eAppEvent::HVUnitRebootDetected);
        QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::Starting), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getTestStoreOutcome(), int(teststore::NothingMeasured),
                                  kWaitMs);
        QVERIFY(!QFileInfo::exists(mark));
        QVERIFY(!rig.entered(eAppState::TestRunning));
        QVERIFY(!TestRecordKeeper::takeUnstoredTest(nullptr, nullptr));
    }

    // After the stop the voltage at the cable is read for the screen: in the
    // soft stop, then, with the unit's cable still charged, until it reads
    // below 100 V, falling; after that reading nothing more is read. The data
    // model holds the cable charged (what the remote side shows) from the
    // test until that reading, and discharged from it on.
    void cableReadUntilDischarged()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        // A slow ramp: the soft stop ends near 12 kV, which the cable holds.
        rig.unit.setRampMs(2000);
        rig.unit.setDischargeMs(1500);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->editSettings().voltage(20000000).apply();
        QMutex mutex; // guards readings
        QList<long> readings;
        QList<bool> dischargedAt; // the data model's word at each reading
        QObject::connect(
                rig.sequence, &TTestThread::cableVoltageMeasured, rig.sequence,
                [&](long mV) {
                    QMutexLocker lock(&mutex);
                    readings << mV;
                    dischargedAt << dm->isCableDischarged();
                },
                Qt::DirectConnection);
        const auto taken = [&] {
            QMutexLocker lock(&mutex);
            return readings;
        };
        QVERIFY(dm->isCableDischarged());
        runUntilSampled(rig);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(rig.unit.outputVoltage()) > 12000000, kWaitMs);
        QVERIFY(!dm->isCableDischarged());

        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        // Below 100 V as the screen shows it (whole volts, halves up).
        QTRY_VERIFY_WITH_TIMEOUT(!taken().isEmpty() && std::abs(CableDischarge::millivoltsToVolts(
                                                               taken().last())) < 100,
                                 kWaitMs);
        const qint64 discharged = HVUnitSimulator::clockMs();
        const QList<long> seen = taken();
        // Falling from the soft stop's voltage, the cable's charge in between.
        QVERIFY2(std::abs(seen.first()) >= 12000000, qPrintable(QString::number(seen.first())));
        bool charged = false;
        for (int i = 1; i < seen.size(); ++i) {
            QVERIFY2(std::abs(seen.at(i)) <= std::abs(seen.at(i - 1)),
                     qPrintable(QStringLiteral("%1 after %2").arg(seen.at(i)).arg(seen.at(i - 1))));
            charged =
                    charged || (std::abs(seen.at(i)) >= 100000 && std::abs(seen.at(i)) < 12000000);
        }
        QVERIFY(charged);
        {
            QMutexLocker lock(&mutex);
            for (int i = 0; i < seen.size(); ++i)
                QVERIFY2(dischargedAt.at(i) == (i == seen.size() - 1),
                         qPrintable(QStringLiteral("%1 mV read, discharged %2")
                                            .arg(seen.at(i))
                                            .arg(dischargedAt.at(i))));
        }
        QVERIFY(dm->isCableDischarged());

        // Four state-word polls later (a second): no further reading.
        QTRY_VERIFY_WITH_TIMEOUT(
                rig.unit.heardFramesSince(discharged).count(QStringLiteral(">W.")) >= 4, kWaitMs);
        QVERIFY2(!rig.unit.heardFramesSince(discharged).contains(QStringLiteral(">U.")),
                 qPrintable(rig.unit.heardFramesSince(discharged).join(' ')));
        QCOMPARE(taken().size(), seen.size());
    }

    // A reading of the cable after the test that gets no answer leaves what
    // the cable holds unknown, not the device unready for good: it is read
    // again until it is below the threshold, and a test may start then.
    void cableReadAgainAfterALostReading()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setRampMs(2000);
        // A cable that holds its charge well past the way to Idle: the lost
        // reading falls in Idle, where no change of state reads it again.
        rig.unit.setDischargeMs(10000);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->editSettings().voltage(20000000).apply();
        runUntilSampled(rig);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(rig.unit.outputVoltage()) > 12000000, kWaitMs);
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        rig.send(eAppEvent::TestResultConfirmed);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::Idle, kWaitMs);
        QVERIFY(!dm->isCableDischarged());
        const qint64 lost = HVUnitSimulator::clockMs();
        rig.unit.withholdNextReply('U');
        QTRY_VERIFY_WITH_TIMEOUT(dm->isCableDischarged(), 3 * kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(dm->testBeginRefusal(dm->getAppState()) == StartRefusal::None,
                                 kWaitMs);
        const qint64 finished = lost;
        // The withheld reading was asked for and went unanswered, and the
        // cable was read again after it.
        const QStringList heard = rig.unit.heardFramesSince(finished);
        QVERIFY2(heard.count(QStringLiteral(">U.")) >= 2, qPrintable(heard.join(' ')));
    }

    // A VLF test of 60 minutes at 100 mHz from the start to the export.
    void wholeVlfTest()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setTimeScale(200);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(60);
        dm->editSettings().frequency(100).apply();
        QCOMPARE(int(dm->getOperatingMode()), int(OperatingModes::OM_VlfWavor));
        const int from = rig.unit.requests().size();

        startAndSwitchOn(rig);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs * 2);
        QCOMPARE(dm->getTestResult(), 1);

        // Set-up in order, load detection, its values, the preparation at the
        // end of the load detection and again before the run, the run, the
        // soft stop and the stop.
        QCOMPARE(rig.commandLetters(from), QStringLiteral("sxzumftblFCRPufFPufFProsx"));
        QVERIFY(rig.unit.requests().contains(QStringLiteral(">t003C.")));
        QVERIFY(rig.unit.requestCount('U') > 10);

        // The test time is the unit's, and ends it: no stored sample reaches it.
        QCOMPARE(dm->settingsView()->getEffectiveTestTime().milliseconds, qint64(3600000));
        const QVector<stMeasurementValues> samples = dm->getTestData()->getMeasurementValues();
        QVERIFY(!samples.isEmpty());
        QVERIFY(samples.last().elapsedTime < 3600000u);
        // The first two periods of 10 s are not read; the third is read one
        // second after its start at the earliest.
        const QVector<stPeriodicMeasurementValues> periods =
                dm->getTestData()->getPeriodicMeasurementValues();
        QVERIFY(periods.size() >= 3);
        for (const stPeriodicMeasurementValues &p : periods)
            QVERIFY2(p.time > 21000u, qPrintable(QString::number(p.time)));
        QCOMPARE(dm->getCableCapacitance(), 1234);
        QVERIFY(rig.entered(eAppState::TestSoftStop));
        // The end of the time is told once: the soft stop's readings, past
        // the time too, are no further ends that the state machine has no
        // row for.
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance()
                         .lines(QStringLiteral("Statemachine"))
                         .filter(QStringLiteral("Unknown combination: 'TestSoftStop' TestTimeUp"))
                         .join(QLatin1Char('|')),
                 QString());

        QCOMPARE(rig.store.log(), QStringList({QStringLiteral("clear"), QStringLiteral("capture "),
                                               QStringLiteral("save 6")}));
        QCOMPARE(rig.historyFailures.load(), 0);

        // One report of three lines, the statistics of the mode once, the
        // current summary of a VLF test.
        const QStringList report = LogCapture::instance().lines(QStringLiteral("TLog"));
        QCOMPARE(report.filter(QStringLiteral("MEAS TLog::createLogPart1 Part1; ")).size(), 1);
        QCOMPARE(report.filter(QStringLiteral("MEAS TLog::createLogPart2 Part2; ")).size(), 1);
        QCOMPARE(report.filter(QStringLiteral("MEAS TLog::createLogPart3 Part3; ")).size(), 1);
        QCOMPARE(rig.f.statisticsSnapshot().count(qMakePair(
                         Statistics_TQA45::modeCounterId(OperatingModes::OM_VlfWavor), 1)),
                 1);
        QCOMPARE(LogCapture::instance()
                         .lines()
                         .filter(QStringLiteral("average amperage value = "))
                         .size(),
                 1);

        // A stick appears: the test is written to it.
        dm->setUSBState(USB_Mounted);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestDataTransferred, kWaitMs);
        QCOMPARE(rig.store.log().last(), QStringLiteral("save 4"));

        // Leaving the result clears the test and stops the unit once more.
        const int beforeLeaving = rig.unit.requests().size();
        rig.send(eAppEvent::TestResultConfirmed);
        QTRY_COMPARE_WITH_TIMEOUT(rig.commandLetters(beforeLeaving), QStringLiteral("sx"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dm->getTestData()->hasMeasurementValues(), kWaitMs);
    }

    // The unit's output as the device reads and stores it: a DC test drives
    // the cable with the polarity chosen (negative unless changed), a VLF sine
    // test positive with one tan-delta record per period.
    void outputFollowsTheMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("polarity"); // -1: the mode's default
        QTest::addColumn<QString>("modeFrame");
        QTest::addColumn<int>("sign");
        QTest::newRow("DC, default polarity")
                << int(OperatingModes::OM_DC) << -1 << QStringLiteral(">m2D.") << -1;
        QTest::newRow("DC negative")
                << int(OperatingModes::OM_DC) << int(eVoltagePolarity::Negative)
                << QStringLiteral(">m2D.") << -1;
        QTest::newRow("DC positive")
                << int(OperatingModes::OM_DC) << int(eVoltagePolarity::Positive)
                << QStringLiteral(">m2B.") << 1;
        QTest::newRow("VLF sine") << int(OperatingModes::OM_VlfWavor) << -1
                                  << QStringLiteral(">m73.") << 1;
    }

    void outputFollowsTheMode()
    {
        QFETCH(int, mode);
        QFETCH(int, polarity);
        QFETCH(QString, modeFrame);
        QFETCH(int, sign);

        SequenceRig rig(mode);
        rig.unit.setTimeScale(20);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        const bool sine = mode == OperatingModes::OM_VlfWavor;
        dm->setTestTime(sine ? 2 : 1);
        if (sine)
            dm->editSettings().frequency(100).apply();
        if (polarity >= 0)
            dm->editSettings().polarity(static_cast<eVoltagePolarity>(polarity)).apply();

        startAndSwitchOn(rig);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs * 2);
        QCOMPARE(dm->getTestResult(), 1);
        QVERIFY(rig.unit.requests().contains(modeFrame));

        // Every stored live sample on the side of the polarity, current too;
        // once past the ramp at the voltage set.
        const qint64 set = rig.unit.setVoltage();
        QVERIFY(set > 0);
        const QVector<stMeasurementValues> samples = dm->getTestData()->getMeasurementValues();
        QVERIFY(!samples.isEmpty());
        bool reached = false;
        for (const stMeasurementValues &v : samples) {
            QVERIFY2(qint64(v.voltage) * sign >= 0 && qint64(v.current) * sign >= 0,
                     qPrintable(QStringLiteral("%1 mV, %2 nA").arg(v.voltage).arg(v.current)));
            reached = reached || qint64(v.voltage) == sign * set;
        }
        QVERIFY(reached);

        const QVector<stPeriodicMeasurementValues> periods =
                dm->getTestData()->getPeriodicMeasurementValues();
        if (!sine) {
            QVERIFY(periods.isEmpty());
            return;
        }
        // Read from the third period of 10 s on: RMS voltage of the set peak,
        // the RMS current into 1234 nF at 100 mHz (U 2 pi f C), a measured
        // tan delta.
        QVERIFY(periods.size() >= 3);
        const qint64 rms = peakToRms(mode, int(set));
        const double current = double(rms) * 2 * M_PI * 0.1 * 1234 * 1e-3; // mV Hz nF: nA
        for (const stPeriodicMeasurementValues &p : periods) {
            QVERIFY2(p.time > 21000u, qPrintable(QString::number(p.time)));
            QCOMPARE(qint64(p.voltage), rms);
            QVERIFY2(std::abs(double(p.current) - current) <= current * 0.01,
                     qPrintable(QString::number(p.current)));
            QVERIFY2(p.tanDelta >= HVUnitSimulator::TypicalTanDelta &&
                             p.tanDelta < HVUnitSimulator::TypicalTanDelta + 20,
                     qPrintable(QString::number(p.tanDelta)));
        }
    }

    // A tan-delta step test on three phases with three levels of two values.
    // The sequence repeats the safety interlock before its first set-up
    // frame: a chain that became unreadable after the start was accepted
    // lets no set-up frame and no load detection reach the unit.
    void setUpRepeatsTheInterlock()
    {
        SequenceRig rig(16);
        bringUp(rig);
        if (QTest::currentTestFailed())
            return;
        const int from = rig.unit.requests().size();
        rig.model->setSafetyCircuitReadError();
        rig.inTestThread(
                [&rig] { rig.sequence->appStateChanged(eAppState::Idle, eAppState::InitTest); });
        QVERIFY(LogCapture::instance().contains(
                QStringLiteral("Start of test (sequence) refused")));
        const QString letters = rig.commandLetters(from);
        for (const QChar setUp : QStringLiteral("zumftbl"))
            QVERIFY2(!letters.contains(setUp), qPrintable(letters));
    }

    // The unit is armed ("l") only once every start check holds: with the
    // HV clearance open the set-up goes out without it, and the unit's own
    // HV-on key brings no HV; once the clearance, the external emergency-off
    // and the operator's HV-on are there, the course waits for the HV and
    // arms the unit.
    void unitArmedOnlyOnceTheChecksHold()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        bringUp(rig, 0x3F); // the clearance open, so the elements behind read open
        if (QTest::currentTestFailed())
            return;
        DataModell *dm = rig.model;
        const int from = rig.unit.requests().size();
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitHVFree, kWaitMs);
        QCOMPARE(rig.commandLetters(from), QStringLiteral("sxzumftb"));
        QVERIFY(!rig.unit.isArmed());
        QVERIFY(!rig.unit.pressHVOnKey());
        QVERIFY(!(rig.unit.stateWord() & HVUnitSimulator::HVActive));

        dm->setSafetyCircuitState(SequenceRig::AllClosed);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitHVOn, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.unit.isArmed(), kWaitMs);
        QCOMPARE(rig.commandLetters(from), QStringLiteral("sxzumftbl"));
        QVERIFY(rig.unit.pressHVOnKey());
        QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::WaitForEffTestParameters), kWaitMs);
        rig.send(eAppEvent::TestAborted);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QVERIFY(!(rig.unit.stateWord() & HVUnitSimulator::HVActive));
    }

    // The course waits for the HV with the level of the unit's HV bit, not
    // only its edge: a unit whose key was held switches on with the arming,
    // and the sequence reports it itself.
    void waitForTheHVTakesTheLevel()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        bringUp(rig, SequenceRig::AllClosed & ~0x200); // the operator's HV-on not yet
        if (QTest::currentTestFailed())
            return;
        // Shared with the sequence's thread and cut with the receiver when
        // the function ends, also on a failed check.
        auto sent = std::make_shared<QList<eAppEvent>>();
        auto sentMutex = std::make_shared<QMutex>(); // guards *sent
        QObject receiver;
        QObject::connect(
                rig.sequence, &TTestThread::sendAppEvent, &receiver,
                [sent, sentMutex](eAppEvent event) {
                    QMutexLocker lock(sentMutex.get());
                    *sent << event;
                },
                Qt::DirectConnection);
        auto sentHVActive = [&] {
            QMutexLocker lock(sentMutex.get());
            return sent->contains(eAppEvent::HVActive);
        };
        DataModell *dm = rig.model;
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitConfirmOn, kWaitMs);
        rig.unit.releaseHVOn();
        dm->setSafetyCircuitState(SequenceRig::AllClosed);
        QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::WaitLoadDetect), kWaitMs);
        // The data model's own poll may report the edge first and move the
        // state on; the sequence's report of the level follows its arming.
        QTRY_VERIFY_WITH_TIMEOUT(sentHVActive(), kWaitMs);
        rig.send(eAppEvent::TestAborted);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
    }

    // One broken exchange in Idle (a reply the unit never gives, or the
    // echo of a poll's "." lost, so that the unit answers it twice) on a unit
    // that has not been asked for HV since it last confirmed HV off: an
    // answer that may come late raises no doubt there, so a start at any
    // moment after it goes through the set-up and the run. Timed on the
    // unit's clock from the moment it heard the broken poll.
    void startAfterABrokenExchangeInIdle_data()
    {
        QTest::addColumn<bool>("echoLost"); // else: the reply withheld
        QTest::addColumn<int>("offsetMs");
        for (const int offset : {0, 500, 1500, 3000, 4000}) {
            QTest::addRow("reply withheld, start %d ms after", offset) << false << offset;
            QTest::addRow("echo lost, start %d ms after", offset) << true << offset;
        }
    }
    void startAfterABrokenExchangeInIdle()
    {
        QFETCH(bool, echoLost);
        QFETCH(int, offsetMs);
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        bringUp(rig);
        if (QTest::currentTestFailed())
            return;
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(0);
        QTRY_VERIFY_WITH_TIMEOUT(dm->hvUnitStateHolder()->getHVUnitState().hvOffConfirmed, kWaitMs);
        const qint64 before = HVUnitSimulator::clockMs();
        if (echoLost)
            rig.unit.setFault(HVUnitSimulator::Fault::LastEchoLost, 1);
        else
            rig.unit.withholdNextReply('W');
        // The link's own poll meets the fault.
        qint64 brokenAt = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const HVUnitSimulator::TimedRequest &r : rig.unit.timedRequests()) {
                        if (r.ms >= before && r.heard && r.frame == QLatin1String(">W.")) {
                            brokenAt = r.ms;
                            return true;
                        }
                    }
                    return false;
                }(),
                kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(HVUnitSimulator::clockMs() >= brokenAt + offsetMs, kWaitMs);
        // What the course went through, for a wait that fails.
        const auto seen = [&rig, dm] {
            QStringList states;
            for (const Step &step : rig.path())
                states << appStateName(std::get<1>(step));
            return QStringLiteral("result %1, states %2, last lines:\n%3")
                    .arg(dm->getTestResult())
                    .arg(states.join(QLatin1Char(' ')))
                    .arg(LogCapture::instance()
                                 .entries()
                                 .mid(-1)
                                 .join(QLatin1Char('\n'))
                                 .right(3000));
        };
        rig.send(eAppEvent::StartTest);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.entered(eAppState::WaitHVOn) ||
                                          rig.entered(eAppState::TransferringToHistory),
                                  qPrintable(seen()), kWaitMs);
        QVERIFY2(rig.entered(eAppState::WaitHVOn), qPrintable(seen()));
        rig.unit.releaseHVOn();
        QTRY_VERIFY2_WITH_TIMEOUT(rig.entered(eAppState::TestRunning) ||
                                          rig.entered(eAppState::TestFinalizing),
                                  qPrintable(seen()), kWaitMs);
        QVERIFY2(rig.entered(eAppState::TestRunning), qPrintable(seen()));
        QCOMPARE(dm->getTestResult(), int(testresult::None));
        QVERIFY(!rig.entered(eAppState::HVUnitError));
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
    }

    // A safety stop on a healthy unit whose line breaks every tenth exchange
    // (a last echo lost, a reply never given, in turn): the end of the test
    // reaches Idle without passing through the HV-unit error. Before the
    // arming no doubt arises. After a run the way to Idle waits for fresh
    // words: here a reply is withheld as the result is confirmed, right
    // after the stop (the line whole otherwise by then: a break every few
    // polls would renew the doubt faster than a late answer's window lets it
    // go).
    void safetyStopOnAFlakyLineReachesIdle_data()
    {
        QTest::addColumn<bool>("running"); // else: before the arming
        QTest::newRow("before the arming") << false;
        QTest::newRow("while running") << true;
    }
    void safetyStopOnAFlakyLineReachesIdle()
    {
        QFETCH(bool, running);
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        // Before the arming: the operator's HV-on not yet given.
        bringUp(rig, running ? SequenceRig::AllClosed : SequenceRig::AllClosed & ~(1 << 9));
        if (QTest::currentTestFailed())
            return;
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(0);
        rig.unit.setEveryNthFrameFlawed(
                10, {HVUnitSimulator::Fault::LastEchoLost, HVUnitSimulator::Fault::Silence});
        if (running) {
            runUntilSampled(rig);
        } else {
            rig.send(eAppEvent::StartTest);
            QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitConfirmOn, kWaitMs);
        }
        if (QTest::currentTestFailed())
            return;
        dm->setSafetyCircuitState(SequenceRig::AllClosed & ~(1 << 6));
        rig.send(eAppEvent::TestCanceledSafety);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QCOMPARE(dm->getTestResult(), 4);
        dm->setSafetyCircuitState(SequenceRig::AllClosed);
        if (running) {
            // The test's stop went out: HV off is not confirmed yet, and a
            // reply withheld now holds the confirmation back. A frame flawed
            // before the flaws ended may still be on the line (its reply
            // withheld or its last echo lost, decided as it began): the
            // withheld reply is the one break once a frame begun after them
            // is through.
            rig.unit.setEveryNthFrameFlawed(0, {});
            const qint64 flawsEnded = HVUnitSimulator::clockMs();
            QTRY_VERIFY_WITH_TIMEOUT(frameThroughSince(rig.unit, flawsEnded), kWaitMs);
            rig.unit.withholdNextReply('W');
        }
        rig.send(eAppEvent::TestResultConfirmed);
        QTRY_VERIFY_WITH_TIMEOUT(dm->getAppState() == eAppState::Idle ||
                                         rig.entered(eAppState::HVUnitError),
                                 kWaitMs);
        if (rig.entered(eAppState::HVUnitError)) {
            // QtTest cuts a message short: the device's log goes out whole.
            const QStringList lines = LogCapture::instance().entries();
            std::printf("%s\n", qPrintable(lines.mid(qMax(0, lines.size() - 80)).join('\n')));
        }
        QVERIFY(!rig.entered(eAppState::HVUnitError));
        QCOMPARE(dm->getAppState(), eAppState::Idle);
        QVERIFY(!(rig.unit.stateWord() & HVUnitSimulator::HVActive));
        rig.unit.setEveryNthFrameFlawed(0, {});
    }

    // An operator's stop in the middle of the set-up ends it: no command of
    // the set-up follows the stop, and the test ends as cancelled.
    void setUpEndsAtTheStop()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        bringUp(rig);
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < 12; ++i)
            rig.unit.delayNextReply('W', 100);
        const int from = rig.unit.requests().size();
        rig.send(eAppEvent::StartTest);
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandLetters(from).contains(QLatin1Char('u')), kWaitMs);
        // As the operator's stop goes: straight to the unit, beside the event.
        QCOMPARE(rig.device.link()->StopHV(0), TPOF::Ok);
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::TestFinished, kWaitMs);
        const QString letters = rig.commandLetters(from);
        const int stop = letters.indexOf(QLatin1Char('s'), 1);
        QVERIFY2(stop > 0, qPrintable(letters));
        for (const QChar setUp : QStringLiteral("umftblr"))
            QVERIFY2(!letters.mid(stop).contains(setUp), qPrintable(letters));
        QCOMPARE(rig.model->getTestResult(), 2);
    }

    // A stop with no test under way (the link's own, on a unit that showed
    // HV in Idle) opens a stop epoch that no state change follows. The next
    // start must not hang in InitTest waiting for an end nobody sends: the
    // set-up does not begin, the test ends, and the start after it runs.
    void stopWithoutATestLeavesNoStartHanging()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        bringUp(rig);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rig.device.link()->StopHV(0), TPOF::Ok);
        const int from = rig.unit.requests().size();
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::TestFinished, kWaitMs);
        for (const QChar setUp : QStringLiteral("umftblr"))
            QVERIFY2(!rig.commandLetters(from).contains(setUp),
                     qPrintable(rig.commandLetters(from)));
        rig.send(eAppEvent::TestResultConfirmed);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::Idle, kWaitMs);
        startAndSwitchOn(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::TestRunning, kWaitMs);
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->getAppState(), eAppState::TestFinished, kWaitMs);
    }

    void stepTestOverThreePhases()
    {
        SequenceRig rig(OperatingModes::OM_TanDeltaStepTest);
        rig.unit.setTimeScale(60);
        rig.unit.setTanDelta(4000);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(60);
        dm->setPhases(7);
        dm->editSettings().voltageSteps(3).apply();
        dm->editSettings().valuesPerVoltageStep(2).apply();
        dm->editSettings().frequency(0).apply(); // automatic: the evaluation's 100 mHz
        QCOMPARE(int(dm->settingsView()->getVoltageSteps()), 3);
        QCOMPARE(dm->settingsView()->getFrequency(), 0ul);
        const QList<long> levels = dm->settingsView()->getVoltageLevels();
        QCOMPARE(levels.size(), 3);
        // The result store tells where each phase's file went.
        rig.store.onCardSaved = [dm] {
            dm->getTestData()->setHistoryFileLocation(QStringLiteral("td.vlf"),
                                                      QStringLiteral("/card/day"));
        };

        for (int phase = 0; phase < 3; ++phase) {
            if (phase > 0) {
                QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitForPhaseConnect,
                                          kWaitMs);
            }
            startAndSwitchOn(rig);
            QTRY_COMPARE_WITH_TIMEOUT(rig.timesEntered(eAppState::TestFinished), phase + 1,
                                      kWaitMs * 2);
            QCOMPARE(dm->getTestResult(), 1);
        }
        QVERIFY(dm->tanDeltaPhases()->isTanDeltaFinished());
        QCOMPARE(rig.timesEntered(eAppState::WaitForPhaseConnect), 2);

        // Each phase: the start voltage twice (after the load detection and
        // before the run), then one step per further level.
        QList<long> expected;
        for (int phase = 0; phase < 3; ++phase)
            expected << levels.at(0) << levels.at(0) << levels.at(1) << levels.at(2);
        QCOMPARE(rig.levelVoltages(), expected);

        QMutexLocker lock(&rig.f.tanDelta.mutex);
        for (int phase = 0; phase < 3; ++phase) {
            const QVector<stTanDeltaStep> summary = rig.f.tanDelta.summary.value(phase);
            QCOMPARE(summary.size(), 3);
            for (const stTanDeltaStep &step : summary)
                QCOMPARE(step.mean, 4000u);
            const QMap<int, qint64> meta = rig.f.tanDelta.metainfo.value(phase);
            QCOMPARE(meta.value(1), qint64(100));
            QCOMPARE(meta.value(2), qint64(1234));
            QCOMPARE(meta.value(3), qint64(5000000));
            QVERIFY(meta.value(4) > 0);
        }
        QCOMPARE(rig.store.log().filter(QStringLiteral("save 6")).size(), 3);
        // The second and third phase continue the first one's file; the
        // finished series leaves no file for a new series to continue.
        QCOMPARE(
                rig.store.log().filter(QStringLiteral("capture")),
                (QStringList {"capture ", "capture /card/day/td.vlf", "capture /card/day/td.vlf"}));
        QCOMPARE(dm->settingsStore()->getDefaultValue(QStringLiteral("TanDelta"),
                                                      QStringLiteral("FileName")),
                 QString());
    }

    // The unit has cleared an error, but the supervision's verdict (made in
    // the screen's thread) is still of the word before: the set-up and the
    // arming go by the word the test polls itself, and the test runs.
    void setUpGoesByTheWordItPolls()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setTimeScale(600);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(0);
        const int from = rig.unit.requests().size();
        dm->hvUnitStateHolder()->setHVUnitStateOk(false);
        startAndSwitchOn(rig);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestRunning, kWaitMs);
        QVERIFY2(inOrder(rig.commandLetters(from), QStringLiteral("sxzlr")),
                 qPrintable(rig.commandLetters(from)));
        QCOMPARE(dm->getTestResult(), int(testresult::None));
    }

    void failures_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("result");
        QTest::addColumn<eAppState>("end");
        // Command letters that must follow the failure, in this order.
        QTest::addColumn<QString>("afterwards");

        QTest::newRow("unit not ready at set-up")
                << Failure::UnitNotReady << 10 << eAppState::TestFinished << "sxsx";
        QTest::newRow("state word unanswered at set-up")
                << Failure::StateWordUnanswered << 3 << eAppState::TestFinished << "sxsx";
        QTest::newRow("load detection failed")
                << Failure::LoadDetectionFailed << 16 << eAppState::TestFinished << "lsx";
        QTest::newRow("load detection without flag")
                << Failure::LoadDetectionWithoutFlag << 15 << eAppState::TestFinished << "lsx";
        // The test-boost unit's minimum: no resistance is read, no run started.
        QTest::newRow("capacitance below the test-boost minimum")
                << Failure::CapacitanceTooSmall << 34 << eAppState::TestFinished << "lCsx";
        QTest::newRow("cancel before the HV-on key")
                << Failure::CancelBeforeHVOnKey << 2 << eAppState::TestFinished << "sx";
        QTest::newRow("cancel while the HV comes on")
                << Failure::CancelWhileHVComesOn << 2 << eAppState::TestFinished << "sx";
        QTest::newRow("operator cancel while running")
                << Failure::OperatorCancel << 2 << eAppState::TestFinished << "osx";
        QTest::newRow("safety circuit opened while running")
                << Failure::SafetyCancel << 4 << eAppState::TestFinished << "sx";
        QTest::newRow("breakdown and burning")
                << Failure::Breakdown << 5 << eAppState::TestFinished << "osx";
        QTest::newRow("breakdown, fault values unreadable")
                << Failure::BreakdownFaultUnreadable << 5 << eAppState::TestFinished << "osx";
        // The run was started but no sample ever arrived: the stop still goes out.
        QTest::newRow("live values unanswered from the start")
                << Failure::ValuesUnansweredFromTheStart << 3 << eAppState::TestFinished << "rsx";
        QTest::newRow("live values unanswered while running")
                << Failure::ValuesUnanswered << 3 << eAppState::TestFinished << "sx";
        QTest::newRow("periodic values unanswered while running")
                << Failure::PeriodicValuesUnanswered << 3 << eAppState::TestFinished << "sx";
        // The unit hears nothing of a silent line: the stop cannot be seen there.
        QTest::newRow("link lost while running")
                << Failure::LinkLost << 3 << eAppState::TestFinished << "";
        QTest::newRow("unit rebooted while running")
                << Failure::UnitRebooted << 25 << eAppState::Idle << "sx";
    }

    // Each failure ends the test with the unit stopped and its own result.
    void failures()
    {
        QFETCH(Failure, failure);
        QFETCH(int, result);
        QFETCH(eAppState, end);
        QFETCH(QString, afterwards);

        const bool testBoost = failure == Failure::CapacitanceTooSmall;
        SequenceRig rig(testBoost ? OperatingModes::OM_VlfCosRect : OperatingModes::OM_VlfWavor);
        rig.unit.setTimeScale(600);
        const bool hvOnKeyOpen = failure == Failure::CancelBeforeHVOnKey;
        bringUp(rig, hvOnKeyOpen ? SequenceRig::AllClosed & ~(1 << 9) : SequenceRig::AllClosed);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        // A test without end: only the failure can end it.
        dm->setTestTime(0);
        if (failure == Failure::LoadDetectionFailed)
            rig.unit.setLoadOutcome(HVUnitSimulator::LoadOutcome::Failed);
        if (failure == Failure::LoadDetectionWithoutFlag)
            rig.unit.setLoadOutcome(HVUnitSimulator::LoadOutcome::NoFlag);
        if (testBoost) {
            // Cosine-rectangular with the test-boost unit attached: its record
            // sets the smallest load, above the simulated cable's 1234 nF.
            stTBState attached;
            attached.state = stTBState::Present;
            dm->testBoost()->setTestBoostState(attached, true);
            dm->changeOperatingMode(OperatingModes::OM_VlfCosRect);
            QTRY_COMPARE_WITH_TIMEOUT(int(dm->getOperatingMode()),
                                      int(OperatingModes::OM_VlfCosRect), kWaitMs);
            dm->editSettings().cosRectType(1).apply();
            stTestBoostInfo info;
            info.minCableCapacitance = 1235;
            dm->testBoost()->setTestBoostInfo(info);
            QCOMPARE(dm->getMinLoadCapacitance(), 1235);
        }

        int from = rig.unit.requests().size();
        switch (failure) {
        case Failure::UnitNotReady:
            // The unit is not ready; the supervision's verdict is still of
            // the word before: the set-up goes by the word it polls itself.
            dm->hvUnitStateHolder()->setHVUnitStateOk(true);
            rig.unit.setStateBits(0, HVUnitSimulator::Ready);
            rig.send(eAppEvent::StartTest);
            break;
        case Failure::StateWordUnanswered:
            rig.unit.setUnanswered("W");
            rig.send(eAppEvent::StartTest);
            break;
        case Failure::LoadDetectionFailed:
        case Failure::LoadDetectionWithoutFlag:
        case Failure::CapacitanceTooSmall:
            startAndSwitchOn(rig);
            break;
        case Failure::ValuesUnansweredFromTheStart:
            rig.unit.setUnanswered("U");
            startAndSwitchOn(rig);
            break;
        case Failure::CancelBeforeHVOnKey:
            rig.send(eAppEvent::StartTest);
            QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitConfirmOn, kWaitMs);
            from = rig.unit.requests().size();
            rig.send(eAppEvent::TestCanceledUser);
            break;
        case Failure::CancelWhileHVComesOn:
            rig.send(eAppEvent::StartTest);
            QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitHVOn, kWaitMs);
            from = rig.unit.requests().size();
            rig.send(eAppEvent::TestCanceledUser);
            break;
        default:
            runUntilSampled(rig);
            from = rig.unit.requests().size();
            break;
        }
        if (QTest::currentTestFailed())
            return;

        switch (failure) {
        case Failure::OperatorCancel:
            rig.send(eAppEvent::TestCanceledUser);
            break;
        case Failure::SafetyCancel:
            dm->setSafetyCircuitState(SequenceRig::AllClosed & ~(1 << 6));
            rig.send(eAppEvent::TestCanceledSafety);
            break;
        case Failure::Breakdown:
            // What the application does when the unit reports a breakdown
            // with the current limiter's burn mode on (without it, the link
            // stops the unit on the breakdown at once).
            dm->editSettings().burnCurrentLimiter(true).apply();
            rig.unit.setStateBits(HVUnitSimulator::Breakdown);
            dm->setTestResult(5);
            rig.sequence->updateFaultValues();
            rig.send(eAppEvent::BreakdownDetected);
            break;
        case Failure::BreakdownFaultUnreadable: {
            // The fault values cannot be read: the ones known stay, the
            // failure is logged, the breakdown still ends the test.
            dm->setTestResult(5);
            const stFaultValues known = dm->getTestData()->getFaultValues();
            rig.unit.setUnanswered("V");
            rig.sequence->updateFaultValues();
            const stFaultValues after = dm->getTestData()->getFaultValues();
            QCOMPARE(after.faultTime, known.faultTime);
            QCOMPARE(after.faultVoltage, known.faultVoltage);
            QCOMPARE(after.current, known.current);
            QCOMPARE(countLines(QStringLiteral("ERR TTestThread::updateFaultValues Failed to "
                                               "update fault values!"),
                                QStringLiteral("TTestThread")),
                     1);
            rig.unit.setUnanswered("");
            rig.send(eAppEvent::BreakdownDetected);
            break;
        }
        case Failure::ValuesUnanswered:
            rig.unit.setUnanswered("U");
            break;
        case Failure::PeriodicValuesUnanswered:
            rig.unit.setUnanswered("M");
            break;
        case Failure::LinkLost:
            // The line stays silent until the test has ended on it.
            rig.unit.setFault(HVUnitSimulator::Fault::Silence);
            QTRY_COMPARE_WITH_TIMEOUT(dm->getTestResult(), 3, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::TestFinalizing), kWaitMs);
            rig.unit.clearFaults();
            break;
        case Failure::UnitRebooted:
            dm->setTestResult(25);
            rig.unit.reboot();
            rig.send(eAppEvent::HVUnitRebootDetected);
            QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::Starting), kWaitMs);
            break;
        default:
            break;
        }

        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), end, kWaitMs);
        QCOMPARE(dm->getTestResult(), result);
        QTRY_VERIFY2_WITH_TIMEOUT(inOrder(rig.commandLetters(from), afterwards),
                                  qPrintable(rig.commandLetters(from)), kWaitMs);

        if (failure == Failure::CapacitanceTooSmall) {
            QCOMPARE(dm->getCableCapacitance(), 1234);
            const QString letters = rig.commandLetters(from);
            QVERIFY2(!letters.contains(QLatin1Char('R')) && !letters.contains(QLatin1Char('r')),
                     qPrintable(letters));
        }
        if (failure == Failure::UnitNotReady || failure == Failure::StateWordUnanswered) {
            const stFaultValues fault = dm->getTestData()->getFaultValues();
            QCOMPARE(fault.faultTime, -1);
            QCOMPARE(fault.faultVoltage, -1);
            QCOMPARE(fault.current, qint64(4294967295ll));
            QVERIFY(!rig.commandLetters(from).contains(QLatin1Char('l')));
        }
        if (failure == Failure::ValuesUnansweredFromTheStart) {
            // Without a sample there is nothing to count.
            QVERIFY(!dm->getTestData()->hasMeasurementValues());
            QVERIFY(rig.f.statisticsSnapshot().isEmpty());
            QVERIFY(rig.store.log().filter(QStringLiteral("capture")).isEmpty());
            QCOMPARE(LogCapture::instance()
                             .lines(QStringLiteral("TLog"))
                             .filter(QStringLiteral("Part3; "))
                             .size(),
                     1);
        }
        if (failure == Failure::ValuesUnanswered || failure == Failure::PeriodicValuesUnanswered ||
            failure == Failure::LinkLost) {
            // Nothing invented: the unit's elapsed times only grow, a zeroed
            // sample would go back to 0; the test is kept.
            const QVector<stMeasurementValues> samples = dm->getTestData()->getMeasurementValues();
            QVERIFY(samples.size() >= 1);
            for (int i = 1; i < samples.size(); ++i)
                QVERIFY(samples.at(i).elapsedTime >= samples.at(i - 1).elapsedTime);
            QCOMPARE(rig.store.log().filter(QStringLiteral("save 6")).size(), 1);
            // Ended once, not on every tick.
            QCOMPARE(LogCapture::instance()
                             .lines(QStringLiteral("TLog"))
                             .filter(QStringLiteral("Part3; "))
                             .size(),
                     1);
        }
        if (failure == Failure::Breakdown) {
            // The fault read before the breakdown event, one band count.
            QCOMPARE(dm->getTestData()->getFaultValues().faultVoltage, -5000000);
            int bands = 0;
            for (const auto &counter : rig.f.statisticsSnapshot())
                bands += (counter.first & 0xF00) == 0x500 ? 1 : 0;
            QCOMPARE(bands, 1);
            QVERIFY(rig.entered(eAppState::TestBurning));
            // A test without end logs its temperature history at the end.
            QCOMPARE(LogCapture::instance()
                             .lines(QStringLiteral("TTestThread"))
                             .filter(QStringLiteral("Temperature values of the last"))
                             .size(),
                     1);
        }
        if (rig.entered(eAppState::TestRunning) &&
            failure != Failure::ValuesUnansweredFromTheStart) {
            // Statistics once per test, whatever ended it.
            QStringList course;
            for (const Step &step : rig.path())
                course << appStateName(std::get<1>(step));
            QVERIFY2(rig.f.statisticsSnapshot().count(qMakePair(
                             Statistics_TQA45::modeCounterId(OperatingModes::OM_VlfWavor), 1)) == 1,
                     qPrintable(course.join(QLatin1Char(' '))));
        }
    }

    // The load detection ends and the test goes on by its outcome, however
    // its end reached the device: a word with the HV on and an outcome ends
    // it though no word showed it running, and an older word published
    // after the end neither takes the device back to a running load
    // detection nor is what its outcome is judged on.
    void loadDetectionEnd_data()
    {
        using Outcome = HVUnitSimulator::LoadOutcome;
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<eAppState>("reached");
        QTest::addColumn<int>("result");

        QTest::newRow("between two polls, success")
                << Ending::BetweenPolls << Outcome::Ok << eAppState::TestRunning << 0;
        QTest::newRow("between two polls, values to read")
                << Ending::BetweenPolls << Outcome::ReadValues << eAppState::TestRunning << 0;
        QTest::newRow("between two polls, failed")
                << Ending::BetweenPolls << Outcome::Failed << eAppState::TestFinished << 16;
        QTest::newRow("older word held past the end, success")
                << Ending::OlderWordHeld << Outcome::Ok << eAppState::TestRunning << 0;
        QTest::newRow("older word held past the end, failed")
                << Ending::OlderWordHeld << Outcome::Failed << eAppState::TestFinished << 16;
    }
    void loadDetectionEnd()
    {
        QFETCH(Ending, ending);
        QFETCH(HVUnitSimulator::LoadOutcome, outcome);
        QFETCH(eAppState, reached);
        QFETCH(int, result);
        using Unit = HVUnitSimulator;
        // What the hooks below use outlives the rig.
        QMutex mutex; // guards words
        QList<quint32> words;
        std::atomic<bool> held {false};
        QSemaphore release;

        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setLoadOutcome(outcome);
        if (ending == Ending::BetweenPolls) {
            rig.unit.setLoadDetectionMs(50);
            rig.unit.setLoadDetectionBetweenPolls(true);
        } else {
            // On at the arming, and long enough for the sequence's poll
            // right after it to find it running.
            rig.unit.setHVOnDelayMs(0);
            rig.unit.setLoadDetectionMs(1500);
        }
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(0);

        // Every state the data model announces, in order.
        QObject::connect(
                dm, &DataModell::HVStateChanged, dm,
                [&](stHVUnitState, stHVUnitState now) {
                    QMutexLocker lock(&mutex);
                    words << now.stateWord;
                },
                Qt::DirectConnection);
        // A test that fails while the sequence is held lets it go.
        const auto letGo = qScopeGuard([&] { release.release(); });
        if (ending == Ending::OlderWordHeld) {
            rig.device.link()->setWordReadHook([&](quint32 word) {
                if (QThread::currentThread()->objectName() != QLatin1String("TestThread") ||
                    !(word & Unit::LoadDetectRunning) || held.exchange(true))
                    return;
                release.acquire();
            });
        }

        const int from = rig.unit.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(dm->hvUnitStateHolder()->getHVUnitState().hvOffConfirmed, kWaitMs);
        rig.send(eAppEvent::StartTest);
        if (ending == Ending::OlderWordHeld) {
            QVERIFY(WAIT_FOR(held.load(), kWaitMs));
            // The link's poll has read the end meanwhile, and the data model
            // has gone on with it.
            QVERIFY(WAIT_FOR(rig.entered(eAppState::WaitForEffTestParameters), kWaitMs));
            release.release();
        }
        QVERIFY(WAIT_FOR(rig.entered(reached), kWaitMs));
        QCOMPARE(dm->getTestResult(), result);
        QCOMPARE(rig.timesEntered(eAppState::WaitForEffTestParameters), 1);
        if (ending == Ending::BetweenPolls)
            QCOMPARE(rig.unit.reportedBits() & Unit::LoadDetectRunning, 0u);
        // The run went out only after a load detection that succeeded.
        const QString letters = rig.commandLetters(from);
        QCOMPARE(letters.contains(QLatin1Char('r')), reached == eAppState::TestRunning);
        QVERIFY2(inOrder(letters, QStringLiteral("l")), qPrintable(letters));
        // Once a word showed the load detection's outcome, none showed it
        // running again.
        {
            QMutexLocker lock(&mutex);
            bool ended = false;
            for (quint32 word : words) {
                ended = ended || (word & HVStateWord::LoadOutcomeBits);
                QVERIFY2(!ended || !(word & Unit::LoadDetectRunning),
                         qPrintable(QStringLiteral("0x%1").arg(word, 0, 16)));
            }
            QVERIFY(ended);
        }
        if (reached == eAppState::TestRunning) {
            rig.send(eAppEvent::TestCanceledUser);
            QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        }
    }

    // Load detection reporting bit 5 whose values cannot be read: the test
    // goes on, but with result 19 and an error line.
    void loadValuesUnreadable()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setTimeScale(600);
        rig.unit.setLoadOutcome(HVUnitSimulator::LoadOutcome::ReadValues);
        rig.unit.setUnanswered("C");
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        dm->setTestTime(0);
        runUntilSampled(rig);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dm->getTestResult(), 19);
        QCOMPARE(
                LogCapture::instance()
                        .lines(QStringLiteral("TTestThread"))
                        .filter(QStringLiteral("ERR TTestThread::checkLoadDetection Load detection "
                                               "results not readable"))
                        .size(),
                1);
        // No Part2 line for values that were not read.
        QVERIFY(LogCapture::instance()
                        .lines(QStringLiteral("TLog"))
                        .filter(QStringLiteral("Part2; "))
                        .isEmpty());
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
    }

    void unsavedTests_data()
    {
        QTest::addColumn<bool>("captured");
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("savedToCard");
        QTest::addColumn<bool>("savedToStick");
        QTest::addColumn<int>("historyFailures");
        QTest::addColumn<int>("exportFailures");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("outcome"); // what the data model keeps of it

        const QString capture = QStringLiteral("capture ");
        const QString toCard = QStringLiteral("save 6");
        const QString toStick = QStringLiteral("save 4");
        QTest::newRow("kept and exported")
                << true << true << true << true << 0 << 0 << QStringList {capture, toCard, toStick}
                << int(teststore::Stored);
        QTest::newRow("no memory card") << true << false << true << true << 1 << 0
                                        << QStringList {capture, toStick} << int(teststore::NoCard);
        QTest::newRow("capture failed")
                << false << true << true << true << 1 << 0 << QStringList {capture, toStick}
                << int(teststore::CaptureFailed);
        QTest::newRow("save to the card failed")
                << true << true << false << true << 1 << 0 << QStringList {capture, toCard, toStick}
                << int(teststore::WriteFailed);
        QTest::newRow("export failed")
                << true << true << true << false << 0 << 1 << QStringList {capture, toCard, toStick}
                << int(teststore::Stored);
    }

    // A test a remote client ran stays off the stick, also when the client
    // gives control back while the test ends: the device keeps the finished
    // test (admitting the next client) instead of exporting it.
    void remoteTestStaysOffTheStick()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setTimeScale(600);
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_Mounted);
        dm->setTestTime(0);
        rig.send(eAppEvent::RemoteControlled);
        QTRY_VERIFY_WITH_TIMEOUT(dm->isRemoteControlled(), kWaitMs);
        startAndSwitchOn(rig);
        // A remote test always has its parameters confirmed by the client.
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitForConfirmation, kWaitMs);
        rig.send(eAppEvent::UserAck);
        QTRY_VERIFY_WITH_TIMEOUT(dm->getAppState() == eAppState::TestRunning &&
                                         dm->getTestData()->hasMeasurementValues(),
                                 kWaitMs);
        rig.send(eAppEvent::TestCanceledUser);
        rig.send(eAppEvent::LocalControlled);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QVERIFY(!dm->isRemoteControlled());
        QCOMPARE(dm->getTestResult(), 2);
        // Three ticks of the stick's check pass; nothing goes to it.
        WaitFor::pass(1600);
        QCOMPARE(dm->getAppState(), eAppState::TestFinished);
        QVERIFY(!rig.store.log().contains(QStringLiteral("save 4")));
        QCOMPARE(rig.store.log().filter(QStringLiteral("save 6")).size(), 1);
    }

    // A test that is not kept or not exported is reported; the course goes on.
    void unsavedTests()
    {
        QFETCH(bool, captured);
        QFETCH(bool, card);
        QFETCH(bool, savedToCard);
        QFETCH(bool, savedToStick);
        QFETCH(int, historyFailures);
        QFETCH(int, exportFailures);
        QFETCH(QStringList, calls);
        QFETCH(int, outcome);

        SequenceRig rig(OperatingModes::OM_VlfWavor);
        rig.unit.setTimeScale(600);
        rig.store.captureOk = captured;
        rig.store.cardMounted = card;
        rig.store.saveToCardOk = savedToCard;
        rig.store.saveToStickOk = savedToStick;
        bringUp(rig);
        DataModell *dm = rig.model;
        dm->setUSBState(USB_Mounted);
        dm->setTestTime(0);
        runUntilSampled(rig);
        if (QTest::currentTestFailed())
            return;
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestDataTransferred, kWaitMs);
        QCOMPARE(rig.historyFailures.load(), historyFailures);
        QCOMPARE(rig.exportFailures.load(), exportFailures);
        QCOMPARE(rig.store.log().mid(1), calls);
        QCOMPARE(dm->getTestStoreOutcome(), outcome);
        if (!card) {
            QCOMPARE(LogCapture::instance()
                             .lines(QStringLiteral("TestRecordKeeper"))
                             .filter(QStringLiteral("no memory card mounted"))
                             .size(),
                     1);
        }
    }
};

QTEST_GUILESS_MAIN(TestTestSequence)
#include "tst_testsequence.moc"
