#include "ConfigAccessXML.h"
#include "ConfigfileManager.h"
#include "GlobalInstances.h"
#include "LanguageManager.h"
#include "LogCapture.h"
#include "MaintenanceTestSupport.h"
#include "PackageSignature.h"
#include "RecordingMaintenanceGUI.h"
#include "UpdateManager.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <memory>
#include <utility>

using MaintenanceTest::ArchiveEntry;
using MaintenanceTest::Board;
using MaintenanceTest::crcText;
using MaintenanceTest::makeArchive;

namespace {

// Two tests edit this text by searching for ">1</value>", and QByteArray::replace changes each
// match. NRPClosePanicLevel must therefore stay the one value that is 1. A second such value would
// be edited too, or would get a second NRPControlKey behind it.
const char *const kLiveConfig = "<!DOCTYPE XML-Configuration>\n<config>\n"
                                "  <key name=\"General\">\n    <value name=\"SystemName\" "
                                "type=\"string\">tqa45</value>\n  </key>\n"
                                "  <key name=\"Settings\">\n    <value name=\"NRPClosePanicLevel\" "
                                "type=\"long\">1</value>\n  </key>\n"
                                "</config>\n";

// A file that cannot be opened gives an empty array and no failure here. The translation check in
// languageUpdateKeepsTheTextsWithoutAStoredLanguage needs the real English content, so a wrong
// MAINTENANCE_QM_DIR shows up there and not at this point.
QByteArray qmFile(const QString &language)
{
    QFile file(QStringLiteral(MAINTENANCE_QM_DIR "/tqa45-%1.qm").arg(language));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// A stick pulled at the first progress text the update shows (and, where
// asked, at its first waiting message): `pull` runs once.
struct PullingGui : RecordingMaintenanceGUI
{
    // Empty means that there is nothing to pull, or that the pull has already happened. The tests
    // check for an empty function after the update to prove that the hook was reached; otherwise a
    // stick that was never pulled would pass as one pulled late.
    std::function<void()> pull;
    bool pullOnWaiting = false;
    void setProgressText(DialogHandle handle, const QString &text) override
    {
        // The base class records the text first, so the message is in the record even though the
        // stick disappears during the same call.
        RecordingMaintenanceGUI::setProgressText(handle, text);
        // std::exchange empties the member before the function runs. A further text or message,
        // even one arriving during the pull, finds nothing left to call.
        if (pull)
            std::exchange(pull, nullptr)();
    }
    DialogHandle showMessage(int category, const QList<TransObject> &texts, bool cancelButton,
                             bool okButton) override
    {
        const DialogHandle handle =
                RecordingMaintenanceGUI::showMessage(category, texts, cancelButton, okButton);
        // Only waiting messages count here. A question or an error leaves the stick in place, and
        // with pullOnWaiting false the first progress text remains the only trigger.
        if (pull && pullOnWaiting && category == MC_Waiting)
            std::exchange(pull, nullptr)();
        return handle;
    }
};

} // namespace

// The managers as the action handler owns them, on a board of stand-ins:
// every package kind installs with exactly the expected program calls, and
// every failure code is provoked once.
class TstMaintenanceIntegration : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The order of these members matters. The update holds a pointer to languages, and the
        // managers are given a pointer to gui, so both are declared earlier and are destroyed
        // later. The board comes first because the constructor fills its file tree before anything
        // reads it.
        Board board;
        RecordingMaintenanceGUI gui;
        LanguageManager languages {false};
        ConfigfileManager config;
        UpdateManager update {&languages};
        // Held by pointer so that a test can replace the store in mid-run, which is how
        // appdataUpdateKeepsTheSecrets plays a restart of the program.
        std::unique_ptr<ConfigAccessXML> store;
        // Counts the calls of the shutdown callback. A zero proves that an update was refused
        // before the services were stopped, a one that a whole set of images stopped them just
        // once.
        int shutdowns = 0;
        // The answer the shutdown callback gives to the update. Setting it to false makes an
        // application-data update end with code 11 before anything is flashed.
        bool shutdownResult = true;

        Rig()
        {
            // Both files must be in place before the store loads and the managers are used. The
            // English file also counts in later checks: it is one of the four files expected after
            // a German update and one of the two languages then offered.
            board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), kLiveConfig);
            board.root().writeFile(
                    QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-English.qm"),
                    qmFile(QStringLiteral("English")));
            store.reset(new ConfigAccessXML);
            store->load();
            setConfig(store.get());
            languages.setGUI(&gui);
            config.setGUI(&gui);
            update.setGUI(&gui);
            // The callback captures this Rig by address and reads shutdownResult at the time of
            // the call, so a test may change the answer after construction.
            update.setServiceShutdown([this]() {
                ++shutdowns;
                return shutdownResult;
            });
            // The direct connection makes the export run inside the emit, so the backup is
            // finished, or has failed, before the update takes its next step. A queued call would
            // wait for an event loop that the test does not run in between. qOverload picks the
            // overload that takes a name and a flag.
            QObject::connect(&update, &UpdateManager::exportConfigFile, &config,
                             qOverload<const QString &, bool>(&ConfigfileManager::exportConfigFile),
                             Qt::DirectConnection);
        }
        // The body of a destructor runs before the members are destroyed, so the global pointer is
        // cleared while the store still exists. The next Rig then starts without a pointer to a
        // deleted store.
        ~Rig() { setConfig(nullptr); }

        // Here file is the bare name on the stick, while stickArchive gives the full path. The
        // version is read from the name, so the name decides whether an image counts as a
        // downgrade. The types the tests pass for images are 4 for the bootloader (mtd0), 5 for
        // the kernel (mtd1), 6 for rootfs (mtd2) and 8 for appdata (mtd4).
        updatePackage stickImage(const QString &name, int type, const QByteArray &data)
        {
            board.putImage(name, data);
            updatePackage p;
            p.file = name;
            p.name = name;
            p.newVersion = UpdateManager::getFileVersion(name);
            p.type = type;
            return p;
        }
        // The archive is written completely before it is signed, as a later change to its bytes
        // would no longer match the signature. Type 1 stands for one language, 2 for an archive of
        // language archives and 3 for a set of software images.
        updatePackage stickArchive(const QString &name, int type,
                                   const QList<ArchiveEntry> &entries)
        {
            const QString path = board.updates() + QLatin1Char('/') + name;
            makeArchive(path, entries);
            SigningKey::development().signFile(path);
            updatePackage p;
            p.file = path;
            p.name = name;
            p.newVersion = QStringLiteral("0.0");
            p.type = type;
            return p;
        }
        // A partition that was never written reads as an empty array, which the refusal tests
        // compare with QByteArray(). Index 4, for example, reads the board's /dev/mtd4.
        QByteArray flash(int index) const
        {
            return board.root().readFile(QStringLiteral("/dev/mtd%1").arg(index));
        }
    };

    // Pulls the rig's stick now (before the update copies anything off it)
    // or, through the GUI, at the first step the update shows.
    static void pullStick(Rig &rig, PullingGui &gui, bool beforeCopy)
    {
        // The path is copied into the lambda because the pull may run long after this function has
        // returned.
        const QString stick = rig.board.updates();
        // QVERIFY leaves only the lambda when it fails. The failure is recorded, but the update
        // that called the hook carries on.
        auto pull = [stick] { QVERIFY(QDir(stick).removeRecursively()); };
        if (beforeCopy)
            pull();
        else
            gui.pull = pull;
    }

    static QList<ArchiveEntry> languageMembers()
    {
        // Three members belong to the language. The fourth, a script, must not be installed:
        // languageArchiveInstallsWithoutReboot lists the folder afterwards and expects these three
        // and the English file, nothing else. German.utf8 also serves other tests as the sign that
        // an unpack took place.
        return {{QStringLiteral("tqa45-German.qm"), qmFile(QStringLiteral("German"))},
                {QStringLiteral("German.utf8"), "Deutsch\n"},
                {QStringLiteral("German_flag.png"), "png"},
                {QStringLiteral("install.sh"), "rm -rf /"}};
    }

private slots:
    void initTestCase()
    {
        // QtTest calls this once before the first test, so the application name and the log
        // capture are in place before a manager is built.
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
    }

    void languageArchiveInstallsWithoutReboot()
    {
        Rig rig;
        QSignalSpy finished(&rig.update, &UpdateManager::updateFinished);
        const updatePackage p =
                rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers());
        QCOMPARE(rig.update.performUpdate(p), 0);
        // The fonts partition is made writable, unmounted after the copy and mounted read-only
        // again. The list is compared whole, so it also proves that a language update neither
        // flashes nor reboots.
        const QStringList expected {
                QStringLiteral("mount [-o] [noatime,errors=continue,remount,rw] [/dev/mtdblock5] "
                               "[/usr/local/qtopia/lib/fonts]"),
                QStringLiteral("umount [/usr/local/qtopia/lib/fonts]"),
                QStringLiteral("mount [-o] [noatime,errors=continue,ro] [/dev/mtdblock5] "
                               "[/usr/local/qtopia/lib/fonts]")};
        QCOMPARE(rig.board.calls(), expected);
        const QDir languages(
                rig.board.path(QStringLiteral("/usr/local/qtopia/lib/fonts/languages")));
        QCOMPARE(languages.entryList(QDir::Files, QDir::Name),
                 (QStringList {QStringLiteral("German.utf8"), QStringLiteral("German_flag.png"),
                               QStringLiteral("tqa45-English.qm"),
                               QStringLiteral("tqa45-German.qm")}));
        // One update must report its end exactly once, and the first argument of the signal is the
        // result code, with 0 for success.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("UpdateManager/UpdateSuccessful"));
        QVERIFY(rig.gui.progressTexts.last().endsWith(QStringLiteral("UpdatingLanguage...")));
        // The current language was switched on anew, and the new one is offered.
        QCOMPARE(rig.board.store.values.value(QStringLiteral("General/Language")),
                 QStringLiteral("English"));
        QCOMPARE(rig.languages.getLanguages()->size(), 2);
        QCOMPARE(rig.gui.openWaiting(), QStringList());
    }

    // A device that never stored a language runs in English; the reload after
    // a language update keeps it so, and the success message is translated.
    void languageUpdateKeepsTheTextsWithoutAStoredLanguage()
    {
        Rig rig;
        // The stored language is removed twice. The first removal makes getLanguageToLoad choose
        // its default, and the second takes away whatever changeLanguage may have stored, so the
        // update itself starts on a device without a stored language.
        rig.board.store.values.remove(QStringLiteral("General/Language"));
        QCOMPARE(rig.languages.changeLanguage(getDataModel()->getLanguageToLoad()), 0);
        rig.board.store.values.remove(QStringLiteral("General/Language"));
        const QString success = QStringLiteral("The update was successful.");
        // Checked before the update as well, to prove that the translation was loaded at all.
        // Without this, a failure of the same check further down would not show that the reload
        // lost the texts.
        QCOMPARE(QCoreApplication::translate("UpdateManager", "UpdateSuccessful"), success);

        const updatePackage p =
                rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers());
        QCOMPARE(rig.update.performUpdate(p), 0);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("UpdateManager/UpdateSuccessful"));
        QCOMPARE(QCoreApplication::translate("UpdateManager", "UpdateSuccessful"), success);
        // Translators belong to the whole application and not to this Rig. Left installed, this
        // one would go on translating in the tests that follow.
        rig.languages.removeTranslator();
    }

    void allLanguagesArchiveInstallsEachLanguage()
    {
        Rig rig;
        QTemporaryDir scratch;
        // The inner archive is built away from the stick and then stored as a member of the outer
        // one. It carries no signature of its own in there; only the outer archive is signed.
        const QString inner = scratch.path() + QStringLiteral("/tqa45-German.tar");
        QVERIFY(makeArchive(inner, languageMembers()));
        QFile innerFile(inner);
        QVERIFY(innerFile.open(QIODevice::ReadOnly));
        const updatePackage p =
                rig.stickArchive(QStringLiteral("tqa45-languages.tar"), 2,
                                 {{QStringLiteral("tqa45-German.tar"), innerFile.readAll()},
                                  {QStringLiteral("notes.txt"), "x"}});
        QCOMPARE(rig.update.performUpdate(p), 0);
        // These are the same three calls as for a single language: mount writable, unmount, mount
        // read-only. The text file beside the inner archive adds none and does not stop the
        // update.
        QCOMPARE(rig.board.calls().size(), 3);
        QVERIFY(QFileInfo::exists(rig.board.path(
                QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-German.qm"))));
        // The folder into which the outer archive was unpacked has to be gone again after success.
        QVERIFY(!QFileInfo::exists(rig.board.path(QStringLiteral("/tmp/tqa45-languages"))));
    }

    void softwareArchiveWritesImagesInNameOrderAndReboots()
    {
        Rig rig;
        const QByteArray appdata(3000, 'a');
        const QByteArray rootfs(5000, 'r');
        // The rootfs members come first in the archive, yet the calls below start with appdata.
        // This shows that the order of writing follows the names and not the order of packing.
        const updatePackage p =
                rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3,
                                 {{QStringLiteral("rootfs-1.3.0.img"), rootfs},
                                  {QStringLiteral("rootfs-1.3.0.crc"), crcText(rootfs)},
                                  {QStringLiteral("appdata-1.1.0.img"), appdata},
                                  {QStringLiteral("appdata-1.1.0.crc"), crcText(appdata)}});
        QCOMPARE(rig.update.performUpdate(p), 0);
        // Only the appdata image is followed by an unmount and a mount, as its partition is in
        // use. The single reboot stands at the end of the set; one after the first image would
        // leave rootfs unwritten.
        const QStringList expected {
                QStringLiteral("flashcp [-v] [/tmp/tqa45-updates/appdata-1.1.0.img] [/dev/mtd4]"),
                QStringLiteral("umount [/appdata]"), QStringLiteral("mount [/appdata]"),
                QStringLiteral("flashcp [-v] [/tmp/tqa45-updates/rootfs-1.3.0.img] [/dev/mtd2]"),
                QStringLiteral("reboot")};
        QCOMPARE(rig.board.calls(), expected);
        QCOMPARE(rig.flash(4), appdata);
        QCOMPARE(rig.flash(2), rootfs);
        QCOMPARE(rig.shutdowns, 1);
        // The configuration was backed up to the stick before the flash.
        QCOMPARE(rig.board.root().readFile(
                         QStringLiteral("/USB/tqa45/updates/TQA45_backup.cfg.xml")),
                 QByteArray(kLiveConfig));
        QVERIFY(!QFileInfo::exists(rig.board.path(QStringLiteral("/tmp/tqa45-updates"))));
        QVERIFY(rig.gui.messages().contains(
                QStringLiteral("UpdateManager/ExtractingSoftwarePackage")));
        QVERIFY(rig.gui.messages().contains(QStringLiteral("UpdateManager/StandbyWhileRebooting")));
        // Each step's text is drawn whole before the step holds the screen's
        // thread: no window stands half-drawn while an image is written.
        const QStringList &events = rig.gui.events;
        int steps = 0;
        // A progress text with a given number must be followed directly by the paint event with
        // the same number: after "progressText #3" comes "paint #3". section() with start 1
        // returns what follows the first '#'. QStringList::value gives an empty string past the
        // end, so a text without a paint fails the comparison instead of reading beyond the list.
        for (int i = 0; i < events.size(); ++i) {
            if (!events.at(i).startsWith(QLatin1String("progressText #")))
                continue;
            ++steps;
            QCOMPARE(events.value(i + 1),
                     QStringLiteral("paint #") + events.at(i).section(QLatin1Char('#'), 1));
        }
        // One text for each of the two images. Without this count the loop would also pass if it
        // had found no progress text at all.
        QCOMPARE(steps, 2);
    }

    void bootloaderKeepsBoardValues_data()
    {
        QTest::addColumn<QByteArray>("ethaddr");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("all kept")
                << QByteArray("00:11:22:33:44:55") << QByteArray("AB123456789")
                << QStringList {QStringLiteral("fw_setenv [ethaddr] [00:11:22:33:44:55]"),
                                QStringLiteral("fw_setenv [SerialNr] [AB123456789]"),
                                QStringLiteral("fw_setenv [rotate] [90]"),
                                QStringLiteral("fw_setenv [stealth_boot] [1]")};
        // This address has 16 characters where a full one has 17, so it must not be written back.
        // The empty serial number stands for a variable that is not set. The other two values are
        // still restored.
        QTest::newRow("short MAC, no serial")
                << QByteArray("00:11:22:33:44:5") << QByteArray()
                << QStringList {QStringLiteral("fw_setenv [rotate] [90]"),
                                QStringLiteral("fw_setenv [stealth_boot] [1]")};
    }
    void bootloaderKeepsBoardValues()
    {
        QFETCH(QByteArray, ethaddr);
        QFETCH(QByteArray, serial);
        QFETCH(QStringList, writes);
        Rig rig;
        rig.board.setBootEnv(QStringLiteral("ethaddr"), ethaddr);
        // An empty value would still be a variable that exists; the row without a serial number
        // needs one that was never set.
        if (!serial.isEmpty())
            rig.board.setBootEnv(QStringLiteral("SerialNr"), serial);
        rig.board.setBootEnv(QStringLiteral("rotate"), "90");
        rig.board.setBootEnv(QStringLiteral("stealth_boot"), "1");
        const updatePackage p = rig.stickImage(QStringLiteral("bootloader-1.1.0.img"), 4, "boot");
        QCOMPARE(rig.update.performUpdate(p), 0);
        // The values are written back after the flash and before the reboot, in this fixed order,
        // since the comparison covers the whole list of calls. The image is flashed from its copy
        // under /tmp/tqa45-staged and not from the stick.
        const QStringList expected =
                QStringList {QStringLiteral(
                        "flashcp [-v] [/tmp/tqa45-staged/bootloader-1.1.0.img] [/dev/mtd0]")} +
                writes + QStringList {QStringLiteral("reboot")};
        QCOMPARE(rig.board.calls(), expected);
        QCOMPARE(rig.flash(0), QByteArray("boot"));
    }

    // On the board the partition is remounted and the board rebooted; the
    // demonstration (the emulator plays the board) only writes.
    void appdataImageBacksUpShutsDownAndRemounts_data()
    {
        QTest::addColumn<bool>("board");
        QTest::addColumn<QStringList>("calls");
        const QString flash =
                QStringLiteral("flashcp [-v] [/tmp/tqa45-staged/appdata-1.1.0.img] [/dev/mtd4]");
        QTest::newRow("board") << true
                               << QStringList {flash, QStringLiteral("umount [/appdata]"),
                                               QStringLiteral("mount [/appdata]"),
                                               QStringLiteral("reboot")};
        QTest::newRow("demonstration") << false << QStringList {flash};
    }
    void appdataImageBacksUpShutsDownAndRemounts()
    {
        QFETCH(bool, board);
        QFETCH(QStringList, calls);
        Rig rig;
        // The capabilities decide about the remount, the reboot and the standby message. The
        // backup to the stick is expected in both rows.
        rig.update.setCapabilities(board ? PlatformCapabilities::board()
                                         : PlatformCapabilities::demonstration());
        const updatePackage p = rig.stickImage(QStringLiteral("appdata-1.1.0.img"), 8, "appdata");
        QCOMPARE(rig.update.performUpdate(p), 0);
        QCOMPARE(rig.board.calls(), calls);
        QCOMPARE(rig.gui.messages().contains(QStringLiteral("UpdateManager/StandbyWhileRebooting")),
                 board);
        QVERIFY(rig.board.root().exists(QStringLiteral("/USB/tqa45/updates/TQA45_backup.cfg.xml")));
    }

    // The backup before an application-data update carries masks; the
    // device's secrets come back from its own store, which the flash does not
    // touch. Without a place for that store nothing is flashed.
    void appdataUpdateKeepsTheSecrets_data()
    {
        QTest::addColumn<bool>("copyWritable");
        QTest::newRow("the device's store") << true;
        QTest::newRow("no place for the copy") << false;
    }
    void appdataUpdateKeepsTheSecrets()
    {
        QFETCH(bool, copyWritable);
        // The key is added as a second value behind NRPClosePanicLevel by matching the end of that
        // line, so the result remains a well-formed configuration.
        const QByteArray withKey =
                QByteArray(kLiveConfig)
                        .replace(">1</value>\n", ">1</value>\n    <value name=\"NRPControlKey\" "
                                                 "type=\"string\">own-key</value>\n");
        Rig rig;
        // A device that got its key before its store existed (an earlier
        // version).
        QVERIFY(QDir(rig.board.root().path(QStringLiteral("/devicedata"))).removeRecursively());
        QVERIFY(rig.board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                                           withKey));
        // A plain file at this path keeps a folder of the same name from being made. Unlike taking
        // away write permission, this also works when the tests run as root.
        if (!copyWritable)
            QVERIFY(rig.board.root().writeFile(QStringLiteral("/devicedata/secrets"), "a file"));
        // The store made by the Rig read a configuration without the key, so a new one is built on
        // the changed file and published in its place.
        rig.store.reset(new ConfigAccessXML);
        setConfig(rig.store.get());
        const updatePackage p = rig.stickImage(QStringLiteral("appdata-1.1.0.img"), 8, "appdata");
        if (!copyWritable) {
            // The refusal has to come before both the flash and the service shutdown. Otherwise
            // the device would lose its only copy of the key, or stand with stopped services for
            // nothing.
            QCOMPARE(rig.update.performUpdate(p), -1);
            QCOMPARE(rig.flash(4), QByteArray());
            QCOMPARE(rig.shutdowns, 0);
            return;
        }
        QCOMPARE(rig.update.performUpdate(p), 0);
        const QByteArray backup = rig.board.root().readFile(
                QStringLiteral("/USB/tqa45/updates/TQA45_backup.cfg.xml"));
        // The backup lies on a removable stick, so the key must not appear in it as plain text.
        QVERIFY(!backup.contains("own-key"));

        // The new partition brings its own configuration; the next start
        // restores the backup.
        QVERIFY(rig.board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"),
                                           kLiveConfig));
        // Plays the restart. The global pointer is cleared first because reset() deletes the store
        // it points to.
        setConfig(nullptr);
        rig.store.reset(new ConfigAccessXML);
        setConfig(rig.store.get());
        QCOMPARE(rig.config.importConfigFile(QStringLiteral("TQA45_backup.cfg.xml"), true), 0);
        QString key;
        // The key is checked twice, through the store and in the file. A value that was restored
        // in memory only would be lost at the next start.
        QCOMPARE(rig.store->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), key), 0);
        QCOMPARE(key, QStringLiteral("own-key"));
        QVERIFY(rig.board.root()
                        .readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"))
                        .contains("own-key"));
    }

    // Each code once, with what must not have happened.
    void everyFailureCode_data()
    {
        QTest::addColumn<int>("code");
        for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12})
            QTest::newRow(qPrintable(QStringLiteral("code %1").arg(code))) << code;
        // 111 and 68 only select a case in the test and are no result codes: 111 expects 11 and 68
        // expects 6. Code 13, a failed copy off the stick, is covered by stickPulled and
        // archiveStickPulled.
        QTest::newRow("code 11, backup failed") << 111;
        QTest::newRow("code 6 replaces 8") << 68;
    }
    void everyFailureCode()
    {
        QFETCH(int, code);
        Rig rig;
        QSignalSpy finished(&rig.update, &UpdateManager::updateFinished);
        const QByteArray rootfs(100, 'r');
        const QList<ArchiveEntry> software {{QStringLiteral("rootfs-1.3.0.img"), rootfs},
                                            {QStringLiteral("rootfs-1.3.0.crc"), crcText(rootfs)}};
        updatePackage p;
        // The rows whose number is not the reported code, 111 and 68, correct this value in the
        // first switch.
        int expected = code;
        switch (code) {
        case 1:
            // The image is put on the stick first, so that the wrong checksum replaces the
            // matching one and is not itself overwritten.
            p = rig.stickImage(QStringLiteral("rootfs-1.3.0.img"), 6, "rootfs");
            rig.board.putFile(QStringLiteral("rootfs-1.3.0.crc"), "12345678");
            break;
        case 2:
            p = rig.stickImage(QStringLiteral("rootfs-1.3.0.img"), 6, "rootfs");
            rig.board.failProgram(QStringLiteral("flashcp"));
            break;
        case 3:
            // The boot variables are written after the flash, so this failure comes when the new
            // bootloader is already in place. That is why code 3 is not among the cases below that
            // expect no flashcp.
            p = rig.stickImage(QStringLiteral("bootloader-1.1.0.img"), 4, "boot");
            rig.board.root().writeFile(QStringLiteral("/fail/fw_setenv_rotate"), "1");
            break;
        case 4:
            // With a plain file in place of /tmp no folder can be made below it, so there is
            // nowhere to unpack the set.
            QDir(rig.board.path(QStringLiteral("/tmp"))).removeRecursively();
            rig.board.root().writeFile(QStringLiteral("/tmp"), "not a directory");
            p = rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3, software);
            break;
        case 5:
            // The rootfs image and its checksum are valid. The extra member is a symbolic link
            // named like a kernel image that points to a device, and it alone must get the whole
            // archive refused.
            p = rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3,
                                 software + QList<ArchiveEntry> {{QStringLiteral("kernel-1.0.img"),
                                                                  {},
                                                                  AE_IFLNK,
                                                                  QStringLiteral("/dev/mtd1")}});
            break;
        case 6:
            // The first call of a language update is the mount that makes the partition writable.
            // It fails here, so the list of calls ends after one entry.
            rig.board.failProgram(QStringLiteral("mount"));
            p = rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers());
            break;
        case 7:
            // The languages folder is replaced by a plain file, so the mount succeeds but no
            // language file can be created in it.
            QDir(rig.board.path(QStringLiteral("/usr/local/qtopia/lib/fonts/languages")))
                    .removeRecursively();
            rig.board.root().writeFile(QStringLiteral("/usr/local/qtopia/lib/fonts/languages"),
                                       "x");
            p = rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers());
            break;
        case 8:
        case 68:
            // The partition is reported as nearly full, so the language does not fit. In the
            // second variant the unmount on the way back fails as well, and that later failure is
            // the one reported: 6 takes the place of 8.
            rig.board.setFontsUsage(99);
            if (code == 68)
                rig.board.failProgram(QStringLiteral("umount"));
            expected = code == 68 ? 6 : 8;
            p = rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers());
            break;
        case 9:
            p = rig.stickImage(QStringLiteral("rootfs-1.1.0.img"), 6, "old");
            // This answer refuses the downgrade. Without an answer the update would go on, as
            // downgradeGoesOnWhileRemoteControlled shows.
            rig.gui.answers << IMaintenanceGUI::Answer::Rejected;
            break;
        case 11:
            p = rig.stickImage(QStringLiteral("appdata-1.1.0.img"), 8, "appdata");
            // The backup succeeds and the shutdown is refused. Row 111 reaches the same code one
            // step earlier, through a failed backup.
            rig.shutdownResult = false;
            break;
        case 111:
            expected = 11;
            p = rig.stickImage(QStringLiteral("appdata-1.1.0.img"), 8, "appdata");
            // The file is removed after the Rig has loaded it, so the running configuration exists
            // but there is nothing to back up.
            QFile::remove(rig.board.path(QStringLiteral("/appdata/config/TQA45.cfg.xml")));
            break;
        case 12:
            p = rig.stickImage(QStringLiteral("appdata-1.1.0.img"), 8, "appdata");
            // The replaced mount program turns the configuration folder into a file when the
            // partition is mounted again after the flash. What the update then wants to do in that
            // folder cannot succeed, although the image has been written.
            rig.board.writeStandIn(
                    QStringLiteral("/bin/mount"),
                    "rm -rf \"$R/appdata/config\"; echo x > \"$R/appdata/config\"\n");
            break;
        }
        QCOMPARE(rig.update.performUpdate(p), -1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), expected);
        // The code is shown as two hexadecimal digits padded with zero, so 11 becomes " (0x0b)".
        // The recorder puts arguments in parentheses of its own, which gives "UpdateFailed(
        // (0x0b))".
        const QString argument = QStringLiteral(" (0x%1)").arg(expected, 2, 16, QLatin1Char('0'));
        QCOMPARE(rig.gui.messages().last(),
                 QStringLiteral("UpdateManager/UpdateFailed(%1)").arg(argument));
        const QStringList calls = rig.board.calls();
        const QStringList flashes = calls.filter(QStringLiteral("flashcp"));
        switch (code) {
        case 1:
        case 4:
        case 5:
        case 9:
        case 11:
        case 111:
            // These failures must be found before the first write. The codes missing here, such as
            // 2, 3 and 12, arise during or after the flash or belong to language updates.
            QCOMPARE(flashes, QStringList());
            QVERIFY(!calls.contains(QStringLiteral("reboot")));
            break;
        case 6:
            QCOMPARE(calls.size(), 1); // no language reload after the failed remount
            break;
        case 7:
        case 8:
            QVERIFY(!rig.board.root().exists(
                    QStringLiteral("/usr/local/qtopia/lib/fonts/languages/German.utf8")));
            break;
        default:
            break;
        }
        if (code == 1)
            QVERIFY(rig.gui.messages().contains(QStringLiteral("UpdateManager/CrcError")));
        if (code == 8)
            QVERIFY(rig.gui.messages().contains(
                    QStringLiteral("UpdateManager/NotEnoughMemoryForLanguageUpdate")));
        // Proves the order of the two steps behind code 11: the backup is made first, and the
        // services are not stopped once it has failed.
        if (code == 111)
            QCOMPARE(rig.shutdowns, 0);
        // A failure at whatever step must still remove the unpacked set and close its waiting
        // messages, or the screen would stay blocked.
        QVERIFY(!rig.board.root().exists(QStringLiteral("/tmp/tqa45-updates")));
        QCOMPARE(rig.gui.openWaiting(), QStringList());
    }

    // One bad image in a software archive: nothing of the set is written.
    void refusedSetWritesNothing()
    {
        Rig rig;
        const QByteArray appdata(300, 'a');
        // The appdata image is valid and comes first by name, while only the rootfs checksum is
        // bad. An update that checked and wrote image by image would already have flashed appdata.
        // The backup and the shutdown must not have happened either.
        const updatePackage p =
                rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3,
                                 {{QStringLiteral("appdata-1.1.0.img"), appdata},
                                  {QStringLiteral("appdata-1.1.0.crc"), crcText(appdata)},
                                  {QStringLiteral("rootfs-1.3.0.img"), "rootfs"},
                                  {QStringLiteral("rootfs-1.3.0.crc"), "bad"}});
        QCOMPARE(rig.update.performUpdate(p), -1);
        QCOMPARE(rig.board.calls(), QStringList());
        QCOMPARE(rig.shutdowns, 0);
        QVERIFY(!rig.board.root().exists(
                QStringLiteral("/USB/tqa45/updates/TQA45_backup.cfg.xml")));
    }

    // A software archive with an image of no known part is refused whole.
    void unknownPartRefusesTheSet()
    {
        Rig rig;
        // The kernel image is valid and has a partition, so flashing it would work. The splash
        // image has none, and mtd1 staying empty shows that the whole set is looked at before the
        // first write.
        const updatePackage p =
                rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3,
                                 {{QStringLiteral("kernel-2.7.img"), "kernel"},
                                  {QStringLiteral("kernel-2.7.crc"), crcText("kernel")},
                                  {QStringLiteral("splash-1.0.img"), "splash"},
                                  {QStringLiteral("splash-1.0.crc"), crcText("splash")}});
        QSignalSpy finished(&rig.update, &UpdateManager::updateFinished);
        QCOMPARE(rig.update.performUpdate(p), -1);
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(rig.board.calls(), QStringList());
        QCOMPARE(rig.flash(1), QByteArray());
    }

    // Blanks and quotes in a file name on the stick reach the program as
    // part of one argument.
    void oddFileNameIsOneArgument()
    {
        Rig rig;
        // A shell would split this name at the blank, trip over the quotes and run the part in
        // $(...). The recorder puts brackets around each argument, so the whole name inside one
        // pair proves that it arrived unchanged.
        const QString name = QStringLiteral("rootfs-1.3 a'b\" $(x).img");
        const updatePackage p = rig.stickImage(name, 6, "odd");
        QCOMPARE(rig.update.performUpdate(p), 0);
        QCOMPARE(rig.board.calls().first(),
                 QStringLiteral("flashcp [-v] [/tmp/tqa45-staged/%1] [/dev/mtd2]").arg(name));
        QCOMPARE(rig.flash(2), QByteArray("odd"));
    }

    // An image from the stick is copied off it before it is checked, and
    // written from the copy: a stick pulled after the checks changes nothing,
    // one gone before the copy ends the update before any write, and no copy
    // stays behind.
    void stickPulled_data()
    {
        QTest::addColumn<bool>("beforeCopy");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("flash");
        QTest::newRow("after the checks") << false << 0 << QByteArray("rootfs image");
        QTest::newRow("before the copy") << true << -1 << QByteArray();
    }
    void stickPulled()
    {
        QFETCH(bool, beforeCopy);
        QFETCH(int, result);
        QFETCH(QByteArray, flash);

        // Declared before the Rig, so it is destroyed after it; the update holds a pointer to this
        // GUI.
        PullingGui gui;
        Rig rig;
        rig.update.setGUI(&gui);
        const updatePackage p =
                rig.stickImage(QStringLiteral("rootfs-1.3.0.img"), 6, "rootfs image");
        pullStick(rig, gui, beforeCopy);
        QSignalSpy finished(&rig.update, &UpdateManager::updateFinished);

        QCOMPARE(rig.update.performUpdate(p), result);
        // In the row after the checks this proves that the stick really was pulled during the
        // update. In the other row the hook was never set.
        QVERIFY(!gui.pull);
        QCOMPARE(rig.flash(2), flash);
        QCOMPARE(finished.size(), 1);
        if (beforeCopy) {
            // 13 is the failed copy, shown as 0x0d in the message. That message must be the only
            // one, so no question or progress came before the copy.
            QCOMPARE(finished.at(0).at(0).toInt(), 13);
            QCOMPARE(rig.board.calls(), QStringList());
            QCOMPARE(gui.messages(),
                     QStringList(QStringLiteral("UpdateManager/UpdateFailed( (0x0d))")));
            QVERIFY(LogCapture::instance().contains(
                    QStringLiteral("rootfs-1.3.0.img could not be read whole, nothing written")));
        } else {
            QCOMPARE(finished.at(0).at(0).toInt(), 0);
        }
        QVERIFY(!rig.board.root().exists(QStringLiteral("/tmp/tqa45-staged")));
    }

    // Archives are copied off the stick and checked before they are
    // unpacked from the copy: a stick pulled after the check changes nothing,
    // one pulled before the copy ends the update with nothing installed.
    void archiveStickPulled_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("beforeCopy");
        QTest::addColumn<int>("result");
        // Unlike in stickPulled, the result column holds the code of the updateFinished signal.
        // performUpdate itself returns only 0 or -1, and the comparison in the test converts the
        // code.
        QTest::newRow("language, after the checks") << 1 << false << 0;
        QTest::newRow("language, before the copy") << 1 << true << 13;
        QTest::newRow("software, after the checks") << 3 << false << 0;
        QTest::newRow("software, before the copy") << 3 << true << 13;
        QTest::newRow("all languages, before the copy") << 2 << true << 13;
    }
    void archiveStickPulled()
    {
        QFETCH(int, type);
        QFETCH(bool, beforeCopy);
        QFETCH(int, result);

        // Pulls the stick at the first step shown after the archive's
        // checks: the unpack's waiting message or the progress text.
        PullingGui gui;
        gui.pullOnWaiting = true;
        Rig rig;
        rig.update.setGUI(&gui);
        const QByteArray rootfs(5000, 'r');
        updatePackage p;
        if (type == 1) {
            p = rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers());
        } else if (type == 3) {
            p = rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3,
                                 {{QStringLiteral("rootfs-1.3.0.img"), rootfs},
                                  {QStringLiteral("rootfs-1.3.0.crc"), crcText(rootfs)}});
        } else {
            // The folder and the inner archive vanish at the end of this block. By then the bytes
            // have been read and packed into the archive on the stick.
            QTemporaryDir scratch;
            const QString inner = scratch.path() + QStringLiteral("/tqa45-German.tar");
            QVERIFY(makeArchive(inner, languageMembers()));
            QFile innerFile(inner);
            QVERIFY(innerFile.open(QIODevice::ReadOnly));
            p = rig.stickArchive(QStringLiteral("tqa45-languages.tar"), 2,
                                 {{QStringLiteral("tqa45-German.tar"), innerFile.readAll()}});
        }
        pullStick(rig, gui, beforeCopy);
        QSignalSpy finished(&rig.update, &UpdateManager::updateFinished);

        QCOMPARE(rig.update.performUpdate(p), result == 0 ? 0 : -1);
        QVERIFY(!gui.pull);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
        const bool german = QFileInfo::exists(
                rig.board.path(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/"
                                              "tqa45-German.qm")));
        if (beforeCopy) {
            QCOMPARE(rig.board.calls(), QStringList());
            QCOMPARE(gui.messages(),
                     QStringList(QStringLiteral("UpdateManager/UpdateFailed( (0x0d))")));
            QVERIFY(LogCapture::instance().contains(
                    QStringLiteral("%1 could not be read whole, nothing written").arg(p.file)));
            QVERIFY(!german);
            QCOMPARE(rig.flash(2), QByteArray());
        } else if (type == 1) {
            QVERIFY(german);
        } else {
            QCOMPARE(rig.flash(2), rootfs);
        }
        QVERIFY(!rig.board.root().exists(QStringLiteral("/tmp/tqa45-staged")));
    }

    void downgradeGoesOnWhileRemoteControlled()
    {
        Rig rig;
        // No answer, as when nobody stands at the screen. The question is still asked and
        // recorded, but the update goes on; only an explicit rejection ends it with code 9.
        rig.gui.defaultAnswer = IMaintenanceGUI::Answer::None;
        const updatePackage p = rig.stickImage(QStringLiteral("rootfs-1.1.0.img"), 6, "old");
        QCOMPARE(rig.update.performUpdate(p), 0);
        QVERIFY(rig.gui.events.contains(
                QStringLiteral("ask 3 UpdateManager/DowngradeToOlderVersion(rootfs-1.1.0.img)")));
        QCOMPARE(rig.flash(2), QByteArray("old"));
    }

    void signatureRule()
    {
        MaintenanceTest::SigningKey key;
        MaintenanceTest::SigningKey otherKey;
        Rig rig;
        rig.board.root().writeFile(QStringLiteral("/etc/update-key.pem"), key.publicPem());
        // From here on the update accepts only signatures made with key. The signatures that
        // stickArchive makes come from the development key and no longer count.
        rig.update.setSignature(
                PackageSignature(rig.board.path(QStringLiteral("/etc/update-key.pem"))));
        const QString sig = QStringLiteral("rootfs-1.3.0.img.sig");
        const updatePackage image = rig.stickImage(QStringLiteral("rootfs-1.3.0.img"), 6, "rootfs");
        // The digest is taken once, as the image does not change between the rounds. Only the
        // signature file beside it does.
        const QByteArray digest = PackageSignature::fileDigest(rig.board.updates() +
                                                               QStringLiteral("/rootfs-1.3.0.img"));

        struct Case
        {
            const char *what;
            QByteArray signature; // empty: no file
            int result;
        };
        const QList<Case> cases {{"missing", QByteArray(), -1},
                                 {"garbage", QByteArray("not a signature"), -1},
                                 {"other key", otherKey.signDigest(digest), -1},
                                 {"valid", key.signDigest(digest), 0}};
        for (const Case &c : cases) {
            // The rounds share one Rig, so the records are cleared each time. Otherwise the
            // SignatureError of an earlier round would satisfy the check of a later one.
            rig.gui.clear();
            rig.board.clearCalls();
            // Removed in each round, so the "missing" case has no signature left over and the
            // others start from a clean place.
            QFile::remove(rig.board.updates() + QLatin1Char('/') + sig);
            if (!c.signature.isEmpty())
                rig.board.putFile(sig, c.signature);
            QCOMPARE(rig.update.performUpdate(image), c.result);
            if (c.result != 0) {
                QVERIFY2(
                        rig.gui.messages().contains(QStringLiteral("UpdateManager/SignatureError")),
                        c.what);
                QVERIFY2(rig.board.calls().filter(QStringLiteral("flashcp")).isEmpty(), c.what);
            }
        }

        // Images of a signed software archive are covered by its signature;
        // an unsigned archive is not unpacked at all.
        rig.board.clearCalls();
        const updatePackage archive =
                rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3,
                                 {{QStringLiteral("kernel-2.7.img"), "kernel"},
                                  {QStringLiteral("kernel-2.7.crc"), crcText("kernel")}});
        QCOMPARE(rig.update.performUpdate(archive), -1);
        QCOMPARE(rig.board.calls(), QStringList());
        // Replaces the signature by one of the accepted key and leaves the archive as it is. The
        // same package that was just refused now installs, so the signature alone made the
        // difference.
        rig.board.putFile(QStringLiteral("tqa45-Software-2.1.3.tar.sig"),
                          key.signDigest(PackageSignature::fileDigest(archive.file)));
        QCOMPARE(rig.update.performUpdate(archive), 0);
        QCOMPARE(rig.flash(1), QByteArray("kernel"));

        // A single package handed over directly (a remote update) is held to
        // the same rule.
        const updatePackage unsigned_ =
                rig.stickImage(QStringLiteral("kernel-2.8.img"), 5, "unsigned");
        // doUpdate returns the result code itself, where performUpdate returns 0 or -1. The kernel
        // partition must still hold the image from the archive above.
        QCOMPARE(rig.update.doUpdate(unsigned_), int(UpdateManager::ResultCheckFailed));
        QCOMPARE(rig.flash(1), QByteArray("kernel"));
    }

    // Every package from the stick needs a valid signature of the key the
    // build compiled in: an image, a language archive and a software archive,
    // each unsigned, signed with another key, changed by one bit after
    // signing, with a FIFO for a signature, or with no key in the program,
    // is refused with "SignatureError" and code 1, and nothing is installed.
    void signedPackagesOnly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("signature");
        const char *kinds[] = {"image", "language", "software"};
        // Three kinds and six states of the signature give 18 rows, named for example "software,
        // wrong key". The number is used as an index here and chooses the package in the test.
        for (int kind = 0; kind < 3; ++kind) {
            for (const char *signature :
                 {"valid", "unsigned", "wrong key", "flipped bit", "FIFO", "no key"}) {
                QTest::addRow("%s, %s", kinds[kind], signature)
                        << kind << QString::fromLatin1(signature);
            }
        }
    }
    void signedPackagesOnly()
    {
        QFETCH(int, kind);
        QFETCH(QString, signature);
        Rig rig;
        updatePackage p;
        QString file;
        if (kind == 0) {
            p = rig.stickImage(QStringLiteral("rootfs-1.3.0.img"), 6, "rootfs image");
            file = rig.board.updates() + QStringLiteral("/rootfs-1.3.0.img");
        } else if (kind == 1) {
            p = rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers());
            file = p.file;
        } else {
            p = rig.stickArchive(QStringLiteral("tqa45-Software-2.1.3.tar"), 3,
                                 {{QStringLiteral("kernel-2.7.img"), "kernel"},
                                  {QStringLiteral("kernel-2.7.crc"), crcText("kernel")}});
            file = p.file;
        }
        const QString sig = PackageSignature::signaturePath(file);
        // Checks the starting point: the package was signed when it was put on the stick. Without
        // this, a row that tampers with the signature could fail for the simple reason that there
        // never was one.
        QVERIFY(QFileInfo(sig).isFile());
        if (signature == QLatin1String("unsigned")) {
            QVERIFY(QFile::remove(sig));
        } else if (signature == QLatin1String("wrong key")) {
            QFile content(file);
            QVERIFY(content.open(QIODevice::ReadOnly));
            // A key made on the spot gives a well-formed signature over the right content, so the
            // refusal rests on the key alone.
            const QByteArray bytes = SigningKey().sign(content.readAll());
            QFile out(sig);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
        } else if (signature == QLatin1String("flipped bit")) {
            QFile content(file);
            QVERIFY(content.open(QIODevice::ReadWrite));
            QByteArray bytes = content.readAll();
            // In the member's data for an archive (it still unpacks), in the
            // image itself with its CRC made to match.
            const int at = kind == 0 ? 0 : bytes.indexOf(kind == 1 ? "Deutsch" : "kernel\0");
            QVERIFY(at >= 0);
            // For the image this turns the first 'r' (0x72) into 's' (0x73). The length stays the
            // same, so only the content gives the change away.
            bytes[at] = char(bytes.at(at) ^ 0x01);
            // Reading has left the position at the end of the file; without the seek the changed
            // bytes would be appended instead of replacing the old ones.
            QVERIFY(content.seek(0));
            QCOMPARE(content.write(bytes), qint64(bytes.size()));
            content.close();
            // The checksum is made to match the changed image. Otherwise the checksum test could
            // refuse it and the row would prove nothing about the signature.
            if (kind == 0) {
                QFile crc(rig.board.updates() + QStringLiteral("/rootfs-1.3.0.crc"));
                QVERIFY(crc.open(QIODevice::WriteOnly | QIODevice::Truncate));
                crc.write(crcText(bytes));
            }
        } else if (signature == QLatin1String("FIFO")) {
            QVERIFY(QFile::remove(sig));
            // Opening a FIFO for reading normally blocks until someone writes to it. The row
            // therefore also shows that the update returns at all instead of hanging on the
            // signature file.
            QCOMPARE(::mkfifo(QFile::encodeName(sig).constData(), 0600), 0);
        } else if (signature == QLatin1String("no key")) {
            rig.update.setSignature(PackageSignature());
        }

        const int result = rig.update.performUpdate(p);
        const QString languages = QStringLiteral("/usr/local/qtopia/lib/fonts/languages/");
        if (signature == QLatin1String("valid")) {
            QCOMPARE(result, 0);
            QVERIFY(rig.gui.messages().contains(QStringLiteral("UpdateManager/UpdateSuccessful")));
            if (kind == 0)
                QCOMPARE(rig.flash(2), QByteArray("rootfs image"));
            else if (kind == 1)
                QVERIFY(QFileInfo::exists(
                        rig.board.path(languages + QStringLiteral("German.utf8"))));
            else
                QCOMPARE(rig.flash(1), QByteArray("kernel"));
            return;
        }
        QCOMPARE(result, -1);
        const QStringList shown = rig.gui.messages();
        QVERIFY2(shown.contains(QStringLiteral("UpdateManager/SignatureError")),
                 qPrintable(shown.join(QLatin1Char(' '))));
        QCOMPARE(shown.last(), QStringLiteral("UpdateManager/UpdateFailed( (0x01))"));
        // Looks at the partitions mtd0 to mtd5, whatever the kind of package, so a write to the
        // wrong one would be noticed too.
        for (int i = 0; i <= 5; ++i)
            QCOMPARE(rig.flash(i), QByteArray());
        QVERIFY(!QFileInfo::exists(rig.board.path(languages + QStringLiteral("German.utf8"))));
        QVERIFY(!QFileInfo::exists(rig.board.path(languages + QStringLiteral("tqa45-German.qm"))));
        QCOMPARE(rig.board.calls(), QStringList());
    }

    // The demonstration package the build signed (openssl, at build time)
    // installs with the key the program compiled in.
    void buildsDemoPackageInstalls()
    {
#ifndef DEMO_LANGUAGE_PACKAGE
        QSKIP("This build has no development key and signs no demonstration package");
#else
        Rig rig;
        const QString package = QStringLiteral(DEMO_LANGUAGE_PACKAGE);
        // The signature is looked up beside the package, so both files are copied under matching
        // names.
        const QString stick = rig.board.updates() + QStringLiteral("/tqa45-English.tar");
        QVERIFY(QFile::copy(package, stick));
        QVERIFY(QFile::copy(PackageSignature::signaturePath(package),
                            PackageSignature::signaturePath(stick)));
        // Verified on its own first, so a key that does not match the build's signature is told
        // apart from a failure of the installation.
        QCOMPARE(PackageSignature::fromBuildSetting().verify(stick), PackageSignature::Ok);
        updatePackage p;
        p.file = stick;
        p.name = QStringLiteral("English");
        p.newVersion = QStringLiteral("0.0");
        p.type = updatePackage::TypeLanguage;
        QCOMPARE(rig.update.performUpdate(p), 0);
        // The Rig itself installs only the English .qm file. English.utf8 can therefore only have
        // come out of the package.
        QCOMPARE(rig.board.root().readFile(
                         QStringLiteral("/usr/local/qtopia/lib/fonts/languages/English.utf8")),
                 QByteArray("English\n"));
#endif
    }

    void singlePackageInstalledFromItsCopy_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("pulled");
        QTest::newRow("image") << false << false;
        QTest::newRow("image, stick pulled") << false << true;
        QTest::newRow("language archive") << true << false;
        QTest::newRow("language archive, stick pulled") << true << true;
    }
    // A package handed over on its own (a remote update) is copied off the
    // stick like those of a whole update.
    void singlePackageInstalledFromItsCopy()
    {
        QFETCH(bool, archive);
        QFETCH(bool, pulled);
        Rig rig;
        const updatePackage p =
                archive ? rig.stickArchive(QStringLiteral("tqa45-German.tar"), 1, languageMembers())
                        : rig.stickImage(QStringLiteral("rootfs-1.3.0.img"), 6, "rootfs image");
        // The stick goes after the package has been described and before the call, so the copy is
        // the first step that can notice it.
        if (pulled)
            QVERIFY(QDir(rig.board.updates()).removeRecursively());

        // Called directly, without performUpdate around it, so the codes can be compared with the
        // enumerators: ResultStaging for a failed copy and ResultOk for success.
        const int code = rig.update.doUpdate(p);
        const bool german = QFileInfo::exists(
                rig.board.path(QStringLiteral("/usr/local/qtopia/lib/fonts/languages/"
                                              "tqa45-German.qm")));
        if (pulled) {
            QCOMPARE(code, int(UpdateManager::ResultStaging));
            QVERIFY(LogCapture::instance().contains(QStringLiteral("could not be read whole")));
            QVERIFY(!german);
            QCOMPARE(rig.board.calls(), QStringList());
        } else {
            QCOMPARE(code, int(UpdateManager::ResultOk));
            QVERIFY(archive ? german : rig.flash(2) == QByteArray("rootfs image"));
            // flashcp wrote the copy, not the file on the stick.
            if (!archive)
                QVERIFY(!rig.board.calls().filter(QStringLiteral("tqa45-staged")).isEmpty());
        }
        QVERIFY(!rig.board.root().exists(QStringLiteral("/tmp/tqa45-staged")));
    }

    void exportedEditedImportedFileIsLive()
    {
        Rig rig;
        QCOMPARE(rig.config.exportConfigFile(QStringLiteral("edit"), false), 0);
        QByteArray exported =
                rig.board.root().readFile(QStringLiteral("/USB/tqa45/updates/TQA45_edit.cfg.xml"));
        // Makes sure that the value is in the export, since a replace that finds nothing would
        // change nothing and report nothing.
        QVERIFY(exported.contains("NRPClosePanicLevel"));
        exported.replace(">1</value>", ">2</value>");
        // Stored under another name than the export, so the import reads the edited file and not
        // the untouched one.
        rig.board.putFile(QStringLiteral("TQA45_edited.cfg.xml"), exported);
        rig.board.clearCalls();
        QCOMPARE(rig.config.importConfigFile(QStringLiteral("TQA45_edited.cfg.xml"), false), 0);
        // Starts at a value that is neither the old 1 nor the new 2, so a read that leaves it
        // alone cannot pass the comparison.
        long level = 0;
        QCOMPARE(rig.store->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level),
                 0);
        QCOMPARE(level, 2L);
        QVERIFY(rig.board.root()
                        .readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"))
                        .contains(">2</value>"));
        // The calls were cleared just before the import, so this shows that the import alone asks
        // for the reboot, and asks once.
        QCOMPARE(rig.board.calls(), QStringList {QStringLiteral("reboot")});
        QVERIFY(rig.gui.messages().contains(
                QStringLiteral("ConfigfileManager/ConfigSuccessfullyImported")));
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the output of moc
// has to be included below it. Without that include the slots and the meta-object are missing at
// link time.
QTEST_MAIN(TstMaintenanceIntegration)
#include "tst_maintenanceintegration.moc"
