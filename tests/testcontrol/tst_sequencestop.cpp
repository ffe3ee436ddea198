// The stop of a test across the link's outages: the real link against the
// simulated unit, the data model and its state machine, the test sequence in
// its own thread (TestSequenceRig). Every waiting is for an observable state.

#include "LogCapture.h"
#include "TestSequenceRig.h"

#include <QSemaphore>
#include <QtTest/QtTest>

#include <memory>

using namespace TestControl;

namespace {

constexpr int kWaitMs = 60000;
constexpr quint32 kHVBits = HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning |
                            HVUnitSimulator::TestRunning;

// What happens while the unit is still silent after its test has ended.
enum class Meanwhile {
    Nothing,         // the finished test stays on the screen
    ResultConfirmed, // the operator closes it: Idle
    UnitRestart,     // the device takes the unit for restarted: Starting
    ControlChange    // a remote client takes control and gives it back
};

// The frames of a test's set-up and start among `frames`.
QStringList setUpFrames(const QStringList &frames)
{
    QStringList found;
    for (const QString &frame : frames) {
        if (frame.size() > 1 && QStringLiteral("zumftblr").contains(frame.at(1)))
            found << frame;
    }
    return found;
}

// The sequence has taken in the state the data model entered last (the
// model's thread has ended its change, and the sequence has handled what it
// posted): in WaitHVOn, the arming has had its first look.
bool armingLooked(SequenceRig &rig)
{
    QMetaObject::invokeMethod(
            rig.model, [] {}, Qt::BlockingQueuedConnection);
    rig.inTestThread([] {});
    return true;
}

// A test started and set up in WaitHVOn, the reader's ticks stopped so that
// the arming waits for a sample the test gives, and the arming has had its
// first look; from: the index of the unit's first request of the test.
bool waitingForTheArming(SequenceRig &rig, int *from)
{
    if (!rig.bringUp())
        return false;
    rig.model->setUSBState(USB_None);
    rig.readerTicks.stop();
    *from = rig.unit.requests().size();
    rig.send(eAppEvent::StartTest);
    return WAIT_FOR(rig.entered(eAppState::WaitHVOn), kWaitMs) && armingLooked(rig);
}

// The HV-on element (9) open: the test waits for the operator's HV-on.
constexpr int kAllButHVOn = SequenceRig::AllClosed & ~(1 << 9);

// As waitingForTheArming, but the test waits in WaitConfirmOn for the
// operator's HV-on while the reader takes five seconds' worth of samples of
// the closed chain (given here: the arming counts the reader's samples, not
// time); the operator has not pressed HV-on yet.
bool waitingForTheHVOnPush(SequenceRig &rig, int *from)
{
    if (!rig.bringUp(kAllButHVOn))
        return false;
    rig.model->setUSBState(USB_None);
    rig.readerTicks.stop();
    *from = rig.unit.requests().size();
    rig.send(eAppEvent::StartTest);
    if (!WAIT_FOR(rig.entered(eAppState::WaitConfirmOn), kWaitMs))
        return false;
    for (int i = 0; i < 5 * TTestThread::kArmingSampleReads; ++i)
        rig.model->setSafetyCircuitState(kAllButHVOn);
    return rig.model->getAppState() == eAppState::WaitConfirmOn;
}

} // namespace

Q_DECLARE_METATYPE(Meanwhile)

class TestSequenceStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
    }
    void init() { LogCapture::instance().clear(); }

    // The set-up's own stop meets a silent line: nothing of the set-up
    // follows it, not even once the unit answers again (it would go out right
    // behind the owed stop, on the way to the arming); the test ends as a
    // lost link, and the stop reaches the unit when it answers.
    void setUpEndsWhenItsStopIsOwed()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        QVERIFY(rig.bringUp());
        DataModell *dm = rig.model;
        TPOF *link = rig.device.link();
        dm->setUSBState(USB_None);

        // The start comes before the link can have noticed the silence (its
        // poll needs three silent windows).
        const qint64 start = HVUnitSimulator::clockMs();
        rig.unit.setSilent(true);
        rig.send(eAppEvent::StartTest);
        QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::InitTest) && link->isStopOwed(), kWaitMs);
        rig.unit.setSilent(false);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!link->isStopOwed(), kWaitMs);

        const QStringList heard = rig.unit.heardFramesSince(start);
        QVERIFY2(heard.contains(QStringLiteral(">s.")), qPrintable(heard.join(' ')));
        QVERIFY2(setUpFrames(heard).isEmpty(), qPrintable(heard.join(' ')));
        QVERIFY(!rig.unit.isArmed());
        QVERIFY(!rig.entered(eAppState::WaitHVFree) && !rig.entered(eAppState::WaitExtEmergOff) &&
                !rig.entered(eAppState::WaitConfirmOn));
    }

    // The set-up goes by what its own stop answered, not by whether that stop
    // is still owed when it looks: the link may have sent it meanwhile (here
    // the line takes "s" again the moment the sequence marks the lost link,
    // and a poll of the sequence's thread sends the owed stop), and the
    // set-up would then follow it up to the arming.
    void setUpEndsWhenItsStopFailed()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        QVERIFY(rig.bringUp());
        DataModell *dm = rig.model;
        TPOF *link = rig.device.link();
        dm->setUSBState(USB_None);

        QThread *sequenceThread = rig.sequence->thread();
        std::atomic<bool> sentMeanwhile {false};
        QObject::connect(
                dm->hvUnitStateHolder(), &HVUnitState::HVStateChanged, dm,
                [&](stHVUnitState, stHVUnitState now) {
                    if (!now.comError || QThread::currentThread() != sequenceThread ||
                        sentMeanwhile.exchange(true))
                        return;
                    rig.unit.setSilentLetters(QByteArray());
                    static_cast<void>(link->GetHVState());
                },
                Qt::DirectConnection);
        const qint64 start = HVUnitSimulator::clockMs();
        rig.unit.setSilentLetters("s");
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QVERIFY(sentMeanwhile);
        QVERIFY(!link->isStopOwed());

        const QStringList heard = rig.unit.heardFramesSince(start);
        QVERIFY2(heard.contains(QStringLiteral(">s.")), qPrintable(heard.join(' ')));
        QVERIFY2(setUpFrames(heard).isEmpty(), qPrintable(heard.join(' ')));
        QVERIFY(!rig.unit.isArmed());
        QCOMPARE(dm->getTestResult(), int(testresult::ComErrorHVUnit));
    }

    // The unit is armed only on a safety sample accepted since the set-up
    // began, and only while the reader's last sample settled the chain: a
    // chain that opened as the test started (the reader accepts it a few
    // samples later), a reader that accepts nothing, or one whose samples
    // keep the chain unsettled (a chatter) never lets the load detection go
    // out, however quick the set-up was. A reader that is late (its thread
    // held for longer than a second) is no open chain: its first sample,
    // however late, arms the unit. The second's worth of samples is counted
    // from the arming's first look: an operator who presses HV-on seconds
    // after the set-up, the key bouncing once, has the unit armed on the
    // next settled sample; without one within the second, the arming is
    // refused as before.
    void armingWaitsForAFreshSafetySample_data()
    {
        QTest::addColumn<int>("chain");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("chain opened as the test started") << 0 << QString();
        QTest::newRow("no sample accepted")
                << 1 << QStringLiteral("the safety circuit was not read since");
        QTest::newRow("samples do not settle")
                << 2 << QStringLiteral("the safety circuit does not settle");
        QTest::newRow("first sample late") << 3 << QString();
        QTest::newRow("HV-on 5 s after the set-up, one bounce") << 4 << QString();
        QTest::newRow("HV-on 5 s after the set-up, no settled sample")
                << 5 << QStringLiteral("the safety circuit does not settle");
    }
    void armingWaitsForAFreshSafetySample()
    {
        QFETCH(int, chain);
        QFETCH(QString, refusal);

        SequenceRig rig(OperatingModes::OM_VlfWavor);
        DataModell *dm = rig.model;
        const auto refusals = [] {
            return LogCapture::instance()
                    .lines(QStringLiteral("TTestThread"))
                    .filter(QStringLiteral("Arming refused"));
        };
        int from = 0;
        if (chain >= 4) {
            QVERIFY(waitingForTheHVOnPush(rig, &from));
            // The operator's HV-on: the reader accepts the closed chain, and
            // the key's bounce is its next sample, one that does not settle
            // the chain. Both in the sequence's thread, so that the arming's
            // first look sees the bounce.
            rig.inTestThread([dm] {
                dm->setSafetyCircuitState(SequenceRig::AllClosed);
                dm->setSafetyCircuitUnsettled(SequenceRig::AllClosed);
            });
            QVERIFY(WAIT_FOR(rig.entered(eAppState::WaitHVOn), kWaitMs));
            QVERIFY(armingLooked(rig));
            QVERIFY2(refusals().isEmpty(), qPrintable(refusals().join('\n')));
            QCOMPARE(dm->getAppState(), eAppState::WaitHVOn);
            if (chain == 4) {
                rig.inTestThread([dm] { dm->setSafetyCircuitState(SequenceRig::AllClosed); });
                QVERIFY2(WAIT_FOR(rig.unit.isArmed(), kWaitMs),
                         qPrintable(rig.commandLetters(from)));
                QVERIFY2(refusals().isEmpty(), qPrintable(refusals().join('\n')));
                QCOMPARE(dm->getAppState(), eAppState::WaitHVOn);
                return;
            }
            // The second after the first look, without a settled sample.
            rig.inTestThread([dm] {
                for (int i = 0; i < TTestThread::kArmingSampleReads; ++i)
                    dm->setSafetyCircuitUnsettled(SequenceRig::AllClosed);
            });
        } else {
            // The reader's next samples are still being compared: none
            // accepted.
            QVERIFY(waitingForTheArming(rig, &from));
        }
        if (chain == 0) {
            dm->setSafetyCircuitState(SequenceRig::AllClosed & ~(1 << 1)); // emergency-off
        } else if (chain == 2) {
            // A closed sample accepted, then as many that do not settle the
            // chain as the reader takes in a second; in the sequence's own
            // thread, so that its wait for the sample sees all or none.
            rig.inTestThread([dm] {
                dm->setSafetyCircuitState(SequenceRig::AllClosed);
                for (int i = 0; i < TTestThread::kArmingSampleReads; ++i)
                    dm->setSafetyCircuitUnsettled(SequenceRig::AllClosed);
            });
        } else if (chain == 3) {
            // Well past a second without a sample, nothing is refused; then
            // the reader's sample arms the unit.
            WaitFor::pass(1500);
            QVERIFY2(refusals().isEmpty(), qPrintable(refusals().join('\n')));
            QCOMPARE(dm->getAppState(), eAppState::WaitHVOn);
            rig.readerTicks.start();
            QVERIFY2(WAIT_FOR(rig.commandLetters(from).contains(QLatin1Char('l')), kWaitMs),
                     qPrintable(rig.commandLetters(from)));
            QVERIFY2(refusals().isEmpty(), qPrintable(refusals().join('\n')));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QVERIFY2(!rig.commandLetters(from).contains(QLatin1Char('l')),
                 qPrintable(rig.commandLetters(from)));
        QVERIFY(!rig.unit.isArmed());
        const QStringList refused = refusals();
        if (refusal.isEmpty())
            QVERIFY2(refused.isEmpty(), qPrintable(refused.join('\n')));
        else
            QVERIFY2(refused.size() == 1 && refused.first().contains(refusal),
                     qPrintable(refused.join('\n')));
    }

    // The unit restarts between its set-up and the arming, before the link's
    // own poll has seen it (the link's thread is held): the arming's own
    // state word shows the restart, and the unit, its set-up lost, is not
    // armed.
    void noArmingOfARestartedUnit()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        DataModell *dm = rig.model;
        int from = 0;
        QVERIFY(waitingForTheArming(rig, &from));

        auto held = std::make_shared<QSemaphore>();
        auto holding = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
                rig.device.link(),
                [held, holding] {
                    holding->release();
                    held->acquire();
                },
                Qt::QueuedConnection);
        QVERIFY(holding->tryAcquire(1, kWaitMs));
        rig.inTestThread([&rig, dm] {
            rig.unit.reboot();
            dm->setSafetyCircuitState(SequenceRig::AllClosed);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!LogCapture::instance()
                                                 .lines(QStringLiteral("TTestThread"))
                                                 .filter(QStringLiteral("Arming refused"))
                                                 .isEmpty() ||
                                         rig.commandLetters(from).contains(QLatin1Char('l')),
                                 kWaitMs);
        held->release();
        QVERIFY2(!rig.commandLetters(from).contains(QLatin1Char('l')),
                 qPrintable(rig.commandLetters(from)));
        QVERIFY(!rig.unit.isArmed());
    }

    // The test is cancelled while the arming waits (its state-word poll held
    // here, as a broken frame or a slow answer holds it on a busy line): the
    // state has left WaitHVOn, but the test's end, and its stop, are queued
    // behind the arming in the sequence's thread. Nothing of the arming goes
    // out then; the stop follows.
    void noArmingAfterTheTestMovedOn()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        DataModell *dm = rig.model;
        int from = 0;
        QVERIFY(waitingForTheArming(rig, &from));

        std::atomic<bool> held {false};
        rig.inTestThread([&] {
            rig.sequence->setArmingWaitHook([&] {
                held = true;
                rig.send(eAppEvent::TestCanceledUser);
                // The sequence's thread runs none of its events meanwhile:
                // the end of the test waits behind this slot.
                static_cast<void>(WaitFor::until(
                        "the test left WaitHVOn",
                        [dm] { return dm->getAppState() != eAppState::WaitHVOn; }, kWaitMs,
                        WaitFor::withoutEvents));
            });
            dm->setSafetyCircuitState(SequenceRig::AllClosed);
        });
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QVERIFY(held);
        rig.inTestThread([&rig] { rig.sequence->setArmingWaitHook(nullptr); });
        const QString letters = rig.commandLetters(from);
        QVERIFY2(!letters.contains(QLatin1Char('l')), qPrintable(letters));
        QVERIFY2(letters.endsWith(QStringLiteral("sx")), qPrintable(letters));
        QVERIFY(!rig.unit.isArmed());
    }

    // A stop during the load detection ends it: the unit's load-detection
    // bit falls without an outcome bit. That fall is the stop's, not a load
    // detection without outcome: nothing is judged or read, and the result
    // is the one the stop's owner names as it ends the test (here the
    // safety circuit's, as the stop guard's stop gives it).
    void loadDetectionEndedByAStop()
    {
        SequenceRig rig(OperatingModes::OM_VlfWavor);
        QVERIFY(rig.bringUp());
        DataModell *dm = rig.model;
        dm->setUSBState(USB_None);
        rig.unit.setLoadDetectionMs(kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(dm->hvUnitStateHolder()->getHVUnitState().hvOffConfirmed, kWaitMs);
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitHVOn, kWaitMs);
        rig.unit.releaseHVOn();
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitLoadDetect, kWaitMs);
        const int from = rig.unit.requests().size();

        QCOMPARE(rig.device.link()->StopHV(0), TPOF::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::WaitForEffTestParameters), kWaitMs);
        // The sequence has taken the change in, and what it sent has reached
        // the state machine.
        rig.inTestThread([] {});
        QMetaObject::invokeMethod(
                dm, [] {}, Qt::BlockingQueuedConnection);
        QCOMPARE(dm->getAppState(), eAppState::WaitForEffTestParameters);
        QCOMPARE(dm->getTestResult(), 0);
        QCOMPARE(LogCapture::instance()
                         .lines(QStringLiteral("TTestThread"))
                         .filter(QStringLiteral("Load detection ended by a stop"))
                         .size(),
                 1);
        const QString letters = rig.commandLetters(from);
        QVERIFY2(!letters.contains(QLatin1Char('F')) && !letters.contains(QLatin1Char('C')),
                 qPrintable(letters));

        rig.send(eAppEvent::TestCanceledSafety);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        QCOMPARE(dm->getTestResult(), 4);
    }

    // A stop owed because the line went silent during the soft stop outlives
    // the end of the test and whatever the device does before the unit
    // answers again. Then it is the first frame the unit hears, and it goes
    // out again until a state word shows the HV off (the unit ignores the
    // first two).
    void owedStopOutlivesTheTest_data()
    {
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::newRow("test ended") << Meanwhile::Nothing;
        QTest::newRow("result confirmed") << Meanwhile::ResultConfirmed;
        QTest::newRow("unit taken for restarted") << Meanwhile::UnitRestart;
        QTest::newRow("control taken and given back") << Meanwhile::ControlChange;
    }
    void owedStopOutlivesTheTest()
    {
        QFETCH(Meanwhile, meanwhile);

        SequenceRig rig(OperatingModes::OM_VlfWavor);
        QVERIFY(rig.started);
        DataModell *dm = rig.model;
        TPOF *link = rig.device.link();
        // Every reaction to the state changes so far has run: the data
        // model's signal went out, the sequence and the link acted on it.
        const auto settle = [&rig, dm, link] {
            QMetaObject::invokeMethod(
                    dm, [] {}, Qt::BlockingQueuedConnection);
            rig.inTestThread([] {});
            QMetaObject::invokeMethod(
                    link, [] {}, Qt::BlockingQueuedConnection);
        };
        QVERIFY(rig.bringUp());
        dm->setUSBState(USB_None);
        dm->setTestTime(0); // only the operator ends it
        rig.send(eAppEvent::StartTest);
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::WaitHVOn, kWaitMs);
        rig.unit.releaseHVOn();
        QTRY_VERIFY_WITH_TIMEOUT(dm->getAppState() == eAppState::TestRunning &&
                                         dm->getTestData()->hasMeasurementValues(),
                                 kWaitMs);

        // Silent tries end sooner than with the rig's generous echo window;
        // the unit is silent for all of them, so their length decides nothing.
        TPOF::Timing quick = rigLinkTiming();
        quick.line.echoTimeoutMs = 200;
        QMetaObject::invokeMethod(
                link, [link, quick] { link->setTiming(quick); }, Qt::BlockingQueuedConnection);

        rig.unit.setSilent(true);
        rig.send(eAppEvent::TestCanceledUser);
        QTRY_VERIFY_WITH_TIMEOUT(rig.entered(eAppState::TestSoftStop) && link->isStopOwed(),
                                 kWaitMs);
        // The soft stop runs out (the unit's voltage cannot be read), the
        // test is finalised and handed to the history.
        QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::TestFinished, kWaitMs);
        settle();
        QVERIFY(rig.entered(eAppState::TestFinalizing));
        QVERIFY(rig.entered(eAppState::TransferringToHistory));
        QVERIFY(link->isStopOwed());
        QVERIFY(rig.unit.stateWord() & HVUnitSimulator::TestRunning);

        switch (meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::ResultConfirmed:
            // Not Idle: the silent unit has not confirmed HV off.
            rig.send(eAppEvent::TestResultConfirmed);
            QTRY_COMPARE_WITH_TIMEOUT(dm->getAppState(), eAppState::HVUnitError, kWaitMs);
            break;
        case Meanwhile::UnitRestart:
            rig.send(eAppEvent::HVUnitRebootDetected);
            // The silent unit's start-up fails and is tried again.
            QTRY_VERIFY_WITH_TIMEOUT(rig.timesEntered(eAppState::Starting) >= 2, kWaitMs);
            break;
        case Meanwhile::ControlChange:
            // The takeover's Idle is an HV-unit error while the silent unit
            // has not confirmed HV off; giving control back keeps it.
            rig.send(eAppEvent::RemoteControlled);
            rig.send(eAppEvent::LocalControlled);
            QTRY_VERIFY_WITH_TIMEOUT(rig.timesEntered(eAppState::HVUnitError) == 2, kWaitMs);
            break;
        }
        settle();
        QVERIFY(link->isStopOwed());
        QVERIFY(rig.unit.stateWord() & HVUnitSimulator::TestRunning);

        // The unit answers again but takes the stop only the second time it
        // hears it ("s" and "x" each count). Nobody but the link's own polls
        // and start-up has anything to send.
        rig.unit.setFault(HVUnitSimulator::Fault::StopIgnored, 2);
        const qint64 back = HVUnitSimulator::clockMs();
        rig.unit.setSilent(false);
        QTRY_VERIFY_WITH_TIMEOUT(!(rig.unit.stateWord() & kHVBits) && !link->isStopOwed(), kWaitMs);
        const QStringList heard = rig.unit.heardFramesSince(back);
        QVERIFY2(heard.value(0) == QStringLiteral(">s."), qPrintable(heard.join(' ')));
        QVERIFY2(heard.count(QStringLiteral(">s.")) >= 2, qPrintable(heard.join(' ')));
        const int firstPoll = heard.indexOf(QStringLiteral(">W."));
        const int lastStop = heard.lastIndexOf(QStringLiteral(">s."));
        QVERIFY2(firstPoll > 0 && firstPoll < lastStop, qPrintable(heard.join(' ')));
    }
};

QTEST_GUILESS_MAIN(TestSequenceStop)
#include "tst_sequencestop.moc"
