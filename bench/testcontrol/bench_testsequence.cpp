// A running VLF test (100 mHz, no end) as the device runs it: the real link in
// "POFThread", the data model in "DMThread" and the test sequence in
// "TestThread", without screens, against the simulated HV unit. The unit runs
// in a process of its own (this program started again with "--unit"), so its
// work counts neither in the wall times nor, under callgrind (which does not
// follow it), in the instruction counts. The link keeps the rig's wider time
// windows: they cost nothing while the unit answers, and a loaded machine
// must not end the measured test. Prints figures only.
//
// 1. One tick of the 100 ms values timer with "U", "M" and "H" in it: the
//    unit's test time runs 60000 times faster, so that every tick finds a
//    tan-delta period and a temperature minute due (the counts printed show
//    whether it did). Section "values_tick", per "U" read.
// 2. The cost per second of test time, the unit's clock at real speed, the
//    seconds taken from the samples' elapsed times, after the first two
//    periods (which read no "M"). Section "test_second".
// 3. Peak RSS once 60000 samples are stored and the test has ended.
//
// Environment: BENCH_TESTSEQUENCE_SECONDS (default 60) seconds of test time
// measured, BENCH_TESTSEQUENCE_TICKS (default 100) ticks called.
#include "../BenchDeviceRoot.h"
#include "../BenchSection.h"
#include "HVUnitSimulator.h"
#include "TestData.h"
#include "TestSequenceRig.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace TestControl;

namespace {

constexpr int kWaitMs = 300000; // generous: callgrind runs the course 50 times slower

// --- the HV unit's process ----------------------------------------------------------

// "--unit <device root> <time scale>": the simulated unit below the root.
// Prints "ready" once it listens; answers a line "count" with the numbers of
// "U", "M", "H" and "W" requests so far; ends when its input closes.
int runUnit(const QString &root, int scale)
{
    HVUnitSimulator unit;
    unit.setTimeScale(scale);
    if (!unit.start(root)) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "count") {
            std::printf("%d %d %d %d\n", unit.requestCount('U'), unit.requestCount('M'),
                        unit.requestCount('H'), unit.requestCount('W'));
            std::fflush(stdout);
        }
    }
    unit.stop();
    return 0;
}

struct Requests
{
    int u = 0, m = 0, h = 0, w = 0;
    Requests operator-(const Requests &o) const { return {u - o.u, m - o.m, h - o.h, w - o.w}; }
};

class UnitProcess
{
public:
    explicit UnitProcess(int scale)
        : m_scale(scale)
    { }
    ~UnitProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    SequenceRig::UnitStarter starter()
    {
        return [this](const QString &root) {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--unit"), root, QString::number(m_scale)});
            return m_process.waitForStarted(kWaitMs) && readLine() == "ready";
        };
    }

    Requests count()
    {
        m_process.write("count\n");
        const QList<QByteArray> parts = readLine().split(' ');
        if (parts.size() != 4)
            return {};
        return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
    }

private:
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kWaitMs))
                return QByteArray();
        }
        return m_process.readLine().trimmed();
    }

    int m_scale;
    QProcess m_process;
};

// --- the course -----------------------------------------------------------------

// The bounded wait of the tests (WaitFor.h), the condition looked at every
// 50 ms: the section "test_second" counts what the waiting itself costs, kept
// small so.
template<typename Condition>
bool waitFor(Condition condition, int timeoutMs = kWaitMs, const char *file = __builtin_FILE(),
             int line = __builtin_LINE())
{
    return WaitFor::until(WaitFor::writtenAt(file, line).constData(), condition, timeoutMs, [] {
        QCoreApplication::processEvents();
        QThread::msleep(50);
    });
}

// Mains on, a VLF test without end at 100 mHz started, its first sample stored.
bool startTest(SequenceRig &rig)
{
    if (!rig.started)
        return false;
    DataModell *dm = rig.model;
    dm->setSafetyCircuitState(SequenceRig::AllClosed);
    rig.send(eAppEvent::MainsOn);
    if (!waitFor([dm] { return dm->getAppState() == eAppState::Idle; }))
        return false;
    dm->setUSBState(USB_None);
    dm->setTestTime(0);
    dm->editSettings().frequency(100).apply();
    rig.send(eAppEvent::StartTest);
    return waitFor([dm] {
        return dm->getAppState() == eAppState::TestRunning &&
               dm->getTestData()->hasMeasurementValues();
    });
}

quint32 testTimeMs(DataModell *dm)
{
    return dm->getTestData()->getLastMeasurementValues().elapsedTime;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Peak and current resident set in kB, from the kernel's view of this process.
QPair<long, long> residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    long peak = -1, now = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("VmRSS:"))
                now = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return qMakePair(peak, now);
}

bool measureTick(int ticks)
{
    UnitProcess unit(60000);
    SequenceRig rig(OperatingModes::OM_VlfWavor, {}, unit.starter());
    if (!startTest(rig)) {
        std::fprintf(stderr, "tick: the test did not start\n");
        return false;
    }
    // Past the two periods that read no tan-delta values.
    DataModell *dm = rig.model;
    if (!waitFor([dm] { return !dm->getTestData()->getPeriodicMeasurementValues().isEmpty(); })) {
        std::fprintf(stderr, "tick: no tan-delta values read\n");
        return false;
    }
    std::vector<double> durations;
    const Requests before = unit.count();
    for (BenchSection section : BenchSection::lengths("values_tick", ticks)) {
        // Called in "TestThread" like the timer calls it (the timer's own ticks
        // may run inside the link's waits; the request counts include them).
        rig.inTestThread([&] {
            for (long long i = 0; i < section.ops(); ++i) {
                QElapsedTimer clock;
                clock.start();
                QMetaObject::invokeMethod(rig.sequence, "getTestValues", Qt::DirectConnection);
                durations.push_back(clock.nsecsElapsed() / 1e6);
            }
        });
    }
    const Requests done = unit.count() - before;
    if (dm->getAppState() != eAppState::TestRunning) {
        std::fprintf(stderr, "tick: the test stopped (%s, result %d)\n",
                     qPrintable(appStateName(dm->getAppState())), dm->getTestResult());
        return false;
    }
    std::printf("values tick with \"U\", \"M\", \"H\": median %6.2f ms, max %6.2f ms over %d calls "
                "(requests in them: %d U, %d M, %d H, %d W)\n",
                median(durations), *std::max_element(durations.begin(), durations.end()),
                int(durations.size()), done.u, done.m, done.h, done.w);
    rig.send(eAppEvent::TestCanceledUser);
    waitFor([&rig] { return rig.model->getAppState() == eAppState::TestFinished; });
    return true;
}

bool measureTestTime(int seconds)
{
    UnitProcess unit(1);
    SequenceRig rig(OperatingModes::OM_VlfWavor, {}, unit.starter());
    if (!startTest(rig)) {
        std::fprintf(stderr, "test time: the test did not start\n");
        return false;
    }
    DataModell *dm = rig.model;
    // The first two periods of 10 s read no tan-delta values.
    if (!waitFor([dm] { return testTimeMs(dm) >= 21000; })) {
        std::fprintf(stderr, "test time: no sample past 21 s\n");
        return false;
    }
    const Requests before = unit.count();
    const quint32 from = testTimeMs(dm);
    QElapsedTimer wall;
    wall.start();
    quint32 to = from;
    bool reached = false;
    {
        BenchSection section("test_second", seconds);
        reached = waitFor([&] {
            to = testTimeMs(dm);
            return to >= from + quint32(seconds) * 1000u ||
                   dm->getAppState() != eAppState::TestRunning;
        });
    }
    if (!reached || dm->getAppState() != eAppState::TestRunning) {
        std::fprintf(stderr,
                     "test time: the test stopped after %.1f s of the %d s (%s, result %d)\n",
                     (to - from) / 1000.0, seconds, qPrintable(appStateName(dm->getAppState())),
                     dm->getTestResult());
        return false;
    }
    const Requests done = unit.count() - before;
    const double testSeconds = (to - from) / 1000.0;
    std::printf("running test: %.1f s of test time in %.1f s, per second of test time %.1f U, "
                "%.2f M, %.3f H, %.1f W requests\n",
                testSeconds, wall.elapsed() / 1000.0, done.u / testSeconds, done.m / testSeconds,
                done.h / testSeconds, done.w / testSeconds);

    // The test's lists full, then its end (statistics, report, history).
    const QPair<long, long> running = residentKb();
    const int stored = dm->getTestData()->getMeasurementValues().size();
    stMeasurementValues sample = dm->getTestData()->getLastMeasurementValues();
    for (int i = stored; i < TestData::MaxRecords; ++i) {
        sample.elapsedTime += 100;
        sample.voltage = -sample.voltage;
        dm->addMeasurementValues(sample);
    }
    const int full = dm->getTestData()->getMeasurementValues().size();
    rig.send(eAppEvent::TestCanceledUser);
    if (!waitFor([dm] { return dm->getAppState() == eAppState::TestFinished; })) {
        std::fprintf(stderr, "the full test did not end\n");
        return false;
    }
    const QPair<long, long> ended = residentKb();
    std::printf("resident set: %ld kB peak while running; %d samples stored and the test "
                "ended: peak %ld kB, now %ld kB\n",
                running.first, full, ended.first, ended.second);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--unit")
        return runUnit(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());

    QCoreApplication app(argc, argv);
    DataModell::registerMetaTypes();
    const int seconds = benchSetting("BENCH_TESTSEQUENCE_SECONDS", 60);
    const int ticks = benchSetting("BENCH_TESTSEQUENCE_TICKS", 100);
    if (!measureTick(ticks) || !measureTestTime(seconds))
        return 1;
    return 0;
}
