// Throughput of an HV application image transfer: header, the raw image and
// the wait for the unit's store, against the simulated HV unit on a
// pseudo-terminal. The real serial line carries about 11.5 kB/s (115200 baud,
// 8N1); a pseudo-terminal has no baud rate, so the figure shows how much the
// link itself costs per byte. Prints figures only.
//
// Environment: BENCH_HVTRANSFER_KB (default 256) sets the image size,
// BENCH_HVTRANSFER_ROUNDS (default 3) how many transfers.
#include "../BenchDeviceRoot.h"
#include "../BenchSection.h"
#include "HVLinkFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchDeviceRoot root;
    const int kilobytes = benchSetting("BENCH_HVTRANSFER_KB", 256);
    const int rounds =
            BenchSection::underValgrind() ? 1 : benchSetting("BENCH_HVTRANSFER_ROUNDS", 3);
    const int size = kilobytes * 1024;

    HVLinkFixture f(root.path());
    if (!f.started()) {
        std::fprintf(stderr, "cannot put the simulated HV unit below %s\n",
                     qPrintable(root.path()));
        return 1;
    }
    f.link->setTiming(TPOF::Timing()); // the device's own windows
    f.unit.setStoreMs(0);

    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 31 + 7) & 0xFF);
    const QString path = root.scratch() + QStringLiteral("/bench.ldr");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != size) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    file.close();

    std::vector<double> rates;
    for (int round = 0; round < rounds; ++round) {
        QEventLoop loop;
        bool ended = false;
        const QMetaObject::Connection connection =
                QObject::connect(f.link, &TPOF::finishedHVUpdate, &loop, [&] {
                    ended = true;
                    loop.quit();
                });
        QTimer::singleShot(TPOF::updateWaitLimitMs(uint(size)), &loop, &QEventLoop::quit);
        const qint64 before = f.unit.imageBytes();
        QElapsedTimer watch;
        watch.start();
        {
            BenchSection section("hv_image_transfer_byte", size);
            QMetaObject::invokeMethod(f.link, "sendHVCUpdate", Qt::QueuedConnection,
                                      Q_ARG(QString, path), Q_ARG(int, 1), Q_ARG(uint, uint(size)),
                                      Q_ARG(uint, 0x1234u));
            loop.exec();
            QObject::disconnect(connection);
            if (!ended) {
                std::fprintf(stderr, "transfer %d did not end\n", round + 1);
                return 1;
            }
        }
        const double seconds = watch.nsecsElapsed() / 1e9;
        const HVLinkResult result = f.link->TakeUpdateState();
        const qint64 sent = f.unit.imageBytes() - before;
        if (result != TPOF::Ok || sent != size) {
            std::fprintf(stderr, "transfer %d: result %d, %lld of %d bytes\n", round + 1,
                         int(result), static_cast<long long>(sent), size);
            return 1;
        }
        rates.push_back(size / 1024.0 / seconds);
        std::printf("transfer %d: %d bytes in %7.3f s  %8.1f kB/s\n", round + 1, size, seconds,
                    rates.back());
    }
    std::sort(rates.begin(), rates.end());
    std::printf("image transfer: median %.1f kB/s (min %.1f, max %.1f) over %d runs; the serial "
                "line's limit is about 11.5 kB/s\n",
                rates[rates.size() / 2], rates.front(), rates.back(), int(rates.size()));
    return 0;
}
