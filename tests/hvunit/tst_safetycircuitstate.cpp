/*
 * Exercises SafetyCircuitState, the holder of the safety circuit's element bits, error bits and ok
 * flag, and the free function startRefusal(), which judges a picture of the circuit before a
 * start. Bits go in through the setters and come back from the getters, from picture() and from a
 * count of safetyCircuitChanged signals. How often that signal comes depends on whether the driver
 * is enabled, so tests set this first and attach the spy afterwards. The last test lets several
 * writers and one reader work on the same holder.
 */
#include "LogCapture.h"
#include "SafetyCircuitState.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>
#include <vector>

class TestSafetyCircuitState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void initialState();
    void emitRule_data();
    void emitRule();
    void errorBitsAreSeparate();
    void okFlag();
    void driverLogLines();
    void readErrorMakesThePictureOpen();
    void startRefusal_data();
    void startRefusal();
    void stressFromSeveralThreads();
};

void TestSafetyCircuitState::initTestCase()
{
    LogCapture::instance();
}

void TestSafetyCircuitState::init()
{
    // Runs before each test function and data row, so that the exact comparison in
    // driverLogLines() sees only its own lines.
    LogCapture::instance().clear();
}

void TestSafetyCircuitState::initialState()
{
    SafetyCircuitState holder;
    // No element counts as closed and the ok flag is down until something is reported.
    QCOMPARE(holder.getSafetyCircuitState(), 0);
    QCOMPARE(holder.getSafetyCircuitErrorState(), 0);
    QVERIFY(!holder.isSafetyCircuitOk());
}

void TestSafetyCircuitState::emitRule_data()
{
    QTest::addColumn<bool>("driverEnabled");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<int>("emits");

    // With the driver off every write is announced, equal or not; with it on, a repeated value is
    // announced once.
    QTest::newRow("driver off, same bits twice") << false << QList<int> {1023, 1023} << 2;
    QTest::newRow("driver on, same bits twice") << true << QList<int> {1023, 1023} << 1;
    // 1019 is 1023 without bit 2. Going back to 1023 is a change again, which makes three signals.
    QTest::newRow("driver on, change and back") << true << QList<int> {1023, 1019, 1023} << 3;
    // The first sample is news even when it equals the initial picture.
    QTest::newRow("driver on, first sample zero") << true << QList<int> {0} << 1;
    QTest::newRow("driver on, zero twice") << true << QList<int> {0, 0} << 1;
    QTest::newRow("driver off, initial zero again") << false << QList<int> {0} << 1;
}

void TestSafetyCircuitState::emitRule()
{
    QFETCH(bool, driverEnabled);
    QFETCH(QList<int>, writes);
    QFETCH(int, emits);

    SafetyCircuitState holder;
    // Set before the spy exists, so only the writes below are counted.
    holder.setSafetyCircuitDriverEnabled(driverEnabled);
    QSignalSpy spy(&holder, &SafetyCircuitState::safetyCircuitChanged);
    for (int bits : writes)
        holder.setSafetyCircuitState(bits);
    QCOMPARE(spy.count(), emits);
    // The last value is stored whether or not it was announced.
    QCOMPARE(holder.getSafetyCircuitState(), writes.last());
}

void TestSafetyCircuitState::errorBitsAreSeparate()
{
    SafetyCircuitState holder;
    QSignalSpy spy(&holder, &SafetyCircuitState::safetyCircuitChanged);
    // AllClosed is 1023. Written as error bits it must neither reach the element bits nor cause a
    // signal.
    holder.setSafetyCircuitErrorState(SafetyCircuitState::AllClosed);
    QCOMPARE(holder.getSafetyCircuitErrorState(), 1023);
    QCOMPARE(holder.getSafetyCircuitState(), 0);
    QCOMPARE(spy.count(), 0);
}

void TestSafetyCircuitState::okFlag()
{
    SafetyCircuitState holder;
    // The flag is stored as given and not derived from the elements, which are all open at this
    // point.
    holder.setSafetyCircuitOk(true);
    QVERIFY(holder.isSafetyCircuitOk());
    holder.setSafetyCircuitOk(false);
    QVERIFY(!holder.isSafetyCircuitOk());
}

void TestSafetyCircuitState::driverLogLines()
{
    SafetyCircuitState holder;
    holder.setSafetyCircuitDriverEnabled(true);
    holder.setSafetyCircuitDriverEnabled(false);
    QVERIFY(LogCapture::instance().sync());
    // Enabling is logged at debug level 8, disabling as fatal at level 1.
    QCOMPARE(LogCapture::instance().lines(QStringLiteral("SafetyCircuitState")),
             (QStringList {
                     "8 DBG SafetyCircuitState::setSafetyCircuitDriverEnabled Safety circuit "
                     "driver enabled",
                     "1 FATAL SafetyCircuitState::setSafetyCircuitDriverEnabled Safety circuit "
                     "driver disabled",
             }));
}

// Unknown is open: a failed read clears the picture until the next sample.
void TestSafetyCircuitState::readErrorMakesThePictureOpen()
{
    SafetyCircuitState holder;
    holder.setSafetyCircuitDriverEnabled(true);
    holder.setSafetyCircuitState(1023);
    QVERIFY(holder.isSafetyCircuitReadOk());
    QSignalSpy spy(&holder, &SafetyCircuitState::safetyCircuitChanged);
    // Clearing the bits is announced like any other change, so receivers learn of the outage at
    // once.
    holder.setSafetyCircuitReadError();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(holder.getSafetyCircuitState(), 0);
    QVERIFY(!holder.isSafetyCircuitReadOk());
    // picture() must agree with the single getters, since startRefusal() judges such a picture.
    QCOMPARE(holder.picture().elements, 0);
    QVERIFY(!holder.picture().readOk);
    // The same bits as before the outage are news again.
    holder.setSafetyCircuitState(1023);
    QCOMPARE(spy.count(), 2);
    QVERIFY(holder.picture().readOk);
}

void TestSafetyCircuitState::startRefusal_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("readOk");
    QTest::addColumn<int>("elements");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<bool>("driverKnown");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("refusal");

    const int none = int(StartRefusal::None);
    // With mode 16 elements 0 to 5 (0x3F) are enough; 6 to 9 may stay open.
    QTest::newRow("ready, elements 0 to 5") << true << true << 0x3F << true << true << 16 << none;
    QTest::newRow("ready, whole chain") << true << true << 1023 << true << true << 16 << none;
    // 0x1F lacks bit 5. That is accepted with mode 0 and refused with mode 16 in the next row.
    QTest::newRow("no mode, test boost open") << true << true << 0x1F << true << true << 0 << none;
    QTest::newRow("mode, test boost open")
            << true << true << 0x1F << true << true << 16 << int(StartRefusal::ChainOpen);
    // 0x0F lacks bit 4 too, which is required even with mode 0.
    QTest::newRow("overtemperature open")
            << true << true << 0x0F << true << true << 0 << int(StartRefusal::ChainOpen);
    // 0x3FE has every bit but bit 0: closed elements further on do not make up for an open one.
    QTest::newRow("interlock key open")
            << true << true << 0x3FE << true << true << 16 << int(StartRefusal::ChainOpen);
    QTest::newRow("reader not running")
            << false << true << 1023 << true << true << 16 << int(StartRefusal::ReaderNotRunning);
    // Closed bits count for nothing when the read itself failed.
    QTest::newRow("read failed") << true << false << 1023 << true << true << 16
                                 << int(StartRefusal::ReadFailed);
    QTest::newRow("closed but not settled")
            << true << true << 1023 << false << true << 16 << int(StartRefusal::ChainUnsettled);
    // Both reasons apply here; the open chain is the one reported.
    QTest::newRow("open and not settled")
            << true << true << 0x01 << false << true << 16 << int(StartRefusal::ChainOpen);
    QTest::newRow("driver unknown")
            << true << true << 1023 << true << false << 16 << int(StartRefusal::DriverUnknown);
}

void TestSafetyCircuitState::startRefusal()
{
    QFETCH(bool, running);
    QFETCH(bool, readOk);
    QFETCH(int, elements);
    QFETCH(bool, settled);
    QFETCH(bool, driverKnown);
    QFETCH(int, mode);
    QFETCH(int, refusal);
    SafetyCircuitPicture picture;
    picture.readerRunning = running;
    picture.readOk = readOk;
    picture.elements = elements;
    picture.settled = settled;
    picture.driverKnown = driverKnown;
    // The leading :: is needed because this test slot has the same name and would hide the free
    // function.
    QCOMPARE(int(::startRefusal(picture, mode)), refusal);
    // Every refusal must come with a text and only None with an empty one; this relies on None
    // being 0.
    QCOMPARE(startRefusalText(StartRefusal(refusal)).isEmpty(), refusal == 0);
}

void TestSafetyCircuitState::stressFromSeveralThreads()
{
    // Writers use disjoint values, so every value read must be one of them.
    const QList<int> values {1023, 1019, 511, 63};
    SafetyCircuitState holder;
    holder.setSafetyCircuitDriverEnabled(true);
    // The reader may run before any writer has written (a loaded machine
    // starts threads late; below it always does): the holder starts from
    // values of the set, so what is read then is no torn value either.
    holder.setSafetyCircuitState(values[0]);
    holder.setSafetyCircuitErrorState(values[1]);
    std::atomic<int> emitted {0};
    // Connected after the first write, so only signals caused by the threads are counted. The
    // lambda runs in the writer's thread, hence the atomic.
    connect(
            &holder, &SafetyCircuitState::safetyCircuitChanged, this, [&] { ++emitted; },
            Qt::DirectConnection);

    constexpr int kRounds = 5000;
    std::atomic<bool> stop {false};
    std::atomic<bool> reading {false};
    std::atomic<int> foreign {0};
    std::vector<std::thread> threads;
    // The writers start once the reader reads, so every write overlaps reads.
    auto awaitReader = [&reading] {
        while (!reading.load())
            std::this_thread::yield();
    };
    for (int w = 0; w < values.size(); ++w) {
        threads.emplace_back([&, w] {
            awaitReader();
            for (int i = 0; i < kRounds; ++i) {
                holder.setSafetyCircuitState(values[w]);
                // Shifted by one, so each writer stores different values as element and error
                // bits; the last writer wraps round to values[0].
                holder.setSafetyCircuitErrorState(values[(w + 1) % values.size()]);
                holder.setSafetyCircuitOk((i & 1) != 0);
            }
        });
    }
    threads.emplace_back([&] {
        awaitReader();
        for (int i = 0; i < kRounds; ++i)
            holder.setSafetyCircuitDriverEnabled(true);
    });
    threads.emplace_back([&] {
        while (!stop.load()) {
            const int bits = holder.getSafetyCircuitState();
            const int error = holder.getSafetyCircuitErrorState();
            if (!values.contains(bits) || !values.contains(error))
                ++foreign;
            holder.isSafetyCircuitOk();
            // Set only after a full pass, which releases the writers once reading has really
            // begun.
            reading = true;
        }
    });
    // Up to and including values.size(): the four writers and the driver thread. The reader is
    // last in the vector and ends only when stop is set, so it is joined after that.
    for (int t = 0; t <= values.size(); ++t)
        threads[t].join();
    stop = true;
    threads.back().join();

    QCOMPARE(foreign.load(), 0);
    // The holder starts at 1023 and three writers store other values, so at least one write is a
    // change. The upper limit is one signal per write, 4 * 5000 = 20000.
    QVERIFY(emitted.load() >= 1);
    QVERIFY(emitted.load() <= values.size() * kRounds);
}

QTEST_GUILESS_MAIN(TestSafetyCircuitState)
#include "tst_safetycircuitstate.moc"
