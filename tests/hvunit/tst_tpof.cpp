// The HV-unit link's exchanges, commands, state-word poll, parameters and
// calibration, run against the simulated HV unit.
#include "HVLinkFixture.h"
#include "HVLinkResultText.h"
#include "HVWireAccess.h"
#include "LogCapture.h"
#include "LoggingCtrl.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QAbstractEventDispatcher>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest/QtTest>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

using Fault = HVUnitSimulator::Fault;
Q_DECLARE_METATYPE(HVUnitSimulator::Fault)

namespace {

stHVIdentification firmware(int major, int minor)
{
    stHVIdentification id;
    id.fwVersionMajor = static_cast<quint16>(major);
    id.fwVersionMinor = static_cast<quint16>(minor);
    return id;
}

QStringList logLines(const QString &text)
{
    LogCapture::instance().sync();
    return LogCapture::instance().lines().filter(text);
}

// The service log's entries, as the link writes them.
class ServiceLog
{
public:
    ServiceLog()
    {
        m_connection = QObject::connect(
                getLoggingCtrl(), &LoggingCtrl::logServiceData, getLoggingCtrl(),
                [this](const LoggingData &record) {
                    QMutexLocker lock(&m_mutex);
                    m_lines << record.message;
                },
                Qt::DirectConnection);
    }
    ~ServiceLog() { QObject::disconnect(m_connection); }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    mutable QMutex m_mutex; // guards m_lines
    QStringList m_lines;
    QMetaObject::Connection m_connection;
};

// Frames as the unit took them, a frame sent again at once (its echo came
// late on a busy machine) listed once.
QStringList collapsed(const QStringList &frames)
{
    QStringList result;
    for (const QString &frame : frames) {
        if (result.isEmpty() || result.last() != frame)
            result << frame;
    }
    return result;
}

// Runs a state-word poll in "POFThread" without waiting for it.
void pollInLinkThread(HVLinkFixture &f)
{
    QMetaObject::invokeMethod(
            f.link, [&f] { static_cast<void>(f.link->GetHVState()); }, Qt::QueuedConnection);
}

} // namespace

class TestTPOF : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    void requestFramesAreByteExact()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.link->setClock([] { return QDateTime(QDate(2027, 2, 1), QTime(9, 5, 3)); });
        f.model.setPolarity(0);

        QCOMPARE(HVWireAccess::SendCommand(*f.link, 'z'), TPOF::Ok);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'u', 20000000), TPOF::Ok);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'm', 18), TPOF::Ok);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 't', 90), TPOF::Ok);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'q', 10000, 9999), TPOF::Ok);
        QCOMPARE(f.link->StopHV(0), TPOF::Ok);
        QCOMPARE(f.link->StopHV(1), TPOF::Ok);
        qint64 values[2] = {};
        quint16 count = 0;
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'K', values, 2, &count, false, {24}), TPOF::Ok);
        QCOMPARE(count, quint16(2));
        QCOMPARE(values[0], qint64(24));
        QCOMPARE(values[1], qint64(0x103));

        QCOMPARE(f.commands(), (QStringList {">z010207EB090503.", ">u01312D00.", ">m2B.", ">t005A.",
                                             ">q2710270F.", ">s.", ">x.", ">o.", ">K18."}));
        // Every successful command but the reboot is followed by a poll;
        // polls asked for while one still waits are that one poll.
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requests().lastIndexOf(QStringLiteral(">W.")) >
                                         f.unit.requests().lastIndexOf(QStringLiteral(">K18.")),
                                 10000);
        f.inLinkThread([] {}); // every poll queued so far has run
        const int polls = f.unit.requestCount('W');
        QVERIFY2(polls >= 1 && polls <= 9, qPrintable(QString::number(polls)));
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'y'), TPOF::Ok);
        f.inLinkThread([] {});
        QCOMPARE(f.unit.requestCount('W'), polls);
        QCOMPARE(f.unit.stateWord(), HVUnitSimulator::StartupWord);
    }

    void faultsGiveTheLinkCodes_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("param");
        QTest::addColumn<HVLinkResult>("result");
        QTest::addColumn<int>("sends");

        QTest::newRow("bad checksum once") << Fault::BadCrc << 1 << 0 << TPOF::Ok << 2;
        QTest::newRow("bad checksum") << Fault::BadCrc << 3 << 0 << TPOF::ComFailed << 3;
        QTest::newRow("non-hex data, checksum right")
                << Fault::NonHexData << 3 << 0 << TPOF::FormatError << 3;
        QTest::newRow("one data character too many")
                << Fault::WrongDataLength << 3 << 0 << TPOF::FormatError << 3;
        QTest::newRow("second start") << Fault::SecondStart << 3 << 0 << TPOF::ComFailed << 3;
        QTest::newRow("over-long reply") << Fault::OverlongReply << 3 << 0 << TPOF::ComFailed << 3;
        QTest::newRow("junk before the reply")
                << Fault::JunkBeforeReply << -1 << 0 << TPOF::Ok << 1;
        QTest::newRow("bytes after the reply") << Fault::TrailingBytes << -1 << 0 << TPOF::Ok << 1;
        QTest::newRow("slow 900 ms") << Fault::SlowReply << 1 << 900 << TPOF::Ok << 1;
        QTest::newRow("silence") << Fault::Silence << -1 << 0 << TPOF::ComFailed << 0;
        QTest::newRow("wrong echo once") << Fault::CorruptEcho << 1 << 0 << TPOF::Ok << 1;
    }

    void faultsGiveTheLinkCodes()
    {
        QFETCH(Fault, fault);
        QFETCH(int, count);
        QFETCH(int, param);
        QFETCH(HVLinkResult, result);
        QFETCH(int, sends);

        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.unit.setFault(fault, count, param);
        qint64 value = 12345;
        quint16 decoded = 0;
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'F', &value, 1, &decoded, false), result);
        QCOMPARE(f.model.getHVUnitState().comError, result != TPOF::Ok);
        if (result == TPOF::Ok) {
            QCOMPARE(value, qint64(100));
            QCOMPARE(decoded, quint16(1));
        }
        // Frames that reached the unit whole: never more than the tries. (A
        // late echo on a busy machine may end a frame early, so failures
        // give an upper bound only.)
        const int whole = f.unit.requestCount('F');
        if (result == TPOF::Ok)
            QVERIFY(whole >= 1 && whole <= 3);
        else
            QVERIFY2(whole <= sends, qPrintable(QString::number(whole)));
    }

    // A stop that died on a silent line is owed: when the unit answers
    // again, "s" and "x" go out before anything else, once.
    void stopOwedUntilTheUnitTakesIt()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.model.setTestActive(true);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'l'), TPOF::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.stateWord() & HVUnitSimulator::HVActive, 10000);

        f.unit.setSilent(true);
        QVERIFY(f.link->StopHV(0) != TPOF::Ok);
        QVERIFY(f.link->isStopOwed());
        // Still silent: the owed stop is tried again and stays owed.
        QCOMPARE(f.link->GetHVState(), TPOF::ComFailed);
        QVERIFY(f.link->isStopOwed());

        f.unit.setSilent(false);
        f.unit.clearRequests();
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QVERIFY(!f.link->isStopOwed());
        QCOMPARE(f.unit.requests().mid(0, 3),
                 (QStringList {QStringLiteral(">s."), QStringLiteral(">x."),
                               QStringLiteral(">W.")}));
        QCOMPARE(f.unit.stateWord() & HVUnitSimulator::HVActive, 0u);
        // Taken: the next exchange sends no stop (the link's own poll may
        // read the state word as well).
        f.unit.clearRequests();
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        const QStringList after = f.unit.requests();
        QVERIFY2(!after.isEmpty() && after.count(QStringLiteral(">W.")) == after.size(),
                 qPrintable(after.join(' ')));

        // A soft stop that did not go out is owed as the whole stop.
        f.unit.setSilent(true);
        QVERIFY(f.link->StopHV(1) != TPOF::Ok);
        QVERIFY(f.link->isStopOwed());
        f.unit.setSilent(false);
        f.unit.clearRequests();
        qint64 degrees = 0;
        quint16 count = 0;
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'H', &degrees, 1, &count, false), TPOF::Ok);
        QCOMPARE(f.unit.requests().mid(0, 3),
                 (QStringList {QStringLiteral(">s."), QStringLiteral(">x."),
                               QStringLiteral(">H.")}));
    }

    // A line lost during a test owes a stop: when the unit answers again,
    // "s" and "x" are the first frames it hears, and a set-up that was made
    // for the epoch before the loss (a test's set-up waiting for the line)
    // sends nothing. Outside a test a lost line owes nothing.
    void lineLostDuringATestOwesAStop_data()
    {
        QTest::addColumn<bool>("testActive");
        QTest::newRow("test under way") << true;
        QTest::newRow("no test") << false;
    }
    void lineLostDuringATestOwesAStop()
    {
        QFETCH(bool, testActive);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.model.setTestActive(testActive);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QVERIFY(!f.link->isStopOwed());
        const quint64 epoch = f.link->stopEpoch();

        f.unit.setSilent(true);
        QCOMPARE(f.link->GetHVState(), TPOF::ComFailed);
        QCOMPARE(f.link->isStopOwed(), testActive);
        QCOMPARE(f.link->stopEpoch() != epoch, testActive);

        f.unit.setSilent(false);
        f.unit.clearRequests();
        HVTestSetup setup;
        setup.maxVoltage = 20000000;
        setup.operatingMode = f.model.getOperatingMode();
        setup.frequency = 100;
        const HVLinkResult written = f.link->WriteTestSetup(setup, epoch);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        const QStringList frames = collapsed(f.unit.requests());
        if (testActive) {
            QCOMPARE(written, TPOF::Stopped);
            QVERIFY(!f.link->isStopOwed());
            QCOMPARE(frames.mid(0, 2),
                     (QStringList {QStringLiteral(">s."), QStringLiteral(">x.")}));
            QCOMPARE(f.unit.requestCount('u'), 0);
        } else {
            QCOMPARE(written, TPOF::Ok);
            QVERIFY2(!frames.contains(QStringLiteral(">s.")), qPrintable(frames.join(' ')));
            QVERIFY(f.unit.requestCount('u') > 0);
        }
    }

    // A poll that started while the line was silent goes on trying within
    // its window; when the unit answers again, the owed stop is the first
    // frame it hears, before the poll's own request.
    void owedStopIsTheFirstFrameWhenTheLineAnswersAgain()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        TPOF::Timing timing = generousLinkTiming();
        timing.line.echoTimeoutMs = 300;
        timing.shortWindowMs = 60000; // the poll is still trying when the line is back
        timing.longWindowMs = 60000;
        f.inLinkThread([&f, timing] { f.link->setTiming(timing); });
        f.unit.setSilent(true);
        QVERIFY(f.link->StopHV(0) != TPOF::Ok);
        QVERIFY(f.link->isStopOwed());

        const qint64 before = f.unit.receivedBytes();
        pollInLinkThread(f);
        // Several tries of the poll have met the silent line.
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.receivedBytes() >= before + 3, 20000);
        f.unit.clearRequests();
        f.unit.setSilent(false);
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= 1, 20000);
        QVERIFY(!f.link->isStopOwed());
        const QStringList frames = collapsed(f.unit.requests());
        QCOMPARE(frames.mid(0, 3), (QStringList {QStringLiteral(">s."), QStringLiteral(">x."),
                                                 QStringLiteral(">W.")}));
    }

    // A unit that echoes but never answers the state word: every exchange of
    // a poll waits out its reply time, and the poll holds the line for all of
    // its windows. A stop asked for meanwhile goes out after the exchange in
    // progress, "s" and "x" together, ahead of a request that waits for the
    // line as well.
    void stopGoesAheadOfAPollInProgressAndOfWaitingCallers()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        TPOF::Timing timing = generousLinkTiming();
        timing.line.replyTimeoutMs = 1000;
        timing.shortWindowMs = 4000; // a poll: three windows of several exchanges
        timing.longWindowMs = 4000;
        f.inLinkThread([&f, timing] { f.link->setTiming(timing); });
        f.unit.setUnanswered("W");
        f.unit.clearRequests();
        pollInLinkThread(f);
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= 1, 20000);

        auto temperatureCode = static_cast<HVLinkResult>(1); // no answer of the link
        std::thread reader([&f, &temperatureCode] {
            qint64 degrees = 0;
            quint16 count = 0;
            temperatureCode = HVWireAccess::GetValue(*f.link, 'H', &degrees, 1, &count, false);
        });
        const int asked = f.unit.requests().size();
        const HVLinkResult stopped = f.link->StopHV(0);
        f.unit.setUnanswered(QByteArray()); // the poll ends at its next exchange
        reader.join();
        QCOMPARE(stopped, TPOF::Ok);
        QCOMPARE(temperatureCode, TPOF::Ok);

        const QStringList frames = f.unit.requests();
        const int s = frames.indexOf(QStringLiteral(">s."), asked);
        const QString trail = frames.mid(asked).join(' ');
        QVERIFY2(s >= asked, qPrintable(trail));
        QCOMPARE(frames.value(s + 1), QStringLiteral(">x."));
        // At most the exchange that was on its way when the stop was asked.
        QVERIFY2(frames.mid(asked, s - asked).count(QStringLiteral(">W.")) <= 1, qPrintable(trail));
        QVERIFY2(frames.indexOf(QStringLiteral(">H.")) > s + 1, qPrintable(trail));
    }

    // Polls asked for after commands while one is still waiting to run (a
    // busy "POFThread") are that one poll; a state word read by anybody
    // meanwhile answers it, and none goes out.
    void pollsAskedForWhileOneWaitsAreOnePoll_data()
    {
        QTest::addColumn<bool>("readMeanwhile");
        QTest::newRow("the queued poll reads") << false;
        QTest::newRow("another caller reads") << true;
    }

    void pollsAskedForWhileOneWaitsAreOnePoll()
    {
        QFETCH(bool, readMeanwhile);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        QSemaphore held;
        QSemaphore go;
        const auto letGo = qScopeGuard([&go] { go.release(); }); // also when a check fails
        QMetaObject::invokeMethod(
                f.link,
                [&held, &go] {
                    held.release();
                    go.acquire();
                },
                Qt::QueuedConnection);
        QVERIFY(held.tryAcquire(1, 20000));
        f.unit.clearRequests();
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(HVWireAccess::SetValue(*f.link, 'u', 1000000 * i), TPOF::Ok);
        if (readMeanwhile)
            QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        go.release();
        f.inLinkThread([] {}); // every poll queued before has run
        QCOMPARE(f.unit.requestCount('W'), 1);
        // The next command asks for a poll of its own.
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'u', 1000000), TPOF::Ok);
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.requestCount('W'), 2, 10000);
        QCOMPARE(f.unit.requests().last(), QStringLiteral(">W."));
    }

    // A state word with HV on, load detection or a test running that the
    // course does not expect (outside a test, before the unit is armed, a run
    // before its command) is answered with the stop in the same turn; one the
    // course expects is not.
    void unexpectedHVIsStopped_data()
    {
        QTest::addColumn<bool>("testActive");
        QTest::addColumn<qint64>("allowed"); // -1: the rule by test activity
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<bool>("stopped");
        const quint32 hv = HVUnitSimulator::HVActive;
        const quint32 load = HVUnitSimulator::LoadDetectRunning;
        const quint32 run = HVUnitSimulator::TestRunning;
        QTest::newRow("idle, hv on") << false << qint64(-1) << hv << true;
        QTest::newRow("idle, load detection") << false << qint64(-1) << load << true;
        QTest::newRow("idle, test running") << false << qint64(-1) << run << true;
        QTest::newRow("idle, other bits") << false << qint64(-1) << quint32(1u << 7) << false;
        QTest::newRow("test, hv on") << true << qint64(-1) << hv << false;
        QTest::newRow("test not armed yet, hv on") << true << qint64(0) << (hv | load) << true;
        QTest::newRow("armed, hv and load detection")
                << true << qint64(hv | load) << (hv | load) << false;
        QTest::newRow("armed, a run") << true << qint64(hv | load) << (hv | run) << true;
    }

    void unexpectedHVIsStopped()
    {
        QFETCH(bool, testActive);
        QFETCH(qint64, allowed);
        QFETCH(quint32, bits);
        QFETCH(bool, stopped);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        // The unit out of its start-up (a restart seen opens a stop epoch).
        f.unit.setStateBits(0, HVUnitSimulator::Rebooted);
        f.model.setTestActive(testActive);
        f.model.setAllowedHVBits(allowed);
        f.unit.setStateBits(bits);
        f.unit.clearRequests();
        LogCapture::instance().clear();
        const quint64 epoch = f.link->stopEpoch();
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        const QStringList expected =
                stopped ? QStringList {">W.", ">s.", ">x."} : QStringList {">W."};
        QCOMPARE(f.unit.requests(), expected);
        QCOMPARE(logLines(QStringLiteral("HV active where none is expected")).isEmpty(), !stopped);
        QVERIFY(!f.link->isStopOwed());
        // The stop ends a set-up in progress like any other.
        QCOMPARE(f.link->stopEpoch() != epoch, stopped);
    }

    // A stop that the unit took on the line but did not act on (its next
    // state word still shows the HV) stays owed: it goes out again before the
    // next request, until a state word shows the unit stopped.
    void unconfirmedStopIsSentAgain()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.unit.setStateBits(0, HVUnitSimulator::Rebooted);
        f.model.setTestActive(true);
        f.unit.setStateBits(HVUnitSimulator::HVActive | HVUnitSimulator::TestRunning);
        f.unit.setFault(HVUnitSimulator::Fault::StopIgnored, 2);
        // In the link's own thread: the polls queued after the commands run
        // only once this is through, so every poll here is one it made.
        bool owedAfterStop = true, owedAfterPoll = false, hvAfterPoll = false;
        bool owedAtEnd = true;
        auto stopped = static_cast<HVLinkResult>(1); // no answer of the link
        QStringList again;
        f.inLinkThread([&] {
            stopped = f.link->StopHV(0);
            owedAfterStop = f.link->isStopOwed();
            static_cast<void>(f.link->GetHVState());
            owedAfterPoll = f.link->isStopOwed();
            hvAfterPoll = f.unit.stateWord() & HVUnitSimulator::HVActive;
            f.unit.clearRequests();
            static_cast<void>(f.link->GetHVState());
            again = f.unit.requests();
            static_cast<void>(f.link->GetHVState());
            owedAtEnd = f.link->isStopOwed();
        });
        QCOMPARE(stopped, TPOF::Ok); // the line took it
        QVERIFY(!owedAfterStop);
        QVERIFY(owedAfterPoll);
        QVERIFY(hvAfterPoll);
        QCOMPARE(again.mid(0, 3), (QStringList {">s.", ">x.", ">W."}));
        QVERIFY(!(f.unit.stateWord() & HVUnitSimulator::HVActive));
        QVERIFY(!owedAtEnd);
    }

    // A new fault bit that the course names (a breakdown during the soft
    // stop) is answered with the stop in the same turn; one already there
    // is not news.
    void haltingEdgeIsStopped_data()
    {
        QTest::addColumn<quint32>("before");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("rising") << 0u << true;
        QTest::newRow("already set") << quint32(HVUnitSimulator::Breakdown) << false;
    }
    void haltingEdgeIsStopped()
    {
        QFETCH(quint32, before);
        QFETCH(bool, stopped);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.unit.setStateBits(0, HVUnitSimulator::Rebooted);
        f.model.setTestActive(true);
        f.model.setHaltingEdges(HVUnitSimulator::Breakdown);
        f.unit.setStateBits(before);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        f.unit.setStateBits(HVUnitSimulator::Breakdown);
        f.unit.clearRequests();
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        const QStringList expected =
                stopped ? QStringList {">W.", ">s.", ">x."} : QStringList {">W."};
        QCOMPARE(f.unit.requests(), expected);
    }

    // A unit that restarted (bit 14) gets its clock as soon as the regular
    // poll shows it outside a test; during a test the bit is left for the
    // supervision to end the test.
    void restartedUnitGetsItsClock_data()
    {
        QTest::addColumn<bool>("testActive");
        QTest::addColumn<bool>("clockSent");
        QTest::newRow("idle or test finished") << false << true;
        QTest::newRow("test active") << true << false;
    }

    void restartedUnitGetsItsClock()
    {
        QFETCH(bool, testActive);
        QFETCH(bool, clockSent);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.model.setTestActive(testActive);
        f.unit.reboot();
        f.unit.clearRequests();
        // Updating -> Idle switches the poll on.
        f.inLinkThread([&f] { f.link->appStateChanged(19, 2); });
        const QRegularExpression clock(QStringLiteral("^>z[0-9A-F]{14}\\.$"));
        if (clockSent) {
            QTRY_VERIFY_WITH_TIMEOUT(!f.unit.requests().filter(clock).isEmpty(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!(f.unit.stateWord() & HVUnitSimulator::Rebooted), 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= 3, 10000);
            QVERIFY(f.unit.requests().filter(clock).isEmpty());
            QVERIFY(f.unit.stateWord() & HVUnitSimulator::Rebooted);
        }
        // Once: the next polls find the bit gone.
        const int polls = f.unit.requestCount('W');
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= polls + 2, 10000);
        QCOMPARE(f.unit.requests().filter(clock).size(), clockSent ? 1 : 0);
    }

    // A reply that comes after its window is never taken as the answer to
    // the next request. The line waits 400 ms; the unit answers the first
    // request 700 ms late and the next two 500 ms late: the reply to the
    // first read's second try is on its way while the second read waits for
    // its own.
    void lateReplyIsNotTheNextAnswer()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        TPOF::Timing timing = generousLinkTiming();
        timing.line.replyTimeoutMs = 400;
        f.link->setTiming(timing);
        f.unit.setParameter(3, 0x33);
        f.unit.setParameter(4, 0x44);
        for (const int ms : {700, 500, 500})
            f.unit.delayNextReply('K', ms);

        qint64 values[2] = {};
        quint16 count = 0;
        if (HVWireAccess::GetValue(*f.link, 'K', values, 2, &count, false, {24}) == TPOF::Ok)
            QCOMPARE(values[0], qint64(24));
        for (const int number : {3, 4}) {
            QCOMPARE(HVWireAccess::GetValue(*f.link, 'K', values, 2, &count, false, {number}),
                     TPOF::Ok);
            QCOMPARE(values[0], qint64(number));
            QCOMPARE(values[1], qint64(number * 0x11));
        }
    }

    void deadLineIsReportedOnce()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.unit.setFault(Fault::Silence);
        LogCapture::instance().clear();
        qint64 value = 0;
        quint16 count = 0;
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'C', &value, 1, &count, false), TPOF::ComFailed);
        const int first = logLines(QStringLiteral("Received Bytes")).size() +
                          logLines(QStringLiteral("ComError")).size();
        QVERIFY(first > 0);
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'C', &value, 1, &count, false), TPOF::ComFailed);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'u', 1000), TPOF::ComFailed);
        QCOMPARE(logLines(QStringLiteral("Received Bytes")).size() +
                         logLines(QStringLiteral("ComError")).size(),
                 first);
        QVERIFY(logLines(QStringLiteral("return: -100")).isEmpty());

        // The first good poll brings the link back, once.
        f.unit.clearFaults();
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QVERIFY(!f.model.getHVUnitState().comError);
        QCOMPARE(logLines(QStringLiteral("Communication with HV-Unit is up again")).size(), 1);
        QCOMPARE(f.events(), QList<int> {5});
    }

    void badArgumentsSendNothing()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        char text[81];
        qint64 values[3];
        quint16 count = 0;
        QCOMPARE(HVWireAccess::GetString(*f.link, 'I', text, 80), TPOF::FormatError);
        QCOMPARE(HVWireAccess::GetString(*f.link, 'N', text, 25), TPOF::FormatError);
        QCOMPARE(HVWireAccess::GetString(*f.link, 'W', text, 81), TPOF::FormatError);
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'I', values, 3, &count, false), TPOF::FormatError);
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'U', values, 2, &count, false), TPOF::FormatError);
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'Z', values, 3, &count, false), TPOF::FormatError);
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'W', values, 1, nullptr, false),
                 TPOF::FormatError);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'a'), TPOF::FormatError);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'u', -5), TPOF::FormatError);
        WaitFor::pass(50);
        QCOMPARE(f.unit.receivedBytes(), qint64(0));
    }

    void versionGate_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("parameters");
        QTest::addColumn<bool>("periodValues");

        QTest::newRow("not identified") << 0 << 5 << true << true;
        QTest::newRow("1.16") << 1 << 16 << false << false;
        QTest::newRow("1.17") << 1 << 17 << true << false;
        QTest::newRow("1.26") << 1 << 26 << true << true;
        // Major versions above 1 have everything, whatever their minor version.
        QTest::newRow("2.0") << 2 << 0 << true << true;
        QTest::newRow("3.20") << 3 << 20 << true << true;
    }

    void versionGate()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, parameters);
        QFETCH(bool, periodValues);

        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.model.setHVIdentification(firmware(major, minor));
        qint64 values[3];
        quint16 count = 0;
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'K', values, 2, &count, false, {3}),
                 parameters ? TPOF::Ok : TPOF::NotSupported);
        QCOMPARE(HVWireAccess::SetValue(*f.link, 'k', 3, 7),
                 parameters ? TPOF::Ok : TPOF::NotSupported);
        QCOMPARE(HVWireAccess::GetValue(*f.link, 'L', values, 3, &count, false),
                 periodValues ? TPOF::Ok : TPOF::NotSupported);
        QCOMPARE(f.unit.requestCount('K'), parameters ? 1 : 0);
        QCOMPARE(f.unit.requestCount('k'), parameters ? 1 : 0);
        QCOMPARE(f.unit.requestCount('L'), periodValues ? 1 : 0);
    }

    void stateWordReachesTheHolder()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QSignalSpy changed(&f.model.hvState, &HVUnitState::HVStateChanged);
        f.unit.setStateBits(1u << 13, 0xFFFFFFFF);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        stHVUnitState s = f.model.getHVUnitState();
        QCOMPARE(s.stateWord, 1u << 13);
        QVERIFY(s.bit(13));
        QCOMPARE(changed.count(), 1);

        // Bit 19 is decoded (flag[0]) but is no change for the holder: not
        // stored, not announced; the next change stores it with the rest.
        f.unit.setStateBits(1u << 19);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QCOMPARE(f.model.getHVUnitState().stateWord, 1u << 13);
        QCOMPARE(changed.count(), 1);
        f.unit.setStateBits(1u << 1, 1u << 13);
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        s = f.model.getHVUnitState();
        QVERIFY(s.flag[0] && s.flag[18] && !s.bit(13));
        QCOMPARE(changed.count(), 2);
    }

    // Two readers poll; one is held between its exchange and the word's
    // publication while the unit's word changes and the other reads and
    // publishes the newer word (or finds the line dead). The held, older word
    // never replaces what came after it, neither in the holder nor in what
    // the link makes of it.
    void olderWordNeverReplacesANewerOne_data()
    {
        QTest::addColumn<bool>("holdLinkThread");
        QTest::addColumn<bool>("newerFails");

        QTest::newRow("caller's poll held, the link's reads on") << false << false;
        QTest::newRow("link's poll held, a caller reads on") << true << false;
        QTest::newRow("caller's poll held, the link's finds the line dead") << false << true;
    }
    void olderWordNeverReplacesANewerOne()
    {
        QFETCH(bool, holdLinkThread);
        QFETCH(bool, newerFails);
        using Unit = HVUnitSimulator;
        // What the hooks below use outlives the link.
        QMutex mutex; // guards stored
        QList<stHVUnitState> stored;
        std::atomic<bool> held {false};
        QSemaphore release;
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(f.started());
        f.unit.setStateBits(0, Unit::Rebooted);
        const quint32 older = Unit::Ready;
        // The load detection's outcome alone: no edge the link acts on.
        const quint32 newer = Unit::Ready | Unit::LoadDetectOk;
        QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        QCOMPARE(f.model.getHVUnitState().stateWord, older);

        // Every state stored, in order.
        f.model.setStateWriteHook([&] {
            QMutexLocker lock(&mutex);
            stored << f.model.getHVUnitState();
        });
        f.link->setWordReadHook([&](quint32 word) {
            const bool linkThread = QThread::currentThread() == &f.thread;
            if (word != older || linkThread != holdLinkThread || held.exchange(true))
                return;
            release.acquire();
        });
        // The caller's polls run in a thread of their own, as the test
        // sequence's do.
        std::thread caller;
        const auto joinCaller = qScopeGuard([&] {
            release.release();
            if (caller.joinable())
                caller.join();
        });
        const auto pollElsewhere = [&](bool inLinkThread) {
            if (inLinkThread)
                pollInLinkThread(f);
            else
                caller = std::thread([&f] { static_cast<void>(f.link->GetHVState()); });
        };

        pollElsewhere(holdLinkThread);
        QVERIFY(WAIT_FOR(held.load(), 30000));
        if (newerFails)
            f.unit.setSilent(true);
        else
            f.unit.setStateBits(Unit::LoadDetectOk);
        pollElsewhere(!holdLinkThread);
        const auto newerStored = [&] {
            const stHVUnitState now = f.model.getHVUnitState();
            return newerFails ? now.comError : now.stateWord == newer;
        };
        QVERIFY(WAIT_FOR(newerStored(), 60000));
        release.release();
        if (caller.joinable())
            caller.join();
        f.inLinkThread([] {}); // the link's held poll has returned
        f.unit.setSilent(false);

        QVERIFY(newerStored());
        QMutexLocker lock(&mutex);
        QVERIFY(!stored.isEmpty());
        for (const stHVUnitState &s : stored) {
            QVERIFY2(s.comError == newerFails && (newerFails || s.stateWord == newer),
                     qPrintable(QStringLiteral("stored 0x%1, link down %2")
                                        .arg(s.stateWord, 0, 16)
                                        .arg(s.comError)));
        }
    }

    void pollRunsEvery250msWhileEnabled()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QList<QByteArray> warnings;
        static QList<QByteArray> *sink = nullptr;
        sink = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler(
                [](QtMsgType, const QMessageLogContext &, const QString &text) {
                    if (sink)
                        *sink << text.toUtf8();
                });

        // Updating -> Idle switches the poll on.
        f.inLinkThread([&f] { f.link->appStateChanged(19, 2); });
        QVERIFY(f.link->isPolling());
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= 3, 10000);
        // Polls from another thread re-arm the timer in the link's thread.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.link->GetHVState(), TPOF::Ok);
        const int before = f.unit.requestCount('W');
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= before + 2, 10000);

        // TestReadyToRun -> TestRunning: the test sequence polls itself.
        f.inLinkThread([&f] { f.link->appStateChanged(11, 12); });
        QVERIFY(!f.link->isPolling());
        QVERIFY(f.link->isTestRunning());
        WaitFor::pass(100);
        const int stopped = f.unit.requestCount('W');
        WaitFor::pass(700);
        QCOMPARE(f.unit.requestCount('W'), stopped);
        // TestRunning -> TestBurning leaves it off; TestBurning -> TestSoftStop on.
        f.inLinkThread([&f] { f.link->appStateChanged(12, 13); });
        QVERIFY(!f.link->isPolling());
        f.inLinkThread([&f] { f.link->appStateChanged(13, 14); });
        QVERIFY(f.link->isPolling());
        QVERIFY(!f.link->isTestRunning());
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= stopped + 2, 10000);

        qInstallMessageHandler(previous);
        sink = nullptr;
        for (const QByteArray &w : warnings)
            QVERIFY2(!w.contains("Timer"), w.constData());
    }

    // The 250 ms count from the start of the previous poll, so a slow
    // exchange does not stretch the period (polls start 250 ms apart, not
    // 250 ms plus the exchange).
    void pollPeriodCountsFromThePollStart()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        constexpr int exchangeMs = 200;
        f.unit.setFault(Fault::SlowReply, -1, exchangeMs);
        f.inLinkThread([&f] { f.link->appStateChanged(19, 2); });
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= 9, 30000);
        f.inLinkThread([&f] { f.link->appStateChanged(11, 12); }); // polling off
        QList<qint64> starts;
        for (const HVUnitSimulator::TimedRequest &r : f.unit.timedRequests()) {
            if (r.frame == QLatin1String(">W."))
                starts << r.ms;
        }
        QList<qint64> intervals;
        for (int i = 1; i < starts.size(); ++i)
            intervals << starts[i] - starts[i - 1];
        std::sort(intervals.begin(), intervals.end());
        const qint64 median = intervals.at(intervals.size() / 2);
        // A loaded machine makes timers late, never early: the upper bound
        // leaves room for that and still lies below 250 ms plus the exchange.
        QVERIFY2(median >= TPOF::PollPeriodMs - 10 &&
                         median < TPOF::PollPeriodMs + exchangeMs * 3 / 4,
                 qPrintable(QStringLiteral("median interval %1 ms").arg(median)));
    }

    void latePollIsLoggedOncePerOutage()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        LogCapture::instance().clear();
        f.inLinkThread([&f] { f.link->appStateChanged(19, 2); });
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= 2, 10000);
        // The link's thread is held up: its next timed poll is late.
        const int holdMs = f.link->timing().latePollMs + 1000;
        const auto holdUp = [&f, holdMs] {
            const int polls = f.unit.requestCount('W');
            f.inLinkThread([holdMs] { QThread::msleep(holdMs); });
            QTRY_VERIFY_WITH_TIMEOUT(f.unit.requestCount('W') >= polls + 2, 20000);
        };
        const QString late = QStringLiteral("exceeded %1 ms").arg(f.link->timing().latePollMs);
        holdUp();
        QCOMPARE(logLines(late).size(), 1);
        holdUp();
        QCOMPARE(logLines(late).size(), 1);

        // Down and up again re-arms the line.
        f.unit.setFault(Fault::Silence);
        QTRY_VERIFY_WITH_TIMEOUT(f.model.getHVUnitState().comError, 30000);
        f.unit.clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.getHVUnitState().comError, 30000);
        const int afterOutage = logLines(late).size();
        holdUp();
        QCOMPARE(logLines(late).size(), afterOutage + 1);
    }

    void parametersRefreshAndWrite()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.unit.removeParameter(9); // "Calibration of R HV-Cable" unknown to this unit
        f.unit.setGains(10000, 10001);
        HVLinkResult refreshed = TPOF::ComFailed;
        f.inLinkThread([&] { refreshed = f.link->refreshHVUnitParams(); });
        QCOMPARE(refreshed, TPOF::Ok);
        // "Q", then 24 parameters; the source status (type 19) is read twice.
        const QStringList frames = f.commands();
        QCOMPARE(frames.size(), 26);
        QCOMPARE(frames.filter(QStringLiteral(">K0C.")).size(), 2);
        QCOMPARE(frames.first(), QStringLiteral(">Q."));
        QCOMPARE(frames.at(1), QStringLiteral(">K15."));  // type 2
        QCOMPARE(frames.last(), QStringLiteral(">K1C.")); // type 26
        const QMap<eHVUnitParamType, qint64> cache = f.model.params();
        QCOMPARE(cache.value(HVP_CalibrationGainU), qint64(10000));
        QCOMPARE(cache.value(HVP_CalibrationGainI), qint64(10001));
        QCOMPARE(cache.value(HVP_EarthingCapacity), qint64(1005));
        QCOMPARE(cache.value(HVP_CalibrationRHVCable), qint64(-1));
        QVERIFY(!cache.contains(HVP_HvSourceVersion));
        QCOMPARE(cache.size(), 26);

        // Write with read-back.
        ServiceLog service;
        f.unit.clearRequests();
        QCOMPARE(f.link->SetHVUnitParameter(HVP_EarthingCapacity, 777), TPOF::Ok);
        QCOMPARE(f.unit.parameter(5), qint64(777));
        QCOMPARE(f.commands(), (QStringList {">k050000000000000309.", ">K05."}));

        // The unit keeps another value: what it holds is cached.
        f.unit.setParameterFrozen(22);
        QCOMPARE(f.link->SetHVUnitParameter(HVP_VlfSettings, 5), TPOF::ReadBackDiffers);
        QCOMPARE(f.model.getHVUnitParam(HVP_VlfSettings), qint64(1022));
        QTRY_COMPARE_WITH_TIMEOUT(
                service.lines(),
                (QStringList {
                        QStringLiteral("Setting HV-unit parameter \"Earthing capacity\" to 777."),
                        QStringLiteral("Unable to set HV-unit parameter "
                                       "\"HvWavParameterVlfSettings\" to 5.")}),
                10000);
    }

    void operatorWrites_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<HVLinkResult>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("writes");

        QTest::newRow("earthing resistance")
                << int(HVP_EarthingResistance) << TPOF::Ok << QString() << 1;
        // Read-only: never reported as success, nothing written.
        QTest::newRow("dummy A, read-only") << int(HVP_CalibrationDummyA) << TPOF::ReadOnly
                                            << QStringLiteral("2 ErrorWritingHVUnitParameter") << 0;
        QTest::newRow("ignition pulse, read-only")
                << int(HVP_TBIgnitionPulseType) << TPOF::ReadOnly
                << QStringLiteral("2 ErrorWritingHVUnitParameter") << 0;
        QTest::newRow("source status, read-only")
                << int(HVP_HvSourceStatus) << TPOF::ReadOnly
                << QStringLiteral("2 ErrorWritingHVUnitParameter") << 0;
        QTest::newRow("VLF settings refused")
                << int(HVP_VlfSettings) << TPOF::ReadBackDiffers
                << QStringLiteral("4 HvWavParameterVlfSettingsNotSupported") << 1;
    }

    void operatorWrites()
    {
        QFETCH(int, type);
        QFETCH(HVLinkResult, result);
        QFETCH(QString, message);
        QFETCH(int, writes);

        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.unit.setParameterFrozen(22);
        HVLinkResult written = TPOF::Deferred;
        f.inLinkThread([&] {
            written = f.link->setHVUnitParamValue(static_cast<eHVUnitParamType>(type), 42);
        });
        QCOMPARE(written, result);
        QCOMPARE(f.messages(), message.isEmpty() ? QStringList() : QStringList {message});
        QCOMPARE(f.unit.requestCount('k'), writes);
    }

    void sourceStatusMustReadTwiceAlike()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.unit.setParameter(12, 0x55);
        QCOMPARE(f.link->GetHVSourceState(), TPOF::Ok);
        QCOMPARE(f.model.getHVUnitParam(HVP_HvSourceStatus), qint64(0x55));
        f.unit.setStatusDrifting(true);
        QCOMPARE(f.link->GetHVSourceState(), TPOF::Ok);
        QCOMPARE(f.model.getHVUnitParam(HVP_HvSourceStatus), qint64(-1));
    }

    // What the unit reported comes back from the data model's change signal:
    // it is not written to the unit again (a read-only one would raise an
    // error message at every refresh); another value still is.
    void reportedValuesAreNotWrittenBack_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("otherValueMessage");
        QTest::newRow("source status, read-only")
                << int(HVP_HvSourceStatus) << QStringLiteral("2 ErrorWritingHVUnitParameter");
        QTest::newRow("earthing resistance") << int(HVP_EarthingResistance) << QString();
    }
    void reportedValuesAreNotWrittenBack()
    {
        QFETCH(int, type);
        QFETCH(QString, otherValueMessage);
        const auto param = static_cast<eHVUnitParamType>(type);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        f.unit.setParameter(12, 0x55);
        HVLinkResult read = TPOF::ComFailed;
        f.inLinkThread([&] { read = f.link->refreshHVUnitParams({param}); });
        QCOMPARE(read, TPOF::Ok);
        const qint64 reported = f.model.getHVUnitParam(param);
        QVERIFY(reported != -1);

        const int writesBefore = f.unit.requestCount('k');
        HVLinkResult written = TPOF::ComFailed;
        f.inLinkThread([&] { written = f.link->setHVUnitParamValue(param, quint64(reported)); });
        QCOMPARE(written, TPOF::Ok);
        QCOMPARE(f.unit.requestCount('k'), writesBefore);
        QCOMPARE(f.messages(), QStringList());

        f.inLinkThread(
                [&] { written = f.link->setHVUnitParamValue(param, quint64(reported) + 1); });
        QCOMPARE(written, otherValueMessage.isEmpty() ? TPOF::Ok : TPOF::ReadOnly);
        QCOMPARE(f.messages(),
                 otherValueMessage.isEmpty() ? QStringList() : QStringList {otherValueMessage});
        if (otherValueMessage.isEmpty())
            QCOMPARE(f.unit.requestCount('k'), writesBefore + 1);
    }

    void calibrationGains()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        ServiceLog service;
        f.model.setHVUnitParam(HVP_CalibrationGainI, 10001);
        HVLinkResult written = TPOF::ComFailed;
        f.inLinkThread(
                [&] { written = f.link->setHVUnitParamValue(HVP_CalibrationGainU, 0x12EE0); });
        QCOMPARE(written, TPOF::Ok);
        // Gain U from the low 16 bits, gain I kept from the cache.
        QCOMPARE(f.commands().first(), QStringLiteral(">q2EE02711."));
        QCOMPARE(f.model.getHVUnitParam(HVP_CalibrationGainU), qint64(0x2EE0));
        QCOMPARE(f.model.getHVUnitParam(HVP_CalibrationGainI), qint64(10001));
        QTRY_COMPARE_WITH_TIMEOUT(
                service.lines(),
                QStringList {
                        QStringLiteral("Setting Calibration factors GainU/GainI to 1.200/1.000")},
                10000);

        HVLinkResult result = TPOF::Ok;
        f.unit.setFault(Fault::BusyStoring, 1, 3000);
        f.inLinkThread([&] { result = f.link->SetCalibrationGains(0x27112710); });
        QCOMPARE(result, TPOF::BusyTooLong);
        QTRY_VERIFY_WITH_TIMEOUT(!(f.unit.stateWord() & HVUnitSimulator::BusyStoringBit), 10000);

        f.unit.setFault(Fault::StoreFails, 1);
        f.inLinkThread([&] { result = f.link->SetCalibrationGains(0x27112710); });
        QCOMPARE(result, TPOF::StoreFailed);

        // The unit rejects a gain out of its range: what it holds is cached
        // and the operator told.
        f.unit.setStateBits(0, HVUnitSimulator::StoreFailedBit);
        f.inLinkThread([&] { result = f.link->SetCalibrationGains(0x27100FFF); });
        QCOMPARE(result, TPOF::ReadBackDiffers);
        QCOMPARE(f.model.getHVUnitParam(HVP_CalibrationGainU), qint64(0x2710));
        QCOMPARE(f.model.getHVUnitParam(HVP_CalibrationGainI), qint64(0x2711));
        QVERIFY(f.messages().contains(QStringLiteral("%1 ParameterOutOfRange").arg(MC_Error)));
    }

    void applicationImageTransfer()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QByteArray image;
        for (int i = 0; i < 2000; ++i)
            image.append(">y.ab"[i % 5]); // frame characters inside the image
        QVERIFY(root.writeFile(QStringLiteral("/tmp/hv.img"), image));
        const QString path = root.path(QStringLiteral("/tmp/hv.img"));
        QSignalSpy finished(f.link, &TPOF::finishedHVUpdate);
        f.unit.setStoreMs(300);

        // Calls queued behind the transfer arrive while the line lets the
        // link's thread run its events: they wait their turn.
        QMetaObject::invokeMethod(f.link, "sendHVCUpdate", Qt::QueuedConnection,
                                  Q_ARG(QString, path), Q_ARG(int, 1), Q_ARG(uint, 2000),
                                  Q_ARG(uint, 0xCAFE));
        pollInLinkThread(f);
        QMetaObject::invokeMethod(
                f.link,
                [&f] { static_cast<void>(f.link->refreshHVUnitParams({HVP_EarthingCapacity})); },
                Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(f.link->TakeUpdateState(), TPOF::Ok);
        QCOMPARE(f.link->TakeUpdateState(), HVLinkResult::NoResult);
        QCOMPARE(f.unit.imageBytes(), qint64(2000));
        QCOMPARE(f.commands().first(), QStringLiteral(">p01000007D00000CAFE."));
        QTRY_COMPARE_WITH_TIMEOUT(f.model.getHVUnitParam(HVP_EarthingCapacity), qint64(1005),
                                  10000);
        QCOMPARE(f.commands().mid(1), (QStringList {">Q.", ">K05."}));
        QCOMPARE(f.model.getOperatingMode(), 0);

        // A wrong image type sends nothing; a result nobody took blocks the
        // next image but not its header.
        f.unit.clearRequests();
        f.inLinkThread([&] { f.link->sendHVCUpdate(path, 3, 2000, 0xCAFE); });
        QCOMPARE(f.link->TakeUpdateState(), TPOF::ComFailed);
        QCOMPARE(f.commands(), QStringList());
        f.unit.setFault(Fault::StoreFails, 1);
        f.inLinkThread([&] { f.link->sendHVCUpdate(path, 2, 2000, 0xCAFE); });
        f.inLinkThread([&] { f.link->sendHVCUpdate(path, 2, 2000, 0xCAFE); });
        QCOMPARE(f.unit.imageBytes(), qint64(4000));
        QCOMPARE(f.link->TakeUpdateState(), TPOF::StoreFailed);
        QCOMPARE(finished.count(), 4);
    }

    // An image that cannot be sent as announced is refused before the
    // header, so the unit is never left waiting for bytes that do not come.
    void imageTransferRefusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<uint>("size");
        QTest::addColumn<bool>("deadLine");
        QTest::addColumn<HVLinkResult>("result");
        QTest::addColumn<QString>("logged");
        QTest::newRow("empty name") << QString() << 2000u << false << HVLinkResult::NoImageFile
                                    << QStringLiteral("refused: no file name");
        QTest::newRow("missing file") << QStringLiteral("/tmp/none.img") << 2000u << false
                                      << TPOF::ComFailed << QStringLiteral("is not a file");
        QTest::newRow("symbolic link") << QStringLiteral("/tmp/link.img") << 2000u << false
                                       << TPOF::ComFailed << QStringLiteral("is a symbolic link");
        QTest::newRow("size differs")
                << QStringLiteral("/tmp/hv.img") << 3000u << false << TPOF::ComFailed
                << QStringLiteral("has 2000 bytes, 3000 announced");
        QTest::newRow("empty image")
                << QStringLiteral("/tmp/empty.img") << 0u << false << TPOF::ComFailed << QString();
        QTest::newRow("dead line")
                << QStringLiteral("/tmp/hv.img") << 2000u << true << TPOF::ComFailed << QString();
    }
    void imageTransferRefusals()
    {
        QFETCH(QString, file);
        QFETCH(uint, size);
        QFETCH(bool, deadLine);
        QFETCH(HVLinkResult, result);
        QFETCH(QString, logged);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        QVERIFY(root.writeFile(QStringLiteral("/tmp/hv.img"), QByteArray(2000, 'x')));
        QVERIFY(root.writeFile(QStringLiteral("/tmp/empty.img"), QByteArray()));
        QVERIFY(QFile::link(root.path(QStringLiteral("/tmp/hv.img")),
                            root.path(QStringLiteral("/tmp/link.img"))));
        LogCapture::instance().clear();
        f.unit.clearRequests();
        if (deadLine)
            f.unit.setFault(Fault::Silence);
        QSignalSpy finished(f.link, &TPOF::finishedHVUpdate);
        const QString path = file.isEmpty() ? file : root.path(file);
        f.inLinkThread([&] { f.link->sendHVCUpdate(path, 1, size, 0xCAFE); });
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.link->TakeUpdateState(), result);
        QCOMPARE(f.unit.imageBytes(), qint64(0));
        if (!deadLine)
            QCOMPARE(f.commands(), QStringList());
        if (!logged.isEmpty())
            QCOMPARE(LogCapture::instance().count(logged, 2), 1);
    }

    void imageStoredTooLongIsBusy()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        TPOF::Timing timing = f.link->timing();
        timing.updateBusyLimitMs = 1500;
        f.link->setTiming(timing);
        QVERIFY(root.writeFile(QStringLiteral("/tmp/hv.img"), QByteArray(500, 'x')));
        f.unit.setStoreMs(60000);
        QSignalSpy finished(f.link, &TPOF::finishedHVUpdate);
        f.inLinkThread([&] {
            f.link->sendHVCUpdate(root.path(QStringLiteral("/tmp/hv.img")), 1, 500, 7);
        });
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.link->TakeUpdateState(), TPOF::BusyTooLong);
        QCOMPARE(f.unit.imageBytes(), qint64(500));
        QVERIFY(f.unit.stateWord() & HVUnitSimulator::BusyStoringBit);
    }

    // The image is sent from the descriptor opened before the header: a file
    // removed meanwhile still goes out whole; one cut short is filled up to
    // the announced size (the unit's checksum refuses it), so the unit never
    // waits for bytes that do not come, and the transfer fails.
    void imageFileChangedDuringTheTransfer_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<HVLinkResult>("result");
        QTest::newRow("removed") << false << TPOF::Ok;
        QTest::newRow("cut short") << true << TPOF::ComFailed;
    }
    void imageFileChangedDuringTheTransfer()
    {
        QFETCH(bool, cut);
        QFETCH(HVLinkResult, result);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        const int size = 300000;
        QByteArray image(size, '\0');
        for (int i = 0; i < size; ++i)
            image[i] = char('a' + i % 26);
        QVERIFY(root.writeFile(QStringLiteral("/tmp/hv.img"), image));
        const QString path = root.path(QStringLiteral("/tmp/hv.img"));
        LogCapture::instance().clear();
        QSignalSpy finished(f.link, &TPOF::finishedHVUpdate);
        QMetaObject::invokeMethod(f.link, "sendHVCUpdate", Qt::QueuedConnection,
                                  Q_ARG(QString, path), Q_ARG(int, 1), Q_ARG(uint, uint(size)),
                                  Q_ARG(uint, 0xCAFE));
        QTRY_VERIFY_WITH_TIMEOUT(f.unit.imageBytes() > 0, 10000);
        if (cut)
            QVERIFY(QFile::resize(path, 1000));
        else
            QVERIFY(QFile::remove(path));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(f.link->TakeUpdateState(), result);
        QCOMPARE(f.unit.imageBytes(), qint64(size));
        const QByteArray received = f.unit.imageData();
        if (!cut) {
            QCOMPARE(received, image);
            return;
        }
        // What was read before the cut is the image; then only 0xFF follows.
        const int fill = received.indexOf(char(0xFF));
        QVERIFY(fill >= 1000 && fill < size);
        QCOMPARE(received.left(fill), image.left(fill));
        QCOMPARE(received.mid(fill), QByteArray(size - fill, char(0xFF)));
        QCOMPARE(LogCapture::instance().count(QStringLiteral("could not be sent whole"), 2), 1);
    }

    // The link may be deleted by an event its own thread runs while it waits
    // (an application shutting down): the waiting operation returns without
    // touching it, and nothing more goes out on the line.
    void destroyedWhileWaiting_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<bool>("heldBack");
        QTest::newRow("reboot wait") << false << false;
        QTest::newRow("image transfer") << true << false;
        // The reboot was held back behind a parameter write, as was a poll:
        // both are due after it, but the link is gone.
        QTest::newRow("held-back reboot wait") << false << true;
    }
    void destroyedWhileWaiting()
    {
        QFETCH(bool, transfer);
        QFETCH(bool, heldBack);
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        const int size = 500000;
        QVERIFY(root.writeFile(QStringLiteral("/tmp/hv.img"), QByteArray(size, 'x')));
        QSignalSpy finished(f.link, &TPOF::finishedHVUpdate);
        if (transfer) {
            QMetaObject::invokeMethod(f.link, "sendHVCUpdate", Qt::QueuedConnection,
                                      Q_ARG(QString, root.path(QStringLiteral("/tmp/hv.img"))),
                                      Q_ARG(int, 1), Q_ARG(uint, uint(size)), Q_ARG(uint, 1));
            QTRY_VERIFY_WITH_TIMEOUT(f.unit.imageBytes() > 0, 10000);
        } else if (heldBack) {
            QMetaObject::invokeMethod(
                    f.link,
                    [&f] {
                        // Comes while the write waits for the unit to store.
                        QMetaObject::invokeMethod(
                                f.link, [&f] { static_cast<void>(f.link->rebootHVUnit()); },
                                Qt::QueuedConnection);
                        static_cast<void>(f.link->setHVUnitParamValue(HVP_GainPFC, 5));
                    },
                    Qt::QueuedConnection);
            QTRY_COMPARE_WITH_TIMEOUT(f.unit.requestCount('y'), 1, 10000);
        } else {
            QMetaObject::invokeMethod(
                    f.link, [&f] { static_cast<void>(f.link->rebootHVUnit()); },
                    Qt::QueuedConnection);
            QTRY_COMPARE_WITH_TIMEOUT(f.unit.requestCount('y'), 1, 10000);
        }
        f.inLinkThread([&f] {
            delete f.link;
            f.link = nullptr;
        });
        // The link's thread runs on.
        bool ran = false;
        QMetaObject::invokeMethod(
                QAbstractEventDispatcher::instance(&f.thread), [&ran] { ran = true; },
                Qt::BlockingQueuedConnection);
        QVERIFY(ran);
        const qint64 bytes = f.unit.receivedBytes();
        WaitFor::pass(1000);
        QCOMPARE(finished.count(), 0);
        if (!transfer) {
            QCOMPARE(f.unit.receivedBytes(), bytes);
            return;
        }
        // Bytes already in the terminal's buffer still arrive; beyond them
        // the image stops.
        QVERIFY(f.unit.receivedBytes() <= bytes + 65536);
        QVERIFY(f.unit.imageBytes() < size);
    }

    void updateWaitGrowsWithTheImage()
    {
        QCOMPARE(TPOF::updateWaitLimitMs(0), 30000);
        QCOMPARE(TPOF::updateWaitLimitMs(11520), 31500);
        // A 1 MiB image: about 91 s on the wire, plus retries and the store.
        QCOMPARE(TPOF::updateWaitLimitMs(1048576), 91022 * 3 / 2 + 30000);
    }

    void queuedCallsWaitWhileTheLinkLetsEventsRun()
    {
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        // Both queued; the first waits 250 ms in an event loop before its
        // read-back, during which the second arrives.
        QMetaObject::invokeMethod(
                f.link, [&f] { static_cast<void>(f.link->setHVUnitParamValue(HVP_GainPFC, 5)); },
                Qt::QueuedConnection);
        QMetaObject::invokeMethod(
                f.link,
                [&f] { static_cast<void>(f.link->refreshHVUnitParams({HVP_EarthingCapacity})); },
                Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(f.model.getHVUnitParam(HVP_EarthingCapacity), qint64(1005),
                                  10000);
        QCOMPARE(f.commands(), (QStringList {">k150000000000000005.", ">K15.", ">Q.", ">K05."}));
    }

    // Such a call made directly is held back too: it answers Deferred, not a
    // failure, tells the operator nothing, and runs once the waiting
    // operation has returned.
    void heldBackCallsAnswerDeferred_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("frame"); // sent once the call runs
        QTest::newRow("state-word poll") << "poll" << QString();
        QTest::newRow("reboot") << "reboot"
                                << ">y.";
        QTest::newRow("start-up") << "start-up"
                                  << ">N.";
        QTest::newRow("parameter write") << "write"
                                         << ">k050000000000000309.";
        QTest::newRow("parameter refresh") << "refresh"
                                           << ">K05.";
        QTest::newRow("source status") << "source status"
                                       << ">K0C.";
    }
    void heldBackCallsAnswerDeferred()
    {
        QFETCH(QString, operation);
        QFETCH(QString, frame);
        const std::map<QString, std::function<HVLinkResult(TPOF &)>> operations {
                {"poll", [](TPOF &link) { return link.GetHVState(); }},
                {"reboot", [](TPOF &link) { return link.rebootHVUnit(); }},
                {"start-up", [](TPOF &link) { return link.InitHVUnit(); }},
                {"write",
                 [](TPOF &link) { return link.setHVUnitParamValue(HVP_EarthingCapacity, 777); }},
                {"refresh",
                 [](TPOF &link) { return link.refreshHVUnitParams({HVP_EarthingCapacity}); }},
                {"source status", [](TPOF &link) { return link.GetHVSourceState(); }},
        };
        TestDeviceRoot root;
        HVLinkFixture f(root.root());
        TPOF::Timing timing = f.link->timing();
        timing.rebootWaitMs = 0;
        f.link->setTiming(timing);
        HVLinkResult held = TPOF::Ok;
        HVLinkResult waiting = TPOF::Deferred;
        f.inLinkThread([&] {
            // Queued to this thread: it comes while the write waits for the
            // unit to store.
            QMetaObject::invokeMethod(
                    f.link, [&] { held = operations.at(operation)(*f.link); },
                    Qt::QueuedConnection);
            waiting = f.link->setHVUnitParamValue(HVP_GainPFC, 5);
        });
        QCOMPARE(waiting, TPOF::Ok);
        QCOMPARE(held, TPOF::Deferred);
        if (!frame.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(f.commands().contains(frame), 10000);
            QVERIFY(f.commands().indexOf(frame) > f.commands().indexOf(QStringLiteral(">K15.")));
        }
        QCOMPARE(f.messages(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTPOF)
#include "tst_tpof.moc"
