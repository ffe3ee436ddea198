#include "AtomicFile.h"
#include "ConfigAccessXML.h"
#include "ConfigStoreStub.h"
#include "ConfigfileManager.h"
#include "GlobalFuncs.h"
#include "DeviceSecrets.h"
#include "GlobalInstances.h"
#include "LogCapture.h"
#include "NestedTurns.h"
#include "MaintenanceTestSupport.h"
#include "RecordingMaintenanceGUI.h"
#include "SecretConfigValues.h"
#include "WaitFor.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using MaintenanceTest::Board;

namespace {

const QByteArray kLive =
        "<config>\n  <key name=\"General\">\n    <value name=\"SystemName\" "
        "type=\"string\">tqa45</value>\n  </key>\n  <key name=\"Settings\">\n"
        "    <value name=\"NRPClosePanicLevel\" type=\"long\">1</value>\n  </key>\n</config>\n";
const QByteArray kImport = QByteArray(kLive).replace(">1</value>", ">2</value>");
// A live file that meets the identity rule: the first key is named after the device.
const QByteArray kIdentified =
        "<config>\n  <key name=\"TQA45\">\n    <key name=\"General\"/>\n  </key>\n"
        "  <key name=\"Settings\">\n    <value name=\"NRPClosePanicLevel\" "
        "type=\"long\">1</value>\n  </key>\n</config>\n";

// A device with its secrets: the control key and two password records.
const QByteArray kWithSecrets =
        "<config>\n  <key name=\"General\">\n    <value name=\"SystemName\" "
        "type=\"string\">tqa45</value>\n  </key>\n  <key name=\"Settings\">\n"
        "    <value name=\"NRPClosePanicLevel\" type=\"long\">1</value>\n"
        "    <value name=\"NRPControlKey\" type=\"string\">s3cret-key</value>\n"
        "    <key name=\"PasswordRecords\">\n"
        "      <value name=\"admin_menu\" type=\"string\">pw-record-a</value>\n"
        "      <value name=\"service_menu\" type=\"string\">pw-record-b</value>\n"
        "    </key>\n  </key>\n</config>\n";

// The file with remote access settings other than the device's.
QByteArray withOtherAccess(const QByteArray &content)
{
    return QByteArray(content).replace(
            "  </key>\n</config>",
            "    <value name=\"NRPListenAddress\" type=\"string\">10.0.0.5</value>\n"
            "    <value name=\"NRPPort\" type=\"long\">4711</value>\n  </key>\n</config>");
}

bool holdsSecret(const QByteArray &content)
{
    return content.contains("s3cret-key") || content.contains("pw-record-a") ||
           content.contains("pw-record-b");
}

// A store whose reload fails the first time.
class FailingReloadStore : public ConfigStoreStub
{
public:
    bool load() override { return ++loads > 1; }
    int save() override { return RC_Ok; }
    int loads = 0;
};

// The facade as the start-up's restore meets it, with a look at every
// message and question: a queued call posted as it shows, which notes how
// deep in handlers it runs (1: from the loop itself; 2: from a turn of the
// loop inside the restore). A question asked without waiting is answered
// later, by the test.
class LookingGUI : public RecordingMaintenanceGUI
{
public:
    explicit LookingGUI(const NestedTurns &turns)
        : m_turns(turns)
    { }

    DialogHandle showMessage(int category, const QList<TransObject> &texts, bool cancelButton,
                             bool okButton) override
    {
        look();
        return RecordingMaintenanceGUI::showMessage(category, texts, cancelButton, okButton);
    }
    Answer ask(int category, const TransObject &text, bool cancelButton, bool okButton) override
    {
        look();
        return RecordingMaintenanceGUI::ask(category, text, cancelButton, okButton);
    }
    void askThen(int category, const TransObject &text, bool, bool,
                 std::function<void(Answer)> then) override
    {
        look();
        events << QStringLiteral("ask later %1 %2").arg(category).arg(describe(text));
        pending = std::move(then);
    }

    QList<int> depths; // of the looks that ran
    int looks = 0;
    std::function<void(Answer)> pending;

private:
    void look()
    {
        ++looks;
        QTimer::singleShot(0, QCoreApplication::instance(), [this] { depths << m_turns.depth(); });
    }
    const NestedTurns &m_turns;
};

} // namespace

class TstConfigfileManager : public QObject
{
    Q_OBJECT

    struct Rig
    {
        Board board;
        RecordingMaintenanceGUI gui;
        ConfigfileManager manager;
        std::unique_ptr<ConfigAccessXML> store;

        explicit Rig(const QByteArray &live = kLive)
        {
            if (!live.isNull())
                board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), live);
            store.reset(new ConfigAccessXML);
            store->load();
            setConfig(store.get());
            manager.setGUI(&gui);
        }
        ~Rig() { setConfig(nullptr); }
        QByteArray live() const
        {
            return board.root().readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"));
        }
    };

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
    }

    void importRefusesBadInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("path in name") << "../TQA45_x.cfg.xml" << kImport;
        QTest::newRow("other suffix") << "TQA45_x.xml" << kImport;
        QTest::newRow("only suffix") << ".cfg.xml" << kImport;
        QTest::newRow("missing file") << "absent.cfg.xml" << QByteArray();
        QTest::newRow("empty file") << "empty.cfg.xml" << QByteArray("");
        QTest::newRow("not well-formed")
                << "broken.cfg.xml" << QByteArray("<config><key name=\"x\">");
        QTest::newRow("over 1 MiB")
                << "huge.cfg.xml"
                << QByteArray(kImport).replace("</config>",
                                               "<!--" + QByteArray(1 << 20, 'x') + "--></config>");
        QTest::newRow("other root")
                << "other.cfg.xml" << QByteArray("<settings><key name=\"General\"/></settings>");
        QTest::newRow("no named key")
                << "nokey.cfg.xml"
                << QByteArray("<config><value name=\"a\">1</value><key/></config>");
        QTest::newRow("html") << "page.cfg.xml" << QByteArray("<html><body>hello</body></html>");
        // Under 1 MB, crashed the device at every start while the stick was in.
        QTest::newRow("nested 140000 deep")
                << "deep.cfg.xml"
                << "<config>" + QByteArray("<key>").repeated(140000) +
                           QByteArray("</key>").repeated(140000) + "</config>";
        QByteArray attributes = "<config><key name=\"TQA45\"";
        for (int i = 0; i < 100000; ++i)
            attributes += " a" + QByteArray::number(i) + "=''";
        QTest::newRow("100000 attributes") << "wide.cfg.xml" << attributes + "/></config>";
        QTest::newRow("entities")
                << "entities.cfg.xml"
                << QByteArray("<!DOCTYPE config [<!ENTITY a \"TQA45\">]><config><key "
                              "name=\"&a;\"/></config>");
    }
    void importRefusesBadInput()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        Rig rig;
        if (!content.isNull() && !name.contains(QLatin1Char('/')))
            rig.board.putFile(name, content);
        LogCapture::instance().clear();
        QCOMPARE(rig.manager.importConfigFile(name, true), -1);
        QCOMPARE(rig.gui.messages(),
                 QStringList {QStringLiteral("ConfigfileManager/ConfigIsInvalid")});
        QCOMPARE(rig.live(), kLive);
        QCOMPARE(rig.board.calls(), QStringList()); // no reboot
        QVERIFY(LogCapture::instance().sync());
        QVERIFY(!LogCapture::instance()
                         .lines(QStringLiteral("ConfigfileManager"))
                         .filter(QStringLiteral("refused"))
                         .isEmpty());
        if (!content.isNull() && !name.contains(QLatin1Char('/')))
            QVERIFY(QFileInfo::exists(rig.board.updates() + QLatin1Char('/') + name));
    }

    void importRefusesALink()
    {
        Rig rig;
        rig.board.putFile(QStringLiteral("real.xml"), kImport);
        QVERIFY(QFile::link(rig.board.updates() + QStringLiteral("/real.xml"),
                            rig.board.updates() + QStringLiteral("/link.cfg.xml")));
        QCOMPARE(rig.manager.importConfigFile(QStringLiteral("link.cfg.xml"), false), -1);
        QCOMPARE(rig.live(), kLive);
    }

    // Once the live file names the device, only files that do are taken; the
    // device's own export always passes.
    void identityRuleWhenTheLiveFileMeetsIt()
    {
        Rig rig(kIdentified);
        rig.board.putFile(QStringLiteral("foreign.cfg.xml"), kImport);
        QCOMPARE(rig.manager.importConfigFile(QStringLiteral("foreign.cfg.xml"), false), -1);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("ConfigfileManager/ConfigIsInvalid"));

        QCOMPARE(rig.manager.exportConfigFile(QStringLiteral("own"), true), 0);
        QCOMPARE(rig.manager.importConfigFile(QStringLiteral("TQA45_own.cfg.xml"), true), 0);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("UpdateManager/StandbyWhileRebooting"));
        QVERIFY(!QFileInfo::exists(rig.board.updates() + QStringLiteral("/TQA45_own.cfg.xml")));
        QCOMPARE(rig.board.calls(), QStringList {QStringLiteral("reboot")});
    }

    void importWithoutLiveConfiguration()
    {
        Rig rig {QByteArray()};
        rig.board.putFile(QStringLiteral("new.cfg.xml"), kImport);
        QCOMPARE(rig.manager.importConfigFile(QStringLiteral("new.cfg.xml"), false), 0);
        long level = 0;
        QCOMPARE(rig.store->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level),
                 0);
        QCOMPARE(level, 2L);
        QVERIFY(rig.live().contains(">2</value>"));
    }

    void failedReloadRestoresThePreviousFileAndDoesNotReboot()
    {
        Board board;
        board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), kLive);
        board.putFile(QStringLiteral("new.cfg.xml"), kImport);
        FailingReloadStore store;
        setConfig(&store);
        RecordingMaintenanceGUI gui;
        ConfigfileManager manager;
        manager.setGUI(&gui);
        QCOMPARE(manager.importConfigFile(QStringLiteral("new.cfg.xml"), true), -1);
        setConfig(nullptr);
        QCOMPARE(board.root().readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml")), kLive);
        QCOMPARE(store.loads, 2); // the previous file was loaded again
        QCOMPARE(gui.messages(),
                 QStringList {QStringLiteral("ConfigfileManager/ConfigImportFailed")});
        QCOMPARE(board.calls(), QStringList());
        QVERIFY(QFileInfo::exists(board.updates() +
                                  QStringLiteral("/new.cfg.xml"))); // the backup stays
        QCOMPARE(QDir(board.path(QStringLiteral("/appdata/config"))).entryList(QDir::Files),
                 QStringList {QStringLiteral("TQA45.cfg.xml")});
    }

    // Saves from another thread go on during the import; none of them may
    // write the old document over the imported file.
    void concurrentSavesNeverRestoreTheOldDocument()
    {
        Rig rig;
        rig.board.putFile(QStringLiteral("new.cfg.xml"), kImport);
        std::atomic<bool> stop {false};
        ConfigAccessXML *store = rig.store.get();
        std::thread writer([store, &stop]() {
            int i = 0;
            while (!stop.load())
                store->setString(nullptr, QStringLiteral("/General/Counter"), QString::number(++i));
        });
        const int result = rig.manager.importConfigFile(QStringLiteral("new.cfg.xml"), false);
        stop = true;
        writer.join();
        QCOMPARE(result, 0);
        long level = 0;
        QCOMPARE(store->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level), 0);
        QCOMPARE(level, 2L);
        QVERIFY(rig.live().contains(">2</value>"));
    }

    void exportNames_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("null: time stamp")
                << QString() << "TQA45_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.cfg\\.xml";
        QTest::newRow("empty") << QStringLiteral("") << "TQA45_\\.cfg\\.xml";
        QTest::newRow("given") << QStringLiteral("backup") << "TQA45_backup\\.cfg\\.xml";
    }
    void exportNames()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, pattern);
        Rig rig;
        QCOMPARE(rig.manager.exportConfigFile(suffix, false), 0);
        const QStringList files = QDir(rig.board.updates()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'))
                         .match(files.first())
                         .hasMatch(),
                 qPrintable(files.first()));
        QCOMPARE(rig.board.root().readFile(QStringLiteral("/USB/tqa45/updates/") + files.first()),
                 kLive);
        QCOMPARE(rig.gui.messages(),
                 (QStringList {QStringLiteral("ConfigfileManager/ExportingConfigToUsb"),
                               QStringLiteral("ConfigfileManager/ConfigSuccessfullyExported")}));
        QCOMPARE(rig.gui.openWaiting(), QStringList());
    }

    void exportFailures()
    {
        Rig rig;
        setConfig(nullptr); // a registered store would write a new file at the first read
        QVERIFY(QFile::remove(rig.board.path(QStringLiteral("/appdata/config/TQA45.cfg.xml"))));
        QCOMPARE(rig.manager.exportConfigFile(QStringLiteral("x"), false), -1);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("ConfigfileManager/ConfigExportFailed"));
        rig.gui.clear();
        QCOMPARE(rig.manager.exportConfigFile(QStringLiteral("x"), true), -1);
        QCOMPARE(rig.gui.messages(), QStringList());

        // No stick, none inserted: asked even when silent, nothing else.
        rig.gui.clear();
        rig.board.model->setUSBState(USB_None);
        QCOMPARE(rig.manager.exportConfigFile(QStringLiteral("backup"), true), -1);
        QCOMPARE(rig.gui.events, QStringList {QStringLiteral("insertUsb")});
    }

    // A stick that goes away while the copy is written: the export fails
    // with its message and a log line, and once the stick is back its files
    // (the earlier backup of the same name) are as they were, with no part
    // of the new copy beside them.
    void exportInterruptedKeepsTheStick_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("stickGone");
        QTest::newRow("menu export, write refused half way") << false << false;
        QTest::newRow("backup, write refused half way") << true << false;
        QTest::newRow("menu export, stick gone") << false << true;
        QTest::newRow("backup, stick gone") << true << true;
    }
    void exportInterruptedKeepsTheStick()
    {
        QFETCH(bool, silent);
        QFETCH(bool, stickGone);
        Rig rig;
        const QString name = QStringLiteral("TQA45_backup.cfg.xml");
        const QByteArray earlier = "<config>\n  <key name=\"Earlier\"/>\n</config>\n";
        QVERIFY(rig.board.root().writeFile(QStringLiteral("/USB/tqa45/updates/") + name, earlier));
        QVERIFY(rig.board.root().writeFile(QStringLiteral("/USB/tqa45/notes.txt"), "kept"));
        const int successes =
                LogCapture::instance().count(QStringLiteral("ConfigSuccessfullyExported"));

        const QString mount = rig.board.path(QStringLiteral("/USB"));
        const QString pulled = mount + QStringLiteral(".pulled");
        int result = 0;
        if (stickGone) {
            // Unplugged after the mount was seen: the mount folder is gone
            // and a plain file stands in its place, so nothing below it opens.
            QVERIFY(QDir().rename(mount, pulled));
            QVERIFY(rig.board.root().writeFile(QStringLiteral("/USB"), "not a folder"));
            result = rig.manager.exportConfigFile(QStringLiteral("backup"), silent);
            QVERIFY(QFile::remove(mount));
            QVERIFY(QDir().rename(pulled, mount));
        } else {
            // The medium stops taking bytes part way through the file, as a
            // stick pulled during the write does; the signal is ignored so
            // the write reports it.
            struct rlimit saved;
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limited = saved;
            limited.rlim_cur = 32;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
            result = rig.manager.exportConfigFile(QStringLiteral("backup"), silent);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        }

        QCOMPARE(result, -1);
        QCOMPARE(rig.gui.messages(),
                 silent ? QStringList()
                        : (QStringList {QStringLiteral("ConfigfileManager/ExportingConfigToUsb"),
                                        QStringLiteral("ConfigfileManager/ConfigExportFailed")}));
        QCOMPARE(rig.gui.openWaiting(), QStringList());
        QVERIFY(LogCapture::instance().contains(
                QStringLiteral("Copy to %1 failed").arg(rig.board.updates() + '/' + name)));
        QCOMPARE(LogCapture::instance().count(QStringLiteral("ConfigSuccessfullyExported")),
                 successes);
        QCOMPARE(QDir(rig.board.updates()).entryList(QDir::Files | QDir::Hidden),
                 QStringList(name));
        QCOMPARE(rig.board.root().readFile(QStringLiteral("/USB/tqa45/updates/") + name), earlier);
        QCOMPARE(rig.board.root().readFile(QStringLiteral("/USB/tqa45/notes.txt")),
                 QByteArray("kept"));
        QCOMPARE(rig.live(), kLive);
    }

    // Every copy that leaves the device (the menu's export, the backup
    // before an update) carries masks in place of the secrets, and the rest.
    void exportsMaskSecrets_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("silent");
        QTest::newRow("menu export") << QString() << false;
        QTest::newRow("backup before an update") << QStringLiteral("backup") << true;
    }
    void exportsMaskSecrets()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, silent);
        Rig rig {kWithSecrets};
        QCOMPARE(rig.manager.exportConfigFile(suffix, silent), 0);
        const QStringList files = QDir(rig.board.updates()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QByteArray exported =
                rig.board.root().readFile(QStringLiteral("/USB/tqa45/updates/") + files.first());
        QVERIFY2(!holdsSecret(exported), exported.constData());
        QCOMPARE(exported.count("***"), 3);
        QVERIFY(exported.contains("NRPClosePanicLevel"));
        QVERIFY(exported.contains(">tqa45<"));
        QCOMPARE(rig.live(), kWithSecrets);
    }

    // No import changes a secret: every route by which a configuration comes
    // in, with the secrets left out, masked or foreign, leaves the device's
    // own, and a mask never becomes a value.
    void importKeepsDeviceSecrets_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("live");
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<QString>("key");      // the control key afterwards; null: none
        QTest::addColumn<QString>("password"); // the admin record afterwards; null: none
        QTest::addColumn<int>("keyState");
        // The remote access settings of the file that were not taken, as the
        // operator and the service log are told; empty: none.
        QTest::addColumn<QString>("accessKept");

        QByteArray masked;
        QVERIFY(SecretConfigValues::maskSecrets(kWithSecrets, &masked));
        masked.replace(">1</value>", ">2</value>");
        const QByteArray foreign = QByteArray(kWithSecrets)
                                           .replace(">1</value>", ">2</value>")
                                           .replace("s3cret-key", "foreign-key")
                                           .replace("pw-record-a", "foreign-record-a")
                                           .replace("pw-record-b", "foreign-record-b");
        const QMap<QString, QByteArray> incoming {{QStringLiteral("absent"), kImport},
                                                  {QStringLiteral("masked"), masked},
                                                  {QStringLiteral("foreign"), foreign}};
        const int provisioned = int(DeviceSecrets::ControlKeyState::Provisioned);
        for (const QString &route :
             {QStringLiteral("stick backup at start"), QStringLiteral("menu import"),
              QStringLiteral("restore after an update")}) {
            for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it) {
                QTest::addRow("%s, %s", qPrintable(route), qPrintable(it.key()))
                        << route << kWithSecrets << it.value() << "s3cret-key"
                        << "pw-record-a" << provisioned << QString();
            }
        }
        // A device without secrets takes none from outside; a key that came
        // back masked is known as lost.
        QTest::newRow("no secrets, foreign")
                << "menu import" << kLive << foreign << QString() << QString()
                << int(DeviceSecrets::ControlKeyState::None) << QString();
        QTest::newRow("no secrets, masked")
                << "menu import" << kLive << masked << QString() << QString()
                << int(DeviceSecrets::ControlKeyState::Lost) << QString();
        // The first start after an earlier version flashed the application
        // data: the device's store began on the new partition's defaults, so
        // the owner's listen address and port in the backup give way to them.
        const QByteArray access =
                "    <value name=\"NRPListenAddress\" type=\"string\">10.0.0.5</value>\n"
                "    <value name=\"NRPPort\" type=\"long\">4711</value>\n  </key>";
        QTest::newRow("restore after an update, the owner's access settings")
                << "restore after an update" << kLive
                << QByteArray(masked).replace("  </key>\n</config>", access + "\n</config>")
                << QString() << QString() << int(DeviceSecrets::ControlKeyState::Lost)
                << "NRPListenAddress, NRPPort";
        QTest::newRow("menu import, the device's own access settings")
                << "menu import"
                << QByteArray(kLive).replace("  </key>\n</config>", access + "\n</config>")
                << QByteArray(kImport).replace("  </key>\n</config>", access + "\n</config>")
                << QString() << QString() << int(DeviceSecrets::ControlKeyState::None) << QString();
    }
    void importKeepsDeviceSecrets()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, live);
        QFETCH(QByteArray, incoming);
        QFETCH(QString, key);
        QFETCH(QString, password);
        QFETCH(int, keyState);
        QFETCH(QString, accessKept);
        Rig rig {live};
        const bool backup = route != QLatin1String("menu import");
        const QString name =
                backup ? QStringLiteral("TQA45_backup.cfg.xml") : QStringLiteral("new.cfg.xml");
        if (route == QLatin1String("restore after an update")) {
            // The new application-data partition brings a configuration
            // without secrets; the device starts on it before the restore.
            rig.board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), kLive);
            setConfig(nullptr);
            rig.store.reset(new ConfigAccessXML);
            setConfig(rig.store.get());
        }
        rig.board.putFile(name, incoming);
        LogCapture::instance().clear();
        QCOMPARE(rig.manager.importConfigFile(name, backup), 0);
        QVERIFY(LogCapture::instance().sync());
        QCOMPARE(LogCapture::instance().contains(QStringLiteral("brings secrets of its own")),
                 incoming.contains("foreign"));
        // The import kept the device's values itself: the load after it found
        // nothing to set back.
        QVERIFY(!LogCapture::instance().contains(QStringLiteral("set back to the device's own")));
        QCOMPARE(QFileInfo::exists(rig.board.updates() + QLatin1Char('/') + name), !backup);
        const QStringList asked =
                rig.gui.events.filter(QStringLiteral("ConfigfileManager/AccessSettingsKept"));
        const QString serviceText = QStringLiteral("held other remote access settings (%1); not "
                                                   "taken, the device keeps its own")
                                            .arg(accessKept);
        if (accessKept.isEmpty()) {
            QCOMPARE(asked, QStringList());
            QVERIFY(!LogCapture::instance().anyContains(QStringLiteral("remote access settings")));
        } else {
            // Told before the reboot, which would end a message that does not wait.
            QCOMPARE(asked,
                     QStringList {QStringLiteral("ask 3 ConfigfileManager/AccessSettingsKept(%1)")
                                          .arg(accessKept)});
            QVERIFY(rig.gui.events.indexOf(asked.first()) <
                    rig.gui.events.indexOf(QRegularExpression(
                            QStringLiteral(".*UpdateManager/StandbyWhileRebooting.*"))));
            int entries = 0;
            for (const LoggingData &record : LogCapture::instance().serviceRecords())
                entries += record.message.contains(serviceText) ? 1 : 0;
            QCOMPARE(entries, 1);
            QVERIFY(!rig.live().contains("10.0.0.5") && !rig.live().contains("4711"));
        }
        QVERIFY(!rig.live().contains("***"));
        QVERIFY(!rig.live().contains("foreign"));
        long level = 0;
        QCOMPARE(rig.store->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level),
                 0);
        QCOMPARE(level, 2L);
        // What the device runs on now and what its next start loads.
        for (int start = 0; start < 2; ++start) {
            QString text;
            const int keyResult =
                    rig.store->getString(nullptr, QStringLiteral("/Settings/NRPControlKey"), text);
            QCOMPARE(keyResult == IConfigBase::RC_Ok ? text : QString(), key);
            const int passwordResult = rig.store->getString(
                    nullptr, QStringLiteral("/Settings/PasswordRecords/admin_menu"), text);
            QCOMPARE(passwordResult == IConfigBase::RC_Ok ? text : QString(), password);
            QCOMPARE(int(DeviceSecrets::controlKeyState(rig.store.get())), keyState);
            setConfig(nullptr);
            rig.store.reset(new ConfigAccessXML);
            setConfig(rig.store.get());
        }
    }

    // Values the store could not read back refuse the whole file; the live
    // file stays byte for byte.
    void importRefusesValuesTheStoreCannotRead_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("long beyond 32 bits in 0..2") << QByteArray(
                "<value name=\"Mode\" type=\"long\" min=\"0\" max=\"2\">3000000000</value>");
        QTest::newRow("long outside its range")
                << QByteArray("<value name=\"Mode\" type=\"long\" min=\"0\" max=\"2\">3</value>");
        QTest::newRow("long with a point")
                << QByteArray("<value name=\"Mode\" type=\"long\">1.5</value>");
        QTest::newRow("range not numbers")
                << QByteArray("<value name=\"Mode\" type=\"long\" min=\"a\" max=\"2\">1</value>");
        QTest::newRow("negative step")
                << QByteArray("<value name=\"Mode\" type=\"long\" step=\"-1\">1</value>");
        QTest::newRow("binary not Base64")
                << QByteArray("<value name=\"Blob\" type=\"binary\">not base64!</value>");
        QTest::newRow("binary not canonical")
                << QByteArray("<value name=\"Blob\" type=\"binary\">QQ</value>");
        QTest::newRow("double nan")
                << QByteArray("<value name=\"Gain\" type=\"double\">nan</value>");
        QTest::newRow("double inf")
                << QByteArray("<value name=\"Gain\" type=\"double\">inf</value>");
        QTest::newRow("double text")
                << QByteArray("<value name=\"Gain\" type=\"double\">x</value>");
        QTest::newRow("flag yes") << QByteArray("<value name=\"On\" type=\"bool\">yes</value>");
        QTest::newRow("unknown type") << QByteArray("<value name=\"On\" type=\"int\">1</value>");
        QTest::newRow("no type, text") << QByteArray("<value name=\"On\">1</value>");
    }
    void importRefusesValuesTheStoreCannotRead()
    {
        QFETCH(QByteArray, value);
        Rig rig;
        const QByteArray bad = QByteArray(kImport).replace("</key>\n</config>",
                                                           "  " + value + "\n  </key>\n</config>");
        QVERIFY(bad != kImport);
        rig.board.putFile(QStringLiteral("bad.cfg.xml"), bad);
        LogCapture::instance().clear();
        QCOMPARE(rig.manager.importConfigFile(QStringLiteral("bad.cfg.xml"), true), -1);
        QCOMPARE(rig.gui.messages(),
                 QStringList {QStringLiteral("ConfigfileManager/ConfigIsInvalid")});
        QCOMPARE(rig.live(), kLive);
        QCOMPARE(rig.board.calls(), QStringList());
        QVERIFY(QFileInfo::exists(rig.board.updates() + QStringLiteral("/bad.cfg.xml")));
        QVERIFY(LogCapture::instance().sync());
        QVERIFY(!LogCapture::instance()
                         .lines(QStringLiteral("ConfigfileManager"))
                         .filter(QStringLiteral("refused: value /Settings/"))
                         .isEmpty());

        // The same file with the value as the store writes it is taken, and
        // so are the untyped, textless values the store itself makes.
        rig.gui.clear();
        const QByteArray good = QByteArray(kImport).replace(
                "</key>\n</config>",
                "  <value name=\"Mode\" type=\"long\" min=\"0\" max=\"2\" step=\"1\">2</value>\n"
                "    <value name=\"Blob\" type=\"binary\">QQ==</value>\n"
                "    <value name=\"Gain\" type=\"double\">-1.5000000000000000</value>\n"
                "    <value name=\"On\" type=\"Boolean\">TRUE</value>\n"
                "    <value name=\"Choice\" list=\"Modes\"/>\n  </key>\n</config>");
        rig.board.putFile(QStringLiteral("good.cfg.xml"), good);
        QCOMPARE(rig.manager.importConfigFile(QStringLiteral("good.cfg.xml"), false), 0);
    }

    // An install is taken only when the device runs on what it holds: at
    // least one of the device's settings where the device reads it, each of
    // its type, and none left out that the live configuration
    // holds at a value of its own (installed, the file would set it back).
    // Refused the same way on the stick and over the network, with the
    // reason, and the live file stays byte for byte.
    void installRefusesWhatTheDeviceWouldNotRun_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QString none = QStringLiteral("no setting that the device reads");
        const QByteArray withOwn = QByteArray(kImport).replace(
                "  </key>\n</config>", "    <value name=\"ShowHVStateword\" "
                                       "type=\"bool\">true</value>\n  </key>\n</config>");
        const QList<QPair<const char *, QPair<QByteArray, QString>>> files {
                {"only an unknown setting",
                 {"<config><key name=\"General\"><value name=\"Brightness\" "
                  "type=\"long\">80</value></key></config>",
                  none}},
                {"a known setting under a foreign key",
                 {"<config><key name=\"Foreign\"><value name=\"NRPClosePanicLevel\" "
                  "type=\"long\">2</value></key></config>",
                  none}},
                {"a known setting one key too deep",
                 {"<config><key name=\"Settings\"><key name=\"Old\"><value "
                  "name=\"NRPClosePanicLevel\" type=\"long\">2</value></key></key></config>",
                  none}},
                {"only the values the device sets itself",
                 {"<config><key name=\"Settings\"><value name=\"NRPPort\" type=\"long\">4711"
                  "</value><value name=\"NRPNetworkControl\" type=\"bool\">true</value>"
                  "</key></config>",
                  none}},
                {"only values without type and text",
                 {"<config><key name=\"General\"><value name=\"PlottingColors\" "
                  "list=\"/General/PlottingColors\"/></key></config>",
                  none}},
                {"only a setting of the wrong type",
                 {"<config><key name=\"Settings\"><value name=\"NRPClosePanicLevel\" "
                  "type=\"string\">2</value></key></config>",
                  "settings the device cannot read: /Settings/NRPClosePanicLevel: string, read "
                  "as long"}},
                {"a setting of the wrong type beside good ones",
                 {QByteArray(withOwn).replace("\"bool\">true", "\"long\">1"),
                  "settings the device cannot read: /Settings/ShowHVStateword: long, read as "
                  "bool"}},
                {"an operating mode switch of the wrong type",
                 {QByteArray(withOwn).replace("</config>", "<key name=\"OperatingModes\"><value "
                                                           "name=\"ForceDC\" type=\"string\">"
                                                           "yes</value></key></config>"),
                  "/OperatingModes/ForceDC: string, read as bool"}},
                {"a setting the device holds left out",
                 {kImport, "it lacks settings the device holds, which it would set back to their "
                           "defaults: /Settings/ShowHVStateword"}},
        };
        for (const auto &file : files) {
            for (const bool remote : {false, true}) {
                QTest::addRow("%s, %s", remote ? "remote upload" : "stick import", file.first)
                        << remote << file.second.first << file.second.second;
            }
        }
    }
    void installRefusesWhatTheDeviceWouldNotRun()
    {
        QFETCH(bool, remote);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // The device runs with one setting away from its preset.
        const QByteArray live = QByteArray(kLive).replace(
                "  </key>\n</config>", "    <value name=\"ShowHVStateword\" "
                                       "type=\"bool\">true</value>\n  </key>\n</config>");
        Rig rig {live};
        const QByteArray backup = "<config><key name=\"General\"/></config>\n";
        rig.board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml.backup"), backup);
        LogCapture::instance().clear();
        QString why;
        if (remote) {
            QCOMPARE(int(rig.manager.installConfiguration(content, &why)),
                     int(ConfigfileManager::InstallRefused));
        } else {
            rig.board.putFile(QStringLiteral("new.cfg.xml"), content);
            QCOMPARE(rig.manager.importConfigFile(QStringLiteral("new.cfg.xml"), false), -1);
            QCOMPARE(rig.gui.messages(),
                     QStringList {QStringLiteral("ConfigfileManager/ConfigIsInvalid")});
            QCOMPARE(rig.board.calls(), QStringList());
            QVERIFY(LogCapture::instance().sync());
            const QStringList refused = LogCapture::instance()
                                                .lines(QStringLiteral("ConfigfileManager"))
                                                .filter(QStringLiteral("refused: "));
            QCOMPARE(refused.size(), 1);
            why = refused.first();
        }
        QVERIFY2(why.contains(reason), qPrintable(why));
        QCOMPARE(rig.live(), live);
        QCOMPARE(rig.board.root().readFile(QStringLiteral("/appdata/config/TQA45.cfg.xml.backup")),
                 backup);
        bool shown = false;
        QCOMPARE(rig.store->getBool(nullptr, QStringLiteral("/Settings/ShowHVStateword"), shown),
                 0);
        QVERIFY(shown);
    }

    // Every install keeps the configuration the device ran on as the backup,
    // which the store starts from should the live file be lost; a second
    // install keeps the first one's. A file that holds every setting the
    // device holds away from its preset is taken, unknown values included.
    void installKeepsThePreviousConfigurationAsBackup_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("stick import") << false;
        QTest::newRow("remote upload") << true;
    }
    void installKeepsThePreviousConfigurationAsBackup()
    {
        QFETCH(bool, remote);
        const auto own = [](const QByteArray &content, const char *shown) {
            return QByteArray(content).replace(
                    "  </key>\n</config>",
                    "    <value name=\"ShowHVStateword\" type=\"bool\">" + QByteArray(shown) +
                            "</value>\n    <value name=\"Unknown\" type=\"long\">5</value>\n"
                            "  </key>\n</config>");
        };
        const QByteArray live = own(kLive, "true");
        const QByteArray first = own(kImport, "true");
        const QByteArray second = own(kImport, "false");
        Rig rig {live};
        const auto install = [&rig, remote](const QByteArray &content) {
            if (remote)
                return rig.manager.installConfiguration(content) == ConfigfileManager::Installed;
            rig.board.putFile(QStringLiteral("new.cfg.xml"), content);
            return rig.manager.importConfigFile(QStringLiteral("new.cfg.xml"), false) == 0;
        };
        const QString backupFile = QStringLiteral("/appdata/config/TQA45.cfg.xml.backup");
        QVERIFY(install(first));
        QCOMPARE(rig.board.root().readFile(backupFile), live);
        const QByteArray installed = rig.live();
        QVERIFY(installed.contains(">2</value>"));
        QVERIFY(install(second));
        QCOMPARE(rig.board.root().readFile(backupFile), installed);
        bool shown = true;
        QCOMPARE(rig.store->getBool(nullptr, QStringLiteral("/Settings/ShowHVStateword"), shown),
                 0);
        QVERIFY(!shown);

        // The live file lost: the next start runs on the backup, not on
        // defaults, and says so.
        QVERIFY(QFile::remove(rig.board.path(QStringLiteral("/appdata/config/TQA45.cfg.xml"))));
        LogCapture::instance().clear();
        setConfig(nullptr);
        rig.store.reset(new ConfigAccessXML);
        setConfig(rig.store.get());
        QVERIFY(!rig.store->startedWithoutFile());
        QVERIFY(LogCapture::instance().sync());
        QVERIFY(LogCapture::instance().contains(QStringLiteral("was missing; restored from")));
        QCOMPARE(rig.store->getBool(nullptr, QStringLiteral("/Settings/ShowHVStateword"), shown),
                 0);
        QVERIFY(shown);
    }

    // A power cut at any step of an install: the next start finds the old or
    // the new configuration, never none (which would make it start on
    // defaults). The child process ends at the step as the power would.
    void installKilledAtEveryStep_data()
    {
        QTest::addColumn<bool>("stick");
        QTest::addColumn<int>("step");
        // Killed while the backup of the previous configuration is written,
        // not the live file.
        QTest::addColumn<bool>("backup");
        const QList<QPair<const char *, AtomicFile::Step>> steps {
                {"temporary file created", AtomicFile::Step::TemporaryCreated},
                {"data written", AtomicFile::Step::DataWritten},
                {"data synced", AtomicFile::Step::DataSynced},
                {"renamed", AtomicFile::Step::Renamed},
                {"folder synced", AtomicFile::Step::FolderSynced}};
        for (const auto &step : steps) {
            QTest::addRow("stick import, %s", step.first) << true << int(step.second) << false;
            QTest::addRow("remote upload, %s", step.first) << false << int(step.second) << false;
            QTest::addRow("backup, %s", step.first) << false << int(step.second) << true;
        }
    }
    void installKilledAtEveryStep()
    {
        QFETCH(bool, stick);
        QFETCH(int, step);
        QFETCH(bool, backup);
        Rig rig;
        rig.board.putFile(QStringLiteral("new.cfg.xml"), kImport);
        const QString live = QFileInfo(ConfigfileManager::liveFilePath()).absoluteFilePath();
        const QString killedAt =
                backup ? QFileInfo(ConfigfileManager::backupFilePath()).absoluteFilePath() : live;
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            AtomicFile::setStepHook([killedAt, step](const QString &target, AtomicFile::Step at) {
                if (int(at) == step && QFileInfo(target).absoluteFilePath() == killedAt)
                    ::_exit(42);
            });
            if (stick)
                rig.manager.importConfigFile(QStringLiteral("new.cfg.xml"), false);
            else
                rig.manager.installConfiguration(kImport);
            ::_exit(1); // the step was never reached
        }
        int status = 0;
        pid_t ended = 0;
        if (!WaitFor::until(
                    "the child process ended",
                    [&] { return (ended = ::waitpid(child, &status, WNOHANG)) != 0; }, 30000,
                    [] { QThread::msleep(10); })) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the install in the child process neither reached the step nor ended in 30 s");
        }
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 42,
                 "the child did not end at the step");

        // The next start.
        setConfig(nullptr);
        rig.store.reset(new ConfigAccessXML);
        QVERIFY(rig.store->isLoaded());
        QVERIFY(!rig.store->startedWithoutFile());
        long level = 0;
        QCOMPARE(rig.store->getLong(nullptr, QStringLiteral("/Settings/NRPClosePanicLevel"), level),
                 0);
        const bool renamed = step >= int(AtomicFile::Step::Renamed);
        const bool installed = renamed && !backup;
        QCOMPARE(level, installed ? 2L : 1L);
        QCOMPARE(rig.live(), installed ? kImport : kLive);
        // Written before the live file is touched: the configuration the
        // device ran on is there at every step of the live file's; no part
        // of a file is left.
        QStringList files {QStringLiteral("TQA45.cfg.xml")};
        if (!backup || renamed)
            files << QStringLiteral("TQA45.cfg.xml.backup");
        QCOMPARE(QDir(rig.board.path(QStringLiteral("/appdata/config")))
                         .entryList(QDir::Files | QDir::Hidden),
                 files);
        if (files.size() > 1)
            QCOMPARE(rig.board.root().readFile(
                             QStringLiteral("/appdata/config/TQA45.cfg.xml.backup")),
                     kLive);
    }

    void searchOffersNamesBeforeTheSuffix()
    {
        Rig rig;
        rig.board.putFile(QStringLiteral("b.cfg.xml"), kLive);
        rig.board.putFile(QStringLiteral("A.cfg.xml.cfg.xml"), kLive);
        rig.board.putFile(QStringLiteral("notes.txt"), "x");
        QStringList names {QStringLiteral("kept")};
        QCOMPARE(rig.manager.searchConfigFiles(names, QString()), 0);
        QCOMPARE(names,
                 (QStringList {QStringLiteral("kept"), QStringLiteral("A"), QStringLiteral("b")}));
        // The doubled name imports a file that does not exist.
        QCOMPARE(rig.manager.importConfigFile(QStringLiteral("A.cfg.xml"), false), -1);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("ConfigfileManager/ConfigIsInvalid"));

        rig.gui.clear();
        QStringList none;
        QCOMPARE(rig.manager.searchConfigFiles(none, QStringLiteral("zzz")), -1);
        QCOMPARE(rig.gui.messages(),
                 (QStringList {QStringLiteral("ConfigfileManager/SearchingForConfigOnUsb"),
                               QStringLiteral("ConfigfileManager/NoConfigToImport")}));
        QCOMPARE(rig.gui.openWaiting(), QStringList());

        rig.gui.clear();
        QDir(rig.board.path(QStringLiteral("/USB/tqa45"))).removeRecursively();
        QCOMPARE(rig.manager.searchConfigFiles(none, QString()), -1);
        QCOMPARE(rig.gui.messages(),
                 QStringList {QStringLiteral("UpdateManager/NoUpdateDirFoundOnUsb")});
    }

    // The backup an update writes is the one the start after it restores,
    // whatever the system was called at either moment (the HV unit names it
    // once identified) and whichever of its folders the stick held.
    // The start-up's restore of the backup on the stick, handed on from the
    // poll's handler as the checker does: the outcome, the messages, the
    // question about the kept access settings, the file's removal and the
    // reboot of the import, and no turn of the loop inside it: what a
    // message or a question posts (a queued mode change, say) runs from the
    // loop itself, after the restore's handler. The reboot waits for the
    // operator's answer; the file is taken from the stick before it.
    void restoreAtStartWaitsForNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("accessKept");
        QTest::newRow("installed") << kImport << true << QString();
        QTest::newRow("refused") << QByteArray("<config><key/></config>") << false << QString();
        QTest::newRow("access settings kept")
                << withOtherAccess(kImport) << true << "NRPListenAddress, NRPPort";
    }
    void restoreAtStartWaitsForNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, installed);
        QFETCH(QString, accessKept);
        Rig rig;
        const QString name = GlobalFuncs::configBackupFileName();
        rig.board.putFile(name, content);
        const QString file = rig.board.updates() + QLatin1Char('/') + name;
        NestedTurns turns;
        LookingGUI gui(turns);
        rig.manager.setGUI(&gui);
        QSignalSpy restored(&rig.manager, &ConfigfileManager::backupRestored);
        QTimer::singleShot(0, &rig.manager,
                           [&rig, name] { rig.manager.restoreBackup(name, true); });
        if (!accessKept.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(bool(gui.pending), 20000);
            QCOMPARE(gui.events.filter(QStringLiteral("ask later")),
                     QStringList {
                             QStringLiteral("ask later 3 ConfigfileManager/AccessSettingsKept(%1)")
                                     .arg(accessKept)});
            // Taken, and nothing else goes on before the answer.
            QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(restored.size(), 0);
            QCOMPARE(rig.board.calls(), QStringList());
            QTimer::singleShot(0, &rig.manager, [&gui] {
                const auto answer = std::move(gui.pending);
                answer(IMaintenanceGUI::Answer::Accepted);
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 20000);
        QCOMPARE(restored.at(0).at(0).toBool(), installed);
        if (installed) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.board.calls(), QStringList {QStringLiteral("reboot")},
                                      20000);
            QCOMPARE(gui.messages(),
                     (QStringList {QStringLiteral("ConfigfileManager/ConfigSuccessfullyImported"),
                                   QStringLiteral("UpdateManager/StandbyWhileRebooting")}));
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY(rig.live().contains(">2</value>"));
        } else {
            QCOMPARE(gui.messages(),
                     QStringList {QStringLiteral("ConfigfileManager/ConfigIsInvalid")});
            QVERIFY(QFileInfo::exists(file));
            QCOMPARE(rig.live(), kLive);
            QCOMPARE(rig.board.calls(), QStringList());
        }
        QTRY_COMPARE_WITH_TIMEOUT(gui.depths.size(), gui.looks, 20000);
        QCOMPARE(gui.depths, QVector<int>(gui.looks, 1).toList());
        QCOMPARE(turns.deepest(), 1);
    }

    // A restored backup is taken as soon as it is installed, before the
    // question about the kept access settings: the device restarted with
    // the question open (its reboot never came) does not install it again,
    // whether the stick let the file go or kept it (a removal that failed),
    // so the device's backup is still the configuration from before the
    // restore. A backup the device writes later is a new one.
    void restoreTakenOnce_data()
    {
        QTest::addColumn<bool>("stickKeepsIt");
        QTest::addColumn<bool>("writtenAnew");
        QTest::newRow("taken from the stick") << false << false;
        QTest::newRow("the stick kept it") << true << false;
        QTest::newRow("a backup written anew") << false << true;
    }
    void restoreTakenOnce()
    {
        QFETCH(bool, stickKeepsIt);
        QFETCH(bool, writtenAnew);
        Rig rig;
        const QString backupFile = QStringLiteral("/appdata/config/TQA45.cfg.xml.backup");
        const QString name = GlobalFuncs::configBackupFileName();
        const QByteArray content = withOtherAccess(kImport);
        rig.board.putFile(name, content);
        const QString file = rig.board.updates() + QLatin1Char('/') + name;
        NestedTurns turns;
        LookingGUI gui(turns);
        rig.manager.setGUI(&gui);
        rig.manager.restoreBackup(name, true);
        QTRY_VERIFY_WITH_TIMEOUT(bool(gui.pending), 20000);
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(rig.board.root().readFile(backupFile), kLive);
        const QByteArray restored = rig.live();
        QVERIFY(restored.contains(">2</value>"));
        if (stickKeepsIt)
            rig.board.putFile(name, content);

        // The question left open, the device starts again: its store loads
        // the live file, and the start restores a backup that the stick holds.
        setConfig(nullptr);
        rig.store.reset(new ConfigAccessXML);
        QVERIFY(rig.store->load());
        setConfig(rig.store.get());
        ConfigfileManager restarted;
        RecordingMaintenanceGUI restartedGui;
        restarted.setGUI(&restartedGui);
        if (writtenAnew)
            QCOMPARE(restarted.exportConfigFile(QStringLiteral("backup"), true), 0);
        QCOMPARE(GlobalFuncs::findConfigBackup().isEmpty(), !stickKeepsIt && !writtenAnew);
        LogCapture::instance().clear();
        if (!GlobalFuncs::findConfigBackup().isEmpty()) {
            QSignalSpy done(&restarted, &ConfigfileManager::backupRestored);
            restarted.restoreBackup(name, true);
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
            QCOMPARE(done.at(0).at(0).toBool(), writtenAnew);
            QVERIFY(GlobalFuncs::findConfigBackup().isEmpty());
        }
        QVERIFY(LogCapture::instance().sync());
        const QString notAgain = QStringLiteral(
                "Configuration backup /USB/tqa45/updates/TQA45_backup.cfg.xml on the USB stick was "
                "restored at an earlier start; not installed again; taken from the USB stick");
        QCOMPARE(LogCapture::instance().serviceCount(notAgain), stickKeepsIt ? 1 : 0);
        if (writtenAnew) {
            // The configuration it ran on, the restored one, is its backup now.
            QCOMPARE(rig.board.root().readFile(backupFile), restored);
            QTRY_COMPARE_WITH_TIMEOUT(rig.board.calls(), QStringList {QStringLiteral("reboot")},
                                      20000);
        } else {
            QCOMPARE(rig.board.root().readFile(backupFile), kLive);
            QCOMPARE(rig.live(), restored);
            QCOMPARE(restartedGui.messages(), QStringList());
            QCOMPARE(rig.board.calls(), QStringList());
        }
    }

    void backupFoundWhateverTheSystemName_data()
    {
        QTest::addColumn<QString>("nameAtBackup");
        QTest::addColumn<bool>("ownFolderAtBackup");
        QTest::addColumn<QString>("nameAtStart");
        QTest::addColumn<bool>("ownFolderAtStart");
        QTest::newRow("own folder made after the backup")
                << "VLFWavor45kV" << false << "VLFWavor45kV" << true;
        QTest::newRow("unit not identified at the start")
                << "VLFWavor45kV" << true << "tqa45" << false;
        QTest::newRow("unit identified after the backup")
                << "tqa45" << false << "VLFWavor45kV" << true;
        QTest::newRow("same name and folder") << "VLFWavor45kV" << true << "VLFWavor45kV" << true;
    }
    void backupFoundWhateverTheSystemName()
    {
        QFETCH(QString, nameAtBackup);
        QFETCH(bool, ownFolderAtBackup);
        QFETCH(QString, nameAtStart);
        QFETCH(bool, ownFolderAtStart);
        Rig rig;
        const auto nameSystem = [&rig](const QString &name, bool ownFolder) {
            rig.store->setString(nullptr, QStringLiteral("/General/SystemName"), name, QString());
            const QString folder = QStringLiteral("/USB/") + name;
            if (ownFolder)
                rig.board.root().mkdir(folder + QStringLiteral("/updates"));
            else if (name != QLatin1String("tqa45"))
                QDir(rig.board.path(folder)).removeRecursively();
        };
        nameSystem(nameAtBackup, ownFolderAtBackup);
        QCOMPARE(GlobalFuncs::getSystemName(), nameAtBackup);
        QCOMPARE(rig.manager.exportConfigFile(QStringLiteral("backup"), true), 0);

        nameSystem(nameAtStart, ownFolderAtStart);
        const QString found = GlobalFuncs::findConfigBackup();
        QVERIFY(!found.isEmpty());
        QCOMPARE(rig.manager.importConfigFile(GlobalFuncs::configBackupFileName(), true), 0);
        QCOMPARE(rig.gui.messages().contains(QStringLiteral("ConfigfileManager/ConfigIsInvalid")),
                 false);
        QVERIFY(!QFileInfo::exists(found));
    }
};

QTEST_GUILESS_MAIN(TstConfigfileManager)
#include "tst_configfilemanager.moc"
