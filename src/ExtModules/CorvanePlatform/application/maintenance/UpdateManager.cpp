/*
 * Finds update packages on a USB stick and installs them: single flash images, software archives
 * holding several images, and language archives. A search collects the candidates of two update
 * directories in m_packages; performing an update turns one package into a list of work items,
 * checks the list and then installs item by item. Files from the stick are first copied to a
 * staging directory under the temporary path, and archives are unpacked into folders beside it.
 * Steps hand back a result code, where anything but ResultOk ends the run. A language update also
 * needs the fonts partition writable and the translators reloaded afterwards, while flash images
 * lead to a reboot.
 */
#include "UpdateManager.h"

#include "ConfigAccessXML.h"
#include "DataModelBase.h"
#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "IMaintenanceGUI.h"
#include "LanguageManager.h"
#include "LoggingCtrl.h"
#include "MaintenanceLog.h"
#include "PackageSignature.h"
#include "SystemHelpers.h"
#include "UsbStick.h"
#include "SystemInfo.h"
#include "TarArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaMethod>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// remountFonts mounts this device on the fonts directory, both to open it for writing and to close
// it again.
const char *const UpdateManager::FontsBlockDevice = "/dev/mtdblock5";
const char *const UpdateManager::AppdataMountPoint = "/appdata";

namespace {

const char *const kContext = "UpdateManager";

// A product tag "ABC" gives "ABC-". Archive patterns, language names and the temporary languages
// folder are all built on this prefix.
QString tagPrefix()
{
    return QStringLiteral("%1-").arg(GlobalFuncs::productTag());
}

// The order is part of the contract: getUpdateType adds the index to
// updatePackage::TypeBootloader, so the enumeration has to list its image types in the same
// sequence. A name inserted in the middle would send images to the wrong partition.
const QStringList &partNames()
{
    static const QStringList names {QStringLiteral("bootloader"), QStringLiteral("kernel"),
                                    QStringLiteral("rootfs"),     QStringLiteral("application"),
                                    QStringLiteral("appdata"),    QStringLiteral("fonts")};
    return names;
}

// Null when there is no data model yet or any more; writeToFlash and installLanguage both handle
// that case.
SystemInfo *systemInfo()
{
    DataModelBase *model = getDataModel();
    return model ? model->getSystemInfo() : nullptr;
}

// The language the translations are reloaded in after an update: the same
// one the start loads, so a device with no stored language keeps its texts.
QString currentLanguage()
{
    DataModelBase *model = getDataModel();
    return model ? model->getLanguageToLoad() : QStringLiteral("English");
}

// Paired with loadLogTranslator around anything that replaces or unmounts the files on the fonts
// partition. Without a logging controller both do nothing.
void unloadLogTranslator()
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->unloadTranslator();
}

void loadLogTranslator()
{
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->loadTranslator();
}

// A symbolic link is refused even when it points to a directory.
bool isDirectory(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace

UpdateManager::UpdateManager(LanguageManager *languages, QObject *parent)
    : QObject(parent)
    , m_languages(languages)
    , m_shutdown(&shutdownGlobals)
    , m_signature(PackageSignature::fromBuildSetting())
{
    // Created once at start-up: an unpack that a power loss cut short left
    // its temporary members in the places unpacked into.
    QString installed = LanguageManager::languageDirectory();
    // The trailing slash is dropped so that the path names the directory itself, as
    // installLanguage passes it to the unpack.
    if (installed.endsWith(QLatin1Char('/')))
        installed.chop(1);
    if (QFileInfo(installed).isDir())
        TarArchive::removeStaleParts(installed);
    // The working folders of an update hold nothing between updates: what an
    // update cut short left there (unpacked members, staged copies, a remote
    // transfer's image, CRC and signature) goes as well.
    for (const QString &directory :
         {temporaryUpdatesDirectory(), temporaryLanguagesDirectory(), stagingDirectory()}) {
        const QDir dir(directory);
        // Hidden and system entries count too, since temporary members of an unpack begin with a
        // dot and would otherwise be overlooked. Only the top level is listed; the removal takes
        // the whole tree.
        const QStringList left = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                               QDir::NoDotAndDotDot);
        if (left.isEmpty())
            continue;
        // A failed removal is only logged and does not stop the start. The log line names at most
        // the first five entries, so a full folder does not flood the log.
        const bool removed = removeRecursively(DevicePath::boardPath(directory));
        MaintenanceLog::warning(
                kContext, "clearInterruptedUpdate",
                QStringLiteral("%1 file(s) of an interrupted update %2 in %3: %4")
                        .arg(left.size())
                        .arg(removed ? QStringLiteral("removed") : QStringLiteral("NOT removed"))
                        .arg(directory, left.mid(0, 5).join(QStringLiteral(", "))));
    }
}

UpdateManager::~UpdateManager() = default;

IMaintenanceGUI *UpdateManager::gui() const
{
    return maintenanceGUI(m_gui);
}

// ---- part rules -------------------------------------------------------------

QStringList UpdateManager::getNameFilters() const
{
    return {QStringLiteral("*.tar"), QStringLiteral("*.img")};
}

// The comparison is exact and case-sensitive: "kernel" is known, "Kernel" is not.
bool UpdateManager::isKnownPart(const QString &part) const
{
    return partNames().contains(part);
}

// The position in partNames() becomes the type: "bootloader" at index 0 gives TypeBootloader,
// "rootfs" at index 2 gives TypeBootloader + 2. An unknown name gives TypeNone, which checkItem
// refuses.
int UpdateManager::getUpdateType(const QString &part) const
{
    const int index = partNames().indexOf(part);
    return index < 0 ? updatePackage::TypeNone : updatePackage::TypeBootloader + index;
}

int UpdateManager::writeImage(const QString &path, int &type)
{
    return writeToFlash(path, type);
}

// Languages are reloaded in the running program by reloadLanguages; whatever else is installed
// takes effect only after a restart.
bool UpdateManager::needsReboot(int type) const
{
    return type != updatePackage::TypeLanguage;
}

// An empty string when there is no data model. compareVersions then ranks a numeric new version
// higher, so no downgrade question comes up.
QString UpdateManager::getCurrentVersion(int type) const
{
    DataModelBase *model = getDataModel();
    return model ? model->getVersionByCode(type, 0) : QString();
}

void UpdateManager::finishHostUpdate()
{
    emit HostUpdateFinished();
}

// ---- search -------------------------------------------------------------------

QString UpdateManager::getFileVersion(const QString &fileName)
{
    // The version is what follows the last dash, and its extension counts as one of the parts.
    // "kernel-4.1.img" has the tail "4.1.img" with three parts and gives "4.1.0";
    // "kernel-4.1.2.img" has four and gives "4.1.2". Other counts give "0.00", which findUpdates
    // takes as no usable version.
    const QString tail = fileName.section(QLatin1Char('-'), -1);
    const QStringList parts = tail.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() == 3)
        return parts.at(0) + QLatin1Char('.') + parts.at(1) + QStringLiteral(".0");
    if (parts.size() == 4)
        return parts.at(0) + QLatin1Char('.') + parts.at(1) + QLatin1Char('.') + parts.at(2);
    return QStringLiteral("0.00");
}

// Compares part by part and returns -1, 0 or 1. Numbers compare by value, so "1.10" is newer than
// "1.9"; a missing part counts as 0, so "4.1" equals "4.1.0".
int UpdateManager::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const int count = qMax(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        const QString l = left.value(i, QStringLiteral("0"));
        const QString r = right.value(i, QStringLiteral("0"));
        bool lNumber = false;
        bool rNumber = false;
        const qulonglong lValue = l.toULongLong(&lNumber);
        const qulonglong rValue = r.toULongLong(&rNumber);
        int result = 0;
        // If either side is no plain number, both are compared as text. An empty version has one
        // empty part, which sorts before any digit.
        if (lNumber && rNumber)
            result = lValue < rValue ? -1 : (lValue > rValue ? 1 : 0);
        else
            result = QString::compare(l, r, Qt::CaseSensitive);
        if (result != 0)
            return result < 0 ? -1 : 1;
    }
    return 0;
}

QString UpdateManager::temporaryUpdatesDirectory()
{
    return QStringLiteral("%1/%2-updates")
            .arg(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Temp), GlobalFuncs::getSystemName());
}

QString UpdateManager::temporaryLanguagesDirectory()
{
    return QStringLiteral("%1/%2languages")
            .arg(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Temp), tagPrefix());
}

QString UpdateManager::stagingDirectory()
{
    return QStringLiteral("%1/%2-staged")
            .arg(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Temp), GlobalFuncs::getSystemName());
}

// A name from the stick is relative and gets the updates path in front. Paths inside the unpack or
// staging folders are already complete and come back unchanged, which lets the same checks run on
// a staged copy as on an original name.
QString UpdateManager::getUpdateFilePath(const QString &file) const
{
    if (file.contains(temporaryUpdatesDirectory()) ||
        file.startsWith(stagingDirectory() + QLatin1Char('/')))
        return file;
    return GlobalFuncs::getPath(GlobalFuncs::PT_Updates) + QLatin1Char('/') + file;
}

QString UpdateManager::getCrcFilePath(const QString &file) const
{
    // Only the last extension is replaced, so the dots of the version survive: "kernel-4.1.2.img"
    // leads to "kernel-4.1.2.crc". A name without a dot simply gets ".crc" appended.
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return getUpdateFilePath((dot < 0 ? file : file.left(dot)) + QStringLiteral(".crc"));
}

QString UpdateManager::stripTagPrefix(const QString &name)
{
    QString result = name;
    if (result.startsWith(tagPrefix()))
        result.remove(tagPrefix());
    return result;
}

// Returns whether an update directory exists, not whether it holds anything; searchUpdates tells
// the two cases apart by looking at m_packages afterwards. Earlier results are dropped first, even
// when no directory is found.
bool UpdateManager::findUpdates()
{
    m_packages.clear();
    // Keyed by package name, so a package present in both directories is offered once. A later
    // insert replaces the earlier one, which gives the second directory precedence.
    QMap<QString, updatePackage> found;
    const QStringList directories {GlobalFuncs::getPath(GlobalFuncs::PT_Updates),
                                   GlobalFuncs::getPath(GlobalFuncs::PT_Updates, true)};
    bool anyDirectory = false;
    for (const QString &directory : directories) {
        const QDir dir(directory);
        if (!dir.exists())
            continue;
        anyDirectory = true;
        const QFileInfoList entries = dir.entryInfoList(
                getNameFilters(), QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                QDir::Type | QDir::Reversed);
        for (const QFileInfo &info : entries) {
            const QString fileName = info.fileName();
            updatePackage package;
            if (info.suffix() == QLatin1String("tar")) {
                package.file = info.absoluteFilePath();
                // The marker in the middle of the name decides between a software archive and a
                // language archive. Software needs a readable version to be offered; language
                // archives carry a fixed "0.0" because their version is not compared.
                if (fileName.contains(QLatin1String("-Software-"))) {
                    package.name = fileName;
                    package.newVersion = getFileVersion(fileName);
                    if (package.newVersion == QLatin1String("0.00"))
                        continue;
                    package.type = updatePackage::TypeSoftware;
                } else {
                    package.newVersion = QStringLiteral("0.0");
                    // This test has to come before the single-language case, which accepts
                    // whatever tar file is left.
                    if (fileName.toLower().endsWith(QLatin1String("languages.tar"))) {
                        package.type = updatePackage::TypeAllLanguages;
                        package.name = tr("AllLanguages");
                    } else {
                        package.type = updatePackage::TypeLanguage;
                        package.name = info.completeBaseName()
                                               .section(QLatin1Char('.'), 0, 0)
                                               .section(QLatin1Char('-'), -1);
                    }
                }
            } else {
                // The part name stands before the first dash: "rootfs-4.1.2.img" gives "rootfs".
                // Images of unknown parts are left out silently here, whereas an unknown image
                // inside a software archive makes checkItem refuse the whole set.
                const QString part = fileName.section(QLatin1Char('-'), 0, 0);
                if (!isKnownPart(part))
                    continue;
                package.name = fileName;
                package.newVersion = getFileVersion(fileName);
                if (package.newVersion == QLatin1String("0.00"))
                    continue;
                package.file = fileName;
                package.type = getUpdateType(part);
                package.currentVersion = getCurrentVersion(package.type);
            }
            found.insert(package.name, package);
        }
    }
    // Walking the types in enumeration order sorts the list by type, and the map's key order sorts
    // by name within a type. A package whose type lies outside this range would not be listed.
    for (int type = updatePackage::TypeNone; type <= updatePackage::TypeDeviceApplication; ++type) {
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (it->type != type)
                continue;
            updatePackage package = *it;
            // The prefix goes only now, after the map has used the full name as its key.
            if (package.name.startsWith(tagPrefix()))
                package.name.remove(tagPrefix());
            m_packages << package;
        }
    }
    return anyDirectory;
}

// True only when at least one package was found. Each failure after the stick question has already
// been shown to the user, so a caller need not report it again.
bool UpdateManager::searchUpdates()
{
    if (!isUsbStickMounted() && !gui()->askInsertUsb())
        return false;
    const auto waiting =
            gui()->showMessage(MC_Waiting, QString::fromLatin1(kContext),
                               QStringLiteral("SearchingForUpdatesOnUsb"), false, false);
    // Lets the waiting message appear before findUpdates blocks this thread with directory reads.
    QCoreApplication::processEvents();
    const bool directoryFound = findUpdates();
    gui()->closeDialog(waiting);
    if (!directoryFound) {
        gui()->showMessage(MC_Error, QString::fromLatin1(kContext),
                           QStringLiteral("NoUpdateDirFoundOnUsb"), false, true);
        return false;
    }
    if (m_packages.isEmpty()) {
        gui()->showMessage(MC_Error, QString::fromLatin1(kContext),
                           QStringLiteral("NoUpdatesFoundOnUsb"), false, true);
        return false;
    }
    return true;
}

// ---- checks ---------------------------------------------------------------------

bool UpdateManager::parseCrcText(const QByteArray &content, quint32 *value)
{
    return parseChecksumText(content, ChecksumTextForm::FirstLine, value);
}

// The computed CRC is handed out as soon as the file was read, so a caller gets it even when the
// CRC file is missing or does not match.
bool UpdateManager::checkCrc(const QString &file, const QString &crcFile, quint32 *computed)
{
    unsigned crc = 0;
    const int read = calcFileCrc32(QFile::encodeName(file).constData(), &crc);
    // A computed value of 0 counts as a failure as well, and so a CRC file that states 0 can never
    // match.
    if (read != 0 || crc == 0) {
        MaintenanceLog::error(kContext, "checkCrc",
                              read == 0 ? QStringLiteral("CRC of %1 is 0").arg(file)
                                        : QStringLiteral("Cannot read %1").arg(file));
        return false;
    }
    if (computed)
        *computed = crc;
    QFile crcText(crcFile);
    if (!crcText.open(QIODevice::ReadOnly) || crcText.size() > MaxCrcFileSize) {
        MaintenanceLog::error(kContext, "checkCrc",
                              QStringLiteral("No usable CRC file %1").arg(crcFile));
        return false;
    }
    // The read carries its own limit and does not depend on the size reported above.
    const QByteArray content = crcText.read(MaxCrcFileSize + 1);
    quint32 expected = 0;
    if (!parseCrcText(content, &expected)) {
        MaintenanceLog::error(kContext, "checkCrc",
                              QStringLiteral("CRC file %1 holds no CRC").arg(crcFile));
        return false;
    }
    if (expected != crc) {
        MaintenanceLog::error(kContext, "checkCrc",
                              QStringLiteral("CRC of %1 is %2, expected %3")
                                      .arg(file)
                                      .arg(crc, 8, 16, QLatin1Char('0'))
                                      .arg(expected, 8, 16, QLatin1Char('0')));
        return false;
    }
    return true;
}

// Logs the exact reason and shows the user a general message, so callers only pass the failure on.
int UpdateManager::checkSignature(const QString &path)
{
    // No key, no install: a build without one refuses every package.
    const PackageSignature::Result result =
            m_signature.isEnabled() ? m_signature.verify(path) : PackageSignature::NoKeyConfigured;
    if (result == PackageSignature::Ok)
        return ResultOk;
    MaintenanceLog::error(kContext, "checkSignature",
                          QStringLiteral("%1: %2").arg(path, PackageSignature::describe(result)));
    gui()->showMessage(MC_Error, QString::fromLatin1(kContext), QStringLiteral("SignatureError"),
                       false, true);
    return ResultCheckFailed;
}

// These patterns decide which archive members reach the disk; the others are skipped by the
// unpack. For software the CRC and signature files are let through too, because checkItem looks
// for the CRC file beside each unpacked image.
QStringList UpdateManager::archivePatterns(int type) const
{
    if (type == updatePackage::TypeLanguage) {
        return {tagPrefix() + QStringLiteral("*.qm"), QStringLiteral("*.utf8"),
                QStringLiteral("*_flag"), QStringLiteral("*_flag.png")};
    }
    if (type == updatePackage::TypeAllLanguages)
        return {tagPrefix() + QStringLiteral("*.tar")};
    return getNameFilters() << QStringLiteral("*.crc") << QStringLiteral("*.sig");
}

// Runs the tests for one item without changing the installed system. Language archives have no CRC
// file and rest on the signature alone; images need the CRC first, then the signature. With
// signatureCovered set, the signature of the enclosing archive stands in for the item's own, but
// the CRC of an image is still compared.
int UpdateManager::checkItem(const WorkItem &item)
{
    const updatePackage &package = item.package;
    if (package.type == updatePackage::TypeLanguage) {
        if (!item.signatureCovered && checkSignature(package.file) != ResultOk)
            return ResultCheckFailed;
        return ResultOk;
    }
    // Reached by an image in a software archive whose name matches no part. In performUpdate this
    // stops the run before the first write.
    if (package.type == updatePackage::TypeNone) {
        MaintenanceLog::error(kContext, "checkItem",
                              QStringLiteral("No known part: %1").arg(package.name));
        return ResultFlashWrite;
    }
    const QString path = getUpdateFilePath(package.file);
    if (!checkCrc(path, getCrcFilePath(package.file))) {
        gui()->showMessage(MC_Error, QString::fromLatin1(kContext), QStringLiteral("CrcError"),
                           false, true);
        return ResultCheckFailed;
    }
    // A configuration file sent by a remote client is no code: it is checked
    // as the configuration store reads it and keeps the device's secrets
    // (the remote server installs it without a signature as well). Every
    // image and package needs one.
    const bool code = package.type != updatePackage::TypeDeviceConfig;
    if (code && !item.signatureCovered && checkSignature(path) != ResultOk)
        return ResultCheckFailed;
    return ResultOk;
}

// ---- execution -------------------------------------------------------------------

int UpdateManager::buildWorkList(const updatePackage &package, QList<WorkItem> *work)
{
    const bool allLanguages = package.type == updatePackage::TypeAllLanguages;
    if (!allLanguages && package.type != updatePackage::TypeSoftware) {
        updatePackage item = package;
        // Other types pass through unstaged; a TypeNone item still lands in the list and is
        // refused by checkItem.
        if (item.type >= updatePackage::TypeBootloader ||
            item.type == updatePackage::TypeLanguage) {
            const int staged = stageImage(&item);
            if (staged != ResultOk)
                return staged;
        }
        work->append(WorkItem {item, false});
        return ResultOk;
    }
    // The archive is copied off the stick whole and unpacked from the copy,
    // so a stick pulled after the check cannot leave half of it unpacked;
    // its own signature covers everything unpacked from it.
    updatePackage archive = package;
    const int staged = stageImage(&archive);
    if (staged != ResultOk)
        return staged;
    if (checkSignature(archive.file) != ResultOk)
        return ResultCheckFailed;

    const QString directory =
            allLanguages ? temporaryLanguagesDirectory() : temporaryUpdatesDirectory();
    // The folder must start empty: the listing below takes in whatever matches and marks it as
    // covered by the archive's signature, so a leftover image would be installed without a check
    // of its own signature.
    removeRecursively(DevicePath::boardPath(directory));
    if (!QDir().mkpath(directory))
        return ResultTempDir;

    // Remains 0 for a set of languages, which is unpacked without a message of its own.
    IMaintenanceGUI::DialogHandle waiting = 0;
    if (!allLanguages) {
        waiting = gui()->showMessage(MC_Waiting, QString::fromLatin1(kContext),
                                     QStringLiteral("ExtractingSoftwarePackage"), false, false);
    }
    const TarArchive::ExtractResult unpacked =
            TarArchive::extractInPool(archive.file, directory, archivePatterns(package.type));
    gui()->closeDialog(waiting);
    // The unpacked members are what is checked and written: the copy of the
    // archive gives its room back to them.
    removeRecursively(DevicePath::boardPath(stagingDirectory()));
    if (!unpacked.ok)
        return ResultUnpack;

    const QDir dir(directory);
    // The CRC and signature files were unpacked as well but must not become work items, hence a
    // narrower filter than the one used for unpacking.
    const QStringList filters =
            allLanguages ? QStringList {tagPrefix() + QStringLiteral("*.tar")} : getNameFilters();
    // Sorting by name fixes the order of installation: appdata, application, bootloader, fonts,
    // kernel, rootfs. The order inside the archive has no influence.
    const QFileInfoList entries =
            dir.entryInfoList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : entries) {
        updatePackage item;
        item.file = directory + QLatin1Char('/') + info.fileName();
        if (allLanguages) {
            // With the prefix "ABC-", "ABC-German.tar" is cut at the first dot and gives "German".
            item.name = info.fileName().section(QLatin1Char('.'), 0, 0).remove(tagPrefix());
            item.newVersion = QStringLiteral("0.00");
            item.type = updatePackage::TypeLanguage;
        } else {
            item.name = info.fileName().section(QLatin1Char('-'), 0, 0);
            item.newVersion = getFileVersion(item.file);
            item.type = getUpdateType(item.name);
        }
        // The flag records that the archive's signature was verified above, so checkItem does not
        // ask for one per member.
        work->append(WorkItem {item, true});
    }
    return ResultOk;
}

namespace {

// A whole copy or none: every read and write checked, and the source's size
// the same before and after (a stick that goes away half way shows up as a
// read error, a short file or a size that cannot be read any more).
bool copyWhole(const QString &from, const QString &to, QString *reason)
{
    // Only a regular file, opened without waiting: a FIFO on the stick is
    // refused at once.
    QFile source;
    QFile target(to);
    // The checks use the opened descriptor, not the path, so the file tested is the file read.
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer.
    const int fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *reason = fd < 0 ? QString::fromLocal8Bit(strerror(errno))
                         : QStringLiteral("not a regular file");
        // QFile owns the descriptor only after a successful open; on the other paths it has to be
        // closed here.
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Size at the moment of opening; both the bytes copied and the size afterwards must equal it.
    const qint64 size = info.st_size;
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *reason = target.errorString();
        return false;
    }
    // Copies in blocks of 65536 bytes: a file of 100000 bytes takes one full block and one of
    // 34464, then a read of 0 ends the loop.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0) {
            *reason = source.errorString();
            break;
        }
        if (got == 0)
            break;
        if (target.write(buffer.constData(), got) != got) {
            *reason = target.errorString();
            break;
        }
        total += got;
    }
    source.close();
    // Writes are buffered, so a full file system may show up only here. The result is kept because
    // it is part of the final test.
    const bool flushed = target.flush();
    target.close();
    const QFileInfo after(from);
    // An empty reason is the sign of success up to here, so the caller has to pass in an empty
    // string. The first error noted is kept and not replaced by the byte count.
    if (reason->isEmpty() &&
        (!flushed || total != size || !after.exists() || after.size() != size)) {
        *reason = QStringLiteral("%1 of %2 bytes read").arg(total).arg(size);
    }
    if (!reason->isEmpty()) {
        QFile::remove(to);
        return false;
    }
    return true;
}

} // namespace

// On success package->file names the copy, and later steps read from there and no longer from the
// stick. Each call that copies empties the staging directory first, so it holds one package at a
// time.
int UpdateManager::stageImage(updatePackage *package)
{
    // Archives are named by their full path, images by their name on the stick.
    const bool archive = QFileInfo(package->file).isAbsolute();
    const QString image = archive ? package->file : getUpdateFilePath(package->file);
    // An image the device itself received (a remote update) already lies in
    // the temporary area, off any stick.
    const QString temporary = GlobalFuncs::getApplicPath(GlobalFuncs::AP_Temp) + QLatin1Char('/');
    // The path in the package stays as it is in this case, and its CRC and signature are looked
    // for beside it.
    if (image.startsWith(temporary))
        return ResultOk;
    const QString directory = stagingDirectory();
    removeRecursively(DevicePath::boardPath(directory));
    if (!QDir().mkpath(directory))
        return ResultTempDir;
    const QString staged = directory + QLatin1Char('/') + QFileInfo(image).fileName();
    // An archive gets no CRC copy: its signature is what gets checked. The empty path makes the
    // loop below pass over this entry.
    const QString crc = archive ? QString() : getCrcFilePath(package->file);
    const QString signature = PackageSignature::signaturePath(image);
    struct Copy
    {
        QString from;
        QString to;
        bool needed;
    };
    // The targets are derived from the staged name with the same functions the checks use, so
    // checkCrc and checkSignature find the companions beside the copy.
    const Copy copies[] = {
            {image, staged, true},
            // A missing CRC file fails the CRC test of the copy, as it would
            // have on the stick.
            {crc, getCrcFilePath(staged), false},
            {signature, PackageSignature::signaturePath(staged), false},
    };
    for (const Copy &copy : copies) {
        if (!copy.needed && (copy.from.isEmpty() || !QFileInfo::exists(copy.from)))
            continue;
        // A CRC or signature file that is no regular file is not read: the
        // checks of the copy then refuse the package.
        if (!copy.needed && !QFileInfo(copy.from).isFile()) {
            MaintenanceLog::error(kContext, "performUpdate",
                                  QStringLiteral("%1 is no regular file, not read").arg(copy.from));
            continue;
        }
        QString reason;
        if (!copyWhole(copy.from, copy.to, &reason)) {
            MaintenanceLog::error(kContext, "performUpdate",
                                  QStringLiteral("Update file %1 could not be read whole, "
                                                 "nothing written: %2")
                                          .arg(copy.from, reason));
            // The image may already be there when a companion fails, so the whole directory goes
            // and no partial set remains.
            removeRecursively(DevicePath::boardPath(directory));
            return ResultStaging;
        }
    }
    package->file = staged;
    return ResultOk;
}

// Runs a whole update including dialogs, clean-up and reboot, and returns 0 or -1; the detailed
// code goes out through updateFinished and showResult. The clean-up at the end runs on failure as
// well.
int UpdateManager::performUpdate(updatePackage package)
{
    int code = ResultOk;
    bool rebootNeeded = false;
    bool fontsWritable = false;
    IMaintenanceGUI::DialogHandle progress = 0;

    QList<WorkItem> work;
    code = buildWorkList(package, &work);
    // The whole list is checked before the first write: a refused set leaves
    // the installed system as it was.
    for (int i = 0; code == ResultOk && i < work.size(); ++i)
        code = checkItem(work.at(i));

    if (code == ResultOk) {
        const QString text = tr("WritingUpdateToFlash") + QLatin1Char('\n') + tr("TakeAWhile");
        progress = gui()->showProgress(text, 0, work.size(), 1, 0);
        for (const WorkItem &item : qAsConst(work)) {
            const updatePackage &p = item.package;
            QString step;
            if (p.type == updatePackage::TypeLanguage) {
                // The last occurrence of the prefix counts, because the folder can contain it too:
                // ".../ABC-languages/ABC-German.tar" gives "German.tar", and cutting at ".tar"
                // leaves "German".
                const QString language =
                        p.file.section(tagPrefix(), -1).section(QStringLiteral(".tar"), 0, 0);
                step = tr("UpdatingLanguage").arg(language);
            } else {
                step = tr("Updating") + QLatin1Char(' ') + p.name;
            }
            gui()->setProgressText(progress,
                                   text + QLatin1Char(' ') + step + QStringLiteral("..."));
            // The window system shows a new window only from the loop (this
            // turn was here before); then the window, resized by its new
            // text, is laid out and painted whole at once, so that it does
            // not stand half-drawn while the step holds the screen's thread.
            QCoreApplication::processEvents();
            gui()->paintNow(progress);

            // Done once, before the first language, and kept open for the following ones. If the
            // remount fails the flag stays false, so reloadLanguages is not run for a partition
            // that was never opened.
            if (p.type == updatePackage::TypeLanguage && !fontsWritable) {
                if (m_capabilities.remountPartitions &&
                    !remountFonts(QStringLiteral("remount,rw"))) {
                    code = ResultMount;
                    break;
                }
                fontsWritable = true;
            }
            // The items passed checkItem before the loop, so the check is not repeated. A failure
            // here ends the loop, but parts already written stay written and rebootNeeded keeps
            // their reboot.
            code = installPackage(p, true);
            if (code != ResultOk)
                break;
            gui()->incrementProgress(progress);
            if (needsReboot(p.type))
                rebootNeeded = true;
        }
    }

    // Runs after a failed item too, since the partition must not stay writable and languages
    // installed before the failure should be loaded.
    if (fontsWritable)
        code = reloadLanguages(code);

    removeRecursively(DevicePath::boardPath(temporaryLanguagesDirectory()));
    removeRecursively(DevicePath::boardPath(temporaryUpdatesDirectory()));
    removeRecursively(DevicePath::boardPath(stagingDirectory()));
    gui()->closeDialog(progress);
    emit updateFinished(code);
    QCoreApplication::processEvents();
    showResult(code);
    // This does not depend on the result code: one image written before a later failure is enough
    // to need a restart. When the reboot is switched off or held back, it is only noted.
    if (rebootNeeded && (!m_capabilities.rebootAfterUpdate || rebootHeld())) {
        // Installed, but the device runs on the parts it had until it starts again.
        noteInstallAwaitingReboot(QStringLiteral("The update of %1").arg(package.name));
    } else if (rebootNeeded) {
        gui()->showMessage(MC_Waiting, QString::fromLatin1(kContext),
                           QStringLiteral("StandbyWhileRebooting"), false, false);
        QCoreApplication::processEvents();
        rebootSystem(true, QStringLiteral("an update that needs it"));
    }
    return code == ResultOk ? 0 : -1;
}

// Takes the code of the installation and returns it unchanged, unless the fonts partition cannot
// be brought back, which yields ResultMount in its place.
int UpdateManager::reloadLanguages(int code)
{
    syncFileSystems();
    const QString language = currentLanguage();
    if (m_languages) {
        m_languages->removeTranslator();
    }
    // Translators and fonts are released before the unmount, because files still in use on the
    // partition would make umount fail as busy.
    unloadLogTranslator();
    if (m_languages)
        m_languages->removeFonts();
    if (m_capabilities.remountPartitions) {
        syncFileSystems();
        const bool unmounted =
                executeCommand(QStringLiteral("umount"), {LanguageManager::fontsDirectory()});
        if (!unmounted || !remountFonts(QStringLiteral("ro"))) {
            MaintenanceLog::error(kContext, "performUpdate",
                                  QStringLiteral("Fonts partition not mounted read-only again"));
            code = ResultMount;
        }
        syncFileSystems();
    }
    // Only now is the partition mounted again, so fonts and translations can be read. The rescan
    // comes before the language change so that newly installed languages are known.
    if (m_languages)
        m_languages->loadDefaultFont();
    loadLogTranslator();
    if (m_languages) {
        m_languages->rescanLanguages();
        m_languages->changeLanguage(language);
    }
    return code;
}

// Installs one package without progress, result message, updateFinished or reboot; these are left
// to the caller. Passing false makes installPackage run the checks itself.
int UpdateManager::doUpdate(const updatePackage &package)
{
    // As in a whole update: an image or a language archive is copied off the
    // stick first, then checked and installed from the copy, so a stick pulled
    // half way cannot leave half of it written.
    updatePackage item = package;
    int code = ResultOk;
    if (item.type >= updatePackage::TypeBootloader || item.type == updatePackage::TypeLanguage)
        code = stageImage(&item);
    if (code == ResultOk)
        code = installPackage(item, false);
    removeRecursively(DevicePath::boardPath(stagingDirectory()));
    return code;
}

// Expects an archive that has been checked already, and a fonts partition that can be written.
int UpdateManager::installLanguage(const updatePackage &package)
{
    SystemInfo *info = systemInfo();
    const int usage =
            info ? info->getDiskUsage(QString::fromLatin1(LanguageManager::FontsDirectory)) : -1;
    // Without system information the usage is -1 and the test lets the update go on; the unpack
    // still measures the free space itself.
    if (usage > MaxFontsUsagePercent) {
        gui()->showMessage(MC_Error, QString::fromLatin1(kContext),
                           QStringLiteral("NotEnoughMemoryForLanguageUpdate"), false, true);
        return ResultNoRoom;
    }
    QString directory = LanguageManager::languageDirectory();
    // Cuts the last character without looking, so languageDirectory() has to end in a slash here.
    directory.chop(1);
    if (!isDirectory(directory) && !QDir().mkpath(directory))
        return ResultLanguageDir;
    // A damaged translation must never replace an installed one: the
    // translator trusts its offsets, and the next start would load it.
    const TarArchive::ExtractResult unpacked = TarArchive::extractInPool(
            package.file, directory, archivePatterns(updatePackage::TypeLanguage), -1,
            [](const QString &name, const QString &file, QString *reason) {
                // Only .qm files are examined; character lists and flag pictures pass. One
                // unusable translation refuses the archive whole, and the installed files stay as
                // they are.
                return !name.endsWith(QLatin1String(".qm")) ||
                       LanguageManager::isUsableTranslationFile(file, reason);
            });
    return unpacked.ok ? ResultOk : ResultUnpack;
}

// Handles one item for both performUpdate and doUpdate; checked tells whether checkItem has
// already accepted it. For images the order is downgrade question, check, preparation of the
// partition, write, and restoring what was shut down.
int UpdateManager::installPackage(const updatePackage &package, bool checked)
{
    // Read at the start because the fonts branch needs it to load the same language again after
    // the write.
    const QString language = currentLanguage();
    if (package.type == updatePackage::TypeLanguage) {
        if (!checked && checkItem(WorkItem {package, false}) != ResultOk)
            return ResultCheckFailed;
        return installLanguage(package);
    }

    const QString current = getCurrentVersion(package.type);
    MaintenanceLog::debug(kContext, "doUpdate",
                          QStringLiteral("Updating %1, current version = %2, new version = %3")
                                  .arg(package.name, current, package.newVersion));
    // An equal version is installed without a question. For example 4.1.2 over 4.2.0 asks, since 1
    // is less than 2 in the second part.
    if (compareVersions(package.newVersion, current) < 0) {
        const IMaintenanceGUI::Answer answer =
                gui()->ask(MC_Warning,
                           TransObject(QString::fromLatin1(kContext),
                                       QStringLiteral("DowngradeToOlderVersion"), {package.name}),
                           false, true);
        // No answer: messages are suppressed while a remote client is in
        // control, and the client asked for this package.
        if (answer == IMaintenanceGUI::Answer::Rejected)
            return ResultRejected;
    }
    if (!checked) {
        const int result = checkItem(WorkItem {package, false});
        if (result != ResultOk)
            return result;
    }

    // A variable of its own, because writeImage takes the type by reference; the tests after the
    // write read it again.
    int type = package.type;
    if (type == updatePackage::TypeAppdata) {
        // The configuration lives on the partition about to be rewritten: no
        // backup on the stick, no write.
        const bool connected =
                isSignalConnected(QMetaMethod::fromSignal(&UpdateManager::exportConfigFile));
        if (!connected || emit exportConfigFile(QStringLiteral("backup"), true) != 0) {
            MaintenanceLog::error(kContext, "doUpdate",
                                  QStringLiteral("Configuration backup failed, %1 not written")
                                          .arg(package.name));
            return ResultShutdown;
        }
        // The backup carries masks: the secrets come back from the device's
        // own store, which the flash does not touch.
        auto *store = dynamic_cast<ConfigAccessXML *>(getConfig());
        // The order matters: backup and secrets need the running configuration, so both come
        // before m_shutdown. A configuration of another class has no secrets file to save and
        // passes.
        if (store && !store->saveSecretsFile()) {
            MaintenanceLog::error(kContext, "doUpdate",
                                  QStringLiteral("The device's secrets cannot be kept, %1 not "
                                                 "written")
                                          .arg(package.name));
            return ResultShutdown;
        }
        // Comes last before the write, so that an earlier refusal leaves the program fully
        // running. An empty function refuses the write as well.
        if (!m_shutdown || !m_shutdown())
            return ResultShutdown;
    }
    // The translations come from the partition this image overwrites, so they must not be in use
    // during the write.
    if (type == updatePackage::TypeFonts) {
        if (m_languages)
            m_languages->removeTranslator();
        unloadLogTranslator();
    }

    int code = writeImage(getUpdateFilePath(package.file), type);

    // Done whether the write succeeded or not, so the interface has its texts again in either
    // case.
    if (type == updatePackage::TypeFonts) {
        loadLogTranslator();
        if (m_languages)
            m_languages->changeLanguage(language);
    }
    if (type == updatePackage::TypeAppdata && code == ResultOk) {
        if (m_capabilities.remountPartitions) {
            const QString mountPoint =
                    DevicePath::devicePath(QString::fromLatin1(AppdataMountPoint));
            // Mounting afresh makes the system read the new contents instead of what it held of
            // the old ones. The mount is tried even if the unmount failed, and either failure
            // gives ResultMount.
            const bool unmounted = executeCommand(QStringLiteral("umount"), {mountPoint});
            const bool mounted = executeCommand(QStringLiteral("mount"), {mountPoint});
            if (!unmounted || !mounted)
                code = ResultMount;
        }
        // A freshly written partition may lack directories the program needs, so they are created
        // and two of them tested before the update counts as complete.
        GlobalFuncs::ensureDirectories();
        if (!isDirectory(GlobalFuncs::getPath(GlobalFuncs::PT_Config)) ||
            !isDirectory(DevicePath::devicePath(QStringLiteral("/USB"))))
            code = ResultDirectories;
    }
    const QString line =
            QStringLiteral("Update of %1 from version %2 to version %3 %4!")
                    .arg(package.name, current, package.newVersion,
                         code == ResultOk ? QStringLiteral("completed") : QStringLiteral("failed"));
    if (code == ResultOk)
        MaintenanceLog::info(kContext, "doUpdate", line);
    else
        MaintenanceLog::error(kContext, "doUpdate", line);
    return code;
}

// Writes the image to the partition that belongs to the type. For a bootloader it also carries
// four settings of the device across the write.
int UpdateManager::writeToFlash(const QString &path, int &type)
{
    SystemInfo *info = systemInfo();
    const QString device = info ? info->getMtdDevice(type) : QString();
    // Also covers missing system information, since the device name is then empty. Past this point
    // info is not null.
    if (device.isEmpty()) {
        MaintenanceLog::error(kContext, "writeToFlash",
                              QStringLiteral("No flash partition for type %1").arg(type));
        return ResultFlashWrite;
    }
    const bool bootloader = type == updatePackage::TypeBootloader;
    QString ethaddr;
    QString rotate;
    QString serial;
    bool stealth = false;
    // Must be read before flashcp runs, as the write can replace the stored values and they could
    // not be recovered afterwards.
    if (bootloader) {
        ethaddr = info->getUBootEnv(QStringLiteral("ethaddr"));
        rotate = info->getUBootEnv(QStringLiteral("rotate"));
        serial = info->getSerialNumber();
        stealth = info->isStealthBoot();
    }
    if (!executeCommand(QStringLiteral("flashcp"),
                        {QStringLiteral("-v"), path, DevicePath::devicePath(device)})) {
        MaintenanceLog::error(kContext, "writeToFlash",
                              QStringLiteral("Writing %1 to %2 failed").arg(path, device));
        return ResultFlashWrite;
    }
    if (bootloader) {
        // A hardware address in the usual form has six pairs of digits and five colons, 12 + 5 =
        // 17 characters. Any other length is taken as unusable and not written back.
        if (ethaddr.size() == 17 && !info->setUBootEnv(QStringLiteral("ethaddr"), ethaddr))
            return ResultBootEnv;
        // "?" stands for an unknown serial number and must not be stored as a real one. A failed
        // restore gives ResultBootEnv although the new image is already in flash.
        if (serial != QLatin1String("?") && !info->setSerialNumber(serial))
            return ResultBootEnv;
        if (!info->setUBootEnv(QStringLiteral("rotate"), rotate))
            return ResultBootEnv;
        if (!info->setStealthBoot(stealth))
            return ResultBootEnv;
    }
    // Reached only when the image and any bootloader settings were written, so a failed write does
    // not touch the recorded version.
    info->resetVersion(type);
    return ResultOk;
}

// Serves two cases: "remount,rw" changes the existing mount, while "ro" makes a new one after
// reloadLanguages has unmounted the partition. Pending writes are flushed before either.
bool UpdateManager::remountFonts(const QString &options)
{
    syncFileSystems();
    return executeCommand(QStringLiteral("mount"),
                          {QStringLiteral("-o"),
                           QStringLiteral("noatime,errors=continue,%1").arg(options),
                           DevicePath::devicePath(QString::fromLatin1(FontsBlockDevice)),
                           LanguageManager::fontsDirectory()});
}

// The host update is ended before a message is shown, for success and failure alike.
void UpdateManager::showResult(int code)
{
    finishHostUpdate();
    if (code == ResultOk) {
        gui()->showMessage(MC_Message, QString::fromLatin1(kContext),
                           QStringLiteral("UpdateSuccessful"), false, true);
        return;
    }
    // The code is shown as two hexadecimal digits, padded with a zero: 5 becomes " (0x05)" and 18
    // becomes " (0x12)".
    const QString argument = QStringLiteral(" (0x%1)").arg(code, 2, 16, QLatin1Char('0'));
    gui()->showMessage(MC_Fatal,
                       QList<TransObject> {TransObject(QString::fromLatin1(kContext),
                                                       QStringLiteral("UpdateFailed"), {argument})},
                       false, true);
}
