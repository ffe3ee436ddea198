#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;

// Watches the USB stick and takes screenshots. Once a poll interval it hands
// the stick's state to the data model; in the first seconds after start-up a
// mounted stick gets the log export and the import of a configuration backup,
// each at most once. Screenshots (the application's long Return press, or the
// signal SIGUSR1) are written as PNG files into the stick's screenshots
// directory. GUI thread only; the SIGUSR1 handler only writes one byte into a
// pipe that a socket notifier reads in the GUI thread.
class CheckAppState : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 1000;
    static constexpr int StartWindowSeconds = 5;

    explicit CheckAppState(QObject *parent = nullptr);
    ~CheckAppState() override;

    // Switching on polls at once; switching off reports no stick.
    void setEnabled(bool enable);
    bool isEnabled() const { return m_enabled; }

    // The start-up's end arms its jobs: the start window runs from here, so a
    // start-up that took longer than the window still finds the stick that
    // was in from the start.
    void clearLogExportDone()
    {
        m_logExportDone = false;
        openStartWindow();
    }
    void clearConfigImportDone()
    {
        m_configImportDone = false;
        openStartWindow();
    }

    // The start-up's log export waits until the screen is up (the
    // application's first paint of its home screen): a stick seen in the
    // start window is remembered, and the export runs at the first poll
    // after setScreenUp(), if the stick is still there. Without a hold the
    // export runs at the poll that sees the stick. Either way it waits while
    // a dialog other than a notice is open (the phase selection of the mode
    // restored at the start, a menu): its notices never open inside such a
    // dialog's wait, and never take the knob from it.
    void holdStartExportUntilScreenUp() { m_screenUp = false; }
    void setScreenUp();
    bool isStartExportPending() const { return m_logExportWanted; }

    // Tests drive the poll and the start window themselves.
    void setPollInterval(int ms);
    void setClock(std::function<QDateTime()> now);

    void updateUSBState();
    // The file written, or empty when the screenshot could not be saved. The
    // requesting signal's number is not used.
    QString takeScreenshot(int signalNumber = 0);

    // "Screenshot_<system name>_<hhmmss>.png" in the stick's screenshots directory.
    static QString screenshotFileName(const QTime &time);
    // The configuration backup that the start-up import takes
    // (GlobalFuncs::findConfigBackup); empty when the stick holds none.
    static QString backupFilePath();

public slots:
    void doScreenShot();

signals:
    void exportLogFiles(bool exportTraceFiles = false);
    void importConfig(const QString &configFile, bool removeAfterUpdate);
    // Emitted after each screenshot attempt: the file name and whether it was saved.
    void screenshotFinished(const QString &fileName, bool saved);

private slots:
    void checkUSBState();
    void readSignalPipe();

private:
    QDateTime now() const;
    void openStartWindow()
    {
        m_startTime = now();
        m_startWindowOver = false;
    }
    // At the first look at a mounted stick once the start window is over: a
    // backup on it was not restored, which the service log says then, once.
    void reportUnrestoredBackup(int usbState);
    void runWantedExport(int usbState);

    bool m_startWindowOver = false;
    bool m_logExportDone = true;
    bool m_logExportWanted = false; // seen in the start window, waits for the screen
    bool m_screenUp = true;
    bool m_configImportDone = true;
    bool m_unrestoredChecked = false;
    bool m_enabled = false;
    std::function<QDateTime()> m_now;
    QDateTime m_startTime;
    QTimer *m_pollTimer = nullptr;               // child
    QSocketNotifier *m_signalNotifier = nullptr; // child
};
