#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

// Synthetic measured values of the demonstration emulator. A generator ticks
// from a single-shot timer; every tick emits one live sample and advances the
// elapsed test time by 100 ms. The timer's real interval is 100 ms unless a
// caller sets another (a test runs the course faster with the same elapsed
// times), and runTest() makes one tick at once.
class TestDataGenBase : public QObject
{
    Q_OBJECT

public:
    static constexpr int TickMs = 100; // elapsed test time per tick

    explicit TestDataGenBase(QObject *parent = nullptr);

    // Starts from elapsed time 0; stopGenerator() stops the ticks.
    void startGenerator();
    void stopGenerator();
    bool isRunning() const { return m_timer.isActive(); }

    void setTickInterval(int ms);
    int tickInterval() const { return m_timer.interval(); }

    unsigned long elapsed() const { return m_elapsed; }
    long nomVoltage() const { return m_nominal; }

    // The sample of the current elapsed time (mV, nA, extra value).
    virtual long sampleVoltage();
    virtual long long sampleCurrent();
    virtual long sampleExtra();
    virtual void resetTime();

signals:
    void updateTestData(ulong elapsed, QDateTime time, long voltage, long long current, long extra);

public slots:
    virtual void setNomVoltage(long voltage);
    // One tick: the sample, then 100 ms more elapsed time, then the next tick
    // is scheduled (while running).
    void runTest();

protected:
    QTimer m_timer;
    unsigned long m_elapsed = 0;
    long m_nominal = 0;
};

// The cable the demonstration's load detection reports (mΩ): 10 MΩ.
constexpr long long EmulatedCableResistance = 10000000000LL;

// The current (nA) that a direct voltage (mV) drives through a resistance
// (mΩ): I = U / R; 0 without a resistance.
long long resistiveCurrent(long long milliohms, long long millivolts);

// Direct voltage: the nominal voltage, and the current it drives through the
// emulated cable (-10.3 kV: -1.03 mA).
class TestDataGenDC : public TestDataGenBase
{
public:
    explicit TestDataGenDC(long nominal, QObject *parent = nullptr);

    long sampleVoltage() override;
    long long sampleCurrent() override;
    long sampleExtra() override;
};

// The current (nA) that charges a capacitance (nF) with a sine voltage (mV)
// of the period (ms): I = 2π f C U, f = 1000 / period. The voltage's peak
// gives the current's peak, its RMS value the current's RMS value. 0 without
// a period.
long long capacitiveCurrent(long long nanofarads, long long millivolts, double periodMs);

// Very-low-frequency voltage: sine, rectangle or pulse of the period (ms).
// Sine and rectangle also emit one periodic record per period (sine) or half
// period (rectangle), at the middle of it or 2 s into it, whichever comes
// first. A period of 0 or less gives a voltage of 0 and no periodic records.
// The sine's current is that of the cable's capacitance (setCapacitance, nF;
// none by default): C dU/dt in the live samples, its RMS value in the
// records.
class TestDataGenVLF : public TestDataGenBase
{
    Q_OBJECT

public:
    enum Shape { Sine = 0, Rectangular = 1, Pulse = 2 };

    TestDataGenVLF(long nominal, int shape, double period, QObject *parent = nullptr);

    int shape() const { return m_shape; }
    double period() const { return m_period; }

    long sampleVoltage() override;
    long long sampleCurrent() override;
    long sampleExtra() override;
    void resetTime() override;

    // The random number from 0 to below 1 of the sine's tan-delta value.
    void setRandomSource(std::function<double()> source);
    void setCapacitance(long long nanofarads) { m_capacitance = nanofarads; }
    long long capacitance() const { return m_capacitance; }

signals:
    void updatePeriodicTestData(ulong time, long long voltage, long long current, ulong tanDelta);

private:
    int m_shape = Sine;
    double m_period = 0.0;
    int m_periodCounter = 0;
    long long m_capacitance = 0; // nF
    std::function<double()> m_random;
};
