/*
 * Runs two tables against the check of an image and the checksum file beside it: one for the name
 * derived for that file, one for the verdict on the pair. Each row of the second table builds its
 * files in a fresh temporary folder, so no row sees what another left. A row gives either the size
 * and checksum to hand back or a piece of the error text.
 */
#include "HVImageCheck.h"

#include <QTemporaryDir>
#include <QtTest>

class TestHVImageCheck : public QObject
{
    Q_OBJECT

private slots:
    void checksumFileName_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("crc");
        QTest::newRow("ldr") << "/usb/updates/vlfwavapp.ldr"
                             << "/usb/updates/vlfwavapp.crc";
        // Only the part after the last dot is replaced, so the "b" of "a.b.ldr" stays in the name.
        QTest::newRow("two dots") << "/usb/a.b.ldr"
                                  << "/usb/a.b.crc";
        // The last dot of the whole path lies in the folder name. Cutting there would give
        // "/usb/v1.crc", so the suffix is looked for in the file name alone and added when there
        // is none.
        QTest::newRow("dot in folder only") << "/usb/v1.2/image"
                                            << "/usb/v1.2/image.crc";
    }
    void checksumFileName()
    {
        QFETCH(QString, image);
        QFETCH(QString, crc);
        QCOMPARE(HVImageCheck::checksumFileOf(image), crc);
    }

    // image: content of x.ldr (null: missing, "->": a link to a good image);
    // crc: content of x.crc (null: missing, "->": a link to a good one).
    void imageAndChecksum_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QByteArray>("crc");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("checksum");
        QTest::addColumn<QString>("error");
        const QByteArray img(1500, 'i');
        QTest::newRow("good") << img << QByteArray("1A2B3C4D\n") << true << 0x1A2B3C4Du
                              << QString();
        QTest::newRow("lower case, CRLF")
                << img << QByteArray("00c0ffee\r\n") << true << 0xC0FFEEu << QString();
        QTest::newRow("no image") << QByteArray() << QByteArray("1A\n") << false << 0u
                                  << "x.ldr is missing";
        // QByteArray("") is empty but not null, so the file is created with 0 bytes, while
        // QByteArray() in the row before creates no file at all.
        QTest::newRow("empty image") << QByteArray("") << QByteArray("1A\n") << false << 0u
                                     << "unusable size of 0 bytes";
        QTest::newRow("image link") << QByteArray("->") << QByteArray("1A\n") << false << 0u
                                    << "x.ldr is a symbolic link";
        QTest::newRow("no crc") << img << QByteArray() << false << 0u << "x.crc is missing";
        QTest::newRow("crc link") << img << QByteArray("->") << false << 0u
                                  << "x.crc is a symbolic link";
        QTest::newRow("empty crc") << img << QByteArray("") << false << 0u << "holds no checksum";
        QTest::newRow("non-hex") << img << QByteArray("1A2G\n") << false << 0u
                                 << "holds no checksum";
        QTest::newRow("prefix") << img << QByteArray("0x1A2B\n") << false << 0u
                                << "holds no checksum";
        QTest::newRow("extra junk") << img << QByteArray("1A2B3C4D\nsecond line\n") << false << 0u
                                    << "holds no checksum";
        // 0x11A2B3C4D needs 33 bits. Cut to 32 bits it would become 1A2B3C4D, the checksum of the
        // good row, so the digit count has to be refused and not truncated.
        QTest::newRow("nine digits")
                << img << QByteArray("11A2B3C4D\n") << false << 0u << "holds no checksum";
    }
    void imageAndChecksum()
    {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, crc);
        QFETCH(bool, ok);
        QFETCH(uint, checksum);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto put = [&dir](const QString &name, const QByteArray &content, const QByteArray &good) {
            const QString path = dir.filePath(name);
            if (content.isNull())
                return;
            // The target of the link holds acceptable content, so the link itself is the only
            // reason left for a refusal.
            if (content == "->") {
                QFile real(dir.filePath(QStringLiteral("real-") + name));
                QVERIFY(real.open(QIODevice::WriteOnly));
                real.write(good);
                real.close();
                QVERIFY(QFile::link(real.fileName(), path));
                return;
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
        };
        put(QStringLiteral("x.ldr"), image, QByteArray(100, 'i'));
        put(QStringLiteral("x.crc"), crc, QByteArray("1A\n"));
        const HVImageCheck result = HVImageCheck::check(dir.filePath(QStringLiteral("x.ldr")));
        QCOMPARE(result.ok, ok);
        // Refused rows expect 0 here even where the checksum file is readable, as with "1A" beside
        // a missing image.
        QCOMPARE(result.checksum, quint32(checksum));
        if (ok) {
            QCOMPARE(result.size, quint32(image.size()));
            QVERIFY(result.error.isEmpty());
        } else {
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
        }
    }
};

QTEST_GUILESS_MAIN(TestHVImageCheck)
#include "tst_hvimagecheck.moc"
