#include "ConfigfileManager.h"

#include "ConfigAccessXML.h"
#include "ConfigKeyXML.h"
#include "DataModelBase.h"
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

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

const char *const kContext = "ConfigfileManager";
const char *const kSuffix = ".cfg.xml";

// Writes the content beside the target, flushes it to the medium and renames
// it into place: the target holds the old or the new content, never a part.
bool replaceFile(const QString &target, const QByteArray &content)
{
    const QString temporary = target + QStringLiteral(".import");
    ::unlink(QFile::encodeName(temporary).constData());
    const int fd = ::open(QFile::encodeName(temporary).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *data = content.constData();
    qint64 left = content.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        data += n;
        left -= n;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(QFile::encodeName(temporary).constData(),
                        QFile::encodeName(target).constData()) == 0;
    if (!ok)
        ::unlink(QFile::encodeName(temporary).constData());
    return ok;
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

IMaintenanceGUI *ConfigfileManager::gui() const
{
    return maintenanceGUI(m_gui);
}

QString ConfigfileManager::liveFilePath()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_Config) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QString::fromLatin1(kSuffix);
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
        gui()->showMessage(IMaintenanceGUI::CatError, QStringLiteral("UpdateManager"),
                           QStringLiteral("NoUpdateDirFoundOnUsb"), false, true);
        return -1;
    }
    const auto waiting =
            gui()->showMessage(IMaintenanceGUI::CatWaiting, QString::fromLatin1(kContext),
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
    gui()->showMessage(IMaintenanceGUI::CatError, QString::fromLatin1(kContext),
                       QStringLiteral("NoConfigToImport"), false, true);
    return -1;
}

void ConfigfileManager::report(int category, const char *key, bool serviceLog)
{
    gui()->showMessage(category, QString::fromLatin1(kContext), QString::fromLatin1(key), false,
                       true);
    if (serviceLog)
        MaintenanceLog::serviceKey(kContext, key);
}

QByteArray ConfigfileManager::withDeviceSecrets(const QByteArray &content)
{
    QFile live(liveFilePath());
    if (!live.open(QIODevice::ReadOnly))
        return content;
    return SecretConfigValues::keepDeviceSecrets(content, live.read(MaxImportSize * 8));
}

bool ConfigfileManager::writeMaskedCopy(const QString &target)
{
    const QString live = liveFilePath();
    QFile file(live);
    if (!file.open(QIODevice::ReadOnly)) {
        MaintenanceLog::error(kContext, "copyConfigToDir",
                              QStringLiteral("No live configuration %1").arg(live));
        return false;
    }
    QByteArray masked;
    if (!SecretConfigValues::maskSecrets(file.read(MaxImportSize * 8), &masked)) {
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
    const QString directory = stickDirectory();
    if (!QFileInfo(directory).isDir() && !QDir::root().mkpath(directory))
        result = -1;
    // The secrets stay on the device: the copy carries their masks.
    const QString target = directory + QLatin1Char('/') + QCoreApplication::applicationName() +
                           QLatin1Char('_') + suffix + QString::fromLatin1(kSuffix);
    if (!writeMaskedCopy(target))
        result = -1;
    syncFileSystems();
    return result;
}

int ConfigfileManager::exportConfigFile(const QString &suffix, bool silent)
{
    if (!isUsbStickMounted() && !gui()->askInsertUsb())
        return -1;
    IMaintenanceGUI::DialogHandle waiting = 0;
    if (!silent) {
        waiting = gui()->showMessage(IMaintenanceGUI::CatWaiting, QString::fromLatin1(kContext),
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
            report(IMaintenanceGUI::CatMessage, "ConfigSuccessfullyExported", true);
    } else if (!silent) {
        report(IMaintenanceGUI::CatError, "ConfigExportFailed", false);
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
    return true;
}

bool ConfigfileManager::installConfiguration(const QByteArray &content)
{
    IConfigBase *config = getConfig();
    if (!config)
        return false;
    // No save from another thread may write the old document back between
    // the rename and the reload.
    std::unique_lock<std::recursive_mutex> lock;
    if (auto *xml = dynamic_cast<ConfigAccessXML *>(config))
        lock = xml->lockDocument();

    const QString live = liveFilePath();
    QFile previousFile(live);
    const bool hadPrevious = previousFile.open(QIODevice::ReadOnly);
    const QByteArray previous = hadPrevious ? previousFile.readAll() : QByteArray();
    previousFile.close();

    // An exported file carries masks in place of the secrets: the device's
    // own stay unless the file brings new ones.
    const QByteArray installed =
            hadPrevious ? SecretConfigValues::keepDeviceSecrets(content, previous) : content;
    if (!QFileInfo(GlobalFuncs::getPath(GlobalFuncs::PT_Config)).isDir() ||
        !replaceFile(live, installed)) {
        MaintenanceLog::error(kContext, "importConfigFile",
                              QStringLiteral("Cannot write %1").arg(live));
        return false;
    }
    if (config->load())
        return config->save() == IConfigBase::RC_Ok;

    MaintenanceLog::error(kContext, "importConfigFile",
                          QStringLiteral("Reload of the imported configuration failed"));
    if (hadPrevious && replaceFile(live, previous))
        config->load();
    else if (!hadPrevious)
        QFile::remove(live);
    return false;
}

int ConfigfileManager::importConfigFile(const QString &name, bool removeAfter)
{
    const QString source = stickDirectory() + QLatin1Char('/') + name;
    QString reason;
    if (!isPlainConfigName(name)) {
        reason = QStringLiteral("no plain configuration file name");
    } else if (validateImportFile(source, &reason)) {
        reason.clear();
    }
    if (!reason.isEmpty()) {
        MaintenanceLog::error(kContext, "importConfigFile",
                              QStringLiteral("Configuration file refused: %1").arg(reason));
        gui()->showMessage(IMaintenanceGUI::CatError, QString::fromLatin1(kContext),
                           QStringLiteral("ConfigIsInvalid"), false, true);
        return -1;
    }

    // Read once and validated as read: the file on the stick may change
    // between a check and a second read.
    QByteArray content;
    const bool read =
            readImportFile(source, &content, &reason) && validateImportContent(content, &reason);
    if (!read) {
        MaintenanceLog::error(kContext, "importConfigFile",
                              QStringLiteral("Configuration file unreadable: %1").arg(reason));
    }
    const bool ok = read && installConfiguration(content);
    report(ok ? IMaintenanceGUI::CatMessage : IMaintenanceGUI::CatError,
           ok ? "ConfigSuccessfullyImported" : "ConfigImportFailed", true);
    if (!ok)
        return -1;
    if (removeAfter)
        QFile::remove(source);
    gui()->showMessage(IMaintenanceGUI::CatWaiting, QStringLiteral("UpdateManager"),
                       QStringLiteral("StandbyWhileRebooting"), false, false);
    QCoreApplication::processEvents();
    rebootSystem(true);
    return 0;
}
