#pragma once

#include "ExtPortDevice.h"
#include "OneWireManager.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;

// Watches 1-Wire bus master 2 (the ext port) for the EEPROM device of a
// test-boost unit (family 0x1C), reads its identity and date records,
// announces attach and removal, polls the line states of the EEPROM device
// and of the 8-channel switch (family 0x29) every 250 ms while a unit is
// attached, and drives their lines. Every line access addresses the first
// device of its family on the bus.
//
// Line convention: a byte read from "state" or "pio" is complemented, so a set
// bit means the line is low (active); a byte written to "output" or "pio" is
// the complement of the lines to make active.
//
// Lives in the GUI thread with its bus manager and timers; no lock.
class ExtPortManager : public QObject
{
    Q_OBJECT

public:
    static constexpr quint8 FamilyEeprom = 0x1C;
    static constexpr quint8 FamilySwitch = 0x29;
    static constexpr int BusMaster = 2;

    // Memory layout of the EEPROM device: 32-byte pages.
    static constexpr int PageSize = 32;
    static constexpr int DeviceIdOffset = 35;
    static constexpr int DeviceIdLength = 12;
    static constexpr int SerialNumberOffset = 67;
    static constexpr int SerialNumberLength = 11;
    static constexpr int ProductionPageOffset = 96;
    static constexpr int MaintenancePageOffset = 160;
    static constexpr int DateFieldOffset = 3; // behind length byte and tag
    static constexpr int DateTextLength = 12; // "yyyyMMddhhmm"
    static constexpr int DateFieldLength = 26;
    static constexpr int ConfigurationOffset = 195;
    static constexpr int ConfigurationLength = 23;
    // The longest record written at once; its two check bytes fill the page.
    static constexpr int MaxRecordLength = 30;
    // A page written with its check bytes ends the running CRC here.
    static constexpr unsigned GoodPageResidue = 0xB001;

    struct stConfiguration
    {
        int version = -1;
        QByteArray configuration;
    };

    explicit ExtPortManager(QObject *parent = nullptr);
    ~ExtPortManager() override;

    // Detection runs only while enabled; always true.
    bool setEnabled(bool enable);
    // Bit 7 of the switch's status_control byte at the last poll.
    bool portControlStatus() const;
    // A switch line (0 to 7) as of the last poll; false before the first
    // poll or when the line states could not be read.
    bool getPIO(unsigned line, bool *active);
    bool setPIO(unsigned line, bool active);
    // A PIO line (0 or 1) of the EEPROM device.
    bool setEepromPIO(unsigned line, bool active);
    // Writes a date page and refreshes the cached date of matching units.
    bool setDate(const stExtPortDevice &device, eExtPortDates type, const QDateTime &datetime);

    // Memory of an EEPROM device, addressed by its bus identity.
    bool readEeprom(const stOneWireDevice &device, int offset, int count, QByteArray &data);
    // At most 30 bytes plus their two check bytes, which are appended to data.
    bool writeEepromRecord(const stOneWireDevice &device, int offset, QByteArray &data);
    QString readDeviceId(const stOneWireDevice &device);
    QString readSerialNumber(const stOneWireDevice &device);
    QDateTime readProductionDate(const stOneWireDevice &device);
    QDateTime readMaintenanceDate(const stOneWireDevice &device);
    stConfiguration readConfiguration(const stOneWireDevice &device);
    bool writeDateRecord(const stOneWireDevice &device, bool production, const QDateTime &datetime);
    bool writeDeviceId(const stOneWireDevice &device, const QString &id);

    // The check value of a record written at offset: CRC-16 (reflected
    // 0xA001) started at the page number, complemented.
    static unsigned recordCheckValue(int offset, const QByteArray &record);

    // The units attached now, in attach order.
    QList<stExtPortDevice> attachedDevices() const;

signals:
    void detectedExtPortDevice(stExtPortDevice extPortDevice, bool found);

private slots:
    void isExtPortDeviceConnected();
    void checkPIOPortState();
    void extPortDeviceAttached();
    void getPortControlStatus();
    void readOneWireDevices();

private:
    QString slaveName(bool eeprom);
    int readPortState(bool eeprom);
    void noteLineState(int state, bool eeprom);
    bool writePortByte(quint8 value, bool eeprom);
    bool resetOutputs();
    QString readText(const stOneWireDevice &device, int offset, int length);
    // The date of a page; invalid when unreadable, not a date, or when the
    // page's check bytes do not match its content.
    QDateTime readDate(const stOneWireDevice &device, int pageOffset);

    OneWireManager *m_pOneWire; // child
    QTimer *m_pDetectTimer;     // child
    QTimer *m_pPollTimer;       // child
    QTimer *m_pReadTimer;       // child
    QList<stExtPortDevice> m_attached;
    QSet<stOneWireDevice> m_pending;
    // Pending devices already reported as unreadable; a device is reported
    // once while it stays pending, not at every pass.
    QSet<stOneWireDevice> m_reportedUnreadable;
    bool m_enabled = false;
    QString m_eepromPath;
    QString m_outputPath;
    QString m_statePath;
    QString m_pioPath;
    QString m_statusControlPath;
    int m_switchState = -1;
    int m_pioState = -1;
    bool m_portControlStatus = false;
    // A line file that stops answering is reported once, not at every poll;
    // reading it again re-arms the report.
    bool m_switchFailureReported = false;
    bool m_pioFailureReported = false;
};
