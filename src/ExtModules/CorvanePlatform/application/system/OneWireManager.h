#pragma once

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

class QByteArray;

// One slave of a 1-Wire bus list: the family code and the serial text of its
// sysfs name "ff-ssssssssssss".
struct stOneWireDevice
{
    quint8 family = 0;
    QString serial;

    // The slave's sysfs directory name: family as two lower-case hex digits,
    // '-', the serial as the kernel lists it.
    QString slaveName() const;

    bool operator==(const stOneWireDevice &other) const
    {
        return family == other.family && serial == other.serial;
    }
    bool operator!=(const stOneWireDevice &other) const { return !(*this == other); }
};

uint qHash(const stOneWireDevice &device, uint seed = 0);

Q_DECLARE_METATYPE(stOneWireDevice)

// One bus master of the Linux 1-Wire subsystem, through its sysfs files below
// "/sys/bus/w1/devices/". Keeps the kernel's slave list, rebuilt every
// 1000 ms while the kernel's search is on, and reads or writes a slave's
// generic "rw" file. Lives in its owner's thread; getDeviceList() may be
// called from any thread.
class OneWireManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 1000;

    OneWireManager(QObject *parent, int busMaster);

    // "-1" (continuous search) or "0" (off) to the search switch; starts or
    // stops the list poll.
    bool enableSearch(bool on);
    // The first digit of the kernel's slave count; -1 when unreadable.
    int getSlaveCount();
    QList<stOneWireDevice> getDeviceList();
    // Appends count bytes of the slave's rw file to data.
    bool readData(const stOneWireDevice &slave, QByteArray &data, int count);
    bool writeData(const stOneWireDevice &slave, const QByteArray &data);

private slots:
    void updateDeviceList();

private:
    QString m_rwPath;
    QString m_slavesPath;
    QString m_searchPath;
    QString m_slaveCountPath;
    QTimer m_pollTimer;
    QList<stOneWireDevice> m_devices; // guarded by m_mutex
    // Guards m_devices: the rebuild and the copies handed out.
    QMutex m_mutex;
};
