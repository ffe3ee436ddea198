/*
 * Runs one log export at a time as a chain of events. exportLogFiles checks the target and starts
 * either the trace archive, whose end leads through traceArchiveWritten to startReport, or the
 * report at once. The report's signal reaches finishedLogfileExport, and endExport closes the
 * notice and announces the result. A pulled stick enters the same chain as a failure, through the
 * watch timer. m_exporting, m_ending and m_exportSerial let late results be recognised and
 * dropped.
 */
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
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

namespace {

const char *const kContext = "LogfileManager";

} // namespace

LogfileManager::LogfileManager(QObject *parent, DBBase *db)
    : QObject(parent)
    , m_db(db)
{
    // The statistics are picked once here, from the given or the registered database; database()
    // looks the registered one up again at each use.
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
    // The quotes keep the date formatter away from the %1, which arg fills afterwards. A system
    // named "box" at five past nine in the morning gets a name that starts with "box_" and ends in
    // "_09_05.tar". Two exports within one minute get the same name.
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
    // With no stick mounted and askInsertUsb returning false nothing starts: the call still
    // returns true, and no SystemLogGenerated follows.
    if (!isUsbStickMounted() && !gui()->askInsertUsb())
        return true;
    return exportLogFiles(GlobalFuncs::getPath(GlobalFuncs::PT_Logfiles), withTraceFiles);
}

// Ends an export that has not reached its report. It leaves m_exporting alone, so it may only be
// called before that flag is set or after it was cleared, as traceArchiveWritten does.
void LogfileManager::failEarly()
{
    gui()->closeDialog(m_waitingHandle);
    m_waitingHandle = 0;
    emit SystemLogGenerated(false);
}

bool LogfileManager::startTraceArchive(const QString &directory, bool watched)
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

    // Written in a pool task so the screen keeps running; its end comes back
    // as an event, no loop waits for it here. A pulled stick abandons the
    // archive between blocks.
    auto keepGoing = [watched]() { return !watched || isUsbStickMounted(); };
    auto *watcher = new QFutureWatcher<bool>(this);
    const quint64 serial = m_exportSerial;
    // Connected before the future is set, so the end of even a very short task is not missed. A
    // cancelled future may hold no result, hence the check before result().
    connect(watcher, &QFutureWatcher<bool>::finished, this,
            [this, watcher, serial, directory, watched] {
                watcher->deleteLater();
                traceArchiveWritten(serial, directory, watched,
                                    !watcher->isCanceled() && watcher->result());
            });
    // The task works on copies, and keepGoing holds only a flag, so the pool thread does not touch
    // this object.
    watcher->setFuture(QtConcurrent::run([archive, members, keepGoing]() {
        return TarArchive::write(archive, members, nullptr, keepGoing);
    }));
    return true;
}

void LogfileManager::traceArchiveWritten(quint64 serial, const QString &directory, bool watched,
                                         bool ok)
{
    // The export it belonged to has ended meanwhile (the stick was pulled).
    if (serial != m_exportSerial || !m_exporting || m_ending)
        return;
    if (ok) {
        startReport(directory);
        return;
    }
    // A stick pulled while the archive was written is reported like one
    // pulled while the report is made.
    const bool pulled = watched && !isUsbStickMounted();
    // Stopped before the failure is announced, so the watch cannot report the same pulled stick a
    // second time.
    m_watchTimer.stop();
    m_exporting = false;
    failEarly();
    if (pulled) {
        gui()->showMessage(MC_Error, QString::fromLatin1(kContext),
                           QStringLiteral("SystemLogExportFailed"), false, true);
        MaintenanceLog::serviceKey(kContext, "SystemLogExportFailed");
    }
}

void LogfileManager::startReport(const QString &directory)
{
    // The connection lasts for one report: finishedLogfileExport takes it down again.
    // UniqueConnection keeps a leftover one from delivering the result twice. It must be in place
    // before start.
    connect(m_systemLog, &SystemLog::SystemLogGenerated, this,
            &LogfileManager::finishedLogfileExport, Qt::UniqueConnection);
    m_systemLog->start(QDir(directory));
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
    // This one flag decides whether the stick is polled, whether the archive task watches it, and
    // whether the operator is shown the result.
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
    // Counted up before the archive starts, because its callback keeps a copy. If the task of
    // export 3 ends while export 4 runs, 3 differs from 4 and the late result is dropped.
    ++m_exportSerial;
    if (withTraceFiles && !startTraceArchive(directory, watched)) {
        failEarly();
        return false;
    }
    // Set before startReport, since finishedLogfileExport drops a result that arrives while it is
    // false. The archive may already be running here, but its end comes as an event and so cannot
    // be handled before this method returns.
    m_exporting = true;
    m_toStick = watched;
    m_stopwatch.start();
    if (watched)
        m_watchTimer.start();
    if (!withTraceFiles)
        startReport(directory);
    return true;
}

void LogfileManager::finishedLogfileExport(bool ok)
{
    disconnect(m_systemLog, &SystemLog::SystemLogGenerated, this,
               &LogfileManager::finishedLogfileExport);
    m_watchTimer.stop();
    if (!m_exporting || m_ending)
        return;
    if (!ok)
        m_systemLog->cancel();
    // A quick export keeps its waiting notice up a little longer, so that it
    // is read rather than flashed; the rest follows from a timer, not from a
    // loop turned here.
    if (ok && m_stopwatch.elapsed() < MinimumWaitingMs) {
        // Example: a report done after 300 ms is below the 1000 ms minimum, so the export ends at
        // about 1800 ms; one done after 1200 ms ends at once. m_exporting stays true meanwhile,
        // which refuses a new export, and m_ending drops further results.
        m_ending = true;
        QTimer::singleShot(ShortExportWaitMs, this, [this, ok] { endExport(ok); });
        return;
    }
    endExport(ok);
}

void LogfileManager::endExport(bool ok)
{
    // The flags and the handle are reset before the signal, so a receiver that asks isExporting()
    // gets false. File systems are synced before success is announced.
    m_exporting = false;
    m_ending = false;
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
    // Takes the path of a failed report: the report is cancelled and the export ends without the
    // extra wait, which only a success gets. A pull is noticed within about one interval of 500
    // ms.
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
        // The database is closed and initialized again even when the reset failed, so that it is
        // not left closed. Success needs both steps; without a database the error message is
        // shown.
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
