#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

class IMaintenanceGUI;
class QDomDocument;

// Moves the live XML configuration file between the configuration directory
// and the USB stick: exports (on request, and silently as the backup before
// the application-data partition is flashed; both with the secrets masked)
// and imports (a file the operator picks, or the backup restored at the
// first start after a flash). GUI thread only.
//
// Every configuration that replaces the live one (stick import, backup
// restore, remote upload) goes through installConfiguration: checked whole
// before anything changes (a plain ".cfg.xml" name, at most MaxImportSize
// bytes, well-formed, rooted like the live file with at least one named key,
// the identity rule whenever the live file meets it, every value as the
// store reads it back, and the device's settings (ConfigSettings): at least
// one of them, each of its type, and none that the live file holds
// at a value of its own left out), given the device's own secrets and access
// settings whatever it holds, written beside the live file and renamed over
// it under the store's document lock, and reloaded; a failed reload puts the
// previous file back. The configuration the device ran on is kept as
// backupFilePath() by every install, so the store starts from it should the
// live file be lost. Only a successful import reboots the device.
class ConfigfileManager : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxImportSize = 1024 * 1024;
    static constexpr int MinimumWaitingMs = 1000;

    explicit ConfigfileManager(QObject *parent = nullptr);
    // Waits for a restore's pool task that still runs.
    ~ConfigfileManager() override;

    // Not owned; null: the registered GUI facade.
    void setGUI(IMaintenanceGUI *gui) { m_gui = gui; }

    static QString liveFilePath();
    // The configuration before the last install.
    static QString backupFilePath();
    static QString stickDirectory();

    // Appends the importable names; 0 when the list is then non-empty.
    int searchConfigFiles(QStringList &names, const QString &filter);

    // The identity rule: the root's first child is a key named like the
    // application in upper case.
    bool isValidConfig(const QDomDocument &document) const;
    // Whether the file may replace the live configuration; the reason when not.
    // Used by every path that installs a configuration file.
    bool validateImportFile(const QString &path, QString *reason = nullptr) const;
    // The checks of validateImportFile on content already read.
    bool validateImportContent(const QByteArray &content, QString *reason = nullptr) const;
    // Reads a file to import: a regular file (no link, FIFO or device) of at
    // most MaxImportSize bytes.
    static bool readImportFile(const QString &path, QByteArray *content, QString *reason);
    static bool isPlainConfigName(const QString &name);

    // Writes the live configuration with its secrets masked to target; false
    // (logged, nothing left at target) when that is not possible.
    static bool writeMaskedCopy(const QString &target);

    enum InstallResult {
        Installed,
        InstallRefused, // the content fails a check: nothing changed
        InstallFailed   // it could not be written or loaded: the previous file stays
    };
    // The one way a configuration replaces the live one (see above); reason
    // says why when it did not. accessKept receives the remote access
    // settings (store paths) that the file held with other values than the
    // device's: not taken, written to the service log (for example the
    // owner's listen address and port in the backup restored at the first
    // start after an earlier version flashed the application data).
    InstallResult installConfiguration(const QByteArray &content, QString *reason = nullptr,
                                       QStringList *accessKept = nullptr) const;

public slots:
    int exportConfigFile(const QString &suffix, bool silent);
    int exportConfigFile(const QString &suffix) { return exportConfigFile(suffix, false); }
    int exportConfigFile() { return exportConfigFile(QString(), false); }
    int importConfigFile(const QString &name, bool removeAfter);
    int importConfigFile(const QString &name) { return importConfigFile(name, false); }
    int importConfigFile() { return importConfigFile(QString(), false); }
    // The start-up's restore of the configuration backup on the stick: the
    // checks, the install, the messages, the question about kept access
    // settings, the file's removal and the reboot of importConfigFile, but
    // nothing here waits. A backup installed once (marked taken, see
    // GlobalFuncs::isConfigBackupTaken) is not installed again: a restart
    // before the reboot keeps the configuration from before the restore as
    // the device's backup. The file is read and installed by a pool task
    // whose end comes back as an event; the question is answered when the
    // operator closes it; the reboot program runs off the screen's thread.
    // So no dialog (a restored mode's phase selection, say) opens inside a
    // wait of the restore. backupRestored tells the outcome once.
    void restoreBackup(const QString &name, bool removeAfter);

signals:
    // True once installed (the reboot follows), false when refused, failed
    // or installed at an earlier start.
    void backupRestored(bool installed);

private:
    struct ImportOutcome
    {
        QString source;
        QString reason;
        QStringList accessKept;
        InstallResult installed = InstallRefused;
        bool takenBefore = false; // a backup installed at an earlier start: left alone
    };
    // Reads and installs the file (no GUI; any thread). An installed backup
    // is marked taken and, with removeAfter, taken from the stick at once,
    // before any question; with onlyOnce a backup marked taken is not
    // installed again.
    ImportOutcome readAndInstall(const QString &name, bool removeAfter, bool onlyOnce) const;
    // The outcome's messages; true when it was installed.
    bool reportImport(const ImportOutcome &outcome);
    // Before the reboot of an installed file: the operator is told to stand by.
    void announceReboot();
    int copyConfigToDir(const QString &suffix);
    void report(int category, const char *key, bool serviceLog);
    IMaintenanceGUI *gui() const;

    const QString m_expectedName;
    QFuture<ImportOutcome> m_restore;
    IMaintenanceGUI *m_gui = nullptr; // not owned
};
