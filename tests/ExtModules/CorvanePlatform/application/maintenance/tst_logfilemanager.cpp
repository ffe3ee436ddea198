/*
 * Checks the system log report, its export together with the trace files, and the clearing of log
 * data, against a real database and a board made of temporary files. Each test builds a Rig, which
 * ties board, recording GUI, database and LogfileManager together. An export first answers with a
 * return value, which tells whether it started, and then with SystemLogGenerated, whose first
 * argument tells how it ended. Tests therefore set up the signal spy before the export and let the
 * event loop run where the report is finished later.
 */
#include "DBBase.h"
#include "GlobalInstances.h"
#include "LogCapture.h"
#include "LogfileManager.h"
#include "MaintenanceTestSupport.h"
#include "RecordingMaintenanceGUI.h"
#include "Statistics.h"
#include "SystemLog.h"
#include "SystemLogEncoding.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using MaintenanceTest::Board;

namespace {

// Configuration fixture with nested keys, a comment, several value types and two secrets: the
// NRPControlKey text and a salted password record. The golden test looks for both secrets in the
// finished report.
const QByteArray kConfig =
        "<config>\n  <key name=\"TQA45\">\n"
        "    <key name=\"General\">\n      <value name=\"SystemName\" "
        "type=\"string\">tqa45</value>\n    </key>\n"
        "    <!-- comment -->\n"
        "    <key name=\"Settings\">\n"
        "      <value name=\"DebugMode\" type=\"bool\">false</value>\n"
        "      <value name=\"NRPControlKey\" type=\"string\">open-sesame</value>\n"
        "      <key name=\"PasswordRecords\">\n"
        "        <value name=\"admin_menu\" "
        "type=\"string\">salt:0123456789abcdef0123456789abcdef01234567</value>\n"
        "      </key>\n    </key>\n"
        "    <value name=\"Top\" type=\"long\">7</value>\n"
        "  </key>\n</config>\n";

// Derives the name from the id, so 1537 is reported as "Name 1537" and the golden report does not
// depend on a real parameter table.
class NamingStatistics : public Statistics
{
public:
    QString getParameterName(int id) const override { return QStringLiteral("Name %1").arg(id); }
};

// Reverses the report's line encoding (the service tool's side).
QStringList decodeSection(const QByteArray &report, const QByteArray &section)
{
    // The search includes the line end before the heading and the blank line after it, so a mere
    // mention of the section name inside a line does not match.
    const int start = report.indexOf("\n" + section + "\n\n");
    if (start < 0)
        return {QStringLiteral("<no section>")};
    // Skips the leading line end, the heading and the two line ends behind it: for ";error log"
    // that is 1 + 10 + 2 = 13 bytes.
    const QList<QByteArray> lines = report.mid(start + section.size() + 3).split('\n');
    // Set once per section, not per line: the counter runs on from one line into the next, so
    // lines can only be decoded in order from the section's start.
    unsigned char counter = SystemLogEncoding::CounterStart;
    QStringList plain;
    for (const QByteArray &line : lines) {
        // Encoded lines start with '#'; the first one that does not ends the section.
        if (!line.startsWith('#'))
            break;
        QByteArray bytes;
        // Starts behind the '#' and takes two hex digits per byte. A single digit left at the end
        // is ignored.
        for (int i = 1; i + 1 < line.size(); i += 2) {
            const unsigned char v = static_cast<unsigned char>(line.mid(i, 2).toUInt(nullptr, 16));
            // The subtraction wraps at 256, matching an addition that overflowed: 0x05 with a
            // counter of 0x10 gives 0xf5.
            bytes.append(char(static_cast<unsigned char>(v - counter)));
            counter = static_cast<unsigned char>(counter + SystemLogEncoding::CounterStep);
        }
        // Characters up to U+00FF are single bytes; anything above is UTF-8.
        QString text;
        for (int i = 0; i < bytes.size();) {
            const unsigned char b = static_cast<unsigned char>(bytes.at(i));
            int length = 1;
            // The next byte decides between the two readings. 0xe4 followed by 'r' (0x72) is a
            // single character, because 0x72 & 0xc0 is 0x40; 0xe2 followed by 0x82 starts a
            // three-byte sequence.
            if (b >= 0xe0 && i + 2 < bytes.size() &&
                (static_cast<unsigned char>(bytes.at(i + 1)) & 0xc0) == 0x80)
                length = 3;
            text += length == 3 ? QString::fromUtf8(bytes.mid(i, 3)) : QString(QChar(b));
            i += length;
        }
        plain << text;
    }
    return plain;
}

} // namespace

class TstLogfileManager : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Members are destroyed in reverse order, so the board and its files outlive the database
        // and the manager, which are declared after it.
        Board board;
        RecordingMaintenanceGUI gui;
        std::unique_ptr<DBBase> db;
        std::unique_ptr<LogfileManager> manager;

        Rig()
        {
            // Configuration and serial number are in place before the database and the manager are
            // created, so neither can start without them.
            board.root().writeFile(QStringLiteral("/appdata/config/TQA45.cfg.xml"), kConfig);
            board.setBootEnv(QStringLiteral("SerialNr"), "AB123456789");
            db.reset(new DBBase(DatabaseSettings::factoryDefaults()));
            db->setStatistics(new NamingStatistics);
            // The global pointer and the manager's argument name the same database, so code that
            // uses either one sees the same rows.
            setDBBase(db.get());
            manager.reset(new LogfileManager(nullptr, db.get()));
            manager->setGUI(&gui);
        }
        ~Rig()
        {
            // The manager goes first, while the global database pointer is still valid. The
            // pointer is then cleared before db is destroyed, so it never points to a deleted
            // object.
            manager.reset();
            setDBBase(nullptr);
        }
        QString logDir() const { return board.path(QStringLiteral("/USB/tqa45/logfiles")); }
        // Lists plain files sorted by name. A folder that does not exist gives an empty list, so
        // the failure tests need no separate check for it.
        QStringList exported() const { return QDir(logDir()).entryList(QDir::Files, QDir::Name); }
    };

private slots:
    void initTestCase()
    {
        // The golden report contains formatted times, so the host's own time zone must not shift
        // them.
        qputenv("TZ", "UTC");
        QCoreApplication::setApplicationName(QStringLiteral("TQA45"));
        LogCapture::instance();
    }

    // The golden report: fixture database, configuration and board, clock
    // fixed at 2026-03-01 14:05:09. The file was made by running this test
    // with MAINTENANCE_WRITE_GOLDEN=1 once and reading it through line by
    // line against the report layout; the host's MAC address is masked.
    void goldenReport()
    {
        Rig rig;
        const QDateTime at(QDate(2026, 3, 1), QTime(14, 5, 9, 250));
        rig.db->addMessageLogEntry(at, 2, QStringLiteral("Breakdown at 12 kV"));
        rig.db->addMessageLogEntry(at.addSecs(60), 4, QStringLiteral("Test started: Ω"));
        rig.db->addServiceLogEntry(at, QStringLiteral("Service visit"));
        rig.db->insertStatistic(1537, 3);
        rig.db->insertStatistic(1540, 1);
        // The same indicator gets two entries, 0 and 1, with different values, so that swapped or
        // merged entries would show in the report. The entry number is the last argument when
        // adding, but the second when setting.
        rig.db->addPerformanceIndicator(9000, QStringLiteral("Uptime"), 0);
        rig.db->addPerformanceIndicator(9000, QStringLiteral("Uptime"), 1);
        rig.db->setPerformanceIndicator(9000, 0, 42);
        rig.db->setPerformanceIndicator(9000, 1, 43);

        SystemLog *log = rig.manager->systemLog();
        rig.manager->setSystemLogHeader(QStringLiteral("Header line"));
        rig.manager->addSystemLogInfo(0, QStringLiteral("HV unit: 1.2"));
        rig.manager->addSystemLogInfo(1, QStringList {QStringLiteral("Booster: none")});
        // Text added under 2 must stay out of the report, unlike the text under 0 and 1; this is
        // checked below.
        rig.manager->addSystemLogInfo(2, QStringLiteral("never shown"));
        bool ok = false;
        QByteArray report = log->buildReport(at, &ok);
        QVERIFY(ok);
        // Done before the golden file is written or compared, so the host's address neither gets
        // into the file nor decides the result. The pattern stops at the line end and leaves the
        // following lines alone.
        report.replace(QRegularExpression(QStringLiteral("MAC address: [^\n]*"))
                               .match(QString::fromUtf8(report))
                               .captured(0)
                               .toUtf8(),
                       "MAC address: <masked>");

        const QString golden = QStringLiteral(MAINTENANCE_DATA_DIR "/systemlog.golden");
        // With the variable set, the report is written and then compared with itself, so such a
        // run proves nothing about the layout. The block also closes the file before it is opened
        // again for reading.
        if (qEnvironmentVariableIsSet("MAINTENANCE_WRITE_GOLDEN")) {
            QFile out(golden);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(report);
        }
        QFile expected(golden);
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(report), QString::fromUtf8(expected.readAll()));

        // Secrets never appear; the decoder gets the database listing back.
        QVERIFY(!report.contains("open-sesame"));
        QVERIFY(!report.contains("0123456789abcdef"));
        QVERIFY(!report.contains("never shown"));
        QByteArray listing;
        // The database's own listing is the reference: the decoded section must give the same
        // lines, which checks the encoding apart from the golden file.
        QVERIFY(rig.db->exportMessageLog(listing));
        QCOMPARE(decodeSection(report, ";error log"),
                 QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        // The "<no section>" marker is a list of one entry too, so the count alone would not prove
        // that the section exists; the check of its text does.
        QCOMPARE(decodeSection(report, ";service log").size(), 1);
        QVERIFY(decodeSection(report, ";service log")
                        .first()
                        .endsWith(QStringLiteral("\tService visit")));
    }

    void reportWithoutConfigurationIsWrittenButFails()
    {
        Rig rig;
        QFile::remove(rig.board.path(QStringLiteral("/appdata/config/TQA45.cfg.xml")));
        // Starts as true, so the false checked below can only come from buildReport.
        bool ok = true;
        const QByteArray report =
                rig.manager->systemLog()->buildReport(QDateTime::currentDateTime(), &ok);
        QVERIFY(!ok);
        // The configuration heading stays although its body is empty, and the later sections still
        // follow.
        QVERIFY(report.startsWith(";configuration\n\n\n\n"));
        QVERIFY(report.contains("\n;perf_ind_ext\n\n"));
    }

    void exportWritesArchiveAndReport()
    {
        Rig rig;
        // Written in the order b, a, while the archive is expected to hold a first: the members
        // are sorted by name. The .log file must be left out, which the member count of 2 shows.
        rig.board.root().writeFile(QStringLiteral("/appdata/logfiles/b.trc"), "second");
        rig.board.root().writeFile(QStringLiteral("/appdata/logfiles/a.trc"), "first");
        rig.board.root().writeFile(QStringLiteral("/appdata/logfiles/other.log"), "no");
        QSignalSpy generated(rig.manager.get(), &LogfileManager::SystemLogGenerated);
        // Without a directory argument the export goes to the stick's log folder. True asks for
        // the trace archive in addition to the report.
        QVERIFY(rig.manager->exportLogFiles(true));
        QVERIFY(generated.wait(20000));
        QCOMPARE(generated.size(), 1);
        QCOMPARE(generated.at(0).at(0).toBool(), true);
        const QStringList files = rig.exported();
        QCOMPARE(files.size(), 2);
        QVERIFY2(QRegularExpression(
                         QStringLiteral("^tqa45_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.tar$"))
                         .match(files.at(0))
                         .hasMatch(),
                 qPrintable(files.at(0)));
        // For the same base name ".tar" sorts before ".txt", so the archive is entry 0 and the
        // report entry 1.
        QVERIFY(files.at(1).endsWith(QLatin1String(".txt")));
        QList<QPair<QString, QByteArray>> members;
        QVERIFY(MaintenanceTest::readArchive(rig.logDir() + QLatin1Char('/') + files.at(0),
                                             &members));
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(0).first, QStringLiteral("appdata/logfiles/a.trc"));
        QCOMPARE(members.at(1).second, QByteArray("second"));
        QCOMPARE(rig.manager->systemLog()->lastFileName(), files.at(1));
        QCOMPARE(rig.gui.messages().last(),
                 QStringLiteral("LogfileManager/SystemLogSuccessfullyExported"));
        // The message that asks for patience must be closed again when the export ends.
        QCOMPARE(rig.gui.openWaiting(), QStringList());
        // The operator reads the board's folder, not where a desktop run
        // keeps the board's files.
        QCOMPARE(rig.gui.messages().first(),
                 QStringLiteral("LogfileManager/ExportingLogToDir(/USB/tqa45/logfiles)+"
                                "UpdateManager/TakeAWhile"));
    }

    // An export into a folder of the device (a remote client's) is no export
    // to the stick: neither the screen nor the service log says it is, so a
    // peer that exports over and over writes no service rows. The operator's
    // export to the stick still does.
    void exportToADeviceFolderIsNoStickExport()
    {
        Rig rig;
        LogCapture::instance().clear();
        // Counts service records that speak of a successful export or of the USB stick. A record
        // that contains both texts counts once.
        auto announced = [] {
            int n = 0;
            for (const LoggingData &r : LogCapture::instance().serviceRecords())
                n += r.message.contains(QLatin1String("SystemLogSuccessfullyExported")) ||
                                     r.message.contains(QLatin1String("USB stick"))
                             ? 1
                             : 0;
            return n;
        };
        QSignalSpy generated(rig.manager.get(), &LogfileManager::SystemLogGenerated);
        QVERIFY(rig.manager->exportLogFiles(rig.board.path(QStringLiteral("/tmp/nrpexport")),
                                            false));
        QVERIFY(generated.wait(20000));
        QCOMPARE(generated.at(0).at(0).toBool(), true);
        QVERIFY(!rig.gui.messages().contains(
                QStringLiteral("LogfileManager/SystemLogSuccessfullyExported")));
        QCOMPARE(announced(), 0);

        // The same manager now exports to the stick. The spy and the captured log run on, so this
        // is signal 1, and the one announcement counted below belongs to this export alone.
        QVERIFY(rig.manager->exportLogFiles(rig.logDir(), false));
        QVERIFY(generated.wait(20000));
        QCOMPARE(generated.at(1).at(0).toBool(), true);
        QCOMPARE(rig.gui.messages().last(),
                 QStringLiteral("LogfileManager/SystemLogSuccessfullyExported"));
        QCOMPARE(announced(), 1);
    }

    void earlyFailuresSignalOnce_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("empty directory") << "empty";
        QTest::newRow("no trace files") << "notrace";
        QTest::newRow("directory cannot be made") << "nodir";
    }
    void earlyFailuresSignalOnce()
    {
        QFETCH(QString, situation);
        Rig rig;
        QSignalSpy generated(rig.manager.get(), &LogfileManager::SystemLogGenerated);
        QString dir = rig.logDir();
        if (situation == QLatin1String("empty"))
            dir.clear();
        // A plain file with the folder's name keeps the directory from being created.
        if (situation == QLatin1String("nodir"))
            rig.board.root().writeFile(QStringLiteral("/USB/tqa45/logfiles"), "file in the way");
        // Early failures report before the call returns: the spy already holds its one signal
        // without the event loop having run.
        QVERIFY(!rig.manager->exportLogFiles(dir, true));
        QCOMPARE(generated.size(), 1);
        QCOMPARE(generated.at(0).at(0).toBool(), false);
        QCOMPARE(rig.gui.openWaiting(), QStringList());
        // Gives a queued second signal the chance to arrive before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(generated.size(), 1);
        if (situation == QLatin1String("notrace"))
            QCOMPARE(rig.exported(), QStringList());
    }

    // Pulling the stick ends the export as failed; the report that would
    // complete afterwards leaves no file and no second signal.
    void pulledStickEndsTheExport()
    {
        Rig rig;
        QSignalSpy generated(rig.manager.get(), &LogfileManager::SystemLogGenerated);
        QVERIFY(rig.manager->exportLogFiles(rig.logDir(), false));
        // The stick disappears after the export has started but before the event loop has run, so
        // the report is still outstanding.
        rig.board.model->setUSBState(USB_None);
        // Called by name and, as the manager lives in this thread, run at once. This way the test
        // need not wait for the manager to look at the stick by itself.
        QVERIFY(QMetaObject::invokeMethod(rig.manager.get(), "waitForLogfileExport"));
        // Lets the outstanding report come in; it must neither add a signal nor create a file.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(generated.size(), 1);
        QCOMPARE(generated.at(0).at(0).toBool(), false);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("LogfileManager/SystemLogExportFailed"));
        QCOMPARE(rig.exported(), QStringList());
        QVERIFY(!rig.manager->isExporting());
    }

    void stickPulledWhileTheArchiveIsWritten()
    {
        Rig rig;
        rig.board.root().writeFile(QStringLiteral("/appdata/logfiles/a.trc"),
                                   QByteArray(200000, 't'));
        // The stick is already gone when the export is called with trace data present. The call
        // itself must therefore return false, with its one signal already sent.
        rig.board.model->setUSBState(USB_None);
        QSignalSpy generated(rig.manager.get(), &LogfileManager::SystemLogGenerated);
        QVERIFY(!rig.manager->exportLogFiles(rig.logDir(), true));
        QCOMPARE(generated.size(), 1);
        QCOMPARE(rig.gui.messages().last(), QStringLiteral("LogfileManager/SystemLogExportFailed"));
        QCOMPARE(rig.exported(), QStringList()); // no archive, no temporary file
    }

    void clearLogData()
    {
        Rig rig;
        rig.db->addMessageLogEntry(QDateTime::currentDateTime(), 2, QStringLiteral("old"));
        rig.db->addServiceLogEntry(QDateTime::currentDateTime(), QStringLiteral("kept"));

        // Both a refusal and a missing answer must keep the row and show no message; only Accepted
        // clears.
        for (const auto answer :
             {IMaintenanceGUI::Answer::Rejected, IMaintenanceGUI::Answer::None}) {
            rig.gui.clear();
            rig.gui.answers << answer;
            rig.manager->clearLogData();
            QCOMPARE(rig.db->countRows(QStringLiteral("messagelog")), 1);
            QCOMPARE(rig.gui.messages(), QStringList());
        }

        // Another thread with its own connection keeps working afterwards.
        std::atomic<int> before {-1};
        // -1 stands for "not counted yet", since a row count is never negative. The main thread
        // waits for before to leave that value, so the other thread has used the database before
        // the clearing starts.
        std::atomic<int> after {-1};
        std::atomic<bool> cleared {false};
        DBBase *db = rig.db.get();
        std::thread other([&]() {
            before = db->countRows(QStringLiteral("servicelog"));
            // Holds the second count back until the clearing is done, so both counts come from the
            // same thread, one on each side of it.
            while (!cleared.load())
                std::this_thread::yield();
            after = db->countRows(QStringLiteral("servicelog"));
        });
        while (before.load() < 0)
            std::this_thread::yield();
        rig.gui.answers << IMaintenanceGUI::Answer::Accepted;
        rig.manager->clearLogData();
        cleared = true;
        // Joined before after is read and before the Rig, whose database the thread uses, is
        // destroyed.
        other.join();
        QCOMPARE(rig.gui.messages(), QStringList {QStringLiteral("LogfileManager/LogDataReset")});
        QCOMPARE(rig.db->countRows(QStringLiteral("messagelog")), 0);
        // A lower bound rather than an exact count: the kept entry must survive, and further
        // service entries do no harm.
        QVERIFY(rig.db->countRows(QStringLiteral("servicelog")) >= 1);
        QVERIFY(after.load() >= 1);
    }
};

// The recording GUI replaces the screen, so a plain QCoreApplication is enough; it still provides
// the event loop that the exports need.
QTEST_GUILESS_MAIN(TstLogfileManager)
#include "tst_logfilemanager.moc"
