// The device's core: the link and the test sequence in their threads on a
// data model, against the simulated unit; the stop command, the end of a test
// at shutdown and the ordered stop of the threads, also with a thread that is
// held in a long exchange.

#include "DeviceCore.h"
#include "HVStopMark.h"
#include "LogCapture.h"
#include "TestSequenceRig.h"
#include "WaitFor.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest/QtTest>

using namespace TestControl;

namespace {

constexpr int kWaitMs = 60000;

// The core on a data model of its own with the recording result store,
// brought up to Idle; `shape` sets the core's bounds and the unit before the
// core starts.
struct Core
{
    using Shape = std::function<void(DeviceCore::Options &, HVUnitSimulator &)>;
    explicit Core(const Shape &shape = {})
    {
        device.unit.setHVOnDelayMs(-1);
        if (shape)
            shape(device.options, device.unit);
        setConfig(&f.config);
        f.enter(OperatingModes::OM_VlfWavor, {OperatingModes::OM_VlfWavor});
        f.model->setSafetyCircuitState(SequenceRig::AllClosed);
        started = device.start(f.model.get(), rigLinkTiming(), &store);
        core = device.core.get();
    }
    ~Core()
    {
        device.stop();
        runPending();
        device.unit.stop();
        setConfig(nullptr);
    }

    bool bringUp()
    {
        device.send(eAppEvent::MainsOn);
        return WAIT_FOR(f.model->getAppState() == eAppState::Idle, kWaitMs);
    }

    // Holds "TestThread" in a call of its own until release(), as a long
    // exchange with the unit does.
    void holdSequence()
    {
        QSemaphore *gate = &m_gate;
        QMetaObject::invokeMethod(
                core->sequence(), [gate] { gate->acquire(); }, Qt::QueuedConnection);
    }
    void release() { m_gate.release(); }

    // First: its device root is the one the data model sees.
    DeviceCoreRig device;
    DataModelFixture f;
    RecordingResultStore store;
    DeviceCore *core = nullptr;
    bool started = false;

private:
    QSemaphore m_gate;
};

int warnings(const QString &fragment)
{
    LogCapture::instance().sync();
    return LogCapture::instance().lines(QStringLiteral("DeviceCore")).filter(fragment).size();
}

} // namespace

class TestDeviceCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::instance();
        DataModell::registerMetaTypes();
    }
    void init() { LogCapture::instance().clear(); }

    // The sequence goes first, then the link it uses; each is deleted in its
    // own thread.
    void stopsSequenceThenLink()
    {
        Core c;
        QVERIFY(c.started);
        QVERIFY(c.bringUp());
        QMutex mutex; // guards gone
        QStringList gone;
        const auto record = [&mutex, &gone](QObject *object, const QString &what) {
            QObject::connect(
                    object, &QObject::destroyed, object,
                    [&mutex, &gone, what] {
                        QMutexLocker lock(&mutex);
                        gone << what + QLatin1Char(' ') + QThread::currentThread()->objectName();
                    },
                    Qt::DirectConnection);
        };
        record(c.core->sequence(), QStringLiteral("sequence"));
        record(c.core->link(), QStringLiteral("link"));

        c.core->stop();
        QCOMPARE(gone, QStringList({QStringLiteral("sequence TestThread"),
                                    QStringLiteral("link POFThread")}));
        QVERIFY(!c.core->sequence());
        QVERIFY(!c.core->link());
        QVERIFY(!c.core->store());
    }

    // A sequence whose thread does not end within the bound keeps its link
    // and its store, and a later stop ends both once the thread is free.
    void heldSequenceKeepsWhatItUses()
    {
        Core c([](DeviceCore::Options &options, HVUnitSimulator &) { options.threadStopMs = 300; });
        QVERIFY(c.started);
        QVERIFY(c.bringUp());
        c.holdSequence();

        c.core->stop();
        QVERIFY(c.core->sequence());
        QVERIFY(c.core->link());
        QVERIFY(c.core->linkRunning());
        QCOMPARE(c.core->store(), &c.store);
        QCOMPARE(warnings(QStringLiteral("Thread TestThread did not finish within 300 ms!")), 1);
        QCOMPARE(warnings(QStringLiteral("POFThread")), 0);

        c.release();
        c.core->stop();
        QVERIFY(!c.core->sequence());
        QVERIFY(!c.core->link());
    }

    void commandStop_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("unit answers") << false;
        QTest::newRow("unit silent") << true;
    }
    // The stop goes out from this thread; true only when the unit confirmed.
    void commandStop()
    {
        QFETCH(bool, silent);
        Core c;
        QVERIFY(c.started);
        QVERIFY(c.bringUp());
        c.device.unit.clearRequests();
        if (silent)
            c.device.unit.setFault(HVUnitSimulator::Fault::Silence);

        QCOMPARE(c.core->commandStop(), !silent);
        if (!silent)
            QCOMPARE(c.device.unit.requestCount('s'), 1);
        c.device.unit.clearFaults();
    }

    void stopConfirmedBeforeTheLinkEnds_data()
    {
        // -1: silent to the end; 0: back right after the shutdown's stop;
        // else silent this long after it.
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<bool>("keepsHV");
        QTest::addColumn<int>("boundMs");
        // The unit's HV bit is missing from its words this long once the
        // line is back (0: never).
        QTest::addColumn<int>("dropMs");
        QTest::addColumn<bool>("confirmed");
        // The unit was asked for HV (armed) before the line went silent: the
        // run owes the stop.
        QTest::addColumn<bool>("askedForHV");
        QTest::newRow("unit answers again") << 0 << false << 1500 << 0 << true << true;
        // Longer than one stop with its tries (6.4 s on the rig's line): only
        // a stop sent again later reaches the unit.
        QTest::newRow("line back within the bound") << 8000 << false << 60000 << 0 << true << true;
        QTest::newRow("unit still silent") << -1 << false << 1500 << 0 << false << true;
        QTest::newRow("unit keeps its HV") << 0 << true << 1500 << 0 << false << true;
        // The only words without HV are a moment's drop of its bit.
        QTest::newRow("unit keeps its HV, its bit drops 300 ms")
                << 0 << true << 1500 << 300 << false << true;
        // Nothing of this run could have given HV: a silent line owes no stop.
        QTest::newRow("never asked for HV, silent") << -1 << false << 1500 << 0 << false << false;
    }
    // A stop that the unit did not take at the shutdown goes out again
    // before the link ends, even when no poll of the link would send it again
    // (its thread is held from before the line went silent), until a state
    // word shows the unit without HV or the bound has passed. An unconfirmed
    // stop leaves the mark that the next start reads, when the run owes one;
    // a confirmed one clears a mark of an earlier run.
    void stopConfirmedBeforeTheLinkEnds()
    {
        QFETCH(int, silentMs);
        QFETCH(bool, keepsHV);
        QFETCH(int, boundMs);
        QFETCH(int, dropMs);
        QFETCH(bool, confirmed);
        QFETCH(bool, askedForHV);
        Core c([boundMs](DeviceCore::Options &options, HVUnitSimulator &) {
            options.threadStopMs = 300;
            options.stopConfirmMs = boundMs;
        });
        QVERIFY(c.started);
        QVERIFY(c.bringUp());
        if (askedForHV) {
            QVERIFY(HVStopMark::set(QStringLiteral("an earlier run")).mark);
            QCOMPARE(c.core->link()->StartLoadDetection(c.core->link()->stopEpoch()), TPOF::Ok);
        }
        QCOMPARE(c.core->owesStop(), askedForHV);
        QSemaphore entered;
        QSemaphore gate;
        QMetaObject::invokeMethod(
                c.core->link(),
                [&entered, &gate] {
                    entered.release();
                    gate.acquire();
                },
                Qt::QueuedConnection);
        QVERIFY(entered.tryAcquire(1, kWaitMs));
        // A failed check still lets the thread go before the core is stopped.
        bool released = false;
        const auto release = qScopeGuard([&gate, &released] {
            if (!released)
                gate.release();
        });
        c.device.unit.setFault(HVUnitSimulator::Fault::Silence);
        QVERIFY(!c.core->commandStop());
        QVERIFY(c.core->link()->isStopOwed());
        if (silentMs >= 0)
            c.device.unit.clearFaults();
        if (silentMs > 0)
            c.device.unit.setSilentForMs(silentMs);
        if (keepsHV) {
            c.device.unit.setStateBits(HVUnitSimulator::HVActive);
            c.device.unit.setFault(HVUnitSimulator::Fault::StopIgnored);
        }
        if (dropMs > 0)
            c.device.unit.dropReportedBitsForMs(HVUnitSimulator::HVActive, dropMs);
        c.device.unit.clearRequests();

        c.core->stop();
        QCOMPARE(c.core->stopUnconfirmed(), !confirmed && askedForHV);
        QCOMPARE(HVStopMark::isSet(), !confirmed && askedForHV);
        QCOMPARE(HVStopMark::isSetInSecondPlace(), !confirmed && askedForHV);
        if (confirmed) {
            QVERIFY(!c.core->link()->isStopOwed());
        } else if (keepsHV) {
            // Taken by the line but never acted on: sent again within the
            // bound after each state word that still showed HV.
            QVERIFY2(c.device.unit.requests().count(QStringLiteral(">s.")) >= 2,
                     qPrintable(c.device.unit.requests().join(QLatin1Char(' '))));
        } else {
            QVERIFY(c.core->link()->isStopOwed());
        }
        QCOMPARE(warnings(QStringLiteral("did not take the owed stop")),
                 !confirmed && askedForHV ? 1 : 0);
        QCOMPARE(warnings(QStringLiteral("none was owed")), askedForHV ? 0 : 1);
        released = true;
        gate.release();
        c.core->stop();
        QVERIFY(!c.core->link());
        c.device.unit.clearFaults();
        HVStopMark::clear();
    }

    void stopOwedFromLastRun_data()
    {
        QTest::addColumn<bool>("silent");
        // Only the second place holds the mark: the application data could
        // not be written when the last run ended.
        QTest::addColumn<bool>("secondPlaceOnly");
        // The unit answers but holds its HV through the start's wait (its
        // stop ignored) and lets it go only later.
        QTest::addColumn<bool>("keepsHV");
        QTest::newRow("unit answers") << false << false << false;
        QTest::newRow("unit silent") << true << false << false;
        QTest::newRow("unit answers, second place only") << false << true << false;
        QTest::newRow("unit silent, second place only") << true << true << false;
        QTest::newRow("unit keeps its HV through the wait") << false << false << true;
    }
    // The mark of the last run makes the link stop the unit before anything
    // else goes out; the mark goes, from both places, with the first
    // confirmation of HV off, within the start's wait or after it (the line
    // back, the HV let go), and the next start owes nothing and tells
    // nothing.
    void stopOwedFromLastRun()
    {
        QFETCH(bool, silent);
        QFETCH(bool, secondPlaceOnly);
        QFETCH(bool, keepsHV);
        Core c([silent, secondPlaceOnly, keepsHV](DeviceCore::Options &, HVUnitSimulator &unit) {
            HVStopMark::set(QStringLiteral("the last run"));
            if (secondPlaceOnly)
                QFile::remove(HVStopMark::path());
            if (silent)
                unit.setFault(HVUnitSimulator::Fault::Silence);
            if (keepsHV) {
                unit.setStateBits(HVUnitSimulator::HVActive);
                unit.setFault(HVUnitSimulator::Fault::StopIgnored);
            }
        });
        const auto cleanUp = qScopeGuard([] { HVStopMark::clear(); });
        QVERIFY(c.started);
        QVERIFY(c.core->stopOwedFromLastRun());
        // A silent line hears no whole frame: there the stop stays owed, and
        // the link sends it ahead of every later request.
        if (!silent) {
            const QStringList frames = c.device.unit.requests();
            QVERIFY2(frames.mid(0, 2) ==
                             QStringList({QStringLiteral(">s."), QStringLiteral(">x.")}),
                     qPrintable(frames.join(QLatin1Char(' '))));
        }
        const bool unconfirmed = silent || keepsHV;
        QCOMPARE(HVStopMark::isSet(), unconfirmed && !secondPlaceOnly);
        QCOMPARE(HVStopMark::isSetInSecondPlace(), unconfirmed);
        QCOMPARE(c.core->link()->isStopOwed(), silent);
        QCOMPARE(c.core->owesStop(), unconfirmed);

        // After the start's wait the unit takes the stop: the first
        // confirmation of HV off clears both places.
        c.device.unit.clearFaults();
        QVERIFY(c.bringUp());
        QVERIFY2(WAIT_FOR(!HVStopMark::isSet() && !HVStopMark::isSetInSecondPlace(), kWaitMs),
                 qPrintable(HVStopMark::text()));
        // What is owed now is this run's own: it saw HV.
        QCOMPARE(c.core->owesStop(), keepsHV);
        QVERIFY(!(c.device.unit.stateWord() & HVUnitSimulator::HVActive));
        QCOMPARE(warnings(QStringLiteral("The HV unit confirmed the stop owed")), 1);

        // The next start on the same device: no stop owed, nothing told.
        c.device.stop();
        LogCapture::instance().clear();
        DeviceCore next(c.f.model.get(), DeviceCore::Options());
        QVERIFY(next.startLink());
        QVERIFY(!next.stopOwedFromLastRun());
        QVERIFY(!next.markFaultToReport());
        QVERIFY(!next.owesStop());
        next.stop();
        QCOMPARE(warnings(QStringLiteral("last run")), 0);
    }

    void endTest_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("sequence free") << false;
        QTest::newRow("sequence held") << true;
    }
    // The sequence ends the test within the bound, or the shutdown goes on
    // without it and says so.
    void endTest()
    {
        QFETCH(bool, held);
        Core c([](DeviceCore::Options &options, HVUnitSimulator &) {
            options.testShutdownMs = 300;
        });
        QVERIFY(c.started);
        QVERIFY(c.bringUp());
        if (held)
            c.holdSequence();

        QCOMPARE(c.core->endTest(true), !held);
        QCOMPARE(warnings(QStringLiteral("did not end the test within 300 ms!")), held ? 1 : 0);
        c.release();
    }
};

QTEST_GUILESS_MAIN(TestDeviceCore)

#include "tst_devicecore.moc"
