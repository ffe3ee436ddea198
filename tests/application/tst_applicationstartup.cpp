// Start-up and shutdown of the device application. It is the QApplication,
// so this program has its own main: it brings the application up on a
// device root with a fake GPIO tree (every safety input closed) and, in the
// build without emulation, an HV unit on the serial line; runs the checks of
// the started application as a QtTest class; then destroys it and checks
// that no thread is left.
//
// Built twice: once linked with the emulation answer "on", once with "off".

#include "ActionHandler.h"
#include "ActionTable.h"
#include "Application.h"
#include "ConfigAccessXML.h"
#include "ConfigKeyXML.h"
#include "ConfigSettings.h"
#include "ConnectionWarnings.h"
#include "DeviceSecrets.h"
#include "DB.h"
#include "DeviceGui.h"
#include "DataModell.h"
#include "ErrorMsgDialog.h"
#include "ExtPortDevice.h"
#include "ExtPortManager.h"
#include "FakeGpioTree.h"
#include "GPIOAccess.h"
#include "GlobalInstances.h"
#include "HVUnitSimulator.h"
#include "IGUI.h"
#include "JogDial.h"
#include "MainWindow.h"
#include "ModeMenus.h"
#include "IConfigBase.h"
#include "NRPServer.h"
#include "OperatingModes.h"
#include "SegmentArray.h"
#include "DeviceRig.h"
#include "Statistics_TQA45.h"
#include "TCheckSafetyCircuit.h"
#include "TPOF.h"
#include "TTestChart.h"
#include "TTestThread.h"
#include "TestBoostManager.h"
#include "TestDeviceRoot.h"
#include "TestSettings.h"
#include "ThreadGuard.h"
#include "UpdatePackage.h"
#include "VanuListView.h"
#include "WatchdogManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

QStringList s_trace; // start-up steps and application events, in order

// How long a thread whose end the shutdown has seen may take to leave the
// process.
constexpr qint64 kThreadsLeaveMs = 5000;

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

struct Environment
{
    TestDeviceRoot *root = nullptr;
    FakeGpioTree *gpio = nullptr;
    Application *app = nullptr;
    bool emulated = false;
    // Seen by the spy on the application's events when MainsOn went out.
    bool remoteRunningAtMainsOn = false;
    bool sequenceRunningAtMainsOn = false;
};
Environment s_env;
// From the base's construction to the end of the shutdown.
std::unique_ptr<ConnectionWarnings> s_catcher;

QString threadOf(const QObject *object)
{
    return object && object->thread() ? object->thread()->objectName() : QStringLiteral("-");
}

} // namespace

class TstApplicationStartup : public QObject
{
    Q_OBJECT

private slots:
    // QtTest's own message handler is in place while the functions run.
    void initTestCase() { m_catcher = std::make_unique<ConnectionWarnings>(); }
    void cleanupTestCase() { m_catcher.reset(); }

    // Every connection of the start-up was made.
    void noConnectionWarnings() { QCOMPARE(ConnectionWarnings::caught(), QStringList()); }

    // Every step in order, and MainsOn the last thing the constructor does,
    // once the remote server's thread (its last rows) runs.
    void stepsEndWithMainsOn()
    {
        QStringList expected;
        for (int step = 2; step <= 17; ++step)
            expected << QStringLiteral("step %1").arg(step);
        expected << QStringLiteral("event %1").arg(int(eAppEvent::MainsOn));
        QCOMPARE(s_trace.mid(0, expected.size()), expected);
        QVERIFY(s_env.remoteRunningAtMainsOn);
        QCOMPARE(s_env.sequenceRunningAtMainsOn, !s_env.emulated);
    }

    void objectsLiveInTheirThreads()
    {
        Application *app = s_env.app;
        QCOMPARE(isEmulation(), s_env.emulated);
        QCOMPARE(app->isEmulated(), s_env.emulated);
        const QString gui = app->thread()->objectName();
        QCOMPARE(threadOf(app->dataModel()), QStringLiteral("DMThread"));
        QCOMPARE(threadOf(app->hvLink()), QStringLiteral("POFThread"));
        QCOMPARE(threadOf(app->remoteServer()), QStringLiteral("NRPThread"));
        QCOMPARE(threadOf(app->testChart()), gui);
        QCOMPARE(threadOf(app->safetyCircuit()), gui);
        QCOMPARE(threadOf(app->testBoostManager()), gui);
        QCOMPARE(threadOf(app->deviceActionHandler()), gui);
        QCOMPARE(app->actionHandler(), app->deviceActionHandler());
        QCOMPARE(getDBBase(), static_cast<DBBase *>(app->database()));
        if (s_env.emulated) {
            QVERIFY(!app->testSequence());
            QVERIFY(app->emulator());
            QCOMPARE(threadOf(app->emulator()), gui);
        } else {
            QCOMPARE(threadOf(app->testSequence()), QStringLiteral("TestThread"));
            QVERIFY(!app->emulator());
        }
        // No emulated test boost configured: the key is created as false and
        // the ext-port unit is used.
        QVERIFY(app->extPortManager());
        QVERIFY(qobject_cast<TestBoostManagerExtPort *>(app->testBoostManager()));
        bool stored = true;
        QCOMPARE(getConfig()->getBool(nullptr, QStringLiteral("/Device/VLFBoosterEmulation"),
                                      stored),
                 0);
        QVERIFY(!stored);
        // The statistics names come from the operating-mode table.
        int mode = 1;
        while (mode < 64 && OperatingModes::getModeName(mode).isEmpty())
            ++mode;
        const QString modeName = OperatingModes::getModeName(mode);
        QVERIFY(!modeName.isEmpty());
        QVERIFY(app->database()
                        ->getStatistics()
                        ->getParameterName(Statistics_TQA45::modeCounterId(mode))
                        .contains(modeName));
    }

    void reachesIdle()
    {
        QTRY_COMPARE_WITH_TIMEOUT(int(s_env.app->appState()), int(eAppState::Idle), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(int(s_env.app->dataModel()->getAppState()), int(eAppState::Idle),
                                  10000);
    }

    // The settings table is the one account of what the device reads from its
    // configuration (an install is judged by it): every value the device
    // wrote at its start on an empty configuration is a setting of the table
    // (or one only the device sets), of its type, with its preset where the
    // table gives one.
    void storedValuesAreKnownSettings()
    {
        auto *store = dynamic_cast<ConfigAccessXML *>(getConfig());
        QVERIFY(store);
        const std::unique_lock<std::recursive_mutex> lock = store->lockDocument();
        QStringList problems;
        int values = 0;
        ConfigKeyXML types;
        const std::function<void(const QDomElement &, const QString &)> walk =
                [&](const QDomElement &parent, const QString &path) {
                    for (QDomElement e = parent.firstChildElement(); !e.isNull();
                         e = e.nextSiblingElement()) {
                        const QString own = path + QLatin1Char('/') + e.attribute("name");
                        if (e.tagName() != QLatin1String("value")) {
                            walk(e, own);
                            continue;
                        }
                        ++values;
                        if (DeviceSecrets::isDeviceOwnedPath(own))
                            continue;
                        const ConfigSettings::Setting *setting = ConfigSettings::find(own);
                        if (!setting)
                            problems << own + QStringLiteral(": not in the settings table");
                        else if (types.typeOf(e) != setting->type)
                            problems << own + QStringLiteral(": of type %1")
                                                        .arg(e.attribute("type"));
                        else if (setting->preset && e.text() != QLatin1String(setting->preset))
                            problems << own + QStringLiteral(": %1 in place of the preset %2")
                                                        .arg(e.text(), setting->preset);
                    }
                };
        walk(store->document()->documentElement(), QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        QVERIFY(values > 5);
    }

    // Every entry of every menu the wheel offers (the system menu, the mode
    // menus, and the three pages of every mode it leads to) finds exactly one
    // handler in the one action table: its name has an entry, of the window
    // or of the action handler, and no name was offered by both.
    void everyMenuEntryHasOneHandler()
    {
        MainWindow *window = IGUI::instance()->getMainWindow();
        QVERIFY(window);
        const ActionTable &table = ActionTable::instance();
        const ActionHandlerBase *handler = s_env.app->actionHandler();
        const QString start = OpModeFunctions::getFunctionName(OpModeFunctions::StartMode);
        OperatingModes *modes = OperatingModes::instance();

        QStringList problems;
        QSet<QString> actions;
        QSet<int> pagedModes;
        ModeMenus::walkWheel(window->jogDial(), [&](const QString &path, SegmentArray *menu) {
            QStringList pending;
            if (!menu)
                return pending;
            for (int slot = 0; slot < menu->slotCount(); ++slot) {
                if (menu->isFree(slot))
                    continue;
                const QString text = menu->segment(slot)->text();
                const QString sub = menu->segment(slot)->subMenu();
                if (text == QLatin1String("Back"))
                    continue;
                if (sub.isEmpty()) {
                    // An action: the jog dial hands its name on.
                    actions.insert(text);
                    const QObject *owner = table.owner(text);
                    if (owner != window && owner != handler)
                        problems << QStringLiteral("%1%2: no handler").arg(path, text);
                    continue;
                }
                const int mode = modes->findMode(text);
                const bool leaf = mode != OperatingModes::OM_Root && !modes->hasChildren(mode);
                if (leaf && sub == modes->getFullPath(mode))
                    continue; // the mode under a further parent: a choice, not a menu
                pending << sub;
                if (sub.endsWith(QLatin1String("/Pre/"))) {
                    pagedModes.insert(mode);
                    const QString page = sub.left(sub.size() - 4);
                    pending << page + QStringLiteral("Run/") << page + QStringLiteral("Post/");
                }
            }
            return pending;
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String(", "))));
        QCOMPARE(table.conflicts(), QStringList());
        QCOMPARE(table.owner(start), static_cast<const QObject *>(handler));
        // The walk reached the system menu, the modes' pages and the
        // device's own page entries.
        QVERIFY(actions.contains(QStringLiteral("Language")));
        QVERIFY(actions.contains(start));
        QVERIFY(actions.contains(OpModeFunctions::getFunctionName(OpModeFunctions::HvOff)));
        QVERIFY(actions.contains(OpModeFunctions::getFunctionName(OpModeFunctions::Voltage)));
        QVERIFY2(pagedModes.size() > 1, qPrintable(ModeMenus::text(pagedModes)));
    }

    // The brightness lines are safety inputs here: the display manager never
    // drives them (its Brightness entry is off before it exists).
    void brightnessLinesUntouched()
    {
        for (int pin : {52, 53, 54}) {
            QCOMPARE(s_env.gpio->direction(pin), QByteArray("in"));
            QCOMPARE(s_env.gpio->written(pin), QByteArray("1\n"));
        }
        QVERIFY(!s_env.app->dataModel()->getSystemFunctions()->isEnabled(
                SystemFunctions::Brightness));
    }

    void restoreLastOperatingMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("selected"); // the mode selected before
        QTest::addColumn<int>("expected");
        const OperatingModes *modes = s_env.app->dataModel()->settingsView()->getOperatingModes();
        int visible = 0;
        int other = 0;
        for (int mode = 1; mode < 64 && !other; ++mode) {
            if (!modes->isVisible(mode))
                continue;
            if (!visible)
                visible = mode;
            else
                other = mode;
        }
        QVERIFY(visible && other);
        const QString number = QString::number(visible);
        const QString name = modes->getName(visible);
        QTest::newRow("number and name") << number + QLatin1Char('|') + name << 0 << visible;
        QTest::newRow("another mode's name")
                << number + QLatin1Char('|') + modes->getName(other) << 0 << 0;
        QTest::newRow("number alone") << number << 0 << 0;
        QTest::newRow("three parts")
                << number + QLatin1Char('|') + name + QLatin1Char('|') << 0 << 0;
        QTest::newRow("empty") << QString() << 0 << 0;
        QTest::newRow("a mode selected")
                << QString::number(other) + QLatin1Char('|') + modes->getName(other) << visible
                << visible;
    }
    void restoreLastOperatingMode()
    {
        QFETCH(QString, stored);
        QFETCH(int, selected);
        QFETCH(int, expected);
        DataModell *model = s_env.app->dataModel();
        model->restoreOperatingMode(OperatingModes::eOperatingMode(selected));
        QTRY_COMPARE_WITH_TIMEOUT(int(model->getOperatingMode()), selected, 10000);
        QVERIFY(s_env.app->database()->setDefaultValue(QStringLiteral("General"),
                                                       QStringLiteral("LastOpMode"), stored));
        // The slot the test boost's state change reaches restores the mode.
        s_env.app->TestBoostStateChanged(stTBState(), stTBState());
        QTRY_COMPARE_WITH_TIMEOUT(int(model->getOperatingMode()), expected, 10000);
        model->restoreOperatingMode(OperatingModes::eOperatingMode(0));
    }

    // What the test boost and the export to the stick report reaches the
    // operator's message list: an unknown test boost, a maintenance date that
    // could not be written, a test that did not reach the stick.
    void messagesReachTheOperator()
    {
        if (s_env.emulated)
            QSKIP("The demonstration has neither the external port nor the test sequence");
        Application *app = s_env.app;
        stExtPortDevice unknown;
        unknown.family = 0x1C;
        unknown.deviceId = QStringLiteral("NO-SUCH-BOOST");
        emit app->extPortManager()->detectedExtPortDevice(unknown, true);
        app->testBoostManager()->updateTBDate(MaintenanceDate, QDateTime::currentDateTime());
        emit app->testSequence()->exportToStickFailed();

        const QStringList wanted {QStringLiteral("UnknownTestBoostDevice"),
                                  QStringLiteral("UnableToSetMaintDate"),
                                  QStringLiteral("UnableTransferTestData")};
        auto shown = [] {
            QStringList rows;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *list = qobject_cast<ErrorMsgDialog *>(widget)) {
                    for (int i = 0; widget->isVisible() && i < list->list()->count(); ++i)
                        rows << list->list()->item(i)->text();
                }
            }
            return rows.join(QLatin1Char('|'));
        };
        for (const QString &key : wanted)
            QTRY_VERIFY2_WITH_TIMEOUT(shown().contains(key), qPrintable(shown()), 10000);
    }

    // Each guard is in the watchdog's table already (attaching it again
    // makes no new entry); with emulation none is.
    void guardsAttached()
    {
        Application *app = s_env.app;
        QVERIFY(app->guiThreadGuard());
        QCOMPARE(app->guiThreadGuard()->threadName(), QStringLiteral("GUIThread"));
        QList<ThreadGuard *> guards {app->guiThreadGuard(),
                                     qobject_cast<ThreadGuard *>(getDataModelThreadGuard()),
                                     app->hvLinkThreadGuard(), app->remoteThreadGuard()};
        if (!s_env.emulated)
            guards << app->testThreadGuard();
        for (ThreadGuard *guard : guards) {
            QVERIFY(guard);
            QCOMPARE(WatchdogManager::instance()->attach(guard), s_env.emulated);
        }
    }

private:
    std::unique_ptr<ConnectionWarnings> m_catcher;
};

int main(int argc, char **argv)
{
    TestDeviceRoot root;
    root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
    FakeGpioTree gpio(root);
    DeviceRig::closeAll(gpio);
    const QStringList threadsBefore = threadNames();
    HVUnitSimulator unit;
    if (!isEmulation() && !unit.start(root.root())) {
        std::fprintf(stderr, "FAIL: no HV unit on the serial line\n");
        return 1;
    }

    int failures = 0;
    {
        Application::Options options = DeviceRig::deviceOptions();
        options.onStep = [](int step) {
            s_trace << QStringLiteral("step %1").arg(step);
            if (step != 2)
                return;
            // Behind the platform's message handler, which the base installed.
            s_catcher = std::make_unique<ConnectionWarnings>();
            // The earliest spy on the application's events.
            auto *app = qobject_cast<Application *>(QCoreApplication::instance());
            QObject::connect(
                    app, &Application::sendAppEvent, app,
                    [app](eAppEvent event) {
                        s_trace << QStringLiteral("event %1").arg(int(event));
                        if (event != eAppEvent::MainsOn)
                            return;
                        const NRPServer *server = app->remoteServer();
                        s_env.remoteRunningAtMainsOn = server && server->thread()->isRunning();
                        const TTestThread *sequence = app->testSequence();
                        s_env.sequenceRunningAtMainsOn =
                                sequence && sequence->thread()->isRunning();
                    },
                    Qt::DirectConnection);
        };
        options.createGui = createDeviceGui;
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application app(argc, argv, options);
        s_env.root = &root;
        s_env.gpio = &gpio;
        s_env.app = &app;
        s_env.emulated = isEmulation();

        TstApplicationStartup checks;
        QStringList args {QString::fromLocal8Bit(argv[0])};
        failures = QTest::qExec(&checks, args);
        QThreadPool::globalInstance()->waitForDone();
    }
    unit.stop();
    releaseDatabase();
    s_catcher.reset();
    if (!ConnectionWarnings::caught().isEmpty()) {
        std::fprintf(stderr, "FAIL: connection warnings: %s\n",
                     qPrintable(ConnectionWarnings::caught().join(QLatin1Char('|'))));
        ++failures;
    }
    // The logging controller's idle dispatcher ends with the process's
    // statics; every other thread has ended.
    QStringList expectedThreads = threadsBefore;
    if (!expectedThreads.contains(QStringLiteral("LoggingThread")))
        expectedThreads << QStringLiteral("LoggingThread");
    expectedThreads.sort();
    // Qt's threads are detached: QThread::wait() answers once a thread's own
    // part has finished, and its task leaves the process a moment later (on a
    // loaded machine, after the shutdown has returned: the data model's and
    // the watchdog's threads, stopped last, were seen). A thread that did not
    // end stays past the bound.
    QElapsedTimer sinceShutdown;
    sinceShutdown.start();
    while (threadNames() != expectedThreads && sinceShutdown.elapsed() < kThreadsLeaveMs)
        QThread::msleep(5);
    if (threadNames() != expectedThreads) {
        std::fprintf(stderr,
                     "FAIL after shutdown: threads still there %lld ms after it: before: %s, "
                     "after: %s\n",
                     static_cast<long long>(sinceShutdown.elapsed()),
                     qPrintable(threadsBefore.join(QLatin1Char(','))),
                     qPrintable(threadNames().join(QLatin1Char(','))));
        ++failures;
    }
    return failures;
}

#include "tst_applicationstartup.moc"
