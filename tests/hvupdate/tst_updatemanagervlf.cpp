// The device's update manager: the HV application image from a USB folder
// under the device root, sent through the real link to the simulated HV unit,
// and the configuration file install.
#include "ConfigAccessXML.h"
#include "IConfigBase.h"
#include "ConfigStoreStub.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "HVLinkFixture.h"
#include "HVLinkResultText.h"
#include "HVLinkStates.h"
#include "IHVUpdateModel.h"
#include "LanguageManager.h"
#include "LogCapture.h"
#include "PackageSignature.h"
#include "SigningKey.h"
#include "RecordingMaintenanceGUI.h"
#include "SystemHelpers.h"
#include "TestDeviceRoot.h"
#include "UpdateManagerVLF.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using Fault = HVUnitSimulator::Fault;

namespace {

// The configuration the device runs on. It has no Marker value, which is how the tests tell it
// from the uploaded one.
const char *const kLiveConfig = "<!DOCTYPE XML-Configuration>\n<config>\n"
                                "  <key name=\"General\">\n    <value name=\"SystemName\" "
                                "type=\"string\">tqa45</value>\n  </key>\n"
                                "</config>\n";
// The same settings plus /General/Marker = "installed". Finding that value in a store or in the
// live file proves that the upload was taken.
const char *const kNewConfig = "<!DOCTYPE XML-Configuration>\n<config>\n"
                               "  <key name=\"General\">\n    <value name=\"SystemName\" "
                               "type=\"string\">tqa45</value>\n    <value name=\"Marker\" "
                               "type=\"string\">installed</value>\n  </key>\n"
                               "</config>\n";

// Stands in for the device's model: a test flips `remote` to put a remote client in control, and
// `version` has to come back as the current version of the HV image package.
class FakeUpdateModel : public IHVUpdateModel
{
public:
    bool isRemoteControlled() const override { return remote; }
    QString getHVApplicationVersion() const override { return version; }

    bool remote = false;
    QString version = QStringLiteral("1.30");
};

// A store whose reloads fail while `failLoads` says so.
class FailingReloadStore : public ConfigStoreStub
{
public:
    bool load() override
    {
        // Failed attempts count too, so a test can see that a second load was tried after the
        // first one failed.
        ++loads;
        return !failLoads;
    }
    bool failLoads = true;
    int loads = 0;
};

// Bytes run 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37. As 7 is odd, 256
// bytes in a row hold every value once, including the '>' and '.' that frame a request, so a lost,
// shifted or specially treated byte shows when the images are compared.
QByteArray imageData(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + 3) & 0xFF);
    return data;
}

// The CRC starts from 0 and is written as upper-case hex without leading zeros. A small value
// therefore gives fewer than eight digits, and whoever compares it with the frame header has to
// pad it.
QByteArray crcOf(const QByteArray &data)
{
    return QByteArray::number(crc32Update(data.constData(), data.size(), 0), 16).toUpper();
}

// The link to the simulated unit, the manager wired to it as the device wires
// them, and a USB folder with the updates.
struct Rig
{
    // The order of the members matters: the fixture is built on the root's folder, and the manager
    // takes pointers to the languages, the link and the model. Being declared after them, the
    // manager is also destroyed before them.
    TestDeviceRoot root;
    HVLinkFixture f {root.root()};
    FakeUpdateModel model;
    RecordingMaintenanceGUI gui;
    LanguageManager languages {false};
    UpdateManagerVLF manager {&languages, f.link, &model};
    QString updates;

    Rig()
    {
        // The fixture's timing is copied and only the wait for the reboot is shortened, so the
        // other limits stay as the fixture set them.
        TPOF::Timing timing = f.link->timing();
        timing.rebootWaitMs = 100;
        f.link->setTiming(timing);
        manager.setGUI(&gui);
        connectHVUpdate(&manager, f.link);
        // put() creates no folders and does not report a failed open, so the updates folder has to
        // exist before a test writes its first file.
        QDir().mkpath(GlobalFuncs::getPath(GlobalFuncs::PT_Updates, true));
        updates = GlobalFuncs::getPath(GlobalFuncs::PT_Updates);
        root.mkdir(QStringLiteral("/appdata/config"));
    }

    // Writing a name again replaces the content and, except for a .crc file, signs it anew. The
    // tests use this to swap a good checksum for a bad one after putImage(). The path returned can
    // be given straight to the manager.
    QString put(const QString &name, const QByteArray &data) const
    {
        const QString path = updates + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        file.close();
        // Packages come signed with the build's development key.
        if (!name.endsWith(QLatin1String(".crc")))
            SigningKey::development().signFile(path);
        return path;
    }
    // An image and its checksum file; the path of the image.
    QString putImage(const QString &name, const QByteArray &data) const
    {
        // The name is cut at its last dot, so "vlfwavapp-1.31.ldr" gets "vlfwavapp-1.31.crc" and
        // the dot inside the version stays.
        put(name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".crc"), crcOf(data));
        return put(name, data);
    }
    QString livePath() const { return root.path(QStringLiteral("/appdata/config/TQA45.cfg.xml")); }
};

} // namespace

class TestUpdateManagerVLF : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
    }

    void searchListsTheHVImage()
    {
        Rig rig;
        rig.putImage(QStringLiteral("vlfwavapp-1.31.ldr"), imageData(100));
        // This image has a matching checksum file too, so its name is what keeps it out of the
        // list.
        rig.putImage(QStringLiteral("other-1.0.ldr"), imageData(10));
        QVERIFY(rig.manager.findUpdates());
        QCOMPARE(rig.manager.getPackages().size(), 1);
        const updatePackage p = rig.manager.getPackages().first();
        QCOMPARE(p.type, int(updatePackage::TypeDeviceApplication));
        QCOMPARE(p.file, QStringLiteral("vlfwavapp-1.31.ldr"));
        // The version comes from the file name and is filled up to three parts, 1.31 becoming
        // 1.31.0, while the current version below is the model's text unchanged.
        QCOMPARE(p.newVersion, QStringLiteral("1.31.0"));
        QCOMPARE(p.currentVersion, QStringLiteral("1.30"));
        // With no configuration installed under this root, the version asked for is still a
        // defined text and not an empty one.
        QCOMPARE(rig.manager.getCurrentVersion(updatePackage::TypeDeviceConfig),
                 QStringLiteral("0.0"));
        // The platform's parts keep their types.
        QCOMPARE(rig.manager.getUpdateType(QStringLiteral("rootfs")),
                 int(updatePackage::TypeRootfs));
    }

    // Which installs need the board's reboot, and that a remote client in
    // control holds it (the install then waits for it).
    void rebootRules_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("reboot");
        // The types are given as plain numbers: 10 is the HV image, 11 the configuration, 6 the
        // root file system and 1 a language. A changed value in the enumeration has to be followed
        // here.
        QTest::newRow("HV image") << false << 10 << false;
        QTest::newRow("configuration") << false << 11 << true;
        QTest::newRow("root file system") << false << 6 << true;
        QTest::newRow("language") << false << 1 << false;
        // The same type is asked for again under remote control: needsReboot() must give the same
        // answer as without it, since only rebootHeld() depends on who is in control.
        QTest::newRow("remote: configuration") << true << 11 << true;
        QTest::newRow("remote: root file system") << true << 6 << true;
    }
    void rebootRules()
    {
        QFETCH(bool, remote);
        QFETCH(int, type);
        QFETCH(bool, reboot);
        Rig rig;
        rig.model.remote = remote;
        QCOMPARE(rig.manager.needsReboot(type), reboot);
        QCOMPARE(rig.manager.rebootHeld(), remote);
    }

    // The package chosen in the dialog is installed when the state machine
    // enters Updating: header and image reach the unit, the unit is
    // rebooted, and the state machine hears HVUpdateFinished instead of the
    // platform's end of update.
    void updatingInstallsTheChosenImage()
    {
        Rig rig;
        const QByteArray data = imageData(3000);
        rig.putImage(QStringLiteral("vlfwavapp-1.31.ldr"), data);
        QVERIFY(rig.manager.findUpdates());
        QSignalSpy events(&rig.manager, &UpdateManagerVLF::sendAppEvent);
        QSignalSpy hostFinished(&rig.manager, &UpdateManager::HostUpdateFinished);

        // Nothing to install yet, or another state: nothing happens.
        rig.manager.appStateChanged(HVLinkAppState::Idle, HVLinkAppState::Updating);
        // The package is set only now, so the call before it entered Updating with nothing chosen,
        // and the call after it has a package but leaves Updating instead of entering it. Neither
        // may send a header.
        rig.manager.setUpdatePackage(rig.manager.getPackages().first());
        rig.manager.appStateChanged(HVLinkAppState::Updating, HVLinkAppState::Idle);
        QCOMPARE(rig.f.unit.requestCount('p'), 0);

        // The checks below do not wait for anything, so this call has to return only after the
        // image is stored and the reboot is requested.
        rig.manager.appStateChanged(HVLinkAppState::Idle, HVLinkAppState::Updating);
        // The header is ">p01", the size and the CRC as eight upper-case hex digits each, and a
        // closing dot. For 3000 bytes the size is 0xBB8, so it begins ">p0100000BB8".
        const QString header =
                QStringLiteral(">p01%1%2.")
                        .arg(QString::number(data.size(), 16).toUpper().rightJustified(8, '0'))
                        .arg(QString::fromLatin1(crcOf(data)).rightJustified(8, '0'));
        QCOMPARE(rig.f.commands().filter(QStringLiteral(">p")), QStringList {header});
        QCOMPARE(rig.f.unit.imageData(), data);
        QCOMPARE(rig.f.unit.requestCount('y'), 1);
        QCOMPARE(events.size(), 1);
        // Exactly one event may go out, and HostUpdateFinished must stay silent: the state machine
        // would otherwise hear of two ends for one update.
        QCOMPARE(events.first().first().toInt(), int(HVLinkEvent::HVUpdateFinished));
        QCOMPARE(hostFinished.size(), 0);
        QVERIFY(rig.gui.messages().contains(QStringLiteral("UpdateManager/UpdateSuccessful")));
        // The manager has already taken the link's result. One left behind would stand in the way
        // of the next image.
        QCOMPARE(rig.f.link->TakeUpdateState(), HVLinkResult::NoResult);
    }

    void imageResults_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("headerSent");
        QTest::addColumn<QString>("logged");
        // Result 1 covers the files refused before the link is asked for anything, which is why
        // these rows expect no header at the unit.
        QTest::newRow("empty image") << "empty" << 1 << false << "unusable size of 0 bytes";
        QTest::newRow("image is a link") << "link" << 1 << false << "is a symbolic link";
        QTest::newRow("no checksum file") << "nocrc" << 1 << false << "is missing";
        QTest::newRow("checksum not hex") << "crcnothex" << 1 << false << "holds no checksum";
        QTest::newRow("junk after the checksum") << "crcjunk" << 1 << false << "holds no checksum";
        // From here on the image and its checksum are good and the exchange fails. On the dead
        // line the unit never counts a 'p' request, while in the later rows the header arrives and
        // the failure comes after it.
        QTest::newRow("dead line") << "silence" << 15 << false << "failed: 15";
        QTest::newRow("unit stays busy") << "busy" << 16 << true << "failed: 16";
        QTest::newRow("storing fails") << "storefails" << 17 << true << "failed: 17";
        QTest::newRow("reboot not taken") << "noreboot" << 21 << true << "failed: 21";
    }
    void imageResults()
    {
        QFETCH(QString, problem);
        QFETCH(int, result);
        QFETCH(bool, headerSent);
        QFETCH(QString, logged);
        Rig rig;
        const QByteArray data = imageData(500);
        QString image = rig.putImage(QStringLiteral("vlfwavapp-1.31.ldr"), data);
        if (problem == QLatin1String("empty")) {
            // The good 1.31 image stays in the folder, but executeUpdate() gets the path of this
            // one, so only the empty file is judged.
            image = rig.putImage(QStringLiteral("vlfwavapp-1.32.ldr"), QByteArray());
        } else if (problem == QLatin1String("link")) {
            const QString link = rig.updates + QStringLiteral("/vlfwavapp-1.33.ldr");
            QVERIFY(QFile::link(image, link));
            // The link gets a valid checksum file of its own and points to a good image, so
            // nothing but the link can cause the refusal.
            rig.put(QStringLiteral("vlfwavapp-1.33.crc"), crcOf(data));
            image = link;
        } else if (problem == QLatin1String("nocrc")) {
            QVERIFY(QFile::remove(rig.updates + QStringLiteral("/vlfwavapp-1.31.crc")));
        } else if (problem == QLatin1String("crcnothex")) {
            // Overwrites the good checksum written by putImage(). Only the last character, G, is
            // not a hex digit.
            rig.put(QStringLiteral("vlfwavapp-1.31.crc"), "1A2B3C4G\n");
        } else if (problem == QLatin1String("crcjunk")) {
            rig.put(QStringLiteral("vlfwavapp-1.31.crc"), "1A2B3C4D\nextra\n");
        } else if (problem == QLatin1String("silence")) {
            rig.f.unit.setFault(Fault::Silence);
        } else if (problem == QLatin1String("busy")) {
            // The unit needs 60000 ms to store the image while the link gives up after 1000 ms, so
            // the limit is certain to be hit and the row still ends quickly.
            TPOF::Timing timing = rig.f.link->timing();
            timing.updateBusyLimitMs = 1000;
            rig.f.link->setTiming(timing);
            rig.f.unit.setStoreMs(60000);
        } else if (problem == QLatin1String("storefails")) {
            rig.f.unit.setFault(Fault::StoreFails, 1);
        } else if (problem == QLatin1String("noreboot")) {
            // The line goes silent once the image is stored, before the
            // manager hears of the end (connected again behind the fault).
            QObject::disconnect(rig.f.link, &TPOF::finishedHVUpdate, &rig.manager, nullptr);
            // Qt calls the slots of a signal in the order they were connected, and a direct
            // connection runs in the emitting thread. The line is therefore silent before the
            // manager's slot is reached and before it can ask for the reboot.
            QObject::connect(
                    rig.f.link, &TPOF::finishedHVUpdate, rig.f.link,
                    [&rig] { rig.f.unit.setFault(Fault::Silence); }, Qt::DirectConnection);
            QObject::connect(rig.f.link, &TPOF::finishedHVUpdate, &rig.manager,
                             &UpdateManagerVLF::finishedHVUpdate);
        }
        // The log is emptied and the spies are set up only after the problem has been prepared, so
        // the counts below belong to this one update.
        LogCapture::instance().clear();
        QSignalSpy events(&rig.manager, &UpdateManagerVLF::sendAppEvent);
        QSignalSpy hostFinished(&rig.manager, &UpdateManager::HostUpdateFinished);

        QCOMPARE(rig.manager.executeUpdate(image), result);
        QCOMPARE(rig.f.unit.requestCount('p'), headerSent ? 1 : 0);
        // Without a header the unit would have nothing to match image bytes to, so not a single
        // one may have been sent.
        if (!headerSent)
            QCOMPARE(rig.f.unit.imageBytes(), qint64(0));
        // No reboot reaches the unit; only a stored image asks for one.
        QCOMPARE(rig.f.unit.requestCount('y'), 0);
        // Only result 21 comes from an image that was stored, so it is the only row in which the
        // manager gets as far as trying the reboot. The silent line then keeps the request from
        // arriving.
        QCOMPARE(LogCapture::instance().count(QStringLiteral("Rebooting HV-Unit"), 4),
                 result == 21 ? 1 : 0);
        QCOMPARE(LogCapture::instance().count(logged, 2), 1);
        // The result is taken after a failure as well as after a success, so a failed update does
        // not block the one after it.
        QCOMPARE(rig.f.link->TakeUpdateState(), HVLinkResult::NoResult);

        // A failed update ends as the platform's does.
        rig.manager.finishHostUpdate();
        // The reverse of the successful case: HostUpdateFinished is sent once and no
        // HVUpdateFinished event goes to the state machine.
        QCOMPARE(hostFinished.size(), 1);
        QCOMPARE(events.size(), 0);
    }

    // A link that does not answer in time gives the communication result
    // instead of a frozen screen; its late answer is dropped, and no image
    // is asked for while it is due.
    void stuckLinkGivesTheCommunicationResult()
    {
        Rig rig;
        const QString image = rig.putImage(QStringLiteral("vlfwavapp-1.31.ldr"), imageData(400));
        // The wait of 300 ms ends long before the link's thread wakes after 5000 ms, so the first
        // call is certain to time out.
        rig.manager.setUpdateWaitLimitMs(300);
        LogCapture::instance().clear();
        // The link's thread is held up well beyond the manager's wait.
        QMetaObject::invokeMethod(
                rig.f.link, [] { QThread::msleep(5000); }, Qt::QueuedConnection);
        QCOMPARE(rig.manager.executeUpdate(image), 15);
        QCOMPARE(LogCapture::instance().count(
                         QStringLiteral("No answer of the HV-unit link within 300 ms"), 2),
                 1);
        // The link's thread is still asleep, with the first transfer waiting behind the sleep.
        // This call has to return the same result 15 without queuing a second transfer, and the
        // log tells the two reasons apart.
        QCOMPARE(rig.manager.executeUpdate(image), 15);
        QCOMPARE(LogCapture::instance().count(QStringLiteral("the previous transfer has not ended"),
                                              2),
                 1);

        // The late answer arrives and is dropped; the next update runs.
        QTRY_COMPARE_WITH_TIMEOUT(
                LogCapture::instance().count(
                        QStringLiteral("Late result 0 of an abandoned HV image transfer"), 3),
                1, 20000);
        // The short limit is taken back before the last update, which has to wait for its real
        // result instead of giving up after 300 ms.
        rig.manager.setUpdateWaitLimitMs(0);
        QCOMPARE(rig.manager.executeUpdate(image), 0);
        // Two headers and 2 x 400 = 800 bytes: the abandoned transfer, which still ran to its end,
        // and the last one. The refused call in between adds nothing; had it been queued, there
        // would be three headers and 1200 bytes.
        QCOMPARE(rig.f.unit.requestCount('p'), 2);
        QCOMPARE(rig.f.unit.imageBytes(), qint64(800));
    }

    // A result nobody took would make the link send the header without the
    // image: the manager takes it first, so the image really goes out.
    void leftoverResultDoesNotBlockTheImage()
    {
        Rig rig;
        const QString image = rig.putImage(QStringLiteral("vlfwavapp-1.31.ldr"), imageData(400));
        rig.f.unit.setFault(Fault::StoreFails, 1);
        // The link is called directly, past the manager, so that the failed storing leaves a
        // result 17 behind that nobody has taken. The call has to run in the link's own thread.
        rig.f.inLinkThread([&] { rig.f.link->sendHVCUpdate(image, 1, 400, 0x1234); });
        LogCapture::instance().clear();
        QCOMPARE(rig.manager.executeUpdate(image), 0);
        // 400 bytes come from the direct call and 400 from the manager's update. If the leftover
        // result had held the image back, the count would have stayed at 400.
        QCOMPARE(rig.f.unit.imageBytes(), qint64(800));
        QCOMPARE(LogCapture::instance().count(
                         QStringLiteral("Result 17 of an earlier HV image transfer discarded"), 3),
                 1);
    }

    void configurationInstall_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("leftoverBackup");
        // 10: refused by the check, nothing written (not the flash's failure)
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("logged");
        QTest::newRow("replaces the live file")
                << QByteArray(kNewConfig) << true << false << 0 << "installed";
        QTest::newRow("no live file yet")
                << QByteArray(kNewConfig) << false << false << 0 << "installed";
        QTest::newRow("backup of an earlier install")
                << QByteArray(kNewConfig) << true << true << 0 << "Previous configuration kept as";
        // The refused rows each break one rule and keep to those checked before it, so the text
        // logged shows which check spoke: here the two elements are never closed.
        QTest::newRow("not well-formed") << QByteArray("<config><key name=\"General\">") << true
                                         << false << 10 << "refused: not well-formed XML";
        QTest::newRow("other root") << QByteArray("<other><key name=\"General\"/></other>") << true
                                    << false << 10 << "refused: root element";
        // The root element is right and the XML is well-formed, but there is no named key below
        // it, so installing it would leave the device without any settings.
        QTest::newRow("no groups")
                << QByteArray("<config/>") << true << false << 10 << "refused: no named key";
        // 1024 * 1024 blanks plus the tags come to just over 1 MiB. The file is well-formed and
        // has a named group, so its size is all that can be wrong with it.
        QByteArray huge = "<config><key name=\"General\">";
        huge += QByteArray(1024 * 1024, ' ');
        huge += "</key></config>";
        QTest::newRow("too large") << huge << true << false << 10 << "refused: larger than";
        // 3000000000 is above 2147483647, the largest signed 32-bit number. The new configuration
        // holds a single "</key>", so the replacement puts the value inside General, and the
        // refusal names it as /General/Mode.
        QTest::newRow("long beyond 32 bits")
                << QByteArray(kNewConfig)
                           .replace("</key>", "<value name=\"Mode\" type=\"long\" min=\"0\" "
                                              "max=\"2\">3000000000</value></key>")
                << true << false << 10 << "refused: value /General/Mode";
    }
    void configurationInstall()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, live);
        QFETCH(bool, leftoverBackup);
        QFETCH(int, result);
        QFETCH(QString, logged);
        Rig rig;
        if (live)
            QVERIFY(rig.root.writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                                       kLiveConfig));
        if (leftoverBackup)
            QVERIFY(rig.root.writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml.backup"),
                                       "old"));
        // The store reads the live file, where there is one, before the install, and becomes the
        // configuration in use. What it knows afterwards shows whether the install made it read
        // the new file.
        ConfigAccessXML store;
        store.load();
        setConfig(&store);
        const QString source = rig.put(QStringLiteral("TQA45.cfg.xml"), content);
        LogCapture::instance().clear();
        int type = updatePackage::TypeDeviceConfig;
        const int got = rig.manager.writeImage(source, type);
        QCOMPARE(LogCapture::instance().count(logged), 1);
        const QByteArray now = rig.root.readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"));
        // An install keeps the configuration the device ran on; a refusal
        // leaves the backup as it was.
        const QString backup = QStringLiteral("/appdata/config/TQA45.cfg.xml.backup");
        // A backup from an earlier install is replaced by the file just taken out of use. With no
        // live file there was nothing to keep, so no backup may appear.
        if (result == 0 && live)
            QCOMPARE(rig.root.readFile(backup), QByteArray(kLiveConfig));
        else if (leftoverBackup)
            QCOMPARE(rig.root.readFile(backup), QByteArray("old"));
        else
            QVERIFY(!rig.root.exists(backup));
        if (result == 0) {
            QCOMPARE(got, 0);
            QString marker;
            // The question goes to the store that was running before the install, not to a new
            // one, so it can only know the marker if it was reloaded.
            QCOMPARE(store.getString(nullptr, QStringLiteral("/General/Marker"), marker),
                     int(IConfigBase::RC_Ok));
            QCOMPARE(marker, QStringLiteral("installed"));
            QVERIFY(now.contains("installed"));
            // An installed file is removed from the updates folder, while a refused one stays
            // there, as the other branch checks.
            QVERIFY(!QFile::exists(source));
            // The store took the new file: its next save keeps it.
            QCOMPARE(store.save(), int(IConfigBase::RC_Ok));
            QVERIFY(rig.root.readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"))
                            .contains("installed"));
        } else {
            QCOMPARE(got, result);
            QCOMPARE(now, live ? QByteArray(kLiveConfig) : QByteArray());
            QVERIFY(QFile::exists(source));
        }
        // Whoever sent a refused file finds why in the service log, once.
        QStringList rows;
        for (const LoggingData &row : LogCapture::instance().serviceRecords())
            rows << row.message;
        // The file name and the reason have to stand in the same message. An install that succeeds
        // must leave no such row.
        QCOMPARE(rows.filter(QStringLiteral("Configuration file \"TQA45.cfg.xml\" refused: "))
                         .filter(logged)
                         .size(),
                 result == 10 ? 1 : 0);
        // The store is a local object, so the global pointer is cleared before it goes out of
        // scope.
        setConfig(nullptr);
    }

    // An upload never changes a secret: the device keeps its control key and
    // password records whether the file leaves them out, masks them or brings
    // others.
    void uploadKeepsTheDevicesSecrets_data()
    {
        QTest::addColumn<QByteArray>("secrets"); // what the uploaded file holds
        // The Settings group is still in the uploaded file, only empty, so the secrets have to be
        // put into a group that exists but lacks them.
        QTest::newRow("absent") << QByteArray();
        QTest::newRow("masked") << QByteArray("<value name=\"NRPControlKey\" type=\"string\">***"
                                              "</value><key name=\"PasswordRecords\"><value "
                                              "name=\"service_menu\" type=\"string\">***</value>"
                                              "</key>");
        QTest::newRow("foreign") << QByteArray("<value name=\"NRPControlKey\" type=\"string\">"
                                               "their-key</value><key name=\"PasswordRecords\">"
                                               "<value name=\"service_menu\" type=\"string\">"
                                               "their-record</value></key>");
    }
    void uploadKeepsTheDevicesSecrets()
    {
        QFETCH(QByteArray, secrets);
        Rig rig;
        // The device's own secrets have values that appear in none of the uploaded variants, so
        // reading "own-key" or "own-record" later proves where they came from.
        QVERIFY(rig.root.writeFile(
                QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                QByteArray(kLiveConfig)
                        .replace("</config>",
                                 "  <key name=\"Settings\">\n    <value name=\"NRPControlKey\" "
                                 "type=\"string\">own-key</value>\n    <key "
                                 "name=\"PasswordRecords\">\n      <value name=\"service_menu\" "
                                 "type=\"string\">own-record</value>\n    </key>\n  </key>\n"
                                 "</config>")));
        ConfigAccessXML store;
        setConfig(&store);
        const QString source =
                rig.put(QStringLiteral("TQA45.cfg.xml"),
                        QByteArray(kNewConfig)
                                .replace("</config>",
                                         "<key name=\"Settings\">" + secrets + "</key></config>"));
        QCOMPARE(rig.manager.installConfigFile(source), 0);
        // The first round asks the running store, the second a new one that has only the file to
        // go by, as after a restart. A secret kept in memory but not written to the file would
        // pass the first round and fail the second.
        for (int start = 0; start < 2; ++start) {
            ConfigAccessXML next;
            IConfigBase *now = start == 0 ? static_cast<IConfigBase *>(&store) : &next;
            QString text;
            QCOMPARE(now->getString(nullptr, QStringLiteral("/General/Marker"), text), 0);
            QCOMPARE(text, QStringLiteral("installed"));
            QCOMPARE(now->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), text), 0);
            QCOMPARE(text, QStringLiteral("own-key"));
            QCOMPARE(now->getString(nullptr,
                                    QStringLiteral("/Settings/PasswordRecords/service_menu"), text),
                     0);
            QCOMPARE(text, QStringLiteral("own-record"));
        }
        const QByteArray live = rig.root.readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"));
        // "their-" is the common start of both foreign secrets. Neither they nor the mask may
        // reach the live file, even in a place the reads above do not look at.
        QVERIFY(!live.contains("their-") && !live.contains("***"));
        setConfig(nullptr);
    }

    void failedReloadPutsTheOldFileBack()
    {
        Rig rig;
        QVERIFY(rig.root.writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), kLiveConfig));
        // This store refuses every load, so the new file passes the check and is put in place, and
        // only then does the install fail.
        FailingReloadStore store;
        setConfig(&store);
        const QString source = rig.put(QStringLiteral("TQA45.cfg.xml"), kNewConfig);
        LogCapture::instance().clear();
        QCOMPARE(rig.manager.installConfigFile(source), 2);
        // The old content has to be back byte for byte, and no backup may remain beside it, since
        // the backup is only kept for an install that held.
        QCOMPARE(rig.root.readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml")),
                 QByteArray(kLiveConfig));
        QVERIFY(!rig.root.exists(QStringLiteral("/appdata/config/TQA45.cfg.xml.backup")));
        // Unlike after a successful install, the uploaded file stays in the updates folder.
        QVERIFY(QFile::exists(source));
        // The store was pointed at the restored file again.
        QCOMPARE(store.loads, 2);
        QCOMPARE(LogCapture::instance().count(QStringLiteral("reload failed"), 2), 1);
        setConfig(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestUpdateManagerVLF)
#include "tst_updatemanagervlf.moc"
