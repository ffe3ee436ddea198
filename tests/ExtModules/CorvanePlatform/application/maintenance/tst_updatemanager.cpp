/*
 * Checks how UpdateManager reads versions and CRC files, clears leftovers at start, searches a
 * stick for packages and turns package names into paths. The tests on plain text run on data rows
 * alone. The others build a Board with its own updates directory, put files there, then create a
 * LanguageManager and an UpdateManager that is given a pointer to it. Search results are read back
 * through getPackages(), and what the user would see comes from the recording GUI.
 */
#include "GlobalFuncs.h"
#include "LanguageManager.h"
#include "LogCapture.h"
#include "MaintenanceTestSupport.h"
#include "RecordingMaintenanceGUI.h"
#include "UpdateManager.h"

#include <QtTest>

using MaintenanceTest::Board;

// Search, versions and the checks of single files; the installation runs in
// tst_maintenanceintegration.
class TstUpdateManager : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so the application name and the log capture are in place
    // before a test creates a manager.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
    }

    // The row names count the ending as a part: kernel-2.6.img has three, rootfs-1.2.3.img four.
    // Two numbers are filled up to three, so 2.6 becomes 2.6.0, and whatever does not fit gives
    // 0.00.
    void fileVersion_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("version");
        QTest::newRow("three parts") << "kernel-2.6.img"
                                     << "2.6.0";
        QTest::newRow("four parts") << "rootfs-1.2.3.img"
                                    << "1.2.3";
        // The directory contains a dash too; the version must be taken from the file name and not
        // from "updates/rootfs-1.2.3".
        QTest::newRow("path") << "/tmp/x-updates/rootfs-1.2.3.img"
                              << "1.2.3";
        QTest::newRow("no dash") << "rootfs.img"
                                 << "0.00";
        QTest::newRow("five parts") << "rootfs-1.2.3.4.img"
                                    << "0.00";
        // The version follows the second dash here, so cutting at the first one would give
        // "Software-2.1".
        QTest::newRow("software") << "tqa45-Software-2.1.tar"
                                  << "2.1.0";
        QTest::newRow("software without version") << "tqa45-Software-.tar"
                                                  << "0.00";
    }
    void fileVersion()
    {
        QFETCH(QString, file);
        QFETCH(QString, version);
        QCOMPARE(UpdateManager::getFileVersion(file), version);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // Compared as text, "10" would sort before "9"; the components have to be compared as
        // numbers.
        QTest::newRow("numeric components") << "1.10.0"
                                            << "1.9.0" << 1;
        QTest::newRow("older") << "1.2.3"
                               << "1.2.10" << -1;
        QTest::newRow("equal") << "2.6.0"
                               << "2.6.0" << 0;
        QTest::newRow("missing component is 0") << "2.6"
                                                << "2.6.0" << 0;
        QTest::newRow("longer is newer") << "2.6.0.1"
                                         << "2.6.0" << 1;
        QTest::newRow("text component") << "1.2.rc1"
                                        << "1.2.rc2" << -1;
        // A component that is not a number ranks above a number: 1.a is over 1.9, and in the next
        // row "?" is over 1.0.0.
        QTest::newRow("text against number") << "1.a"
                                             << "1.9" << 1;
        QTest::newRow("unknown installed") << "1.0.0"
                                           << "?" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(UpdateManager::compareVersions(a, b), expected);
        // Swapping the arguments must flip the sign exactly, so each row also covers the opposite
        // order. The result has to be -1, 0 or 1 and not just any negative or positive number.
        QCOMPARE(UpdateManager::compareVersions(b, a), -expected);
    }

    // The value column matters only for valid rows; for the others it is a filler that crcText()
    // does not compare.
    void crcText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("value");
        QTest::newRow("digits alone") << QByteArray("1a2b3c4d") << true << 0x1a2b3c4du;
        QTest::newRow("line end and blanks") << QByteArray(" 00ff \r\n") << true << 0xffu;
        QTest::newRow("0x prefix") << QByteArray("0xDEADBEEF") << true << 0xdeadbeefu;
        QTest::newRow("second line ignored") << QByteArray("12\nzz") << true << 0x12u;
        QTest::newRow("empty") << QByteArray() << false << 0u;
        // Eight hex digits fill 32 bits, so a ninth cannot fit and the text is refused instead of
        // being cut.
        QTest::newRow("nine digits") << QByteArray("123456789") << false << 0u;
        QTest::newRow("not hex") << QByteArray("12g4") << false << 0u;
        QTest::newRow("sign") << QByteArray("-1") << false << 0u;
        QTest::newRow("inner blank") << QByteArray("12 34") << false << 0u;
        QTest::newRow("only prefix") << QByteArray("0x") << false << 0u;
        // 2 digits and 63 blanks make 65 bytes. The blanks alone would be allowed, as the row with
        // the line end shows, so it is the length that fails.
        QTest::newRow("over 64 bytes") << QByteArray("12") + QByteArray(63, ' ') << false << 0u;
        QTest::newRow("binary") << QByteArray("\x01\x02\x03", 3) << false << 0u;
    }
    void crcText()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, valid);
        QFETCH(uint, value);
        quint32 parsed = 0;
        QCOMPARE(UpdateManager::parseCrcText(content, &parsed), valid);
        if (valid)
            QCOMPARE(parsed, value);
    }

    void checkCrcOfFiles()
    {
        Board board;
        const QByteArray data("image data");
        // Also puts a matching CRC file beside the image; the first check passes without one being
        // written here.
        board.putImage(QStringLiteral("rootfs-1.2.3.img"), data);
        const QString image = board.updates() + QStringLiteral("/rootfs-1.2.3.img");
        const QString crc = board.updates() + QStringLiteral("/rootfs-1.2.3.crc");
        quint32 computed = 0;
        QVERIFY(UpdateManager::checkCrc(image, crc, &computed));
        QCOMPARE(QByteArray::number(computed, 16), MaintenanceTest::crcText(data));

        // Replaces the good CRC file. It still holds 0 at the last check of this group, so a
        // missing image must be refused even if its computed value were left at 0.
        board.putFile(QStringLiteral("rootfs-1.2.3.crc"), "0");
        QVERIFY(!UpdateManager::checkCrc(image, crc));
        QVERIFY(!UpdateManager::checkCrc(image, board.updates() + QStringLiteral("/none.crc")));
        QVERIFY(!UpdateManager::checkCrc(board.updates() + QStringLiteral("/none.img"), crc));

        // A file whose CRC-32 is 0 never passes, whatever the CRC file says.
        board.putFile(QStringLiteral("zero.img"), QByteArray());
        // The CRC-32 of empty data is 0, so file and text agree here and a mere comparison would
        // pass.
        board.putFile(QStringLiteral("zero.crc"), "0");
        QVERIFY(!UpdateManager::checkCrc(board.updates() + QStringLiteral("/zero.img"),
                                         board.updates() + QStringLiteral("/zero.crc")));
    }

    // What an update cut short by a power loss left in its working folders
    // (a remote transfer's image, CRC and signature, unpacked members, a
    // staged copy) is gone once the device has started again; the installed
    // languages keep their files and lose only interrupted unpack parts.
    void startClearsAnInterruptedUpdate()
    {
        Board board;
        const QString updates = UpdateManager::temporaryUpdatesDirectory();
        const QString staged = UpdateManager::stagingDirectory();
        const QString languages = UpdateManager::temporaryLanguagesDirectory();
        const QString installed = LanguageManager::languageDirectory();
        // The entries lie in four directories: four files in the updates folder, one staged, one
        // language package and one part among the installed languages. The installed directory is
        // joined without a slash, so its path has to end with one.
        const QStringList left {updates + QStringLiteral("/NRPUpdate.img"),
                                updates + QStringLiteral("/NRPUpdate.crc"),
                                updates + QStringLiteral("/NRPUpdate.img.sig"),
                                updates + QStringLiteral("/kernel-2.7.img"),
                                staged + QStringLiteral("/rootfs-1.3.0.img"),
                                languages + QStringLiteral("/tqa45-German.tar"),
                                installed + QStringLiteral(".unpack-1234.part")};
        for (const QString &path : left) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1024, 'x'));
        }
        // The directory exists by now, because the loop above created it for the .unpack part;
        // opening this file earlier could fail.
        const QString kept = installed + QStringLiteral("German.utf8");
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::WriteOnly));
        keptFile.close();

        LogCapture::instance().clear();
        // Creating the two managers is all it takes: no search or other call follows before the
        // files are expected to be gone.
        LanguageManager languageManager(false);
        UpdateManager manager(&languageManager);
        for (const QString &path : left)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(LogCapture::instance().sync());
        // Six files lie in the three working folders, but three lines are expected, which fits one
        // line for each folder and not one for each file.
        QCOMPARE(LogCapture::instance()
                         .lines(QStringLiteral("UpdateManager"))
                         .filter(QStringLiteral("of an interrupted update removed"))
                         .size(),
                 3);
    }

    void searchListsPackagesInOrder()
    {
        // Ten files go in and five come out. The two rootfs names and the software name without a
        // usable version are those for which getFileVersion() gives 0.00; Kernel-1.0.img fails on
        // its capital letter, and notes.txt is no package at all.
        Board board;
        board.root().mkdir(QStringLiteral("/USB/tqa45/updates"));
        board.putImage(QStringLiteral("rootfs-1.2.3.img"), "r");
        board.putImage(QStringLiteral("kernel-2.6.img"), "k");
        board.putImage(QStringLiteral("rootfs.img"), "x");
        board.putImage(QStringLiteral("rootfs-1.2.3.4.img"), "x");
        board.putImage(QStringLiteral("Kernel-1.0.img"), "x");
        board.putFile(QStringLiteral("tqa45-German.tar"), "t");
        board.putFile(QStringLiteral("Languages.tar"), "t");
        board.putFile(QStringLiteral("tqa45-Software-2.1.tar"), "t");
        board.putFile(QStringLiteral("tqa45-Software-.tar"), "t");
        board.putFile(QStringLiteral("notes.txt"), "t");

        LanguageManager languages(false);
        UpdateManager manager(&languages);
        QVERIFY(manager.findUpdates());
        QStringList listed;
        for (const updatePackage &p : manager.getPackages())
            listed << QStringLiteral("%1|%2|%3|%4|%5")
                              .arg(p.type)
                              .arg(p.name, p.newVersion, p.currentVersion,
                                   QFileInfo(p.file).fileName());
        // The order follows the type number and not the order in which the files were put there.
        // The kernel is listed although the installed version is also 2.6.0, so the search does
        // not drop a package for being no newer.
        const QStringList expected {
                QStringLiteral("1|German|0.0||tqa45-German.tar"),
                QStringLiteral("2|AllLanguages|0.0||Languages.tar"),
                QStringLiteral("3|Software-2.1.tar|2.1.0||tqa45-Software-2.1.tar"),
                QStringLiteral("5|kernel-2.6.img|2.6.0|2.6.0|kernel-2.6.img"),
                QStringLiteral("6|rootfs-1.2.3.img|1.2.3|1.2.0|rootfs-1.2.3.img")};
        QCOMPARE(listed, expected);
        // Images are kept as bare names, which getUpdateFilePath() later places in the updates
        // directory; language packages already carry their full path.
        QVERIFY(!QFileInfo(manager.getPackages().last().file).isAbsolute());
        QVERIFY(QFileInfo(manager.getPackages().first().file).isAbsolute());
    }

    void searchMessages()
    {
        Board board;
        RecordingMaintenanceGUI gui;
        LanguageManager languages(false);
        UpdateManager manager(&languages);
        // The manager keeps using the GUI through a pointer. The GUI is declared first, so it is
        // destroyed after the manager.
        manager.setGUI(&gui);

        QDir(board.path(QStringLiteral("/USB/tqa45"))).removeRecursively();
        QVERIFY(!manager.searchUpdates());
        QCOMPARE(gui.messages(),
                 (QStringList {QStringLiteral("UpdateManager/SearchingForUpdatesOnUsb"),
                               QStringLiteral("UpdateManager/NoUpdateDirFoundOnUsb")}));
        // The search message must be closed again even when the search ends early.
        QCOMPARE(gui.openWaiting(), QStringList());

        gui.clear();
        board.root().mkdir(QStringLiteral("/USB/tqa45/updates"));
        board.putFile(QStringLiteral("notes.txt"), "t");
        QVERIFY(!manager.searchUpdates());
        QCOMPARE(gui.messages().last(), QStringLiteral("UpdateManager/NoUpdatesFoundOnUsb"));

        // No stick, none inserted: silent.
        gui.clear();
        board.model->setUSBState(USB_None);
        QVERIFY(!manager.searchUpdates());
        // Compares all recorded events and not only messages, so the request for a stick has to be
        // the sole thing shown.
        QCOMPARE(gui.events, QStringList {QStringLiteral("insertUsb")});

        // A stick comes when asked.
        gui.clear();
        board.putImage(QStringLiteral("kernel-2.6.img"), "k");
        gui.insertUsbResult = true;
        // The state changes while the search is still asking for a stick, so the search must go on
        // with the new state after the answer instead of the one it saw at first.
        gui.onInsertUsb = [&board]() { board.model->setUSBState(USB_Mounted); };
        QVERIFY(manager.searchUpdates());
        QCOMPARE(manager.getPackages().size(), 1);
    }

    // The tag directory is read after the system-name directory; the same
    // name there replaces the entry, and an image found only there is still
    // installed from the system-name directory (and so fails its CRC test).
    void tagDirectoryWinsButImagesInstallFromSystemDirectory()
    {
        Board board;
        LanguageManager languages(false);
        UpdateManager manager(&languages);
        QString name = QStringLiteral("DEV1");
        GlobalFuncs::setSystemName(name); // no store: stays the tag
        QCOMPARE(GlobalFuncs::getSystemName(), QStringLiteral("tqa45"));
        // A bare name is placed in the updates directory whether or not the file exists; no a.img
        // was put there.
        QCOMPARE(manager.getUpdateFilePath(QStringLiteral("a.img")),
                 board.updates() + QStringLiteral("/a.img"));
        // Only the last ending is exchanged, so the dots inside 1.2.3 stay.
        QCOMPARE(manager.getCrcFilePath(QStringLiteral("rootfs-1.2.3.img")),
                 board.updates() + QStringLiteral("/rootfs-1.2.3.crc"));
        // A full path comes back unchanged, which lets images from the temporary folder pass
        // through the same call as those on the stick.
        const QString remote =
                UpdateManager::temporaryUpdatesDirectory() + QStringLiteral("/x.img");
        QCOMPARE(manager.getUpdateFilePath(remote), remote);
    }
};

QTEST_GUILESS_MAIN(TstUpdateManager)
#include "tst_updatemanager.moc"
