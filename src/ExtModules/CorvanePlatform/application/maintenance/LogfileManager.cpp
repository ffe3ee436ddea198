#include "LogfileManager.h"

#include "DBBase.h"
#include "DataModelBase.h"
#include "DevicePath.h"
#include "GlobalFuncs.h"
#include "IMaintenanceGUI.h"
#include "LoggingCtrl.h"
#include "MaintenanceLog.h"
#include "SystemHelpers.h"
#include "UsbStick.h"
#include "SystemLog.h"
#include "TarArchive.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

const char *const kContext = "LogfileManager";

} // namespace

LogfileManager::LogfileManager(QObject *parent, DBBase *db)
    : QObject(parent)
    , m_db(db)
{
    DBBase *database = db ? db : getDBBase();
    m_systemLog = new SystemLog(database ? database->getStatistics() : nullptr);
    m_systemLog->setDatabase(db);
    m_watchTimer.setInterval(WatchIntervalMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &LogfileManager::waitForLogfileExport);
}

LogfileManager::~LogfileManager()
{
    m_systemLog->cancel();
    delete m_systemLog;
}

IMaintenanceGUI *LogfileManager::gui() const
{
    return maintenanceGUI(m_gui);
}

DBBase *LogfileManager::database() const
{
    return m_db ? m_db : getDBBase();
}

QString LogfileManager::archiveName()
{
    return QDateTime::currentDateTime()
                   .toString(QStringLiteral("'%1_'yyyy'_'MM'_'dd'_'hh'_'mm"))
                   .arg(GlobalFuncs::getSystemName()) +
           QStringLiteral(".tar");
}

void LogfileManager::setSystemLogHeader(const QString &header)
{
    m_systemLog->setHeader(header);
}

void LogfileManager::addSystemLogInfo(int index, const QStringList &lines)
{
    if (index == 0 || index == 1)
        m_systemLog->appendExtraLines(unsigned(index), lines);
}

void LogfileManager::addSystemLogInfo(int index, const QString &line)
{
    addSystemLogInfo(index, QStringList {line});
}

bool LogfileManager::exportLogFiles(bool withTraceFiles)
{
    if (!isUsbStickMounted() && !gui()->askInsertUsb())
        return true;
    return exportLogFiles(GlobalFuncs::getPath(GlobalFuncs::PT_Logfiles), withTraceFiles);
}

void LogfileManager::failEarly()
{
    gui()->closeDialog(m_waitingHandle);
    m_waitingHandle = 0;
    emit SystemLogGenerated(false);
}

bool LogfileManager::writeTraceArchive(const QString &directory, bool watched)
{
    const QString logDirectory = GlobalFuncs::getApplicPath(GlobalFuncs::AP_Logfiles);
    const QStringList files = QDir(logDirectory)
                                      .entryList(QStringList {QStringLiteral("*.trc")},
                                                 QDir::Files | QDir::NoSymLinks, QDir::Name);
    if (files.isEmpty()) {
        MaintenanceLog::error(kContext, "exportLogFiles",
                              QStringLiteral("No trace files in %1").arg(logDirectory));
        return false;
    }
    // Member names as the board names the files, without the device root.
    const QString memberDirectory = DevicePath::boardPath(logDirectory).mid(1);
    QList<TarArchive::Member> members;
    for (const QString &file : files)
        members << TarArchive::Member {memberDirectory + QLatin1Char('/') + file,
                                       logDirectory + QLatin1Char('/') + file};
    const QString archive = QDir(directory).absolutePath() + QLatin1Char('/') + archiveName();

    // Written in a pool task so the screen keeps running; a pulled stick
    // abandons the archive between blocks.
    auto keepGoing = [watched]() { return !watched || isUsbStickMounted(); };
    QFuture<bool> future = QtConcurrent::run([archive, members, keepGoing]() {
        return TarArchive::write(archive, members, nullptr, keepGoing);
    });
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.result();
}

bool LogfileManager::exportLogFiles(const QString &directory, bool withTraceFiles)
{
    if (directory.isEmpty()) {
        emit SystemLogGenerated(false);
        return false;
    }
    if (m_exporting) {
        MaintenanceLog::warning(
                kContext, "exportLogFiles",
                QStringLiteral("Export to %1 refused: another export runs").arg(directory));
        emit SystemLogGenerated(false);
        return false;
    }
    m_waitingHandle = gui()->showMessage(
            MC_Waiting,
            QList<TransObject> {
                    TransObject(QString::fromLatin1(kContext), QStringLiteral("ExportingLogToDir"),
                                {DevicePath::boardPath(directory)}),
                    TransObject(QStringLiteral("UpdateManager"), QStringLiteral("TakeAWhile"))},
            false, false);
    const bool watched = DevicePath::boardPath(directory).startsWith(QLatin1String("/USB"));
    // A stick pulled before the folder is made: nothing is written to the
    // empty mount point.
    if (watched && !isUsbStickMounted()) {
        failEarly();
        gui()->showMessage(MC_Error, QString::fromLatin1(kContext),
                           QStringLiteral("SystemLogExportFailed"), false, true);
        MaintenanceLog::serviceKey(kContext, "SystemLogExportFailed");
        return false;
    }
    if (!QFileInfo(directory).isDir() && !QDir::root().mkpath(directory)) {
        MaintenanceLog::error(kContext, "exportLogFiles",
                              QStringLiteral("Cannot create %1").arg(directory));
        failEarly();
        return false;
    }
    if (withTraceFiles && !writeTraceArchive(directory, watched)) {
        // A stick pulled while the archive was written is reported like one
        // pulled while the report is made.
        const bool pulled = watched && !isUsbStickMounted();
        failEarly();
        if (pulled) {
            gui()->showMessage(MC_Error, QString::fromLatin1(kContext),
                               QStringLiteral("SystemLogExportFailed"), false, true);
            MaintenanceLog::serviceKey(kContext, "SystemLogExportFailed");
        }
        return false;
    }
    m_exporting = true;
    m_toStick = watched;
    connect(m_systemLog, &SystemLog::SystemLogGenerated, this,
            &LogfileManager::finishedLogfileExport, Qt::UniqueConnection);
    m_stopwatch.start();
    if (watched)
        m_watchTimer.start();
    m_systemLog->start(QDir(directory));
    return true;
}

void LogfileManager::finishedLogfileExport(bool ok)
{
    disconnect(m_systemLog, &SystemLog::SystemLogGenerated, this,
               &LogfileManager::finishedLogfileExport);
    m_watchTimer.stop();
    if (!m_exporting)
        return;
    m_exporting = false;
    if (!ok)
        m_systemLog->cancel();
    if (m_stopwatch.elapsed() < MinimumWaitingMs)
        waitMs(ShortExportWaitMs);
    gui()->closeDialog(m_waitingHandle);
    m_waitingHandle = 0;
    syncFileSystems();
    emit SystemLogGenerated(ok);
    if (!m_toStick) {
        // Its requester learns the result from the signal.
        MaintenanceLog::debug(kContext, "finishedLogfileExport",
                              ok ? QStringLiteral("System log exported to a device folder")
                                 : QStringLiteral("System log export to a device folder failed"));
        return;
    }
    const char *key = ok ? "SystemLogSuccessfullyExported" : "SystemLogExportFailed";
    gui()->showMessage(ok ? MC_Message : MC_Error, QString::fromLatin1(kContext),
                       QString::fromLatin1(key), false, true);
    MaintenanceLog::serviceKey(kContext, key);
}

void LogfileManager::waitForLogfileExport()
{
    if (isUsbStickMounted())
        return;
    MaintenanceLog::error(kContext, "waitForLogfileExport",
                          QStringLiteral("USB stick removed during the log export"));
    finishedLogfileExport(false);
}

void LogfileManager::clearLogData()
{
    const IMaintenanceGUI::Answer answer =
            gui()->ask(MC_Question,
                       TransObject(QString::fromLatin1(kContext), QStringLiteral("ReallyClearLog")),
                       true, true);
    if (answer != IMaintenanceGUI::Answer::Accepted)
        return;
    DBBase *db = database();
    bool ok = false;
    if (db) {
        const bool reset = db->resetTables(true);
        db->closeDatabase();
        const bool initialized = db->initialize();
        ok = reset && initialized;
    }
    const char *key = ok ? "LogDataReset" : "ErrorResetLogData";
    if (!ok)
        MaintenanceLog::error(kContext, "clearLogData",
                              QStringLiteral("Resetting the log data failed"));
    gui()->showMessage(ok ? MC_Message : MC_Error, QString::fromLatin1(kContext),
                       QString::fromLatin1(key), false, true);
    MaintenanceLog::serviceKey(kContext, key);
}
