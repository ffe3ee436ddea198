/*
 * Takes a unit on the 1-Wire bus through one cycle: the detect timer puts EEPROM devices into a
 * pending set, readOneWireDevices turns each readable one into an attached record, and a delayed
 * slot announces it. The poll timer then refreshes the cached line states that getPIO and
 * portControlStatus answer from, until a detect pass finds the device gone. Lines and memory are
 * reached through sysfs files whose paths get the slave name at each use. Date pages are written
 * with check bytes, which readDate verifies before it accepts a date.
 */
#include "ExtPortManager.h"

#include "Logging.h"
#include "LoggingData.h"
#include "SysfsFile.h"
#include "SystemHelpers.h"

#include <QTimer>

namespace {

const char *const kClass = "ExtPortManager";
// Gives the DateTextLength characters of the date field. Seconds are not kept, so a date read back
// is exact only to the minute.
const char *const kDateFormat = "yyyyMMddhhmm";

constexpr int kDetectIntervalMs = 1000;
constexpr int kPollIntervalMs = 250;
constexpr int kReadRetryMs = 250;
constexpr int kAnnounceDelayMs = 250;

// Switch outputs all released, EEPROM PIO lines both released.
constexpr quint8 kSwitchReleased = 0xFF;
constexpr quint8 kEepromPioReleased = 0x03;

// A text field ends at its first zero byte, else it fills the field.
QString fieldText(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

} // namespace

ExtPortManager::ExtPortManager(QObject *parent)
    : QObject(parent)
    , m_pOneWire(new OneWireManager(this, BusMaster))
    , m_pDetectTimer(new QTimer(this))
    , m_pPollTimer(new QTimer(this))
    , m_pReadTimer(new QTimer(this))
    , m_eepromPath(QStringLiteral("/sys/bus/w1/devices/%1/eeprom"))
    , m_outputPath(QStringLiteral("/sys/bus/w1/devices/%1/output"))
    , m_statePath(QStringLiteral("/sys/bus/w1/devices/%1/state"))
    , m_pioPath(QStringLiteral("/sys/bus/w1/devices/%1/pio"))
    , m_statusControlPath(QStringLiteral("/sys/bus/w1/devices/%1/status_control"))
{
    // Not started here; detection waits for setEnabled(true).
    m_pDetectTimer->setInterval(kDetectIntervalMs);
    connect(m_pDetectTimer, &QTimer::timeout, this, &ExtPortManager::isExtPortDeviceConnected);

    m_pPollTimer->setInterval(kPollIntervalMs);
    connect(m_pPollTimer, &QTimer::timeout, this, &ExtPortManager::checkPIOPortState);
    connect(m_pPollTimer, &QTimer::timeout, this, &ExtPortManager::getPortControlStatus);

    // Single shot, because readOneWireDevices starts it again itself for as long as devices are
    // pending.
    m_pReadTimer->setInterval(kReadRetryMs);
    m_pReadTimer->setSingleShot(true);
    connect(m_pReadTimer, &QTimer::timeout, this, &ExtPortManager::readOneWireDevices);
}

ExtPortManager::~ExtPortManager() = default;

QList<stExtPortDevice> ExtPortManager::attachedDevices() const
{
    // May include a unit whose attach signal is still to come; its reported flag is false until
    // then.
    return m_attached;
}

bool ExtPortManager::setEnabled(bool enable)
{
    if (enable == m_enabled)
        return true;
    // Only the detect timer is switched. An attached unit stays listed and its lines are still
    // polled, but its removal is not looked for until detection runs again.
    m_enabled = enable;
    if (enable)
        m_pDetectTimer->start();
    else
        m_pDetectTimer->stop();
    return true;
}

bool ExtPortManager::portControlStatus() const
{
    return m_portControlStatus;
}

// ---- detection -------------------------------------------------------------

void ExtPortManager::isExtPortDeviceConnected()
{
    const QList<stOneWireDevice> devices = m_pOneWire->getDeviceList();

    // Pending devices are collected only while nothing is attached. The set keeps a device that is
    // seen again at each pass from being entered twice.
    if (m_attached.isEmpty()) {
        for (const stOneWireDevice &device : devices) {
            if (device.family == FamilyEeprom)
                m_pending.insert(device);
        }
        readOneWireDevices();
        return;
    }

    // While a unit is attached only its presence is watched.
    const stOneWireDevice attached = m_attached.first().busIdentity();
    if (!devices.contains(attached)) {
        // Taken out of the list before the signal, so a receiver that asks attachedDevices no
        // longer finds the unit.
        const stExtPortDevice removed = m_attached.takeFirst();
        m_pPollTimer->stop();
        emit detectedExtPortDevice(removed, false);
    }
}

void ExtPortManager::readOneWireDevices()
{
    // The detect pass calls this too, so a retry still waiting is cancelled here and set again at
    // the end if it is needed.
    m_pReadTimer->stop();

    // A copy, because the loop removes devices from m_pending as they become readable.
    const QList<stOneWireDevice> snapshot = m_pending.values();
    for (const stOneWireDevice &device : snapshot) {
        stExtPortDevice record;
        record.family = device.family;
        record.oneWireSerial = device.serial;
        record.deviceId = readDeviceId(device);
        record.serialNumber = readSerialNumber(device);

        // Device id and serial number are the condition for attaching. Dates and configuration are
        // not: a unit is attached with invalid dates or version -1 if those cannot be read.
        if (record.deviceId.isEmpty() || record.serialNumber.isEmpty()) {
            // Stays pending and is read again; reported once, not at every pass.
            if (!m_reportedUnreadable.contains(device)) {
                m_reportedUnreadable.insert(device);
                logRecord(LL_Debug, "DBG",
                          QStringLiteral("No device id or serial number readable from %1")
                                  .arg(device.slaveName()),
                          -1, kClass, "readOneWireDevices");
            }
            continue;
        }

        record.productionDate = readProductionDate(device);
        record.maintenanceDate = readMaintenanceDate(device);
        const stConfiguration configuration = readConfiguration(device);
        record.configVersion = configuration.version;
        record.configuration = configuration.configuration;
        if (record.configVersion < 0) {
            logRecord(LL_Warning, "WARN",
                      QStringLiteral("Configuration of ext-port unit %1 unreadable")
                              .arg(record.serialNumber),
                      -1, kClass, "readOneWireDevices");
        }

        m_pending.remove(device);
        m_reportedUnreadable.remove(device);
        m_attached.append(record);
        // Releases the lines before polling starts. The result is not used, so a unit without a
        // reachable switch is attached all the same.
        resetOutputs();
        m_pPollTimer->start();
        // The slot is given no record and looks for unreported ones itself, so a unit removed
        // during the delay is not announced as attached.
        QTimer::singleShot(kAnnounceDelayMs, this, &ExtPortManager::extPortDeviceAttached);
    }

    if (!m_pending.isEmpty())
        m_pReadTimer->start();
}

void ExtPortManager::extPortDeviceAttached()
{
    for (int i = 0; i < m_attached.size(); ++i) {
        if (m_attached.at(i).reported)
            continue;
        // Marked before the emit, so that a second delayed call, or one made while a receiver
        // runs, does not announce the unit again.
        m_attached[i].reported = true;
        // A copy: a receiver that removes or changes units cannot pull the
        // record from under the emit.
        const stExtPortDevice announced = m_attached.at(i);
        emit detectedExtPortDevice(announced, true);
    }
}

// ---- lines -----------------------------------------------------------------

QString ExtPortManager::slaveName(bool eeprom)
{
    // The name is looked up for each access and not kept, so no name of an earlier unit is used.
    // With no device of the family the result is empty, which callers treat as a failure.
    const quint8 family = eeprom ? FamilyEeprom : FamilySwitch;
    const QList<stOneWireDevice> devices = m_pOneWire->getDeviceList();
    for (const stOneWireDevice &device : devices) {
        if (device.family == family)
            return device.slaveName();
    }
    return QString();
}

int ExtPortManager::readPortState(bool eeprom)
{
    const QString name = slaveName(eeprom);
    if (name.isEmpty())
        return -1;
    SysfsFile file((eeprom ? m_pioPath : m_statePath).arg(name));
    if (!file.openReadOnly())
        return -1;
    const QByteArray byte = file.read(1);
    if (byte.size() != 1)
        return -1;
    return ~static_cast<quint8>(byte.at(0)) & 0xFF;
}

bool ExtPortManager::writePortByte(quint8 value, bool eeprom)
{
    const QString name = slaveName(eeprom);
    if (name.isEmpty())
        return false;
    SysfsFile file((eeprom ? m_pioPath : m_outputPath).arg(name));
    if (!file.openWriteOnly())
        return false;
    // The value goes out as given, so callers complement it beforehand. Success means that exactly
    // one byte was written.
    return file.write(QByteArray(1, static_cast<char>(value))) == 1;
}

bool ExtPortManager::resetOutputs()
{
    // The switch comes first; if it cannot be written, the EEPROM device's lines are left as they
    // are.
    if (!writePortByte(kSwitchReleased, false))
        return false;
    return writePortByte(kEepromPioReleased, true);
}

void ExtPortManager::noteLineState(int state, bool eeprom)
{
    // Each device has its own flag, so a failing switch does not silence the report for the EEPROM
    // device.
    bool &reported = eeprom ? m_pioFailureReported : m_switchFailureReported;
    if (state >= 0) {
        reported = false;
    } else if (!reported) {
        reported = true;
        logRecord(LL_Debug, "DBG",
                  QStringLiteral("Line states of the %1 unreadable")
                          .arg(eeprom ? QStringLiteral("EEPROM device") : QStringLiteral("switch")),
                  -1, kClass, "checkPIOPortState");
    }
}

void ExtPortManager::checkPIOPortState()
{
    // A failed read stores -1 over the last good state, which makes getPIO fail instead of
    // answering with an old value.
    m_switchState = readPortState(false);
    m_pioState = readPortState(true);
    noteLineState(m_switchState, false);
    noteLineState(m_pioState, true);
}

void ExtPortManager::getPortControlStatus()
{
    // Cleared first, so a missing switch or an unreadable file reads as false and not as the
    // status of an earlier poll.
    m_portControlStatus = false;
    const QString name = slaveName(false);
    if (name.isEmpty())
        return;
    SysfsFile file(m_statusControlPath.arg(name));
    if (!file.openReadOnly())
        return;
    const QByteArray byte = file.read(1);
    if (byte.size() == 1)
        m_portControlStatus = (static_cast<quint8>(byte.at(0)) & 0x80) != 0;
}

bool ExtPortManager::getPIO(unsigned line, bool *active)
{
    if (line > 7) {
        logRecord(LL_Debug, "DBG", QStringLiteral("Invalid IO number"), -1, kClass, "getPIO");
        return false;
    }
    if (m_switchState < 0)
        return false;
    if (active)
        *active = ((m_switchState >> line) & 1) != 0;
    return true;
}

bool ExtPortManager::setPIO(unsigned line, bool active)
{
    if (line >= 8) {
        logRecord(LL_Debug, "DBG", QStringLiteral("Invalid IO number"), -1, kClass, "setPIO");
        return false;
    }
    // Read afresh, since the cached state can be a poll interval old and the other seven lines are
    // written back from this value.
    const int current = readPortState(false);
    if (current < 0)
        return false;
    const int wanted = active ? (current | (1 << line)) : (current & ~(1 << line));
    const bool result = writePortByte(static_cast<quint8>(~wanted & 0xFF), false);
    // Refreshes the cache at once, after a failed write too, so getPIO need not wait for the next
    // poll.
    checkPIOPortState();
    return result;
}

bool ExtPortManager::setEepromPIO(unsigned line, bool active)
{
    if (line >= 2)
        return false;
    const int current = readPortState(true);
    if (current < 0)
        return false;
    const int wanted = active ? (current | (1 << line)) : (current & ~(1 << line));
    const bool result = writePortByte(static_cast<quint8>(~wanted & 0xFF), true);
    checkPIOPortState();
    return result;
}

bool ExtPortManager::setDate(const stExtPortDevice &device, eExtPortDates type,
                             const QDateTime &datetime)
{
    // Any type other than ProductionDate addresses the maintenance page.
    const bool production = type == ProductionDate;
    const bool ok = writeDateRecord(device.busIdentity(), production, datetime);
    if (!ok) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Unable to write the %1 date of ext-port unit %2")
                          .arg(production ? QStringLiteral("production")
                                          : QStringLiteral("maintenance"),
                               device.serialNumber),
                  -1, kClass, "setDate");
        return false;
    }
    for (stExtPortDevice &attached : m_attached) {
        if (attached.deviceId != device.deviceId || attached.serialNumber != device.serialNumber)
            continue;
        // Read back from the device and not copied from datetime, so the cached date is what the
        // page really holds, and is invalid if the page fails its check.
        if (production)
            attached.productionDate = readProductionDate(device.busIdentity());
        else
            attached.maintenanceDate = readMaintenanceDate(device.busIdentity());
    }
    return ok;
}

// ---- memory ----------------------------------------------------------------

bool ExtPortManager::readEeprom(const stOneWireDevice &device, int offset, int count,
                                QByteArray &data)
{
    SysfsFile file(m_eepromPath.arg(device.slaveName()));
    if (!file.openReadOnly())
        return false;
    if (!file.seek(offset))
        return false;
    const QByteArray bytes = file.read(count);
    data = bytes;
    // After a short read data still has count bytes, but the tail did not come from the device;
    // use it only when the result is true. If opening or seeking fails, data is left unchanged.
    data.resize(qMax(count, 0));
    return count >= 0 && bytes.size() == count;
}

unsigned ExtPortManager::recordCheckValue(int offset, const QByteArray &record)
{
    // Starting from the page number ties a record to its place: offset 96 is page 3, so the same
    // bytes stored in page 5 would fail the check.
    const unsigned page = static_cast<unsigned>(offset / PageSize) & 0xFFFFu;
    return crc16Update(page, record.constData(), record.size()) ^ 0xFFFFu;
}

bool ExtPortManager::writeEepromRecord(const stOneWireDevice &device, int offset, QByteArray &data)
{
    SysfsFile file(m_eepromPath.arg(device.slaveName()));
    if (!file.openWriteOnly())
        return false;
    if (!file.seek(offset))
        return false;
    // Checked before anything is appended or written: 30 bytes and two check bytes make one
    // 32-byte page.
    if (data.size() > MaxRecordLength)
        return false;

    const unsigned check = recordCheckValue(offset, data);
    // Low byte first, the order in which the running CRC of a whole page ends at GoodPageResidue.
    // The caller's array grows by these two bytes, so it must not be passed in again as a bare
    // record.
    data.append(static_cast<char>(check & 0xFF));
    data.append(static_cast<char>((check >> 8) & 0xFF));
    return file.write(data) == data.size();
}

QString ExtPortManager::readText(const stOneWireDevice &device, int offset, int length)
{
    QByteArray bytes;
    // A failed read and a field starting with a zero byte both give an empty text, which
    // readOneWireDevices takes as not readable yet.
    if (!readEeprom(device, offset, length, bytes))
        return QString();
    return fieldText(bytes);
}

QString ExtPortManager::readDeviceId(const stOneWireDevice &device)
{
    return readText(device, DeviceIdOffset, DeviceIdLength);
}

QString ExtPortManager::readSerialNumber(const stOneWireDevice &device)
{
    return readText(device, SerialNumberOffset, SerialNumberLength);
}

QDateTime ExtPortManager::readDate(const stOneWireDevice &device, int pageOffset)
{
    // The whole page is read so that its check bytes can be verified: a date
    // page torn by an unplug during a write must not show as a valid date.
    QByteArray page;
    if (!readEeprom(device, pageOffset, PageSize, page)) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Date page %1 of %2 unreadable")
                          .arg(pageOffset / PageSize)
                          .arg(device.slaveName()),
                  -1, kClass, "readDate");
        return QDateTime();
    }
    const unsigned pageNumber = static_cast<unsigned>(pageOffset / PageSize);
    // Runs over all 32 bytes, check bytes included, from the same page number that
    // recordCheckValue starts with.
    if (crc16Update(pageNumber, page.constData(), page.size()) != GoodPageResidue) {
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Date page %1 of %2 fails its check")
                          .arg(pageNumber)
                          .arg(device.slaveName()),
                  -1, kClass, "readDate");
        return QDateTime();
    }
    const QString text = fieldText(page.mid(DateFieldOffset, DateTextLength));
    // Text that is not a date, such as the dashes written for an invalid one, gives an invalid
    // QDateTime.
    return QDateTime::fromString(text, QString::fromLatin1(kDateFormat));
}

QDateTime ExtPortManager::readProductionDate(const stOneWireDevice &device)
{
    return readDate(device, ProductionPageOffset);
}

QDateTime ExtPortManager::readMaintenanceDate(const stOneWireDevice &device)
{
    return readDate(device, MaintenancePageOffset);
}

ExtPortManager::stConfiguration ExtPortManager::readConfiguration(const stOneWireDevice &device)
{
    stConfiguration result;
    QByteArray bytes;
    // On failure the result keeps version -1 and an empty configuration, which the caller tests
    // for.
    if (!readEeprom(device, ConfigurationOffset, 2 + ConfigurationLength, bytes))
        return result;
    // Two ASCII digits, tens first; taken on the byte values as they are.
    const int tens = static_cast<quint8>(bytes.at(0)) - '0';
    const int units = static_cast<quint8>(bytes.at(1)) - '0';
    // The digits "12" give 1 * 10 + 2 = 12. Two zero bytes give -528, which counts as unreadable
    // in readOneWireDevices.
    result.version = tens * 10 + units;
    result.configuration = bytes.mid(2, ConfigurationLength);
    return result;
}

bool ExtPortManager::writeDateRecord(const stOneWireDevice &device, bool production,
                                     const QDateTime &datetime)
{
    QByteArray field = datetime.toString(QString::fromLatin1(kDateFormat)).toLatin1();
    // Pads the 12 characters to 26. An invalid datetime formats as empty text, so the field
    // becomes all dashes and the page then holds no date.
    field = field.leftJustified(DateFieldLength, '-');
    field.append('\0'); // end byte

    QByteArray record;
    // The field is 27 bytes with its end byte, so the count is 29. The record is 1 + 2 + 27 = 30
    // bytes, which puts the check bytes at the very end of the page, where readDate needs them.
    record.append(static_cast<char>((field.size() + 2) & 0xFF)); // counts tag, field and end byte
    record.append(production ? "DP" : "DM");
    record.append(field);
    return writeEepromRecord(device, production ? ProductionPageOffset : MaintenancePageOffset,
                             record);
}

bool ExtPortManager::writeDeviceId(const stOneWireDevice &device, const QString &id)
{
    // A local array, because writeEepromRecord appends its check bytes to the one it is given.
    QByteArray record = id.toLatin1();
    return writeEepromRecord(device, DeviceIdOffset, record);
}
