/*
 * Runs the translation loader against one good compiled catalogue, ten damaged variants of it, and
 * paths that are a pipe, a directory or absent. The damaged bytes go through both isUsable() and
 * load(), which have to refuse them with the same reason. The last test repeats a refusal through
 * LoggingCtrl on a device root, then swaps in the good file and expects the same object to
 * recover.
 */
#include "LoggingCtrl.h"
#include "TestDeviceRoot.h"
#include "TranslationDamages.h"
#include "TranslationLoader.h"

#include <QDir>
#include <QFile>
#include <QTranslator>
#include <QtTest>

#include <sys/stat.h>

// Every compiled translation the program loads goes through one loader; a
// damaged or hostile file is refused with its reason, and nothing it names
// is loaded.
class TstTranslationLoader : public QObject
{
    Q_OBJECT

    static QByteArray good()
    {
        // An unreadable file gives an empty array, so the data function checks for that before it
        // derives any damage.
        QFile file(QStringLiteral(LOG_TRANSLATION_QM));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void goodFileLoadsFromItsBytes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tqa45-English.qm"));
        QVERIFY(QFile::copy(QStringLiteral(LOG_TRANSLATION_QM), path));
        QString reason;
        std::unique_ptr<QTranslator> translator = TranslationLoader::load(path, &reason);
        QVERIFY2(translator, qPrintable(reason));
        // The file may go: the translator reads the bytes it was given.
        QVERIFY(QFile::remove(path));
        QCOMPARE(translator->translate("ConfigfileManager", "ConfigExported"),
                 QStringLiteral("Configuration exported to USB stick"));
    }

    void damagedFilesRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray bytes = good();
        QVERIFY(!bytes.isEmpty());
        // Matched by index with the list from TranslationDamages::make(): the first two damages
        // have to mention "further files", the last "larger than". A change of order there needs
        // the same change here.
        const QStringList reasons {
                QStringLiteral("further files"),       QStringLiteral("further files"),
                QStringLiteral("unknown block"),       QStringLiteral("unknown block"),
                QStringLiteral("past the end"),        QStringLiteral("cut off"),
                QStringLiteral("no messages"),         QStringLiteral("no translation file"),
                QStringLiteral("no translation file"), QStringLiteral("larger than")};
        const auto damages = TranslationDamages::make(bytes, QStringLiteral("tqa45-English"));
        // Guards reasons.at(i) below, as a new damage without a reason would index past the end.
        QCOMPARE(damages.size(), reasons.size());
        for (int i = 0; i < damages.size(); ++i) {
            QTest::newRow(qPrintable(damages.at(i).first)) << damages.at(i).second << reasons.at(i);
        }
    }
    void damagedFilesRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tqa45-English.qm"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
        // Closing flushes the bytes to disk before load() reads the path.
        file.close();

        QString why;
        QVERIFY(!TranslationLoader::isUsable(content, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        // Cleared so that the text left by isUsable() cannot satisfy the check on load().
        why.clear();
        QVERIFY(!TranslationLoader::load(path, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void onlyRegularFiles()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("tqa45-English.qm"));
        // Opening a pipe for reading normally blocks until a writer appears, so a loader that
        // simply opened it would hang the test here.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString why;
        // Refused at once: no writer is waited for.
        QVERIFY(!TranslationLoader::load(fifo, &why));
        QVERIFY2(why.contains(QStringLiteral("regular")), qPrintable(why));
        QVERIFY(!TranslationLoader::load(dir.path(), &why));
        QVERIFY(!TranslationLoader::load(dir.filePath(QStringLiteral("none.qm")), &why));
    }

    // The log's English texts load through the same loader.
    void logTranslationRefusesADependency()
    {
        TestDeviceRoot root;
        const QString name =
                QStringLiteral("/usr/local/qtopia/lib/fonts/languages/tqa45-English.qm");
        // The file is the good catalogue with a dependency block appended, so the refusal comes
        // from that block alone.
        QVERIFY(root.writeFile(
                name, good() + TranslationDamages::dependencies(QStringLiteral("tqa45-English"))));
        LoggingCtrl ctrl;
        QVERIFY(!ctrl.hasTranslations());
        QVERIFY(!ctrl.loadTranslator());
        QVERIFY(!ctrl.hasTranslations());
        // With no catalogue loaded the key comes back unchanged.
        QCOMPARE(ctrl.translate(QStringLiteral("ConfigfileManager"),
                                QStringLiteral("ConfigExported")),
                 QStringLiteral("ConfigExported"));
        // The same LoggingCtrl is used again: an earlier refusal must not block a later load.
        QVERIFY(root.writeFile(name, good()));
        QVERIFY(ctrl.loadTranslator());
        QCOMPARE(ctrl.translate(QStringLiteral("ConfigfileManager"),
                                QStringLiteral("ConfigExported")),
                 QStringLiteral("Configuration exported to USB stick"));
    }
};

QTEST_GUILESS_MAIN(TstTranslationLoader)
#include "tst_translationloader.moc"
