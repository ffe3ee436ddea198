#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class DBBase;
class IMaintenanceGUI;
class SystemLog;

// Exports the device's logs into a directory, normally the log directory of
// the USB stick: the trace files as one tar archive (written in this process
// under a temporary name and renamed when complete) and the system log report
// beside it. While an export to the stick runs, the stick is checked every
// WatchIntervalMs; pulling it ends the export as failed, and a report that
// completes afterwards changes nothing. SystemLogGenerated(bool) is emitted
// exactly once per export that was started. Nothing here turns an event loop:
// the archive and the report are written by pool tasks whose ends come back
// as events, so no other dialog opens inside an export's wait.
//
// Also clears the log tables of the settings database on the operator's
// confirmed request. GUI thread only.
class LogfileManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int WatchIntervalMs = 500;
    static constexpr int MinimumWaitingMs = 1000;
    static constexpr int ShortExportWaitMs = 1500;

    // db: the settings database (not owned); null: the registered one.
    explicit LogfileManager(QObject *parent = nullptr, DBBase *db = nullptr);
    ~LogfileManager() override;

    // Not owned; null: the registered GUI facade.
    void setGUI(IMaintenanceGUI *gui) { m_gui = gui; }
    SystemLog *systemLog() const { return m_systemLog; }
    bool isExporting() const { return m_exporting; }

    static QString archiveName();

    void setSystemLogHeader(const QString &header);
    void addSystemLogInfo(int index, const QStringList &lines);
    void addSystemLogInfo(int index, const QString &line);
    void clearLogData();

public slots:
    bool exportLogFiles(bool withTraceFiles);
    bool exportLogFiles() { return exportLogFiles(false); }
    bool exportLogFiles(const QString &directory, bool withTraceFiles);

signals:
    void SystemLogGenerated(bool ok);

private slots:
    void finishedLogfileExport(bool ok);
    void waitForLogfileExport();

private:
    // Starts the trace archive's pool task; false when there is nothing to
    // archive (the export fails at once).
    bool startTraceArchive(const QString &directory, bool watched);
    void traceArchiveWritten(quint64 serial, const QString &directory, bool watched, bool ok);
    void startReport(const QString &directory);
    void endExport(bool ok);
    void failEarly();
    DBBase *database() const;
    IMaintenanceGUI *gui() const;

    quint64 m_waitingHandle = 0;
    QElapsedTimer m_stopwatch;
    QTimer m_watchTimer;
    SystemLog *m_systemLog = nullptr; // owned
    DBBase *m_db = nullptr;           // not owned
    IMaintenanceGUI *m_gui = nullptr; // not owned
    bool m_exporting = false;
    // The export has ended and its waiting notice stays a moment longer.
    bool m_ending = false;
    // Counts exports; a pool task's end names the one it belonged to.
    quint64 m_exportSerial = 0;
    // The running export goes to the USB stick (the operator's export);
    // else to a folder of the device (a remote client's), which neither the
    // screen nor the service log announces as an export to the stick.
    bool m_toStick = false;
};
