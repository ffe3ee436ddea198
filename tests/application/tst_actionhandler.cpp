// The device's action handler: its own table of test actions before the
// platform's, the device update manager taken from the device hardware, an
// update package handed over, and the HV unit's lines in the system log
// report.

#include "ActionHandler.h"
#include "DataModelFixture.h"
#include "DataModell.h"
#include "DeviceActions.h"
#include "DeviceHardware.h"
#include "GlobalFuncs.h"
#include "HVUnitParamType.h"
#include "IHVLinkModel.h"
#include "LogCapture.h"
#include "LogfileManager.h"
#include "OpModeFunctions.h"
#include "SystemLog.h"
#include "TPOF.h"
#include "TestDeviceRoot.h"
#include "TestResultCode.h"
#include "UpdateManager.h"
#include "UpdateManagerVLF.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>



namespace {

struct Rig
{
    Rig()
    {
        GlobalFuncs::ensureDirectories();
        LogCapture::instance();
        link = std::make_unique<TPOF>(f.dm().hvLinkModel());
        hardware = std::make_unique<DeviceHardware>(&f.dm(), link.get());
        handler = std::make_unique<ActionHandler>(hardware.get(), nullptr, &f.dm());
        // A start needs a selected mode, and an idle device.
        f.ensureMode();
        f.toIdle();
    }

    // "Performing ...", "Unknown action ..." and DAC lines of the handler
    // logged so far.
    QStringList handlerLines()
    {
        return LogCapture::instance().lines(QStringLiteral("ActionHandler"));
    }

    TestDeviceRoot root;
    TestControl::DataModelFixture f;
    std::unique_ptr<TPOF> link;
    std::unique_ptr<DeviceHardware> hardware;
    std::unique_ptr<ActionHandler> handler;
};

} // namespace

class TstActionHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<eAppEvent>("eAppEvent");
        DataModell::registerMetaTypes();
    }

    void deviceTableHoldsTheTestActions()
    {
        Rig rig;
        QCOMPARE(rig.handler->deviceActionNames(),
                 QStringList({QStringLiteral("AbortMode"), QStringLiteral("DACShot"),
                              QStringLiteral("HvOff"), QStringLiteral("RebootHVUnit"),
                              QStringLiteral("StartMode")}));
        // One table: the device's entries sit beside the seven system-menu
        // actions, none of which they replaced.
        QStringList all = rig.handler->deviceActionNames();
        all << QStringLiteral("DeleteLogfiles") << QStringLiteral("ExportConfiguration")
            << QStringLiteral("ExportSystemLog") << QStringLiteral("Language")
            << QStringLiteral("ResetDefaultValues") << QStringLiteral("Update")
            << QStringLiteral("UpdateConfiguration");
        all.sort();
        QCOMPARE(rig.handler->actionNames(), all);
        QVERIFY(qobject_cast<UpdateManagerVLF *>(rig.handler->updateManager()));
        QCOMPARE(rig.handler->updateManager(), rig.hardware->updateManager());
    }

    // The one table of device actions against a table of this test's own:
    // each name resolves to its action and event, exactly as spelt; the
    // first two are the operating-mode functions 0 and 1.
    void actionTable_data()
    {
        using DeviceActions::Action;
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("action"); // Action::None: no device action
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("modeFunction"); // -1: none
        QTest::newRow("start") << "StartMode" << int(Action::StartMode) << int(eAppEvent::StartTest)
                               << int(OpModeFunctions::StartMode);
        QTest::newRow("HV off") << "HvOff" << int(Action::HvOff) << int(eAppEvent::TestCanceledUser)
                                << int(OpModeFunctions::HvOff);
        QTest::newRow("abort") << "AbortMode" << int(Action::AbortMode)
                               << int(eAppEvent::TestAborted) << -1;
        QTest::newRow("reboot") << "RebootHVUnit" << int(Action::RebootHVUnit)
                                << int(eAppEvent::None) << -1;
        QTest::newRow("DAC shot") << "DACShot" << int(Action::DACShot) << int(eAppEvent::None)
                                  << -1;
        QTest::newRow("case differs") << "hvoff" << int(Action::None) << 0 << -1;
        QTest::newRow("platform action") << "ResetDefaultValues" << int(Action::None) << 0 << -1;
        QTest::newRow("empty") << "" << int(Action::None) << 0 << -1;
    }
    void actionTable()
    {
        QFETCH(QString, name);
        QFETCH(int, action);
        QFETCH(int, event);
        QFETCH(int, modeFunction);
        const DeviceActions::Entry *entry = DeviceActions::find(name);
        if (action == int(DeviceActions::Action::None)) {
            QVERIFY(!entry);
            return;
        }
        QVERIFY(entry);
        QCOMPARE(int(entry->action), action);
        QCOMPARE(QString::fromLatin1(entry->name), name);
        QCOMPARE(int(entry->event), event);
        QCOMPARE(DeviceActions::entry(entry->action), entry);
        if (modeFunction >= 0)
            QCOMPARE(OpModeFunctions::getFunctionName(modeFunction), name);
        // The handler carries out every action of the table.
        Rig rig;
        QVERIFY(rig.handler->deviceActionNames().contains(name));
    }

    // Each action in any menu: the event it sends, whether the link is asked
    // for a reboot, and the handler's log lines.
    void actions_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("event"); // -1: none
        QTest::addColumn<bool>("reboot");
        QTest::addColumn<QStringList>("lines");
        auto performing = [](const QString &action, const QString &menu) {
            return QStringLiteral("8 DBG ActionHandler::handleAction Performing action \"%1\" in "
                                  "menu \"%2\"")
                    .arg(action, menu);
        };
        const QString main = QStringLiteral("/Main/");
        QTest::newRow("start") << main << "StartMode" << int(eAppEvent::StartTest) << false
                               << QStringList {performing("StartMode", main)};
        QTest::newRow("start elsewhere") << "/System/"
                                         << "StartMode" << int(eAppEvent::StartTest) << false
                                         << QStringList {performing("StartMode", "/System/")};
        QTest::newRow("HV off") << main << "HvOff" << int(eAppEvent::TestCanceledUser) << false
                                << QStringList {performing("HvOff", main)};
        QTest::newRow("abort") << main << "AbortMode" << int(eAppEvent::TestAborted) << false
                               << QStringList {performing("AbortMode", main)};
        QTest::newRow("reboot") << main << "RebootHVUnit" << -1 << true
                                << QStringList {performing("RebootHVUnit", main)};
        QTest::newRow("DAC shot")
                << main << "DACShot" << -1 << false
                << QStringList {performing("DACShot", main),
                                QStringLiteral("8 DBG ActionHandler::doPerformShot ATM: DAC SHOT "
                                               "NOT SUPPORTED")};
        // A name nobody carries out is logged and warned about.
        auto unknown = [](const QString &action, const QString &menu) {
            return QStringLiteral("3 WARN ActionHandler::handleAction Unknown action \"%1\" in "
                                  "menu \"%2\"")
                    .arg(action, menu);
        };
        QTest::newRow("case differs")
                << main << "startmode" << -1 << false << QStringList {unknown("startmode", main)};
        QTest::newRow("unknown") << main << "NoSuchAction" << -1 << false
                                 << QStringList {unknown("NoSuchAction", main)};
    }
    void actions()
    {
        QFETCH(QString, menu);
        QFETCH(QString, action);
        QFETCH(int, event);
        QFETCH(bool, reboot);
        QFETCH(QStringList, lines);
        Rig rig;
        QSignalSpy events(rig.handler.get(), &ActionHandler::sendAppEvent);
        QSignalSpy reboots(rig.handler.get(), &ActionHandler::rebootHVUnit);
        const int before = rig.handlerLines().size();
        for (const QString &line : lines) {
            const int at = line.indexOf(QLatin1String("Unknown action"));
            if (at >= 0)
                QTest::ignoreMessage(QtWarningMsg, qPrintable(line.mid(at)));
        }

        rig.handler->handleAction(menu, action);

        QCOMPARE(events.size(), event < 0 ? 0 : 1);
        if (event >= 0)
            QCOMPARE(int(events.at(0).at(0).value<eAppEvent>()), event);
        QCOMPARE(reboots.size(), reboot ? 1 : 0);
        QCOMPARE(rig.handlerLines().mid(before), lines);
    }

    // "HvOff" and "AbortMode" tell the HV unit at once, before their event
    // leaves for the state machine and the test sequence: soft for a running
    // test, full wherever HV may be on, not at all when idle; the test's
    // result (the operator's cancel) is recorded before the stop goes out.
    void stopsReachTheLinkFirst_data()
    {
        QTest::addColumn<int>("state"); // 0 idle, 1 waiting for HV on, 2 running, 3 soft stop
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("how"); // -1: the link is not called
        QTest::newRow("HV off, idle") << 0 << "HvOff" << -1;
        QTest::newRow("abort, idle") << 0 << "AbortMode" << -1;
        QTest::newRow("HV off, waiting for HV on") << 1 << "HvOff" << 0;
        QTest::newRow("abort, waiting for HV on") << 1 << "AbortMode" << 0;
        QTest::newRow("HV off, running") << 2 << "HvOff" << 1;
        QTest::newRow("abort, running") << 2 << "AbortMode" << 0;
        QTest::newRow("HV off, soft stop") << 3 << "HvOff" << 0;
    }
    void stopsReachTheLinkFirst()
    {
        QFETCH(int, state);
        QFETCH(QString, action);
        QFETCH(int, how);
        Rig rig;
        TestControl::DataModelFixture &f = rig.f;
        if (state >= 1)
            f.toWaitHVOn();
        else
            f.toIdle();
        if (state >= 2)
            f.send({eAppEvent::HVActive, eAppEvent::LoadDetectSuccess,
                    eAppEvent::FrequencyUnmodified, eAppEvent::TestRun});
        if (state >= 3)
            f.send({eAppEvent::TestCanceledUser});
        const eAppState expected[] = {eAppState::Idle, eAppState::WaitHVOn, eAppState::TestRunning,
                                      eAppState::TestSoftStop};
        QCOMPARE(f.dm().getAppState(), expected[state]);

        QStringList order;
        // The stop's cause is in place when the stop goes out: the stopped
        // unit's answers may reach the supervision before the event.
        rig.handler->setDirectStop([&order, &f](int kind) {
            order << QStringLiteral("stop %1 result %2").arg(kind).arg(f.dm().getTestResult());
        });
        QObject::connect(
                rig.handler.get(), &ActionHandler::sendAppEvent, rig.handler.get(),
                [&order](eAppEvent event) { order << QStringLiteral("event %1").arg(int(event)); });
        rig.handler->handleAction(QStringLiteral("/Main/"), action);

        if (how < 0) {
            QCOMPARE(order.size(), 1);
            QVERIFY(order.at(0).startsWith(QStringLiteral("event ")));
        } else {
            QCOMPARE(order.size(), 2);
            QCOMPARE(order.at(0), QStringLiteral("stop %1 result %2")
                                          .arg(how)
                                          .arg(int(testresult::CancelledByOperator)));
            QVERIFY(order.at(1).startsWith(QStringLiteral("event ")));
        }
    }

    // "StartMode" passes the safety interlock: with the chain open or
    // unreadable no start event leaves, the refusal is logged and announced
    // (the panel shows it).
    void startRefusedBySafetyCircuit_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("refusal");
        QTest::newRow("chain open") << 0 << int(StartRefusal::ChainOpen);
        QTest::newRow("read error") << 1 << int(StartRefusal::ReadFailed);
        QTest::newRow("driver unknown") << 2 << int(StartRefusal::DriverUnknown);
    }
    void startRefusedBySafetyCircuit()
    {
        QFETCH(int, how);
        QFETCH(int, refusal);
        Rig rig;
        DataModell &dm = rig.f.dm();
        if (how == 0)
            dm.setSafetyCircuitState(0x3F & ~0x2); // emergency off pressed
        else if (how == 1)
            dm.setSafetyCircuitReadError();
        else
            dm.setSafetyCircuitDriverOutput(false, false);
        QSignalSpy events(rig.handler.get(), &ActionHandler::sendAppEvent);
        QSignalSpy refused(&dm, &DataModell::testStartRefused);

        rig.handler->handleAction(QStringLiteral("/Main/"), QStringLiteral("StartMode"));

        QCOMPARE(events.size(), 0);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.at(0).at(0).toInt(), refusal);
        QVERIFY(LogCapture::instance().contains(QStringLiteral("Start of test (action) refused")));
    }

    void updatePackageWaitsInTheUpdateManager()
    {
        Rig rig;
        QSignalSpy events(rig.handler.get(), &ActionHandler::sendAppEvent);
        updatePackage package;
        package.file = QStringLiteral("vlfwavapp-1.40.ldr");
        rig.handler->performUpdate(package);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).at(0).value<eAppEvent>(), eAppEvent::StartUpdate);
        auto *manager = qobject_cast<UpdateManagerVLF *>(rig.handler->updateManager());
        QCOMPARE(manager->pendingPackage().file, package.file);
    }

    void updatePackageWithAnotherUpdateManager()
    {
        Rig rig;
        rig.handler->setUpdateManager(new UpdateManager(rig.handler->languageManager()));
        QSignalSpy events(rig.handler.get(), &ActionHandler::sendAppEvent);
        QTest::ignoreMessage(QtWarningMsg, "Cast from UpdateManager to UpdateManagerVLF failed!");
        rig.handler->performUpdate(updatePackage());
        QCOMPARE(events.size(), 0);
    }

    // The HV application version always; the source version only on the unit
    // whose peak maximum is 62 kV (44 kV rms), never on one whose rms maximum is 62.
    void systemLogLines_data()
    {
        QTest::addColumn<quint32>("maxVoltage");
        QTest::addColumn<quint32>("maxVoltagePeak");
        QTest::addColumn<bool>("sourceLine");
        QTest::newRow("62 kV peak") << quint32(44000000) << quint32(62200000) << true;
        QTest::newRow("62 kV rms") << quint32(62000000) << quint32(87700000) << false;
        QTest::newRow("40 kV rms") << quint32(40000000) << quint32(56600000) << false;
    }
    void systemLogLines()
    {
        QFETCH(quint32, maxVoltage);
        QFETCH(quint32, maxVoltagePeak);
        QFETCH(bool, sourceLine);
        Rig rig;
        stHVIdentification id;
        id.fwVersionMajor = 1;
        id.fwVersionMinor = 3;
        id.maxVoltage = maxVoltage;
        id.maxVoltagePeak = maxVoltagePeak;
        id.valid = 1;
        rig.f.dm().hvLinkModel()->setHVIdentification(id);
        rig.f.dm().hvLinkModel()->setHVUnitParam(HVP_HvSourceVersion, 0x0207);

        rig.handler->setSystemLogInfo(QStringLiteral("  SIM-VLF-62  "));
        bool configOk = false;
        const QString report =
                QString::fromUtf8(rig.handler->logfileManager()->systemLog()->buildReport(
                        QDateTime::currentDateTime(), &configOk));
        QVERIFY(report.contains(QStringLiteral("SIM-VLF-62\n")));
        QVERIFY(report.contains(
                QStringLiteral("HV Application Version: %1")
                        .arg(rig.f.dm().getSystemInfoVLF()->getHVApplicationVersion())));
        QVERIFY(!rig.f.dm().getSystemInfoVLF()->getHVSourceVersion().isEmpty());
        QCOMPARE(report.contains(QStringLiteral("HV Source Version: %1")
                                         .arg(rig.f.dm().getSystemInfoVLF()->getHVSourceVersion())),
                 sourceLine);
    }
};

QTEST_MAIN(TstActionHandler)
#include "tst_actionhandler.moc"
