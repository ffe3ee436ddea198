// Start-up and shutdown of the application object. It is the QApplication,
// so this program has its own main: it brings the application up on a
// device root with stand-ins, runs the checks of the started application as
// a QtTest class, then destroys it and checks what the shutdown must leave.
//
// Run with "fresh" (no serial number, screenshot function stored on, no
// language stored), "damaged" (the same with a configuration file cut short
// and a store of the device's secrets that cannot be read) or "configured"
// (serial number set, screenshots stored off, language stored).

#include "ActionHandlerBase.h"
#include "ApplicationBase.h"
#include "CheckAppState.h"
#include "ConfigAccessXML.h"
#include "ConnectionWarnings.h"
#include "DBBase.h"
#include "DataModelBase.h"
#include "DeviceSecrets.h"
#include "DisplayManager.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "IGUIBase.h"
#include "IPhaseSelect.h"
#include "LoggingCtrl.h"
#include "TestDeviceRoot.h"
#include "UpdatePackage.h"
#include "WatchdogManager.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

QStringList s_trace; // steps and GUI calls, in order

// The names of the process's threads.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        names << (comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                                 : task);
    }
    names.sort();
    return names;
}

// The window the keys go to: counts the Return presses and releases that
// pass the application's key filter.
class KeyWindow : public QWidget
{
public:
    KeyWindow() { setFocusPolicy(Qt::StrongFocus); }

    int returnPresses = 0;
    int returnReleases = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return)
            ++returnPresses;
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return)
            ++returnReleases;
    }
};

// The GUI facade without the platform's main window: every call the
// application makes on it is traced. Registered as the GUI object for its
// lifetime (deleted by the application's shutdown).
class RecordingGUI : public IGUIBase
{
    Q_OBJECT

public:
    ~RecordingGUI() override { s_trace << QStringLiteral("GUI deleted"); }

    MainWindowBase *mainWindow() const override { return nullptr; }

    // Messages are traced, not shown: a modal dialog would take the keys.
    QSharedPointer<MsgDialogObserver> showMessageDlg(int category, const QString &context,
                                                     const QString &key, bool, bool,
                                                     QWidget **) override
    {
        s_trace << QStringLiteral("message %1 %2/%3").arg(category).arg(context, key);
        return {};
    }
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QList<TransObject> &texts, bool cancel,
                                                     bool ok, QWidget **window) override
    {
        if (!texts.value(0).arguments().isEmpty())
            s_trace << QStringLiteral("message arguments ") +
                               texts.value(0).arguments().join(QLatin1Char(','));
        return showMessageDlg(int(category), texts.value(0).context(), texts.value(0).sourceText(),
                              cancel, ok, window);
    }

    void showMainWindow() override
    {
        s_trace << QStringLiteral("showMainWindow");
        window.setGeometry(0, 0, 640, 480);
        window.show();
    }
    void showSetSerialDlg() override { s_trace << QStringLiteral("showSetSerialDlg"); }
    void operatingModeChanged(OperatingModes::eOperatingMode mode) override
    {
        s_trace << QStringLiteral("operatingModeChanged %1").arg(int(mode));
    }
    void showSelectLanguageDlg(const QList<QVariant> *languages) override
    {
        s_trace << QStringLiteral("showSelectLanguageDlg %1")
                           .arg(languages ? languages->size() : -1);
    }
    void showFirmwareUpdateDlg(QList<updatePackage> &packages) override
    {
        s_trace << QStringLiteral("showFirmwareUpdateDlg %1").arg(packages.size());
    }
    void showImportConfigDlg(QStringList files) override
    {
        s_trace << QStringLiteral("showImportConfigDlg ") + files.join(QLatin1Char(','));
    }
    void displayTypeChanged(eDisplayType type) override
    {
        s_trace << QStringLiteral("displayTypeChanged %1").arg(int(type));
    }
    void resetDefValuesDone(bool success) override
    {
        s_trace << QStringLiteral("resetDefValuesDone %1").arg(success);
    }

    KeyWindow window;
};

class TracingApplication : public ApplicationBase
{
public:
    using ApplicationBase::ApplicationBase;

protected:
    void initializeStep(int step) override { s_trace << QStringLiteral("step %1").arg(step); }
};

struct Environment
{
    bool fresh = true;
    bool damaged = false;
    TestDeviceRoot *root = nullptr;
    TracingApplication *app = nullptr;
    RecordingGUI *gui = nullptr;
    DataModelBase *model = nullptr;
    DBBase *db = nullptr;
};
Environment s_env;

} // namespace

class TstApplicationBase : public QObject
{
    Q_OBJECT

private slots:
    // QtTest's own message handler is in place while the functions run.
    void initTestCase() { m_catcher = std::make_unique<ConnectionWarnings>(); }
    void cleanupTestCase() { m_catcher.reset(); }

    // Every connection of the start-up was made.
    void noConnectionWarnings() { QCOMPARE(ConnectionWarnings::caught(), QStringList()); }

    void stepsRunInOrder()
    {
        QStringList expected;
        for (int step = 1; step <= ApplicationBase::InitializeSteps; ++step) {
            expected << QStringLiteral("step %1").arg(step);
            if (step == 9)
                expected << QStringLiteral("showMainWindow");
            if (step == 11 && s_env.fresh)
                expected << QStringLiteral("showSetSerialDlg");
        }
        QStringList steps = s_trace.filter(QRegularExpression(
                QStringLiteral("^(step \\d+|showMainWindow|showSetSerialDlg)$")));
        QCOMPARE(steps, expected);
        // The language is installed before the main window shows.
        QVERIFY(s_trace.indexOf(QStringLiteral("language changed")) >
                s_trace.indexOf(QStringLiteral("step 8")));
        QVERIFY(s_trace.indexOf(QStringLiteral("language changed")) <
                s_trace.indexOf(QStringLiteral("showMainWindow")));
        QCOMPARE(s_env.model->getCurrentLanguage(), QStringLiteral("English"));
    }

    // A start that found no configuration, or one it could not read, runs
    // on defaults and says so, once the main window is there to show it; the
    // file it could not read is named where it was kept. So does a start
    // whose store of the device's secrets could not be read.
    void defaultConfigurationReported()
    {
        const QString missing = QStringLiteral("message 3 ErrorMessages/ConfigDefaultCreated");
        const QString unreadable =
                QStringLiteral("message 3 ErrorMessages/ConfigUnreadableKeptAside");
        QCOMPARE(s_trace.count(missing), s_env.fresh && !s_env.damaged ? 1 : 0);
        QCOMPARE(s_trace.count(unreadable), s_env.damaged ? 1 : 0);
        // The passwords and the control key are the configuration's then.
        const QString secrets = QStringLiteral("message 3 ErrorMessages/SecretsStoreUnreadable");
        QCOMPARE(s_trace.count(secrets), s_env.damaged ? 1 : 0);
        if (s_env.damaged)
            QVERIFY(s_trace.indexOf(secrets) > s_trace.indexOf(QStringLiteral("showMainWindow")));
        const QString message = s_env.damaged ? unreadable : missing;
        if (s_env.fresh)
            QVERIFY(s_trace.indexOf(message) > s_trace.indexOf(QStringLiteral("showMainWindow")));
        if (s_env.damaged) {
            const int named = s_trace.indexOf(QRegularExpression(
                    QStringLiteral("^message arguments /appdata/config/TQA45\\.cfg\\.xml\\."
                                   "unreadable-\\d{8}-\\d{6}$")));
            QCOMPARE(named, s_trace.indexOf(message) - 1);
        }
    }

    // A control key shorter than the panel takes now (the configured
    // device's, set before the rule) keeps working; the operator is asked
    // for a new one at the start, with the shortest length.
    void shortControlKeyReported()
    {
        const QString asked = QStringLiteral("message 3 ErrorMessages/ControlKeyShorterThanRule");
        QCOMPARE(s_trace.count(asked), s_env.fresh ? 0 : 1);
        if (s_env.fresh)
            return;
        QVERIFY(s_trace.indexOf(asked) > s_trace.indexOf(QStringLiteral("showMainWindow")));
        QCOMPARE(s_trace.value(s_trace.indexOf(asked) - 1),
                 QStringLiteral("message arguments %1").arg(DeviceSecrets::MinControlKeyLength));
        QVERIFY(DeviceSecrets::isControlKeyProvisioned(getConfig()));
    }

    void componentsAreInPlace()
    {
        QVERIFY(s_env.app->checkAppState());
        QVERIFY(s_env.app->checkAppState()->isEnabled());
        QCOMPARE(s_env.model->getPhaseSelect(), s_env.app->phaseSelect());
        QVERIFY(s_env.model->getHistoryModel());
        QVERIFY(s_env.model->getWizard());
        QVERIFY(s_env.app->actionHandler());
        QCOMPARE(s_env.app->actionHandler(), s_env.app->actionHandler());
        QVERIFY(s_env.app->watchdogThread()->isRunning());
        QCOMPARE(s_env.model->thread()->objectName(), QStringLiteral("DMThread"));
    }

    // Stored on or off: off after start-up, and stored off.
    void screenshotsStartDisabled()
    {
        QVERIFY(!s_env.app->screenshotsEnabled());
        bool stored = true;
        QCOMPARE(getConfig()->getBool(nullptr, QStringLiteral("/General/ScreenshotFunction"),
                                      stored),
                 0);
        QVERIFY(!stored);
    }

    void connectionsCarryEachEnd()
    {
        RecordingGUI *gui = s_env.gui;
        DataModelBase *model = s_env.model;
        ActionHandlerBase *handler = s_env.app->actionHandler();

        QSignalSpy phases(gui, &IGUIBase::updatePhases);
        emit s_env.app->phaseSelect()->updatePhases(IPhaseSelect::Phases(2));
        QCOMPARE(phases.size(), 1);

        emit model->operatingModeChanged(OperatingModes::eOperatingMode(21));
        emit model->displayTypeChanged(eDisplayType(1));
        QSignalSpy usb(gui, &IGUIBase::USBStateChanged);
        emit model->USBStateChanged(USB_None, USB_Mounted);
        QCOMPARE(usb.size(), 1);

        emit gui->PerformExternalAction(QStringLiteral("/System/Setup/"),
                                        QStringLiteral("Language"));
        QStringList list {QStringLiteral("a.cfg")};
        emit handler->showImportConfigDlg(list);
        QList<updatePackage> packages {updatePackage()};
        emit handler->showFirmwareUpdateDlg(packages);
        emit handler->defaultValuesReset(true);
        QVERIFY(s_trace.contains(QStringLiteral("operatingModeChanged 21")));
        QVERIFY(s_trace.contains(QStringLiteral("displayTypeChanged 1")));
        QVERIFY(!s_trace.filter(QStringLiteral("showSelectLanguageDlg")).isEmpty());
        QVERIFY(s_trace.contains(QStringLiteral("showImportConfigDlg a.cfg")));
        QVERIFY(s_trace.contains(QStringLiteral("showFirmwareUpdateDlg 1")));
        QVERIFY(s_trace.contains(QStringLiteral("resetDefValuesDone 1")));

        QSignalSpy language(gui, &IGUIBase::languageChanged);
        emit gui->changeLanguage(QStringLiteral("English"));
        QCOMPARE(language.size(), 1);

        QSignalSpy reset(gui, &IGUIBase::watchdogResetOccured);
        emit WatchdogManager::instance()->watchdogResetOccured();
        QTRY_COMPARE_WITH_TIMEOUT(reset.size(), 1, 10000);

        // The update request reaches the handler's update manager, whose end is relayed.
        QSignalSpy finished(handler, &ActionHandlerBase::updateFinished);
        emit gui->performUpdate(updatePackage());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);

        // The unlock request crosses into the data model's thread.
        SystemFunctions *menu = model->getSystemFunctions();
        QVERIFY(menu->isLocked(SystemFunctions::Service));
        emit gui->unlockSystemFunction(SystemFunctions::Service);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isLocked(SystemFunctions::Service), 10000);

        // The data model's switch of the screenshot function reaches the application.
        model->setScreenshotsEnabled(true, false);
        QVERIFY(s_env.app->screenshotsEnabled());
        model->setScreenshotsEnabled(false, false);
        QVERIFY(!s_env.app->screenshotsEnabled());

        // Ends without an observable effect here: the connection is there.
        QVERIFY(QObject::disconnect(model, &DataModelBase::backlightChanged,
                                    s_env.app->displayManager(), &DisplayManager::enableBacklight));
        QVERIFY(QObject::disconnect(model, &DataModelBase::brightnessChanged,
                                    s_env.app->displayManager(), &DisplayManager::setBrightness));
        QVERIFY(QObject::disconnect(gui, &IGUIBase::changeOperatingMode, model,
                                    &DataModelBase::changeOperatingMode));
        QVERIFY(QObject::disconnect(gui, &IGUIBase::importConfig, handler,
                                    qOverload<const QString &>(&ActionHandlerBase::importConfig)));
        QVERIFY(QObject::disconnect(gui, &IGUIBase::phaseSelected, s_env.app->phaseSelect(),
                                    &IPhaseSelect::phaseSelected));
        // The start-up's backup goes to the restore that waits for nothing.
        QVERIFY(QObject::disconnect(s_env.app->checkAppState(), &CheckAppState::importConfig,
                                    handler, &ActionHandlerBase::restoreConfigBackup));
        QVERIFY(QObject::disconnect(s_env.app->checkAppState(), &CheckAppState::exportLogFiles,
                                    handler, qOverload<bool>(&ActionHandlerBase::exportLogFiles)));
    }

    // Return held for the interval takes one screenshot and reaches no
    // widget; a short press arrives whole at its release; auto-repeat and
    // disabled screenshots pass unchanged.
    void longReturnFilter_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>(
                "script"); // p press, r release, a auto-repeat press, w wait for shot
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("releases");
        QTest::addColumn<int>("screenshots");
        QTest::newRow("disabled short") << false << "pr" << 1 << 1 << 0;
        QTest::newRow("disabled held") << false << "pwr" << 1 << 1 << 0;
        QTest::newRow("short") << true << "pr" << 1 << 1 << 0;
        QTest::newRow("held") << true << "pwr" << 0 << 0 << 1;
        QTest::newRow("auto-repeat") << true << "a" << 1 << 0 << 0;
        QTest::newRow("pressed again") << true << "ppr" << 1 << 0 << 0;
    }
    void longReturnFilter()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, script);
        QFETCH(int, presses);
        QFETCH(int, releases);
        QFETCH(int, screenshots);
        KeyWindow *gui = &s_env.gui->window;
        QWindow *window = gui->windowHandle();
        QVERIFY(window);
        gui->returnPresses = gui->returnReleases = 0;
        const bool held = script.contains(QLatin1Char('w'));
        // A held press uses a short interval; a short press the real one, so
        // that a slow machine cannot make it long.
        s_env.app->setScreenshotHoldMs(held ? 200 : ApplicationBase::ScreenshotHoldMs);
        s_env.app->enableScreenshots(enabled);
        QSignalSpy shots(s_env.app->checkAppState(), &CheckAppState::screenshotFinished);
        for (const QChar c : script) {
            if (c == QLatin1Char('p')) {
                QTest::keyPress(window, Qt::Key_Return);
            } else if (c == QLatin1Char('r')) {
                QTest::keyRelease(window, Qt::Key_Return);
            } else if (c == QLatin1Char('a')) {
                QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
                QCoreApplication::sendEvent(window, &repeat);
            } else if (enabled) {
                QTRY_COMPARE_WITH_TIMEOUT(shots.size(), 1, 10000);
            } else {
                WaitFor::pass(300);
            }
        }
        QCOMPARE(gui->returnPresses, presses);
        QCOMPARE(gui->returnReleases, releases);
        QCOMPARE(shots.size(), screenshots);
        s_env.app->enableScreenshots(false);
    }

private:
    std::unique_ptr<ConnectionWarnings> m_catcher;
};

int main(int argc, char **argv)
{
    // Any other argument is refused: run in the place of the variant it
    // misnames, the whole fresh run would pass the entry.
    const QByteArray variant = argc >= 2 ? QByteArray(argv[1]) : QByteArray("fresh");
    if (argc > 2 || (variant != "fresh" && variant != "configured" && variant != "damaged")) {
        std::fprintf(stderr, "FAIL: no variant %s (fresh, configured or damaged)\n",
                     argc > 2 ? argv[2] : argv[1]);
        return 2;
    }
    const bool fresh = variant != "configured";
    const bool damaged = variant == "damaged";
    TestDeviceRoot root;
    root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
    root.writeScript(
            QStringLiteral("/usr/sbin/fw_printenv"),
            fresh ? QByteArray("#!/bin/sh\nexit 1\n")
                  : QByteArray("#!/bin/sh\n[ \"$1\" = SerialNr ] && echo SerialNr=AB123456789\n"
                               "exit 0\n"));
    QFile qm(QStringLiteral(FRAME_APP_QM));
    if (!qm.open(QIODevice::ReadOnly) ||
        !root.writeFile(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-English.qm"),
                        qm.readAll())) {
        std::fprintf(stderr, "FAIL: no translation to install\n");
        return 1;
    }

    // A configured device has its configuration file; a fresh one has none,
    // a damaged one a file cut short and a store of its secrets that cannot
    // be read.
    if (damaged) {
        root.writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                       "<!DOCTYPE XML-Configuration>\n<config>\n  <key name=\"Gen");
        root.writeFile(QStringLiteral("/devicedata/secrets/TQA45.secrets.xml"), "<secrets><va");
    }
    if (!fresh)
        root.writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                       "<!DOCTYPE XML-Configuration>\n<config>\n  <key name=\"General\">\n"
                       "    <value name=\"ScreenshotFunction\" type=\"bool\">false</value>\n"
                       "  </key>\n</config>\n");

    const QStringList threadsBefore = threadNames();
    int failures = 0;
    // From the base's construction to the end of the shutdown.
    std::unique_ptr<ConnectionWarnings> catcher;
    const QString traceLine = QStringLiteral("start-up test: last trace line");
    const QString serviceLine = QStringLiteral("start-up test: service row");
    {
        TracingApplication app(argc, argv);
        // Behind the platform's message handler, which the base installed.
        catcher = std::make_unique<ConnectionWarnings>();
        app.setAttribute(Qt::AA_Use96Dpi, true);
        s_env.fresh = fresh;
        s_env.damaged = damaged;
        s_env.root = &root;
        s_env.app = &app;
        DataModelBase::registerMetaTypes();
        updatePackage::registerMetaType();

        s_env.db = new DBBase;
        setDBBase(s_env.db);
        getConfig()->setBool(nullptr, QStringLiteral("/General/ScreenshotFunction"), fresh);
        // Set before the panel asked for 12 characters.
        if (!fresh)
            getConfig()->setString(nullptr, QStringLiteral("/Settings/NRPControlKey"),
                                   QStringLiteral("short-key"));
        if (!fresh)
            s_env.db->setDefaultValue(QStringLiteral("General"), QStringLiteral("Language"),
                                      QStringLiteral("English"));
        s_env.model = new DataModelBase;
        GlobalFuncs::setDataModel(s_env.model);
        s_env.gui = new RecordingGUI;
        setGUI(s_env.gui);
        QObject::connect(s_env.gui, &IGUIBase::languageChanged, s_env.gui,
                         [] { s_trace << QStringLiteral("language changed"); });

        app.initialize(nullptr);

        TstApplicationBase checks;
        QStringList args {QString::fromLocal8Bit(argv[0])};
        failures = QTest::qExec(&checks, args);

        getLoggingCtrl()->log(LL_Method, "METHOD", traceLine.toLocal8Bit().constData(), -1,
                              "TstApplicationBase", "main");
        getLoggingCtrl()->logService(serviceLine.toLocal8Bit().constData());
        // Pool threads of finished tasks are no threads of the application.
        QThreadPool::globalInstance()->waitForDone();
    }
    // The application deleted the GUI object and stopped the threads and the log.
    auto fail = [&failures](const char *what) {
        std::fprintf(stderr, "FAIL after shutdown: %s\n", what);
        ++failures;
    };
    catcher.reset();
    if (!ConnectionWarnings::caught().isEmpty()) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(ConnectionWarnings::caught().join(QLatin1Char('\n'))));
        fail("a connection warning");
    }
    if (!s_trace.contains(QStringLiteral("GUI deleted")))
        fail("GUI object not deleted");
    // The logging controller is a process-wide object whose idle dispatcher
    // ends with the process's statics; every other thread has ended.
    QStringList expectedThreads = threadsBefore;
    if (!expectedThreads.contains(QStringLiteral("LoggingThread")))
        expectedThreads << QStringLiteral("LoggingThread");
    expectedThreads.sort();
    if (threadNames() != expectedThreads) {
        std::fprintf(stderr, "threads before: %s, after: %s\n",
                     qPrintable(threadsBefore.join(QLatin1Char(','))),
                     qPrintable(threadNames().join(QLatin1Char(','))));
        fail("threads still running");
    }
    if (!root.readFile(QStringLiteral("/appdata/logfiles/TQA45.trc"))
                 .contains(traceLine.toLocal8Bit()))
        fail("trace file lacks the last line");
    {
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(root.path(QStringLiteral("/appdata/TQA45.sqlite3")));
        if (!db.open()) {
            fail("database does not open");
        } else {
            QSqlQuery service(db);
            service.prepare(QStringLiteral("SELECT COUNT(*) FROM servicelog WHERE message = ?"));
            service.addBindValue(serviceLine);
            if (!service.exec() || !service.next() || service.value(0).toInt() != 1)
                fail("service row not written");
            // The store's damage, found before the database was open, is
            // in the service log once: kept until the start-up wrote it.
            QSqlQuery secrets(db);
            if (!secrets.exec(QStringLiteral("SELECT COUNT(*) FROM servicelog WHERE message LIKE "
                                             "'%TQA45.secrets.xml\" is damaged%'")) ||
                !secrets.next() || secrets.value(0).toInt() != (damaged ? 1 : 0))
                fail("the damaged store's row not in the service log once");
            QSqlQuery startup(db);
            if (!startup.exec(QStringLiteral(
                        "SELECT COUNT(*) FROM messagelog WHERE message = 'TQA45 Startup'")) ||
                !startup.next() || startup.value(0).toInt() != 1)
                fail("start-up line not in the message log");
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    setCoreDataModel(nullptr);
    setDataModelThreadGuard(nullptr); // went with the model
    setDBBase(nullptr);
    delete s_env.model;
    delete s_env.db;
    return failures;
}

#include "tst_applicationbase.moc"
