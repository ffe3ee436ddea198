#include "DevicePictures.h"
#include "GuiTestSupport.h"
#include "VanuImage.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

enum Kind { Plain, Toggle, Picture };

struct Named
{
    const char *name;
    int source; // the bundle asked first
    bool fromImages;
    Kind kind;
};

// Every picture the device's code names, with the folder and bundle it is
// asked for in. Kept by hand: the folder cannot be read off the name.
// codeNamesOnlyListedPictures below fails when the code names one that is
// not here.
const Named kNamed[] = {
        // Status list of the HV source and the service menu's entries.
        {"battery.png", VanuImage::DeviceBundle, false, Plain},
        {"traffic_lights.png", VanuImage::PlatformBundle, false, Plain},
        {"dutycycle.png", VanuImage::PlatformBundle, false, Plain},
        {"hardwareoptions.png", VanuImage::PlatformBundle, false, Plain},
        {"config.png", VanuImage::DeviceBundle, false, Plain},
        // The HV unit's configuration bits: toggles.
        {"ld_off.png", VanuImage::DeviceBundle, false, Toggle},
        {"hb_off.png", VanuImage::DeviceBundle, false, Toggle},
        {"limit_pwm.png", VanuImage::DeviceBundle, false, Toggle},
        {"tand_calib.png", VanuImage::DeviceBundle, false, Toggle},
        // Tan-delta pages and the measuring modes' entries.
        {"startmodule.png", VanuImage::DeviceBundle, false, Plain},
        {"voltageU0.png", VanuImage::DeviceBundle, false, Plain},
        {"numlevels.png", VanuImage::DeviceBundle, false, Plain},
        {"numberofvalues.png", VanuImage::DeviceBundle, false, Plain},
        {"cabletype.png", VanuImage::DeviceBundle, false, Plain},
        {"levels.png", VanuImage::DeviceBundle, false, Plain},
        {"summary.png", VanuImage::DeviceBundle, false, Plain},
        {"table_or_curve.png", VanuImage::DeviceBundle, false, Plain},
        {"export.png", VanuImage::DeviceBundle, false, Plain},
        {"startmeasure.png", VanuImage::DeviceBundle, false, Plain},
        // Dialogs.
        {"HVon.png", VanuImage::PlatformBundle, true, Picture},
        {"USBMounting.png", VanuImage::PlatformBundle, true, Picture},
};

QImage sameFormat(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The names of PNG files in string literals of the device's sources (every
// folder of src/ but the platform's).
QSet<QString> namesInDeviceCode(QStringList *scanned)
{
    const QString root = QStringLiteral(CORVANE_SOURCE_DIR "/src");
    const QString platform = root + QStringLiteral("/ExtModules/");
    const QRegularExpression literal(QStringLiteral("\"([A-Za-z0-9_-]+\\.png)\""));
    QSet<QString> names;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(platform))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        scanned->append(path);
        const QString text = QString::fromUtf8(file.readAll());
        auto match = literal.globalMatch(text);
        while (match.hasNext())
            names.insert(match.next().captured(1));
    }
    return names;
}

} // namespace

class tst_DevicePictures : public QObject
{
    Q_OBJECT

private slots:
    void registration()
    {
        initDevicePictures();
        initDevicePictures(); // a second call changes nothing
        QVERIFY(QFile::exists(VanuImage::resourcePath(VanuImage::DeviceBundle, false) +
                              QStringLiteral("battery.png")));
        // The device's bundle has icons only.
        QVERIFY(!QFile::exists(QStringLiteral(":resources/images")));
    }

    void namedPictureResolves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("fromImages");
        QTest::addColumn<int>("kind");
        for (const Named &named : kNamed) {
            QTest::newRow(named.name) << QString::fromLatin1(named.name) << named.source
                                      << named.fromImages << int(named.kind);
        }
    }
    void namedPictureResolves()
    {
        QFETCH(QString, name);
        QFETCH(int, source);
        QFETCH(bool, fromImages);
        QFETCH(int, kind);
        initDevicePictures();
        const VanuImage image(name, source, fromImages);
        QVERIFY2(sameFormat(image) != sameFormat(VanuImage()), "placeholder shown");
        const bool inDevice = QFile::exists(VanuImage::resourcePath(0, fromImages) + name);
        const bool inPlatform = QFile::exists(VanuImage::resourcePath(1, fromImages) + name);
        // One picture per name: a second copy would hide the first.
        QVERIFY(inDevice != inPlatform);
        // Menu strips: 23 high, 46 wide for a plain entry, 92 for a toggle (a
        // list row cuts the square at the left edge, as high as the strip).
        if (kind == Plain)
            QCOMPARE(image.size(), QSize(46, 23));
        else if (kind == Toggle)
            QCOMPARE(image.size(), QSize(92, 23));
    }

    void codeNamesOnlyListedPictures()
    {
        QStringList scanned;
        const QSet<QString> names = namesInDeviceCode(&scanned);
        // The scan must have read the device's sources, else it proves nothing.
        QVERIFY(scanned.size() > 20);
        QVERIFY(names.contains(QStringLiteral("ld_off.png")));
        QSet<QString> listed;
        for (const Named &named : kNamed)
            listed.insert(QString::fromLatin1(named.name));
        for (const QString &name : names)
            QVERIFY2(listed.contains(name), qPrintable(name + " is named in src/ but not listed"));
    }

    // Every strip of the device's bundle is a menu strip, whether listed or not.
    void deviceStripSizes()
    {
        initDevicePictures();
        QDirIterator it(QStringLiteral(":resources/icons"), QDir::Files);
        int strips = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const QImage image(path, "PNG");
            ++strips;
            QVERIFY2(image.height() == 23 && (image.width() == 46 || image.width() == 92),
                     qPrintable(path));
            QVERIFY2(image.hasAlphaChannel() && qAlpha(image.pixel(0, 0)) == 0, qPrintable(path));
        }
        QVERIFY(strips > 0);
    }

    // The transfer dialog cuts the stick out of (0, 50, 255 x 155); the
    // mounting indicator shows the whole picture on a transparent dialog.
    void usbPictureHoldsTheStick()
    {
        const VanuImage picture(QStringLiteral("USBMounting.png"), VanuImage::PlatformBundle, true);
        const QRect stick(0, 50, 255, 155);
        QVERIFY(picture.rect().contains(stick));
        QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
        // The stick reaches both ends of the cut and fills most of it.
        const QImage cut = picture.copy(stick);
        int opaque = 0;
        for (int y = 0; y < cut.height(); ++y) {
            for (int x = 0; x < cut.width(); ++x)
                opaque += qAlpha(cut.pixel(x, y)) > 0 ? 1 : 0;
        }
        QVERIFY(opaque > cut.width() * cut.height() / 2);
        QVERIFY(qAlpha(cut.pixel(4, cut.height() / 2)) > 0);
        QVERIFY(qAlpha(cut.pixel(cut.width() - 4, cut.height() / 2)) > 0);
    }
};

CORVANE_GUI_TEST_MAIN(tst_DevicePictures)
#include "tst_devicepictures.moc"
