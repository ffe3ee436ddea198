#pragma once

#include "GPIOAccess.h"
#include "ISingleton.h"

#include <QObject>
#include <QSharedPointer>

// The one way to the board's GPIO lines. The back end is chosen once, at
// construction, from what the kernel offers under the device root: sysfs
// ("/sys/class/gpio/export"), else the board driver ("/dev/gpio"), else a back
// end that does nothing. The application frame creates the manager with new
// and hands the pointer to its users; it is not created through its
// singleton base. No lock: every user lives in the GUI thread.
class GPIOManager : public QObject, public ISingleton<GPIOManager>
{
    Q_OBJECT

public:
    explicit GPIOManager(QObject *parent = nullptr);
    // Uses the given back end instead of choosing one (simulation, tests); a
    // null back end means the one that does nothing.
    GPIOManager(QObject *parent, QSharedPointer<GPIOAccess> access);
    ~GPIOManager() override;

    int get_pin(int pin);
    bool set_pin(int pin, bool value);
    bool cfg_io_pin(int pin, eIOType type);

private:
    QSharedPointer<GPIOAccess> m_pAccess; // sole owner; never null
};
