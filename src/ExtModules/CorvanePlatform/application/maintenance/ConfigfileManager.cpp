#include "ConfigfileManager.h"

#include "AtomicFile.h"
#include "ConfigAccessXML.h"
#include "ConfigKeyXML.h"
#include "ConfigSettings.h"
#include "DataModelBase.h"
#include "DevicePath.h"
#include "DeviceSecrets.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "IMaintenanceGUI.h"
#include "LoggingCtrl.h"
#include "MaintenanceLog.h"
#include "OutsideXml.h"
#include "SecretConfigValues.h"
#include "SystemHelpers.h"
#include "UsbStick.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <mutex>

namespace {

const char *const kContext = "ConfigfileManager";
const char *const kSuffix = ".cfg.xml";

bool replaceFile(const QString &target, const QByteArray &content)
{
    return AtomicFile::write(target, content) == AtomicFile::Result::Ok;
}

// Every value as the store reads it back; the first that does not, with its
// path, in problem.
bool checkValues(const QDomElement &parent, const QString &path, QString *problem)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString own = path + QLatin1Char('/') + e.attribute(QStringLiteral("name"));
        if (e.tagName() == QLatin1String("value")) {
            QString why;
            if (!ConfigKeyXML::checkStoredValue(e, &why)) {
                *problem = QStringLiteral("value %1: %2").arg(own, why);
                return false;
            }
        } else if (!checkValues(e, own, problem)) {
            return false;
        }
    }
    return true;
}

// The values only the device sets: its store, or the live file's when there
// is no readable store.
DeviceSecrets::Values deviceSecrets(const QByteArray &liveContent)
{
    DeviceSecrets::Values own;
    if (DeviceSecrets::readFile(&own) == DeviceSecrets::FileState::Read)
        return own;
    QDomDocument live;
    if (live.setContent(liveContent, false))
        return DeviceSecrets::collect(live.documentElement());
    return DeviceSecrets::Values();
}

// The bounds of a configuration file from outside: those the store reads
// back (nesting below ConfigKeyXML::kMaxDepth and a handful of attributes per
// element), within the import size.
OutsideXmlBounds importBounds(qint64 maxBytes)
{
    OutsideXmlBounds bounds;
    bounds.maxBytes = maxBytes;
    bounds.maxDepth = ConfigKeyXML::kMaxDepth;
    bounds.maxAttributes = 64;
    bounds.maxElements = maxBytes;
    return bounds;
}

// The DOM parse, only after the bounded pre-pass has passed the content.
bool parse(const QByteArray &content, qint64 maxBytes, QDomDocument *document,
           QString *reason = nullptr)
{
    const OutsideXmlProblem problem = checkOutsideXml(content, importBounds(maxBytes));
    if (!problem.ok()) {
        if (reason) {
            *reason = QStringLiteral("%1 (line %2, column %3)")
                              .arg(problem.reason)
                              .arg(problem.line)
                              .arg(problem.column);
        }
        return false;
    }
    return document->setContent(content, false);
}

// The names of the settings at the store paths, for messages.
QString settingNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << path.section(QLatin1Char('/'), -1);
    return names.join(QStringLiteral(", "));
}

// Remote access settings are set at the panel only: an installed file that
// held others (the owner's, when an earlier version flashed the partition
// they were kept on) leaves them as the device has them, which the service
// log records.
void reportAccessKept(const QStringList &kept)
{
    if (kept.isEmpty())
        return;
    const QString text = QStringLiteral("The installed configuration held other remote access "
                                        "settings (%1); not taken, the device keeps its own")
                                 .arg(settingNames(kept));
    MaintenanceLog::warning(kContext, "installConfiguration", text);
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(text.toUtf8().constData());
}

// What the device would run on once the file is installed: it must read at
// least one setting from the file, every setting of the file as its own
// type, and the file must not set back a setting that the live
// configuration holds at a value of its own (the file may be a fragment, or
// one of another device). Files the device itself wrote (exports, the backup
// of an update) hold every setting it holds.
bool checkSettings(const QDomElement &root, const QDomElement &live, QString *problem)
{
    const ConfigSettings::FileCheck check = ConfigSettings::checkFile(root, live);
    if (!check.wrongType.isEmpty()) {
        *problem = QStringLiteral("settings the device cannot read: %1")
                           .arg(check.wrongType.join(QStringLiteral("; ")));
        return false;
    }
    if (check.read.isEmpty()) {
        *problem = QStringLiteral("no setting that the device reads");
        return false;
    }
    if (!check.lacking.isEmpty()) {
        *problem = QStringLiteral("it lacks settings the device holds, which it would set back "
                                  "to their defaults: %1")
                           .arg(check.lacking.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool hasNamedKey(const QDomElement &root)
{
    for (QDomElement e = root.firstChildElement(QStringLiteral("key")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("key"))) {
        if (!e.attribute(QStringLiteral("name")).isEmpty())
            return true;
    }
    return false;
}

} // namespace

ConfigfileManager::ConfigfileManager(QObject *parent)
    : QObject(parent)
    , m_expectedName(QCoreApplication::applicationName().toUpper())
{ }

ConfigfileManager::~ConfigfileManager()
{
    m_restore.waitForFinished();
}

IMaintenanceGUI *ConfigfileManager::gui() const
{
    return maintenanceGUI(m_gui);
}

QString ConfigfileManager::liveFilePath()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Config) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QString::fromLatin1(kSuffix);
}

QString ConfigfileManager::backupFilePath()
{
    return liveFilePath() + QStringLiteral(".backup");
}

QString ConfigfileManager::stickDirectory()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Updates);
}

int ConfigfileManager::searchConfigFiles(QStringList &names, const QString &filter)
{
    if (!isUsbStickMounted() && !gui()->askInsertUsb())
        return -1;
    const QDir dir(stickDirectory());
    if (!dir.exists()) {
        gui()->showMessage(MC_Error, QStringLiteral("UpdateManager"),
                           QStringLiteral("NoUpdateDirFoundOnUsb"), false, true);
        return -1;
    }
    const auto waiting =
            gui()->showMessage(MC_Waiting, QString::fromLatin1(kContext),
                               QStringLiteral("SearchingForConfigOnUsb"), false, false);
    const QString pattern =
            (filter.isEmpty() ? QStringLiteral("*") : filter) + QString::fromLatin1(kSuffix);
    const QStringList files = dir.entryList(QStringList {pattern},
                                            QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files)
        names << file.split(QString::fromLatin1(kSuffix), Qt::KeepEmptyParts).first();
    gui()->closeDialog(waiting);
    if (!names.isEmpty())
        return 0;
    gui()->showMessage(MC_Error, QString::fromLatin1(kContext), QStringLiteral("NoConfigToImport"),
                       false, true);
    return -1;
}

void ConfigfileManager::report(int category, const char *key, bool serviceLog)
{
    gui()->showMessage(category, QString::fromLatin1(kContext), QString::fromLatin1(key), false,
                       true);
    if (serviceLog)
        MaintenanceLog::serviceKey(kContext, key);
}

bool ConfigfileManager::writeMaskedCopy(const QString &target)
{
    const QString live = liveFilePath();
    // Read as the store reads it: a FIFO in its place must not hold the
    // export (or the update that waits for its backup).
    QByteArray content;
    QString why;
    if (!readOutsideFile(live, MaxImportSize * 8, &content, &why, OutsideLinks::Refuse)) {
        MaintenanceLog::error(kContext, "copyConfigToDir",
                              QStringLiteral("No live configuration %1: %2").arg(live, why));
        return false;
    }
    QByteArray masked;
    if (!SecretConfigValues::maskSecrets(content, &masked)) {
        MaintenanceLog::error(
                kContext, "copyConfigToDir",
                QStringLiteral("Live configuration %1 is no XML, not copied").arg(live));
        return false;
    }
    // Written beside the target and on the medium before it takes the
    // target's name: a stick pulled half way leaves the earlier copy of that
    // name (the backup an update relies on) as it was, and no part of a file.
    if (!replaceFile(target, masked)) {
        MaintenanceLog::error(kContext, "copyConfigToDir",
                              QStringLiteral("Copy to %1 failed").arg(target));
        return false;
    }
    return true;
}

int ConfigfileManager::copyConfigToDir(const QString &suffix)
{
    int result = 0;
    // The backup goes where the start after the update looks for it,
    // whatever the system is called by then.
    const QString directory = suffix == QLatin1String("backup")
                                      ? GlobalFuncs::configBackupDirectory()
                                      : stickDirectory();
    if (!QFileInfo(directory).isDir() && !QDir::root().mkpath(directory))
        result = -1;
    // The secrets stay on the device: the copy carries their masks.
    const QString target = directory + QLatin1Char('/') + QCoreApplication::applicationName() +
                           QLatin1Char('_') + suffix + QString::fromLatin1(kSuffix);
    if (!writeMaskedCopy(target))
        result = -1;
    else if (suffix == QLatin1String("backup"))
        GlobalFuncs::clearConfigBackupMark(); // a new backup, for the next start to restore
    syncFileSystems();
    return result;
}

int ConfigfileManager::exportConfigFile(const QString &suffix, bool silent)
{
    if (!isUsbStickMounted() && !gui()->askInsertUsb())
        return -1;
    IMaintenanceGUI::DialogHandle waiting = 0;
    if (!silent) {
        waiting = gui()->showMessage(MC_Waiting, QString::fromLatin1(kContext),
                                     QStringLiteral("ExportingConfigToUsb"), false, false);
    }
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QString used = suffix.isNull() ? QDateTime::currentDateTime().toString(
                                                   QStringLiteral("yyyy'_'MM'_'dd'_'hh'_'mm'_'ss"))
                                         : suffix;
    const int result = copyConfigToDir(used);
    if (stopwatch.elapsed() < MinimumWaitingMs)
        waitMs(MinimumWaitingMs);
    gui()->closeDialog(waiting);
    if (result == 0) {
        if (silent)
            MaintenanceLog::serviceKey(kContext, "ConfigSuccessfullyExported");
        else
            report(MC_Message, "ConfigSuccessfullyExported", true);
    } else if (!silent) {
        report(MC_Error, "ConfigExportFailed", false);
    }
    return result;
}

bool ConfigfileManager::isValidConfig(const QDomDocument &document) const
{
    const QDomElement root = document.documentElement();
    const QDomNode first = root.firstChild();
    if (first.isNull() || !first.isElement())
        return false;
    const QDomElement key = first.toElement();
    return key.tagName() == QLatin1String("key") && key.hasAttribute(QStringLiteral("name")) &&
           key.attribute(QStringLiteral("name")) == m_expectedName;
}

bool ConfigfileManager::isPlainConfigName(const QString &name)
{
    if (!name.endsWith(QString::fromLatin1(kSuffix)) || name.size() <= int(qstrlen(kSuffix)))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool ConfigfileManager::validateImportFile(const QString &path, QString *reason) const
{
    QString dummy;
    QString &why = reason ? *reason : dummy;
    QByteArray content;
    if (!readImportFile(path, &content, &why))
        return false;
    return validateImportContent(content, reason);
}

bool ConfigfileManager::readImportFile(const QString &path, QByteArray *content, QString *reason)
{
    QString dummy;
    QString &why = reason ? *reason : dummy;
    if (QFileInfo(path).isSymLink()) {
        why = QStringLiteral("no regular file");
        return false;
    }
    return readOutsideFile(path, MaxImportSize, content, &why);
}

bool ConfigfileManager::validateImportContent(const QByteArray &content, QString *reason) const
{
    QString dummy;
    QString &why = reason ? *reason : dummy;
    QDomDocument candidate;
    QString problem;
    if (!parse(content, MaxImportSize, &candidate, &problem)) {
        why = problem.isEmpty() ? QStringLiteral("not well-formed XML")
                                : QStringLiteral("not well-formed XML: ") + problem;
        return false;
    }

    // The live file decides what this device's configuration looks like.
    QDomDocument live;
    bool haveLive = false;
    QByteArray liveContent;
    if (readOutsideFile(liveFilePath(), MaxImportSize * 8, &liveContent, nullptr))
        haveLive = parse(liveContent, MaxImportSize * 8, &live);
    QString rootName = QStringLiteral("config");
    if (haveLive) {
        rootName = live.documentElement().tagName();
    } else if (IConfigBase *config = getConfig()) {
        if (config->isLoaded() && config->document())
            rootName = config->document()->documentElement().tagName();
    }
    const QDomElement root = candidate.documentElement();
    if (root.tagName() != rootName) {
        why = QStringLiteral("root element \"%1\" instead of \"%2\"").arg(root.tagName(), rootName);
        return false;
    }
    if (!hasNamedKey(root)) {
        why = QStringLiteral("no named key below the root");
        return false;
    }
    if (haveLive && isValidConfig(live) && !isValidConfig(candidate)) {
        why = QStringLiteral("not a configuration of %1").arg(m_expectedName);
        return false;
    }
    // A value the store cannot read back would fail every later typed read
    // of its key: the whole file is refused.
    if (!checkValues(root, QString(), &why))
        return false;
    return checkSettings(root, haveLive ? live.documentElement() : QDomElement(), &why);
}

ConfigfileManager::InstallResult ConfigfileManager::installConfiguration(
        const QByteArray &content, QString *reason, QStringList *accessKept) const
{
    QString dummy;
    QString &why = reason ? *reason : dummy;
    if (accessKept)
        accessKept->clear();
    if (!validateImportContent(content, &why))
        return InstallRefused;
    // Without a registered store (tools, some tests) the file is installed
    // for the next start to load.
    IConfigBase *config = getConfig();
    // No save from another thread may write the old document back between
    // the write and the reload.
    std::unique_lock<std::recursive_mutex> lock;
    if (auto *xml = dynamic_cast<ConfigAccessXML *>(config))
        lock = xml->lockDocument();

    const QString live = liveFilePath();
    QByteArray previous;
    const bool hadPrevious =
            readOutsideFile(live, MaxImportSize * 8, &previous, nullptr, OutsideLinks::Refuse);
    // The configuration the device ran on stays beside the new one, under
    // the name the store starts from when the live file is missing or
    // cannot be taken; the backup of the install before is given back when
    // this one fails.
    const QString backup = backupFilePath();
    QByteArray earlierBackup;
    const bool hadEarlierBackup = readOutsideFile(backup, MaxImportSize * 8, &earlierBackup,
                                                  nullptr, OutsideLinks::Refuse);
    const auto restoreEarlierBackup = [&]() {
        if (!hadPrevious)
            return;
        if (hadEarlierBackup)
            replaceFile(backup, earlierBackup);
        else
            QFile::remove(backup);
    };
    if (hadPrevious && !replaceFile(backup, previous)) {
        why = QStringLiteral("cannot keep the previous configuration as %1").arg(backup);
        MaintenanceLog::error(kContext, "installConfiguration",
                              QStringLiteral("Cannot write %1; nothing installed").arg(backup));
        return InstallFailed;
    }

    // Whatever the file says about the secrets and the access settings
    // (masks, none, other ones), the device keeps its own; its store goes
    // first, so that the load below takes them (and a lost key stays known).
    DeviceSecrets::Values own = deviceSecrets(previous);
    bool foreign = false;
    QStringList kept;
    const QByteArray installed =
            SecretConfigValues::keepDeviceSecrets(content, &own, &foreign, &kept);
    if (foreign)
        MaintenanceLog::warning(kContext, "installConfiguration",
                                QStringLiteral("The configuration brings secrets of its own; the "
                                               "device keeps its control key and passwords"));
    DeviceSecrets::Values copy;
    const DeviceSecrets::FileState copyState = DeviceSecrets::readFile(&copy);
    const bool writeCopy =
            copyState == DeviceSecrets::FileState::Read
                    ? copy != own
                    : copyState == DeviceSecrets::FileState::Unreadable || !own.isEmpty();
    if (writeCopy && !DeviceSecrets::writeFile(own)) {
        MaintenanceLog::error(
                kContext, "installConfiguration",
                QStringLiteral("Cannot write the secrets file %1").arg(DeviceSecrets::filePath()));
    }

    // Written beside the live file, synced and renamed over it: a power cut
    // leaves the old or the new configuration, never none.
    if (!QFileInfo(GlobalFuncs::getPath(GlobalFuncs::PT_Config)).isDir() ||
        !replaceFile(live, installed)) {
        why = QStringLiteral("cannot write %1").arg(live);
        MaintenanceLog::error(kContext, "installConfiguration",
                              QStringLiteral("Cannot write %1").arg(live));
        restoreEarlierBackup();
        return InstallFailed;
    }
    if (!config || config->load()) {
        if (!config || config->save() == IConfigBase::RC_Ok) {
            if (hadPrevious)
                MaintenanceLog::info(
                        kContext, "installConfiguration",
                        QStringLiteral("Previous configuration kept as %1").arg(backup));
            reportAccessKept(kept);
            if (accessKept)
                *accessKept = kept;
            // Loaded by the store; the components read it at their start.
            noteInstallAwaitingReboot(QStringLiteral("A configuration install"));
            return Installed;
        }
        return InstallFailed;
    }

    why = QStringLiteral("reload failed");
    MaintenanceLog::error(kContext, "installConfiguration",
                          QStringLiteral("Reload of the installed configuration failed"));
    if (hadPrevious && replaceFile(live, previous)) {
        config->load();
        restoreEarlierBackup();
    } else if (!hadPrevious) {
        QFile::remove(live);
    }
    return InstallFailed;
}

namespace {

// The source's removal from the stick, as the log names it.
QString takeFromStick(const QString &source)
{
    const bool removed = QFile::remove(source) || !QFileInfo::exists(source);
    syncFileSystems();
    return removed ? QStringLiteral("taken from the USB stick")
                   : QStringLiteral("it could not be removed from the USB stick");
}

} // namespace

ConfigfileManager::ImportOutcome ConfigfileManager::readAndInstall(const QString &name,
                                                                   bool removeAfter,
                                                                   bool onlyOnce) const
{
    ImportOutcome outcome;
    const QString backup = name == GlobalFuncs::configBackupFileName()
                                   ? GlobalFuncs::findConfigBackup()
                                   : QString();
    outcome.source = backup.isEmpty() ? stickDirectory() + QLatin1Char('/') + name : backup;
    // Read once and checked as read: the file on the stick may change
    // between a check and a second read.
    QByteArray content;
    if (!isPlainConfigName(name)) {
        outcome.reason = QStringLiteral("no plain configuration file name");
        return outcome;
    }
    if (!readImportFile(outcome.source, &content, &outcome.reason))
        return outcome;
    const QString shown = DevicePath::boardText(outcome.source);
    if (onlyOnce && !backup.isEmpty() && GlobalFuncs::isConfigBackupTaken(content)) {
        // Installed at an earlier start whose reboot did not come (the
        // restore's question was still open, say): installed again it would
        // take the place of the configuration from before the restore as
        // the device's backup.
        outcome.takenBefore = true;
        QString text = QStringLiteral("Configuration backup %1 on the USB stick was restored at "
                                      "an earlier start; not installed again")
                               .arg(shown);
        if (removeAfter)
            text += QStringLiteral("; ") + takeFromStick(outcome.source);
        MaintenanceLog::warning(kContext, "restoreBackup", text);
        if (LoggingCtrl *ctrl = getLoggingCtrl())
            ctrl->logService(text.toUtf8().constData());
        return outcome;
    }
    outcome.installed = installConfiguration(content, &outcome.reason, &outcome.accessKept);
    if (outcome.installed != Installed)
        return outcome;
    // Taken as soon as it is installed, before any question and any reboot:
    // whatever comes first (a restart, a power cut), no start installs it
    // again.
    QString text = QStringLiteral("Configuration %1 installed").arg(shown);
    if (!backup.isEmpty()) {
        text = QStringLiteral("Configuration backup %1 restored").arg(shown);
        if (GlobalFuncs::markConfigBackupTaken(content))
            text += QStringLiteral(" and marked taken");
        else
            text += QStringLiteral("; its mark %1 could not be written")
                            .arg(DevicePath::boardText(GlobalFuncs::configBackupMarkPath()));
    }
    if (removeAfter)
        text += QStringLiteral("; ") + takeFromStick(outcome.source);
    MaintenanceLog::info(kContext, "importConfigFile", text);
    return outcome;
}

bool ConfigfileManager::reportImport(const ImportOutcome &outcome)
{
    if (outcome.takenBefore)
        return false; // the log says it; the operator saw it at that start
    if (outcome.installed == InstallRefused) {
        MaintenanceLog::error(kContext, "importConfigFile",
                              QStringLiteral("Configuration file refused: %1").arg(outcome.reason));
        gui()->showMessage(MC_Error, QString::fromLatin1(kContext),
                           QStringLiteral("ConfigIsInvalid"), false, true);
        return false;
    }
    const bool ok = outcome.installed == Installed;
    report(ok ? MC_Message : MC_Error, ok ? "ConfigSuccessfullyImported" : "ConfigImportFailed",
           true);
    return ok;
}

namespace {

// The operator confirms that the remote access settings are not the file's
// before the reboot comes.
TransObject accessKeptQuestion(const QStringList &kept)
{
    return TransObject(QString::fromLatin1(kContext), QStringLiteral("AccessSettingsKept"),
                       {settingNames(kept)});
}

} // namespace

int ConfigfileManager::importConfigFile(const QString &name, bool removeAfter)
{
    const ImportOutcome outcome = readAndInstall(name, removeAfter, false);
    if (!reportImport(outcome))
        return -1;
    // The reboot follows at once: the operator confirms that the remote
    // access settings are not the file's before it comes.
    if (!outcome.accessKept.isEmpty())
        gui()->ask(MC_Warning, accessKeptQuestion(outcome.accessKept), false, true);
    announceReboot();
    QCoreApplication::processEvents();
    rebootSystem(true, QStringLiteral("configuration import"));
    return 0;
}

void ConfigfileManager::announceReboot()
{
    gui()->showMessage(MC_Waiting, QStringLiteral("UpdateManager"),
                       QStringLiteral("StandbyWhileRebooting"), false, false);
}

void ConfigfileManager::restoreBackup(const QString &name, bool removeAfter)
{
    auto *watcher = new QFutureWatcher<ImportOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const ImportOutcome outcome = watcher->result();
        if (!reportImport(outcome)) {
            emit backupRestored(false);
            return;
        }
        auto reboot = [this] {
            announceReboot();
            emit backupRestored(true);
            // The notice paints while the reboot program runs in a pool
            // task: the screen's thread waits for nothing.
            QtConcurrent::run([] { rebootSystem(true, QStringLiteral("configuration import")); });
        };
        if (outcome.accessKept.isEmpty())
            reboot();
        else
            gui()->askThen(MC_Warning, accessKeptQuestion(outcome.accessKept), false, true,
                           [reboot](IMaintenanceGUI::Answer) { reboot(); });
    });
    m_restore = QtConcurrent::run(
            [this, name, removeAfter] { return readAndInstall(name, removeAfter, true); });
    watcher->setFuture(m_restore);
}
