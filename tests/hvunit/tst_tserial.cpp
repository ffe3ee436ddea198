// The serial line against the simulated HV unit on a pseudo-terminal.
#include "HVUnitSimulator.h"
#include "LogCapture.h"
#include "TSerial.h"
#include "TestDeviceRoot.h"
#include "WaitFor.h"

#include <QtTest/QtTest>

using Fault = HVUnitSimulator::Fault;
Q_DECLARE_METATYPE(HVUnitSimulator::Fault)

namespace {

// A loaded test machine may leave the simulator's thread unscheduled for far
// longer than the device's 10 ms echo window: the tests use generous windows
// and state their cases relative to them.
const int kEchoMs = 1000;
const int kReplyMs = 3000;

void useTestTiming(TSerial &line)
{
    TSerial::Timing timing;
    timing.echoTimeoutMs = kEchoMs;
    timing.replyTimeoutMs = kReplyMs;
    line.setTiming(timing);
}

// Gives its data, then fails every read.
class FailingSource : public QIODevice
{
public:
    explicit FailingSource(QByteArray data)
        : m_data(std::move(data))
    { }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_pos >= m_data.size())
            return -1;
        const qint64 n = qMin<qint64>(maxSize, m_data.size() - m_pos);
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    bool isSequential() const override { return true; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

} // namespace

class TestTSerial : public QObject
{
    Q_OBJECT

private:
    // One exchange of a state-word request; the received text or the code.
    // The budget lets a frame whose echo came late on a busy test machine be
    // sent again.
    static QByteArray pollOnce(TSerial &line, int *sendCode, int *receiveCode, int bufferSize = 128)
    {
        *sendCode = line.SendString(">W.", 3, 500);
        QByteArray buffer(bufferSize, '\0');
        *receiveCode = *sendCode == 3 ? line.ReceiveString(buffer.data(), bufferSize) : 0;
        return *receiveCode > 0 ? buffer.left(*receiveCode) : QByteArray();
    }

private slots:
    void initTestCase() { LogCapture::instance(); }

    void opensTheLineBelowTheDeviceRoot()
    {
        TestDeviceRoot root;
        {
            TSerial missing;
            QVERIFY(!missing.isOpen());
        }
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);
        QVERIFY(line.isOpen());
        int sent = 0, received = 0;
        const QByteArray reply = pollOnce(line, &sent, &received);
        QCOMPARE(sent, 3);
        QCOMPARE(reply, QByteArray("W00004001") + reply.right(4));
        QVERIFY(!unit.requests().isEmpty());
        QCOMPARE(unit.requests().filter(QStringLiteral(">W.")), unit.requests());
    }

    void exchangeUnderFaults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("sendCode");
        QTest::addColumn<int>("receiveCode");

        // A reply that is on its way when a silent slice ends must not be
        // thrown away: the whole second is waited for before the line is
        // re-opened.
        QTest::newRow("slow 20 ms") << Fault::SlowReply << 20 << 128 << 3 << 13;
        QTest::newRow("slow 150 ms") << Fault::SlowReply << 150 << 128 << 3 << 13;
        QTest::newRow("slow 430 ms") << Fault::SlowReply << 430 << 128 << 3 << 13;
        QTest::newRow("slow 900 ms") << Fault::SlowReply << 900 << 128 << 3 << 13;
        QTest::newRow("later than the reply window")
                << Fault::SlowReply << kReplyMs + 1500 << 128 << 3 << int(TSerial::NoEcho);
        QTest::newRow("silence") << Fault::Silence << 0 << 128 << int(TSerial::NoEcho) << 0;
        QTest::newRow("no echo") << Fault::NoEcho << 0 << 128 << int(TSerial::NoEcho) << 0;
        QTest::newRow("wrong echo") << Fault::CorruptEcho << 0 << 128 << int(TSerial::BadEcho) << 0;
        QTest::newRow("NUL before each echo") << Fault::NulBeforeEcho << 0 << 128 << 3 << 13;
        QTest::newRow("junk before the reply") << Fault::JunkBeforeReply << 0 << 128 << 3 << 13;
        QTest::newRow("bytes after the reply") << Fault::TrailingBytes << 0 << 128 << 3 << 13;
        // "<W12" then the whole reply: the second "<" does not reset the count.
        QTest::newRow("second start") << Fault::SecondStart << 0 << 128 << 3 << 16;
        QTest::newRow("longer than the buffer")
                << Fault::OverlongReply << 0 << 64 << 3 << int(TSerial::BufferFull);
    }

    void exchangeUnderFaults()
    {
        QFETCH(Fault, fault);
        QFETCH(int, param);
        QFETCH(int, bufferSize);
        QFETCH(int, sendCode);
        QFETCH(int, receiveCode);

        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        // Faults of the echo last; faults of the reply hit one reply.
        const bool echoFault = sendCode < 0;
        unit.setFault(fault, echoFault ? -1 : 1, param);
        TSerial line;
        useTestTiming(line);
        int sent = 0, received = 0;
        const QByteArray reply = pollOnce(line, &sent, &received, bufferSize);
        QCOMPARE(sent, sendCode);
        QCOMPARE(received, receiveCode);
        if (received > 0)
            QVERIFY2(reply.contains("W00004001"), reply.constData());

        // The line is usable again for the next frame, whatever came before.
        unit.clearFaults();
        const QByteArray next = pollOnce(line, &sent, &received);
        QCOMPARE(sent, 3);
        QCOMPARE(received, 13);
        QVERIFY(next.startsWith("W00004001"));
    }

    void budgetRepeatsTheWholeFrame()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        useTestTiming(line);

        // Without an echo each attempt ends after its first byte.
        unit.setFault(Fault::NoEcho);
        QCOMPARE(line.SendString(">W.", 3, 0), int(TSerial::NoEcho));
        QTRY_COMPARE_WITH_TIMEOUT(unit.receivedBytes(), qint64(1), 10000);
        // A budget of three echo windows leaves room for a second attempt.
        QCOMPARE(line.SendString(">W.", 3, 3 * kEchoMs), int(TSerial::NoEcho));
        QTRY_VERIFY_WITH_TIMEOUT(unit.receivedBytes() >= 3, 10000);
        QVERIFY(unit.requests().isEmpty());

        // A wrong echo in the middle of a frame restarts it from its first byte.
        unit.clearFaults();
        unit.clearRequests();
        unit.setFault(Fault::CorruptEcho, 1);
        QCOMPARE(line.SendString(">u00001388.", 11, 3 * kEchoMs), 11);
        QCOMPARE(unit.requests().last(), QStringLiteral(">u00001388."));
        QCOMPARE(unit.setVoltage(), 5000L);
    }

    void badArgumentsAreRefused()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        LogCapture::instance().clear();
        char buffer[4];
        QCOMPARE(line.SendString(nullptr, 3, 0), int(TSerial::BadArguments));
        QCOMPARE(line.SendString(">W.", 0, 0), int(TSerial::BadArguments));
        QCOMPARE(line.ReceiveString(nullptr, 10), int(TSerial::BadArguments));
        QCOMPARE(line.ReceiveString(buffer, 0), int(TSerial::BadArguments));
        QVERIFY(LogCapture::instance().sync());
        const QStringList lines = LogCapture::instance().lines(QStringLiteral("TSerial"));
        QCOMPARE(lines.filter(QStringLiteral("IntError: buffer = 0, buffersize = 10")).size(), 1);
        QCOMPARE(unit.receivedBytes(), qint64(0));
    }

    void fileGoesOutRaw()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        QByteArray image;
        for (int i = 0; i < 250; ++i)
            image.append(static_cast<char>('a' + i % 26));
        QVERIFY(root.writeFile(QStringLiteral("/tmp/image.bin"), image));
        const QString path = root.path(QStringLiteral("/tmp/image.bin"));

        QVERIFY(line.SendFile(path, image.size()));
        QTRY_COMPARE_WITH_TIMEOUT(unit.receivedBytes(), qint64(250), 10000);
        QVERIFY(!line.SendFile(root.path(QStringLiteral("/tmp/missing.bin")), 10));
        WaitFor::pass(50);
        QCOMPARE(unit.receivedBytes(), qint64(250));
    }

    // The far end counts exactly the announced bytes: whatever the source
    // holds, that many go out, and only a source of exactly that size is a
    // success.
    void fileSendKeepsTheAnnouncedCount_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("ok");
        QTest::newRow("exact") << 300 << false << true;
        QTest::newRow("ends early") << 120 << false << false;
        QTest::newRow("empty") << 0 << false << false;
        QTest::newRow("longer") << 400 << false << false;
        QTest::newRow("read error midway") << 150 << true << false;
    }
    void fileSendKeepsTheAnnouncedCount()
    {
        QFETCH(int, available);
        QFETCH(bool, failing);
        QFETCH(bool, ok);
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        const QByteArray data(available, 'a');
        QBuffer buffer;
        buffer.setData(data);
        FailingSource broken(data);
        QIODevice *source = &buffer;
        if (failing)
            source = &broken;
        QVERIFY(source->open(QIODevice::ReadOnly));
        QCOMPARE(line.SendFile(source, 300), ok);
        QTRY_COMPARE_WITH_TIMEOUT(unit.receivedBytes(), qint64(300), 10000);
        WaitFor::pass(50);
        QCOMPARE(unit.receivedBytes(), qint64(300));
    }

    void abortedLineSendsNoMore()
    {
        TestDeviceRoot root;
        HVUnitSimulator unit;
        QVERIFY(unit.start(root.root()));
        TSerial line;
        QBuffer buffer;
        buffer.setData(QByteArray(100, 'a'));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        line.abortTransfers();
        QVERIFY(!line.SendFile(&buffer, 100));
        WaitFor::pass(50);
        QCOMPARE(unit.receivedBytes(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestTSerial)
#include "tst_tserial.moc"
