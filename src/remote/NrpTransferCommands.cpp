// Update and export transfers of the remote server.

#include "NrpTransferCommands.h"

#include "ConfigfileManager.h"
#include "DataModell.h"
#include "DeviceSecrets.h"
#include "GlobalFuncs.h"
#include "IConfigBase.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "NrpCommandTable.h"
#include "NrpFileRecord.h"
#include "NrpValueMapping.h"
#include "PackageSignature.h"
#include "SecretConfigValues.h"
#include "SystemHelpers.h"
#include "UpdatePackage.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>
#include <QtConcurrent>

namespace {

const char *const kClass = "NRPServer";
// NRP image type of a detached signature: stored beside the image, starts nothing.
constexpr int kSignatureImageType = 9;
// Limit for an announced signature in cmdInitUpdate(); an image is limited by the free space
// instead.
constexpr int kMaxSignatureSize = 4096;
// Compared with m_updateType, the result of platform::updateType(), and not with the image type in
// the request as kSignatureImageType is.
constexpr int kConfigUpdateType = 11;
// Update state of a configuration installed without the access settings of
// remote control it brought (the device keeps its own): not a plain success,
// so that the client knows its settings did not arrive.
constexpr int kUpdateInstalledAccessKept = 3;
constexpr int kApplicationUpdateType = 7;

// There is one fixed name for every type of image, so each new image takes the place of the last
// one.
QString imagePath()
{
    return NRPServer::updateFilePath() + QLatin1Char('/') +
           NRPServer::updateFileName(QStringLiteral("img"));
}

// performUpdate() gives verify() nothing but the image path, so the signature must lie where
// PackageSignature derives it from that path.
QString signatureFilePath()
{
    return PackageSignature::signaturePath(imagePath());
}

QString measurementDirectory()
{
    return GlobalFuncs::getPath(GlobalFuncs::PT_MmcMeasurements);
}

} // namespace

QString NRPServer::updateFilePath()
{
    return QStringLiteral("%1/%2-updates")
            .arg(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Temp), GlobalFuncs::getSystemName());
}

QString NRPServer::updateFileName(const QString &suffix)
{
    return QStringLiteral("NRPUpdate.%1").arg(suffix);
}

QString NRPServer::exportDirectory()
{
    return QStringLiteral("%1/%2-export")
            .arg(GlobalFuncs::getApplicPath(GlobalFuncs::AP_Temp), GlobalFuncs::getSystemName());
}

// Deletes by file extension and leaves subfolders alone. An export written with an extension that
// is not listed here would stay behind, so a new format needs its pattern added.
void NRPServer::clearExportDirectory()
{
    QDir dir(NRPServer::exportDirectory());
    if (!dir.exists())
        return;
    const QStringList patterns = {QStringLiteral("*.xml"), QStringLiteral("*.txt"),
                                  QStringLiteral("*.pdf"), QStringLiteral("*.csv"),
                                  QStringLiteral("*.vlf"), QStringLiteral("*.bin")};
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::Readable))
        dir.remove(name);
}

// The signature goes together with the image, so the next signed update has to bring its own.
// QFile::remove() just returns false for a file that isn't there.
void NrpTransferCommands::removeUpdateFiles()
{
    QFile::remove(imagePath());
    QFile::remove(NRPServer::updateFilePath() + QLatin1Char('/') +
                  NRPServer::updateFileName(QStringLiteral("crc")));
    QFile::remove(signatureFilePath());
}

// --- Update -----------------------------------------------------------------------------

quint16 NrpTransferCommands::cmdGetUpdateState(const QByteArray &, QByteArray &answer)
{
    QDataStream out(&answer, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(m_updateState);
    // The client can tell the parts apart only by their position, so the order is part of the
    // protocol. A version that can't be read still takes its two bytes, as 0 0.
    for (const char *part :
         {"bootloader", "kernel", "rootfs", "application", "appdata", "fonts", "vlfwavapp"})
        NRPServer::writeVersion(out, m_pDataModel->getVersionByName(QString::fromLatin1(part), 0));
    return AckOk;
}

// Announces a signature or an image, whose blocks then come through cmdSendUpdate(). The signature
// has to be transferred first, because the last block of the image already starts the
// installation. The members describing the transfer are set only after all checks have passed.
quint16 NrpTransferCommands::cmdInitUpdate(const QByteArray &request, QByteArray &)
{
    logRecord(LL_Method, "METHOD", QStringLiteral("Initialize update!"), -1, kClass, "initUpdate");
    // Comes before any check, so that each refusal below leaves no announcement behind and
    // cmdSendUpdate() turns further blocks away.
    forgetAnnouncement();
    if (m_updateState == 1)
        return AckBusy; // an update is being carried out
    QDataStream in(request);
    in.setByteOrder(QDataStream::LittleEndian);
    // The request is read as 12 bytes: size and CRC with four each, the image type with two, and
    // two for the version.
    quint32 size = 0, crc = 0;
    quint16 imageType = 0;
    quint8 b0 = 0, b1 = 0;
    in >> size >> crc >> imageType >> b0 >> b1;

    int type = 0;
    if (imageType == kSignatureImageType) {
        if (size == 0 || size > quint32(kMaxSignatureSize))
            return AckOutOfRange;
    } else {
        // Translates the image type of the protocol into the device's own type code; 0 means there
        // is none for it.
        type = platform::updateType(imageType);
        if (type == 0)
            return AckFunctionError;
    }
    // Reverses the packing of NRPServer::writeVersion(): 0x81 0x2C gives 0.300, and 0x03 0x07
    // gives 3.7.
    if (b0 & 0x80) {
        m_updateMajor = 0;
        m_updateMinor = ((b0 & 0x7F) << 8) | b1;
    } else {
        m_updateMajor = b0;
        m_updateMinor = b1;
    }
    // An application image is accepted only with major version 0 or 3.
    if (type == kApplicationUpdateType && m_updateMajor != 0 && m_updateMajor != 3)
        return AckOutOfRange;

    // The image must fit the update folder (an old image there is replaced).
    makePath(NRPServer::updateFilePath());
    const QString image = imageType == kSignatureImageType ? signatureFilePath() : imagePath();
    // The size of the old file counts as free space, since the first block truncates it: with 30
    // MB free and an old image of 25 MB, a new one of 50 MB fits. A missing file has size 0. If
    // the storage can't be queried, only a size of 0 is refused.
    const qint64 old = QFileInfo(image).size();
    const QStorageInfo storage(NRPServer::updateFilePath());
    if (size == 0 || (storage.isValid() && qint64(size) > storage.bytesAvailable() + old)) {
        QFile::remove(image);
        return AckOutOfRange;
    }
    m_updateSize = size;
    m_updateCrc = crc;
    m_updateImageType = imageType;
    // A signature leaves the type alone, because performUpdate() takes m_updateType as the type of
    // the image to install.
    if (imageType != kSignatureImageType)
        m_updateType = type;
    m_updateInitialised = true;
    m_updateReceived = 0;
    return AckOk;
}

// Writes one block and counts the bytes. There is no end marker: the transfer is complete when the
// count equals the announced size. A complete signature only ends its announcement, so that the
// image can be announced next; a complete image starts performUpdate().
quint16 NrpTransferCommands::cmdSendUpdate(const QByteArray &request, QByteArray &)
{
    if (!m_updateInitialised)
        return AckIllegal;
    if (!makePath(NRPServer::updateFilePath()))
        return AckFunctionError;
    const bool signature = m_updateImageType == kSignatureImageType;
    const QString path = signature ? signatureFilePath() : imagePath();
    // Checked before writing, so the file never grows past the announced size. The client has to
    // announce the image again after this.
    if (m_updateReceived + quint64(request.size()) > m_updateSize) {
        // Past the announced size: the image is not what was announced.
        QFile::remove(path);
        m_updateInitialised = false;
        m_updateReceived = 0;
        return AckOutOfRange;
    }
    QFile file(path);
    // The first block truncates what an earlier transfer left under the same name, and the later
    // ones are appended. Blocks carry no position, so they must arrive in order.
    const QIODevice::OpenMode mode = m_updateReceived != 0
                                             ? (QIODevice::WriteOnly | QIODevice::Append)
                                             : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!file.open(mode) || file.write(request) != request.size()) {
        file.close();
        QFile::remove(path);
        return AckFunctionError;
    }
    file.close();
    m_updateReceived += quint64(request.size());
    if (m_updateReceived == m_updateSize) {
        if (signature) {
            m_updateInitialised = false;
            m_updateReceived = 0;
        } else {
            // Run from the event loop, so the last block is acknowledged before the checks and the
            // installation begin.
            QTimer::singleShot(0, &m_server, [this] { performUpdate(); });
        }
    }
    return AckOk;
}

// Checks the received image and hands it over for installation. State 1 makes cmdInitUpdate()
// answer AckBusy until updateFinished() sets another state, so the refusals for a device that
// isn't idle or a bad signature go through updateFinished() too, which also deletes the files.
void NrpTransferCommands::performUpdate()
{
    m_updateReceived = 0;
    m_updateState = 1;
    m_updateInitialised = false;
    if (m_shutDown)
        return;
    const int type = m_updateType;
    m_updateType = 0;
    // Asked here because the device may have left the idle state while the blocks were coming in.
    if (!idleState()) {
        logError(kClass, "performUpdate",
                 QStringLiteral("Remote update refused in state %1").arg(appStateName(m_appState)));
        updateFinished(4);
        return;
    }
    const QString image = imagePath();
    // Nobody at the panel watches a remote update: code (every image but a
    // configuration file, which the device checks as it reads it and which
    // keeps the device's secrets) is installed only with a valid signature
    // of a configured key.
    const PackageSignature signature = m_options.updateKeyPath.isEmpty()
                                               ? PackageSignature::fromBuildSetting()
                                               : PackageSignature(m_options.updateKeyPath);
    // A configuration file counts as Ok without a signature. For everything else a missing key is
    // a refusal, so a device with no key configured takes nothing but configuration files from
    // remote.
    const PackageSignature::Result result = type == kConfigUpdateType ? PackageSignature::Ok
                                            : signature.isEnabled()
                                                    ? signature.verify(image)
                                                    : PackageSignature::NoKeyConfigured;
    if (result != PackageSignature::Ok) {
        logError(kClass, "performUpdate",
                 QStringLiteral("Remote update refused: %1")
                         .arg(PackageSignature::describe(result)));
        updateFinished(1);
        return;
    }
    // A configuration may be announced with CRC 0; the value is then calculated from the received
    // file. For other types the announced number is used as it is, 0 included.
    quint32 crc = m_updateCrc;
    if (type == kConfigUpdateType && crc == 0)
        crc = fileCrc32(QFile::encodeName(image).constData());
    QFile crcFile(NRPServer::updateFilePath() + QLatin1Char('/') +
                  NRPServer::updateFileName(QStringLiteral("crc")));
    // The CRC is stored as hexadecimal text without prefix or padding: 255 is written as "ff".
    if (crcFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        crcFile.write(QByteArray::number(crc, 16));
    crcFile.close();

    // Has to be determined before the installation, since updateFinished() needs the list and then
    // deletes the image. For any other type the list is emptied.
    m_configAccessKept = type == kConfigUpdateType ? accessSettingsKept(image) : QStringList();
    // The minor version is padded to two digits: 3.7 becomes "3.07", while 0.300 remains "0.300".
    updatePackage package;
    package.file = image;
    package.name = QStringLiteral("RemoteUpdate");
    package.newVersion =
            QStringLiteral("%1.%2").arg(m_updateMajor).arg(m_updateMinor, 2, 10, QLatin1Char('0'));
    package.currentVersion = m_pDataModel->getVersionByCode(type, 0);
    package.type = type;
    logService(QStringLiteral("Remote update %1 of type %2 started by %3")
                       .arg(package.newVersion)
                       .arg(type)
                       .arg(peerText()));
    requestUpdate(package);
}

// --- Export -----------------------------------------------------------------------------

void NrpTransferCommands::dropExport()
{
    // Remembered before the members are cleared, as it decides about the clean-up below. The
    // export states are 0 for none, 1 for being prepared, 2 for ready to send, 3 for completely
    // sent and 4 for failed. A preparation still running is not stopped here; exportLogFinished()
    // and fileExportReady() find state 0 later and remove what it wrote.
    const bool prepared = m_exportState != 0 || !m_exportFile.isEmpty();
    m_exportType = 0;
    m_exportState = 0;
    m_exportSize = 0;
    m_exportSent = 0;
    m_exportFile.clear();
    // Only the server's own copies go; a measurement file stays where it is.
    if (prepared)
        NRPServer::clearExportDirectory();
}

// Ends a preparation: an existing regular file gives state 2, anything else state 4. Callers pass
// an empty string to report a failure. The size is recorded here and cmdSendExport() compares the
// file against it. fileExportReady() passes m_exportFile itself, so the parameter must not be read
// after that member has been changed.
void NrpTransferCommands::setExportFile(const QString &file)
{
    const QFileInfo info(file);
    if (!file.isEmpty() && info.isFile()) {
        m_exportSent = 0;
        m_exportState = 2;
        m_exportSize = info.size();
        m_exportFile = info.absoluteFilePath();
    } else {
        m_exportSize = 0;
        m_exportState = 4;
        m_exportSent = 0;
        m_exportFile.clear();
    }
}

// Exports are prepared outside the request that orders them, so a client asks here until state 1
// has changed to 2 or 4.
quint16 NrpTransferCommands::cmdGetExportState(const QByteArray &, QByteArray &answer)
{
    QDataStream out(&answer, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(m_exportState);
    return AckOk;
}

// Prepares a log export (type 1) or a configuration export (type 2). While another export is being
// prepared the request is refused, because both would use the same directory. Otherwise the
// previous export is dropped first, even if the type then turns out to be unknown.
quint16 NrpTransferCommands::cmdInitExport(const QByteArray &request, QByteArray &)
{
    if (m_exportState == 1)
        return AckIllegal;
    // Low byte first: 02 00 is type 2.
    const int type = quint8(request.at(0)) | (quint8(request.at(1)) << 8);
    m_exportType = type;
    m_exportSize = 0;
    m_exportSent = 0;
    m_exportState = 0;
    m_exportFile.clear();
    NRPServer::clearExportDirectory();
    if (type == 1) {
        makePath(NRPServer::exportDirectory());
        // Set before the request goes out, since exportLogFinished() ignores any answer that
        // doesn't find state 1.
        m_exportState = 1;
        requestLogExport(NRPServer::exportDirectory());
        return AckOk;
    }
    if (type == 2) {
        m_exportState = 1;
        QTimer::singleShot(500, &m_server, [this] { exportConfig(); });
        return AckOk;
    }
    m_exportState = 4;
    return AckOutOfRange;
}

void NrpTransferCommands::exportLogFinished(bool ok)
{
    // Only for a log export under way: a late answer to an earlier export
    // must not finish a newer one, and one that was dropped leaves nothing.
    if (m_exportState == 0)
        NRPServer::clearExportDirectory();
    if (m_exportState != 1 || m_exportType != 1)
        return;
    if (!ok) {
        setExportFile(QString());
        return;
    }
    QDir dir(NRPServer::exportDirectory());
    if (!dir.exists()) {
        m_exportState = 4;
        logRecord(LL_Debug, "DBG", QStringLiteral("Export directory not exists!"), -1, kClass,
                  "exportLogFinished");
        return;
    }
    // QDir::Time sorts the newest file first, so the first entry is the latest log.
    const QFileInfoList files =
            dir.entryInfoList({GlobalFuncs::getSystemName() + QStringLiteral("*.txt")},
                              QDir::Files | QDir::Readable, QDir::Time);
    if (files.isEmpty()) {
        logRecord(LL_Debug, "DBG", QStringLiteral("No logfiles found!"), -1, kClass,
                  "exportLogFinished");
        setExportFile(QString());
        return;
    }
    setExportFile(files.first().absoluteFilePath());
}

void NrpTransferCommands::exportConfig()
{
    // The export may have been dropped or replaced during the delay set in cmdInitExport().
    if (m_exportState != 1 || m_exportType != 2)
        return;
    // A copy with the secrets masked, never the live file: the copy goes
    // with the export, the live file stays.
    const QString copy = NRPServer::exportDirectory() + QLatin1Char('/') +
                         QCoreApplication::applicationName() + QStringLiteral(".cfg.xml");
    // The directory has to exist before the copy is written, so the order of the two conditions
    // matters.
    if (!makePath(NRPServer::exportDirectory()) || !ConfigfileManager::writeMaskedCopy(copy)) {
        setExportFile(QString());
        return;
    }
    setExportFile(copy);
}

// The size is available in state 2 only; after the last block cmdSendExport() sets it to 0 along
// with state 3.
quint16 NrpTransferCommands::cmdGetExportFileSize(const QByteArray &, QByteArray &answer)
{
    if (m_exportState != 2)
        return AckIllegal;
    QDataStream out(&answer, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(m_exportSize);
    return AckOk;
}

// Returns the next block of the file, at most NrpMaxPayload bytes. The file is opened anew for
// each request, and m_exportSent remembers the position. If the limit were 1000, a file of 2500
// bytes would take three requests with 1000, 1000 and 500 bytes, and the third would set state 3.
quint16 NrpTransferCommands::cmdSendExport(const QByteArray &, QByteArray &answer)
{
    // Clears the answer as well, so that no data goes out with an error.
    auto fail = [this, &answer](const QString &text) {
        m_exportState = 4;
        answer.clear();
        logRecord(LL_Debug, "DBG", text, -1, kClass, "sendExport");
        return quint16(AckFunctionError);
    };
    // Until setExportFile() has accepted a file the size is 0, so a request that comes too early
    // ends here.
    if (m_exportSize == 0 || m_exportSent >= m_exportSize)
        return fail(QStringLiteral("Invalid position or empty file!"));
    QFile file(m_exportFile);
    // A file that has grown or shrunk since it was made ready would give a mix of old and new
    // contents, so the transfer fails.
    if (file.size() != m_exportSize)
        return fail(QStringLiteral("Empty export file!"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Can't open file '") + m_exportFile + QStringLiteral("'"));
    if (!file.seek(m_exportSent))
        return fail(QStringLiteral("seek(%1) error in file").arg(m_exportSent));
    answer = file.read(qint64(NrpMaxPayload));
    if (answer.isEmpty())
        return fail(QStringLiteral("Empty response!"));
    m_exportSent += answer.size();
    if (m_exportSent == m_exportSize) {
        m_exportState = 3;
        m_exportSize = 0;
        m_exportSent = 0;
        return AckOk;
    }
    if (m_exportSent > m_exportSize)
        return fail(QStringLiteral("File bigger than export file (pos:%1, size:%2)!")
                            .arg(m_exportSent)
                            .arg(m_exportSize));
    return AckOk;
}

// Prepares a measurement file ('F') or a listing ('L' or 'D') for export. The first byte of the
// request is the type, and the file record starts at offset 1. The result is fetched through the
// same state, size and send commands as the other exports.
quint16 NrpTransferCommands::cmdInitFileExport(const QByteArray &request, QByteArray &)
{
    if (m_exportState == 1)
        return AckIllegal;
    NrpFileRecord record;
    bool textCut = false;
    const int used = record.read(request, 1, &textCut);
    // The record must lie inside the request and name a relative place
    // without NUL: checked before anything changes.
    if (used < 0 || textCut || record.name.startsWith(QLatin1Char('/')) ||
        record.directory.startsWith(QLatin1Char('/')))
        return AckSizeError;

    m_exportFile.clear();
    m_exportSent = 0;
    m_exportSize = 0;
    m_exportState = 0;
    const char type = request.at(0);
    if (type == 'F') {
        // canonicalFilePath() resolves links and ".." and returns an empty string for a path that
        // doesn't exist, so a missing file fails the prefix test too. The slash added to the root
        // in that test matters: without it a neighbouring folder such as "/data/m2" would pass for
        // a root of "/data/m".
        const QString root = QFileInfo(measurementDirectory()).canonicalFilePath();
        const QString wanted = QFileInfo(measurementDirectory() + QLatin1Char('/') +
                                         QStringLiteral("%1/%2").arg(record.directory, record.name))
                                       .canonicalFilePath();
        // Links are followed: what counts is where the file really is.
        if (!root.isEmpty() && wanted.startsWith(root + QLatin1Char('/')))
            m_exportFile = wanted;
        else
            logRecord(LL_Debug, "DBG",
                      QStringLiteral("Export of '%1/%2' refused: not a measurement file")
                              .arg(record.directory, record.name),
                      -1, kClass, "initFileExport");
        // A refused file takes this way as well. m_exportFile is empty then, fileExportReady()
        // turns that into state 4, and the client learns of it through the export state although
        // this request is acknowledged.
        m_exportType = 'F';
        m_exportState = 1;
        QTimer::singleShot(0, &m_server, [this] { fileExportReady(); });
        return AckOk;
    }
    if (type == 'L' || type == 'D') {
        // Dropping an export does not stop its listing, so the worker can still be running here. A
        // second one would write to the same directory, and there is only one watcher to follow
        // them.
        if (m_listingWatcher->isRunning())
            return AckBusy;
        NRPServer::clearExportDirectory();
        m_exportFile = NRPServer::exportDirectory() + QStringLiteral("/listing.bin");
        m_exportType = type;
        m_exportState = 1;
        // Turns the time of the record into the name of a day folder, in local time. Without the
        // flag the filter is empty and all folders are listed.
        const QString filter = record.flag ? QDateTime::fromSecsSinceEpoch(record.time)
                                                     .toString(QStringLiteral("yyyyMMdd"))
                                           : QString();
        // Runs in a worker thread with its own copies of the arguments and touches no members. The
        // record's name serves as the starting point for paging. When the worker is done, the
        // watcher calls fileExportReady().
        m_listingWatcher->setFuture(QtConcurrent::run(&NRPServer::writeFileListing, m_exportFile,
                                                      filter, record.name, type == 'D' ? 1 : 0));
        return AckOk;
    }
    return AckIllegal;
}

// Reached from the timer for a single file and from the watcher for a listing. In both cases
// m_exportFile already names the file, and setExportFile() checks that it exists.
void NrpTransferCommands::fileExportReady()
{
    if (m_exportState == 0 && !m_listingWatcher->isRunning())
        NRPServer::clearExportDirectory(); // a listing finished after its export was dropped
    if (m_exportState != 1 || (m_exportType != 'F' && m_exportType != 'D' && m_exportType != 'L'))
        return;
    setExportFile(m_exportFile);
}

// Writes one record for each measurement file found, or with mode 1 one per day folder. It is
// executed in a worker thread, so it must not use the state of the server object.
bool NRPServer::writeFileListing(const QString &listingPath, const QString &dateFilter,
                                 const QString &startName, int mode)
{
    NRPServer::clearExportDirectory();
    makePath(NRPServer::exportDirectory());
    QFile listing(listingPath);
    if (!listing.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&listing);
    out.setByteOrder(QDataStream::LittleEndian);

    const QDir root(measurementDirectory());
    // Sorted by name, so that paging by the last name received is stable.
    const QStringList days =
            root.entryList({dateFilter.isEmpty() ? QStringLiteral("*") : dateFilter},
                           QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // With a start name everything up to and including that file is skipped: for files a, b, c and
    // start b only c is written. If the name is not found, the listing stays empty.
    bool writing = startName.isEmpty();
    for (const QString &day : days) {
        const QDir dayDir(root.filePath(day));
        const QStringList files = dayDir.entryList(
                {QStringLiteral("*-%1-%2-*.vlf").arg(day, QStringLiteral("??????"))}, QDir::Files,
                QDir::Name);
        const QDate date = QDate::fromString(day, QStringLiteral("yyyyMMdd"));
        // Midnight local time of the day in the folder's name, or 0 if that name is not a date.
        const quint32 time =
                date.isValid()
                        ? quint32(QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch())
                        : 0;
        for (const QString &name : files) {
            if (!writing) {
                if (name == startName)
                    writing = true;
                continue;
            }
            NrpFileRecord record;
            record.name = name;
            // Relative to the measurement directory, the form cmdInitFileExport() expects when the
            // client asks for this file with type 'F'.
            record.directory = root.relativeFilePath(dayDir.absolutePath());
            record.time = time;
            record.value = 0;
            record.flag = quint8(mode);
            record.write(out);
            // One record stands for the whole day folder in this mode, so the loop goes on with
            // the next folder.
            if (mode == 1)
                break;
        }
    }
    listing.close();
    return out.status() == QDataStream::Ok;
}

// Command 3/29 shares the export state with group 2, so a file or listing it prepares is fetched
// with commands 2/2 and 2/3.
quint16 NrpTransferCommands::handle(int group, int command, const QByteArray &request,
                                    QByteArray &answer)
{
    switch (nrpKey(group, command)) {
    case nrpKey(2, 0):
        return cmdGetExportState(request, answer);
    case nrpKey(2, 1):
        return cmdInitExport(request, answer);
    case nrpKey(2, 2):
        return cmdGetExportFileSize(request, answer);
    case nrpKey(2, 3):
        return cmdSendExport(request, answer);
    case nrpKey(3, 7):
        return cmdGetUpdateState(request, answer);
    case nrpKey(3, 8):
        return cmdInitUpdate(request, answer);
    case nrpKey(3, 9):
        return cmdSendUpdate(request, answer);
    case nrpKey(3, 29):
        return cmdInitFileExport(request, answer);
    default:
        return AckNotSupported;
    }
}

// Command 3/8 is the announcement that cmdInitUpdate() would have handled. For a request of the
// wrong size the log line that method writes is written here instead.
void NrpTransferCommands::refused(int group, int command, quint16 ack)
{
    if (group != 3 || command != 8)
        return;
    // A refused announcement still forgets the last one.
    if (ack == AckSizeError)
        logRecord(LL_Method, "METHOD", QStringLiteral("Initialize update!"), -1, kClass,
                  "initUpdate");
    forgetAnnouncement();
}

// From here on cmdSendUpdate() refuses blocks until the next accepted announcement. Files already
// received, the CRC and the image type are left as they are.
void NrpTransferCommands::forgetAnnouncement()
{
    m_updateSize = 0;
    m_updateInitialised = false;
}

// Must run before the first file or listing export, since cmdInitFileExport() and
// fileExportReady() use the watcher without checking it. The server owns the watcher and is also
// the context of the connection, so the lambda runs in the server's thread and is no longer called
// once the server is gone.
void NrpTransferCommands::initialize()
{
    m_listingWatcher = new QFutureWatcher<bool>(&m_server);
    QObject::connect(m_listingWatcher, &QFutureWatcher<bool>::finished, &m_server,
                     [this] { fileExportReady(); });
}

// Blocks until a running listing is finished. Without a preceding initialize() it does nothing.
void NrpTransferCommands::waitForListing()
{
    if (m_listingWatcher)
        m_listingWatcher->waitForFinished();
}

// Ends an update, whether installed or refused. A successful installation is reported as state 3
// if the device kept access settings of its own. The list is cleared and the files are deleted for
// every code, so nothing of this run reaches the next update.
void NrpTransferCommands::updateFinished(int code)
{
    m_updateInitialised = false;
    m_updateState = nrpUpdateState(code);
    if (code == 0 && !m_configAccessKept.isEmpty()) {
        m_updateState = kUpdateInstalledAccessKept;
        logService(QStringLiteral("Remote configuration installed; the device kept its own "
                                  "remote access settings: %1")
                           .arg(m_configAccessKept.join(QStringLiteral(", "))));
    }
    m_configAccessKept.clear();
    removeUpdateFiles();
}

// Finds out which access settings the device would keep when installing this configuration. The
// merge is done on the contents read into memory and only the resulting names are used; the image
// file is not written.
QStringList NrpTransferCommands::accessSettingsKept(const QString &image) const
{
    QByteArray content;
    QString reason;
    if (!ConfigfileManager::readImportFile(image, &content, &reason))
        return QStringList(); // the install refuses it and says why
    DeviceSecrets::Values own;
    // If the secrets file can't be read, the device's own values are taken from the configuration
    // in use. Clearing first makes sure that nothing from the failed read is mixed in. Paths that
    // the configuration can't supply are simply left out.
    if (DeviceSecrets::readFile(&own) != DeviceSecrets::FileState::Read) {
        own.clear();
        if (IConfigBase *c = config()) {
            for (const QString &path : DeviceSecrets::accessPaths()) {
                QString text;
                if (c->getString(nullptr, path, text) == IConfigBase::RC_Ok)
                    own.insert(path, DeviceSecrets::Value {QString(), text});
            }
        }
    }
    QStringList kept;
    SecretConfigValues::keepDeviceSecrets(content, &own, nullptr, &kept);
    return kept;
}
