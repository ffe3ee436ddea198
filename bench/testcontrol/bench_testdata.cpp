// Prints what adding one live sample and one periodic record costs when the
// test already holds 0, 30000 and 60000 records of each. A 100-minute test at
// 10 samples/s reaches the lists' cap of 60000; the cost must not grow with the
// records stored, nor when the oldest start to drop.

#include "../BenchSection.h"
#include "GlobalInstances.h"
#include "ITestDataContext.h"
#include "LoggingCtrl.h"
#include "TestData.h"

#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class Context : public ITestDataContext
{
public:
    float getTanDeltaPrecision() const override { return 1e-4f; }
    int getHVUnitMaxVoltageKV() const override { return 44; }
    qint64 getHVUnitParam(eHVUnitParamType) const override { return -1; }
};

stMeasurementValues sample(quint32 index)
{
    stMeasurementValues s;
    s.elapsedTime = index * 100;
    s.voltage = (index & 1) ? 30000000 : -30000000;
    s.current = 1000000 + index;
    return s;
}

stPeriodicMeasurementValues period(quint32 index)
{
    stPeriodicMeasurementValues p;
    p.voltage = 21000000;
    p.current = 2500000;
    p.tanDelta = 1000 + index % 97; // one long level: the statistics' worst case
    p.time = index * 100;
    return p;
}

// Median nanoseconds of one (sample + periodic record) pair, in rounds of
// `batch` pairs, with `stored` of each held before every round.
double measure(int stored, int rounds, int batch)
{
    Context context;
    std::vector<double> perPair;
    for (int round = 0; round < rounds; ++round) {
        TestData data(&context);
        data.setTestDateTime(2, QDateTime::currentDateTimeUtc());
        quint32 index = 0;
        for (; index < quint32(stored); ++index) {
            data.addMeasurementValues(sample(index), true);
            data.addPeriodicMeasurementValues(period(index));
        }
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < batch; ++i, ++index) {
            data.addMeasurementValues(sample(index), true);
            data.addPeriodicMeasurementValues(period(index));
        }
        perPair.push_back(double(timer.nsecsElapsed()) / batch);
    }
    std::sort(perPair.begin(), perPair.end());
    return perPair[perPair.size() / 2];
}

// Instructions of one tan-delta record (a periodic record inside a level,
// whose statistics produce two debug lines) with or without the device's
// logger, the dispatch into the trace file included.
void tanDeltaRecord(const char *what, LoggingCtrl *ctrl, int records)
{
    Context context;
    TestData data(&context);
    data.setTestDateTime(2, QDateTime::currentDateTimeUtc());
    data.addPeriodicMeasurementValues(period(0));
    QElapsedTimer timer;
    timer.start();
    quint32 added = 0;
    for (BenchSection phase : BenchSection::lengths(what, records)) {
        for (long long i = 0; i < phase.ops(); ++i)
            data.addPeriodicMeasurementValues(period(++added));
        if (ctrl)
            ctrl->flush();
    }
    std::printf("%s: %.0f ns\n", what, double(timer.nsecsElapsed()) / added);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    qunsetenv("CONSOLE_LOGGING");
    QTemporaryDir root;
    if (qEnvironmentVariableIsEmpty("DEVICE_ROOT"))
        qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));

    const bool callgrind = BenchSection::underValgrind();
    const int tanDeltaRecords = callgrind ? 5000 : 50000;
    tanDeltaRecord("tan-delta record without a logger", nullptr, tanDeltaRecords);
    {
        LoggingCtrl::setDiagnosticOutput(0, 1);
        LoggingCtrl ctrl;
        setLoggingCtrl(&ctrl);
        tanDeltaRecord("tan-delta record with the device's logger", &ctrl, tanDeltaRecords);
        setLoggingCtrl(nullptr);
    }
    if (callgrind)
        return 0;

    std::printf("stored records | ns per sample + periodic record (median of 7 rounds of 5000)\n");
    for (int stored : {0, 30000, 60000}) {
        const double ns = measure(stored, 7, 5000);
        std::printf("%14d | %.0f\n", stored, ns);
    }
    return 0;
}
