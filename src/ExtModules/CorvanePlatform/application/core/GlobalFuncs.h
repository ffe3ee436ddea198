#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class ICoreDataModel;

// Static helpers shared by every layer: where things live on the device, the
// system name, month names, the data model's thread, and password records.
// Every directory answered here is already resolved under the device root
// (see DevicePath).
class GlobalFuncs : public QObject
{
    Q_OBJECT

public:
    enum Path {
        PT_Updates = 0,
        PT_Logfiles = 1,
        PT_Reports = 2,
        PT_Screenshots = 3,
        PT_Measurements = 4,
        PT_SystemDir = 5,
        PT_MmcMeasurements = 6,
        PT_Config = 7
    };

    enum ApplicPathType { AP_Application = 1, AP_Temp = 2, AP_Logfiles = 3 };

    GlobalFuncs();

    static QString productTag(); // "tqa45"

    static QString getApplicPath(int type);
    static QString getPath(Path path, bool defaultName = false);

    // The configuration backup that an update writes before it rewrites the
    // application-data partition, and that the first start after it
    // restores. One folder for both, whatever the system name is at either
    // moment (the HV unit names the system once it is identified): the
    // updates directory of the product tag, the fallback of PT_Updates.
    static QString configBackupFileName();
    static QString configBackupDirectory();
    // Where a backup is looked for, in this order: the folder above, then
    // the system's own updates directory (where earlier builds wrote it).
    static QStringList configBackupCandidates();
    // The first candidate that is a file; empty when there is none.
    static QString findConfigBackup();
    // A backup whose install was taken is marked taken on the device (its
    // digest in the configuration folder), before any question and whether
    // or not it can be taken from the stick: a start never installs the same
    // backup twice, so a restart before the restore's reboot leaves the
    // configuration from before the restore as the device's own backup. A
    // backup the device writes anew clears the mark (as does the flash of
    // the application data that follows it).
    static QString configBackupMarkPath();
    static bool isConfigBackupTaken(const QByteArray &content);
    static bool markConfigBackupTaken(const QByteArray &content);
    static void clearConfigBackupMark();
    static bool ensureDirectories();

    static QString getSystemName();
    // Cleans the caller's name in place and stores it when it changed.
    static void setSystemName(QString &name);
    // A system name becomes a directory on the USB stick: only names made of
    // letters, digits, "-" and "_" (at most 32 characters) are accepted.
    static bool isValidSystemName(const QString &name);

    static QString getMonthName(int month);

    static void setDataModel(ICoreDataModel *model);
    static bool isTestEquipmentMode();

    // Password records: salt, ":" and the hash in lower-case hexadecimal
    // digits. A record made here holds the 64 digits of PBKDF2-HMAC-SHA256
    // over the UTF-8 password with the salt, PasswordIterations rounds. The
    // older form (40 digits: SHA-1 of salt + ":" + password) is still
    // accepted by checkPassword, so that its holder can store it anew
    // (isLegacyPasswordRecord).
    //
    // PasswordIterations: one check takes about 50 ms on the board (an ARM
    // core of about 1 GHz without hash instructions, some 3 us per
    // HMAC-SHA256 round), a few ms on a desktop. Changing it needs a record
    // form of its own: the count is not stored in the record.
    static constexpr int PasswordIterations = 16000;
    static QString generateSalt();
    static QString makePasswordRecord(const QString &password, const QString &salt = QString());
    // The older form, for records stored before (and their tests).
    static QString makeLegacyPasswordRecord(const QString &password, const QString &salt);
    static bool checkPassword(const QString &password, const QString &record);
    static bool isLegacyPasswordRecord(const QString &record);
    // A record of the older form, hardened without its password: the key
    // derivation (as above) runs over the older record's 40 digits with a
    // salt of its own. Written "<salt>.<older salt>:<64 digits>"; it opens
    // with the older record's password. The records the device ships with
    // are of this form (the build holds no password), as the same record
    // on every device of a build until its first unlock stores it anew.
    static QString wrapLegacyPasswordRecord(const QString &legacyRecord,
                                            const QString &salt = QString());
    static bool isWrappedPasswordRecord(const QString &record);
    // The wrapped record was made from exactly this older record.
    static bool wrapsLegacyPasswordRecord(const QString &wrapped, const QString &legacyRecord);
};
