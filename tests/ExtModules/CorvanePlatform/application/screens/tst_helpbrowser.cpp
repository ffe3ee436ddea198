#include "DrawingProcesses.h"
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "PictureDrawer.h"
#include "ScreensTestSupport.h"
#include "TestDeviceRoot.h"
#include "ThreadTurns.h"
#include "VanuHelpBrowser.h"
#include "WaitFor.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

using namespace ScreensTest;

namespace {

// The drawing program for as long as it lives; empty: the real one.
struct DrawerStandIn
{
    explicit DrawerStandIn(const QString &program) { PictureDrawer::setProgram(program); }
    ~DrawerStandIn() { PictureDrawer::setProgram(QString()); }
};

QByteArray helpFile()
{
    QByteArray pages = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<help>\n"
                       "<page id=\"home\"><title lang=\"en\">Help</title>"
                       "<p><text lang=\"en\">Welcome</text><text lang=\"de\">Willkommen</text></p>"
                       "<p><a href=\"p1\">one</a> <a href=\"http://example.invalid/\">web</a> "
                       "<a href=\"home\">again</a></p>"
                       "<p><img src=\"/etc/passwd\"/><img src=\"../outside.png\"/>"
                       "<img src=\"pic.png\"/></p></page>\n";
    for (int i = 1; i <= 8; ++i) {
        pages += QStringLiteral("<page id=\"p%1\"><p>page %1</p><p><a href=\"back\">back</a> "
                                "<a href=\"next\">next</a></p></page>\n")
                         .arg(i)
                         .toUtf8();
    }
    QByteArray many;
    for (int i = 0; i < 60; ++i)
        many += "<p>line " + QByteArray::number(i) + "</p>";
    pages += "<page id=\"nolinks\">" + many + "</page>\n";
    pages += "<page id=\"links\"><p><a href=\"p1\">first</a></p>" + many +
             "<p><a href=\"p2\">far</a></p>" + many + "</page>\n";
    return pages + "</help>\n";
}

// A device root, a working directory with help/help.xml, a data model in
// the language given and a browser of 400 x 200.
struct Fixture
{
    explicit Fixture(const QString &language = QStringLiteral("English"))
    {
        previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        model.model.setCurrentLanguage(language);
        QDir().mkpath(work.filePath(QStringLiteral("help")));
        writeFile(file(), helpFile());
        writeFile(work.filePath(QStringLiteral("help/pic.png")), pngData(Qt::blue));
        browser = std::make_unique<VanuHelpBrowser>(nullptr);
        // Drawings are drawn or ended by their own cost, not by a busy
        // machine starting the drawing program; a stalling stand-in asks
        // the device's own start-up budget.
        browser->drawer()->setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        browser->resize(400, 200);
        browser->show();
    }
    ~Fixture()
    {
        browser.reset();
        QDir::setCurrent(previous);
    }
    QString file() const { return QStringLiteral("help/help.xml"); }
    QString text() const { return browser->textBrowser()->toPlainText(); }
    QScrollBar *bar() const { return browser->textBrowser()->verticalScrollBar(); }

    TestDeviceRoot root;
    QTemporaryDir work;
    QString previous;
    Model model;
    std::unique_ptr<VanuHelpBrowser> browser;
};

} // namespace

class tst_HelpBrowser : public QObject
{
    Q_OBJECT

private slots:
    void showsPagesInLanguage()
    {
        Fixture f(QStringLiteral("German"));
        QVERIFY(f.browser->setPage(QStringLiteral("home")));
        QVERIFY(f.text().contains(QStringLiteral("Willkommen")));
        QVERIFY(!f.text().contains(QStringLiteral("Welcome")));
        QVERIFY(!f.text().contains(QStringLiteral("Help"))); // the title is not shown
        QCOMPARE(f.browser->textBrowser()->documentTitle(), QStringLiteral("Help"));

        f.browser->setPage(QStringLiteral("p1"));
        f.model.model.setCurrentLanguage(QStringLiteral("English"));
        f.browser->languageChanged();
        QVERIFY(f.text().contains(QStringLiteral("page 1")));
        QCOMPARE(f.browser->history(), (QStringList {"home", "p1"}));
        QVERIFY(f.browser->goBack());
        QVERIFY(f.text().contains(QStringLiteral("Welcome")));
    }

    void cachedUntilLanguageChange()
    {
        Fixture f;
        QVERIFY(f.browser->setPage(QStringLiteral("home")));
        QVERIFY(QFile::remove(f.file()));
        QVERIFY(f.browser->setPage(QStringLiteral("p2"))); // from the cache
        f.browser->languageChanged();                      // reads the file again: gone
        QVERIFY(!f.browser->isCached());
        QVERIFY2(f.text().startsWith(QStringLiteral("No help file: none of ")) &&
                         f.text().contains(QStringLiteral("/USB/help/help.xml")),
                 qPrintable(f.text()));
    }

    void history()
    {
        Fixture f;
        VanuHelpBrowser &b = *f.browser;
        QVERIFY(!b.goBack());
        QVERIFY(!b.goForward());
        b.setPage(QStringLiteral("home"));
        b.setPage(QStringLiteral("home"));
        QCOMPARE(b.history(), QStringList {"home"});
        for (int i = 1; i <= 8; ++i)
            b.setPage(QStringLiteral("p%1").arg(i));
        QCOMPARE(b.history(), (QStringList {"p3", "p4", "p5", "p6", "p7", "p8"}));
        QCOMPARE(b.historyPosition(), 5);
        for (int i = 0; i < 5; ++i)
            QVERIFY(b.goBack());
        QVERIFY(!b.goBack());
        QCOMPARE(b.historyPosition(), 0);
        QVERIFY(f.text().contains(QStringLiteral("page 3")));
        QVERIFY(b.goForward());
        QVERIFY(b.goForward());
        // A new page from here drops the forward entries.
        b.setPage(QStringLiteral("p1"));
        QCOMPARE(b.history(), (QStringList {"p3", "p4", "p5", "p1"}));
        QVERIFY(!b.canGoForward());
        QVERIFY(!b.goForward());
    }

    void missingPage()
    {
        Fixture f;
        f.browser->setPage(QStringLiteral("home"));
        const QString expected =
                QStringLiteral("Page nope not found in File ") + QStringLiteral("help/help.xml");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
        QVERIFY(!f.browser->setPage(QStringLiteral("nope")));
        QCOMPARE(f.text(), expected);
        QCOMPARE(f.browser->history(), (QStringList {"home", "nope"}));
        QVERIFY(f.browser->goBack());
        QVERIFY(f.text().contains(QStringLiteral("Welcome")));
    }

    void noFileAnywhere()
    {
        Fixture f;
        QVERIFY(QFile::remove(f.file()));
        QVERIFY(!f.browser->setPage(QStringLiteral("home")));
        QVERIFY2(f.text().startsWith(QStringLiteral("No help file: none of ")) &&
                         f.text().contains(QStringLiteral("/USB/help/help.xml")),
                 qPrintable(f.text()));
        // Tried again on the next call.
        QVERIFY(writeFile(f.file(), helpFile()));
        QVERIFY(f.browser->setPage(QStringLiteral("home")));

        // A broken file: named with line and column, nothing cached.
        QVERIFY(writeFile(f.file(), "<help><page id=\"home\">"));
        f.browser->languageChanged();
        QVERIFY(!f.browser->setPage(QStringLiteral("home")));
        QVERIFY(f.text().startsWith(QStringLiteral("help/help.xml (Line: 1, Column: ")));
        QVERIFY(!f.browser->isCached());
    }

    void linksStayInside()
    {
        Fixture f;
        LogCapture::instance().clear();
        QVERIFY(f.browser->setPage(QStringLiteral("home")));
        // Refused pictures are logged; the one beside the file is loaded.
        QVERIFY(LogCapture::instance().contains(QStringLiteral("\"/etc/passwd\" refused")));
        QVERIFY(LogCapture::instance().contains(QStringLiteral("\"../outside.png\" refused")));
        QVERIFY(!LogCapture::instance().contains(QStringLiteral("\"pic.png\" refused")));

        QTextBrowser *text = f.browser->textBrowser();
        emit text->anchorClicked(QUrl(QStringLiteral("http://example.invalid/")));
        QVERIFY(LogCapture::instance().contains(QStringLiteral("not followed")));
        QCOMPARE(f.browser->history(), QStringList {"home"});
        emit text->anchorClicked(QUrl(QStringLiteral("p1")));
        emit text->anchorClicked(QUrl(QStringLiteral("home")));
        QCOMPARE(f.browser->history(), (QStringList {"home", "p1", "home"}));
        emit text->anchorClicked(QUrl(QStringLiteral("back")));
        QVERIFY(f.text().contains(QStringLiteral("page 1")));
        emit text->anchorClicked(QUrl(QStringLiteral("next")));
        QVERIFY(f.text().contains(QStringLiteral("Welcome")));
    }

    // The text engine falls back to reading a local file itself when the
    // browser declines one: no resource outside the help folder may reach
    // the document, and a FIFO inside it is never opened.
    void documentReadsOnlyTheHelpFolder()
    {
        Fixture f;
        QTemporaryDir outside;
        const QString board = outside.filePath(QStringLiteral("board.png"));
        QVERIFY(writeFile(board, pngData(Qt::red)));
        const QString fifo = f.work.filePath(QStringLiteral("help/fifo.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(writeFile(
                f.file(),
                "<help><page id=\"home\"><p>pictures</p><img src=\"" + board.toUtf8() +
                        "\"/><img src=\"file://" + board.toUtf8() +
                        "\"/><img src=\"fifo.png\"/><img src=\"pic.png\"/></page></help>"));
        QVERIFY(f.browser->setPage(QStringLiteral("home")));
        // A refused picture shows as a blank pixel; the one beside the file
        // has its 8 x 8 pixels.
        QTextDocument *document = f.browser->textBrowser()->document();
        const auto picture = [document](const QString &name) {
            return qvariant_cast<QImage>(
                    document->resource(QTextDocument::ImageResource, QUrl(name)));
        };
        for (const QString &name :
             {board, QStringLiteral("file://") + board, QStringLiteral("fifo.png")})
            QCOMPARE(picture(name).size(), QSize(1, 1));
        QCOMPARE(picture(QStringLiteral("pic.png")).size(), QSize(8, 8));
    }

    // Pictures cost what they decode to, not what their files hold: a page
    // with many small files of large pictures is shown within its pixel and
    // picture bounds, each picture beyond them a blank pixel.
    void picturesWithinThePageBudget_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("shown");
        QTest::newRow("one picture of the largest side") << 1 << HelpFile::kMaxImageSide << 1;
        QTest::newRow("5 pictures of 2048 x 2048") << 5 << 2048 << 1;
        QTest::newRow("200 pictures of 2048 x 2048") << 200 << 2048 << 1;
        QTest::newRow("60 pictures of 256 x 256") << 60 << 256 << 60;
        QTest::newRow("500 small pictures") << 500 << 8 << HelpFile::kMaxPicturesPerPage;
    }
    void picturesWithinThePageBudget()
    {
        QFETCH(int, count);
        QFETCH(int, side);
        QFETCH(int, shown);
        Fixture f;
        // One file, copied under many names: each name is a picture of its own.
        QImage white(side, side, QImage::Format_RGB32);
        white.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && white.save(&buffer, "PNG"));
        QVERIFY(png.size() < 20 * 1024);
        QByteArray page = "<help><page id=\"home\"><p>pictures</p><p>";
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("p%1.png").arg(i);
            QVERIFY(writeFile(f.work.filePath(QStringLiteral("help/") + names.last()), png));
            page += "<img src=\"" + names.last().toUtf8() + "\"/>";
        }
        QVERIFY(writeFile(f.file(), page + "</p></page></help>"));

        // What the page may cost is bounded by its pixels and pictures,
        // asserted below; its time is bench_screens's.
        QVERIFY(f.browser->setPage(QStringLiteral("home")));
        QTextDocument *document = f.browser->textBrowser()->document();
        document->documentLayout()->documentSize();
        f.browser->textBrowser()->viewport()->grab();

        qint64 pixels = 0;
        int decoded = 0;
        for (const QString &name : qAsConst(names)) {
            const QImage image = qvariant_cast<QImage>(
                    document->resource(QTextDocument::ImageResource, QUrl(name)));
            pixels += qint64(image.width()) * image.height();
            if (image.size() == QSize(side, side) && side > 1)
                ++decoded;
        }
        QCOMPARE(decoded, shown);
        QVERIFY(pixels <= HelpFile::kMaxPixelsPerPage + count);
    }

    // Help brought by a stick, in the ways that hung the help or read the
    // board: each opens or is refused within 100 MB, and nothing outside the
    // help folder is opened. A drawing is drawn off the screen's thread: the
    // page shows at once with a placeholder of the picture's size, the screen
    // keeps turning while it is drawn, and one that takes too long to draw,
    // or that the drawing process refuses, stays a placeholder with the
    // reason. A plain SVG is still shown. A drawing program that misbehaves
    // (stalls, crashes, starts processes of its own) costs the page its
    // drawing and nothing else; once the help is closed no process it
    // started is left.
    void hostileHelp_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("pageShown");
        QTest::addColumn<QSize>("picture");    // of "pic", when the page is shown
        QTest::addColumn<QString>("notDrawn"); // why a drawing stays a placeholder (a pattern)
        QTest::addColumn<QString>("drawer");   // a misbehaving drawing program; empty: the real one
        QTest::newRow("compressed SVG bomb named .png")
                << "bomb" << true << QSize(1, 1) << "" << QString();
        QTest::newRow("SVG picture of a board file") << "board file" << true << QSize(16, 12)
                                                     << "SVG with a picture element" << QString();
        QTest::newRow("SVG picture of a FIFO")
                << "fifo" << true << QSize(16, 12) << "SVG with a picture element" << QString();
        QTest::newRow("SVG style sheet of a board file")
                << "style sheet" << true << QSize(16, 12) << "SVG with a processing instruction"
                << QString();
        QTest::newRow("linked help file") << "linked" << false << QSize() << "" << QString();
        QTest::newRow("plain SVG") << "plain" << true << QSize(16, 12) << "" << QString();
        QTest::newRow("SVG of one costly path")
                << "costly path" << true << QSize(2048, 2048)
                << "of processor time|memory bound of 100 MB" << QString();
        QTest::newRow("SVG of an 880 kB path")
                << "huge path" << true << QSize(2048, 2048)
                << "of processor time|memory bound of 100 MB" << QString();
        QTest::newRow("SVG of 800 kB of text")
                << "long text" << true << QSize(2048, 2048)
                << "of processor time|memory bound of 100 MB" << QString();
        const QString late =
                QStringLiteral("did not start within %1 ms").arg(PictureDrawer::kStartMilliseconds);
        QTest::newRow("drawer stalls")
                << "plain" << true << QSize(16, 12) << late << QStringLiteral("stalls");
        QTest::newRow("drawer forks and stalls")
                << "plain" << true << QSize(16, 12) << late << QStringLiteral("forks");
        QTest::newRow("drawer forks and ends")
                << "plain" << true << QSize(16, 12) << "ended without a picture \\(code 0\\)"
                << QStringLiteral("forks and ends");
        QTest::newRow("drawer crashes")
                << "plain" << true << QSize(16, 12) << "the drawing program crashed \\(signal 11\\)"
                << QStringLiteral("crashes");
        QTest::newRow("drawer forks while drawing")
                << "plain" << true << QSize(16, 12)
                << QStringLiteral("stopped drawing \\(neither ran nor wrote for %1 ms\\)")
                           .arg(PictureDrawer::kStallMilliseconds)
                << QStringLiteral("forks when asked");
    }
    void hostileHelp()
    {
        QFETCH(QString, kind);
        QFETCH(bool, pageShown);
        QFETCH(QSize, picture);
        QFETCH(QString, notDrawn);
        QFETCH(QString, drawer);
        QTemporaryDir fakes;
        const DrawerStandIn standIn(
                drawer.isEmpty() ? QString() : DrawingProcesses::fakeDrawer(fakes.path(), drawer));
        QVERIFY(drawer.isEmpty() || !PictureDrawer::program().isEmpty());
        Fixture f;
        if (!drawer.isEmpty())
            f.browser->drawer()->setStartMilliseconds(PictureDrawer::kStartMilliseconds);
        QTemporaryDir outside;
        const QString board = outside.filePath(QStringLiteral("board.png"));
        QVERIFY(writeFile(board, pngData(Qt::red)));
        const QString fifo = outside.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString css = outside.filePath(QStringLiteral("style.css"));
        QVERIFY(writeFile(css, "rect { fill: red; }"));
        const QString help = outside.filePath(QStringLiteral("help.xml"));
        QVERIFY(writeFile(help, helpFile()));

        const QByteArray svg = outsideSvg(kind, board, fifo, css);
        QVERIFY(!svg.isEmpty() && svg.size() < HelpFile::kMaxResourceSize);
        QVERIFY(writeFile(f.work.filePath(QStringLiteral("help/pic.png")), svg));
        QVERIFY(writeFile(f.file(), "<help><page id=\"home\"><p>picture</p><img src=\"pic.png\"/>"
                                    "</page></help>"));
        if (kind == QLatin1String("linked")) {
            QVERIFY(QFile::remove(f.file()));
            QVERIFY(QFile::link(help, f.file()));
        }
        OpenWatch watch;
        for (const QString &path : {board, fifo, css, help})
            QVERIFY(watch.watch(path));
        const FifoReleaser releaser(fifo);
        LogCapture::instance().clear();

        QVERIFY(resetPeak());
        const qint64 before = peakKb();
        QCOMPARE(f.browser->setPage(QStringLiteral("home")), pageShown);
        QTextDocument *document = f.browser->textBrowser()->document();
        document->documentLayout()->documentSize();
        f.browser->textBrowser()->viewport()->grab();
        // While a drawing is made the screen's thread turns: none of its turns
        // holds it as long as the drawings given up took (its own time: what
        // a busy host keeps it from a processor is the host's).
        QSet<qint64> drawers; // the drawing processes seen, each the leader of its session
        ThreadTurns turns;
        const bool settled = WaitFor::until(
                "the page's drawings made or given up",
                [&] {
                    turns.turn();
                    if (const qint64 pid = f.browser->drawer()->processId())
                        drawers.insert(pid);
                    return f.browser->drawingsPending() == 0;
                },
                60000);
        f.browser->textBrowser()->viewport()->grab();
        const qint64 grown = peakKb() - before;
        qInfo("%s: %lld kB, %s", qPrintable(kind), grown, qPrintable(turns.text()));
        QVERIFY(settled);
        QVERIFY2(turns.longestOwnMs() < PictureDrawer::kStallMilliseconds,
                 qPrintable(turns.text()));
        QVERIFY2(before > 0 && grown < 100 * 1024, qPrintable(QString::number(grown)));
        QVERIFY(!watch.opened());

        // The help closed: nothing its drawing processes started is left.
        for (const qint64 pid : DrawingProcesses::fakePids(fakes.path()))
            drawers.insert(pid);
        QVERIFY(drawer.isEmpty() || !drawers.isEmpty());
        f.browser->hide();
        QCOMPARE(f.browser->drawer()->processId(), 0);
        for (const qint64 pid : qAsConst(drawers))
            QVERIFY2(WAIT_FOR(DrawingProcesses::liveInSession(pid) == 0, 10000),
                     qPrintable(QString::number(pid)));
        if (!pageShown) {
            QVERIFY2(f.text().contains(QStringLiteral("symbolic link")), qPrintable(f.text()));
            return;
        }
        const QImage image = qvariant_cast<QImage>(
                document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic.png"))));
        QCOMPARE(image.size(), picture);
        if (kind == QLatin1String("plain") && drawer.isEmpty())
            QCOMPARE(image.pixelColor(8, 6), QColor(Qt::blue));
        if (!notDrawn.isEmpty()) {
            const QRegularExpression why(QStringLiteral("Help picture \"pic.png\" not shown: .*(") +
                                         notDrawn + QLatin1Char(')'));
            QVERIFY2(!LogCapture::instance().entries().filter(why).isEmpty(),
                     qPrintable(LogCapture::instance().lines().join(QLatin1Char('\n'))));
        }
    }

    // A page of many drawings is drawn by one process, which stays while the
    // help is open; a page shown again (Back) takes its drawings from what
    // was drawn, without a process, also after the help was closed and
    // opened again; closing the help ends the process.
    void drawingsDrawnOnceByOneProcess()
    {
        Fixture f;
        constexpr int kDrawings = 50;
        QByteArray page = "<help><page id=\"home\"><p><a href=\"p1\">one</a></p><p>";
        for (int i = 0; i < kDrawings; ++i) {
            // Each drawing of its own, its colour telling which it is.
            const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
                                   "height=\"12\"><rect width=\"16\" height=\"12\" "
                                   "fill=\"#0000" +
                                   QByteArray::number(i + 16, 16) + "\"/></svg>";
            const QString name = QStringLiteral("d%1.svg").arg(i);
            QVERIFY(writeFile(f.work.filePath(QStringLiteral("help/") + name), svg));
            page += "<img src=\"" + name.toUtf8() + "\"/>";
        }
        QVERIFY(writeFile(f.file(),
                          page + "</p></page>" + "<page id=\"p1\"><p>one</p></page></help>"));
        VanuHelpBrowser &b = *f.browser;
        QTextDocument *document = b.textBrowser()->document();
        const auto allDrawn = [&] {
            for (int i = 0; i < kDrawings; ++i) {
                const QImage image =
                        qvariant_cast<QPixmap>(
                                document->resource(QTextDocument::ImageResource,
                                                   QUrl(QStringLiteral("d%1.svg").arg(i))))
                                .toImage();
                if (image.size() != QSize(16, 12) || image.pixelColor(8, 6) != QColor(0, 0, i + 16))
                    return false;
            }
            return true;
        };

        LogCapture::instance().clear();
        QVERIFY(b.setPage(QStringLiteral("home")));
        QVERIFY(WAIT_FOR(b.drawingsPending() == 0, 60000));
        // A drawing given up says why in the log.
        QVERIFY2(allDrawn(), qPrintable(LogCapture::instance()
                                                .matching(QStringLiteral("not shown"))
                                                .join(QLatin1Char('\n'))));
        QCOMPARE(b.drawer()->processesStarted(), 1);
        const qint64 drawer = b.drawer()->processId();
        QVERIFY(drawer > 0); // stays while the help is open

        QVERIFY(b.setPage(QStringLiteral("p1")));
        QVERIFY(b.goBack());
        QCOMPARE(b.drawingsPending(), 0);
        QVERIFY(allDrawn());
        QCOMPARE(b.drawer()->processId(), drawer);
        QCOMPARE(b.drawer()->processesStarted(), 1);

        b.hide();
        QCOMPARE(b.drawer()->processId(), 0);
        QVERIFY(WAIT_FOR(DrawingProcesses::liveInSession(drawer) == 0, 10000));
        b.show();
        QVERIFY(b.setPage(QStringLiteral("home")));
        QCOMPARE(b.drawingsPending(), 0);
        QVERIFY(allDrawn());
        QCOMPARE(b.drawer()->processesStarted(), 1);
        QCOMPARE(b.drawer()->processId(), 0);
    }

    // A page's drawings are drawn whole though the screen's thread is held
    // 3 s while one of them is drawn (a busy device, a screen being built):
    // the drawing's budget is its process's processor time, not the time
    // that passes here, and an answer read late is read whole. The drawings
    // are larger than a pipe holds, so the drawing process waits on this
    // thread to take each.
    void drawingsWholeWithTheScreenThreadHeld()
    {
        Fixture f;
        constexpr int kDrawings = 4;
        QByteArray page = "<help><page id=\"home\"><p>";
        for (int i = 0; i < kDrawings; ++i) {
            // The first small, the others 512 x 512 (1 MB of pixels each).
            const QByteArray side = i == 0 ? "16" : "512";
            const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + side +
                                   "\" height=\"" + side + "\"><rect width=\"" + side +
                                   "\" height=\"" + side + "\" fill=\"#0000" +
                                   QByteArray::number(i + 16, 16) + "\"/></svg>";
            const QString name = QStringLiteral("d%1.svg").arg(i);
            QVERIFY(writeFile(f.work.filePath(QStringLiteral("help/") + name), svg));
            page += "<img src=\"" + name.toUtf8() + "\"/>";
        }
        QVERIFY(writeFile(f.file(), page + "</p></page></help>"));
        VanuHelpBrowser &b = *f.browser;
        // Once the first drawing is answered, the next is asked for and this
        // thread is held.
        bool held = false;
        QObject::connect(b.drawer(), &PictureDrawer::drawn, &b, [&held] {
            if (held)
                return;
            held = true;
            QTimer::singleShot(0, [] { QThread::msleep(3000); });
        });
        LogCapture::instance().clear();
        QVERIFY(b.setPage(QStringLiteral("home")));
        QVERIFY(WAIT_FOR(b.drawingsPending() == 0, 60000));
        QVERIFY(held);
        QTextDocument *document = b.textBrowser()->document();
        for (int i = 0; i < kDrawings; ++i) {
            const QImage image = qvariant_cast<QPixmap>(
                                         document->resource(QTextDocument::ImageResource,
                                                            QUrl(QStringLiteral("d%1.svg").arg(i))))
                                         .toImage();
            const int side = i == 0 ? 16 : 512;
            QVERIFY2(image.size() == QSize(side, side) &&
                             image.pixelColor(side / 2, side / 2) == QColor(0, 0, i + 16),
                     qPrintable(LogCapture::instance()
                                        .matching(QStringLiteral("not shown"))
                                        .join(QLatin1Char('\n'))));
        }
        QCOMPARE(b.drawer()->processesStarted(), 1);
    }

    // The largest page the bounds let through: tables and lists nested to
    // the limit and one paragraph filling the rest of the page.
    void pageAtTheBoundsOpens()
    {
        Fixture f;
        const QByteArray open =
                QByteArray("<table><tr><td>").repeated(3) + QByteArray("<ul><li>").repeated(3);
        const QByteArray close =
                QByteArray("</li></ul>").repeated(3) + QByteArray("</td></tr></table>").repeated(3);
        QByteArray words = QByteArray("word ").repeated(HelpFile::kMaxShownPageSize / 5 - 100);
        QVERIFY(writeFile(f.file(), "<help><page id=\"home\">" + open + "<p>" + words + "</p>" +
                                            close + "</page></help>"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY2(f.browser->setPage(QStringLiteral("home")), qPrintable(f.text().left(200)));
        f.browser->textBrowser()->document()->documentLayout()->documentSize();
        qInfo("page at the bounds shown in %lld ms", timer.elapsed());
        QVERIFY(f.text().contains(QStringLiteral("word word")));
    }

    void knobFollowsLinks()
    {
        Fixture f;
        VanuHelpBrowser &b = *f.browser;
        QVERIFY(GuiTestSupport::showAndExpose(&b));
        QVERIFY(b.setPage(QStringLiteral("home")));
        QVERIFY(!b.activateLink()); // nothing focused yet
        b.scrollDown();             // the link in view, no scrolling
        QCOMPARE(b.focusedLink(), QStringLiteral("p1"));
        QCOMPARE(f.bar()->value(), 0);
        b.scrollDown();
        QCOMPARE(b.focusedLink(), QStringLiteral("http://example.invalid/"));
        b.scrollUp();
        QCOMPARE(b.focusedLink(), QStringLiteral("p1"));
        QVERIFY(b.activateLink());
        QVERIFY(f.text().contains(QStringLiteral("page 1")));
        QCOMPARE(b.history(), (QStringList {"home", "p1"}));
    }

    void knobScrollsWithoutLinks()
    {
        Fixture f;
        VanuHelpBrowser &b = *f.browser;
        QVERIFY(GuiTestSupport::showAndExpose(&b));
        QVERIFY(b.setPage(QStringLiteral("nolinks")));
        QVERIFY(f.bar()->maximum() > 200);
        int expected = 0;
        while (expected < f.bar()->maximum()) {
            b.scrollDown();
            expected = qMin(expected + 50, f.bar()->maximum());
            QCOMPARE(f.bar()->value(), expected);
            QVERIFY(b.focusedLink().isEmpty());
        }
        b.scrollUp();
        QCOMPARE(f.bar()->value(), f.bar()->maximum() - 50);
    }

    void knobReachesFarLink()
    {
        Fixture f;
        VanuHelpBrowser &b = *f.browser;
        QVERIFY(GuiTestSupport::showAndExpose(&b));
        QVERIFY(b.setPage(QStringLiteral("links")));
        b.scrollDown();
        QCOMPARE(b.focusedLink(), QStringLiteral("p1"));
        // Each step either scrolls 50 px keeping the old focus, or focuses
        // the far link after scrolling less than 50 px.
        int steps = 0;
        while (b.focusedLink() == QLatin1String("p1") && steps < 200) {
            const int before = f.bar()->value();
            b.scrollDown();
            const int d = f.bar()->value() - before;
            if (b.focusedLink() == QLatin1String("p1"))
                QCOMPARE(d, 50);
            else
                QVERIFY2(d >= 0 && d < 50, qPrintable(QString::number(d)));
            ++steps;
        }
        QCOMPARE(b.focusedLink(), QStringLiteral("p2"));
        QVERIFY(steps > 2);
        const QRect cursor = b.textBrowser()->cursorRect();
        QVERIFY(b.textBrowser()->viewport()->rect().intersects(cursor));
    }

    void styleSheets()
    {
        Fixture f;
        QFont font = f.browser->font();
        font.setPointSize(20);
        f.browser->setFont(font);
        f.browser->setBrowserFont(font);
        const QString css = f.browser->textBrowser()->document()->defaultStyleSheet();
        QVERIFY(css.contains(QStringLiteral("font-size: 18px")));
        QVERIFY(css.contains(QStringLiteral("strong { color: #FF0000; }")));
        const QString sheet = f.browser->textBrowser()->styleSheet();
        for (const QString &image :
             {QStringLiteral("ScrollbarDown.png"), QStringLiteral("ScrollbarUp.png")}) {
            const int at = sheet.indexOf(image);
            QVERIFY(at > 0);
            const int start = sheet.lastIndexOf(QStringLiteral("url("), at) + 4;
            QVERIFY(QFile::exists(sheet.mid(start, at + image.size() - start)));
        }
        QVERIFY(sheet.contains(QStringLiteral("width: 22px")));
    }
};

CORVANE_GUI_TEST_MAIN(tst_HelpBrowser)
#include "tst_helpbrowser.moc"
