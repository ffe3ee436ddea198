#include "ApplicationBase.h"

#include "ActionHandlerBase.h"
#include "CheckAppState.h"
#include "ConfigAccessXML.h"
#include "DataModelBase.h"
#include "DevicePath.h"
#include "DeviceSecrets.h"
#include "DisplayManager.h"
#include "GPIOManager.h"
#include "GPIONull.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "ICoreGUI.h"
#include "IGUIBase.h"
#include "LoggingCtrl.h"
#include "MainWindowBase.h"
#include "MeasurementHistoryModel.h"
#include "NumberLocale.h"
#include "PhaseSelect.h"
#include "QtMessageHandler.h"
#include "ScreenWiringBase.h"
#include "ThreadGuard.h"
#include "TransObject.h"
#include "UpdatePackage.h"
#include "WatchdogManager.h"
#include "Wizard.h"

#include <QDateTime>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaObject>
#include <QThreadPool>

#include <cstdlib>

namespace {

const char *const kClass = "ApplicationBase";

void logLine(int level, const char *name, const QString &text, const char *method)
{
    if (LoggingCtrl *log = getLoggingCtrl())
        log->log(level, name, text.toLocal8Bit().constData(), -1, kClass, method);
}

} // namespace

ApplicationBase::ApplicationBase(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setDefaultNumberLocale(QLocale::system());
    setApplicationName(GlobalFuncs::getSystemName().toUpper());
    // Later file operations report their own failures.
    GlobalFuncs::ensureDirectories();
    setLoggingCtrl(LoggingCtrl::instance());
    setConfig(ConfigAccessXML::instance());
    installQtMessageHandler();
    m_watchdogThread.setObjectName(QStringLiteral("WatchdogThread"));
}

ApplicationBase::~ApplicationBase()
{
    removeEventFilter(this);
    m_screenshotTimer.stop();

    deleteGUI();
    delete m_pActionHandler;
    m_pActionHandler = nullptr;
    if (DataModelBase *model = getDataModel())
        model->setPhaseSelect(nullptr);
    delete m_pPhaseSelect;
    m_pPhaseSelect = nullptr;
    delete m_pCheckAppState;
    m_pCheckAppState = nullptr;
    // The display manager drives GPIO lines: it goes with them, before the
    // threads' ends below turn the event loop, where a brightness change the
    // data model's thread queued would reach it with the lines gone.
    delete m_pDisplayManager;
    m_pDisplayManager = nullptr;
    delete m_pGPIOManager;
    m_pGPIOManager = nullptr;

    // Tasks of the thread pool (a log report, an archive being unpacked)
    // read the database and write log lines: they end before it closes.
    if (!QThreadPool::globalInstance()->waitForDone(m_threadStopMs))
        logLine(LL_Warning, "WARN",
                QStringLiteral("Background tasks did not finish within %1 ms!").arg(m_threadStopMs),
                "~ApplicationBase");
    // The data model's thread writes log lines and database rows: it ends
    // before the watchdog and before the log and the database close.
    stopDataModelThread();
    stopWatchdogThread();
    shutdownGlobals();
}

void ApplicationBase::initialize(ActionHandlerBase *actionHandler)
{
    DataModelBase *model = getDataModel();

    initializeStep(1);
    logLine(LL_Info, "INF", QStringLiteral("%1 Startup").arg(applicationName()), "initialize");
    // What the last run's shutdown could not write, and what the first load
    // of the configuration found (the device's store, a card copy), now that
    // the service log can take them.
    if (LoggingCtrl *ctrl = getLoggingCtrl()) {
        if (getCoreDatabase()) {
            ctrl->reportDroppedAtLastShutdown();
            if (auto *store = dynamic_cast<ConfigAccessXML *>(getConfig()))
                store->writeHeldServiceRows();
        }
    }

    initializeStep(2);
    startWatchdogThread();

    initializeStep(3);
    m_pCheckAppState = new CheckAppState;
    if (m_holdStartExport)
        m_pCheckAppState->holdStartExportUntilScreenUp();
    m_pCheckAppState->setEnabled(true);

    initializeStep(4);
    m_pPhaseSelect = new PhaseSelect;
    if (model) {
        model->setPhaseSelect(m_pPhaseSelect);
        if (!model->getHistoryModel())
            model->setHistoryModel(new MeasurementHistoryModel(nullptr, 0));
        if (!model->getWizard())
            model->setWizard(new Wizard);
        model->setWizardKeys(wizardKeys());
    }
    m_pPhaseSelect->setAsymmetricSelectable(true);

    initializeStep(5);
    setActionHandler(actionHandler);
    // Before the key filter below: the emulator's keys are watched first.
    m_pActionHandler->setCapabilities(m_capabilities);
    if (IGUIBase *gui = getGUI()) {
        if (MainWindowBase *window = gui->mainWindowBase())
            window->setCapabilities(m_capabilities);
    }

    initializeStep(6);
    m_pGPIOManager = m_capabilities.gpioLines
                             ? new GPIOManager
                             : new GPIOManager(nullptr, QSharedPointer<GPIOAccess>(new GPIONull(
                                                                GPIONull::Lines::NoneByDesign)));
    m_pDisplayManager = new DisplayManager(m_pGPIOManager, model, this);

    initializeStep(7);
    connectComponents();
    installEventFilter(this);

    initializeStep(8);
    setInitialLanguage();

    initializeStep(9);
    showMainWindow();
    processEvents();
    reportDefaultConfiguration();
    reportShortControlKey();

    initializeStep(10);
    if (model)
        model->loadDisplaySettings();

    initializeStep(11);
    if (model && model->getSerialNumber() == QLatin1String("?")) {
        if (IGUIBase *gui = getGUI())
            gui->showSetSerialDlg();
    }

    initializeStep(12);
    WatchdogManager::instance()->checkResetType();

    initializeStep(13);
    // The C generator (Qt 5 deprecates its own seeding).
    std::srand(uint(QTime::currentTime().msec()));
    processEvents();

    initializeStep(14);
    m_pCheckAppState->clearLogExportDone();
    m_pCheckAppState->clearConfigImportDone();

    initializeStep(15);
    if (model && model->isScreenshotFunctionEnabled())
        model->setScreenshotsEnabled(false, true);
    else
        enableScreenshots(false);
}

void ApplicationBase::screenUp()
{
    if (m_pCheckAppState)
        m_pCheckAppState->setScreenUp();
}

void ApplicationBase::startWatchdogThread()
{
    WatchdogManager *watchdog = WatchdogManager::instance();
    watchdog->moveToThread(&m_watchdogThread);
    // The manager's start handler runs in the new thread before the loop's
    // quit arrives here, so the hardware watchdog is open when this returns.
    connect(&m_watchdogThread, &QThread::started, watchdog, &WatchdogManager::threadStarted);
    QEventLoop loop;
    connect(&m_watchdogThread, &QThread::started, &loop, &QEventLoop::quit);
    m_watchdogThread.start(QThread::InheritPriority);
    loop.exec();
    // A missing GUI object makes Qt warn here, which the start-up tests fail on.
    connect(watchdog, &WatchdogManager::watchdogResetOccured, getGUI(),
            &IGUIBase::watchdogResetOccured);
}

void ApplicationBase::setActionHandler(ActionHandlerBase *handler)
{
    if (m_pActionHandler)
        return;
    m_pActionHandler = handler ? handler : new ActionHandlerBase;
    // The start-up's restore of a backup on the stick waits for nothing: a
    // restored mode's phase selection never opens inside it.
    connect(m_pCheckAppState, &CheckAppState::importConfig, m_pActionHandler,
            &ActionHandlerBase::restoreConfigBackup);
    connect(m_pCheckAppState, &CheckAppState::exportLogFiles, m_pActionHandler,
            qOverload<bool>(&ActionHandlerBase::exportLogFiles));
    connect(m_pActionHandler, &ActionHandlerBase::languageChanged, getGUI(),
            &IGUIBase::languageChanged);
}

ActionHandlerBase *ApplicationBase::actionHandler()
{
    if (!m_pActionHandler) {
        if (!m_pCheckAppState)
            m_pCheckAppState = new CheckAppState;
        setActionHandler(nullptr);
    }
    return m_pActionHandler;
}

void ApplicationBase::connectComponents()
{
    DataModelBase *model = getDataModel();
    // Every row below needs the GUI object and the data model: a missing one
    // makes Qt warn once per row (the start-up tests fail on any such warning).
    IGUIBase *gui = getGUI();
    ActionHandlerBase *handler = m_pActionHandler;

    if (model) {
        connect(model, &DataModelBase::backlightChanged, m_pDisplayManager,
                &DisplayManager::enableBacklight);
        connect(model, &DataModelBase::brightnessChanged, m_pDisplayManager,
                &DisplayManager::setBrightness);
        connect(model, &DataModelBase::screenshotsEnabledChanged, this,
                &ApplicationBase::enableScreenshots);
    }
    connect(&m_screenshotTimer, &QTimer::timeout, m_pCheckAppState, &CheckAppState::doScreenShot);

    connect(m_pPhaseSelect, &IPhaseSelect::updatePhases, gui, &IGUIBase::updatePhases);
    connect(gui, &IGUIBase::changeOperatingMode, model, &DataModelBase::changeOperatingMode);
    connect(gui, &IGUIBase::phaseSelected, m_pPhaseSelect, &IPhaseSelect::phaseSelected);
    connect(gui, &IGUIBase::unlockSystemFunction, model, &DataModelBase::unlockSystemFunction);
    ScreenWiringBase::followDataModel(model, gui);
    connect(gui, &IGUIBase::PerformExternalAction, handler, &ActionHandlerBase::handleAction);
    connect(gui, &IGUIBase::changeLanguage, handler, &ActionHandlerBase::changeLanguage);
    connect(gui, &IGUIBase::importConfig, handler,
            qOverload<const QString &>(&ActionHandlerBase::importConfig));
    connect(gui, &IGUIBase::performUpdate, handler, &ActionHandlerBase::performUpdate);
    connect(handler, &ActionHandlerBase::showSelectLanguageDlg, gui,
            &IGUIBase::showSelectLanguageDlg);
    connect(handler, &ActionHandlerBase::showFirmwareUpdateDlg, gui,
            &IGUIBase::showFirmwareUpdateDlg);
    connect(handler, &ActionHandlerBase::showImportConfigDlg, gui, &IGUIBase::showImportConfigDlg);
    connect(handler, &ActionHandlerBase::defaultValuesReset, gui, &IGUIBase::resetDefValuesDone);
}

void ApplicationBase::setInitialLanguage()
{
    DataModelBase *model = getDataModel();
    actionHandler()->startLanguage(model ? model->getLanguageToLoad() : QStringLiteral("English"));
}

void ApplicationBase::reportDefaultConfiguration()
{
    auto *store = dynamic_cast<ConfigAccessXML *>(getConfig());
    if (!store)
        return;
    reportSecretsStore(store);
    // A file that could not be read counts as none, but the operator learns
    // where it was kept and what the device runs on instead.
    const QString keptAside = store->keptAsideAtStart();
    if (!keptAside.isEmpty()) {
        const bool fromBackup = store->startedFromBackup();
        const QString where = keptAside == store->fileName()
                                      ? QStringLiteral("was left in place (it cannot be moved)")
                                      : QStringLiteral("was kept as \"%1\"").arg(keptAside);
        logLine(LL_Warning, "WARN",
                QStringLiteral("Configuration file \"%1\" could not be read (%2) and %3; the "
                               "device runs on %4")
                        .arg(store->fileName(), store->keptAsideReason(), where,
                             fromBackup ? QStringLiteral("the configuration set aside by an "
                                                         "interrupted install")
                                        : QStringLiteral("a default configuration")),
                "initialize");
        if (IGUIBase *gui = getGUI())
            gui->showMessageDlg(MC_Warning,
                                TransObject(QStringLiteral("ErrorMessages"),
                                            fromBackup
                                                    ? QStringLiteral("ConfigUnreadableBackupUsed")
                                                    : QStringLiteral("ConfigUnreadableKeptAside"),
                                            {DevicePath::boardPath(keptAside)}),
                                false, true);
        return;
    }
    if (!store->startedWithoutFile())
        return;
    // Every setting, the remote port included, is a default now: the
    // operator must know before relying on any of them.
    logLine(LL_Warning, "WARN",
            QStringLiteral("No configuration file \"%1\" found; the device runs on a default "
                           "configuration")
                    .arg(store->fileName()),
            "initialize");
    if (IGUIBase *gui = getGUI())
        gui->showMessageDlg(MC_Warning, QStringLiteral("ErrorMessages"),
                            QStringLiteral("ConfigDefaultCreated"), false, true, nullptr);
}

void ApplicationBase::reportSecretsStore(ConfigAccessXML *store)
{
    // The store logged the details (trace and service log); the passwords
    // and the control key are now the configuration's, which may not be the
    // ones the owner set.
    if (!store->secretsStoreUnreadableAtStart())
        return;
    if (IGUIBase *gui = getGUI())
        gui->showMessageDlg(MC_Warning, QStringLiteral("ErrorMessages"),
                            QStringLiteral("SecretsStoreUnreadable"), false, true, nullptr);
}

void ApplicationBase::reportShortControlKey()
{
    // A key set before the panel asked for its length keeps working; the
    // operator is asked for a longer one at every start until it is set.
    IConfigBase *config = getConfig();
    QString key;
    if (!config || !DeviceSecrets::isControlKeyProvisioned(config) ||
        config->getString(nullptr, DeviceSecrets::controlKeyPath(), key) != IConfigBase::RC_Ok ||
        DeviceSecrets::isAcceptableControlKey(key))
        return;
    const QString length = QString::number(DeviceSecrets::MinControlKeyLength);
    logLine(LL_Warning, "WARN",
            QStringLiteral("The remote-control key is shorter than %1 characters").arg(length),
            "initialize");
    if (LoggingCtrl *ctrl = getLoggingCtrl())
        ctrl->logService(QStringLiteral("The remote-control key is shorter than %1 characters: "
                                        "a new key is asked for at the panel")
                                 .arg(length)
                                 .toUtf8()
                                 .constData());
    if (IGUIBase *gui = getGUI())
        gui->showMessageDlg(MC_Warning,
                            TransObject(QStringLiteral("ErrorMessages"),
                                        QStringLiteral("ControlKeyShorterThanRule"), {length}),
                            false, true);
}

void ApplicationBase::showMainWindow()
{
    if (IGUIBase *gui = getGUI())
        gui->showMainWindow();
    else
        logLine(LL_Warning, "WARN", QStringLiteral("No main window to show"), "initialize");
}

void ApplicationBase::enableScreenshots(bool enable)
{
    m_screenshotsEnabled = enable;
    if (!enable)
        m_screenshotTimer.stop();
}

void ApplicationBase::stopDataModelThread()
{
    QObject *guard = getDataModelThreadGuard();
    if (!guard)
        return;
    // Its keep-alive no longer counts once its loop is asked to end.
    QObject::disconnect(guard, nullptr, WatchdogManager::instance(), nullptr);
    ThreadGuard::stopThread(guard, m_threadStopMs); // logs WARN at the bound
}

void ApplicationBase::stopWatchdogThread()
{
    if (!m_watchdogThread.isRunning())
        return;
    ThreadGuard::stopThread(WatchdogManager::instance(), m_threadStopMs); // WARN at the bound
}

// Key events enter through the window (the first receiver of every key the
// window system delivers); the widgets they are forwarded to are not looked at
// again, so each key is judged once.
bool ApplicationBase::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType())
        return QApplication::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return || !m_screenshotsEnabled || key->isAutoRepeat() ||
        m_sendingHeldPress)
        return false;

    if (type == QEvent::KeyPress) {
        if (m_screenshotTimer.isActive()) {
            m_screenshotTimer.stop();
            return false;
        }
        m_screenshotTimer.setSingleShot(true);
        m_screenshotTimer.start(m_screenshotHoldMs);
        m_returnPressed.start();
        return true;
    }

    // Release. Timer not running: the screenshot was taken (or the press was
    // not held back); the release goes with the press.
    if (!m_screenshotTimer.isActive())
        return true;
    // Held long enough: the timer's screenshot is on its way; the release passes.
    if (m_returnPressed.elapsed() < m_screenshotHoldMs) {
        // A short press: the held-back press goes first, then this release.
        m_screenshotTimer.stop();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, key->modifiers());
        m_sendingHeldPress = true;
        QCoreApplication::sendEvent(watched, &press);
        m_sendingHeldPress = false;
    }
    return false;
}
