/*
 * Reads and writes 1-Wire bus files and caches the list of slaves. The constructor builds the
 * paths and turns the search on, which also starts the timer; each tick runs updateDeviceList(),
 * which replaces the cached list under the mutex. getDeviceList() hands out a copy of it.
 * readData() and writeData() do not consult the cache: they build the path from the slave they are
 * given.
 */
#include "OneWireManager.h"

#include "DevicePath.h"
#include "Logging.h"
#include "LoggingData.h"
#include "SysfsFile.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMutexLocker>

namespace {

const char *const kClass = "OneWireManager";

void logLine(LogLevel level, const char *levelName, const QString &text, const char *method)
{
    logRecord(level, levelName, text, -1, kClass, method);
}

} // namespace

// Family 0x0A with serial "0123456789ab" gives "0a-0123456789ab"; the padding to two digits is
// needed for the path to match.
QString stOneWireDevice::slaveName() const
{
    return QStringLiteral("%1-%2").arg(family, 2, 16, QLatin1Char('0')).arg(serial);
}

// Equal devices have equal names, so this agrees with operator==, as QHash requires.
uint qHash(const stOneWireDevice &device, uint seed)
{
    return qHash(device.slaveName(), seed);
}

// The bus number is filled in here for three paths; m_rwPath keeps its %1 until a slave name is
// known.
OneWireManager::OneWireManager(QObject *parent, int busMaster)
    : QObject(parent)
    , m_rwPath(QStringLiteral("/sys/bus/w1/devices/%1/rw"))
    , m_slavesPath(
              QStringLiteral("/sys/bus/w1/devices/w1_bus_master%1/w1_master_slaves").arg(busMaster))
    , m_searchPath(
              QStringLiteral("/sys/bus/w1/devices/w1_bus_master%1/w1_master_search").arg(busMaster))
    , m_slaveCountPath(QStringLiteral("/sys/bus/w1/devices/w1_bus_master%1/w1_master_slave_count")
                               .arg(busMaster))
    , m_pollTimer(this)
{
    m_pollTimer.setInterval(PollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &OneWireManager::updateDeviceList);
    // Comes last because it starts the timer, whose interval and slot must be set by then.
    enableSearch(true);
}

bool OneWireManager::enableSearch(bool on)
{
    SysfsFile file(m_searchPath);
    if (!file.openWriteOnly()) {
        logLine(LL_Method, "METHOD", QStringLiteral("open file error"), "enableSearch");
        // The poll timer keeps its previous state, so if this happens during construction no
        // polling starts.
        return false;
    }
    const QByteArray text = on ? QByteArrayLiteral("-1") : QByteArrayLiteral("0");
    const bool ok = file.write(text) == text.size();
    if (!ok)
        logLine(LL_Method, "METHOD", QStringLiteral("write error"), "enableSearch");
    file.close();
    if (on)
        m_pollTimer.start();
    else
        m_pollTimer.stop();
    return ok;
}

int OneWireManager::getSlaveCount()
{
    SysfsFile file(m_slaveCountPath);
    if (!file.openReadOnly()) {
        logLine(LL_Method, "METHOD", QStringLiteral("open file error"), "getSlaveCount");
        return -1;
    }
    const QByteArray digit = file.read(1);
    if (digit.size() != 1) {
        logLine(LL_Method, "METHOD", QStringLiteral("read error"), "getSlaveCount");
        return -1;
    }
    // Only the first character counts: a count of 10 or more gives its first
    // digit, which still says "at least one".
    return static_cast<quint8>(digit.at(0) - '0');
}

// Clears first, so an early return leaves an empty list rather than a stale one. The lock is held
// during the file access, so getDeviceList() waits for a finished rebuild.
void OneWireManager::updateDeviceList()
{
    QMutexLocker lock(&m_mutex);
    m_devices.clear();

    // Covers both no slaves (0) and an unreadable count (-1). getSlaveCount() must not take
    // m_mutex, which is held here and is not recursive.
    if (getSlaveCount() < 1)
        return;

    QFile file(DevicePath::devicePath(m_slavesPath));
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(LL_Debug, "DBG", QStringLiteral("Unable to determine number of slaves!"),
                "updateDeviceList");
        return;
    }

    QByteArray line = file.readLine();
    if (line.isEmpty()) {
        logLine(LL_Method, "METHOD", QStringLiteral("getline error"), "updateDeviceList");
        return;
    }
    // A line counts only with its line end: the last line of a list that is
    // still being written is not taken.
    while (line.endsWith('\n')) {
        const QList<QByteArray> parts = line.split('-');
        // "28-0123456789ab" splits into family 0x28 and its serial. A line without exactly one
        // dash is skipped.
        if (parts.size() == 2) {
            stOneWireDevice device;
            bool ok = false;
            const ushort family = QString::fromLatin1(parts.at(0)).toUShort(&ok, 16);
            // A family that does not parse as hexadecimal becomes 0, and the entry is still added.
            device.family = ok ? static_cast<quint8>(family) : 0;
            // Trimming removes the line end, which would otherwise end up in the slave's path.
            device.serial = QString::fromLatin1(parts.at(1)).trimmed();
            m_devices.append(device);
        }
        line = file.readLine();
    }
}

QList<stOneWireDevice> OneWireManager::getDeviceList()
{
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

// All or nothing: a short read or a negative count returns false and leaves data untouched. On
// success the bytes go after what data already holds, so a caller reusing a buffer must clear it.
bool OneWireManager::readData(const stOneWireDevice &slave, QByteArray &data, int count)
{
    logLine(LL_Method, "METHOD", QStringLiteral("BEGIN"), "readData");
    SysfsFile file(m_rwPath.arg(slave.slaveName()));
    if (!file.openReadOnly()) {
        logLine(LL_Method, "METHOD", QStringLiteral("open file error"), "readData");
        return false;
    }
    const QByteArray bytes = file.read(count);
    if (count >= 0 && bytes.size() == count) {
        file.close();
        data.append(bytes);
        logLine(LL_Method, "METHOD", QStringLiteral("END"), "readData");
        return true;
    }
    logLine(LL_Method, "METHOD", QStringLiteral("read error"), "readData");
    return false;
}

bool OneWireManager::writeData(const stOneWireDevice &slave, const QByteArray &data)
{
    SysfsFile file(m_rwPath.arg(slave.slaveName()));
    if (!file.openWriteOnly()) {
        logLine(LL_Method, "METHOD",
                QStringLiteral("Unable to open generic R/W file ") + file.boardPath(), "writeData");
        return false;
    }
    // A partial write counts as failure, though some bytes may already have reached the file.
    if (file.write(data) == data.size())
        return true;
    logLine(LL_Method, "METHOD", QStringLiteral("Unable to writefile ") + file.boardPath(),
            "writeData");
    return false;
}
