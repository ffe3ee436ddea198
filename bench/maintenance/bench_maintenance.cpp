// Figures of the maintenance work that runs in the GUI thread: the CRC check
// of an update image, checking and unpacking a software archive, and the
// system log report. Prints figures only; nothing passes or fails on time.
// Under valgrind the sizes shrink by eight and the measured sections give the
// instruction counts (per byte checked, per MiB unpacked, per report row).
#include "../BenchSection.h"
#include "DBBase.h"
#include "DataModelBase.h"
#include "GlobalInstances.h"
#include "SystemLog.h"
#include "SystemHelpers.h"
#include "SystemLogEncoding.h"
#include "TarArchive.h"
#include "UpdateManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The longest pause between two runs of a 0 ms timer in the calling thread:
// how long the screen would stand still.
class GapMeter
{
public:
    // The timer fires only while this thread turns an event loop, so work that blocks the loop
    // shows as a long distance between two ticks.
    GapMeter()
    {
        // An interval of 0 makes the timer fire on each turn of the event loop, as soon as the
        // waiting events are handled.
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.nsecsElapsed();
            // The first tick only sets m_last, so the time before it does not count. Ticks at 2, 5
            // and 45 ms give gaps of 3 and 40 ms, and 40 ms is kept.
            if (m_last >= 0)
                m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return m_longest / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    // -1 stands for "no tick yet"; elapsed times are never negative, so it cannot be mistaken for
    // one.
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

// Resident peak since the last reset, in KiB (Linux).
qint64 statusKiB(const char *field)
{
    // Any field of the process status can be asked for: main takes VmRSS for the memory resident
    // now and VmHWM for its peak. The result is -1 if the file cannot be opened or the field is
    // not in it.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(status.readAll());
    // The field name becomes part of the pattern, so it must not hold regular expression
    // characters. From "VmHWM:   20480 kB" the capture is 20480, already in KiB.
    const auto m = QRegularExpression(QStringLiteral("%1:\\s*(\\d+)").arg(QLatin1String(field)))
                           .match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Lowers the kernel's peak mark (VmHWM) to the present resident size. Without it a later reading
// would still show the highest point of an earlier section.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Where the file cannot be opened the mark stays as it was, and the growth printed later then
    // includes earlier peaks.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The seed is fixed, so each run works on the same bytes. The size has to be a multiple of 4 and
// fit an int: the buffer starts uninitialized and is filled in whole 32-bit words.
QByteArray randomData(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), int(size / 4));
    return data;
}

// Replaces an existing file. The directory must exist already, and a partial write counts as
// failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Writes an uncompressed tar with two members, the image and its CRC as hexadecimal text, the same
// form main writes to the separate .crc file.
bool makeSoftwareArchive(const QString &path, const QByteArray &image)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    const QByteArray crc = QByteArray::number(crc32Update(image.constData(), image.size(), 0), 16);
    const QList<QPair<const char *, QByteArray>> members {{"rootfs-1.3.0.img", image},
                                                          {"rootfs-1.3.0.crc", crc}};
    for (const auto &m : members) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.first);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The tar header goes out before the data and carries the length, so the size must be set
        // before archive_write_header.
        archive_entry_set_size(e, m.second.size());
        // After a failure the && chain skips further writing, but the loop goes on so that each
        // entry is still freed.
        ok = ok && archive_write_header(a, e) == ARCHIVE_OK &&
             archive_write_data(a, m.second.constData(), size_t(m.second.size())) ==
                     m.second.size();
        archive_entry_free(e);
    }
    // Closing writes the end of the archive, so its result counts too. It stands left of the && so
    // that it also runs when ok is already false.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

} // namespace

// Workloads for callgrind, outside any namespace so its toggle finds them.
__attribute__((noinline)) std::uint64_t benchWorkloadCrc(const QString &image, const QString &crc)
{
    // The verdict of the check is dropped, so the .crc file need not match the image; the value
    // handed back through the pointer is the result.
    quint32 value = 0;
    UpdateManager::checkCrc(image, crc, &value);
    return value;
}

__attribute__((noinline)) std::uint64_t benchWorkloadEncode(int lines)
{
    // One encoder serves all the lines, so its construction is a fixed cost that does not grow
    // with the line count.
    SystemLogEncoding::Encoder encoder;
    std::uint64_t total = 0;
    const QString line =
            QStringLiteral("2026/03/01 14:05:09:250 PM\tERR\tBreakdown detected at 12 kV");
    for (int i = 0; i < lines; ++i)
        total += std::uint64_t(encoder.encodeLine(line, []() {}).size());
    return total;
}

namespace {

// Runs this same program again under callgrind in its --workload mode. Collection is on only
// inside functions matching benchWorkload*, which leaves out the start of Qt and main itself. The
// profile is discarded, as only the total is wanted; -1 means no count.
qint64 callgrind(const QString &valgrind, const QStringList &workload)
{
    QProcess process;
    process.start(valgrind, QStringList {"--tool=callgrind", "--callgrind-out-file=/dev/null",
                                         "--toggle-collect=benchWorkload*",
                                         QCoreApplication::applicationFilePath(), "--workload"} +
                                    workload);
    // Waits at most 20 minutes. A valgrind that cannot start, a timeout and the exit code 2 for a
    // bad workload all end here.
    if (!process.waitForFinished(1200000) || process.exitCode() != 0)
        return -1;
    // Callgrind prints its summary to standard error; a line with "Collected : 123456" gives
    // 123456.
    const auto m = QRegularExpression("Collected\\s*:\\s*(\\d+)")
                           .match(QString::fromLocal8Bit(process.readAllStandardError()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
    const QStringList args = app.arguments();
    // This is the child side of callgrind(). It returns before the temporary tree is built, so the
    // child does the one workload and nothing else.
    if (args.size() >= 3 && args.at(1) == QLatin1String("--workload")) {
        // The volatile store gives the result a use, so the workload call cannot be dropped as
        // dead code.
        volatile std::uint64_t keep = 0;
        if (args.at(2) == QLatin1String("crc") && args.size() == 5)
            keep = benchWorkloadCrc(args.at(3), args.at(4));
        else if (args.at(2) == QLatin1String("encode") && args.size() == 4)
            keep = benchWorkloadEncode(args.at(3).toInt());
        else
            return 2;
        (void)keep;
        return 0;
    }

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/bench-maintenance-XXXXXX"));
    if (!root.isValid())
        return 1;
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    QDir().mkpath(root.path() + QStringLiteral("/appdata/config"));
    QDir().mkpath(root.path() + QStringLiteral("/tmp/unpack"));

    // Under valgrind this leaves an 8 MiB image, 12500 message rows and 1250 service rows.
    const int scale = BenchSection::underValgrind() ? 8 : 1;
    const qint64 imageMiB = 64 / scale;

    // 1. CRC of a 64 MiB image.
    const QByteArray image = randomData(imageMiB * kMiB);
    const QString imagePath = root.path() + QStringLiteral("/rootfs-1.3.0.img");
    const QString crcPath = root.path() + QStringLiteral("/rootfs-1.3.0.crc");
    writeFile(imagePath, image);
    writeFile(crcPath, QByteArray::number(crc32Update(image.constData(), image.size(), 0), 16));
    {
        GapMeter gaps;
        QElapsedTimer timer;
        timer.start();
        bool ok = false;
        {
            // The inner block ends the section before the figures are worked out and printed, so
            // the formatting is not measured with it.
            BenchSection section("checkCrc byte", imageMiB * kMiB);
            ok = UpdateManager::checkCrc(imagePath, crcPath);
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("checkCrc %lld MiB: %s, %.1f MiB/s, longest event gap %.1f ms\n", imageMiB,
                    ok ? "passed" : "FAILED", imageMiB / seconds, gaps.longestMs());
    }

    // 2. Checking and unpacking a 64 MiB software archive, then the CRC of the image.
    const QString archivePath = root.path() + QStringLiteral("/tqa45-Software-1.3.0.tar");
    makeSoftwareArchive(archivePath, image);
    {
        // The peak is reset before VmRSS is read, so that the VmHWM taken after the work, less
        // this value, is the growth the work caused.
        resetPeak();
        const qint64 before = statusKiB("VmRSS");
        GapMeter gaps;
        QElapsedTimer timer;
        timer.start();
        // Held by pointer so that reset() can end the section in the middle of the scope, while r
        // and ok stay usable.
        auto section = std::make_unique<BenchSection>("unpackAndCheck MiB", imageMiB);
        const TarArchive::ExtractResult r =
                TarArchive::extractInPool(archivePath, root.path() + QStringLiteral("/tmp/unpack"),
                                          {QStringLiteral("*.img"), QStringLiteral("*.crc")});
        const double unpackSeconds = timer.nsecsElapsed() / 1e9;
        // A failed unpack skips the CRC check, and the total time then covers little more than the
        // unpacking.
        const bool ok =
                r.ok && UpdateManager::checkCrc(
                                root.path() + QStringLiteral("/tmp/unpack/rootfs-1.3.0.img"),
                                root.path() + QStringLiteral("/tmp/unpack/rootfs-1.3.0.crc"));
        section.reset();
        const double totalSeconds = timer.nsecsElapsed() / 1e9;
        const qint64 peak = statusKiB("VmHWM");
        std::printf("software archive %lld MiB: %s, unpack %.2f s, unpack and check %.2f s, "
                    "peak memory growth %.1f MiB, longest event gap %.1f ms\n",
                    imageMiB, ok ? "passed" : "FAILED", unpackSeconds, totalSeconds,
                    (peak - before) / 1024.0, gaps.longestMs());
    }

    // 3. The report from 100000 message-log and 10000 service-log rows.
    {
        DBBase db(DatabaseSettings::factoryDefaults());
        setDBBase(&db);
        db.dropServiceLogTrigger();
        QSqlDatabase c = db.connection();
        // One transaction holds all the inserts; otherwise each row would be committed on its own
        // and filling the tables would take far longer.
        c.transaction();
        QSqlQuery insert(c);
        insert.prepare(QStringLiteral(
                "INSERT INTO messagelog (datetime, category, message) VALUES (?,?,?)"));
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        const int messageRows = 100000 / scale;
        const int serviceRows = 10000 / scale;
        for (int i = 0; i < messageRows; ++i) {
            // Rows lie one second apart: row 99999 falls on 2 January at 03:46:39. The service
            // rows start at the same moment, so the two logs overlap in time.
            insert.addBindValue(DBBase::storedTime(start.addMSecs(i * 1000LL)));
            // Categories run from 1 to 8 in turn: row 7 gets 8, row 8 gets 1 again.
            insert.addBindValue(1 + i % 8);
            insert.addBindValue(QStringLiteral("Message number %1 of the test run").arg(i));
            insert.exec();
        }
        insert.prepare(QStringLiteral("INSERT INTO servicelog (datetime, message) VALUES (?,?)"));
        for (int i = 0; i < serviceRows; ++i) {
            insert.addBindValue(DBBase::storedTime(start.addMSecs(i * 1000LL)));
            insert.addBindValue(QStringLiteral("Service entry %1").arg(i));
            insert.exec();
        }
        c.commit();
        // The counts are read back from the tables, so inserts that failed show here as a smaller
        // number.
        std::printf("report rows: %d message log, %d service log\n",
                    db.countRows(QStringLiteral("messagelog")),
                    db.countRows(QStringLiteral("servicelog")));

        SystemLog log(db.getStatistics());
        resetPeak();
        const qint64 before = statusKiB("VmRSS");
        GapMeter gaps;
        QElapsedTimer timer;
        timer.start();
        bool configOk = false;
        auto section = std::make_unique<BenchSection>("report row", messageRows + serviceRows);
        const QByteArray report = log.buildReport(QDateTime::currentDateTime(), &configOk);
        section.reset();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const qint64 peak = statusKiB("VmHWM");
        std::printf("report: %.2f s, %.1f MiB of text, peak memory growth %.1f MiB, "
                    "longest event gap %.1f ms\n",
                    seconds, report.size() / double(kMiB), (peak - before) / 1024.0,
                    gaps.longestMs());
        // The global pointer must be cleared before db goes out of scope at the end of this block,
        // or it would dangle.
        setDBBase(nullptr);
    }

    if (BenchSection::underValgrind())
        return 0; // the sections above are the counts
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty()) {
        std::printf("valgrind not installed: instruction counts skipped\n");
        return 0;
    }
    const QString small = root.path() + QStringLiteral("/small.img");
    const QString smallCrc = root.path() + QStringLiteral("/small.crc");
    const QString large = root.path() + QStringLiteral("/large.img");
    const QString largeCrc = root.path() + QStringLiteral("/large.crc");
    // Both files are cut from the same image, which is still 64 MiB here because a run under
    // valgrind has already returned.
    writeFile(small, image.left(int(kMiB)));
    writeFile(smallCrc, "0");
    writeFile(large, image.left(int(2 * kMiB)));
    writeFile(largeCrc, "0");
    // Two sizes are run so that the fixed cost cancels out. With 300000 fixed instructions and 4
    // per byte the counts are 4494304 and 8688608; their difference, 4194304, over 1048576 bytes
    // gives 4.0.
    const qint64 once = callgrind(valgrind, {QStringLiteral("crc"), small, smallCrc});
    const qint64 twice = callgrind(valgrind, {QStringLiteral("crc"), large, largeCrc});
    // A failed run gives -1, and the line is then left out instead of showing a false figure.
    if (once > 0 && twice > 0)
        std::printf("checkCrc: %.1f instructions per byte (callgrind, 2 MiB - 1 MiB)\n",
                    double(twice - once) / double(kMiB));
    // The same subtraction for the encoder: what remains is the cost of 1000 lines, without the
    // set-up both runs share.
    const qint64 e1 = callgrind(valgrind, {QStringLiteral("encode"), QStringLiteral("1000")});
    const qint64 e2 = callgrind(valgrind, {QStringLiteral("encode"), QStringLiteral("2000")});
    if (e1 > 0 && e2 > 0)
        std::printf("report encoding: %.1f instructions per plain byte (callgrind)\n",
                    double(e2 - e1) / (1000.0 * 62));
    return 0;
}
