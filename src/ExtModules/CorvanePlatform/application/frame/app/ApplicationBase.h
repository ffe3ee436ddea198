#pragma once

#include "PlatformCapabilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <QTimer>

class ConfigAccessXML;
class ActionHandlerBase;
class CheckAppState;
class DisplayManager;
class GPIOManager;
class IPhaseSelect;

// The platform's application object. The constructor prepares the process
// (application name, directories, logging, configuration store, Qt message
// handler); the device's application then registers the settings database,
// the data model and the GUI object and calls initialize() once, which starts
// the platform: watchdog thread, state checker, phase selector, action
// handler, display drivers and the wiring between the GUI object, the data
// model and the handler. The destructor takes everything down in a fixed
// order, each thread with a time bound. GUI thread only.
//
// A long press of Return (ScreenshotHoldMs) takes a screenshot while
// screenshots are enabled; a short press reaches the application unchanged,
// only delayed to its release.
class ApplicationBase : public QApplication
{
    Q_OBJECT

public:
    static constexpr int ScreenshotHoldMs = 2000;
    // How long the shutdown waits for each thread before it logs a WARN line
    // and goes on.
    static constexpr int ThreadStopMs = 5000;
    static constexpr int InitializeSteps = 15;

    ApplicationBase(int &argc, char **argv);
    ~ApplicationBase() override;

    // The platform start-up; null: a plain ActionHandlerBase.
    void initialize(ActionHandlerBase *actionHandler);

    // What the board can do, chosen by the derived application before
    // initialize(), which hands it to the action handler and the main
    // window; the board's by default.
    void setPlatformCapabilities(const PlatformCapabilities &capabilities)
    {
        m_capabilities = capabilities;
    }
    const PlatformCapabilities &platformCapabilities() const { return m_capabilities; }

    // Installs the handler once (takes ownership); null: a plain one.
    void setActionHandler(ActionHandlerBase *handler);
    // Never null: installs a plain handler when none is installed.
    ActionHandlerBase *actionHandler();

    void setInitialLanguage();

    // The configuration paths that wizard answers may write; the device's
    // application names them.
    virtual QStringList wizardKeys() const { return QStringList(); }

    CheckAppState *checkAppState() const { return m_pCheckAppState; }
    IPhaseSelect *phaseSelect() const { return m_pPhaseSelect; }
    DisplayManager *displayManager() const { return m_pDisplayManager; }
    GPIOManager *gpioManager() const { return m_pGPIOManager; }
    QThread *watchdogThread() { return &m_watchdogThread; }
    bool screenshotsEnabled() const { return m_screenshotsEnabled; }

    // The log export to a stick in from the start waits until screenUp():
    // set before initialize() by an application whose home screen comes up
    // after its start-up (CheckAppState::holdStartExportUntilScreenUp).
    void holdStartExportUntilScreenUp() { m_holdStartExport = true; }
    void screenUp();

    // Shorter intervals for tests; set before initialize().
    void setScreenshotHoldMs(int ms) { m_screenshotHoldMs = ms; }
    void setThreadStopMs(int ms) { m_threadStopMs = ms; }

public slots:
    void enableScreenshots(bool enable);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Called at the start of each of initialize()'s steps (1 to
    // InitializeSteps); a derived application may trace or extend them.
    virtual void initializeStep(int step) { Q_UNUSED(step) }

private:
    void startWatchdogThread();
    void connectComponents();
    // Tells the operator when the store found no configuration file at start,
    // or one it could not take, and when the device's store of its secrets
    // could not be read.
    void reportDefaultConfiguration();
    void reportSecretsStore(ConfigAccessXML *store);
    // Asks the operator for a new control key when the stored one is shorter
    // than the panel takes.
    void reportShortControlKey();
    void showMainWindow();
    void stopDataModelThread();
    void stopWatchdogThread();

    CheckAppState *m_pCheckAppState = nullptr;   // owned
    IPhaseSelect *m_pPhaseSelect = nullptr;      // owned; the data model holds a reference
    DisplayManager *m_pDisplayManager = nullptr; // Qt child of the application
    GPIOManager *m_pGPIOManager = nullptr;       // owned
    QTimer m_screenshotTimer;
    QThread m_watchdogThread;
    ActionHandlerBase *m_pActionHandler = nullptr; // owned
    bool m_screenshotsEnabled = false;
    bool m_holdStartExport = false;
    PlatformCapabilities m_capabilities;

    int m_screenshotHoldMs = ScreenshotHoldMs;
    int m_threadStopMs = ThreadStopMs;
    QElapsedTimer m_returnPressed; // since the last consumed Return press
    // Set while the filter sends the press it held back, so that it passes.
    bool m_sendingHeldPress = false;
};
