// The simulated HV unit's state word through a load detection and the start
// of a run, seen over the real link: what the application's supervision of a
// running test relies on.
#include "HVLinkFixture.h"
#include "LogCapture.h"
#include "TestDeviceRoot.h"

#include <QtTest/QtTest>

Q_DECLARE_METATYPE(HVUnitSimulator::LoadOutcome)

namespace {
constexpr int kWaitMs = 20000;
constexpr quint32 bit(int n)
{
    return 1u << n;
}
} // namespace

class TestHVUnitSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void loadDetectionThenRun_data()
    {
        QTest::addColumn<HVUnitSimulator::LoadOutcome>("outcome");
        QTest::addColumn<quint32>("endsWith");
        QTest::addColumn<quint32>("notSet");
        QTest::newRow("ends on bit 3") << HVUnitSimulator::LoadOutcome::Ok << bit(3) << bit(5);
        QTest::newRow("ends on bit 5")
                << HVUnitSimulator::LoadOutcome::ReadValues << bit(5) << bit(3);
        QTest::newRow("ends on bit 4")
                << HVUnitSimulator::LoadOutcome::Failed << bit(4) << (bit(3) | bit(5));
    }

    void loadDetectionThenRun()
    {
        QFETCH(HVUnitSimulator::LoadOutcome, outcome);
        QFETCH(quint32, endsWith);
        QFETCH(quint32, notSet);

        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        // Nothing here is about the link's windows: wide enough for a loaded
        // machine.
        TPOF::Timing timing = generousLinkTiming();
        timing.line.echoTimeoutMs = 10000;
        timing.line.replyTimeoutMs = 20000;
        f.link->setTiming(timing);
        // A test is active: the link leaves the unit's HV alone.
        f.model.setTestActive(true);
        f.unit.setLoadOutcome(outcome);
        f.unit.setLoadDetectionMs(50);

        QCOMPARE(f.link->SetValue('l'), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.stateWord() & endsWith, endsWith, kWaitMs);
        const quint32 detected = f.unit.stateWord();
        QCOMPARE(detected & bit(2), 0u);
        QCOMPARE(detected & notSet, 0u);
        QCOMPARE(detected & (bit(0) | bit(1)), bit(0) | bit(1));

        // Running: bits 0, 1, 3 and 6 set, the load detection's flags gone
        // (bit 5 would now read as overload).
        QCOMPARE(f.link->SetValue('r'), 0);
        const quint32 runBits = bit(0) | bit(1) | bit(3) | bit(6);
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.stateWord() & runBits, runBits, kWaitMs);
        QCOMPARE(f.unit.stateWord() & (bit(2) | bit(4) | bit(5)), 0u);

        // Stopped, a second load detection starts from clean flags.
        QCOMPARE(f.link->SetValue('s'), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.stateWord() & (bit(1) | bit(6)), 0u, kWaitMs);
        f.unit.setLoadDetectionMs(60000);
        QCOMPARE(f.link->SetValue('l'), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.stateWord() & bit(2), kWaitMs);
        QCOMPARE(f.unit.stateWord() & (bit(3) | bit(4) | bit(5)), 0u);
    }
};

QTEST_GUILESS_MAIN(TestHVUnitSimulator)
#include "tst_hvunitsimulator.moc"
