/*
 * Picks a back end at construction and forwards each later call to it unchanged, which needs no
 * null check because both constructors leave a non-null pointer.
 */
#include "GPIOManager.h"

#include "DevicePath.h"
#include "GPIONull.h"
#include "GPIOdev.h"
#include "GPIOsys.h"

#include <QFileInfo>

GPIOManager::GPIOManager(QObject *parent)
    : QObject(parent)
{
    // Existence alone decides, and sysfs wins when both paths exist.
    if (QFileInfo::exists(DevicePath::devicePath(QStringLiteral("/sys/class/gpio/export"))))
        m_pAccess = QSharedPointer<GPIOAccess>(new GPIOsys);
    else if (QFileInfo::exists(DevicePath::devicePath(QStringLiteral("/dev/gpio"))))
        m_pAccess =
                QSharedPointer<GPIOAccess>(new GPIOdev); // kept even when it cannot open the device
    if (!m_pAccess)
        m_pAccess = QSharedPointer<GPIOAccess>(new GPIONull);
}

GPIOManager::GPIOManager(QObject *parent, QSharedPointer<GPIOAccess> access)
    : QObject(parent)
    , m_pAccess(access ? std::move(access) : QSharedPointer<GPIOAccess>(new GPIONull))
{ }

GPIOManager::~GPIOManager()
{
    // If this is the last reference, the back end's destructor runs here; for GPIOsys that closes
    // its files and unexports its lines.
    m_pAccess.reset();
}

int GPIOManager::get_pin(int pin)
{
    return m_pAccess->get_pin(pin);
}

bool GPIOManager::set_pin(int pin, bool value)
{
    return m_pAccess->set_pin(pin, value);
}

bool GPIOManager::cfg_io_pin(int pin, eIOType type)
{
    return m_pAccess->cfg_io_pin(pin, type);
}
