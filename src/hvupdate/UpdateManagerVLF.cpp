/*
 * Adds two package types to the base update manager: the HV unit's application image and a
 * configuration file; other types go to the base class. A change into the updating state starts
 * the stored package, and writeImage picks executeUpdate or installConfigFile by type.
 * executeUpdate checks the image, emits a request to the link and waits in a local event loop, so
 * other events of the thread keep arriving meanwhile. The wait ends through onLinkFinished or a
 * timer. m_wait, m_linkFinished and m_lateResultDue together separate the awaited answer from one
 * that comes after the wait was given up.
 */
#include "UpdateManagerVLF.h"

#include "ConfigfileManager.h"
#include "GlobalInstances.h"
#include "HVImageCheck.h"
#include "HVLinkStates.h"
#include "IHVUpdateModel.h"
#include "Logging.h"
#include "LoggingCtrl.h"
#include "LoggingData.h"
#include "TPOF.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const char *const kClass = "UpdateManagerVLF";
const char *const kHVPart = "vlfwavapp";

void logLine(LogLevel level, const char *tag, const char *method, const QString &text)
{
    logRecord(level, tag, text, -1, kClass, method);
}

// The number the update reports (result display, log lines) for the result
// of the link's image transfer.
int transferResult(HVLinkResult linkResult)
{
    // Link results without a case of their own end as ResultLinkFailed, so a value added to
    // HVLinkResult is reported as a failure, never as success. BusyTooLong, for example, becomes
    // 16.
    switch (linkResult) {
    case HVLinkResult::Ok:
        return 0;
    case HVLinkResult::NoResult:
        return UpdateManagerVLF::NoLinkResult;
    case HVLinkResult::BusyTooLong:
        return UpdateManagerVLF::ResultHVBusy;
    case HVLinkResult::StoreFailed:
        return UpdateManagerVLF::ResultHVStoreFailed;
    case HVLinkResult::NoImageFile:
        return UpdateManagerVLF::ResultNoImageFile;
    default:
        return UpdateManagerVLF::ResultLinkFailed;
    }
}

} // namespace

UpdateManagerVLF::UpdateManagerVLF(LanguageManager *languages, TPOF *link, IHVUpdateModel *model,
                                   QObject *parent)
    : UpdateManager(languages, parent)
    , m_pPOF(link)
    , m_model(model)
{
    // Later methods use m_pPOF without testing it, so the program ends here when it is null. The
    // message goes to the log and to stderr before the exit.
    if (!m_pPOF) {
        const QString text = QStringLiteral("Fatal Error: Please initialize POF first. m_pPOF = %1")
                                     .arg(QStringLiteral("0x%1").arg(quintptr(m_pPOF), 0, 16));
        logLine(LL_Fatal, "FATAL", "UpdateManagerVLF", text);
        std::fprintf(stderr, "Fatal Error: Please initialize POF first. m_pPOF = %p\n",
                     static_cast<void *>(m_pPOF));
        std::exit(-1);
    }
    // The link's end of transfer reaches this object as its own signal finishedHVUpdate, which
    // this connection hands on to onLinkFinished. Without it executeUpdate would run into its time
    // limit on every transfer.
    connect(this, &UpdateManagerVLF::finishedHVUpdate, this, &UpdateManagerVLF::onLinkFinished);
}

UpdateManagerVLF::~UpdateManagerVLF() = default;

// Makes both directions of the link connection. Only the request direction is returned, so the
// caller holds no handle for the answer direction.
QMetaObject::Connection connectHVUpdate(UpdateManagerVLF *manager, TPOF *link)
{
    QObject::connect(link, &TPOF::finishedHVUpdate, manager, &UpdateManagerVLF::finishedHVUpdate);
    return QObject::connect(manager, &UpdateManagerVLF::sendHVCUpdate, link, &TPOF::sendHVCUpdate);
}

// ---- part rules ---------------------------------------------------------------

QStringList UpdateManagerVLF::getNameFilters() const
{
    // The base class filters stay in force; the HV image's file pattern is appended to them.
    return UpdateManager::getNameFilters() << QStringLiteral("*.ldr");
}

// The part name accepted here must be the one getUpdateType maps to a type, which is why both
// compare with kHVPart.
bool UpdateManagerVLF::isKnownPart(const QString &part) const
{
    return UpdateManager::isKnownPart(part) || part == QLatin1String(kHVPart);
}

int UpdateManagerVLF::getUpdateType(const QString &part) const
{
    const int type = UpdateManager::getUpdateType(part);
    // The base class decides first. The HV part gets its type only where the base knows none, so a
    // type the base assigns is not overridden.
    if (type == updatePackage::TypeNone && part == QLatin1String(kHVPart))
        return updatePackage::TypeDeviceApplication;
    return type;
}

// Chooses the installer by package type and returns its result number. The two types handled here
// leave the caller's type variable unchanged; the base class receives it by reference for the
// rest.
int UpdateManagerVLF::writeImage(const QString &path, int &type)
{
    if (type == updatePackage::TypeDeviceApplication)
        return executeUpdate(path);
    if (type == updatePackage::TypeDeviceConfig)
        return installConfigFile(path);
    return UpdateManager::writeImage(path, type);
}

bool UpdateManagerVLF::needsReboot(int type) const
{
    // executeUpdate has already rebooted the HV unit itself, so the device need not restart for
    // this type.
    if (type == updatePackage::TypeDeviceApplication)
        return false;
    if (type == updatePackage::TypeDeviceConfig)
        return true;
    return UpdateManager::needsReboot(type);
}

bool UpdateManagerVLF::rebootHeld() const
{
    // Without a model nothing counts as remote-controlled, and the reboot is not held.
    return m_model && m_model->isRemoteControlled();
}

QString UpdateManagerVLF::getCurrentVersion(int type) const
{
    if (type == updatePackage::TypeDeviceApplication)
        return m_model ? m_model->getHVApplicationVersion() : QString();
    // A fixed text, not read from the installed configuration file.
    if (type == updatePackage::TypeDeviceConfig)
        return QStringLiteral("0.0");
    return UpdateManager::getCurrentVersion(type);
}

// After a successful HV image update the state machine gets HVUpdateFinished in place of the base
// class's ending. The flag comes from executeUpdate and is cleared before the emit, so it serves
// one update only, and a slot that calls back in here finds it already down.
void UpdateManagerVLF::finishHostUpdate()
{
    if (m_hvUpdateDone) {
        m_hvUpdateDone = false;
        emit sendAppEvent(HVLinkEvent::HVUpdateFinished);
        return;
    }
    UpdateManager::finishHostUpdate();
}

// ---- package and state -----------------------------------------------------------

void UpdateManagerVLF::setUpdatePackage(const updatePackage &package)
{
    m_package = package;
}

void UpdateManagerVLF::appStateChanged(int oldState, int newState)
{
    Q_UNUSED(oldState)
    if (newState != HVLinkAppState::Updating || m_package.file.isEmpty())
        return;
    if (m_updating) {
        // The update's own local loops may deliver another change into
        // Updating; the package is being installed already.
        logLine(LL_Warning, "WARN", "appStateChanged",
                QStringLiteral("Update of %1 already running, not started again")
                        .arg(m_package.name));
        return;
    }
    // Set for the whole run of performUpdate, because the event loop in executeUpdate can deliver
    // further state changes to this slot before the call returns.
    m_updating = true;
    performUpdate(m_package);
    m_updating = false;
}

// ---- HV application image ----------------------------------------------------------

int UpdateManagerVLF::takeLinkResult()
{
    // executeUpdate calls this twice: before a request to drop an older result, and after the wait
    // to read the result of its own transfer.
    return transferResult(m_pPOF->TakeUpdateState());
}

// Handles the end of a transfer in three ways. During a wait it records the answer and leaves the
// loop; the result itself is read by executeUpdate. After a wait given up it takes the late result
// and logs it, which allows the next transfer. Otherwise it does nothing, and a result left behind
// is taken at the start of the next executeUpdate.
void UpdateManagerVLF::onLinkFinished()
{
    if (m_wait) {
        m_linkFinished = true;
        m_wait->quit();
        return;
    }
    if (m_lateResultDue) {
        m_lateResultDue = false;
        logLine(LL_Warning, "WARN", "finishedHVUpdate",
                QStringLiteral("Late result %1 of an abandoned HV image transfer discarded")
                        .arg(takeLinkResult()));
    }
}

// Sends one HV application image and returns 0 only if the image passed the check, the link
// reported success and the HV unit took the reboot command. It does not return before the link
// answers or the limit passes, and needs a running event system to receive a queued answer.
int UpdateManagerVLF::executeUpdate(const QString &file)
{
    const QFileInfo info(file);
    // The size read here serves the log line alone. A symbolic link counts as 0 and is therefore
    // not logged; whether the image is accepted is up to HVImageCheck.
    const qint64 size = info.isSymLink() ? 0 : info.size();
    if (size > 0 && size < qint64(0xFFFFFFFFu))
        logLine(LL_Method, "METHOD", "executeUpdate",
                QStringLiteral("Performing update of HV application of size %1 bytes...")
                        .arg(size));
    const HVImageCheck image = HVImageCheck::check(file);
    if (!image.ok) {
        logLine(LL_Error, "ERR", "executeUpdate",
                QStringLiteral("HV application image refused: %1").arg(image.error));
        return ResultImage;
    }
    if (m_lateResultDue) {
        // The link still owes the answer of a transfer given up on: a new
        // request would find that answer and send nothing.
        logLine(LL_Error, "ERR", "executeUpdate",
                QStringLiteral("HV application image %1 not sent: the previous transfer has "
                               "not ended")
                        .arg(file));
        return ResultLinkFailed;
    }
    // An end of transfer that nobody waited for must not end this wait.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Taken after the posted events were delivered and before the request goes out, so that what
    // is read after the wait belongs to this transfer.
    const int left = takeLinkResult();
    if (left != NoLinkResult)
        logLine(LL_Warning, "WARN", "executeUpdate",
                QStringLiteral("Result %1 of an earlier HV image transfer discarded").arg(left));

    // A limit set through setUpdateWaitLimitMs wins if it is above 0; otherwise the limit follows
    // the size of the image.
    const int limit = m_waitLimitMs > 0 ? m_waitLimitMs : TPOF::updateWaitLimitMs(image.size);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // m_wait and m_linkFinished must be set before the emit: onLinkFinished tells by m_wait that
    // someone is waiting, and an answer may arrive while the signal is still being emitted.
    m_wait = &loop;
    m_linkFinished = false;
    emit sendHVCUpdate(file, HVImageType, image.size, image.checksum);
    // An answer during the emit has already called quit on a loop that was not running, which has
    // no effect. Entering the loop then would wait out the full limit, so the flag is tested
    // first.
    if (!m_linkFinished) {
        timer.start(limit);
        loop.exec();
    }
    // The loop is a local object; the pointer is cleared before it goes out of scope, so a later
    // answer does not reach a destroyed loop.
    m_wait = nullptr;
    if (!m_linkFinished) {
        // Blocks further transfers until onLinkFinished has collected the overdue answer. The
        // flag, not the timer, decides this: an answer that arrives just as the time runs out
        // still counts.
        m_lateResultDue = true;
        logLine(LL_Error, "ERR", "executeUpdate",
                QStringLiteral("No answer of the HV-unit link within %1 ms for %2")
                        .arg(limit)
                        .arg(file));
        return ResultLinkFailed;
    }

    int result = takeLinkResult();
    if (result == NoLinkResult)
        result = ResultLinkFailed; // finished without a result
    // The unit is rebooted only after a successful transfer. If it does not take the command the
    // update counts as failed with 21, and m_hvUpdateDone stays unset.
    if (result == 0) {
        if (m_pPOF->rebootHVUnit() != TPOF::Ok)
            result = ResultHVRebootFailed;
        else
            m_hvUpdateDone = true;
    }
    if (result != 0)
        logLine(LL_Error, "ERR", "executeUpdate",
                QStringLiteral("Update of the HV application with %1 failed: %2")
                        .arg(file)
                        .arg(result));
    return result;
}

// ---- configuration file -------------------------------------------------------------

int UpdateManagerVLF::installConfigFile(const QString &source)
{
    const char *const method = "installConfigFile";
    QString reason;
    QByteArray content;
    // The same install as a stick import: checked whole, the device's
    // secrets kept, written beside the live file and renamed over it.
    const ConfigfileManager installer;
    // A file that cannot be read as an import and one that installConfiguration turns down both
    // end as InstallRefused, with the cause in reason. The content is passed on only after a
    // successful read.
    const ConfigfileManager::InstallResult result =
            ConfigfileManager::readImportFile(source, &content, &reason)
                    ? installer.installConfiguration(content, &reason)
                    : ConfigfileManager::InstallRefused;
    if (result == ConfigfileManager::InstallRefused) {
        // Whoever sent it (a remote client above all) reads why in the
        // service log; the reason names settings, never their values.
        const QString text = QStringLiteral("Configuration file \"%1\" refused: %2")
                                     .arg(QFileInfo(source).fileName(), reason);
        logLine(LL_Error, "ERR", method, text);
        // The service log is written only if a logging controller exists; the ordinary log has the
        // refusal in either case.
        if (LoggingCtrl *ctrl = getLoggingCtrl())
            ctrl->logService(text.toUtf8().constData());
        return ResultConfigRefused;
    }
    if (result != ConfigfileManager::Installed) {
        logLine(LL_Error, "ERR", method,
                QStringLiteral("Configuration file %1 not installed, previous configuration "
                               "kept: %2")
                        .arg(source, reason));
        return ResultConfigInstall;
    }
    // The source file is removed only after a successful install; on the two failure paths above
    // it stays where it is.
    QFile::remove(source);
    logLine(LL_Info, "INF", method, QStringLiteral("Configuration file %1 installed").arg(source));
    return ResultOk;
}
