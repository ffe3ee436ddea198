#pragma once

#include "TestChart.h"

#include <QFile>

#include <cstring>

#include <unistd.h>

// A file that counts the bytes a reader pulls from it.
class CountingFile : public QFile
{
public:
    using QFile::QFile;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = QFile::readData(data, maxSize);
        if (n > 0)
            bytesRead += n;
        return n;
    }
};

// A 100-minute test as the device captures it: 60000 samples at 100 ms and
// 600 periodic records.
inline TestChart::CaptureInput hundredMinutes()
{
    using namespace TestChart;
    CaptureInput in;
    in.operatingMode = 16;
    std::strcpy(in.hvIdentification.typeName, "HV 62");
    in.serialNumber = QStringLiteral("12345");
    in.voltage = 30000000;
    in.testTimeMinutes = 100;
    in.setupTime = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
    in.testDescription = QStringLiteral("Feeder 7").leftJustified(30);
    in.measurements.reserve(60000);
    for (int i = 0; i < 60000; ++i) {
        stMeasurementSample m;
        m.elapsedTime = quint32(i) * 100;
        m.voltage = (i & 1) ? 30000000 - i : -30000000 + i; // a VLF wave at sample rate
        m.current = 1000000 + (i % 997) * 13;
        in.measurements.append(m);
    }
    for (int i = 0; i < 600; ++i) {
        stPeriodicMeasurementValues p;
        p.voltage = 21213203 + i % 7;
        p.current = 2500000 + i;
        p.tanDelta = 1000 + i % 97;
        p.time = quint32(i) * 10000;
        in.periodic.append(p);
    }
    in.lastMeasurement.elapsedTime = in.measurements.last().elapsedTime;
    return in;
}

// The 100-minute save as the result store runs it: capture, then the safe
// write (which encodes, writes, verifies, renames and verifies again).
inline bool saveHundredMinutes(const TestChart::CaptureInput &input, const QString &path)
{
    TestChart::VLF::TestData record;
    TestChart::fillTestData(input, record);
    return TestChart::writeFile(path, record, TestChart::FileTiming::none());
}

// `name` as a hard link of `file` (a copy where links fail): a folder of many
// 100-minute results takes the room of one while each listed file is as long
// as a real one.
inline bool linkResult(const QString &file, const QString &name)
{
    return ::link(QFile::encodeName(file).constData(), QFile::encodeName(name).constData()) == 0 ||
           QFile::copy(file, name);
}
