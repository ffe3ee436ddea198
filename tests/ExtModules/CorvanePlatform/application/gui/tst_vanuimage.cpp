#include "GuiTestSupport.h"
#include "GuiToolkit.h"
#include "LogCapture.h"
#include "MenuIcons.h"
#include "PictureCache.h"
#include "VanuImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kPlatform = QStringLiteral(":src/ExtModules/CorvanePlatform/application/resources/");

QImage platformFile(const QString &folderAndName)
{
    return QImage(kPlatform + folderAndName, "PNG");
}

// Pictures compared as they are drawn: the build keeps its pictures
// premultiplied (or opaque), a decoded file is not.
QImage sameFormat(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Q_INIT_RESOURCE may not be used inside a namespace.
static void registerDeviceBundle()
{
    Q_INIT_RESOURCE(device_bundle);
}
static void unregisterDeviceBundle()
{
    Q_CLEANUP_RESOURCE(device_bundle);
}

class tst_VanuImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The placeholder and a few pictures must differ, else the lookups
        // below could not tell them apart.
        QVERIFY(!platformFile("icons/noimage.png").isNull());
        QVERIFY(platformFile("icons/noimage.png") != platformFile("icons/pwd.png"));
        QVERIFY(platformFile("images/config.png") != platformFile("icons/pwd.png"));
    }

    void lookupOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("fromImages");
        QTest::addColumn<QString>("expectedFile");
        // The device's config.png is the platform's key icon (see fixtures).
        QTest::newRow("device icon") << "config.png" << 0 << false << "icons/pwd.png";
        QTest::newRow("platform image") << "config.png" << 1 << true << "images/config.png";
        QTest::newRow("device has no images") << "config.png" << 0 << true << "images/config.png";
        QTest::newRow("platform icon") << "pwd.png" << 1 << false << "icons/pwd.png";
        QTest::newRow("device first, platform second")
                << "pwd.png" << 0 << false << "icons/pwd.png";
        QTest::newRow("unknown source tries the device")
                << "config.png" << 7 << false << "icons/pwd.png";
        QTest::newRow("folder stays") << "waiting.png" << 1 << false << "icons/noimage.png";
    }
    void lookupOrder()
    {
        QFETCH(QString, name);
        QFETCH(int, source);
        QFETCH(bool, fromImages);
        QFETCH(QString, expectedFile);
        const VanuImage image(name, source, fromImages);
        QCOMPARE(sameFormat(image), sameFormat(platformFile(expectedFile)));
        QCOMPARE(image.fromImages(), fromImages);
    }

    void missingNamesGivePlaceholderAndOneWarningEach()
    {
        LogCapture::instance().clear();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sameFormat(VanuImage("no-such-picture.png", 1, true)),
                     sameFormat(platformFile("icons/noimage.png")));
            QCOMPARE(sameFormat(VanuImage(QString(), 0, false)),
                     sameFormat(platformFile("icons/noimage.png")));
        }
        QVERIFY(LogCapture::instance().sync());
        const QStringList lines = LogCapture::instance().lines("VanuImage");
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("3 WARN"));
        QVERIFY(lines.at(0).contains("no-such-picture.png"));
        QVERIFY(lines.at(1).contains("Empty picture name"));
    }

    // A picture is decoded once and shared: every later request gets the
    // same pixels as a fresh decode of the file, and a caller drawing on its
    // copy changes nobody else's. The bundle's pictures were decoded by the
    // build and are not decoded at all here (the device icon comes from the
    // tests' own bundle, which is decoded once).
    void picturesAreDecodedOnceAndShared_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("fromImages");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<bool>("readyByBuild");
        QTest::newRow("platform image")
                << "background.png" << 1 << true << "images/background.png" << true;
        QTest::newRow("platform icon") << "pwd.png" << 1 << false << "icons/pwd.png" << true;
        QTest::newRow("device icon") << "config.png" << 0 << false << "icons/pwd.png" << false;
        QTest::newRow("placeholder")
                << "no-such-picture.png" << 1 << false << "icons/noimage.png" << true;
    }
    void picturesAreDecodedOnceAndShared()
    {
        QFETCH(QString, name);
        QFETCH(int, source);
        QFETCH(bool, fromImages);
        QFETCH(QString, expectedFile);
        QFETCH(bool, readyByBuild);
        const QImage fresh = platformFile(expectedFile);
        const int before = PictureCache::decodeCount();
        VanuImage first(name, source, fromImages);
        const int afterFirst = PictureCache::decodeCount();
        const VanuImage second(name, source, fromImages);
        QCOMPARE(PictureCache::decodeCount(), afterFirst);
        if (readyByBuild)
            QCOMPARE(afterFirst, before);
        else
            QVERIFY(afterFirst - before <= 1);
        QCOMPARE(second, first);
        QCOMPARE(sameFormat(second), sameFormat(fresh));
        // Shared, not decoded again.
        QCOMPARE(second.cacheKey(), first.cacheKey());

        const QRgb before0 = second.pixel(0, 0);
        const QRgb drawn =
                before0 == qRgba(1, 2, 3, 255) ? qRgba(4, 5, 6, 255) : qRgba(1, 2, 3, 255);
        first.setPixel(0, 0, drawn);
        QCOMPARE(first.pixel(0, 0), drawn);
        QCOMPARE(second.pixel(0, 0), before0);
        QCOMPARE(VanuImage(name, source, fromImages).pixel(0, 0), before0);
        QCOMPARE(sameFormat(VanuImage(name, source, fromImages)), sameFormat(fresh));
    }

    // Every picture of the platform's bundle comes ready from the build,
    // pixel for pixel what decoding its file gives, without a decode, in a
    // form a pixmap takes as it is: the pixmap shares the build's pixels, so
    // a widget that holds it at construction has read none of them.
    void bundleComesDecodedByTheBuild()
    {
        const int before = PictureCache::decodeCount();
        int pictures = 0;
        for (const QString &folder : {QStringLiteral("icons/"), QStringLiteral("images/")}) {
            const QStringList names = QDir(kPlatform + folder).entryList(QDir::Files);
            for (const QString &name : names) {
                const QImage ready = PictureCache::png(kPlatform + folder + name);
                QVERIFY2(sameFormat(ready) == sameFormat(platformFile(folder + name)),
                         qPrintable(folder + name));
                QVERIFY2(ready.format() == QImage::Format_RGB32 ||
                                 ready.format() == QImage::Format_ARGB32_Premultiplied,
                         qPrintable(folder + name));
                QVERIFY2(VanuImage(ready).toPixmap().toImage().constBits() == ready.constBits(),
                         qPrintable(folder + name));
                ++pictures;
            }
        }
        QVERIFY(pictures >= 190);
        QCOMPARE(PictureCache::decodeCount(), before);
    }

    // Each path has its own entry (":x" and ":/x" are one file), and a
    // picture missing at first is found once its bundle is registered: a
    // miss is not remembered.
    void cacheKeepsPathsApartAndForgetsMisses()
    {
        const QString pwd = kPlatform + "icons/pwd.png";
        const QString noImage = kPlatform + "icons/noimage.png";
        QCOMPARE(sameFormat(PictureCache::png(pwd)), sameFormat(platformFile("icons/pwd.png")));
        QCOMPARE(sameFormat(PictureCache::png(noImage)),
                 sameFormat(platformFile("icons/noimage.png")));
        QCOMPARE(sameFormat(PictureCache::png(pwd)), sameFormat(platformFile("icons/pwd.png")));
        QVERIFY(PictureCache::png(pwd) != PictureCache::png(noImage));
        QCOMPARE(PictureCache::png(":/" + pwd.mid(1)).cacheKey(),
                 PictureCache::png(pwd).cacheKey());

        const QString deviceIcon = VanuImage::resourcePath(0, false) + "config.png";
        PictureCache::clear();
        unregisterDeviceBundle();
        QVERIFY(PictureCache::png(deviceIcon).isNull());
        // Without the device bundle (the platform has no such icon).
        QCOMPARE(sameFormat(VanuImage("config.png", 0, false)),
                 sameFormat(platformFile("icons/noimage.png")));
        registerDeviceBundle();
        QCOMPARE(sameFormat(PictureCache::png(deviceIcon)),
                 sameFormat(platformFile("icons/pwd.png")));
        QCOMPARE(sameFormat(VanuImage("config.png", 0, false)),
                 sameFormat(platformFile("icons/pwd.png")));
    }

    // A missing picture is looked for under its own name only: the image
    // reader, left to itself, would take a file named like it with an image
    // suffix added (and try every suffix first, which made each miss of a
    // widget's own bundle cost as much as a decode).
    void missingFileIsNotTakenFromASuffixedName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("meter.png"));
        QVERIFY(platformFile("icons/pwd.png").save(name + QStringLiteral(".png"), "PNG"));
        QVERIFY(PictureCache::png(name).isNull());
        QVERIFY(platformFile("icons/pwd.png").save(name, "PNG"));
        QCOMPARE(sameFormat(PictureCache::png(name)), sameFormat(platformFile("icons/pwd.png")));
    }

    void stripFrames()
    {
        const VanuImage strip("rampmax.png", 1, false);
        QCOMPARE(strip.size(), QSize(92, 23));
        for (int frame = 0; frame < 4; ++frame) {
            const VanuImage cut(strip, frame);
            QCOMPARE(cut.size(), QSize(23, 23));
            QVERIFY(cut.fromImages());
            QCOMPARE(sameFormat(cut), sameFormat(strip.copy(frame * 23, 0, 23, 23)));
        }
        // Frames of a plain strip differ: black and light-blue symbols.
        const VanuImage plain("pwd.png", 1, false);
        QVERIFY(VanuImage(plain, 0) != VanuImage(plain, 1));
        // A frame beyond the strip comes out empty (transparent).
        const VanuImage beyond(plain, 5);
        QCOMPARE(beyond.size(), QSize(23, 23));
        QCOMPARE(qAlpha(beyond.pixel(11, 11)), 0);
        // Pictures from an images folder are never cut.
        QCOMPARE(sameFormat(VanuImage(VanuImage("Yes.png", 1, true), 0)),
                 sameFormat(platformFile("icons/noimage.png")));
        QCOMPARE(sameFormat(VanuImage(VanuImage(), 1)),
                 sameFormat(platformFile("icons/noimage.png")));
    }

    void categoryPictures_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("file");
        QTest::newRow("fatal") << 1 << "images/Msg_Fatal.png";
        QTest::newRow("error") << 2 << "images/Msg_Error.png";
        QTest::newRow("warning") << 3 << "images/Msg_Warning.png";
        QTest::newRow("info") << 4 << "images/Msg_Info.png";
        QTest::newRow("message") << 5 << "images/Msg_Message.png";
        QTest::newRow("config") << 6 << "images/config.png";
        QTest::newRow("waiting") << 9 << "images/Msg_Waiting.png";
        QTest::newRow("question") << 10 << "images/Msg_Question.png";
        QTest::newRow("7") << 7 << "icons/noimage.png";
        QTest::newRow("0") << 0 << "icons/noimage.png";
    }
    void categoryPictures()
    {
        QFETCH(int, category);
        QFETCH(QString, file);
        QCOMPARE(sameFormat(categoryIcon(category)), sameFormat(platformFile(file)));
    }

    void resourcePathServesStyleSheets()
    {
        QCOMPARE(VanuImage::resourcePath(1, true), kPlatform + "images/");
        QCOMPARE(VanuImage::resourcePath(0, false), QStringLiteral(":resources/icons/"));
        QCOMPARE(VanuImage::resourcePath(3, true), QStringLiteral(":images/"));
        // The list's style sheet puts a "/" after the path.
        QVERIFY(QFile::exists(VanuImage::resourcePath(1, true) + "/ScrollbarUp.png"));
        QVERIFY(!QImage(VanuImage::resourcePath(1, true) + "/ScrollbarDown.png").isNull());
    }

    // The frame's menu tables load their icons through the toolkit.
    void menuIconLoader()
    {
        QCOMPARE(sameFormat(MenuIcons::load("pwd.png")), sameFormat(platformFile("icons/pwd.png")));
        QCOMPARE(sameFormat(MenuIcons::load("nothing-like-it.png")),
                 sameFormat(platformFile("icons/noimage.png")));
        // The frame's own loader, in use until the widget set installs its
        // one, reads the same bundle.
        MenuIcons::setLoader(nullptr);
        const QImage builtIn = MenuIcons::load("system.png");
        const QImage builtInMissing = MenuIcons::load("nothing-like-it.png");
        GuiToolkit::init();
        QCOMPARE(sameFormat(builtIn), sameFormat(platformFile("icons/system.png")));
        QCOMPARE(sameFormat(builtInMissing), sameFormat(platformFile("icons/noimage.png")));
    }

    // Menu strips are 23 high and 46 or 92 wide; jog-dial art is 173 x 173
    // with a transparent outside.
    void bundleSizes()
    {
        const QStringList icons = QDir(kPlatform + "icons").entryList(QDir::Files);
        QVERIFY(icons.size() >= 100);
        for (const QString &name : icons) {
            const QImage image = platformFile("icons/" + name);
            QVERIFY2(image.height() == 23 && (image.width() == 46 || image.width() == 92),
                     qPrintable(name));
        }
        const QStringList dial = {"ListChanger.png",
                                  "ListChangerBar.png",
                                  "ValueChanger.png",
                                  "ValueChangerBar.png",
                                  "InactivePhase.png",
                                  "InactiveHelp.png",
                                  "InactiveQuick.png",
                                  "InactivePlain.png",
                                  "InactiveError.png",
                                  "Jogdial_bright_12.png",
                                  "Jogdial_bright_plain.png",
                                  "Jogdial_dark_gekippt_6.png",
                                  "Jogdial_dark_gekippt_8.png",
                                  "Jogdial_dark_gekippt_12.png"};
        for (const QString &name : dial) {
            const QImage image = platformFile("images/" + name);
            QVERIFY2(image.size() == QSize(173, 173) && image.hasAlphaChannel(), qPrintable(name));
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        }
        const QList<QPair<QString, QSize>> sized = {{"phaseSelect.png", {40, 26}},
                                                    {"Phase_Active.png", {64, 16}},
                                                    {"Phase_Free.png", {64, 16}},
                                                    {"Phase_Grounded.png", {64, 16}},
                                                    {"Phase_Inactive.png", {64, 16}},
                                                    {"HV_Alert.png", {78, 69}},
                                                    {"GroundSymbol.png", {42, 42}},
                                                    {"Voltage.png", {53, 10}},
                                                    {"Powerbar.png", {59, 10}},
                                                    {"Yes.png", {15, 15}},
                                                    {"No.png", {15, 15}},
                                                    {"ScrollbarUp.png", {14, 20}}};
        for (const auto &entry : sized)
            QVERIFY2(platformFile("images/" + entry.first).size() == entry.second,
                     qPrintable(entry.first));
    }

    // Every picture the widget set and its neighbours name by file.
    void bundleHoldsNamedPictures_data()
    {
        QTest::addColumn<QString>("file");
        const char *images[] = {
                "Calendar1.png",     "Msg_Error.png",    "Msg_Fatal.png",   "Msg_Info.png",
                "Msg_Message.png",   "Msg_Question.png", "Msg_Waiting.png", "Msg_Warning.png",
                "abort.png",         "back.png",         "next.png",        "return.png",
                "subfolder.png",     "waiting.png",      "world.png",       "package.png",
                "ScrollbarDown.png", "history.png",      "background.png"};
        for (const char *name : images)
            QTest::newRow(name) << QStringLiteral("images/") + name;
        // The clock shows the leaf of the day of the month.
        for (int day = 2; day <= 31; ++day) {
            const QString name = QStringLiteral("Calendar%1.png").arg(day);
            QTest::newRow(qPrintable(name)) << QStringLiteral("images/") + name;
        }
        const char *icons[] = {
                "currentnom.png",     "timerend.png",    "capacity.png",        "resistor.png",
                "voltage_target.png", "voltage_nom.png", "trace.png",           "voltage_rms.png",
                "voltage_peak.png",   "currentrms.png",  "currentleak.png",     "voltageU0.png",
                "voltageAct.png",     "numlevels.png",   "numberofvalues.png",  "delta.png",
                "voltage_ref.png",    "burn.png",        "hardwareoptions.png", "return.png",
                "voltage.png",        "frequency.png",   "testtime.png",        "voltage_entry.png",
                "dutycycle.png",      "currentmax.png",  "power.png",           "voltageslope.png"};
        for (const char *name : icons)
            QTest::newRow(name) << QStringLiteral("icons/") + name;
    }
    void bundleHoldsNamedPictures()
    {
        QFETCH(QString, file);
        QVERIFY(QFile::exists(kPlatform + file));
    }
};

CORVANE_GUI_TEST_MAIN(tst_VanuImage)
#include "tst_vanuimage.moc"
