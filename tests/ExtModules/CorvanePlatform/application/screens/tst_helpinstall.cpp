// The device's programs as the build installs them: the program and the
// program that draws the help's drawings side by side, and a help page
// drawn by the installed one. Installs into a temporary folder (no root).

#include "GuiTestSupport.h"
#include "PictureDrawer.h"
#include "ScreensTestSupport.h"
#include "TestDeviceRoot.h"
#include "VanuHelpBrowser.h"
#include "WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>

using namespace ScreensTest;

// The single slot runs in two halves that share one install: first the drawer works, then it is
// deleted from the same folder and must be missed.
class tst_HelpInstall : public QObject
{
    Q_OBJECT

private slots:
    void helpDrawnFromTheInstallFolder()
    {
        QTemporaryDir prefix;
        QProcess install;
        // Errors the install prints end up in the same stream, so the failure message below shows
        // them too.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CORVANE_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix.path()});
        // Five minutes, because QProcess would otherwise stop waiting after 30 seconds.
        QVERIFY(install.waitForFinished(300000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());

        const QString bin = prefix.filePath(QStringLiteral("bin"));
        for (const char *name : {"corvane-vlf", "corvane-picturedraw"})
            QVERIFY2(QFileInfo(bin + QLatin1Char('/') + QLatin1String(name)).isExecutable(), name);
        // The installed program finds its drawer beside it.
        const QString drawer = PictureDrawer::programFor(bin);
        QCOMPARE(drawer, bin + QStringLiteral("/corvane-picturedraw"));

        TestDeviceRoot root;
        QTemporaryDir work;
        // The current folder belongs to the whole process, so it is kept here and put back before
        // the last checks.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        QVERIFY(QDir().mkpath(QStringLiteral("help")));
        // The relative path lands in the work folder only because the current folder was changed
        // first.
        QVERIFY(writeFile(QStringLiteral("help/pic.svg"), outsideSvg(QString())));
        QVERIFY(writeFile(QStringLiteral("help/help.xml"),
                          "<help><page id=\"home\"><p>picture</p><img src=\"pic.svg\"/>"
                          "</page></help>"));
        Model model;
        model.model.setCurrentLanguage(QStringLiteral("English"));
        // Draws the home page with the given program and returns its picture. A page that cannot
        // be set or a drawing still pending after the wait leaves a null image, which the size
        // check then rejects.
        const auto drawn = [](const QString &program) {
            PictureDrawer::setProgram(program);
            VanuHelpBrowser browser(nullptr);
            browser.resize(400, 200);
            browser.show();
            QImage image;
            if (browser.setPage(QStringLiteral("home")) &&
                WAIT_FOR(browser.drawingsPending() == 0, 30000)) {
                image = qvariant_cast<QPixmap>(browser.textBrowser()->document()->resource(
                                                       QTextDocument::ImageResource,
                                                       QUrl(QStringLiteral("pic.svg"))))
                                .toImage();
            }
            // Clears the choice of program so that it does not outlast this call.
            PictureDrawer::setProgram(QString());
            return image;
        };
        const QImage picture = drawn(drawer);
        QCOMPARE(picture.size(), QSize(16, 12));
        // The middle of the 16 x 12 picture.
        QCOMPARE(picture.pixelColor(8, 6), QColor(Qt::blue));

        // Without its drawer an installed program draws nothing: it never
        // takes the build machine's.
        QVERIFY(QFile::remove(drawer));
        // The path is worked out from the folder alone: the same name comes back although the file
        // is gone.
        QCOMPARE(PictureDrawer::programFor(bin), drawer);
        PictureDrawer::setProgram(PictureDrawer::programFor(bin));
        PictureDrawer alone;
        // The spy has to listen before draw() is called, or an early answer would be missed.
        QSignalSpy answers(&alone, &PictureDrawer::drawn);
        const QByteArray svg = outsideSvg(QString());
        alone.draw(QStringLiteral("pic"), svg,
                   OutsidePicture::readHeader(svg, OutsidePicture::kHelp, nullptr));
        // The result is kept instead of checked at once, because a failing QVERIFY returns
        // immediately and would skip the two resets that follow.
        const bool answered = WAIT_FOR(answers.count() == 1, 30000);
        PictureDrawer::setProgram(QString());
        QDir::setCurrent(previous);
        QVERIFY(answered);
        // A failure still arrives through drawn: a null image as the second argument and the
        // reason as text in the third.
        QVERIFY(qvariant_cast<QImage>(answers.at(0).at(1)).isNull());
        QVERIFY2(answers.at(0).at(2).toString().contains(QStringLiteral("did not start")),
                 qPrintable(answers.at(0).at(2).toString()));
    }
};

CORVANE_GUI_TEST_MAIN(tst_HelpInstall)
#include "tst_helpinstall.moc"
