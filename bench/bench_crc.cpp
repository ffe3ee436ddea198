// Throughput of the file CRC-32 that checks update images: a 16 MiB file read
// block by block, yielding to the event loop after each block. Prints figures
// only; nothing here passes or fails on time. Under callgrind the memory and
// file checksums are sections counted per byte (see BenchSection.h).
#include "BenchSection.h"
#include "SystemHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // The image goes below DEVICE_ROOT when that is set, so the disk being timed can be chosen;
    // otherwise it goes to the system's temporary directory.
    const QString base = qEnvironmentVariableIsSet("DEVICE_ROOT")
                                 ? QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"))
                                 : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench-crc-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary directory below %s\n", qPrintable(base));
        return 1;
    }

    const int size = 16 * 1024 * 1024;
    // Left uninitialised because the generator overwrites all of it: 16777216 bytes are 4194304
    // words of four bytes, with no remainder.
    QByteArray data(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so the printed checksum can be compared
    // between runs.
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), size / int(sizeof(quint32)));

    const QString path = dir.path() + QStringLiteral("/image.bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != size) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    // Closing writes out what QFile may still buffer, before the checksum reads the file by its
    // name.
    file.close();
    const QByteArray name = QFile::encodeName(path);

    const double mib = size / (1024.0 * 1024.0);
    const int rounds = BenchSection::underValgrind() ? 1 : 5;
    QElapsedTimer timer;

    timer.start();
    unsigned memoryCrc = 0;
    // Counts the passes of all sections together, since one timer spans them and the mean needs
    // the total.
    int passes = 0;
    for (BenchSection s :
         BenchSection::lengths("crc-memory-per-byte", static_cast<long long>(rounds) * size)) {
        // Each pass starts again from 0, so the result is the checksum of one image and comparable
        // with the file's.
        for (long long done = 0; done < s.ops(); done += size, ++passes)
            memoryCrc = crc32Update(data.constData(), size, 0);
    }
    const double memoryMs = timer.nsecsElapsed() / 1e6 / passes;

    unsigned fileCrc = 0;
    double bestMs = 0;
    double totalMs = 0;
    int reads = 0;
    bool readFailed = false;
    for (BenchSection s :
         BenchSection::lengths("crc-file-per-byte", static_cast<long long>(rounds) * size)) {
        // A failed read ends this loop and, as the flag stays set, leaves any later section
        // without a pass.
        for (long long done = 0; done < s.ops() && !readFailed; done += size, ++reads) {
            timer.restart();
            readFailed = calcFileCrc32(name.constData(), &fileCrc) != 0;
            const double ms = timer.nsecsElapsed() / 1e6;
            totalMs += ms;
            // The first pass has to be taken as it is: bestMs starts at 0, which no measured time
            // would beat.
            if (reads == 0 || ms < bestMs)
                bestMs = ms;
        }
    }
    if (readFailed) {
        std::fprintf(stderr, "reading %s failed\n", qPrintable(path));
        return 1;
    }

    // The image is 16 MiB, so a pass of 8 ms gives 16 / 0.008 = 2000 MiB/s.
    std::printf("crc32Update in memory: %.1f ms per 16 MiB, %.0f MiB/s\n", memoryMs,
                mib / (memoryMs / 1000.0));
    std::printf("calcFileCrc32 on a 16 MiB file: best %.1f ms (%.0f MiB/s), mean %.1f ms over %d "
                "runs\n",
                bestMs, mib / (bestMs / 1000.0), totalMs / reads, reads);
    std::printf("checksum 0x%08X (%s)\n", fileCrc,
                fileCrc == memoryCrc ? "file and memory agree" : "MISMATCH");
    // Time never decides the exit code, but two different checksums do.
    return fileCrc == memoryCrc ? 0 : 1;
}
