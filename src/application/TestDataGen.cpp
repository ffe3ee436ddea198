/*
 * Produces synthetic voltage and current samples on a single-shot timer that each tick starts
 * again. A tick samples voltage, current and the extra value for the present elapsed time through
 * virtual calls, emits them and only then moves the time on. The direct-voltage generator derives
 * its current from a fixed resistance, the low-frequency one computes a waveform from elapsed time
 * and period. The latter also counts its periodic records, so elapsed time and counter have to be
 * reset together.
 */
#include "TestDataGen.h"

#include "NumberHelpers.h"
#include "OperatingModeIds.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kLateRecordMs = 2000.0; // a record at the latest this far into its (half) period
} // namespace

long long resistiveCurrent(long long milliohms, long long millivolts)
{
    if (milliohms <= 0)
        return 0;
    // mV / mΩ is A; in nA, times 1e9 (in floating point: 1e9 mV would not
    // fit 64 bits multiplied first).
    return std::llround(double(millivolts) * 1e9 / double(milliohms));
}

long long capacitiveCurrent(long long nanofarads, long long millivolts, double periodMs)
{
    // The negated test also sends a NaN period to 0. For example, 100 nF at 10000000 mV and a
    // 10000 ms period give 628319 nA.
    if (!(periodMs > 0.0))
        return 0;
    // nF * mV / ms = 1e-9 F * 1e-3 V * 1e3 / s = 1e-9 A
    return std::llround(kTwoPi * double(nanofarads) * double(millivolts) / periodMs);
}

TestDataGenBase::TestDataGenBase(QObject *parent)
    : QObject(parent)
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &TestDataGenBase::runTest);
}

void TestDataGenBase::startGenerator()
{
    resetTime();
    m_timer.start();
}

void TestDataGenBase::stopGenerator()
{
    m_timer.stop();
}

void TestDataGenBase::setTickInterval(int ms)
{
    m_timer.setInterval(std::max(ms, 0));
}

long TestDataGenBase::sampleVoltage()
{
    return 0;
}

long long TestDataGenBase::sampleCurrent()
{
    return 0;
}

long TestDataGenBase::sampleExtra()
{
    return 0;
}

void TestDataGenBase::resetTime()
{
    m_elapsed = 0;
}

void TestDataGenBase::setNomVoltage(long voltage)
{
    m_nominal = voltage;
}

void TestDataGenBase::runTest()
{
    // For a sine or rectangle this call may emit the periodic record, which therefore precedes the
    // live sample of the same tick.
    const long voltage = sampleVoltage();
    const long long current = sampleCurrent();
    const long extra = sampleExtra();
    emit updateTestData(m_elapsed, QDateTime::currentDateTime(), voltage, current, extra);
    m_elapsed += TickMs;
    m_timer.start();
}

TestDataGenDC::TestDataGenDC(long nominal, QObject *parent)
    : TestDataGenBase(parent)
{
    m_nominal = nominal;
}

long TestDataGenDC::sampleVoltage()
{
    return m_nominal;
}

long long TestDataGenDC::sampleCurrent()
{
    return resistiveCurrent(EmulatedCableResistance, m_nominal);
}

long TestDataGenDC::sampleExtra()
{
    return 0;
}

TestDataGenVLF::TestDataGenVLF(long nominal, int shape, double period, QObject *parent)
    : TestDataGenBase(parent)
    , m_shape(shape)
    , m_period(period)
    , m_random([] { return QRandomGenerator::global()->bounded(2147483648.0) / 2147483648.0; })
{
    m_nominal = nominal;
}

void TestDataGenVLF::setRandomSource(std::function<double()> source)
{
    m_random = std::move(source);
}

// Not a pure getter: a call that finds a record due emits it and advances the counter, so a
// repeated call at the same time can behave differently.
long TestDataGenVLF::sampleVoltage()
{
    if (!(m_period > 0.0))
        return 0;
    const double t = double(m_elapsed);
    const double T = m_period;
    const long n = m_nominal;
    const double s = std::sin(kTwoPi * t / T);
    switch (m_shape) {
    case Sine: {
        // With T = 10000 the limits are 2000, 12000 and so on; the comparison is strict, so with
        // 100 ms ticks the records come at 2100 and 12100.
        if (t > std::min((m_periodCounter + 0.5) * T, m_periodCounter * T + kLateRecordMs)) {
            ++m_periodCounter;
            const long long rms = peakToRms(OperatingModeIds::OM_VlfWavor, int(n));
            const double r = m_random();
            const float tanDelta = float(rms) / float(50.0 + 10.0 * r) + 50000.0f;
            // Converting a negative float to an unsigned type is undefined, hence the lower bound
            // of 0.
            emit updatePeriodicTestData(m_elapsed, rms, capacitiveCurrent(m_capacitance, rms, T),
                                        static_cast<ulong>(std::max(0.0f, tanDelta)));
        }
        return static_cast<long>(double(n) * s);
    }
    case Rectangular: {
        const int sign = s > 0.0 ? 1 : (s < 0.0 ? -1 : 0);
        const double half = T / 2.0;
        // With T = 10000 each half lasts 5000: records come at 2100 with the sign of n and at 7100
        // with the opposite one.
        if (t > std::min((m_periodCounter + 0.5) * half, m_periodCounter * half + kLateRecordMs)) {
            ++m_periodCounter;
            emit updatePeriodicTestData(m_elapsed, sign * (long long)n, sign * (long long)(n / 10),
                                        0);
        }
        return sign * n;
    }
    case Pulse:
        // The bound is inclusive, and a period of 1000 ms or less never drops to 0.
        return std::fmod(t, T) <= 1000.0 ? n : 0;
    default:
        return 0;
    }
}

long long TestDataGenVLF::sampleCurrent()
{
    if (m_shape != Sine || !(m_period > 0.0))
        return 0;
    // Leads the voltage by a quarter period.
    const double c = std::cos(kTwoPi * double(m_elapsed) / m_period);
    return std::llround(double(capacitiveCurrent(m_capacitance, m_nominal, m_period)) * c);
}

long TestDataGenVLF::sampleExtra()
{
    return -1;
}

void TestDataGenVLF::resetTime()
{
    TestDataGenBase::resetTime();
    // A counter left over from an earlier run would hold back records until the elapsed time
    // caught up with it.
    m_periodCounter = 0;
}
