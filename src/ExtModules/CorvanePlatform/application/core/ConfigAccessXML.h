#pragma once

#include "ConfigKeyXML.h"
#include "DeviceSecrets.h"
#include "IConfigBase.h"

#include <QDomDocument>
#include <QString>
#include <QStringList>

#include <mutex>

// The XML configuration store: one document that mirrors the file
// <configuration directory>/<application name>.cfg.xml. Every change made
// through the store rewrites the whole file; the file is replaced atomically
// (temporary file in the same folder, fsync, rename), so a crash leaves the
// old or the new file, never a truncated one.
//
// Loading: one pass of a streaming reader builds the document; files larger
// than kMaxFileSize, nested deeper than ConfigKeyXML::kMaxDepth, not
// well-formed, not validly encoded or carrying characters XML cannot hold
// are unreadable: the document keeps its defaults and the file is copied
// aside before the first save replaces it. Only a regular file under the
// file's own name is read, without waiting (a folder, a FIFO, a device or a
// symbolic link in its place is not opened). A file that exists but cannot
// be read is never replaced while the device runs; at start it is set aside
// like an unreadable one, and so is a well-formed file that holds no setting
// (the root element alone, XML of something else).
//
// Secrets: the values only the device sets (DeviceSecrets: secrets and access
// settings) are copied to the device's store, outside the application-data
// partition and off removable media, before every save that changes them, and
// every load sets the document's values to that store (masks are never
// values), so neither an update nor a file placed from outside changes or
// loses them. A load that finds only "<file>.backup" (the configuration
// before the last install, which every install keeps, or the file an
// interrupted install of earlier versions set aside) puts it back first.
//
// Threads: the GUI thread, "DMThread" and "NRPThread" call the store. Every
// operation runs under m_mutex, including the save it triggers, so each call
// sees and leaves a consistent document and file.
//
// Caveat: rootKey() and document() hand out handles on the live tree. The
// DOM is not thread-safe; a caller that walks or edits the tree through them
// must hold lockDocument() for as long as it does, or be sure that no other
// thread uses the store meanwhile.
class ConfigAccessXML : public IConfigBase
{
public:
    // The application creates the one store through instance(); tests build
    // their own.
    ConfigAccessXML();
    ~ConfigAccessXML() override;

    ConfigAccessXML(const ConfigAccessXML &) = delete;
    ConfigAccessXML &operator=(const ConfigAccessXML &) = delete;

    // The single store of the run, created (and loaded) on the first call;
    // safe to call from several threads at once. Never deleted.
    static ConfigAccessXML *instance();

    // Holds the store's lock while the caller works on rootKey()/document()
    // handles. Recursive: store calls made while holding it do not block.
    std::unique_lock<std::recursive_mutex> lockDocument();

    IKey *rootKey() override;
    int getBinary(IKey *key, const QString &path, QByteArray &data) override;
    int setReadonly(IKey *key, const QString &path) override;
    int clearReadonly(IKey *key, const QString &path) override;
    int getString(IKey *key, const QString &path, QString &value,
                  const QString &listName = QString()) override;
    int getStringDefault(IKey *key, const QString &path, QString &value,
                         const QString &listName = QString()) override;
    int getStringMigrate(IKey *key, const QString &path, const QString &oldPath, QString &value,
                         const QString &listName = QString()) override;
    int setString(IKey *key, const QString &path, const QString &value,
                  const QString &listName = QString()) override;
    int getLong(IKey *key, const QString &path, long &value) override;
    int getLongDefault(IKey *key, const QString &path, long &value, long min, long max,
                       unsigned long step) override;
    int getLongMigrate(IKey *key, const QString &path, const QString &oldPath,
                       long &value) override;
    int setLong(IKey *key, const QString &path, long value, long min = 0, long max = 0,
                unsigned long step = 0) override;
    int getDouble(IKey *key, const QString &path, double &value) override;
    int getDoubleDefault(IKey *key, const QString &path, double &value) override;
    int getDoubleMigrate(IKey *key, const QString &path, const QString &oldPath,
                         double &value) override;
    int getBool(IKey *key, const QString &path, bool &value) override;
    int getBoolDefault(IKey *key, const QString &path, bool &value) override;
    int getBoolMigrate(IKey *key, const QString &path, const QString &oldPath,
                       bool &value) override;
    int setBool(IKey *key, const QString &path, bool value) override;
    int deleteKey(IKey *key, const QString &path) override;
    int getValueType(IKey *key, const QString &path, int &type) override;
    int save() override;
    bool isLoaded() override;
    int lastError(QString *text) override;
    QString fileName() override;
    QDomDocument *document() override;
    bool setList(IKey *key, const QString &path, const QString &listName) override;
    bool load() override;
    // Holds the store's lock for the whole group (same thread only).
    void beginSaveGroup() override;
    int endSaveGroup() override;

    // Whether the first load found no configuration file (nor one set aside
    // by an interrupted install): the device then runs on defaults, which
    // the operator is told at start.
    bool startedWithoutFile();
    // Whether the first load found a file it could not take (empty, cut
    // short, not well-formed, too large, without a setting, not readable, not
    // a regular file): the file was set aside under this name (its own name
    // when it could not be moved; empty when there was none) and, like a
    // missing file, replaced by "<file>.backup" when there was one that could
    // be taken (startedFromBackup) or else by defaults. The operator is told
    // at start; keptAsideReason says what was wrong with the file.
    QString keptAsideAtStart();
    QString keptAsideReason();
    bool startedFromBackup();
    // Whether the first load found the device's own store of its secrets
    // damaged, unreadable or a link: the configuration's values were kept
    // and the store written anew. The operator is told at start.
    bool secretsStoreUnreadableAtStart();

    // The service-log rows of the loads (the device's store damaged, a card
    // copy taken or not) that came before the settings database was open:
    // kept until the start-up, once the database is registered, has them
    // written. Later loads write their rows at once.
    void writeHeldServiceRows();
    QStringList heldServiceRows();

    // Brings the secrets file up to the document's secrets now (the update
    // calls it before it flashes the partition that holds the configuration);
    // true when the file then holds them.
    bool saveSecretsFile();

    // Files larger than this are not loaded (handled like an unreadable file).
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

private:
    class BaseKey;

    // The directory that holds the configuration file (under the device root).
    static QString configDirectory();
    // Logs "Unable to retrieve config parameter ..." for the default and
    // migrate reads. Called after the lock is released.
    static void logRetrieveWarning(const QString &path, int code);

    void listNameStep(IKey *key, const QString &path, const QString &listName);

    // How the default and migrate reads of one value type differ.
    enum FallbackOption {
        FO_None = 0,
        // The result is left as the store's last error code.
        FO_RecordError = 1,
        // Default reads: a value that does not convert is overwritten too.
        FO_ReplaceUnconvertible = 2,
        // Migrate reads: the value at the old path is deleted once read.
        FO_DeleteOldValue = 4
    };

    // The default read: a missing value is stored as given and saved.
    // read/write: int (IKey &base, const QString &path), on value's type.
    template<typename Read, typename Write>
    int readOrStoreDefault(IKey *key, const QString &path, const QString &listName, int options,
                           Read read, Write write);
    // The migrate read: a missing value is taken from oldPath (when there)
    // and stored at path. The warning is logged only for a failed save.
    template<typename Read, typename Write>
    int readOrMigrate(IKey *key, const QString &path, const QString &oldPath,
                      const QString &listName, int options, Read read, Write write);

    // Saves after a change made through key, or defers the save to the end
    // of the open save group; a write that changed nothing saves nothing.
    int saveChange(IKey &key);
    // Removes the temporary files of saves that were interrupted.
    void removeStaleTemporaryFiles();

    // Puts "<file>.backup" back when the file is missing (the configuration
    // before the last install, or the live file an interrupted install of
    // earlier versions set aside); true when it did.
    bool restoreSetAsideFile();
    // Reads and parses the file into the document: the load's code, text
    // and loaded flag; a file that is there but cannot be read is marked
    // never to be replaced, one that cannot be taken to be copied aside.
    // With requireSettings, a file that holds no value a path reaches is not
    // taken either (code 7).
    void readFileContent(bool requireSettings);
    // Whether the last readFileContent found a file there that it did not take.
    bool fileNotTaken() const;
    // Renames the file that could not be taken to
    // "<file>.unreadable-<time>" (with "-2", "-3" ... when that is taken);
    // the new name, or empty when the rename failed.
    QString setUnreadableFileAside();
    // After a load: the document's secrets become the device's own (its
    // store), or the store is made from them when there is none (taking from
    // a card copy of earlier versions only what the document lacks); a card
    // copy is removed once the store holds the values. Saves when something
    // changed and mayWrite is set. False when the device's store was there
    // but could not be read.
    bool reconcileSecrets(bool mayWrite);
    // Writes the secrets file when the document's secrets differ from it.
    void syncSecretsFile();
    // One row of the service log, or held until its database is open.
    void logServiceLine(const QString &text);

    // Copies a file that failed to parse to "<file>.unreadable-<time>" before
    // the first save replaces it. False when the copy could not be made.
    bool preserveUnreadableFile();

    // Guards every member below, the document's tree and the file on disk;
    // held for each whole operation including its save. Recursive because
    // the default and migrate reads run the store's own operations.
    std::recursive_mutex m_mutex;
    QString m_fileName;
    QDomDocument m_document;
    // Value elements by path, for the keys the store makes at the root.
    ConfigKeyXML::ValueIndex m_valueIndex;
    bool m_loaded = false;
    int m_lastErrorCode = RC_NotLoaded;
    QString m_lastErrorText;
    // Path of a file that failed to parse and has not been copied aside yet.
    QString m_unreadableFile;
    // Path of a file that exists but could not be opened: never replaced.
    QString m_blockedFile;
    bool m_blockedLogged = false;
    // The secrets as the secrets file holds them; known false when the file
    // must be written at the next save.
    DeviceSecrets::Values m_secrets;
    bool m_secretsKnown = false;
    bool m_secretsWriteLogged = false;
    bool m_firstLoadDone = false;
    bool m_startedWithoutFile = false;
    QString m_keptAside; // by the first load
    QString m_keptAsideReason;
    bool m_startedFromBackup = false;
    bool m_secretsUnreadableAtStart = false;
    // Rows for the service log held until its database is open (bounded:
    // each load adds at most two).
    static constexpr int kMaxHeldServiceRows = 16;
    QStringList m_heldServiceRows;
    int m_groupDepth = 0;
    bool m_savePending = false;
};
