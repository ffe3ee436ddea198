#include "LanguageManager.h"
#include "LogCapture.h"
#include "MaintenanceTestSupport.h"
#include "RecordingMaintenanceGUI.h"

#include <QSignalSpy>
#include <QtTest>

using MaintenanceTest::Board;

namespace {

QByteArray qmFile(const QString &language)
{
    QFile file(QStringLiteral(MAINTENANCE_QM_DIR "/tqa45-%1.qm").arg(language));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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

    void scanListsLanguagesByLastNamePart()
    {
        Board board;
        const QString dir = QStringLiteral("/usr/local/qtopia/lib/fonts/languages/");
        board.root().writeFile(dir + QStringLiteral("tqa45-English.qm"),
                               qmFile(QStringLiteral("English")));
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
        const QList<QVariant> first = *manager.getLanguages();
        manager.rescanLanguages();
        QCOMPARE(*manager.getLanguages(), first);

        // Offered under "German", but choosing it needs the product's own file.
        QCOMPARE(manager.changeLanguage(QStringLiteral("German")), -1);

        QDir(board.path(dir)).removeRecursively();
        manager.scanLanguages();
        QVERIFY(manager.getLanguages()->isEmpty());
    }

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

        manager.removeTranslator();
        QCOMPARE(allLanguages(), QStringLiteral("AllLanguages"));
    }

    void namesOutsideTheRuleBuildNoPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../../../tmp/evil";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("blank") << "New Language";
        QTest::newRow("dash") << "Deutsch-2";
        QTest::newRow("dot") << "German.v2";
        QTest::newRow("umlaut") << QString::fromUtf8("Fran\xc3\xa7"
                                                     "ais");
    }
    void namesOutsideTheRuleBuildNoPath()
    {
        QFETCH(QString, name);
        Board board;
        board.root().writeFile(QStringLiteral("/tmp/evil.qm"), qmFile(QStringLiteral("German")));
        LanguageManager manager(false);
        LogCapture::instance().clear();
        QCOMPARE(manager.changeLanguage(name), -1);
        QCOMPARE(LanguageManager::translationFile(name), QString());
        QVERIFY(LogCapture::instance().sync());
        const QStringList lines = LogCapture::instance().lines(QStringLiteral("LanguageManager"));
        QVERIFY(lines.filter(QStringLiteral("languageFile")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("refused")).isEmpty());
    }

    void missingDefaultFontIsReported()
    {
        Board board;
        RecordingMaintenanceGUI gui;
        LanguageManager manager(false);
        manager.setGUI(&gui);
        manager.loadDefaultFont();
        QCOMPARE(gui.messages(),
                 QStringList {QStringLiteral("ErrorMessages/UnableToLoadDefaultFont")});
    }
};

QTEST_MAIN(TstLanguageManager)
#include "tst_languagemanager.moc"
