// The demonstration emulator's value generators, ticked by hand or by their
// timer at a short interval.
#include "NumberHelpers.h"
#include "TestDataGen.h"
#include "WaitFor.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

namespace {

struct Periodic
{
    ulong time;
    long long voltage;
    long long current;
    ulong tanDelta;
    bool operator==(const Periodic &o) const
    {
        return time == o.time && voltage == o.voltage && current == o.current &&
               tanDelta == o.tanDelta;
    }
};

// Ticks the generator by hand up to the elapsed time; the periodic records.
QList<Periodic> tickUntil(TestDataGenVLF &gen, ulong until, QList<long> *voltages = nullptr,
                          QList<long long> *currents = nullptr)
{
    QList<Periodic> records;
    QObject::connect(&gen, &TestDataGenVLF::updatePeriodicTestData, &gen,
                     [&](ulong t, long long v, long long c, ulong td) {
                         records << Periodic {t, v, c, td};
                     });
    QObject::connect(&gen, &TestDataGenBase::updateTestData, &gen,
                     [&](ulong, QDateTime, long v, long long c, long) {
                         if (voltages)
                             *voltages << v;
                         if (currents)
                             *currents << c;
                     });
    gen.resetTime();
    while (gen.elapsed() <= until)
        gen.runTest();
    gen.disconnect(&gen);
    return records;
}

QList<ulong> times(const QList<Periodic> &records)
{
    QList<ulong> t;
    for (const Periodic &r : records)
        t << r.time;
    return t;
}

} // namespace

class TestTestDataGen : public QObject
{
    Q_OBJECT

private slots:
    void directVoltage()
    {
        // The current the voltage drives through the emulated 10 MΩ cable.
        TestDataGenDC positive(20000000);
        QCOMPARE(positive.sampleVoltage(), 20000000L);
        QCOMPARE(positive.sampleCurrent(), 2000000LL); // 2 mA
        QCOMPARE(positive.sampleExtra(), 0L);
        TestDataGenDC negative(-10300000);
        QCOMPARE(negative.sampleCurrent(), -1030000LL); // -1.03 mA
        negative.setNomVoltage(0);
        QCOMPARE(negative.sampleVoltage(), 0L);
        QCOMPARE(negative.sampleCurrent(), 0LL);

        TestDataGenBase silent;
        silent.setNomVoltage(1000);
        QCOMPARE(silent.sampleVoltage(), 0L);
        QCOMPARE(silent.sampleCurrent(), 0LL);
    }

    // A record at the middle of each half period, or 2 s into it when that
    // comes first.
    void rectangularRecords_data()
    {
        QTest::addColumn<double>("period");
        QTest::addColumn<QList<ulong>>("times");
        QTest::newRow("10 s period: 2 s into each half")
                << 10000.0 << QList<ulong> {2100, 7100, 12100};
        QTest::newRow("2 s period: middles of the halves")
                << 2000.0 << QList<ulong> {600, 1600, 2600};
    }

    void rectangularRecords()
    {
        QFETCH(double, period);
        QFETCH(QList<ulong>, times);
        TestDataGenVLF gen(30000000, TestDataGenVLF::Rectangular, period);
        QList<long> voltages;
        const QList<Periodic> records = tickUntil(gen, times.last(), &voltages);
        QCOMPARE(::times(records), times);
        // The first half period is positive, the second negative.
        QCOMPARE(records.first().voltage, 30000000LL);
        QCOMPARE(records.first().current, 3000000LL);
        QCOMPARE(records.at(1).voltage, -30000000LL);
        QCOMPARE(records.at(1).current, -3000000LL);
        QCOMPARE(voltages.first(), 0L); // sine of 0: neither sign
        QCOMPARE(voltages.at(1), 30000000L);
    }

    void sineRecords()
    {
        TestDataGenVLF gen(28284271, TestDataGenVLF::Sine, 10000.0);
        gen.setRandomSource([] { return 0.5; });
        gen.setCapacitance(1000); // 1 µF
        QList<long> voltages;
        QList<long long> currents;
        const QList<Periodic> records = tickUntil(gen, 12100, &voltages, &currents);
        const long long rms = peakToRms(21, 28284271);
        const ulong tanDelta = ulong(float(rms) / 55.0f + 50000.0f);
        // 20 kV RMS at 0.1 Hz on 1 µF: 2π · 0.1 Hz · 1 µF · 20 kV = 12.57 mA.
        const double amperes = 2.0 * M_PI * 0.1 * 1e-6 * (double(rms) * 1e-3);
        QCOMPARE(times(records), (QList<ulong> {2100, 12100}));
        for (const Periodic &record : records) {
            QCOMPARE(record.voltage, rms);
            QCOMPARE(record.tanDelta, tanDelta);
            QVERIFY2(std::fabs(double(record.current) - amperes * 1e9) <= 1.0,
                     qPrintable(QString::number(record.current)));
        }
        // A quarter period in: the voltage's peak, the current through zero;
        // the current's peaks a quarter period before and after.
        QCOMPARE(voltages.at(25), 28284271L);
        QCOMPARE(voltages.at(75), -28284271L);
        QVERIFY2(std::llabs(currents.at(25)) < 1000, qPrintable(QString::number(currents.at(25))));
        QVERIFY(std::llabs(currents.at(0) - 17771532) <= 1);
        QVERIFY(std::llabs(currents.at(50) + 17771532) <= 1);
    }

    void capacitiveCurrent_data()
    {
        QTest::addColumn<qlonglong>("nanofarads");
        QTest::addColumn<qlonglong>("millivolts");
        QTest::addColumn<double>("periodMs");
        QTest::addColumn<qlonglong>("nanoamperes");
        // The demonstration's cable: 1 µF at 7.4 kV and 0.1 Hz, 4.65 mA.
        QTest::newRow("1 uF, 7.4 kV, 0.1 Hz") << 1000LL << 7400000LL << 10000.0 << 4649557LL;
        QTest::newRow("1 uF, 7.4 kV, 0.05 Hz") << 1000LL << 7400000LL << 20000.0 << 2324779LL;
        QTest::newRow("negative half") << 500LL << -7400000LL << 10000.0 << -2324779LL;
        QTest::newRow("no cable") << 0LL << 7400000LL << 10000.0 << 0LL;
        QTest::newRow("no period") << 1000LL << 7400000LL << 0.0 << 0LL;
    }

    void capacitiveCurrent()
    {
        QFETCH(qlonglong, nanofarads);
        QFETCH(qlonglong, millivolts);
        QFETCH(double, periodMs);
        QFETCH(qlonglong, nanoamperes);
        QCOMPARE(::capacitiveCurrent(nanofarads, millivolts, periodMs), nanoamperes);
    }

    void pulse()
    {
        TestDataGenVLF gen(-40000000, TestDataGenVLF::Pulse, 3000.0);
        QSignalSpy periodic(&gen, &TestDataGenVLF::updatePeriodicTestData);
        QList<long> voltages;
        tickUntil(gen, 3100, &voltages);
        QCOMPARE(voltages.at(0), -40000000L);
        QCOMPARE(voltages.at(10), -40000000L); // 1000 ms: still on
        QCOMPARE(voltages.at(11), 0L);
        QCOMPARE(voltages.at(29), 0L);
        QCOMPARE(voltages.at(30), -40000000L); // next period
        QCOMPARE(periodic.count(), 0);
    }

    // Without a period (no frequency known) there is no waveform to divide.
    void noPeriod_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("sine") << int(TestDataGenVLF::Sine);
        QTest::newRow("rectangular") << int(TestDataGenVLF::Rectangular);
        QTest::newRow("pulse") << int(TestDataGenVLF::Pulse);
    }

    void noPeriod()
    {
        QFETCH(int, shape);
        TestDataGenVLF gen(10000000, shape, 0.0);
        QList<long> voltages;
        QCOMPARE(tickUntil(gen, 5000, &voltages).size(), 0);
        QCOMPARE(voltages.count(0L), voltages.size());
    }

    // The timer ticks at the interval given; every tick still counts 100 ms.
    void timerDrivenTicks()
    {
        TestDataGenDC gen(1000);
        gen.setTickInterval(1);
        QList<ulong> elapsed;
        connect(&gen, &TestDataGenBase::updateTestData, this,
                [&](ulong t, QDateTime stamp, long, long long, long) {
                    QVERIFY(stamp.isValid());
                    elapsed << t;
                });
        gen.startGenerator();
        QTRY_VERIFY_WITH_TIMEOUT(elapsed.size() >= 20, 10000);
        gen.stopGenerator();
        const int count = elapsed.size();
        WaitFor::pass(50);
        QCOMPARE(elapsed.size(), count);
        for (int i = 0; i < elapsed.size(); ++i)
            QCOMPARE(elapsed.at(i), ulong(i) * 100);

        // A new start counts from 0 again.
        elapsed.clear();
        gen.startGenerator();
        QTRY_VERIFY_WITH_TIMEOUT(!elapsed.isEmpty(), 10000);
        gen.stopGenerator();
        QCOMPARE(elapsed.first(), 0ul);
    }
};

QTEST_GUILESS_MAIN(TestTestDataGen)
#include "tst_testdatagen.moc"
