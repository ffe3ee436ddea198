/*
 * Drives the action handler the way the system menu does, by action name, and also calls its
 * language, import and update methods directly. Each test builds a fresh Rig: a simulated board
 * with files and a stick, a loaded configuration, and the handler on top with a GUI that records
 * messages and plays back prepared answers. Results are read from the handler's signals, the
 * recorded GUI events, the board's files and its list of program calls. The configuration and the
 * database are reached through global pointers, so they are set and cleared around the objects
 * they point to.
 */
#include "ActionHandlerBase.h"

#include "ConfigAccessXML.h"
#include "DBBase.h"
#include "DatabaseSettings.h"
#include "LogCapture.h"
#include "LogfileManager.h"
#include "MaintenanceTestSupport.h"
#include "RecordingMaintenanceGUI.h"
#include "UpdateManager.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace MaintenanceTest;

namespace {

// The import test edits this text by replacing ">1</value>", which occurs once, in
// NRPClosePanicLevel. Another value of 1 added here would be changed along with it.
const QByteArray kLiveConfig = "<!DOCTYPE XML-Configuration>\n<config>\n"
                               "  <key name=\"General\">\n    <value name=\"SystemName\" "
                               "type=\"string\">tqa45</value>\n  </key>\n"
                               "  <key name=\"Settings\">\n    <value name=\"NRPClosePanicLevel\" "
                               "type=\"long\">1</value>\n  </key>\n"
                               "</config>\n";

// Gives an empty array if the file cannot be read; initTestCase() stops the run in that case.
QByteArray englishQm()
{
    QFile file(QStringLiteral(FRAME_APP_QM));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The handler with its real managers on a board with a mounted stick, the
// stand-in programs of the maintenance tests and a recording facade.
class TstActionHandlerBase : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Declared first, so it is built before and destroyed after everything that works on its
        // files.
        Board board;
        RecordingMaintenanceGUI gui;
        std::unique_ptr<ConfigAccessXML> store;
        std::unique_ptr<ActionHandlerBase> handler;

        Rig()
        {
            // The files have to be in place before load() reads the configuration and before the
            // handler with its managers is built.
            board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), kLiveConfig);
            board.root().writeFile(
                    QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-English.qm"),
                    englishQm());
            store.reset(new ConfigAccessXML);
            store->load();
            // The global configuration is set before the handler is constructed, so its managers
            // find it from the start.
            setConfig(store.get());
            handler.reset(new ActionHandlerBase);
            handler->setGUI(&gui);
        }
        ~Rig()
        {
            // The handler goes first, while the configuration is still set. The global pointer is
            // then cleared before the store itself is destroyed as a member, so it does not dangle
            // between two tests.
            handler.reset();
            setConfig(nullptr);
        }
        QString stick(const QString &name) const
        {
            return board.updates() + QLatin1Char('/') + name;
        }
    };

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
        qRegisterMetaType<QList<updatePackage>>();
        QVERIFY(!englishQm().isEmpty());
    }

    void actionTableHoldsTheSevenMenuEntries()
    {
        Rig rig;
        const QStringList names = {
                QStringLiteral("DeleteLogfiles"),     QStringLiteral("ExportConfiguration"),
                QStringLiteral("ExportSystemLog"),    QStringLiteral("Language"),
                QStringLiteral("ResetDefaultValues"), QStringLiteral("Update"),
                QStringLiteral("UpdateConfiguration")};
        // The names come back in alphabetical order, so this list has to be kept sorted.
        QCOMPARE(rig.handler->actionNames(), names);
        // Every key is an entry name of the system menu.
        const SystemFunctions *menu = rig.board.model->getSystemFunctions();
        for (const QString &name : names)
            QVERIFY2(menu->findSysFunc(name) != SystemFunctions::SysFuncNone, qPrintable(name));
        // The table is already filled at this point; registering again must neither duplicate nor
        // drop an entry.
        rig.handler->registerActions();
        QCOMPARE(rig.handler->actionNames(), names);
    }

    // One menu entry each; the menu path never matters, an unknown name does
    // nothing but a warning.
    void handleActionRunsTheEntry_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("action");
        // True where the import dialog has to be offered, false where the name is unknown and a
        // warning is due.
        QTest::addColumn<bool>("offered");
        QTest::newRow("entry") << "/System/Service/"
                               << "UpdateConfiguration" << true;
        QTest::newRow("other path") << "/Elsewhere/"
                                    << "UpdateConfiguration" << true;
        QTest::newRow("empty path") << ""
                                    << "UpdateConfiguration" << true;
        // One letter too many: names have to match in full, not by their beginning.
        QTest::newRow("unknown") << "/System/Service/"
                                 << "UpdateConfigurations" << false;
        QTest::newRow("case") << "/System/Service/"
                              << "updateconfiguration" << false;
        // A folder of the menu is not an action, although the menu shows it.
        QTest::newRow("folder") << "/System/"
                                << "Service" << false;
    }
    void handleActionRunsTheEntry()
    {
        QFETCH(QString, path);
        QFETCH(QString, action);
        QFETCH(bool, offered);
        Rig rig;
        // With two files on the stick the dialog has a list to offer, so a missing signal can only
        // mean that the action did not run.
        rig.board.putFile(QStringLiteral("TQA45_a.cfg.xml"), kLiveConfig);
        rig.board.putFile(QStringLiteral("TQA45_b.cfg.xml"), kLiveConfig);
        QSignalSpy offers(rig.handler.get(), &ActionHandlerBase::showImportConfigDlg);
        // Has to be announced before the call. The test also fails if the warning does not come,
        // so this checks its exact text with name and path.
        if (!offered)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Unknown action \"%1\" in menu \"%2\"")
                                                    .arg(action, path)));
        rig.handler->handleAction(path, action);
        QCOMPARE(offers.size(), offered ? 1 : 0);
        // The dialog gets the names without their ".cfg.xml" ending, in alphabetical order.
        if (offered)
            QCOMPARE(offers.at(0).at(0).toStringList(),
                     (QStringList {QStringLiteral("TQA45_a"), QStringLiteral("TQA45_b")}));
        else
            QVERIFY(rig.gui.events.isEmpty());
    }

    void nothingFoundOffersNoDialog()
    {
        Rig rig;
        QSignalSpy configs(rig.handler.get(), &ActionHandlerBase::showImportConfigDlg);
        QSignalSpy updates(rig.handler.get(), &ActionHandlerBase::showFirmwareUpdateDlg);
        // The stick holds neither configurations nor images here, so both searches come back
        // empty.
        rig.handler->handleAction(QString(), QStringLiteral("UpdateConfiguration"));
        rig.handler->handleAction(QString(), QStringLiteral("Update"));
        QCOMPARE(configs.size(), 0);
        QCOMPARE(updates.size(), 0);
        QVERIFY(rig.gui.messages().contains(QStringLiteral("ConfigfileManager/NoConfigToImport")));
    }

    void updateOffersTheFoundPackages()
    {
        Rig rig;
        rig.board.putImage(QStringLiteral("kernel-2.7.img"), "kernel image");
        QList<updatePackage> offered;
        // The signal passes its list by reference, so the slot copies it for the checks after the
        // call.
        connect(rig.handler.get(), &ActionHandlerBase::showFirmwareUpdateDlg, this,
                [&offered](QList<updatePackage> &list) { offered = list; });
        rig.handler->handleAction(QString(), QStringLiteral("Update"));
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.at(0).type, int(updatePackage::TypeKernel));
        QCOMPARE(offered.at(0).file, QStringLiteral("kernel-2.7.img"));
    }

    void languageEntryOffersTheRescannedList()
    {
        Rig rig;
        // Written after the handler was built, so German can appear only if the menu entry scans
        // the directory again. The contents are the English catalogue, as the list takes the
        // language from the file name.
        rig.board.root().writeFile(
                QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-German.qm"),
                englishQm());
        // Only the pointer is kept and read after handleAction() has returned, so the list has to
        // outlive the signal.
        const QList<QVariant> *offered = nullptr;
        connect(rig.handler.get(), &ActionHandlerBase::showSelectLanguageDlg, this,
                [&offered](const QList<QVariant> *list) { offered = list; });
        rig.handler->handleAction(QString(), QStringLiteral("Language"));
        QVERIFY(offered);
        QStringList names;
        for (const QVariant &entry : *offered)
            names << entry.toMap().value(QStringLiteral("name")).toString();
        // Sorted because the order of the offered list is not part of this check.
        names.sort();
        QCOMPARE(names, (QStringList {QStringLiteral("English"), QStringLiteral("German")}));
    }

    // A refused language names its file, or "Unknown" when it is not listed;
    // the previous language stays.
    void refusedLanguageIsReported_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("listed");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not installed") << "Klingon" << false;
        // A name with a path part is not resolved to the installed English file; it counts as not
        // listed.
        QTest::newRow("odd name") << "../English" << false;
        // Listed by its file name, but its contents are no catalogue, so it fails only when it is
        // loaded.
        QTest::newRow("broken file") << "German" << true;
    }
    void refusedLanguageIsReported()
    {
        QFETCH(QString, language);
        QFETCH(bool, listed);
        Rig rig;
        rig.board.root().writeFile(
                QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-German.qm"),
                "not a translation");
        // Brings the broken German file into the list; without the scan it would be reported as
        // "Unknown" too.
        rig.handler->languageManager()->rescanLanguages();
        const QString argument =
                listed ? rig.board.path(QStringLiteral(
                                 "/usr/local/qtopia/lib/fonts/languages/tqa45-German.qm"))
                       : QStringLiteral("Unknown");
        QSignalSpy changed(rig.handler.get(), &ActionHandlerBase::languageChanged);
        rig.handler->changeLanguage(language);
        QCOMPARE(changed.size(), 0);
        // The filter has to leave exactly one event, so a message shown twice fails as well.
        QCOMPARE(rig.gui.events.filter(QStringLiteral("UnableToLoadLanguage")),
                 QStringList {QStringLiteral("message 2 ErrorMessages/UnableToLoadLanguage(%1) ok "
                                             "#1")
                                      .arg(argument)});
        QCOMPARE(rig.board.store.values.value(QStringLiteral("General/Language")),
                 QStringLiteral("English"));
    }

    void installedLanguageIsRelayed()
    {
        Rig rig;
        // Starts from another stored language, so that the change to English can be seen in the
        // store.
        rig.board.store.values.insert(QStringLiteral("General/Language"), QStringLiteral("German"));
        QSignalSpy changed(rig.handler.get(), &ActionHandlerBase::languageChanged);
        rig.handler->changeLanguage(QStringLiteral("English"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.board.store.values.value(QStringLiteral("General/Language")),
                 QStringLiteral("English"));
        QVERIFY(rig.gui.events.filter(QStringLiteral("UnableToLoadLanguage")).isEmpty());
    }

    // The menu's import keeps the file; the import of the backup deletes it,
    // also the start-up's restore (which waits for nothing: its outcome comes
    // later). All install it and reboot.
    void importConfigKeepsOrDeletes_data()
    {
        // Also states whether the file has to be gone afterwards, which is why the restore row
        // sets it too.
        QTest::addColumn<bool>("startup");
        QTest::addColumn<bool>("restore");
        QTest::newRow("menu") << false << false;
        QTest::newRow("backup") << true << false;
        QTest::newRow("start-up restore") << true << true;
    }
    void importConfigKeepsOrDeletes()
    {
        QFETCH(bool, startup);
        QFETCH(bool, restore);
        Rig rig;
        QByteArray edited = kLiveConfig;
        // Raises the panic level from 1 to 3, so the value read back shows which configuration is
        // live.
        edited.replace(">1</value>", ">3</value>");
        rig.board.putFile(QStringLiteral("TQA45_backup.cfg.xml"), edited);
        if (restore) {
            rig.handler->restoreConfigBackup(QStringLiteral("TQA45_backup.cfg.xml"), true);
            // The restore returns before its work is done, so the test waits for the recorded
            // reboot. The two direct imports are complete when they return and need no wait.
            QTRY_COMPARE_WITH_TIMEOUT(rig.board.calls(), QStringList {QStringLiteral("reboot")},
                                      20000);
        } else if (startup) {
            rig.handler->importConfig(QStringLiteral("TQA45_backup.cfg.xml"), true);
        } else {
            rig.handler->importConfig(QStringLiteral("TQA45_backup.cfg.xml"));
        }
        long level = 0;
        // getLong() returns 0 for success; the value itself arrives in level.
        QCOMPARE(rig.store->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level),
                 0);
        QCOMPARE(level, 3L);
        QCOMPARE(QFile::exists(rig.stick(QStringLiteral("TQA45_backup.cfg.xml"))), !startup);
        // One reboot and no other program call, for all three ways.
        QCOMPARE(rig.board.calls(), QStringList {QStringLiteral("reboot")});
    }

    void exportConfigurationWritesTheLiveFile()
    {
        Rig rig;
        rig.handler->handleAction(QString(), QStringLiteral("ExportConfiguration"));
        // Named with the time of the export.
        const QStringList files =
                QDir(rig.board.updates())
                        .entryList(QStringList {QStringLiteral("TQA45_*.cfg.xml")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        // Compares byte for byte: the export is a plain copy of the live file, not a newly written
        // one.
        QCOMPARE(rig.board.root().readFile(QStringLiteral("/USB/tqa45/updates/") + files.first()),
                 kLiveConfig);
        QVERIFY(rig.gui.messages().contains(
                QStringLiteral("ConfigfileManager/ConfigSuccessfullyExported")));
    }

    // The checker's and the remote server's export requests reach the log
    // manager; its result comes back through the handler.
    void logExportIsRelayedBothWays()
    {
        Rig rig;
        // Made global for the export and taken out again at the end, before this local object is
        // destroyed.
        DBBase db(DatabaseSettings::factoryDefaults());
        setDBBase(&db);
        const QString target = rig.board.path(QStringLiteral("/tmp/export"));
        QVERIFY(QDir().mkpath(target));
        QSignalSpy generated(rig.handler.get(), &ActionHandlerBase::SystemLogGenerated);
        // Emitting the handler's own signal plays the part of the requester, so the test covers
        // the connection to the log manager as well.
        emit rig.handler->exportLogFiles(target, false);
        // The export finishes later, so the result is awaited through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(generated.size(), 1, 20000);
        QCOMPARE(generated.at(0).at(0).toBool(), true);
        QVERIFY(!QDir(target).entryList(QDir::Files).isEmpty());
        setDBBase(nullptr);
    }

    // Resetting asks first, opening on Cancel; only a Yes resets.
    void resetDefaultValuesAsksFirst()
    {
        Rig rig;
        QSignalSpy answers(rig.handler.get(), &ActionHandlerBase::defaultValuesReset);
        // First round: the question is accepted while no database is set, so the reset has to
        // report false.
        rig.gui.answers = {IMaintenanceGUI::Answer::Accepted};
        rig.handler->handleAction(QString(), QStringLiteral("ResetDefaultValues"));
        DBBase db(DatabaseSettings::factoryDefaults());
        setDBBase(&db);
        const auto lastMode = [&db] {
            return db.getDefaultValue(QStringLiteral("General"), QStringLiteral("LastOpMode"));
        };
        // A marker entry: it survives as long as nothing is reset and reads back empty after the
        // reset.
        db.setDefaultValue(QStringLiteral("General"), QStringLiteral("LastOpMode"),
                           QStringLiteral("VlfRect"));
        // No, and no dialog at all (remote control): nothing is reset.
        rig.gui.answers = {IMaintenanceGUI::Answer::Rejected, IMaintenanceGUI::Answer::None};
        rig.handler->handleAction(QString(), QStringLiteral("ResetDefaultValues"));
        rig.handler->handleAction(QString(), QStringLiteral("ResetDefaultValues"));
        QCOMPARE(lastMode(), QStringLiteral("VlfRect"));
        rig.gui.answers = {IMaintenanceGUI::Answer::Accepted};
        rig.handler->handleAction(QString(), QStringLiteral("ResetDefaultValues"));
        setDBBase(nullptr);
        const QString question =
                QStringLiteral("ask on cancel %1 Database/ReallyResetDefaultValues")
                        .arg(MC_Question);
        // Four questions: one without a database, two declined and one accepted. The declined ones
        // send no defaultValuesReset, which leaves two signals.
        QCOMPARE(rig.gui.events.count(question), 4);
        // No database: refused; with one: the table is empty again.
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers.at(0).at(0).toBool(), false);
        QCOMPARE(answers.at(1).at(0).toBool(), true);
        // Reads the local object directly, so it works although the global pointer is already
        // cleared.
        QCOMPARE(lastMode(), QString());
    }

    // A replacement update manager takes over the relays; the previous one is gone.
    void replacedUpdateManagerIsWired()
    {
        Rig rig;
        // A QPointer turns null when its object is deleted, which shows that the handler removes
        // the old manager within setUpdateManager().
        QPointer<UpdateManager> previous = rig.handler->updateManager();
        // Created without an owner here; the handler becomes its parent and deletes it.
        auto *replacement = new UpdateManager(rig.handler->languageManager());
        rig.handler->setUpdateManager(replacement);
        QVERIFY(previous.isNull());
        QCOMPARE(replacement->parent(), rig.handler.get());
        // Setting the same manager again must not delete it as if it were the previous one.
        rig.handler->setUpdateManager(replacement);
        QCOMPARE(rig.handler->updateManager(), replacement);

        // Its request for a configuration copy reaches the configuration manager.
        QCOMPARE(emit replacement->exportConfigFile(QStringLiteral("copy"), true), 0);
        // The bare name "copy" becomes TQA45_copy.cfg.xml: the configuration manager adds prefix
        // and ending.
        QVERIFY(rig.board.root().exists(QStringLiteral("/USB/tqa45/updates/TQA45_copy.cfg.xml")));

        // An update handed to the handler runs there; its end is relayed.
        const QByteArray image = "kernel image";
        rig.board.putImage(QStringLiteral("kernel-2.7.img"), image);
        updatePackage package;
        package.file = QStringLiteral("kernel-2.7.img");
        package.name = package.file;
        package.newVersion = QStringLiteral("2.7");
        package.type = updatePackage::TypeKernel;
        QSignalSpy finished(rig.handler.get(), &ActionHandlerBase::updateFinished);
        rig.handler->performUpdate(package);
        // Checked without waiting, so the update has to be finished when performUpdate() returns.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        // A kernel package ends up unchanged in this device file of the simulated board.
        QCOMPARE(rig.board.root().readFile(QStringLiteral("/dev/mtd1")), image);
    }
};

QTEST_MAIN(TstActionHandlerBase)
#include "tst_actionhandlerbase.moc"
