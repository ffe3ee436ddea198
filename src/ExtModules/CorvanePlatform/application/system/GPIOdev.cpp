/*
 * Turns each GPIOAccess call into one ioctl on a handle opened in the constructor and closed in
 * the destructor. The methods fill a record with the pin and pass it to issue(), which logs a
 * negative result and returns it for the caller to map to -1 or false.
 */
#include "GPIOdev.h"

#include "BoardIoctl.h"
#include "DevicePath.h"
#include "Logging.h"
#include "LoggingData.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {
const char *const kClass = "GPIOdev";
}

GPIOdev::GPIOdev()
{
    const QByteArray path = QFile::encodeName(DevicePath::devicePath(QStringLiteral("/dev/gpio")));
    m_fd = ::open(path.constData(), O_RDWR);
    if (m_fd < 0)
        logRecord(LL_Fatal, "FATAL", QStringLiteral("Unable to open GPIO device!"), -1, kClass,
                  "GPIOdev");
    else
        logRecord(LL_Method, "METHOD", QStringLiteral("Using dev GPIO"), -1, kClass, "GPIOdev");
}

GPIOdev::~GPIOdev()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int GPIOdev::issue(unsigned long request, Record *record, const char *method)
{
    const int result = BoardIoctl::request(m_fd, request, record);
    if (result < 0)
        logRecord(LL_Debug, "DBG", QStringLiteral("ioctl() returns %1").arg(result), -1, kClass,
                  method);
    return result;
}

int GPIOdev::get_pin(int pin)
{
    // The level comes back through the record; the ioctl result only tells whether the read
    // worked.
    Record record {pin, 0};
    if (issue(RequestRead, &record, "get_pin") < 0)
        return -1;
    return record.value;
}

bool GPIOdev::set_pin(int pin, bool value)
{
    Record record {pin, 0};
    return issue(value ? RequestSetHigh : RequestSetLow, &record, "set_pin") >= 0;
}

bool GPIOdev::cfg_io_pin(int pin, eIOType type)
{
    unsigned long request = 0;
    switch (type) {
    case IOTYPE_INPUT:
        request = RequestMakeInput;
        break;
    case IOTYPE_OUTPUT:
        request = RequestMakeOutput;
        break;
    default:
        logRecord(LL_Warning, "WARN",
                  QStringLiteral("Unknown eIOType %1").arg(static_cast<int>(type)), -1, kClass,
                  "cfg_io_pin");
        // Leaving here is necessary: request still holds 0, which equals RequestSetHigh, so going
        // on would drive the line high.
        return false;
    }
    Record record {pin, 0};
    return issue(request, &record, "cfg_io_pin") >= 0;
}
