#include "TestChart.h"

#include "BurnMode.h"
#include "DevicePath.h"
#include "Logging.h"
#include "NumberHelpers.h"
#include "OperatingModes.h"
#include "ResultFileInfo.h"
#include "TestResultCode.h"
#include "SystemHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace TestChart {

namespace {

using namespace resultfile;

void log(LogLevel level, const char *levelName, const char *className, const char *method,
         const QString &text)
{
    logRecord(level, levelName, text, -1, className, method);
}

void logWrite(const QString &text)
{
    log(LL_Error, "ERR", "TestChart", "writeFile", text);
}

// The ".part" files of saves running in this process; recovery leaves them
// alone. Guarded by activeMutex().
QSet<QString> &activeParts()
{
    static QSet<QString> parts;
    return parts;
}

QMutex &activeMutex()
{
    static QMutex mutex;
    return mutex;
}

class ActivePart
{
public:
    explicit ActivePart(const QString &path)
        : m_path(path)
    {
        QMutexLocker lock(&activeMutex());
        activeParts().insert(m_path);
    }
    ~ActivePart()
    {
        QMutexLocker lock(&activeMutex());
        activeParts().remove(m_path);
    }
    ActivePart(const ActivePart &) = delete;
    ActivePart &operator=(const ActivePart &) = delete;

private:
    QString m_path;
};

bool isActivePart(const QString &path)
{
    QMutexLocker lock(&activeMutex());
    return activeParts().contains(path);
}

// The targets of saves running in this process, from the choice of the name
// to the end of the write: a second save meanwhile takes another name, so
// no two writers share a file. Guarded by activeMutex().
QSet<QString> &claimedTargets()
{
    static QSet<QString> targets;
    return targets;
}

bool isClaimedTarget(const QString &path)
{
    QMutexLocker lock(&activeMutex());
    return claimedTargets().contains(path);
}

class TargetClaim
{
public:
    TargetClaim() = default;
    ~TargetClaim()
    {
        if (m_path.isEmpty())
            return;
        QMutexLocker lock(&activeMutex());
        claimedTargets().remove(m_path);
    }
    TargetClaim(const TargetClaim &) = delete;
    TargetClaim &operator=(const TargetClaim &) = delete;

    // False when another save holds the path.
    bool claim(const QString &path)
    {
        QMutexLocker lock(&activeMutex());
        if (claimedTargets().contains(path))
            return false;
        claimedTargets().insert(path);
        m_path = path;
        return true;
    }
    void release()
    {
        QMutexLocker lock(&activeMutex());
        claimedTargets().remove(m_path);
        m_path.clear();
    }

private:
    QString m_path;
};

// A rename is only durable once the folder that holds the name is flushed.
bool syncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Replaces the target in one step (the POSIX rename does; QFile::rename would
// refuse an existing target).
bool replaceFile(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

int delayAt(const FileTiming &timing, int attempt)
{
    return attempt < timing.attemptDelaysMs.size() ? timing.attemptDelaysMs.at(attempt) : 0;
}

// "yyyy-MM-ddThh:mm:ss.zzz" read by position: the listing parses one per
// file, and the general format parser costs more than the rest of a row.
QDateTime parseInfoTime(const QString &text)
{
    static const char shape[] = "dddd-dd-ddTdd:dd:dd.ddd";
    if (text.size() != int(sizeof shape) - 1)
        return QDateTime();
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (shape[i] == 'd' ? !c.isDigit() || c.unicode() > '9' : c != QLatin1Char(shape[i]))
            return QDateTime();
    }
    const auto number = [&text](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i)
            value = value * 10 + (text.at(i).unicode() - '0');
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

QDateTime testDate(const VLF::TestData &record)
{
    return parseInfoTime(record.info(FirstCaptureKey, CI_DateTime));
}

// Whether the file at path is a result file of the test with that key (its
// info table is enough); an unreadable file is nobody's.
bool holdsTest(const QString &path, const QString &key)
{
    if (key.isEmpty() || !QFileInfo(path).isFile())
        return false;
    VLF::TestData stored;
    return VLF::read(path, stored, false) && testKey(stored) == key;
}

enum class Reservation { Made, OwnFile, Taken, Failed };

// Takes a free name for good in the step that finds it free: an empty file
// made only when no file of that name exists, whoever else writes to the
// folder. A file that is there already is this test's own (a step test's
// earlier phases, an earlier save) or another's.
Reservation reserveName(const QString &path, const QString &key)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        return Reservation::Made;
    }
    if (errno != EEXIST)
        return Reservation::Failed;
    return holdsTest(path, key) ? Reservation::OwnFile : Reservation::Taken;
}

// The file system mounted at the board path as the mount table shows it
// (device, file-system type, options), read at the moment of the call, not
// from the device's last look; empty when nothing is mounted there.
QString mountAt(const QString &mountPoint)
{
    QFile mounts(DevicePath::devicePath(QStringLiteral("/proc/mounts")));
    if (!mounts.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray point = QFile::encodeName(mountPoint);
    QString found;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The last line of a point is the mount in use (one over another).
        if (fields.size() > 2 && fields.at(1) == point)
            found = QString::fromLocal8Bit(fields.at(0) + ' ' + fields.at(2) + ' ' +
                                           fields.value(3));
    }
    return found;
}

bool isMountedAt(const QString &mountPoint)
{
    return !mountAt(mountPoint).isEmpty();
}

// A stick pulled (or never mounted) leaves its mount point as an empty
// folder of the board: what is written there is on no stick.
bool stickGone(GlobalFuncs::Path type)
{
    return type == GlobalFuncs::PT_Measurements && !isMountedAt(QStringLiteral("/USB"));
}

QString summaryNameOf(const QString &vlfName)
{
    QString stem = vlfName;
    stem.chop(4); // ".vlf"
    return stem + QLatin1String("-summary.csv");
}

QString phasesText(int mask)
{
    QStringList parts;
    const char *names[] = {"L1", "L2", "L3"};
    for (int bit = 0; bit < 3; ++bit) {
        if (mask & (1 << bit))
            parts << QLatin1String(names[bit]);
    }
    return parts.join(QLatin1Char(' '));
}

// A name as fileName writes it: the serial number in at least 11 digits (a
// 64-bit serial has up to 20), "-", the day, "-", the time, anything (the
// mode, a variant number), ".vlf" in any case. A day folder holds thousands:
// the rule is a few compares, not a pattern match.
bool isHistoryFileName(const QString &name)
{
    if (!name.endsWith(QLatin1String(".vlf"), Qt::CaseInsensitive))
        return false;
    for (int digits = 11; digits <= 20; ++digits) {
        if (name.size() >= digits + 1 + 8 + 1 + 6 + 4 && name.at(digits) == QLatin1Char('-') &&
            name.at(digits + 9) == QLatin1Char('-'))
            return true;
    }
    return false;
}

QString historyTimeFormat()
{
    const QString format = QCoreApplication::translate(
            "DateTime", "TimeFormat",
            "time format, hh=hour, mm=minute, ss=second, characters enclosed in single quotes will "
            "be treated as normal text");
    // Without a translation the key comes back, and the key is no format.
    if (format.isEmpty() || format == QLatin1String("TimeFormat"))
        return QStringLiteral("dd.MM.yyyy hh:mm:ss");
    return format;
}

void addMeasures(const QVector<stMeasurementSample> &samples, int capture, VLF::TestData &record)
{
    for (const stMeasurementSample &m : samples)
        record.addMeasure(capture, int(m.elapsedTime), m.voltage, int(quint32(quint64(m.current))));
}

} // namespace

bool fillTestData(const CaptureInput &in, VLF::TestData &record)
{
    const QString captures = record.info(TestKey, TI_CaptureCount);
    const int c = captures.isNull() ? 1 : captures.toInt() + 1;
    const int mode = in.operatingMode;

    if (c == 1) {
        const stHVIdentification &id = in.hvIdentification;
        record.addInfo(TestKey, TI_FixedFirst, qint64(FixedFirstValue));
        record.addInfo(TestKey, TI_FixedSecond, qint64(FixedSecondValue));
        record.addInfo(
                TestKey, TI_HVUnitType,
                QString::fromLatin1(id.typeName, int(qstrnlen(id.typeName, sizeof id.typeName)))
                        .trimmed());
        record.addInfo(TestKey, TI_HwVersionMajor, qint64(id.hwVersionMajor));
        record.addInfo(TestKey, TI_HwVersionMinor, qint64(id.hwVersionMinor));
        record.addInfo(TestKey, TI_FwVersionMajor, qint64(id.fwVersionMajor));
        record.addInfo(TestKey, TI_FwVersionMinor, qint64(id.fwVersionMinor));
        record.addInfo(TestKey, TI_TanDeltaPrecision,
                       qint64(id.hasFeature(stHVIdentification::FeatureTanDeltaE4) ? 1 : 0));
        record.addInfo(TestKey, TI_HardwareId, in.hardwareId);
        record.addInfo(TestKey, TI_SerialNumber, in.serialNumber);
        record.addInfo(TestKey, TI_OperatingMode, qint64(mode));
        record.addInfo(TestKey, TI_TestVoltage, qint64(in.voltage));
        if (mode == OperatingModes::OM_DC || mode == OperatingModes::OM_DAC)
            record.addInfo(TestKey, TI_Polarity, qint64(in.voltagePolarity == 0 ? 1 : 0));
        record.addInfo(TestKey, TI_TestTime,
                       qint64(in.testTimeMinutes) * 60000 + qint64(in.testTimeSeconds) * 1000);
        record.addInfo(TestKey, TI_Frequency, qint64(in.frequency));
        record.addInfo(TestKey, TI_Phases, qint64(in.phases));
        record.addInfo(TestKey, TI_BurnMode, qint64(in.burnMode));
        record.addInfo(TestKey, TI_RampMode, qint64(in.rampMode));
        record.addInfo(TestKey, TI_CosRectType, qint64(in.vlfCosRectType));
    }
    if (mode == StepTestMode) {
        record.addInfo(TestKey, TI_EvaluationCriterion, qint64(in.evaluationCriterion));
        record.addInfo(TestKey, TI_InsulationType, qint64(in.insulationType));
        record.addInfo(TestKey, TI_VoltageSteps, qint64(in.voltageSteps));
        record.addInfo(TestKey, TI_ValuesPerStep, qint64(in.valuesPerVoltageStep));
        for (int i = 0; i < in.voltageFactors.size(); ++i)
            record.addInfo(LevelFactorKey, i, qint64(in.voltageFactors.at(i)));
    }

    record.addInfo(c, CI_EffectiveFrequency, qint64(in.effectiveFrequency));
    record.addInfo(c, CI_DateTime, in.setupTime.toString(QLatin1String(InfoTimeFormat)));
    record.addInfo(c, CI_Phases, qint64(mode == StepTestMode ? in.currentPhase : in.phases));
    record.addInfo(c, CI_TestResult, qint64(in.testResult));
    record.addInfo(c, CI_Description, in.testDescription);
    record.addInfo(c, CI_Duration, qint64(in.lastMeasurement.elapsedTime));
    if (in.hasLoadDetection) {
        record.addInfo(c, CI_CableResistance, in.cableResistance);
        record.addInfo(c, CI_CableCapacitance, qint64(in.cableCapacitance));
    }
    const stFaultValues &fault = in.faultValues;
    if (in.burnMode == burnmode::CurrentLimiter && in.testResult == testresult::Breakdown &&
        fault.faultTime != 0) {
        record.addInfo(c, CI_FaultTime, qint64(quint32(fault.faultTime)));
        record.addInfo(c, CI_FaultVoltage, qint64(fault.faultVoltage));
        record.addInfo(c, CI_FaultCurrent, fault.current);
    }

    record.measureTable.reserve(record.measureTable.size() + in.measurements.size());
    addMeasures(in.measurements, c, record);
    record.periodicTable.reserve(record.periodicTable.size() + in.periodic.size());
    for (const stPeriodicMeasurementValues &p : in.periodic)
        record.addPeriodic(c, int(p.time), p.voltage, int(quint32(quint64(p.current))),
                           p.hasTanDelta() ? int(p.tanDelta) : 0);

    if (c == 1)
        record.addInfo(TestKey, TI_CaptureCount, qint64(1));
    else
        record.setInfo(TestKey, TI_CaptureCount, QString::number(c));
    return true;
}

bool fillTestData(const ICaptureSource &source, VLF::TestData &record)
{
    // Room for every sample first: growing the table piece by piece would
    // hold the old and the new table together at each step.
    const int pending = source.measurementSampleCount();
    if (pending > 0)
        record.measureTable.reserve(record.measureTable.size() + pending);
    fillTestData(source.captureInput(), record);
    const int capture = record.info(TestKey, TI_CaptureCount).toInt();
    constexpr int PieceSamples = 4096; // 64 KiB held at a time
    for (int from = 0;;) {
        const QVector<stMeasurementSample> piece = source.measurementSamples(from, PieceSamples);
        if (piece.isEmpty())
            break;
        addMeasures(piece, capture, record);
        from += piece.size();
    }
    return true;
}

bool canContinueStepTest(const VLF::TestData &earlier, const QString &serialNumber)
{
    bool ok = false;
    const int captures = earlier.info(TestKey, TI_CaptureCount).toInt(&ok);
    return ok && captures >= 1 && captures < StepTestPhases &&
           earlier.info(TestKey, TI_OperatingMode) == QString::number(StepTestMode) &&
           earlier.info(TestKey, TI_SerialNumber) == serialNumber;
}

bool readFile(const QString &path, VLF::TestData *record, const FileTiming &timing)
{
    if (!record)
        return false;
    VLF::ReadStatus status;
    for (int attempt = 0; attempt < 5; ++attempt) {
        sleepMs(unsigned(delayAt(timing, attempt)));
        record->clear();
        if (VLF::read(path, *record, true, &status) && status.checksMatch())
            return true;
    }
    record->clear();
    log(LL_Error, "ERR", "TestChart", "readFile",
        QStringLiteral("%1: %2").arg(path, status.describe()));
    log(LL_Error, "ERR", "TestChart", "readFile", QStringLiteral("Can't read data from: ") + path);
    return false;
}

bool writeFile(const QString &path, const VLF::TestData &record, const FileTiming &timing)
{
    const QString part = path + QLatin1String(PartSuffix);
    const QString directory = QFileInfo(path).absolutePath();
    const ActivePart active(part);
    // Encoded once; both checks compare what the medium gives back with
    // these bytes (the encoder's own round trip is tested on its own).
    const QByteArray bytes = VLF::encode(record);
    for (int attempt = 0; attempt < 5; ++attempt) {
        sleepMs(unsigned(delayAt(timing, attempt)));
        if (QFile::exists(part) && !QFile::remove(part)) {
            logWrite(QStringLiteral("FirstTempCleanupError: ") + part);
            return false;
        }
        if (!VLF::writeBytes(part, bytes, true)) {
            logWrite(QStringLiteral("TempWriteError: ") + part);
            continue;
        }
        VLF::ReadStatus status;
        if (!VLF::verifyBytes(part, bytes, &status)) {
            logWrite(QStringLiteral("TempVerifyError: ") + part);
            logWrite(part + QLatin1String(": ") + status.describe());
            continue;
        }
        if (!replaceFile(part, path)) {
            logWrite(QStringLiteral("CopyError: ") + path);
            continue;
        }
        syncDirectory(directory);
        sleepMs(unsigned(timing.settleMs));
        if (VLF::verifyBytes(path, bytes, &status))
            return true;
        logWrite(QStringLiteral("VerifyError: ") + path);
        logWrite(path + QLatin1String(": ") + status.describe());
    }
    if (QFile::exists(part))
        QFile::remove(part);
    logWrite(QStringLiteral("Can't write data to: ") + path);
    return false;
}

bool saveTestData(GlobalFuncs::Path type, const VLF::TestData &record, FileLocation *location,
                  const FileTiming &timing)
{
    const QDateTime date = testDate(record);
    if (!date.isValid()) {
        log(LL_Warning, "WARN", "TestChart", "saveTestData",
            QStringLiteral("No valid test date, not saved: ") +
                    record.info(FirstCaptureKey, CI_DateTime));
        return false;
    }
    const QString dir = GlobalFuncs::getPath(type) + QLatin1Char('/') +
                        date.toString(QStringLiteral("yyyyMMdd"));
    if (stickGone(type)) {
        log(LL_Warning, "WARN", "TestChart", "saveTestData",
            QStringLiteral("No USB stick mounted, not saved: ") + dir);
        return false;
    }
    if (!makePath(dir)) {
        log(LL_Warning, "WARN", "TestChart", "saveTestData",
            QStringLiteral("Can't create directory: ") + dir);
        return false;
    }
    // Another test's file of the same name stays as it is: this test takes a
    // name of its own (its own file when it has one there already). A name
    // is taken for good where it is found free, so that a save running
    // meanwhile, in this program or another, holds its name.
    const QString key = testKey(record);
    TargetClaim claim;
    QString name;
    bool reserved = false;
    for (int tries = 0;; ++tries) {
        name = storeName(dir, record, [&dir](const QString &candidate) {
            return isClaimedTarget(dir + QLatin1Char('/') + candidate);
        });
        if (name.isEmpty() || tries >= kNameVariants) {
            log(LL_Error, "ERR", "TestChart", "saveTestData",
                QStringLiteral("No free file name in: ") + dir + QLatin1String(" for ") +
                        fileName(record));
            return false;
        }
        if (!claim.claim(dir + QLatin1Char('/') + name))
            continue;
        const Reservation reservation = reserveName(dir + QLatin1Char('/') + name, key);
        if (reservation == Reservation::Failed) {
            log(LL_Error, "ERR", "TestChart", "saveTestData",
                QStringLiteral("Can't create file %1: %2")
                        .arg(dir + QLatin1Char('/') + name,
                             QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (reservation != Reservation::Taken) {
            reserved = reservation == Reservation::Made;
            break;
        }
        claim.release();
    }
    const QString path = dir + QLatin1Char('/') + name;
    if (name != fileName(record))
        log(LL_Info, "INF", "TestChart", "saveTestData",
            QStringLiteral("Another test's file has the name %1, stored as: %2")
                    .arg(fileName(record), path));
    const bool written = writeFile(path, record, timing);
    // The empty file that held the name goes with a save that failed.
    if (!written && reserved && QFileInfo(path).size() == 0)
        QFile::remove(path);
    if (!written) {
        log(LL_Debug, "DBG", "TestChart", "saveTestData",
            QStringLiteral("Error writing file: ") + path);
        return false;
    }
    if (stickGone(type)) {
        log(LL_Error, "ERR", "TestChart", "saveTestData",
            QStringLiteral("USB stick gone while the file was written: ") + path);
        return false;
    }
    if (type != GlobalFuncs::PT_Measurements && type != GlobalFuncs::PT_MmcMeasurements) {
        log(LL_Warning, "WARN", "TestChart", "saveTestData", QStringLiteral("Unknown path type!"));
        return false;
    }
    if (location)
        *location = FileLocation(name, dir);
    return true;
}

bool changeComment(const QString &path, const QString &comment, const FileTiming &timing)
{
    VLF::TestData record;
    if (!readFile(path, &record, timing))
        return false;
    record.setInfo(FirstCaptureKey, CI_Description, comment);
    return writeFile(path, record, timing);
}

QString stickMount()
{
    return mountAt(QStringLiteral("/USB"));
}

namespace {

// A result's name as the history orders it: the name without its variant
// number ("-n" before ".vlf", given to a later test of the same second) and
// that number (0 for none).
QPair<QString, int> historyOrderKey(const QString &name)
{
    QString stem = name;
    if (!stem.endsWith(QLatin1String(".vlf")))
        return {stem, 0};
    stem.chop(4);
    const int dash = stem.lastIndexOf(QLatin1Char('-'));
    const int digits = stem.size() - dash - 1;
    if (dash < 0 || digits == 0)
        return {stem, 0};
    for (int i = dash + 1; i < stem.size(); ++i) {
        const ushort c = stem.at(i).unicode();
        if (c < '0' || c > '9')
            return {stem, 0};
    }
    return {stem.left(dash), stem.midRef(dash + 1).toInt()};
}

// Folders first (".." above all, by name from the last), then the results
// newest first: by their name without the variant number, then by that
// number, so that a later test of the same second ("-1", "-2", ... "-10")
// stands above the first and "-10" above "-9". Each name's key is made once:
// a day folder holds thousands of results, and the order is needed whole
// before its first rows can show.
void sortNewestFirst(QFileInfoList &entries)
{
    struct Keyed
    {
        bool dir;
        QString name;
        QPair<QString, int> key;
        int index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const QFileInfo &entry = entries.at(i);
        const bool dir = entry.isDir();
        QString name = entry.fileName();
        QPair<QString, int> key = dir ? QPair<QString, int>() : historyOrderKey(name);
        keyed.push_back({dir, std::move(name), std::move(key), i});
    }
    // Sorted by position, so that a step moves an int, not the names.
    std::vector<int> order(keyed.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&keyed](int left, int right) {
        const Keyed &a = keyed[size_t(left)];
        const Keyed &b = keyed[size_t(right)];
        if (a.dir != b.dir)
            return a.dir;
        if (!a.dir) {
            const int stems = b.key.first.compare(a.key.first);
            if (stems != 0)
                return stems < 0;
            if (a.key.second != b.key.second)
                return b.key.second < a.key.second;
        }
        return b.name < a.name;
    });
    QFileInfoList sorted;
    sorted.reserve(entries.size());
    for (int i : order)
        sorted.append(entries.at(keyed[size_t(i)].index));
    entries.swap(sorted);
}

// A folder of results as one pass over it finds it: what the history lists
// ("..", the folders, the result files; unsorted), the parts of saves that
// were cut short and the result files that are empty (the name a save cut
// before its first byte had taken).
struct DayListing
{
    QFileInfoList entries;
    QStringList parts;
    QStringList emptyResults;
};

DayListing listDay(const QString &folder)
{
    DayListing listing;
    listing.entries.append(QFileInfo(folder + QLatin1String("/..")));
    QDirIterator it(folder, QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && name.endsWith(QLatin1String(PartSuffix), Qt::CaseInsensitive)) {
            listing.parts.append(info.absoluteFilePath());
            continue;
        }
        if (name.startsWith(QLatin1Char('.')))
            continue; // hidden: never listed
        if (info.isDir()) {
            listing.entries.append(info);
            continue;
        }
        if (!name.endsWith(QLatin1String(".vlf"), Qt::CaseInsensitive))
            continue;
        if (info.size() == 0)
            listing.emptyResults.append(info.absoluteFilePath());
        if (isHistoryFileName(name))
            listing.entries.append(info);
    }
    return listing;
}

// Completes each save of the listing that was cut short where its file is
// whole, removes the rest of it and the empty names no save holds any more.
// True when the folder changed.
bool recoverDay(const QString &directory, const DayListing &listing)
{
    bool renamed = false;
    bool changed = false;
    for (const QString &partPath : listing.parts) {
        if (isActivePart(partPath))
            continue;
        const QString target = partPath.left(partPath.size() - int(qstrlen(PartSuffix)));
        // An empty target is the name the cut save had taken.
        const QFileInfo held(target);
        const bool free = !held.exists() || (held.size() == 0 && !isClaimedTarget(target));
        if (free && VLF::verify(partPath) && replaceFile(partPath, target)) {
            renamed = changed = true;
            log(LL_Warning, "WARN", "TestChart", "recoverInterruptedSaves",
                QStringLiteral("Completed interrupted save: ") + target);
        } else if (QFile::remove(partPath)) {
            changed = true;
            log(LL_Warning, "WARN", "TestChart", "recoverInterruptedSaves",
                QStringLiteral("Removed incomplete save: ") + partPath);
        }
    }
    // Looked at again: a part completed above may have filled the name.
    for (const QString &empty : listing.emptyResults) {
        if (QFileInfo(empty).size() == 0 && !isClaimedTarget(empty) &&
            !QFileInfo::exists(empty + QLatin1String(PartSuffix)) && QFile::remove(empty)) {
            changed = true;
            log(LL_Warning, "WARN", "TestChart", "recoverInterruptedSaves",
                QStringLiteral("Removed the empty file of a save cut short: ") + empty);
        }
    }
    if (renamed)
        syncDirectory(QDir(directory).absolutePath());
    return changed;
}

} // namespace

bool scanHistory(const QString &directory, bool debugMode, const HistoryBatch &onBatch,
                 int firstBatch, int batch)
{
    const QString base = GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
    const QString folder = directory.isEmpty() ? base : directory;
    QDir dir(folder);
    if (!dir.exists())
        return true;

    QFileInfoList entries;
    if (folder == base) {
        entries = dir.entryInfoList({QStringLiteral("????????")},
                                    QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot,
                                    QDir::Name | QDir::DirsFirst | QDir::Reversed);
    } else {
        // One pass over the folder serves the recovery of cut saves and the
        // listing; it is made again only when the recovery changed the folder.
        DayListing listing = listDay(folder);
        if (recoverDay(folder, listing))
            listing = listDay(folder);
        entries.swap(listing.entries);
        sortNewestFirst(entries);
    }
    // Listing the folder is cheap; reading each file's header is what takes
    // the time, so the rows go out in batches as they are read: the first
    // small (a screen), the others larger.
    QList<HistoryEntry> rows;
    int limit = std::max(1, firstBatch);
    for (const QFileInfo &entry : entries) {
        HistoryEntry row;
        if (entry.isDir()) {
            if (Read::folderEntry(entry, &row))
                rows.append(row);
        } else if (Read::measurementEntry(entry, &row) || debugMode) {
            rows.append(row);
        }
        if (rows.size() >= limit) {
            if (!onBatch(rows))
                return false;
            rows.clear();
            limit = std::max(1, batch);
        }
    }
    return rows.isEmpty() || onBatch(rows);
}

QList<HistoryEntry> scanHistory(const QString &directory, bool debugMode)
{
    QList<HistoryEntry> rows;
    scanHistory(
            directory, debugMode,
            [&rows](const QList<HistoryEntry> &batch) {
                rows += batch;
                return true;
            },
            kHistoryBatch, kHistoryBatch);
    return rows;
}

void recoverInterruptedSaves(const QString &directory)
{
    recoverDay(directory, listDay(directory));
}

void recoverHistory(const QString &base)
{
    QDir dir(base);
    if (!dir.exists())
        return;
    recoverInterruptedSaves(base);
    for (const QFileInfo &day : dir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot))
        recoverInterruptedSaves(day.absoluteFilePath());
}

QString fileName(const VLF::TestData &record)
{
    bool ok = false;
    const qulonglong serial = record.info(TestKey, TI_SerialNumber).toULongLong(&ok);
    const QDateTime date = testDate(record);
    return QStringLiteral("%1-%2-%3-%4.vlf")
            .arg(ok ? serial : 0, 11, 10, QLatin1Char('0'))
            .arg(date.toString(QStringLiteral("yyyyMMdd")), date.toString(QStringLiteral("hhmmss")),
                 modeTag(record.info(TestKey, TI_OperatingMode).toInt()));
}

bool holdsTestSetUpAt(const QString &base, const QDateTime &setupTime)
{
    if (!setupTime.isValid())
        return false;
    const QString stamp = setupTime.toString(QLatin1String(InfoTimeFormat));
    const QDir day(base + QLatin1Char('/') + setupTime.toString(QStringLiteral("yyyyMMdd")));
    const QFileInfoList files = day.entryInfoList({QStringLiteral("*.vlf")}, QDir::Files);
    for (const QFileInfo &file : files) {
        VLF::TestData stored;
        if (!VLF::read(file.filePath(), stored, false))
            continue;
        const bool captured =
                std::any_of(stored.infoTable.cbegin(), stored.infoTable.cend(),
                            [&stamp](const VLF::stInfoEntry &entry) {
                                return entry.key >= FirstCaptureKey && entry.key < LevelFactorKey &&
                                       entry.subKey == CI_DateTime && entry.text == stamp;
                            });
        if (captured && VLF::verify(file.filePath()))
            return true;
    }
    return false;
}

QString testKey(const VLF::TestData &record)
{
    if (!testDate(record).isValid())
        return QString();
    return QStringLiteral("%1|%2|%3")
            .arg(record.info(TestKey, TI_SerialNumber), record.info(TestKey, TI_OperatingMode),
                 record.info(FirstCaptureKey, CI_DateTime));
}

QString storeName(const QString &directory, const VLF::TestData &record,
                  const std::function<bool(const QString &name)> &taken)
{
    const QString generated = fileName(record);
    QString stem = generated;
    stem.chop(4); // ".vlf"
    const QDir dir(directory);
    // One listing; only the names that share the generated stem matter.
    const QStringList listed =
            dir.entryList({stem + QLatin1Char('*')},
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QSet<QString> existing(listed.cbegin(), listed.cend());
    const auto refused = [&taken](const QString &name) { return taken && taken(name); };
    const QString key = testKey(record);
    for (int n = 0; n < kNameVariants && !key.isEmpty(); ++n) {
        const QString name = nameVariant(generated, n);
        if (existing.contains(name) && !refused(name) && holdsTest(dir.filePath(name), key))
            return name;
    }
    // A save cut short leaves its ".part" until the recovery has looked at
    // it: that name, too, belongs to another test.
    for (int n = 0; n < kNameVariants; ++n) {
        const QString name = nameVariant(generated, n);
        if (!existing.contains(name) && !existing.contains(name + QLatin1String(PartSuffix)) &&
            !refused(name))
            return name;
    }
    return QString();
}

QString timeText(const QDateTime &time, const QString &format)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Qt writes a year below 1000 in more ways than four digits.
    if (!time.isValid() || date.year() < 1000)
        return time.toString(format);
    QString text;
    text.reserve(format.size());
    const auto digits = [&text](int value, int width) {
        for (int place = width == 4 ? 1000 : 10; place > 0; place /= 10)
            text += QLatin1Char(char('0' + value / place % 10));
    };
    for (int i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (!c.isLetter() && c != QLatin1Char('\'')) {
            text += c;
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        // Two digits a field, four the year. With AM/PM in the format (a
        // letter that goes to Qt's formatter) "hh" is a 12-hour clock's.
        int value = -1;
        int width = 2;
        switch (c.unicode()) {
        case 'd':
            value = date.day();
            break;
        case 'M':
            value = date.month();
            break;
        case 'y':
            value = date.year();
            width = 4;
            break;
        case 'h':
            value = clock.hour();
            break;
        case 'm':
            value = clock.minute();
            break;
        case 's':
            value = clock.second();
            break;
        default:
            break;
        }
        if (value < 0 || run != width)
            return time.toString(format);
        digits(value, width);
        i += run;
    }
    return text;
}

QString nameVariant(const QString &name, int n)
{
    if (n == 0)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int at = dot < 0 ? name.size() : dot;
    return name.left(at) + QLatin1Char('-') + QString::number(n) + name.mid(at);
}

int generatedNamePrefix(const QString &name, int *serialDigits)
{
    const auto isDigit = [&name](int i) {
        return i < name.size() && name.at(i) >= QLatin1Char('0') && name.at(i) <= QLatin1Char('9');
    };
    const auto digitsAt = [&isDigit](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            if (!isDigit(i))
                return false;
        }
        return true;
    };
    int serial = 0;
    while (serial < 20 && isDigit(serial))
        ++serial;
    const QChar dash(QLatin1Char('-'));
    const bool generated = serial >= 11 && name.size() >= serial + 16 && name.at(serial) == dash &&
                           digitsAt(serial + 1, 8) && name.at(serial + 9) == dash &&
                           digitsAt(serial + 10, 6);
    if (serialDigits)
        *serialDigits = generated ? serial : 0;
    return generated ? serial + 16 : 0;
}

QString summaryFilePath(const VLF::TestData &record, const QDateTime &now,
                        const QString &ownSummary)
{
    const QDateTime date = testDate(record);
    const QDateTime day = date.isValid() ? date : now;
    const QString dir = GlobalFuncs::getPath(GlobalFuncs::PT_Measurements) + QLatin1Char('/') +
                        day.toString(QStringLiteral("yyyyMMdd"));
    const auto path = [&dir](const QString &name) { return dir + QLatin1Char('/') + name; };
    // A summary that exists already is another test's, unless it lies beside
    // this test's own file or is the one this test wrote.
    const auto othersSummary = [&path, &ownSummary](const QString &summary) {
        return QFileInfo::exists(path(summary)) && path(summary) != ownSummary;
    };
    if (date.isValid()) {
        const QString key = testKey(record);
        const QString name = storeName(dir, record, [&](const QString &vlf) {
            return othersSummary(summaryNameOf(vlf)) && !holdsTest(path(vlf), key);
        });
        return name.isEmpty() ? QString() : path(summaryNameOf(name));
    }
    const QString base = QStringLiteral("TanDeltaSummary-%1")
                                 .arg(now.toString(QStringLiteral("yyyyMMdd-hhmmss")));
    for (int n = 0; n < kNameVariants; ++n) {
        const QString name = nameVariant(base + QLatin1String(".csv"), n);
        if (!othersSummary(name))
            return path(name);
    }
    return QString();
}

QString modeTag(int mode)
{
    // Called for every listed file: no pattern compiled here.
    const QString name = OperatingModes::tableName(mode);
    QString tag;
    tag.reserve(name.size());
    for (const QChar c : name) {
        if (!c.isSpace())
            tag.append(c);
    }
    return tag;
}

namespace Read {

bool measurementEntry(const QFileInfo &file, HistoryEntry *row)
{
    row->type = 1;
    row->absolutePath = file.absoluteFilePath();
    row->name = file.fileName();
    QElapsedTimer timer;
    timer.start();

    VLF::TestData record;
    VLF::ReadStatus status;
    if (!VLF::read(file.absoluteFilePath(), record, false, &status)) {
        row->dateTime = QStringLiteral("[ERR]");
        row->mode = QStringLiteral("EPARSE");
        row->comment = file.fileName();
        log(LL_Warning, "WARN", "TestChart::Read", "measurementEntry",
            file.fileName() + QLatin1String(" PARSE ERROR!"));
        log(LL_Warning, "WARN", "TestChart::Read", "measurementEntry",
            file.fileName() + QLatin1String(": ") + status.describe());
        return false;
    }
    // Listed all the same, so that a damaged file can still be copied off.
    if (!status.checksMatch())
        log(LL_Warning, "WARN", "TestChart::Read", "measurementEntry",
            file.fileName() + QLatin1String(": ") + status.describe());
    if (logLevelEnabled(LL_Debug))
        log(LL_Debug, "DBG", "TestChart::Read", "measurementEntry",
            file.fileName() + QLatin1String(" parse time: ") + QString::number(timer.elapsed()));

    row->dateTime = timeText(testDate(record), historyTimeFormat());
    const int mode = record.info(TestKey, TI_OperatingMode).toInt();
    row->mode = QCoreApplication::translate("TestModes", modeTag(mode).toLatin1().constData(),
                                            "Test Mode description");
    const QString polarity = record.info(TestKey, TI_Polarity);
    if (row->mode.isEmpty()) {
        log(LL_Warning, "WARN", "TestChart::Read", "measurementEntry",
            QStringLiteral("Empty mode name: ") + QString::number(mode));
    } else if (!polarity.isNull()) {
        row->mode += polarity.toInt() != 0 ? QLatin1Char('+') : QLatin1Char('-');
    }
    row->phases = phasesText(record.info(TestKey, TI_Phases).toInt() & 0xFF);
    // The set voltage is stored as its peak; the test's screens, the summary
    // and the level list show U0, the rms value, in the sine-wave modes.
    const int shownMv = peakToRms(mode, int(record.info(TestKey, TI_TestVoltage).toLongLong()));
    const float kV = float(shownMv) / 1000.0f / 1000.0f;
    row->voltage = QStringLiteral("%1 %2").arg(
            QString::number(double(kV), 'f', 1),
            QCoreApplication::translate("Units", "kV", "unit kilo volt"));
    row->comment = record.info(FirstCaptureKey, CI_Description);
    return true;
}

bool folderEntry(const QFileInfo &dir, HistoryEntry *row)
{
    row->type = 0;
    row->absolutePath = dir.absoluteFilePath();
    row->name = dir.fileName();
    if (row->name == QLatin1String("."))
        return false;
    if (row->name == QLatin1String(".."))
        return true;
    const QString name = row->name;
    row->name = QStringLiteral("%1.%2.%3").arg(name.mid(6, 2), name.mid(4, 2), name.mid(0, 4));
    return true;
}

} // namespace Read

} // namespace TestChart
