// Cost of storing a finished test: capture into the record, encode, write with
// the safe write (flushed part file, byte check, rename, byte check) and
// listing reads.
//
//  - a 100-minute test: 60000 samples and 600 periodic records, the file
//    work's fixed pauses left out;
//  - the worst-case step-test file: three captures of 60000 samples and 60000
//    periodic records each, every field but the capture stepping by 2^30 (about
//    6.5 MB), and what a listing reads of it (header and info table only);
//  - scanHistory of a day folder of 10000 100-minute files (what a listing
//    reads of each is counted) and of a base of 1000 folders.
//
// Wall times are the median of a few rounds natively; under callgrind
// (scripts/bench.sh) every step runs once in a section of its own.

#include "../BenchSection.h"
#include "ResultsBenchSupport.h"
#include "TestChart.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace TestChart;

namespace {

VLF::TestData worstStepTest()
{
    VLF::TestData record;
    for (int phase = 0; phase < 3; ++phase) {
        CaptureInput in = hundredMinutes();
        in.operatingMode = 22;
        in.currentPhase = phase;
        in.voltageFactors = {50, 100, 150};
        in.periodic.clear();
        for (int i = 0; i < 60000; ++i) {
            // Steps of 2^30 up and down: every delta but the capture's takes
            // five bytes.
            const int high = (i & 1) ? 1 << 30 : 0;
            in.measurements[i].voltage = high;
            in.measurements[i].current = high;
            in.measurements[i].elapsedTime = quint32(high);
            stPeriodicMeasurementValues p;
            p.voltage = high;
            p.current = high;
            p.tanDelta = quint32(high);
            p.time = quint32(high);
            in.periodic.append(p);
        }
        fillTestData(in, record);
    }
    return record;
}

template<typename F>
double medianMs(int rounds, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

// Natively the median of `rounds` rounds; under callgrind a section named
// `name` at two lengths of one round.
template<typename F>
double measured(const char *name, int rounds, F &&work)
{
    if (BenchSection::underValgrind()) {
        for (BenchSection s : BenchSection::lengths(name, 1))
            for (long long i = 0; i < s.ops(); ++i)
                work();
        return 0;
    }
    return medianMs(rounds, work);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const CaptureInput input = hundredMinutes();
    const QString path = dir.path() + QStringLiteral("/hundred.vlf");

    VLF::TestData record;
    std::printf("100-minute test (60000 samples, 600 periodic records):\n");
    std::printf("  capture          %8.2f ms\n", measured("capture100min", 5, [&] {
                    record.clear();
                    fillTestData(input, record);
                }));
    QByteArray bytes;
    std::printf("  encode           %8.2f ms\n",
                measured("encode100min", 5, [&] { bytes = VLF::encode(record); }));
    std::printf("  file size        %8.0f KB\n", bytes.size() / 1024.0);
    std::printf("  write + flush    %8.2f ms\n",
                measured("write100min", 5, [&] { VLF::write(path, record, true); }));
    std::printf("  full verify      %8.2f ms\n",
                measured("verify100min", 5, [&] { VLF::verify(path); }));
    std::printf("  capture + save   %8.2f ms  (safe write, pauses left out)\n",
                measured("save100min", 5, [&] { saveHundredMinutes(input, path); }));

    const VLF::TestData worst = worstStepTest();
    const QString worstPath = dir.path() + QStringLiteral("/worst.vlf");
    std::printf("worst-case step-test file (3 x 60000 samples and periodic records):\n");
    std::printf("  safe write       %8.2f ms\n", measured("saveWorstStep", 3, [&] {
                    writeFile(worstPath, worst, FileTiming::none());
                }));
    std::printf("  file size        %8.0f KB\n", QFileInfo(worstPath).size() / 1024.0);
    std::printf("  full read        %8.2f ms\n", measured("readWorstStep", 3, [&] {
                    VLF::TestData back;
                    VLF::read(worstPath, back, true);
                }));
    CountingFile counted(worstPath);
    counted.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    VLF::TestData infoOnly;
    const double infoMs = medianMs(1, [&] { VLF::decode(counted, infoOnly, false); });
    std::printf("  listing read     %8.2f ms, %lld bytes read (header and info only)\n", infoMs,
                counted.bytesRead);

    std::printf("scanHistory:\n");
    // The history base below a device root of its own.
    qputenv("DEVICE_ROOT", QFile::encodeName(dir.path()));
    const QString base = GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
    const QString day = base + QStringLiteral("/20261214");
    QDir().mkpath(day);
    // A day of 10000 100-minute results: hard links of one file, so the day
    // takes the room of one while every listed file is as long as a real one.
    const QString hundredFile = dir.path() + QStringLiteral("/listed.vlf");
    if (!saveHundredMinutes(input, hundredFile))
        return 1;
    for (int i = 0; i < 10000; ++i) {
        const QString name = day + QStringLiteral("/00000012345-20261214-%1-VlfRect.vlf")
                                           .arg(i, 6, 10, QLatin1Char('0'));
        if (!linkResult(hundredFile, name))
            return 1;
    }
    int rows = 0;
    std::printf("  day of 10000 files    %8.1f ms",
                measured("scanDay10000", 3, [&] { rows = scanHistory(day, false).size(); }));
    std::printf(" (%d rows, %lld KB each)\n", rows, QFileInfo(hundredFile).size() / 1024);
    for (int i = 0; i < 1000; ++i)
        QDir().mkpath(base + QStringLiteral("/2%1").arg(i, 7, 10, QLatin1Char('0')));
    std::printf("  base of 1000 folders  %8.1f ms",
                measured("scanBase1000", 3, [&] { rows = scanHistory(QString(), false).size(); }));
    std::printf(" (%d rows)\n", rows);
    return 0;
}
