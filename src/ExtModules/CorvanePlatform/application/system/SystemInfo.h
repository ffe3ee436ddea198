#pragma once

#include <QMutex>
#include <QString>

// What the application asks about the board: the versions of the six firmware
// parts in flash and their flash devices, boot-loader variables (serial
// number, stealth boot, any other by name), the MAC address, how full a file
// system is and the hardware id of the board's 1-Wire serial-number chip.
//
// Versions, the serial number and the hardware id are read once and then
// served from caches ("?" = not read yet). Callers are in several threads
// (GUI, remote-control server); the caches are guarded, and no lock is held
// while an outside program runs. Reading a boot-loader variable blocks the
// caller for up to 7000 ms, the disk usage for up to 4000 ms.
class SystemInfo
{
public:
    // Firmware part codes, as the update packages name partition images.
    enum PartCode {
        PartBootloader = 4,
        PartKernel = 5,
        PartRootfs = 6,
        PartApplication = 7,
        PartAppdata = 8,
        PartFonts = 9
    };

    static constexpr int MajorVersion = 3;
    static constexpr int MinorVersion = 19;
    static constexpr int SerialNumberLength = 11;

    // Bounds for the boot-loader environment reader: a first try, and after
    // killing a hung reader one more, longer try.
    static constexpr int PrintEnvFirstWaitMs = 2000;
    static constexpr int PrintEnvRetryWaitMs = 5000;
    // Bounds for the disk-usage tool: its start, then its end.
    static constexpr int DiskUsageStartWaitMs = 2000;
    static constexpr int DiskUsageFinishWaitMs = 2000;

    SystemInfo();
    virtual ~SystemInfo();

    SystemInfo(const SystemInfo &) = delete;
    SystemInfo &operator=(const SystemInfo &) = delete;

    // By the exact, case-sensitive component name; "0.00" for any other.
    virtual QString getVersion(const QString &component, int detail);
    // By part code 4 to 9; "0.00" for any other.
    virtual QString getVersionByType(int code, int detail);
    // "/dev/mtd0" to "/dev/mtd5" for codes 4 to 9; empty for any other.
    QString getMtdDevice(int code) const;
    // 0 forgets all five cached versions, 4, 5, 6, 8, 9 the one of the part.
    void resetVersion(int code);

    // A null text when the variable cannot be read (unknown, tool missing,
    // hung, failed); such a read is never cached.
    QString getUBootEnv(const QString &name);
    bool setUBootEnv(const QString &name, const QString &value);
    bool isStealthBoot();
    bool setStealthBoot(bool on);

    QString getSerialNumber();
    bool setSerialNumber(const QString &serial);
    // Exactly 11 printable ASCII characters, none of them blank.
    static bool isValidSerialNumber(const QString &serial);

    QString getHardwareId();
    QString getMacAddress();

    // Used share of the file system holding path, in percent; -1 on failure.
    int getDiskUsage(const QString &path);
    static int parseDiskUsage(const QString &text);

protected:
    QString getBootloaderVersion();
    QString getKernelVersion();
    QString getRootfsVersion();
    QString getApplicationVersion(int detail);
    QString getAppdataVersion();
    QString getFontsVersion();
    QString getBuildVersion();
    static QString readVersionFile(const QString &boardPath);
    QString getUBootEnvVersion(const QString &name);

private:
    // The cached text, or the source's answer stored on first use.
    QString cachedVersion(QString SystemInfo::*member, const QString &boardPath);

    // Guards the seven cached texts below.
    mutable QMutex m_cacheMutex;
    QString m_bootloaderVersion;
    QString m_kernelVersion;
    QString m_rootfsVersion;
    QString m_appdataVersion;
    QString m_fontsVersion;
    QString m_serialNumber;
    QString m_hardwareId;
};
