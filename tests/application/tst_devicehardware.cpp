// The device hardware as the application composes it: the safety-circuit
// reader on a sysfs GPIO tree, the test-boost manager chosen by the
// configuration, and the update manager between the data model and the link,
// taken over by the action handler.
#include "ActionHandler.h"
#include "DataModelFixture.h"
#include "DeviceHardware.h"
#include "ExtPortManager.h"
#include "FakeGpioTree.h"
#include "GPIOManager.h"
#include "LanguageManager.h"
#include "LogCapture.h"
#include "OperatingModeIds.h"
#include "RecordingMaintenanceGUI.h"
#include "TCheckSafetyCircuit.h"
#include "TPOF.h"
#include "TestBoostManager.h"
#include "TestDeviceRoot.h"
#include "UpdateManagerVLF.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace TestControl;

namespace {

struct Rig
{
    explicit Rig(const QMap<QString, QVariant> &preset = {})
        : f(preset)
    {
        valid = tree.isValid();
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
            valid = valid && tree.addLine(TCheckSafetyCircuit::inputPin(element));
        valid = valid && tree.addLine(TCheckSafetyCircuit::driverPin());
        setChain(false); // readable inputs before the reader starts
        link = std::make_unique<TPOF>(f.model->hvLinkModel());
        // In the order of the application's start-up.
        hardware = std::make_unique<DeviceHardware>(f.model.get(), link.get());
        hardware->createUpdateManager(&languages);
        hardware->updateManager()->setGUI(&gui);
        hardware->createSafetyCircuit(&gpio);
        hardware->createTestBoost(&f.config);
        // The core cuts this connection into the link before the link goes.
        valid = bool(hardware->connectUpdateToLink()) && valid;
        hardware->connectTestBoost();
        hardware->startSafetyCircuit();
    }

    void setChain(bool closed)
    {
        for (int element = 0; element < TCheckSafetyCircuit::ElementCount; ++element)
            tree.setInput(TCheckSafetyCircuit::inputPin(element), closed);
    }
    // Every level written to the driver, in order.
    QByteArray driver() const { return tree.written(TCheckSafetyCircuit::driverPin()); }

    TestDeviceRoot root;
    FakeGpioTree tree {root};
    bool valid = false;
    DataModelFixture f;
    GPIOManager gpio;
    LanguageManager languages {false};
    RecordingMaintenanceGUI gui;
    std::unique_ptr<TPOF> link;
    std::unique_ptr<DeviceHardware> hardware;
};

stExtPortDevice device(const QString &id)
{
    stExtPortDevice d;
    d.family = ExtPortManager::FamilyEeprom;
    d.deviceId = id;
    d.configVersion = 0;
    d.configuration = QByteArray(23, '\0');
    return d;
}

} // namespace

class TestDeviceHardware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("TQA45")); }

    void emulatedTestBoost()
    {
        Rig rig({{QStringLiteral("/Device/VLFBoosterEmulation"), true},
                 {QStringLiteral("/Device/TestBoostArticleNumbers"),
                  QStringLiteral("11111111111, 22222222222,33333333333")}});
        QVERIFY(rig.hardware->isTestBoostEmulated());
        QVERIFY(!rig.hardware->extPortManager());
        QVERIFY(qobject_cast<TestBoostManagerVirtual *>(rig.hardware->testBoostManager()));
        // The emulated unit is the second configured model, ready at once.
        QCOMPARE(rig.f.dm().testBoost()->getTestBoostInfo().id, QStringLiteral("22222222222"));
        QCOMPARE(rig.f.dm().testBoost()->getTestBoostState().state, stTBState::Ready);
    }

    // Without the key the ext port is used and the key is created as false;
    // only configured article numbers are known.
    void extPortTestBoost_data()
    {
        QTest::addColumn<QString>("articles");
        QTest::addColumn<QString>("attached");
        QTest::addColumn<bool>("known");
        QTest::newRow("configured model") << "11111111111,22222222222,33333333333"
                                          << "33333333333" << true;
        QTest::newRow("other unit") << "11111111111,22222222222,33333333333"
                                    << "44444444444" << false;
        QTest::newRow("nothing configured") << QString() << "33333333333" << false;
    }
    void extPortTestBoost()
    {
        QFETCH(QString, articles);
        QFETCH(QString, attached);
        QFETCH(bool, known);
        QMap<QString, QVariant> preset;
        if (!articles.isEmpty())
            preset.insert(QStringLiteral("/Device/TestBoostArticleNumbers"), articles);
        Rig rig(preset);
        QVERIFY(!rig.hardware->isTestBoostEmulated());
        QVERIFY(rig.hardware->extPortManager());
        QVERIFY(rig.f.config.values.contains(QStringLiteral("/Device/VLFBoosterEmulation")));
        QCOMPARE(rig.f.config.values.value(QStringLiteral("/Device/VLFBoosterEmulation")).toBool(),
                 false);

        QSignalSpy messages(rig.hardware->testBoostManager(), &TestBoostManager::showMessageDlg);
        emit rig.hardware->extPortManager()->detectedExtPortDevice(device(attached), true);
        QCOMPARE(rig.f.dm().testBoost()->getTestBoostInfo().id == attached, known);
        QCOMPARE(messages.size(), known ? 0 : 1);
        if (!known)
            QCOMPARE(messages.first().at(2).toString(), QStringLiteral("UnknownTestBoostDevice"));
    }

    void safetyCircuitAndDriver()
    {
        Rig rig;
        QVERIFY(rig.valid);
        QVERIFY(rig.hardware->safetyCircuit()->isPolling());
        rig.setChain(true);
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 1023,
                                  10000);
        rig.setChain(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.dm().safetyCircuitHolder()->getSafetyCircuitState(), 0,
                                  10000);

        // The supervision switches the driver on while a test is active.
        rig.hardware->setSafetyDriver(true);
        QVERIFY(rig.hardware->safetyDriverEnabled());
        // The reader switched the output off at its start, so its state is known.
        QCOMPARE(rig.driver(), QByteArray("01"));
        rig.hardware->setSafetyDriver(true);
        rig.hardware->setSafetyDriver(false);
        QVERIFY(!rig.hardware->safetyDriverEnabled());
        QCOMPARE(rig.driver(), QByteArray("010"));

        // At shutdown the reader goes first; the driver is no longer reached.
        rig.hardware->deleteSafetyCircuit();
        QVERIFY(!rig.hardware->safetyCircuit());
        rig.hardware->setSafetyDriver(true);
        QVERIFY(!rig.hardware->safetyDriverEnabled());
        QCOMPARE(rig.driver(), QByteArray("010"));
    }

    // The ext-port detection runs only where an ext port is used.
    void extPortDetection()
    {
        Rig device;
        QVERIFY(device.hardware->setExtPortDetection(false));
        Rig emulated({{QStringLiteral("/Device/VLFBoosterEmulation"), true}});
        QVERIFY(!emulated.hardware->setExtPortDetection(true));
    }

    // The test-boost manager follows the data model's operating mode: a
    // ready unit without an ignition pulse refuses DAC.
    void testBoostFollowsTheOperatingMode()
    {
        LogCapture::instance();
        Rig rig;
        stTBState ready;
        ready.state = stTBState::Ready;
        rig.f.dm().testBoost()->setTestBoostState(ready, true);
        stTestBoostInfo info = rig.f.dm().testBoost()->getTestBoostInfo();
        info.ignitionPulseType = 0;
        rig.f.dm().testBoost()->setTestBoostInfo(info);
        QVERIFY(!LogCapture::instance().contains(QStringLiteral("Mode DAC not supported!")));
        emit rig.f.dm().operatingModeChanged(
                OperatingModes::eOperatingMode(OperatingModeIds::OM_DAC));
        QTRY_VERIFY2_WITH_TIMEOUT(
                LogCapture::instance().contains(QStringLiteral("Mode DAC not supported!")),
                "the test boost did not judge the new operating mode", 10000);
    }

    // Updating starts the chosen package; its end leads the state machine
    // out of Updating: back to Idle after a failed update, to Starting (the
    // HV unit starts again) after an HV application update.
    void updateEndsLeadOutOfUpdating()
    {
        Rig rig;
        rig.f.toIdle();
        QCOMPARE(rig.f.dm().getAppState(), eAppState::Idle);

        updatePackage package;
        package.file = QStringLiteral("vlfwavapp-1.31.ldr"); // not on the stick
        package.name = package.file;
        package.newVersion = QStringLiteral("1.31.0");
        package.type = updatePackage::TypeDeviceApplication;
        rig.hardware->updateManager()->setUpdatePackage(package);
        QSignalSpy finished(rig.hardware->updateManager(), &UpdateManager::updateFinished);
        rig.f.send({eAppEvent::StartUpdate});
        QCOMPARE(rig.f.dm().getAppState(), eAppState::Updating);
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.dm().getAppState(), eAppState::Idle, 10000);
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.first().first().toInt() != 0);

        rig.hardware->updateManager()->setUpdatePackage(updatePackage());
        rig.f.send({eAppEvent::StartUpdate});
        QCOMPARE(rig.f.dm().getAppState(), eAppState::Updating);
        emit rig.hardware->updateManager()->sendAppEvent(27);
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.dm().getAppState(), eAppState::Starting, 10000);
        QCOMPARE(finished.size(), 1);
    }

    // Any other update's end leads back to Idle, once.
    void hostUpdateEndLeadsToIdle()
    {
        Rig rig;
        rig.f.toIdle();
        rig.hardware->updateManager()->setUpdatePackage(updatePackage());
        rig.f.send({eAppEvent::StartUpdate});
        QCOMPARE(rig.f.dm().getAppState(), eAppState::Updating);
        QSignalSpy states(rig.f.model.get(), &DataModell::appStateChanged);
        emit rig.hardware->updateManager()->HostUpdateFinished();
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.dm().getAppState(), eAppState::Idle, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(states.size(), 1);
    }

    // The manager's image request reaches the link, and the link's end of
    // transfer comes back (a request without a file is refused at once).
    void imageTransferGoesThroughTheLink()
    {
        Rig rig;
        QSignalSpy finished(rig.hardware->updateManager(), &UpdateManagerVLF::finishedHVUpdate);
        emit rig.hardware->updateManager()->sendHVCUpdate(QString(), 1, 0u, 0u);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    }

    // The action handler takes the manager over: it owns it, hands it its
    // packages, and answers its configuration backup by the configuration
    // manager.
    void actionHandlerTakesTheUpdateManager()
    {
        Rig rig;
        UpdateManagerVLF *update = rig.hardware->updateManager();
        ActionHandler handler(rig.hardware.get(), nullptr, &rig.f.dm());
        // The one manager, not a second one beside it.
        QCOMPARE(handler.updateManager(), update);
        QCOMPARE(rig.hardware->updateManager(), update);
        QCOMPARE(update->parent(), &handler);
        rig.hardware->updateManager()->setGUI(&rig.gui);
        handler.configfileManager()->setGUI(&rig.gui);
        // No live configuration to copy: the configuration manager's refusal
        // comes back (unanswered, the request would return 0).
        QCOMPARE(emit rig.hardware->updateManager()->exportConfigFile(QStringLiteral("backup"),
                                                                      true),
                 -1);
    }
};

QTEST_GUILESS_MAIN(TestDeviceHardware)
#include "tst_devicehardware.moc"
