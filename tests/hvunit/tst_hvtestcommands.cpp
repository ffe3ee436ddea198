// The link's typed operations for a test: the request frames each one puts on
// the line and the record it decodes, against the simulated HV unit.
#include "HVLinkFixture.h"
#include "HVLinkResultText.h"
#include "HVTestRecords.h"
#include "HVWireAccess.h"
#include "LogCapture.h"
#include "TSerial.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QtTest/QtTest>

#include <atomic>
#include <functional>
#include <thread>

using Fault = HVUnitSimulator::Fault;

namespace {

enum LineFault { NoFault, LongReply, Silent };
// What the line did just before a stop.
enum StopFault { EchoLost, ReplyAwaited, ReplyTimedOut, HeardTwice, SlowEchoes };

QList<qint64> fields(const HVLiveValues &r)
{
    return {r.voltage, r.current, r.elapsedMs};
}
QList<qint64> fields(const HVTanDeltaValues &r)
{
    return {r.voltage, r.current, r.tanDelta};
}
QList<qint64> fields(const HVLeakageValues &r)
{
    return {r.voltage, r.current, r.timeMs};
}
QList<qint64> fields(const HVFaultValues &r)
{
    return {r.voltage, r.timeMs};
}

// Whether the unit heard the frame at or after sinceMs (its clock).
bool heardSince(const HVUnitSimulator &unit, const QString &frame, qint64 sinceMs)
{
    return unit.heardFramesSince(sinceMs).contains(frame);
}

// A frame sent again at once (its echo came late on a busy machine) counts once.
QStringList withoutRepeats(const QStringList &frames)
{
    QStringList result;
    for (const QString &frame : frames)
        if (result.isEmpty() || result.last() != frame)
            result << frame;
    return result;
}

struct ReadOutcome
{
    HVLinkResult code = TPOF::Ok;
    QStringList frames; // without the state-word polls
    QList<qint64> fields;
};

// One read against a fresh unit whose reply to `letter` is pinned to `reply`
// (empty: what the unit measures), with the line fault given. The record starts
// from `start`, so a failed read shows whether it was left alone.
template<typename Record>
ReadOutcome readOnce(char letter, const QByteArray &reply, int fault, Record start,
                     const std::function<HVLinkResult(TPOF &, Record &)> &read)
{
    ReadOutcome outcome;
    TestDeviceRoot root;
    HVLinkFixture f(root.root());
    if (!f.started())
        return outcome;
    f.unit.setFixedReply(letter, reply);
    if (fault == LongReply)
        f.unit.setFault(Fault::WrongDataLength);
    else if (fault == Silent)
        f.unit.setFault(Fault::Silence);
    Record record = start;
    outcome.code = read(*f.link, record);
    outcome.frames = f.commands();
    outcome.fields = fields(record);
    return outcome;
}

void addReadColumns()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("fault");
    QTest::addColumn<HVLinkResult>("code");
    QTest::addColumn<QList<qint64>>("fields");
}

// The untouched start record of the read tests.
const QList<qint64> kUntouched3 {7, 7, 7};

// A 20 kV VLF set-up at 0.1 Hz, as most tests here write it.
HVTestSetup vlfSetup()
{
    HVTestSetup setup;
    setup.maxVoltage = 20000000;
    setup.operatingMode = 21;
    setup.frequency = 100;
    return setup;
}

} // namespace

class TestHVTestCommands : public QObject
{
    Q_OBJECT

private:
    template<typename Record>
    void checkRead(char letter, Record start,
                   const std::function<HVLinkResult(TPOF &, Record &)> &read)
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, fault);
        QFETCH(HVLinkResult, code);
        QFETCH(QList<qint64>, fields);
        const ReadOutcome outcome = readOnce<Record>(letter, reply, fault, start, read);
        QCOMPARE(outcome.code, code);
        // A silent unit does not take the frame in at all.
        const QStringList frames =
                fault == Silent ? QStringList()
                                : QStringList {QStringLiteral(">%1.").arg(QLatin1Char(letter))};
        QCOMPARE(outcome.frames, frames);
        QCOMPARE(outcome.fields, fields);
    }

    // A single value read: the value is in a one-field list.
    void checkValueRead(char letter, const std::function<HVLinkResult(TPOF &, qint64 &)> &read)
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, fault);
        QFETCH(HVLinkResult, code);
        QFETCH(QList<qint64>, fields);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.unit.setFixedReply(letter, reply);
        if (fault == LongReply)
            f.unit.setFault(Fault::WrongDataLength);
        qint64 value = 7;
        QCOMPARE(read(*f.link, value), code);
        QCOMPARE(f.commands(), QStringList {QStringLiteral(">%1.").arg(QLatin1Char(letter))});
        QCOMPARE(QList<qint64> {value}, fields);
    }

private slots:
    void initTestCase() { LogCapture::instance(); }

    void readMeasurementValues_data()
    {
        addReadColumns();
        QTest::newRow("unit idle")
                << QByteArray() << int(NoFault) << TPOF::Ok << QList<qint64> {0, 0, 0};
        QTest::newRow("negative voltage, 64-bit current, last elapsed ms")
                << QByteArray("FFB3B4C0"
                              "0000000100000000"
                              "FFFFFFFF")
                << int(NoFault) << TPOF::Ok << QList<qint64> {-5000000, 4294967296ll, 4294967295ll};
        QTest::newRow("ramp-down sample")
                << QByteArray("01312D00"
                              "0000000000000000"
                              "0000EA60")
                << int(NoFault) << TPOF::Ok << QList<qint64> {20000000, 0, 60000};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << kUntouched3;
        QTest::newRow("silent unit")
                << QByteArray() << int(Silent) << TPOF::ComFailed << kUntouched3;
    }
    void readMeasurementValues()
    {
        checkRead<HVLiveValues>('U', HVLiveValues {7, 7, 7}, [](TPOF &link, HVLiveValues &r) {
            return link.ReadMeasurementValues(r);
        });
    }

    void readTanDeltaValues_data()
    {
        addReadColumns();
        QTest::newRow("no tan delta")
                << QByteArray("0030D400"
                              "00000000000F4240"
                              "3B9ACA00")
                << int(NoFault) << TPOF::Ok << QList<qint64> {3200000, 1000000, 1000000000};
        QTest::newRow("negative voltage, highest tan delta")
                << QByteArray("FFFFFFFF"
                              "7FFFFFFFFFFFFFFF"
                              "FFFFFFFF")
                << int(NoFault) << TPOF::Ok
                << QList<qint64> {-1, 0x7FFFFFFFFFFFFFFFll, 4294967295ll};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << kUntouched3;
    }
    void readTanDeltaValues()
    {
        checkRead<HVTanDeltaValues>(
                'M', HVTanDeltaValues {7, 7, 7},
                [](TPOF &link, HVTanDeltaValues &r) { return link.ReadTanDeltaValues(r); });
    }

    void readLeakageValues_data()
    {
        addReadColumns();
        QTest::newRow("half period")
                << QByteArray("001E8480"
                              "0000000000000FA0"
                              "000007D0")
                << int(NoFault) << TPOF::Ok << QList<qint64> {2000000, 4000, 2000};
        QTest::newRow("negative voltage")
                << QByteArray("80000000"
                              "0000000000000001"
                              "80000000")
                << int(NoFault) << TPOF::Ok << QList<qint64> {-2147483648ll, 1, 2147483648ll};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << kUntouched3;
    }
    void readLeakageValues()
    {
        checkRead<HVLeakageValues>(
                'L', HVLeakageValues {7, 7, 7},
                [](TPOF &link, HVLeakageValues &r) { return link.ReadLeakageValues(r); });
    }

    void readFaultValues_data()
    {
        addReadColumns();
        // Without a breakdown the unit has no fault values to report.
        QTest::newRow("no breakdown")
                << QByteArray() << int(NoFault) << TPOF::Ok << QList<qint64> {0, 0};
        QTest::newRow("breakdown at -5 kV after 1.5 s")
                << QByteArray("FFB3B4C0"
                              "000005DC")
                << int(NoFault) << TPOF::Ok << QList<qint64> {-5000000, 1500};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << QList<qint64> {7, 7};
    }
    void readFaultValues()
    {
        checkRead<HVFaultValues>('V', HVFaultValues {7, 7}, [](TPOF &link, HVFaultValues &r) {
            return link.ReadFaultValues(r);
        });
    }

    // The load detection's values: nothing measured before one.
    void readEffectiveFrequency_data()
    {
        addReadColumns();
        QTest::newRow("the unit's own")
                << QByteArray() << int(NoFault) << TPOF::Ok << QList<qint64> {100};
        QTest::newRow("all 32 bits") << QByteArray("FFFFFFFF") << int(NoFault) << TPOF::Ok
                                     << QList<qint64> {4294967295ll};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << QList<qint64> {7};
    }
    void readEffectiveFrequency()
    {
        checkValueRead('F', [](TPOF &link, qint64 &value) {
            quint32 mHz = 7;
            const HVLinkResult code = link.ReadEffectiveFrequency(mHz);
            value = mHz;
            return code;
        });
    }

    void readEffectiveTestTime_data()
    {
        addReadColumns();
        QTest::newRow("no test time set")
                << QByteArray() << int(NoFault) << TPOF::Ok << QList<qint64> {0};
        QTest::newRow("one hour") << QByteArray("0036EE80") << int(NoFault) << TPOF::Ok
                                  << QList<qint64> {3600000};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << QList<qint64> {7};
    }
    void readEffectiveTestTime()
    {
        checkValueRead('P', [](TPOF &link, qint64 &value) {
            quint32 ms = 7;
            const HVLinkResult code = link.ReadEffectiveTestTime(ms);
            value = ms;
            return code;
        });
    }

    void readCableCapacitance_data()
    {
        addReadColumns();
        QTest::newRow("before a load detection")
                << QByteArray() << int(NoFault) << TPOF::Ok << QList<qint64> {0};
        QTest::newRow("1234 nF") << QByteArray("000004D2") << int(NoFault) << TPOF::Ok
                                 << QList<qint64> {1234};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << QList<qint64> {7};
    }
    void readCableCapacitance()
    {
        checkValueRead('C', [](TPOF &link, qint64 &value) {
            quint32 nF = 7;
            const HVLinkResult code = link.ReadCableCapacitance(nF);
            value = nF;
            return code;
        });
    }

    void readCableResistance_data()
    {
        addReadColumns();
        QTest::newRow("before a load detection")
                << QByteArray() << int(NoFault) << TPOF::Ok << QList<qint64> {0};
        QTest::newRow("all 64 bits") << QByteArray("0123456789ABCDEF") << int(NoFault) << TPOF::Ok
                                     << QList<qint64> {0x0123456789ABCDEFll};
        QTest::newRow("one data character too many")
                << QByteArray() << int(LongReply) << TPOF::FormatError << QList<qint64> {7};
    }
    void readCableResistance()
    {
        checkValueRead('R',
                       [](TPOF &link, qint64 &value) { return link.ReadCableResistance(value); });
    }

    void setTestVoltage_data()
    {
        QTest::addColumn<qint64>("millivolts");
        QTest::addColumn<HVLinkResult>("code");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<long>("unitVoltage");
        QTest::newRow("20 kV") << qint64(20000000) << TPOF::Ok << QStringList {">u01312D00."}
                               << 20000000l;
        QTest::newRow("zero") << qint64(0) << TPOF::Ok << QStringList {">u00000000."} << 0l;
        // Refused before anything goes out: the unit keeps its voltage.
        QTest::newRow("negative") << qint64(-5) << TPOF::FormatError << QStringList() << 0l;
        QTest::newRow("beyond 8 digits")
                << qint64(0x100000000ll) << TPOF::FormatError << QStringList() << 0l;
    }
    void setTestVoltage()
    {
        QFETCH(qint64, millivolts);
        QFETCH(HVLinkResult, code);
        QFETCH(QStringList, frames);
        QFETCH(long, unitVoltage);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QCOMPARE(f.link->SetTestVoltage(millivolts, f.link->stopEpoch()), code);
        QCOMPARE(f.commands(), frames);
        QCOMPARE(f.unit.setVoltage(), unitVoltage);
    }

    void setTestFrequency_data()
    {
        QTest::addColumn<qint64>("millihertz");
        QTest::addColumn<HVLinkResult>("code");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<qint64>("readBack"); // the unit's effective frequency afterwards
        QTest::newRow("0.1 Hz") << qint64(100) << TPOF::Ok << QStringList {">f00000064."}
                                << qint64(100);
        QTest::newRow("0.01 Hz") << qint64(10) << TPOF::Ok << QStringList {">f0000000A."}
                                 << qint64(10);
        QTest::newRow("negative") << qint64(-1) << TPOF::FormatError << QStringList()
                                  << qint64(100);
    }
    void setTestFrequency()
    {
        QFETCH(qint64, millihertz);
        QFETCH(HVLinkResult, code);
        QFETCH(QStringList, frames);
        QFETCH(qint64, readBack);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QCOMPARE(f.link->SetTestFrequency(millihertz, f.link->stopEpoch()), code);
        QCOMPARE(f.commands(), frames);
        quint32 effective = 0;
        QCOMPARE(f.link->ReadEffectiveFrequency(effective), TPOF::Ok);
        QCOMPARE(qint64(effective), readBack);
    }

    void writeTestSetup_data()
    {
        QTest::addColumn<qint64>("maxVoltage");
        QTest::addColumn<int>("mode");
        QTest::addColumn<qint64>("ignitionPulse"); // -1: not written
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<qint64>("controlAndBurn");
        QTest::addColumn<bool>("unitKnowsIgnition");
        QTest::addColumn<HVLinkResult>("code");
        // Every frame in order, state-word polls included.
        QTest::addColumn<QStringList>("frames");
        const QString clock = QStringLiteral(">z010207EB090503.");
        QTest::newRow("VLF rectangular, one hour, current limiter")
                << qint64(20000000) << 16 << qint64(-1) << qint64(60) << qint64(2) << true
                << TPOF::Ok
                << QStringList {clock,         ">W.", ">u01312D00.", ">W.", ">m72.", ">W.", ">W.",
                                ">f00000064.", ">W.", ">t003C.",     ">W.", ">b02.", ">W."};
        // The unit stores the parameter and reads it back before the next poll.
        QTest::newRow("test boost, control flag and development mode")
                << qint64(20000000) << 17 << qint64(2) << qint64(0) << qint64(256 + 1) << true
                << TPOF::Ok << QStringList {clock,
                                            ">W.",
                                            ">u01312D00.",
                                            ">W.",
                                            ">m65.",
                                            ">W.",
                                            ">k0B0000000000000002.",
                                            ">K0B.",
                                            ">W.",
                                            ">W.",
                                            ">f00000064.",
                                            ">W.",
                                            ">t0000.",
                                            ">W.",
                                            ">b81.",
                                            ">W."};
        QTest::newRow("unit without the ignition parameter: stops after it")
                << qint64(20000000) << 17 << qint64(2) << qint64(0) << qint64(0) << false
                << TPOF::ReadBackDiffers
                << QStringList {clock,   ">W.", ">u01312D00.",           ">W.",
                                ">m65.", ">W.", ">k0B0000000000000002.", ">K0B.",
                                ">W."};
        QTest::newRow("test time beyond its field: stops before it")
                << qint64(20000000) << 16 << qint64(-1) << qint64(0x10000) << qint64(0) << true
                << TPOF::FormatError << QStringList {clock, ">W.", ">u01312D00.", ">W.", ">m72.",
                                                     ">W.", ">W.", ">f00000064.", ">W."};
    }
    void writeTestSetup()
    {
        QFETCH(qint64, maxVoltage);
        QFETCH(int, mode);
        QFETCH(qint64, ignitionPulse);
        QFETCH(qint64, minutes);
        QFETCH(qint64, controlAndBurn);
        QFETCH(bool, unitKnowsIgnition);
        QFETCH(HVLinkResult, code);
        QFETCH(QStringList, frames);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.link->setClock([] { return QDateTime(QDate(2027, 2, 1), QTime(9, 5, 3)); });
        if (!unitKnowsIgnition)
            f.unit.removeParameter(11);
        // The unit without HV for as long as the link's rule asks.
        QVERIFY(WAIT_FOR(f.link->GetHVState() == TPOF::Ok && f.link->hvOffConfirmed(), 10000));
        f.unit.clearRequests();
        HVTestSetup setup;
        setup.maxVoltage = maxVoltage;
        setup.operatingMode = mode;
        if (ignitionPulse >= 0)
            setup.ignitionPulseType = quint64(ignitionPulse);
        setup.frequency = 100;
        setup.testTimeMinutes = minutes;
        setup.controlAndBurn = controlAndBurn;
        // Run in the link's own thread and read the line before it returns to
        // its events: the polls queued after each command cannot run in
        // between, so every poll seen is one the set-up made itself.
        auto result = static_cast<HVLinkResult>(1); // no answer of the link
        QStringList sent;
        f.inLinkThread([&] {
            result = f.link->WriteTestSetup(setup, f.link->stopEpoch());
            sent = f.unit.requests();
        });
        QCOMPARE(result, code);
        QCOMPARE(withoutRepeats(sent), withoutRepeats(frames));
    }

    // Once a stop was asked for (by anybody) or the unit restarted, no
    // command of the set-up or the start that began before goes out: it
    // answers Stopped, leaves the line's error flag alone and sends nothing.
    void setUpCommandsEndAtAStop()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        // The unit out of its start-up, as the link left it, its HV off
        // confirmed.
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QVERIFY(WAIT_FOR(f.link->GetHVState() == TPOF::Ok && f.link->hvOffConfirmed(), 10000));
        const HVTestSetup setup = vlfSetup();

        // A stop before: the set-up's epoch is gone.
        quint64 epoch = 0;
        QCOMPARE(f.link->StopHV(0, &epoch), TPOF::Ok);
        QCOMPARE(f.link->stopEpoch(), epoch);
        QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        f.unit.clearRequests();
        QCOMPARE(f.link->WriteTestSetup(setup, epoch), TPOF::Stopped);
        QCOMPARE(f.link->StartLoadDetection(epoch), TPOF::Stopped);
        QCOMPARE(f.link->StartTest(epoch), TPOF::Stopped);
        QCOMPARE(f.link->SetTestVoltage(1000000, epoch), TPOF::Stopped);
        QCOMPARE(f.commands(), QStringList());
        QVERIFY(!f.model.getHVUnitState().comError);

        // A stop from another thread while the set-up is on the line: its
        // polls answer slowly, so the stop comes between two commands.
        epoch = f.link->stopEpoch();
        for (int i = 0; i < 8; ++i)
            f.unit.delayNextReply('W', 150);
        f.unit.clearRequests();
        auto result = static_cast<HVLinkResult>(1); // no answer of the link
        std::thread setUp([&] { result = f.link->WriteTestSetup(setup, epoch); });
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('z') == 1, 10000);
        QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        setUp.join();
        // Polls from here on are answered at once: a slow answer is the
        // case of its own below.
        f.unit.clearReplyDelays();
        QCOMPARE(result, TPOF::Stopped);
        const QStringList sent = f.commands();
        const int stop = sent.indexOf(QStringLiteral(">s."));
        QVERIFY2(stop > 0, qPrintable(sent.join(' ')));
        QCOMPARE(sent.mid(stop), (QStringList {">s.", ">x."}));

        // A unit that echoed the set-up's stop but kept its HV has not taken
        // it, also where the device's state lets the link leave that HV alone
        // (the test already ended): nothing of the set-up goes to it.
        f.model.setAllowedHVBits(HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning);
        f.unit.setFault(HVUnitSimulator::Fault::StopIgnored, 2);
        f.unit.setStateBits(HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning);
        QCOMPARE(f.link->StopHV(0, &epoch), TPOF::Ok);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        f.unit.clearRequests();
        QCOMPARE(f.link->WriteTestSetup(setup, epoch), TPOF::Stopped);
        QCOMPARE(f.commands(), QStringList());
        // The next poll sends the stop again, the unit takes it and shows no
        // HV now: the set-up that relied on the first stop still ends.
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QVERIFY(!(f.unit.stateWord() & HVUnitSimulator::HVActive));
        f.unit.clearRequests();
        QCOMPARE(f.link->WriteTestSetup(setup, epoch), TPOF::Stopped);
        QCOMPARE(f.commands(), QStringList());
        f.unit.setStateBits(0, HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning);
        f.model.setAllowedHVBits(-1);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);

        // A restart of the unit seen in a poll opens a new epoch too.
        epoch = f.link->stopEpoch();
        f.unit.reboot();
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QVERIFY(f.link->stopEpoch() != epoch);
        f.unit.clearRequests();
        QCOMPARE(f.link->StartLoadDetection(epoch), TPOF::Stopped);
        QCOMPARE(f.commands(), QStringList());
    }

    // An answer that comes late for its request (its reply timed out, or
    // the unit heard the frame twice when an echo was lost) may be read as
    // the answer to the first poll after a stop: a state word from before
    // the stop never confirms it, so the stop the unit ignored goes again.
    void aLateAnswerConfirmsNoStop_data()
    {
        QTest::addColumn<bool>("echoLost");
        QTest::addColumn<QList<int>>("replyDelays");
        // Reply window 1500 ms, echo window 1000 ms, a late answer waited
        // for 500 ms before the next request: the first answer comes after
        // the poll took a second one and after the stop's wait, and within
        // the window of the poll after the stop, whose own answer comes
        // later still.
        QTest::newRow("reply timed out") << false << QList<int> {3300, 0, 2500};
        QTest::newRow("frame heard twice") << true << QList<int> {2300, 0, 2500};
    }

    void aLateAnswerConfirmsNoStop()
    {
        QFETCH(bool, echoLost);
        QFETCH(QList<int>, replyDelays);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        TPOF::Timing timing = generousLinkTiming();
        timing.line.replyTimeoutMs = 1500;
        timing.shortWindowMs = timing.longWindowMs = 1000;
        f.link->setTiming(timing);
        // The test has ended as far as the device knows: the link may leave
        // HV alone, only the stop's own confirmation decides.
        f.model.setAllowedHVBits(HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning);

        // The unit without HV answers a poll, late.
        if (echoLost)
            f.unit.setFault(HVUnitSimulator::Fault::LastEchoLost, 1);
        for (int ms : replyDelays)
            f.unit.delayNextReply('W', ms);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);

        // Then HV, and a stop it does not take.
        f.unit.setFault(HVUnitSimulator::Fault::StopIgnored, 2);
        f.unit.setStateBits(HVUnitSimulator::HVActive | HVUnitSimulator::LoadDetectRunning);
        QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        for (int poll = 0; poll < 4 && (f.unit.stateWord() & HVUnitSimulator::HVActive); ++poll) {
            static_cast<void>(f.link->GetHVState());
            // Nor does it pass for HV off while the unit still holds HV.
            const bool confirmed = f.link->hvOffConfirmed();
            QVERIFY(!confirmed || !(f.unit.stateWord() & HVUnitSimulator::HVActive));
        }
        QVERIFY2(!(f.unit.stateWord() & HVUnitSimulator::HVActive),
                 qPrintable(f.unit.requests().join(' ')));
        f.model.setAllowedHVBits(-1);
    }

    // A broken exchange (a reply never given, an echo lost so that the unit
    // answers twice) leaves an answer that may still come. On a unit that
    // was not asked for HV and showed none since HV off was last confirmed
    // that answer can only show no HV either: the confirmation stays, and
    // the set-up goes out at once. After the load detection went out it is
    // doubted: the set-up waits for fresh words within the link's bound and
    // then goes out. A word with HV, or no fresh word within the bound,
    // ends the wait and says which.
    void aBrokenExchangeDoubtsOnlyWhereHVWasPossible_data()
    {
        QTest::addColumn<bool>("echoLost"); // else: the reply withheld
        QTest::addColumn<bool>("armedBefore");
        QTest::addColumn<bool>("confirmedAfter"); // right after the broken poll
        QTest::newRow("reply withheld, never armed") << false << false << true;
        QTest::newRow("echo lost, never armed") << true << false << true;
        QTest::newRow("reply withheld after the load detection") << false << true << false;
        QTest::newRow("echo lost after the load detection") << true << true << false;
    }
    void aBrokenExchangeDoubtsOnlyWhereHVWasPossible()
    {
        QFETCH(bool, echoLost);
        QFETCH(bool, armedBefore);
        QFETCH(bool, confirmedAfter);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        TPOF::Timing timing = generousLinkTiming();
        // Short reply windows keep the doubt's bound short; the echo window
        // stays generous.
        timing.line.replyTimeoutMs = 400;
        timing.shortWindowMs = timing.longWindowMs = 300;
        f.link->setTiming(timing);
        f.unit.setHVOnDelayMs(-1); // armed, the unit brings no HV unasked
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QVERIFY(WAIT_FOR(f.link->GetHVState() == TPOF::Ok && f.link->hvOffConfirmed(), 10000));
        QVERIFY(!f.link->hvPossibleSinceOff());
        quint64 epoch = 0;
        if (armedBefore) {
            QCOMPARE(f.link->StartLoadDetection(f.link->stopEpoch()), TPOF::Ok);
            QVERIFY(f.link->hvPossibleSinceOff());
            QVERIFY(!f.link->hvOffConfirmed());
            QCOMPARE(f.link->StopHV(0, &epoch), TPOF::Ok);
        } else {
            epoch = f.link->stopEpoch();
        }
        if (echoLost)
            f.unit.setFault(Fault::LastEchoLost, 1);
        else
            f.unit.withholdNextReply('W');
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QCOMPARE(f.link->hvOffConfirmed(), confirmedAfter);
        QCOMPARE(f.model.getHVUnitState().hvOffConfirmed, confirmedAfter);

        const HVTestSetup setup = vlfSetup();
        f.unit.clearRequests();
        auto result = static_cast<HVLinkResult>(1); // no answer of the link
        f.inLinkThread([&] { result = f.link->WriteTestSetup(setup, epoch); });
        QCOMPARE(result, TPOF::Ok);
        QVERIFY2(f.commands().contains(QStringLiteral(">b00.")),
                 qPrintable(f.commands().join(' ')));
        QVERIFY(f.link->hvOffConfirmed());

        // The wait's two failures: a word with HV at once, and a line that
        // gives no fresh word within the bound.
        if (!armedBefore)
            return;
        f.model.setAllowedHVBits(HVUnitSimulator::HVActive);
        f.unit.setStateBits(HVUnitSimulator::HVActive);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QCOMPARE(f.link->awaitHVOff("Test"), TPOF::HVOffWait::HVShown);
        QVERIFY(LogCapture::instance().contains(QStringLiteral("the HV-Unit shows HV")));
        f.unit.setStateBits(0, HVUnitSimulator::HVActive);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        f.unit.setSilent(true);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(f.link->awaitHVOff("Test"), TPOF::HVOffWait::NoFreshWord);
        QVERIFY(waited.elapsed() >= f.link->hvOffWaitBoundMs());
        QVERIFY(LogCapture::instance().contains(QStringLiteral("no fresh state word")));
        f.unit.setSilent(false);
        f.model.setAllowedHVBits(-1);
    }

    // HV off is believed only on words without HV that go on for the
    // settling time: a unit whose HV bit drops out of its word for a moment
    // is never taken for one without HV, however often it is polled then;
    // one whose HV is off for good is, and loses it with the next word that
    // shows HV. The link publishes its judgement with every word.
    void hvOffOnlyOnLastingWords_data()
    {
        QTest::addColumn<int>("dropMs"); // -1: HV off for good
        QTest::newRow("bit drops 150 ms") << 150;
        QTest::newRow("bit drops 300 ms") << 300;
        QTest::newRow("HV off for good") << -1;
    }

    void hvOffOnlyOnLastingWords()
    {
        QFETCH(int, dropMs);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        // The device's course allows HV: the link does not stop the unit,
        // only its rule judges the words.
        f.model.setAllowedHVBits(HVUnitSimulator::HVActive);
        const auto reportsHV = [&f] {
            return (f.model.getHVUnitState().stateWord & HVUnitSimulator::HVActive) != 0;
        };
        f.unit.setStateBits(HVUnitSimulator::HVActive);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QVERIFY(reportsHV());
        QVERIFY(!f.link->hvOffConfirmed());

        if (dropMs >= 0) {
            const qint64 end = f.unit.dropReportedBitsForMs(HVUnitSimulator::HVActive, dropMs);
            int withoutHV = 0;
            // Back to back through the drop, and one word after it.
            for (bool last = false; !last;) {
                last = HVUnitSimulator::clockMs() > end;
                QCOMPARE(f.link->GetHVState(), TPOF::Ok);
                withoutHV += reportsHV() ? 0 : 1;
                QVERIFY2(!f.link->hvOffConfirmed() && !f.model.getHVUnitState().hvOffConfirmed,
                         qPrintable(QStringLiteral("after %1 words without HV").arg(withoutHV)));
            }
            QVERIFY(withoutHV > 0);
            QVERIFY(reportsHV());
        } else {
            QElapsedTimer off;
            off.start();
            f.unit.setStateBits(0, HVUnitSimulator::HVActive);
            QVERIFY(WAIT_FOR(f.link->GetHVState() == TPOF::Ok && f.link->hvOffConfirmed(), 10000));
            QVERIFY2(off.elapsed() >= TPOF::HVOffSettleMs,
                     qPrintable(QString::number(off.elapsed())));
            QVERIFY(f.model.getHVUnitState().hvOffConfirmed);
            f.unit.setStateBits(HVUnitSimulator::HVActive);
            QCOMPARE(f.link->GetHVState(), TPOF::Ok);
            QVERIFY(!f.link->hvOffConfirmed());
            QVERIFY(!f.model.getHVUnitState().hvOffConfirmed);
        }
        f.model.setAllowedHVBits(-1);
    }

    // A stop goes out at once whatever the line did just before: it waits
    // neither for an answer that may still come to an earlier request nor
    // behind another caller's reply wait or echo retries. Timed from the
    // call to the moment the unit heard "s"; the bound is the link's share
    // of the 300 ms from a safety opening to the stop on the unit (the
    // safety reader takes the other half to accept the opening).
    void aStopGoesOutAtOnceAfterABrokenFrame_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("echo lost: a poll retrying its frame") << int(EchoLost);
        QTest::newRow("reply awaited: a poll waiting for its answer") << int(ReplyAwaited);
        QTest::newRow("reply timed out: its answer may still come") << int(ReplyTimedOut);
        QTest::newRow("frame heard twice: its second answer may still come") << int(HeardTwice);
        QTest::newRow("slow echoes: a command's frame going out") << int(SlowEchoes);
    }

    void aStopGoesOutAtOnceAfterABrokenFrame()
    {
        QFETCH(int, fault);
        constexpr qint64 kLinkShareMs = 150;
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        // The device's echo window: the waits for echoes are part of what
        // is timed here. Windows and replies long enough that, before the
        // stop, the line would hold it far beyond the bound.
        TPOF::Timing timing = generousLinkTiming();
        timing.line.echoTimeoutMs = TSerial::EchoTimeoutMs;
        // Each echo of the command comes this late, within a window that
        // waits for it: the frame holds the line for eleven such waits.
        constexpr int kSlowEchoMs = 40;
        if (fault == SlowEchoes)
            timing.line.echoTimeoutMs = 1000;
        timing.line.replyTimeoutMs = fault == ReplyAwaited ? 3000 : 400;
        timing.shortWindowMs = timing.longWindowMs = 1500;
        f.link->setTiming(timing);

        std::thread poller;
        const qint64 before = HVUnitSimulator::clockMs();
        switch (fault) {
        case EchoLost:
            // Every poll frame breaks off on its echo; the poll tries again
            // within its window. The stop comes after the second try.
            f.unit.setSilentLetters("W");
            poller = std::thread([&f] { static_cast<void>(f.link->GetHVState()); });
            QVERIFY(WaitFor::until(
                    "two tries of the poll",
                    [&f, before] {
                        const qint64 first = f.unit.firstFrameStartSince(before);
                        return first >= 0 && f.unit.firstFrameStartSince(first + 1) >= 0;
                    },
                    10000, WaitFor::withoutEvents));
            break;
        case ReplyAwaited:
            f.unit.delayNextReply('W', 2000);
            poller = std::thread([&f] { static_cast<void>(f.link->GetHVState()); });
            QVERIFY(WaitFor::until(
                    "the poll heard",
                    [&f, before] { return heardSince(f.unit, QStringLiteral(">W."), before); },
                    10000, WaitFor::withoutEvents));
            break;
        case ReplyTimedOut:
            // Its answer comes after the reply window; a later try is answered.
            f.unit.delayNextReply('W', 700);
            QCOMPARE(f.link->GetHVState(), TPOF::Ok);
            break;
        case HeardTwice:
            // The unit hears the poll, its echo of the "." is lost: the poll
            // goes again and both copies are answered.
            f.unit.setFault(Fault::LastEchoLost, 1);
            QCOMPARE(f.link->GetHVState(), TPOF::Ok);
            break;
        case SlowEchoes: {
            // Another thread's command is going out, byte by slow byte; the
            // stop comes once the unit has two of them. The poll that "z"
            // queued has had its turn in the link's thread first: the slow
            // echoes are the command's, and no poll's bytes pass for it.
            f.inLinkThread([] {});
            const quint64 epoch = f.link->stopEpoch();
            f.unit.setFault(Fault::SlowEcho, 1, kSlowEchoMs);
            poller = std::thread(
                    [&f, epoch] { static_cast<void>(f.link->SetTestVoltage(20000000, epoch)); });
            QVERIFY(WaitFor::until(
                    "the command's frame begun",
                    [&f] { return f.unit.frameInProgress().startsWith(">u"); }, 10000,
                    WaitFor::withoutEvents));
            break;
        }
        }
        const qint64 asked = HVUnitSimulator::clockMs();
        // Its echo may come too late on a loaded machine (the device's echo
        // window): what counts is when the unit heard it.
        static_cast<void>(f.link->StopHV(0));
        f.unit.setSilentLetters(QByteArray());
        f.unit.clearReplyDelays();
        if (poller.joinable())
            poller.join();

        qint64 heardAt = -1;
        for (const HVUnitSimulator::TimedRequest &r : f.unit.timedRequests()) {
            if (r.ms >= asked && r.heard && r.frame == QLatin1String(">s.")) {
                heardAt = r.ms;
                break;
            }
        }
        const QStringList heard = f.unit.heardFramesSince(asked);
        QVERIFY2(heardAt >= 0, qPrintable(heard.join(' ')));
        QVERIFY2(heardAt - asked <= kLinkShareMs,
                 qPrintable(QStringLiteral("stop heard %1 ms after it was asked for: %2")
                                    .arg(heardAt - asked)
                                    .arg(heard.join(' '))));
        QVERIFY2(heard.indexOf(QStringLiteral(">x."), heard.indexOf(QStringLiteral(">s."))) > 0,
                 qPrintable(heard.join(' ')));
        // The command was broken off for the stop and, the stop having come
        // since its epoch, never went out whole.
        if (fault == SlowEchoes)
            QVERIFY2(!heardSince(f.unit, QStringLiteral(">u01312D00."), before),
                     qPrintable(f.unit.requests().join(' ')));
    }

    // A command that is no part of a test's set-up (a parameter written on
    // the way to Idle) is broken off for a stop and made again after it,
    // unless the stop was the program's last: after that only stops go out.
    void aCommandBrokenOffForTheProgramsLastStop_data()
    {
        QTest::addColumn<bool>("lastStop");
        QTest::addColumn<bool>("madeAgain");
        QTest::newRow("an ordinary stop: made again after it") << false << true;
        QTest::newRow("the program's last stop: not made again") << true << false;
    }
    void aCommandBrokenOffForTheProgramsLastStop()
    {
        QFETCH(bool, lastStop);
        QFETCH(bool, madeAgain);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        // The poll that "z" queued has had its turn in the link's thread
        // (it may have found itself answered by the one above): no poll
        // takes the slow echoes meant for the parameter.
        f.inLinkThread([] {});
        // The parameter's frame goes out byte by slow byte (the fixture's echo
        // window waits for each echo); the stop comes
        // once the unit has two of them.
        const qint64 before = HVUnitSimulator::clockMs();
        f.unit.setFault(HVUnitSimulator::Fault::SlowEcho, 1, 40);
        TPOF::Result written = TPOF::Ok;
        std::thread writer(
                [&f, &written] { written = HVWireAccess::SetValue(*f.link, 'k', 3, 1); });
        QVERIFY(WaitFor::until(
                "the parameter's frame begun",
                [&f] { return f.unit.frameInProgress().startsWith(">k"); }, 10000,
                WaitFor::withoutEvents));
        const TPOF::Result stopped = lastStop ? f.link->StopHVAtShutdown() : f.link->StopHV(0);
        writer.join();
        QCOMPARE(stopped, TPOF::Ok);
        QCOMPARE(written, madeAgain ? TPOF::Ok : TPOF::Stopped);

        const QStringList heard = f.unit.heardFramesSince(before);
        const int stop = heard.indexOf(QStringLiteral(">s."));
        QVERIFY2(stop >= 0, qPrintable(heard.join(' ')));
        bool parameterAfterStop = false;
        for (const QString &frame : heard.mid(stop))
            parameterAfterStop = parameterAfterStop || frame.startsWith(QLatin1String(">k"));
        QVERIFY2(parameterAfterStop == madeAgain, qPrintable(heard.join(' ')));
    }

    // A guarded command that waited for the line (behind another caller's
    // slow poll) asks again whether it is still wanted once it has the line:
    // a course that moved on meanwhile gets Stopped and nothing on the line.
    void aGuardedCommandNoLongerWantedStaysOffTheLine()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        const quint64 epoch = f.link->stopEpoch();

        std::atomic<bool> wanted {true};
        // The poll holds the line until the unit lets its answer go, which
        // it does only once this thread has started the command and changed
        // its mind.
        f.unit.holdNextReply('W');
        std::thread poller([&f] { static_cast<void>(f.link->GetHVState()); });
        QVERIFY(WaitFor::until(
                "the slow poll heard", [&f] { return f.unit.holdsReply(); }, 10000,
                WaitFor::withoutEvents));
        auto result = static_cast<HVLinkResult>(1); // no answer of the link
        std::atomic<bool> asking {false};
        std::thread arming([&] {
            asking = true;
            result = f.link->StartLoadDetection(epoch, [&wanted] { return wanted.load(); });
        });
        QVERIFY(WaitFor::until(
                "the command asked for the line", [&asking] { return asking.load(); }, 10000,
                WaitFor::withoutEvents));
        wanted = false;
        f.unit.releaseHeldReplies();
        poller.join();
        arming.join();
        QCOMPARE(result, TPOF::Stopped);
        QCOMPARE(f.unit.requestCount('l'), 0);
        QCOMPARE(f.link->stopEpoch(), epoch);
        QVERIFY(!f.model.getHVUnitState().comError);
        f.unit.clearReplyDelays();
    }

    // A voltage change during a run goes to the unit only while no stop
    // came since the run's set-up, whichever way the stop came: one between
    // the set-up and the link's turn to the run (which used to set the run
    // going again), or a restart of the unit seen by a poll during the run.
    void aVoltageChangeOnlyWithinItsRun_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("sent");
        QTest::newRow("nothing: it goes out") << QString() << true;
        QTest::newRow("a stop before the run's turn") << QStringLiteral("stop") << false;
        QTest::newRow("the unit restarted during the run") << QStringLiteral("restart") << false;
    }
    void aVoltageChangeOnlyWithinItsRun()
    {
        QFETCH(QString, between);
        QFETCH(bool, sent);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.unit.setHVOnDelayMs(-1); // armed, the unit brings no HV unasked
        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QVERIFY(WAIT_FOR(f.link->GetHVState() == TPOF::Ok && f.link->hvOffConfirmed(), 10000));
        const HVTestSetup setup = vlfSetup();
        const quint64 epoch = f.link->stopEpoch();
        auto result = static_cast<HVLinkResult>(1); // no answer of the link
        f.inLinkThread([&] { result = f.link->WriteTestSetup(setup, epoch); });
        QCOMPARE(result, TPOF::Ok);

        if (between == QLatin1String("stop"))
            QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        f.inLinkThread([&f] { f.link->appStateChanged(11, 12); }); // the run starts
        if (between == QLatin1String("restart")) {
            f.unit.reboot();
            QVERIFY(WAIT_FOR(f.link->GetHVState() == TPOF::Ok && f.link->stopEpoch() != epoch,
                             10000));
        }
        f.unit.clearRequests();
        f.model.setVoltage(1000000);
        f.inLinkThread([&f] { f.link->voltageChanged(1000000); });
        QCOMPARE(f.commands(), sent ? QStringList {">u000F4240."} : QStringList());
    }

    // A stopped unit runs no test: a voltage change after the stop goes
    // nowhere; after the stop of the program's end nothing but stops does.
    void nothingButStopsAfterTheStop()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.inLinkThread([&f] { f.link->appStateChanged(11, 12); }); // the run starts
        f.unit.clearRequests();
        f.inLinkThread([&f] { f.link->voltageChanged(1000000); });
        QCOMPARE(f.commands(), QStringList {">u01312D00."});
        QCOMPARE(f.link->StopHV(1), TPOF::Ok);
        f.unit.clearRequests();
        f.inLinkThread([&f] { f.link->voltageChanged(1000000); });
        QCOMPARE(f.commands(), QStringList());

        QCOMPARE(f.link->StopHVAtShutdown(), TPOF::Ok);
        QCOMPARE(f.commands(), (QStringList {">s.", ">x."}));
        f.unit.clearRequests();
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'u', 1000000), TPOF::Stopped);
        QCOMPARE(f.link->StartLoadDetection(f.link->stopEpoch()), TPOF::Stopped);
        QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        QCOMPARE(f.commands(), (QStringList {">s.", ">x."}));
        QVERIFY(!f.model.getHVUnitState().comError);
    }
};

QTEST_GUILESS_MAIN(TestHVTestCommands)
#include "tst_hvtestcommands.moc"
