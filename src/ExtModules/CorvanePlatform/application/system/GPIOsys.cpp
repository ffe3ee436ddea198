/*
 * Drives GPIO lines by writing and reading small text files. cfg_io_pin() must come first: it
 * creates the pin's entry, sets the direction and opens the "value" file. get_pin() and set_pin()
 * then look up that entry and use its open descriptor, and they fail for a pin without one.
 */
#include "GPIOsys.h"

#include "DevicePath.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

QByteArray sysfsPath(const QString &boardPath)
{
    return QFile::encodeName(DevicePath::devicePath(boardPath));
}

// Pin 49 with "value" gives "/sys/class/gpio/gpio49/value", still without the device root, which
// sysfsPath() adds.
QString linePath(int pin, const char *attribute)
{
    return QStringLiteral("/sys/class/gpio/gpio%1/%2").arg(pin).arg(QLatin1String(attribute));
}

// Control and direction files take one word without a line end; the callers
// do not look at the result, a failed configuration shows when the "value"
// file cannot be opened.
bool writeSysfsText(const QString &boardPath, const QByteArray &text)
{
    std::ofstream out(sysfsPath(boardPath).constData(), std::ios::out | std::ios::trunc);
    out.write(text.constData(), text.size());
    out.close();
    return !out.fail();
}

} // namespace

GPIOsys::GPIOsys()
{
    logRecord(LL_Method, "METHOD", QStringLiteral("Using sysfs GPIO"), -1, "GPIOsys", "GPIOsys");
}

GPIOsys::~GPIOsys()
{
    // The descriptor is closed before its line is unexported. Entries whose "value" file never
    // opened are unexported too.
    for (const PinEntry &entry : qAsConst(m_pins)) {
        if (entry.valueFd >= 0)
            ::close(entry.valueFd);
        writeSysfsText(QStringLiteral("/sys/class/gpio/unexport"), QByteArray::number(entry.pin));
    }
}

GPIOsys::PinEntry *GPIOsys::find(int pin)
{
    for (PinEntry &entry : m_pins) {
        if (entry.pin == pin)
            return &entry;
    }
    return nullptr;
}

// May be called again to change direction. The export is written only for a new pin; direction and
// "value" file are redone each time. After a failed open the entry stays with -1, so a later call
// retries without a second export.
bool GPIOsys::cfg_io_pin(int pin, eIOType type)
{
    PinEntry *entry = find(pin);
    if (!entry) {
        writeSysfsText(QStringLiteral("/sys/class/gpio/export"), QByteArray::number(pin));
        m_pins.append(PinEntry {pin, -1});
        // Taken after the append, which may move the vector's storage.
        entry = &m_pins.last();
    }

    writeSysfsText(linePath(pin, "direction"),
                   type != IOTYPE_INPUT ? QByteArrayLiteral("out") : QByteArrayLiteral("in"));

    if (entry->valueFd >= 0) {
        ::close(entry->valueFd);
        entry->valueFd = -1;
    }
    // An input is opened read-only, so set_pin() on it fails at the write; an output can also be
    // read back.
    const int flags = (type == IOTYPE_INPUT ? O_RDONLY : O_RDWR) | O_SYNC;
    entry->valueFd = ::open(sysfsPath(linePath(pin, "value")).constData(), flags);
    return entry->valueFd >= 0;
}

bool GPIOsys::set_pin(int pin, bool value)
{
    PinEntry *entry = find(pin);
    if (!entry) {
        qWarning("gpio idx not found");
        return false;
    }
    const char level = value ? '1' : '0';
    const bool written = entry->valueFd >= 0 && ::write(entry->valueFd, &level, 1) == 1;
    if (!written)
        qWarning("gpio write error");
    return written;
}

int GPIOsys::get_pin(int pin)
{
    PinEntry *entry = find(pin);
    if (!entry) {
        qWarning("gpio idx not found");
        return -1;
    }
    if (entry->valueFd < 0) {
        qWarning("gpio value_fd < 0");
        return -1;
    }
    // From the start of the file without moving a shared offset: two threads
    // may read the same line.
    char level = 0;
    if (::pread(entry->valueFd, &level, 1, 0) != 1) {
        qWarning("gpio read error");
        return -1;
    }
    // The file holds a character, not a number; one other than '1' counts as low.
    return level == '1' ? 1 : 0;
}
