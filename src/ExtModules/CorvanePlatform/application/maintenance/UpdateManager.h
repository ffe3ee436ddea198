#pragma once

#include "PackageSignature.h"
#include "PlatformCapabilities.h"
#include "UpdatePackage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class IMaintenanceGUI;
class LanguageManager;

// Finds update packages on the USB stick and installs the one the operator
// (or a remote client) chose: languages into the fonts partition, images into
// their flash partitions, software and all-languages archives unpacked into a
// work list first. Everything runs in the GUI thread; long steps (programs,
// unpacking, checksums) keep its events flowing.
//
// The device layer derives from it and overrides the seven virtual
// operations; each override falls back on this behaviour for the types it
// does not handle itself.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    // Result codes of an update; 0 is success. 10 is left to the device.
    enum ResultCode {
        ResultOk = 0,
        ResultCheckFailed = 1, // CRC or signature of a package
        ResultFlashWrite = 2,
        ResultBootEnv = 3,
        ResultTempDir = 4,
        ResultUnpack = 5,
        ResultMount = 6,
        ResultLanguageDir = 7,
        ResultNoRoom = 8,
        ResultRejected = 9,
        ResultShutdown = 11,
        ResultDirectories = 12,
        // An image could not be copied whole from the stick (removed or
        // unreadable half way): nothing was written.
        ResultStaging = 13
    };

    static const char *const FontsBlockDevice;  // "/dev/mtdblock5"
    static const char *const AppdataMountPoint; // "/appdata"
    static constexpr int MaxFontsUsagePercent = 98;
    // A CRC file holds at most this many bytes.
    static constexpr qint64 MaxCrcFileSize = 64;

    UpdateManager(LanguageManager *languages, QObject *parent = nullptr);
    ~UpdateManager() override;

    // --- overridable part rules (the device layer overrides all seven) -------
    virtual QStringList getNameFilters() const;
    virtual bool isKnownPart(const QString &part) const;
    virtual int getUpdateType(const QString &part) const;
    virtual int writeImage(const QString &path, int &type);
    virtual bool needsReboot(int type) const;
    // Whether the reboot that an installed package needs waits (a remote
    // client is in control, say): the install then waits for it, and the
    // device is ready for no test meanwhile. Not one of the seven.
    virtual bool rebootHeld() const { return false; }
    virtual QString getCurrentVersion(int type) const;
    virtual void finishHostUpdate();

    // Not owned; null: the registered GUI facade.
    void setGUI(IMaintenanceGUI *gui) { m_gui = gui; }
    // Shuts logging and the settings database down before the application-data
    // partition is written; the default is the core's shutdownGlobals().
    void setServiceShutdown(std::function<bool()> shutdown) { m_shutdown = std::move(shutdown); }
    // The key that packages chosen from the stick must be signed with.
    void setSignature(const PackageSignature &signature) { m_signature = signature; }
    const PackageSignature &signature() const { return m_signature; }
    // Whether the partitions are remounted and the board rebooted; the
    // board's by default.
    void setCapabilities(const PlatformCapabilities &capabilities)
    {
        m_capabilities = capabilities;
    }
    const PlatformCapabilities &capabilities() const { return m_capabilities; }

    // --- search -----------------------------------------------------------
    bool searchUpdates();
    QList<updatePackage> &getPackages() { return m_packages; }
    bool findUpdates();

    static QString getFileVersion(const QString &fileName);
    // <0, 0, >0 like a comparison of a with b: numerically per "."-separated
    // component (missing components count as 0), as text where a component
    // is not a number.
    static int compareVersions(const QString &a, const QString &b);
    QString getUpdateFilePath(const QString &file) const;
    QString getCrcFilePath(const QString &file) const;
    static QString temporaryUpdatesDirectory();
    static QString temporaryLanguagesDirectory();
    // Where a single image from the stick is copied before it is checked and
    // written: the stick may go at any moment, the copy stays.
    static QString stagingDirectory();

    // The file's CRC-32 against the hexadecimal number of the CRC file (1 to
    // 8 digits, an optional "0x", at most MaxCrcFileSize bytes). A computed 0
    // and a read error of the file fail.
    static bool checkCrc(const QString &file, const QString &crcFile, quint32 *computed = nullptr);
    // The number of a CRC file's content; false when it is no valid CRC text.
    static bool parseCrcText(const QByteArray &content, quint32 *value);

    // --- execution --------------------------------------------------------
    // 0 when the whole update succeeded, -1 otherwise.
    int performUpdate(updatePackage package);
    // One package with its own checks (CRC, signature); a result code.
    int doUpdate(const updatePackage &package);
    int writeToFlash(const QString &path, int &type);
    bool remountFonts(const QString &options);
    void showResult(int code);

signals:
    // Answered by the configuration manager through a direct connection:
    // 0 when the copy was written, -1 otherwise.
    int exportConfigFile(const QString &suffix, bool silent);
    void unloadCurrentLanguage();
    void HostUpdateFinished();
    void updateFinished(int code);

protected:
    IMaintenanceGUI *gui() const;
    LanguageManager *languageManager() const { return m_languages; }

private:
    struct WorkItem
    {
        updatePackage package;
        bool signatureCovered = false; // unpacked from a verified archive
    };

    int buildWorkList(const updatePackage &package, QList<WorkItem> *work);
    // Copies the image (or archive) with its CRC and signature files into the
    // staging directory and points the package there; a result code.
    int stageImage(updatePackage *package);
    // Known part, archive members, CRC and signature; a result code.
    int checkItem(const WorkItem &item);
    int checkSignature(const QString &path);
    int installPackage(const updatePackage &package, bool checked);
    int installLanguage(const updatePackage &package);
    int reloadLanguages(int code);
    QStringList archivePatterns(int type) const;
    static QString stripTagPrefix(const QString &name);

    QList<updatePackage> m_packages;
    LanguageManager *m_languages = nullptr; // not owned
    IMaintenanceGUI *m_gui = nullptr;       // not owned
    std::function<bool()> m_shutdown;
    PackageSignature m_signature;
    PlatformCapabilities m_capabilities;
};
