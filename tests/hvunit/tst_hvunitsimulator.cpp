// The simulated HV unit's state word through a load detection and the start
// of a run, seen over the real link: what the application's supervision of a
// running test relies on.
#include "HVLinkFixture.h"
#include "HVLinkResultText.h"
#include "HVWireAccess.h"
#include "LogCapture.h"
#include "TSerial.h"
#include "TestDeviceRoot.h"

#include <QtTest/QtTest>

#include <cstdlib>

Q_DECLARE_METATYPE(HVUnitSimulator::LoadOutcome)

namespace {
constexpr int kWaitMs = 20000;
constexpr quint32 bit(int n)
{
    return 1u << n;
}

// The line as the device opens it, with windows for a loaded machine and a
// short wait for replies that are not meant to come.
void useTestTiming(TSerial &line)
{
    TSerial::Timing timing;
    timing.echoTimeoutMs = 1000;
    timing.replyTimeoutMs = 600;
    line.setTiming(timing);
}

// One request: the reply's data (letter and checksum stripped), or a null
// array when the request was not echoed or not answered.
QByteArray exchange(TSerial &line, const QByteArray &request)
{
    if (line.SendString(request.constData(), request.size(), 500) != request.size())
        return QByteArray();
    QByteArray buffer(128, '\0');
    const int got = line.ReceiveString(buffer.data(), buffer.size());
    return got > 5 ? buffer.mid(1, got - 5) : QByteArray();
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

        QCOMPARE(HVWireAccess::SetValue(*f.link, 'l'), TPOF::Ok);
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.stateWord() & endsWith, endsWith, kWaitMs);
        const quint32 detected = f.unit.stateWord();
        QCOMPARE(detected & bit(2), 0u);
        QCOMPARE(detected & notSet, 0u);
        QCOMPARE(detected & (bit(0) | bit(1)), bit(0) | bit(1));

        // Running: bits 0, 1, 3 and 6 set, the load detection's flags gone
        // (bit 5 would now read as overload).
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'r'), TPOF::Ok);
        const quint32 runBits = bit(0) | bit(1) | bit(3) | bit(6);
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.stateWord() & runBits, runBits, kWaitMs);
        QCOMPARE(f.unit.stateWord() & (bit(2) | bit(4) | bit(5)), 0u);

        // Stopped, a second load detection starts from clean flags.
        QCOMPARE(HVWireAccess::SetValue(*f.link, 's'), TPOF::Ok);
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.stateWord() & (bit(1) | bit(6)), 0u, kWaitMs);
        f.unit.setLoadDetectionMs(60000);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'l'), TPOF::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.stateWord() & bit(2), kWaitMs);
        QCOMPARE(f.unit.stateWord() & (bit(3) | bit(4) | bit(5)), 0u);
    }

    // Requests the protocol rules out are echoed and refused, as by a real
    // unit: a fault in how the device formats a request cannot pass.
    void refusesMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("answered");
        QTest::newRow("parameter read") << QByteArray(">K18.") << true;
        QTest::newRow("parameter read, no digits") << QByteArray(">K.") << false;
        QTest::newRow("parameter read, 16 digits") << QByteArray(">K0000000000000018.") << false;
        QTest::newRow("parameter read, lower-case hex") << QByteArray(">K1a.") << false;
        QTest::newRow("state word") << QByteArray(">W.") << true;
        QTest::newRow("state word with a payload") << QByteArray(">W00.") << false;
    }

    void refusesMalformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, answered);
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        QCOMPARE(!exchange(line, request).isNull(), answered);
        QCOMPARE(unit.refusedRequests().contains(QString::fromLatin1(request)), !answered);
    }

    // A malformed set command is refused too: it changes nothing.
    void refusedSetCommandChangesNothing()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        for (const QByteArray &request : {QByteArray(">u01312d00."), QByteArray(">u1312D00.")})
            QCOMPARE(line.SendString(request.constData(), request.size(), 500), request.size());
        QTRY_COMPARE_WITH_TIMEOUT(unit.refusedRequests().size(), 2, kWaitMs);
        QCOMPARE(unit.setVoltage(), 0L);
        QCOMPARE(line.SendString(">u01312D00.", 11, 500), 11);
        QTRY_COMPARE_WITH_TIMEOUT(unit.setVoltage(), 20000000L, kWaitMs);
    }

    // After the reboot command the unit is silent for a while, then answers
    // with its start-up state word.
    void silentAfterReboot()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        unit.setRebootSilenceMs(1500);
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        QCOMPARE(line.SendString(">z010207EB090503.", 17, 500), 17);
        QCOMPARE(line.SendString(">y.", 3, 500), 3);
        QElapsedTimer watch;
        watch.start();
        QVERIFY(line.SendString(">W.", 3, 0) < 0);
        QByteArray reply;
        QTRY_VERIFY_WITH_TIMEOUT(!(reply = exchange(line, ">W.")).isNull(), kWaitMs);
        QVERIFY(watch.elapsed() >= 1000);
        QCOMPARE(reply.toUInt(nullptr, 16), HVUnitSimulator::StartupWord);
    }

    // Load values only after a load detection, fault values only after a
    // breakdown.
    void valuesOnlyAfterTheirEvent()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        unit.setLoadDetectionMs(50);
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        QCOMPARE(exchange(line, ">C."), QByteArray("00000000"));
        QCOMPARE(exchange(line, ">V."), QByteArray(16, '0'));
        QCOMPARE(line.SendString(">l.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(3), kWaitMs);
        QVERIFY(exchange(line, ">C.").toUInt(nullptr, 16) > 0);
        QCOMPARE(exchange(line, ">V."), QByteArray(16, '0'));
        unit.setStateBits(HVUnitSimulator::Breakdown);
        QVERIFY(exchange(line, ">V.") != QByteArray(16, '0'));
        // A reboot forgets both.
        unit.reboot();
        QCOMPARE(exchange(line, ">C."), QByteArray("00000000"));
        QCOMPARE(exchange(line, ">V."), QByteArray(16, '0'));
    }

    // After the ramp "U" reads the set voltage, or with a ripple a voltage
    // that moves within the ripple's bounds about it.
    void runningVoltage_data()
    {
        QTest::addColumn<int>("permille");
        QTest::newRow("steady") << 0;
        QTest::newRow("2 % ripple") << 20;
    }

    void runningVoltage()
    {
        QFETCH(int, permille);
        constexpr qint64 set = 20000000; // mV
        TestDeviceRoot root;
        HVUnitSimulator unit;
        unit.setLoadDetectionMs(50);
        unit.setRampMs(10);
        unit.setVoltageRipple(permille);
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        QCOMPARE(line.SendString(">u01312D00.", 11, 500), 11);
        QCOMPARE(line.SendString(">l.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(3), kWaitMs);
        QCOMPARE(line.SendString(">r.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(6), kWaitMs);

        const qint64 swing = set * permille / 1000;
        auto voltage = [&line]() {
            const QByteArray reply = exchange(line, ">U.");
            return reply.size() == 32 ? qint64(qint32(reply.left(8).toUInt(nullptr, 16))) : -1;
        };
        // Past the ramp: the value within the bounds.
        QTRY_VERIFY_WITH_TIMEOUT(std::llabs(voltage() - set) <= swing, kWaitMs);
        QSet<qint64> seen;
        if (permille == 0) {
            for (int i = 0; i < 5; ++i)
                seen.insert(voltage());
            QCOMPARE(seen, QSet<qint64> {set});
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const qint64 v = voltage();
                    seen.insert(v);
                    // Out of bounds ends the wait too: checked below.
                    return seen.size() >= 3 || std::llabs(v - set) > swing;
                }(),
                kWaitMs);
        for (qint64 v : seen)
            QVERIFY2(std::llabs(v - set) <= swing, qPrintable(QString::number(v)));
        QVERIFY(seen.size() >= 3);
    }

    // Switched off with "s", the output reads what the cable holds: 0 V at
    // once by default, else falling from the voltage at the switch-off to 0 V
    // over the discharge time. A new run ends the discharge.
    void cableDischargesAfterTheStop_data()
    {
        QTest::addColumn<int>("dischargeMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("over 2 s") << 2000;
    }
    void cableDischargesAfterTheStop()
    {
        QFETCH(int, dischargeMs);
        constexpr qint64 set = 20000000; // mV
        TestDeviceRoot root;
        HVUnitSimulator unit;
        unit.setLoadDetectionMs(50);
        unit.setRampMs(10);
        unit.setDischargeMs(dischargeMs);
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        auto voltage = [&line]() {
            const QByteArray reply = exchange(line, ">U.");
            return reply.size() == 32 ? qint64(qint32(reply.left(8).toUInt(nullptr, 16))) : -1;
        };
        QCOMPARE(line.SendString(">u01312D00.", 11, 500), 11);
        QCOMPARE(line.SendString(">l.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(3), kWaitMs);
        QCOMPARE(line.SendString(">r.", 3, 500), 3);
        QTRY_COMPARE_WITH_TIMEOUT(voltage(), set, kWaitMs);

        QCOMPARE(line.SendString(">s.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!(unit.stateWord() & (bit(1) | bit(6))), kWaitMs);
        qint64 last = voltage();
        if (dischargeMs == 0) {
            QCOMPARE(last, 0);
            QCOMPARE(unit.outputVoltage(), 0);
            return;
        }
        QVERIFY2(last > 0 && last <= set, qPrintable(QString::number(last)));
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const qint64 now = voltage();
                    // A rise ends the wait too: checked below.
                    const bool rose = now > last;
                    if (!rose)
                        last = now;
                    return rose || now == 0;
                }(),
                kWaitMs);
        QCOMPARE(last, 0);

        // A run after a stop that left the cable charged starts afresh.
        QCOMPARE(line.SendString(">s.", 3, 500), 3);
        QCOMPARE(line.SendString(">l.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(3), kWaitMs);
        QCOMPARE(line.SendString(">r.", 3, 500), 3);
        QTRY_COMPARE_WITH_TIMEOUT(voltage(), set, kWaitMs);
        QCOMPARE(line.SendString(">s.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.outputVoltage() > 0 && unit.outputVoltage() <= set, kWaitMs);
    }

    // The mode set with "m" gives the sign of the live voltage and current and
    // of a breakdown's voltage, as the unit drives the cable.
    void outputSignFollowsTheMode_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("sign");
        QTest::addColumn<int>("faultSign");
        QTest::newRow("DC +") << QByteArray(">m2B.") << 1 << 1;
        QTest::newRow("DC -") << QByteArray(">m2D.") << -1 << -1;
        QTest::newRow("DAC +") << QByteArray(">m44.") << 1 << 1;
        QTest::newRow("DAC -") << QByteArray(">m64.") << -1 << -1;
        QTest::newRow("sheath test") << QByteArray(">m74.") << -1 << -1;
        QTest::newRow("sine") << QByteArray(">m73.") << 1 << -1;
        QTest::newRow("rectangular") << QByteArray(">m72.") << 1 << -1;
    }

    void outputSignFollowsTheMode()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, sign);
        QFETCH(int, faultSign);
        TestDeviceRoot root;
        HVUnitSimulator unit;
        unit.setLoadDetectionMs(50);
        unit.setRampMs(10);
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        for (const QByteArray &request : {QByteArray(">u01312D00."), mode, QByteArray(">l.")})
            QCOMPARE(line.SendString(request.constData(), request.size(), 500), request.size());
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(3), kWaitMs);
        QCOMPARE(line.SendString(">r.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(6), kWaitMs);

        QByteArray live;
        QTRY_VERIFY_WITH_TIMEOUT((live = exchange(line, ">U.")).size() == 32 &&
                                         qint32(live.left(8).toUInt(nullptr, 16)) ==
                                                 sign * 20000000,
                                 kWaitMs);
        QCOMPARE(qint64(live.mid(8, 16).toULongLong(nullptr, 16)), sign * 20000000ll / 1000);
        unit.setStateBits(HVUnitSimulator::Breakdown);
        const QByteArray fault = exchange(line, ">V.");
        QCOMPARE(qint32(fault.left(8).toUInt(nullptr, 16)), faultSign * 5000000);
    }

    // In the sine mode "M" reads the record of the last closed period: none
    // before the first period has closed (10 s at 100 mHz), then the RMS
    // voltage, a capacitive current and a tan delta.
    void sineTanDeltaPerPeriod()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        unit.setLoadDetectionMs(50);
        unit.setRampMs(10);
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        for (const QByteArray &request : {QByteArray(">u01312D00."), QByteArray(">m73."),
                                          QByteArray(">f00000064."), QByteArray(">l.")})
            QCOMPARE(line.SendString(request.constData(), request.size(), 500), request.size());
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(3), kWaitMs);
        QCOMPARE(line.SendString(">r.", 3, 500), 3);
        QTRY_VERIFY_WITH_TIMEOUT(unit.stateWord() & bit(6), kWaitMs);

        const QByteArray none = QByteArray(24, '0') + "3B9ACA00";
        QCOMPARE(exchange(line, ">M."), none);
        unit.setTimeScale(1000);
        QByteArray record;
        QTRY_VERIFY_WITH_TIMEOUT((record = exchange(line, ">M.")) != none && !record.isNull(),
                                 kWaitMs);
        QCOMPARE(record.size(), 32);
        QCOMPARE(qint32(record.left(8).toUInt(nullptr, 16)), 14142136); // 20 kV peak
        const qint64 current = qint64(record.mid(8, 16).toULongLong(nullptr, 16));
        QVERIFY2(std::llabs(current - 10965000) < 110000, qPrintable(QString::number(current)));
        const quint32 tanDelta = record.mid(24, 8).toUInt(nullptr, 16);
        QVERIFY(tanDelta >= HVUnitSimulator::TypicalTanDelta &&
                tanDelta < HVUnitSimulator::TypicalTanDelta + 20);
    }

    // Silence on demand, and a reply delayed once.
    void silenceAndDelayOnDemand()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        unit.setSilent(true);
        QVERIFY(line.SendString(">W.", 3, 0) < 0);
        unit.setSilent(false);
        QVERIFY(!exchange(line, ">W.").isNull());
        unit.delayNextReply('W', 1500);
        QVERIFY(exchange(line, ">W.").isNull());
        QVERIFY(!exchange(line, ">W.").isNull());
    }
};

QTEST_GUILESS_MAIN(TestHVUnitSimulator)
#include "tst_hvunitsimulator.moc"
