/*
 * Answers questions about the board from version files, boot-loader variables, sysfs, a socket
 * request and the df tool. The cached getters share one pattern: look at the cache under
 * m_cacheMutex, fetch the answer without the lock, then lock again and store it only if the slot
 * is still unread. Boot-loader variables go through getUBootEnv and setUBootEnv, which run outside
 * tools; a null text from the former means there is no answer and keeps the caches unfilled. The
 * MAC address and disk usage are measured anew at every call.
 */
#include "SystemInfo.h"

#include "BoardIoctl.h"
#include "DevicePath.h"
#include "Logging.h"
#include "LoggingData.h"
#include "SysfsFile.h"
#include "SystemHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const kClass = "SystemInfo";
// Marks an unfilled cache slot. It is also the public answer of getSerialNumber and getHardwareId
// when they have nothing to offer, so callers must expect it as a result.
const QString kNotRead = QStringLiteral("?");
const QString kNoVersion = QStringLiteral("0.00");

const char *const kPrintEnv = "/usr/sbin/fw_printenv";
const char *const kSetEnv = "/usr/sbin/fw_setenv";

void warn(const QString &text, const char *method)
{
    logRecord(LL_Warning, "WARN", text, -1, kClass, method);
}

void debug(const QString &text, const char *method)
{
    logRecord(LL_Debug, "DBG", text, -1, kClass, method);
}

// Output of a tool up to its first NUL byte.
QByteArray untilNul(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// Ends a tool that is still running and waits up to 1000 ms for it to go; a tool that has already
// ended is only closed.
void stopProcess(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    process.close();
}

// Takes the number in front of the first '%' on the second line, since the first line holds the
// column titles. For "/dev/root 1000 450 550 45% /" the scan steps back from '%' over '5' and '4'
// and gives 45. Each failure returns -1 and puts its cause into reason, which must not be null; on
// success reason stays untouched.
int parseDiskUsageText(const QString &text, QString *reason)
{
    if (text.isEmpty()) {
        *reason = QStringLiteral("HDDCheck: no output available");
        return -1;
    }
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (lines.size() < 2) {
        *reason = QStringLiteral("HDDCheck: no enough output lines.");
        return -1;
    }
    const QString &line = lines.at(1);
    const int percent = line.indexOf(QLatin1Char('%'));
    if (percent < 0) {
        *reason = QStringLiteral("HDDCheck: column of percent not found.");
        return -1;
    }
    // The first character of the line is never part of the number.
    int start = percent;
    while (start - 1 >= 1 && line.at(start - 1) >= QLatin1Char('0') &&
           line.at(start - 1) <= QLatin1Char('9'))
        --start;
    bool ok = false;
    // Without a digit before '%', start still equals percent, the cut-out text is empty and the
    // conversion fails.
    const int value = line.mid(start, percent - start).toInt(&ok, 10);
    if (!ok) {
        *reason = QStringLiteral("HDDCheck: Conversion of percent value failed.");
        return -1;
    }
    return value;
}

} // namespace

SystemInfo::SystemInfo()
    : m_bootloaderVersion(kNotRead)
    , m_kernelVersion(kNotRead)
    , m_rootfsVersion(kNotRead)
    , m_appdataVersion(kNotRead)
    , m_fontsVersion(kNotRead)
    , m_serialNumber(kNotRead)
    , m_hardwareId(kNotRead)
{ }

SystemInfo::~SystemInfo() = default;

// ---- versions --------------------------------------------------------------

QString SystemInfo::getVersion(const QString &component, int detail)
{
    if (component == QLatin1String("bootloader"))
        return getBootloaderVersion();
    if (component == QLatin1String("kernel"))
        return getKernelVersion();
    if (component == QLatin1String("rootfs"))
        return getRootfsVersion();
    // The only part for which detail matters: its version is compiled in and not read from the
    // board.
    if (component == QLatin1String("application"))
        return getApplicationVersion(detail);
    if (component == QLatin1String("appdata"))
        return getAppdataVersion();
    if (component == QLatin1String("fonts"))
        return getFontsVersion();
    return kNoVersion;
}

QString SystemInfo::getVersionByType(int code, int detail)
{
    switch (code) {
    case PartBootloader:
        return getBootloaderVersion();
    case PartKernel:
        return getKernelVersion();
    case PartRootfs:
        return getRootfsVersion();
    case PartApplication:
        return getApplicationVersion(detail);
    case PartAppdata:
        return getAppdataVersion();
    case PartFonts:
        return getFontsVersion();
    default:
        return kNoVersion;
    }
}

QString SystemInfo::getMtdDevice(int code) const
{
    if (code < PartBootloader || code > PartFonts)
        return QString();
    // The part codes run without gaps, so the difference is the flash device number: the kernel,
    // code 5, gives /dev/mtd1. The path is resolved under the device root.
    return DevicePath::devicePath(QStringLiteral("/dev/mtd%1").arg(code - PartBootloader));
}

// Needed after a part was rewritten, because a filled slot is never read again by itself. Code 7
// changes nothing, as the application version has no slot, and 0 leaves the serial number and the
// hardware id alone.
void SystemInfo::resetVersion(int code)
{
    QMutexLocker lock(&m_cacheMutex);
    if (code == 0 || code == PartBootloader)
        m_bootloaderVersion = kNotRead;
    if (code == 0 || code == PartKernel)
        m_kernelVersion = kNotRead;
    if (code == 0 || code == PartRootfs)
        m_rootfsVersion = kNotRead;
    if (code == 0 || code == PartAppdata)
        m_appdataVersion = kNotRead;
    if (code == 0 || code == PartFonts)
        m_fontsVersion = kNotRead;
}

// Distinguishes two failures: a missing file gives "0.00", while a file that exists but cannot be
// opened gives an empty text and a warning. Content is cut at the first NUL byte and stripped of
// surrounding blanks and line ends.
QString SystemInfo::readVersionFile(const QString &boardPath)
{
    QString version = kNoVersion;
    const QString path = DevicePath::devicePath(boardPath);
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            version = QString::fromLatin1(untilNul(file.readAll()));
        } else {
            version = QString();
            warn(QStringLiteral("Version file %1 unreadable").arg(boardPath), "readVersionFile");
        }
    }
    return version.trimmed();
}

// The member pointer selects the cache slot, so the four parts whose version lies in a file share
// this code.
QString SystemInfo::cachedVersion(QString SystemInfo::*member, const QString &boardPath)
{
    {
        QMutexLocker lock(&m_cacheMutex);
        if (this->*member != kNotRead)
            return this->*member;
    }
    // Read without the lock; a missing file stays cached as "0.00" until the
    // firmware update forgets it.
    const QString version = readVersionFile(boardPath);
    QMutexLocker lock(&m_cacheMutex);
    // Another thread may have filled the slot during the read. Its text is kept, so both callers
    // get the same answer.
    if (this->*member == kNotRead)
        this->*member = version;
    return this->*member;
}

QString SystemInfo::getKernelVersion()
{
    return cachedVersion(&SystemInfo::m_kernelVersion, QStringLiteral("/proc/vanu_kernel_version"));
}

QString SystemInfo::getRootfsVersion()
{
    return cachedVersion(&SystemInfo::m_rootfsVersion, QStringLiteral("/etc/version"));
}

QString SystemInfo::getAppdataVersion()
{
    return cachedVersion(&SystemInfo::m_appdataVersion, QStringLiteral("/appdata/version"));
}

QString SystemInfo::getFontsVersion()
{
    return cachedVersion(&SystemInfo::m_fontsVersion,
                         QStringLiteral("/usr/local/qtopia/lib/fonts/version"));
}

QString SystemInfo::getUBootEnvVersion(const QString &name)
{
    const QString value = getUBootEnv(name);
    // Tests for null and not for empty, because null is how getUBootEnv reports that it has no
    // value.
    return value.isNull() ? kNoVersion : value;
}

// Does not use cachedVersion, as the source is a boot-loader variable and a failed read must leave
// the slot unread.
QString SystemInfo::getBootloaderVersion()
{
    {
        QMutexLocker lock(&m_cacheMutex);
        if (m_bootloaderVersion != kNotRead)
            return m_bootloaderVersion;
    }
    const QString value = getUBootEnv(QStringLiteral("bootloader"));
    if (value.isNull())
        return kNoVersion; // not cached: the next request asks the boot loader again
    QMutexLocker lock(&m_cacheMutex);
    if (m_bootloaderVersion == kNotRead)
        m_bootloaderVersion = value;
    return m_bootloaderVersion;
}

QString SystemInfo::getApplicationVersion(int detail)
{
    if (detail != 0)
        return getBuildVersion();
    // The minor number is padded to two digits: 3 and 19 give "3.19", while a minor number of 5
    // would give "3.05".
    return QStringLiteral("%1.%2").arg(MajorVersion).arg(MinorVersion, 2, 10, QLatin1Char('0'));
}

// The date and time are those at which this source file was compiled, so they stay the same when
// only other files are rebuilt.
QString SystemInfo::getBuildVersion()
{
    QString text = QStringLiteral("%1.%2 %3 %4")
                           .arg(MajorVersion)
                           .arg(MinorVersion, 2, 10, QLatin1Char('0'))
                           .arg(QLatin1String(__DATE__), QLatin1String(__TIME__));
    // Matches "RC" with the blanks before it and a number after it: "3.19 RC2" would become
    // "3.19". Being static, the expression is built only once.
    static const QRegularExpression releaseCandidate(QStringLiteral("[\\s]*RC[\\s]*[\\d]*"));
    text.remove(releaseCandidate);
    return text;
}

// ---- boot-loader environment -----------------------------------------------

QString SystemInfo::getUBootEnv(const QString &name)
{
    const QString program = resolveCommand(QString::fromLatin1(kPrintEnv));
    if (program.isEmpty()) {
        warn(QStringLiteral("No %1 to read %2").arg(QLatin1String(kPrintEnv), name), "getUBootEnv");
        return QString();
    }

    // A reader that hangs is killed and tried once more with a longer wait.
    for (const int waitMs : {PrintEnvFirstWaitMs, PrintEnvRetryWaitMs}) {
        // A new process object for each try, so no output or error state of a killed reader
        // reaches the next one.
        QProcess process;
        process.start(program, QStringList {name}, QIODevice::ReadWrite);
        if (!process.waitForFinished(waitMs)) {
            // The wait also fails when the tool never started. The cause is taken before
            // stopProcess, since killing the tool would itself be recorded as an error.
            const bool failedToStart = process.error() == QProcess::FailedToStart;
            stopProcess(process);
            if (failedToStart) {
                warn(QStringLiteral("%1 could not be started").arg(QLatin1String(kPrintEnv)),
                     "getUBootEnv");
                // A tool that cannot start is not tried again; only a timeout leads to the second
                // try.
                return QString();
            }
            warn(QStringLiteral("%1 %2 did not finish within %3 ms")
                         .arg(QLatin1String(kPrintEnv), name)
                         .arg(waitMs),
                 "getUBootEnv");
            continue;
        }
        // Only a crash is caught here. The exit code is not looked at; a tool that ends normally
        // without a value is recognised by its short output below.
        if (process.exitStatus() != QProcess::NormalExit) {
            warn(QStringLiteral("%1 %2 crashed").arg(QLatin1String(kPrintEnv), name),
                 "getUBootEnv");
            return QString();
        }

        // "name=value" and a line end; an unknown variable prints nothing.
        const QString text = QString::fromLocal8Bit(untilNul(process.readAllStandardOutput()));
        process.close();
        // Name, '=' and line end make name.size() + 2 characters. "SerialNr=" with its line end
        // has 8 + 2 = 10, so a variable that is set but empty is treated like an unknown one.
        if (text.size() <= name.size() + 2) {
            debug(QStringLiteral("Boot-loader variable %1 has no value").arg(name), "getUBootEnv");
            return QString();
        }
        // Guards the cut below, which relies on the name and '=' standing at the very start.
        if (!text.startsWith(name + QLatin1Char('='))) {
            warn(QStringLiteral("Unexpected output of %1 %2").arg(QLatin1String(kPrintEnv), name),
                 "getUBootEnv");
            return QString();
        }
        // For "stealth_boot=1" and a line end, the cut at 12 + 1 = 13 leaves "1" and the line end,
        // and chop removes that last character.
        QString value = text.mid(name.size() + 1);
        value.chop(1);
        return value;
    }
    return QString();
}

// Leaves the caches alone. setSerialNumber updates its own slot after a success; a bootloader
// version that is already cached stays until resetVersion.
bool SystemInfo::setUBootEnv(const QString &name, const QString &value)
{
    // Name and value are separate arguments: no word of the value can become
    // an option or a further variable. An empty value deletes the variable.
    QStringList arguments {name};
    if (!value.isEmpty())
        arguments << value;
    const bool ok = executeCommand(QString::fromLatin1(kSetEnv), arguments);
    if (!ok)
        warn(QStringLiteral("%1 %2 failed").arg(QLatin1String(kSetEnv), name), "setUBootEnv");
    return ok;
}

bool SystemInfo::isStealthBoot()
{
    // A null text is not equal to "1", so a variable that is unset or cannot be read counts as
    // off.
    return getUBootEnv(QStringLiteral("stealth_boot")) == QLatin1String("1");
}

bool SystemInfo::setStealthBoot(bool on)
{
    // Off hands over an empty text, which makes setUBootEnv delete the variable instead of storing
    // a "0".
    return setUBootEnv(QStringLiteral("stealth_boot"), on ? QStringLiteral("1") : QString());
}

// ---- serial number ---------------------------------------------------------

bool SystemInfo::isValidSerialNumber(const QString &serial)
{
    if (serial.size() != SerialNumberLength)
        return false;
    for (const QChar ch : serial) {
        // Printable ASCII without the blank: the number is one word on the
        // boot loader's command line and in every report.
        if (ch.unicode() < 0x21 || ch.unicode() > 0x7E)
            return false;
    }
    return true;
}

QString SystemInfo::getSerialNumber()
{
    // The flag carries the result of the check out of the locked block, so that the tool, which
    // may take seconds, runs without the lock.
    bool cached = false;
    {
        QMutexLocker lock(&m_cacheMutex);
        cached = m_serialNumber != kNotRead;
    }
    if (!cached) {
        const QString value = getUBootEnv(QStringLiteral("SerialNr"));
        // Only an answer is kept; after a failed read the next request asks
        // the boot loader again.
        if (!value.isNull()) {
            QMutexLocker lock(&m_cacheMutex);
            if (m_serialNumber == kNotRead)
                m_serialNumber = value;
        }
    }
    QMutexLocker lock(&m_cacheMutex);
    // The check is made on every return and not when storing. A malformed number from the boot
    // loader therefore stays cached and is reported as "?", just like the unread mark, which fails
    // the length check.
    return isValidSerialNumber(m_serialNumber) ? m_serialNumber : kNotRead;
}

bool SystemInfo::setSerialNumber(const QString &serial)
{
    // Checked before writing, because getSerialNumber would report a malformed number as "?"
    // afterwards.
    if (!isValidSerialNumber(serial)) {
        warn(QStringLiteral("Serial number refused: not 11 printable characters without blanks"),
             "setSerialNumber");
        return false;
    }
    const bool ok = setUBootEnv(QStringLiteral("SerialNr"), serial);
    if (ok) {
        QMutexLocker lock(&m_cacheMutex);
        // Overwrites the slot even if it was filled, so the new number is served at once without
        // asking the boot loader.
        m_serialNumber = serial;
    }
    return ok;
}

// ---- board identity --------------------------------------------------------

QString SystemInfo::getHardwareId()
{
    {
        QMutexLocker lock(&m_cacheMutex);
        if (m_hardwareId != kNotRead)
            return m_hardwareId;
    }

    // Family 01 is the board's serial-number chip on bus master 1.
    const QDir devices(DevicePath::devicePath(QStringLiteral("/sys/bus/w1/devices/")));
    // Sorted by name, so that the same chip is chosen each time if several match.
    const QStringList chips =
            devices.entryList(QStringList {QStringLiteral("01-*")},
                              QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (chips.isEmpty())
        return kNotRead; // looked for again at the next call

    // Drops the three characters "01-": an entry "01-00000a1b2c3d" gives "00000A1B2C3D".
    const QString id = chips.first().mid(3).trimmed().toUpper();
    {
        QMutexLocker lock(&m_cacheMutex);
        // A thread that lost the race returns the stored id and leaves the write to the search
        // attribute to the winner.
        if (m_hardwareId != kNotRead)
            return m_hardwareId;
        m_hardwareId = id;
    }
    // The chip is found; no further searches on bus master 1.
    SysfsFile search(QStringLiteral("/sys/bus/w1/devices/w1_bus_master1/w1_master_search"));
    // The outcome is ignored on purpose of the return value: the id is already known and stays
    // valid if the search cannot be stopped.
    if (search.openWriteOnly())
        search.write(QByteArrayLiteral("0"));
    return id;
}

QString SystemInfo::getMacAddress()
{
    struct ifreq request;
    std::memset(&request, 0, sizeof(request));
    // At most IFNAMSIZ - 1 characters are copied into the zeroed structure, so the name keeps its
    // closing NUL.
    std::strncpy(request.ifr_name, "eth0", IFNAMSIZ - 1);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (BoardIoctl::request(fd, SIOCGIFHWADDR, &request) < 0) {
        // After a failure the address is all zeros, so callers get "00:00:00:00:00:00" and not an
        // empty text.
        std::memset(&request.ifr_hwaddr, 0, sizeof(request.ifr_hwaddr));
        debug(QStringLiteral("Hardware address of eth0 unreadable"), "getMacAddress");
    }
    if (fd >= 0)
        ::close(fd);

    QStringList bytes;
    // The cast matters where char is signed: a byte such as 0x9C would otherwise become negative
    // and print as more than two digits.
    for (int i = 0; i < 6; ++i)
        bytes << QStringLiteral("%1").arg(static_cast<unsigned char>(request.ifr_hwaddr.sa_data[i]),
                                          2, 16, QLatin1Char('0'));
    return bytes.join(QLatin1Char(':')).toUpper();
}

// ---- disk usage ------------------------------------------------------------

int SystemInfo::getDiskUsage(const QString &path)
{
    const QString program = resolveCommand(QStringLiteral("df"));
    if (program.isEmpty()) {
        warn(QStringLiteral("No df to measure %1").arg(path), "getDiskUsage");
        return -1;
    }
    QProcess process;
    // The path is resolved under the device root and passed as an argument of its own, so blanks
    // in it do no harm.
    process.start(program, QStringList {QStringLiteral("-k"), DevicePath::devicePath(path)},
                  QIODevice::ReadWrite);
    // Start and end have separate time limits, which lets the log tell a tool that is absent or
    // broken from one that hangs.
    if (!process.waitForStarted(DiskUsageStartWaitMs)) {
        stopProcess(process);
        warn(QStringLiteral("df could not be started"), "getDiskUsage");
        return -1;
    }
    if (!process.waitForFinished(DiskUsageFinishWaitMs)) {
        // A half-written table is no answer.
        stopProcess(process);
        warn(QStringLiteral("df did not finish within %1 ms").arg(DiskUsageFinishWaitMs),
             "getDiskUsage");
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        warn(QStringLiteral("df crashed"), "getDiskUsage");
        return -1;
    }
    QString reason;
    const int usage = parseDiskUsageText(
            QString::fromLocal8Bit(untilNul(process.readAllStandardOutput())), &reason);
    // Each parse failure is -1 and brings its reason, so one test covers them all.
    if (usage < 0)
        warn(reason, "getDiskUsage");
    return usage;
}

// Gives access to the parser without running df; the reason for a failure is dropped and only -1
// remains.
int SystemInfo::parseDiskUsage(const QString &text)
{
    QString reason;
    return parseDiskUsageText(text, &reason);
}
