/*
 * Checks how LanguageManager lists translation files, switches between them, refuses damaged ones
 * and recovers from starts that were killed before the first paint. The tests that touch the
 * device's files build a Board, write .qm files below its root, and only then create the manager.
 * Results are read from the return code (0 or -1), from the stored General/Language value, and
 * from allLanguages(), which shows the translation in force. The installed translator belongs to
 * the application object that all tests share, so tests that install one end with
 * removeTranslator().
 */
#include "LanguageManager.h"
#include "LogCapture.h"
#include "MaintenanceTestSupport.h"
#include "RecordingMaintenanceGUI.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using MaintenanceTest::Board;

namespace {

// Reads a translation from MAINTENANCE_QM_DIR. A file that cannot be opened gives an empty array,
// which shows up later as a missing block or a refused language rather than here.
QByteArray qmFile(const QString &language)
{
    QFile file(QStringLiteral(MAINTENANCE_QM_DIR "/tqa45-%1.qm").arg(language));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The offset of the first block with the tag in a translation file.
int blockOffset(const QByteArray &qm, uchar tag)
{
    // Blocks start after the 16-byte file header. Each has one tag byte and a four-byte big-endian
    // length before its content, so the condition makes sure that these five bytes can be read.
    for (int at = 16; at + 5 <= qm.size();) {
        const auto *p = reinterpret_cast<const uchar *>(qm.constData() + at);
        // The top byte is widened to quint32 first, because shifting a promoted int by 24 could
        // run into its sign bit.
        const int length = int((quint32(p[1]) << 24) | (p[2] << 16) | (p[3] << 8) | p[4]);
        if (p[0] == tag)
            return at;
        // The length counts the content only, hence the extra 5: a block at 16 with length 8 is
        // followed by one at 29.
        at += 5 + length;
    }
    return -1;
}

// Probe for the active translation. Qt hands back the source text when no installed translator
// knows it, so "AllLanguages" means none is in force, while the German and English files give
// "Alle Sprachen" and "All languages".
QString allLanguages()
{
    return QCoreApplication::translate("UpdateManager", "AllLanguages");
}

} // namespace

class TstLanguageManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::instance(); }

    // The listed name is what follows the last dash and ends at the first dot:
    // "tqa45-Multi-Part-French.qm" gives French and "tqa45-Norsk.v2.qm" gives Norsk. Two of the
    // files hold just "x" and are still expected, so listing says nothing about whether a file
    // loads.
    void scanListsLanguagesByLastNamePart()
    {
        Board board;
        const QString dir = QStringLiteral("/usr/local/qtopia/lib/fonts/languages/");
        board.root().writeFile(dir + QStringLiteral("tqa45-English.qm"),
                               qmFile(QStringLiteral("English")));
        // Supplies the native name for English. Only its first line may appear in the list;
        // languages without such a file get an empty native name.
        board.root().writeFile(dir + QStringLiteral("English.utf8"),
                               "Englisch \xc3\xa4\nsecond line\n");
        board.root().writeFile(dir + QStringLiteral("other-German.qm"),
                               qmFile(QStringLiteral("German")));
        board.root().writeFile(dir + QStringLiteral("tqa45-Multi-Part-French.qm"), "x");
        board.root().writeFile(dir + QStringLiteral("tqa45-Norsk.v2.qm"), "x");
        board.root().writeFile(dir + QStringLiteral("readme.txt"), "x");

        LanguageManager manager(true);
        QStringList seen;
        for (const QVariant &entry : *manager.getLanguages()) {
            const QVariantMap map = entry.toMap();
            seen << QStringLiteral("%1|%2|%3")
                            .arg(map.value(QStringLiteral("name")).toString(),
                                 map.value(QStringLiteral("native")).toString(),
                                 QFileInfo(map.value(QStringLiteral("filename")).toString())
                                         .fileName());
            QVERIFY(QFileInfo(map.value(QStringLiteral("filename")).toString()).isAbsolute());
        }
        // Sorted by file name, ignoring case.
        QCOMPARE(seen,
                 (QStringList {QStringLiteral("German||other-German.qm"),
                               QString::fromUtf8("English|Englisch \xc3\xa4|tqa45-English.qm"),
                               QStringLiteral("French||tqa45-Multi-Part-French.qm"),
                               QStringLiteral("Norsk||tqa45-Norsk.v2.qm")}));
        // Copies the list by value. Comparing through the returned pointer alone would set the
        // rescanned list against itself and could not show duplicated or reordered entries.
        const QList<QVariant> first = *manager.getLanguages();
        manager.rescanLanguages();
        QCOMPARE(*manager.getLanguages(), first);

        // Offered under "German", but choosing it needs the product's own file.
        QCOMPARE(manager.changeLanguage(QStringLiteral("German")), -1);

        // With the folder gone a new scan has to drop the old entries, not keep the last good
        // list.
        QDir(board.path(dir)).removeRecursively();
        manager.scanLanguages();
        QVERIFY(manager.getLanguages()->isEmpty());
    }

    // A successful change does three things: the new text is in force, the choice is stored and
    // languageChanged is emitted once. A failed one must do none of them, which is why all three
    // are checked again after each refusal.
    void changeLoadsBeforeItSwaps()
    {
        Board board;
        const QString dir = QStringLiteral("/usr/local/qtopia/lib/fonts/languages/");
        board.root().writeFile(dir + QStringLiteral("tqa45-German.qm"),
                               qmFile(QStringLiteral("German")));
        board.root().writeFile(dir + QStringLiteral("tqa45-English.qm"),
                               qmFile(QStringLiteral("English")));
        board.root().writeFile(dir + QStringLiteral("tqa45-Broken.qm"), "this is no translation");
        LanguageManager manager(true);
        QSignalSpy changed(&manager, &LanguageManager::languageChanged);

        QCOMPARE(manager.changeLanguage(QStringLiteral("German")), 0);
        QCOMPARE(allLanguages(), QStringLiteral("Alle Sprachen"));
        QCOMPARE(board.store.values.value(QStringLiteral("General/Language")),
                 QStringLiteral("German"));
        QCOMPARE(changed.size(), 1);

        // A file that does not load changes nothing.
        for (const QString &name :
             {QStringLiteral("Broken"), QStringLiteral("Missing"), QString()}) {
            // The three names fail for different reasons: Broken exists but is no translation,
            // Missing has no file, and the last is a null string.
            QCOMPARE(manager.changeLanguage(name), -1);
            QCOMPARE(allLanguages(), QStringLiteral("Alle Sprachen"));
            QCOMPARE(board.store.values.value(QStringLiteral("General/Language")),
                     QStringLiteral("German"));
        }
        QCOMPARE(changed.size(), 1);

        // The active language again: reloaded, signalled again.
        QCOMPARE(manager.changeLanguage(QStringLiteral("German")), 0);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(manager.changeLanguage(QStringLiteral("English")), 0);
        QCOMPARE(allLanguages(), QStringLiteral("All languages"));

        // Taking the translator out must bring back the source text, and it leaves the shared
        // application clean for the next test.
        manager.removeTranslator();
        QCOMPARE(allLanguages(), QStringLiteral("AllLanguages"));
    }

    // Each loads into the translator, which then reads outside the file at
    // the first lookup: refused before it can replace the current language.
    void damagedTranslationsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray good = qmFile(QStringLiteral("German"));
        const int hashes = blockOffset(good, 0x42);
        const int contexts = blockOffset(good, 0x2f);
        // A missing block gives -1, and the patches below would then land in the file header: -1 +
        // 5 + 4 is byte 8. Stopping here keeps the rows from testing something else than they
        // name.
        QVERIFY(hashes > 0);
        QTest::newRow("cut in half") << good.left(good.size() / 2) << "past the end";
        // Skips the five header bytes and the four-byte hash of the first entry to reach its
        // message offset, which becomes 0x7ffffff0. The patch has no zero byte, so as a C string
        // it is exactly four bytes long and the file keeps its size.
        QTest::newRow("message offset far away")
                << QByteArray(good).replace(hashes + 5 + 4, 4, "\x7f\xff\xff\xf0")
                << "outside the messages";
        // Overwrites the length field right behind the tag, so the block claims 0x7ffffff0 bytes.
        QTest::newRow("block longer than the file")
                << QByteArray(good).replace(hashes + 1, 4, "\x7f\xff\xff\xf0") << "past the end";
        // A translation file need not have a context block, so this row exists only when the
        // German file has one. The first two content bytes, the table size, become 65535.
        if (contexts > 0) {
            QTest::newRow("context table larger than its block")
                    << QByteArray(good).replace(contexts + 5, 2, "\xff\xff") << "context";
        }
        QTest::newRow("no translation")
                << QByteArray("this is no translation") << "no translation file";
    }
    void damagedTranslationsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // The undamaged files must pass first. Otherwise a check that refuses everything would
        // satisfy the rows too.
        QVERIFY(LanguageManager::isUsableTranslation(qmFile(QStringLiteral("German"))));
        QVERIFY(LanguageManager::isUsableTranslation(qmFile(QStringLiteral("English"))));
        QString why;
        QVERIFY(!LanguageManager::isUsableTranslation(content, &why));
        // The reason column is a fragment of the message. Matching it proves that the file was
        // refused for the intended damage and not by some earlier check.
        QVERIFY2(why.contains(reason), qPrintable(why));

        Board board;
        const QString dir = QStringLiteral("/usr/local/qtopia/lib/fonts/languages/");
        board.root().writeFile(dir + QStringLiteral("tqa45-German.qm"),
                               qmFile(QStringLiteral("German")));
        board.root().writeFile(dir + QStringLiteral("tqa45-Damaged.qm"), content);
        LanguageManager manager(true);
        QCOMPARE(manager.changeLanguage(QStringLiteral("German")), 0);
        // The damaged file has a regular name and place, so only its content can cause the -1.
        // German, loaded just before, must survive the attempt.
        QCOMPARE(manager.changeLanguage(QStringLiteral("Damaged")), -1);
        QCOMPARE(allLanguages(), QStringLiteral("Alle Sprachen"));
        manager.removeTranslator();
    }

    // Starts in a row, each either killed before its first paint (K) or
    // painted (P). A start after a kill runs in the built-in language and
    // names the file (-1); the stored choice changes only after the same file
    // failed in two starts in a row.
    void startGuardOverKills_data()
    {
        // Each letter in starts has one number in results. For KPKPP, German is killed (0),
        // refused (-1) and painted, tried again and killed (0), refused again (-1) with the choice
        // moved to English, and the fifth start loads English (0).
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("painted") << "PP"
                                 << "0 0"
                                 << "German";
        QTest::newRow("one kill") << "KPP"
                                  << "0 -1 0"
                                  << "German";
        QTest::newRow("two kills in a row") << "KPKPP"
                                            << "0 -1 0 -1 0"
                                            << "English";
        // The third start paints in German and so ends the row of failures. The later kill counts
        // as a first one again, and German stays chosen.
        QTest::newRow("a paint between two kills") << "KPPKPP"
                                                   << "0 -1 0 0 -1 0"
                                                   << "German";
        // The second start already runs without the German file, so its kill is not held against
        // that file: the third start loads German again.
        QTest::newRow("the fallback start killed too") << "KKP"
                                                       << "0 -1 0"
                                                       << "German";
    }
    void startGuardOverKills()
    {
        QFETCH(QString, starts);
        QFETCH(QString, results);
        QFETCH(QString, chosen);
        Board board;
        const QString dir = QStringLiteral("/usr/local/qtopia/lib/fonts/languages/");
        board.root().writeFile(dir + QStringLiteral("tqa45-German.qm"),
                               qmFile(QStringLiteral("German")));
        board.root().writeFile(dir + QStringLiteral("tqa45-English.qm"),
                               qmFile(QStringLiteral("English")));
        board.store.values.insert(QStringLiteral("General/Language"), QStringLiteral("German"));
        const QString pendingNote = QStringLiteral("/appdata/config/language-start.pending");
        const QString failedNote = QStringLiteral("/appdata/config/language-start.failed");
        QStringList seen;
        for (const QChar outcome : starts) {
            // Read anew for each start, because the start before may have replaced the stored
            // choice.
            const QString stored = board.store.values.value(QStringLiteral("General/Language"));
            QString refused;
            QByteArray pending;
            QByteArray failed;
            {
                // One manager stands for one run of the program. Its destruction at the end of
                // this block is part of the test, since a normal end tidies the notes.
                LanguageManager manager(true);
                const int result = manager.startLanguage(stored, &refused);
                seen << QString::number(result);
                if (result == -1) {
                    QCOMPARE(refused, LanguageManager::translationFile(QStringLiteral("German")));
                    QCOMPARE(allLanguages(), QStringLiteral("AllLanguages"));
                } else {
                    QVERIFY(refused.isEmpty());
                    // A start that loaded its file leaves the marker on disk until something is
                    // painted; that is how the next start can tell that this one was killed.
                    QVERIFY(QFileInfo::exists(LanguageManager::startMarkerPath()));
                }
                if (outcome == QLatin1Char('P')) {
                    // No window is needed: sendEvent passes the paint event through the
                    // application's event filters even for a plain QObject.
                    QObject widget;
                    QEvent paint(QEvent::Paint);
                    QCoreApplication::sendEvent(&widget, &paint);
                    // Waits with the event loop running, so the marker may also be removed a
                    // little after the event.
                    QTRY_VERIFY(!QFileInfo::exists(LanguageManager::startMarkerPath()));
                } else {
                    // What a power cut leaves: the notes as they are on disk
                    // now, whatever the normal end would tidy.
                    pending = board.root().readFile(pendingNote);
                    failed = board.root().readFile(failedNote);
                }
                manager.removeTranslator();
            }
            // The manager has ended normally by now, which a killed process never does. Whatever
            // notes its end left are deleted and the saved copies put back; an empty copy leaves
            // the note absent.
            if (outcome == QLatin1Char('K')) {
                QFile::remove(board.path(pendingNote));
                QFile::remove(board.path(failedNote));
                if (!pending.isEmpty())
                    board.root().writeFile(pendingNote, pending);
                if (!failed.isEmpty())
                    board.root().writeFile(failedNote, failed);
            }
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), results);
        QCOMPARE(board.store.values.value(QStringLiteral("General/Language")), chosen);
    }

    // A normal end before any paint (a run without a screen) is no failed
    // start.
    void normalEndWithoutPaintIsNoFailure()
    {
        Board board;
        board.root().writeFile(
                QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-German.qm"),
                qmFile(QStringLiteral("German")));
        QString refused;
        {
            // The inner block ends the first manager before the marker is checked and the second
            // one starts.
            LanguageManager manager(true);
            QCOMPARE(manager.startLanguage(QStringLiteral("German"), &refused), 0);
            // The first line of the note is the path of the translation being tried, which lets a
            // later start name the file that failed.
            QCOMPARE(QString::fromUtf8(board.root()
                                               .readFile(QStringLiteral(
                                                       "/appdata/config/language-start.pending"))
                                               .split('\n')
                                               .value(0)),
                     LanguageManager::translationFile(QStringLiteral("German")));
            manager.removeTranslator();
        }
        QVERIFY(!QFileInfo::exists(LanguageManager::startMarkerPath()));
        LanguageManager next(true);
        // A marker left over from the first run would turn this result into -1.
        QCOMPARE(next.startLanguage(QStringLiteral("German"), &refused), 0);
        next.removeTranslator();
    }

    void nativeNameIsOneShortLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("German.utf8"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("Deutsch\nsecond line\n"));
        file.close();
        QCOMPARE(LanguageManager::readNativeName(path), QStringLiteral("Deutsch"));
        // One line of 4 MB: only the bound is read; a character cut at the
        // bound is dropped.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Two bytes repeated 2 * 1024 * 1024 times make 4 MB without a line end, so only the size
        // bound can stop the reading.
        file.write(QByteArray("\xc3\xa4").repeated(2 * 1024 * 1024));
        file.close();
        // Each character takes two bytes, so half the bound is the expected length. The division
        // rounds down, which fits the dropped half character if the bound is odd.
        QCOMPARE(LanguageManager::readNativeName(path),
                 QString(LanguageManager::MaxNativeNameBytes / 2, QChar(0xe4)));
        // A directory cannot be read as a file and gives an empty name.
        QCOMPARE(LanguageManager::readNativeName(dir.path()), QString());
    }

    void namesOutsideTheRuleBuildNoPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../../../tmp/evil";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("blank") << "New Language";
        QTest::newRow("dash") << "Deutsch-2";
        QTest::newRow("dot") << "German.v2";
        // The literal is split because a hex escape takes in all hex digits that follow: unsplit,
        // the "a" of "ais" would become part of \xa7.
        QTest::newRow("umlaut") << QString::fromUtf8("Fran\xc3\xa7"
                                                     "ais");
    }
    void namesOutsideTheRuleBuildNoPath()
    {
        QFETCH(QString, name);
        Board board;
        // This file holds a valid translation, so a -1 cannot be put down to bad content.
        board.root().writeFile(QStringLiteral("/tmp/evil.qm"), qmFile(QStringLiteral("German")));
        LanguageManager manager(false);
        // Cleared after the manager is built, so that the lines checked below come from the calls
        // under test.
        LogCapture::instance().clear();
        QCOMPARE(manager.changeLanguage(name), -1);
        QCOMPARE(LanguageManager::translationFile(name), QString());
        QVERIFY(LogCapture::instance().sync());
        const QStringList lines = LogCapture::instance().lines(QStringLiteral("LanguageManager"));
        // A refused name must leave a "refused" line but none with languageFile.
        QVERIFY(lines.filter(QStringLiteral("languageFile")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("refused")).isEmpty());
    }

    void missingDefaultFontIsReported()
    {
        Board board;
        RecordingMaintenanceGUI gui;
        LanguageManager manager(false);
        manager.setGUI(&gui);
        // This test puts no font on the board, so loading must fail, and the GUI gets exactly one
        // message. The GUI has to be set first to receive it.
        manager.loadDefaultFont();
        QCOMPARE(gui.messages(),
                 QStringList {QStringLiteral("ErrorMessages/UnableToLoadDefaultFont")});
    }
};

QTEST_MAIN(TstLanguageManager)
#include "tst_languagemanager.moc"
