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
    void stressFromSeveralThreads();
};

void TestSafetyCircuitState::initTestCase()
{
    LogCapture::instance();
}

void TestSafetyCircuitState::init()
{
    LogCapture::instance().clear();
}

void TestSafetyCircuitState::initialState()
{
    SafetyCircuitState holder;
    QCOMPARE(holder.getSafetyCircuitState(), 0);
    QCOMPARE(holder.getSafetyCircuitErrorState(), 0);
    QVERIFY(!holder.isSafetyCircuitOk());
}

void TestSafetyCircuitState::emitRule_data()
{
    QTest::addColumn<bool>("driverEnabled");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<int>("emits");

    QTest::newRow("driver off, same bits twice") << false << QList<int> {1023, 1023} << 2;
    QTest::newRow("driver on, same bits twice") << true << QList<int> {1023, 1023} << 1;
    QTest::newRow("driver on, change and back") << true << QList<int> {1023, 1019, 1023} << 3;
    QTest::newRow("driver on, initial zero again") << true << QList<int> {0} << 0;
    QTest::newRow("driver off, initial zero again") << false << QList<int> {0} << 1;
}

void TestSafetyCircuitState::emitRule()
{
    QFETCH(bool, driverEnabled);
    QFETCH(QList<int>, writes);
    QFETCH(int, emits);

    SafetyCircuitState holder;
    holder.setSafetyCircuitDriverEnabled(driverEnabled);
    QSignalSpy spy(&holder, &SafetyCircuitState::safetyCircuitChanged);
    for (int bits : writes)
        holder.setSafetyCircuitState(bits);
    QCOMPARE(spy.count(), emits);
    QCOMPARE(holder.getSafetyCircuitState(), writes.last());
}

void TestSafetyCircuitState::errorBitsAreSeparate()
{
    SafetyCircuitState holder;
    QSignalSpy spy(&holder, &SafetyCircuitState::safetyCircuitChanged);
    holder.setSafetyCircuitErrorState(SafetyCircuitState::AllClosed);
    QCOMPARE(holder.getSafetyCircuitErrorState(), 1023);
    QCOMPARE(holder.getSafetyCircuitState(), 0);
    QCOMPARE(spy.count(), 0);
}

void TestSafetyCircuitState::okFlag()
{
    SafetyCircuitState holder;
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
    QCOMPARE(LogCapture::instance().lines(QStringLiteral("SafetyCircuitState")),
             (QStringList {
                     "8 DBG SafetyCircuitState::setSafetyCircuitDriverEnabled Safety circuit "
                     "driver enabled",
                     "1 FATAL SafetyCircuitState::setSafetyCircuitDriverEnabled Safety circuit "
                     "driver disabled",
             }));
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
            reading = true;
        }
    });
    for (int t = 0; t <= values.size(); ++t)
        threads[t].join();
    stop = true;
    threads.back().join();

    QCOMPARE(foreign.load(), 0);
    QVERIFY(emitted.load() >= 1);
    QVERIFY(emitted.load() <= values.size() * kRounds);
}

QTEST_GUILESS_MAIN(TestSafetyCircuitState)
#include "tst_safetycircuitstate.moc"
