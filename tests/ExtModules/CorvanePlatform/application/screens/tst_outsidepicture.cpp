#include "DrawingProcesses.h"
#include "OutsidePicture.h"
#include "OutsideSvg.h"
#include "PictureDrawer.h"
#include "WaitFor.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace OutsideSvg;

namespace {

// A picture of pixels that do not compress away, so that its file is
// larger than its header.
QByteArray encoded(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

const QByteArray kHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" height=\"12\">";

// The drawing processes this process has started that still exist (not yet
// reaped included), by the name the kernel gives them.
int drawingProcesses()
{
    int count = 0;
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (name) state ppid ...
        const int close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1) == self.toLatin1() && name.startsWith("corvane-pictu"))
            ++count;
    }
    return count;
}

} // namespace

class tst_OutsidePicture : public QObject
{
    Q_OBJECT

private slots:
    // The format comes from the content alone, and only the formats the
    // bounds take; a drawing only when it names nothing outside itself and
    // has a size.
    void formats_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("flag"); // the bounds of a flag, else of a help picture
        QTest::addColumn<QByteArray>("format");
        const QByteArray png = encoded(8, 8, "PNG");
        QTest::newRow("png") << png << false << QByteArray("png");
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0rest") << false << QByteArray("jpeg");
        QTest::newRow("gif") << QByteArray("GIF89a....") << false << QByteArray();
        QTest::newRow("gzip") << QByteArray("\x1f\x8b\x08\0\0\0\0\0") << false << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
        QTest::newRow("svg") << "\xef\xbb\xbf\n" + kHead + "<use xlink:href=\"#a\"/></svg>" << false
                             << QByteArray("svg");
        QTest::newRow("svg, size from the view box")
                << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" "
                              "viewBox=\"0 0 40 30\"/>")
                << false << QByteArray("svg");
        QTest::newRow("svg, no size") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                                      << false << QByteArray();
        QTest::newRow("svg, wider than a help picture")
                << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2049px\" "
                              "height=\"10\"/>")
                << false << QByteArray();
        QTest::newRow("svg, embedded picture")
                << kHead + "<image xlink:href=\"data:image/png;base64,AAAA\"/></svg>" << false
                << QByteArray();
        QTest::newRow("svg, use of another file")
                << kHead + "<use xlink:href=\"other.svg#a\"/></svg>" << false << QByteArray();
        QTest::newRow("svg, document type")
                << "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                   "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
                           kHead + "</svg>"
                << false << QByteArray("svg");
        QTest::newRow("svg, entity declared")
                << "<!DOCTYPE svg [<!ENTITY a \"b\">]>" + kHead + "&a;</svg>" << false
                << QByteArray();
        QTest::newRow("svg, style sheet imported")
                << kHead + "<style>@import url(/etc/passwd);</style></svg>" << false
                << QByteArray();
        QTest::newRow("svg, too many elements")
                << kHead + QByteArray("<g/>").repeated(OutsidePicture::kMaxSvgElements) + "</svg>"
                << false << QByteArray();
        QTest::newRow("other root") << QByteArray("<html><image/></html>") << false << QByteArray();
        // The flags of language packages: raster icons only.
        QTest::newRow("flag, png") << png << true << QByteArray("png");
        QTest::newRow("flag, plain svg") << outsideSvg(QString()) << true << QByteArray();
        QTest::newRow("flag, compressed svg")
                << outsideSvg(QStringLiteral("bomb")) << true << QByteArray();
        QTest::newRow("flag, larger than a flag")
                << png + QByteArray(int(OutsidePicture::kFlag.maxBytes), '\0') << true
                << QByteArray();
    }
    void formats()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, flag);
        QFETCH(QByteArray, format);
        QString reason;
        const OutsidePicture::Bounds &bounds = flag ? OutsidePicture::kFlag : OutsidePicture::kHelp;
        QCOMPARE(OutsidePicture::format(content, bounds, &reason), format);
        QCOMPARE(reason.isEmpty(), !format.isEmpty());
    }

    // The size comes from the header, read by the format's reader alone (a
    // small file of a huge picture is refused before it is decoded), or from
    // the drawing's root; a picture that decodes to another size is none.
    void sizes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QSize>("size"); // invalid: refused
        QTest::addColumn<bool>("decodes");
        QTest::newRow("png") << encoded(30, 20, "PNG") << false << QSize(30, 20) << true;
        QTest::newRow("jpeg") << encoded(30, 20, "JPEG") << false << QSize(30, 20) << true;
        QTest::newRow("png wider than a help picture")
                << encoded(4096, 4, "PNG") << false << QSize() << false;
        QTest::newRow("png wider than a flag")
                << encoded(257, 4, "PNG") << true << QSize() << false;
        QTest::newRow("flag at its largest")
                << encoded(256, 256, "PNG") << true << QSize(256, 256) << true;
        const QByteArray png = encoded(30, 20, "PNG");
        QTest::newRow("png cut in its pixels")
                << png.left(png.size() / 2) << false << QSize(30, 20) << false;
        QTest::newRow("svg in pixels")
                << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"15.5px\" "
                              "height=\"7\"/>")
                << false << QSize(16, 7) << false;
        QTest::newRow("svg by its view box")
                << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                              "viewBox=\"0,0,40,30\"/>")
                << false << QSize(40, 30) << false;
    }
    void sizes()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, flag);
        QFETCH(QSize, size);
        QFETCH(bool, decodes);
        QString reason;
        const OutsidePicture::Header header = OutsidePicture::readHeader(
                content, flag ? OutsidePicture::kFlag : OutsidePicture::kHelp, &reason);
        QCOMPARE(header.ok(), size.isValid());
        QCOMPARE(reason.isEmpty(), size.isValid());
        if (!size.isValid())
            return;
        QCOMPARE(header.size, size);
        if (header.isSvg())
            return;
        // A picture cut after its header decodes to nothing, with a reason.
        reason.clear();
        const QImage image = OutsidePicture::decode(content, header, &reason);
        QCOMPARE(!image.isNull(), decodes);
        QCOMPARE(reason.isEmpty(), decodes);
        if (decodes)
            QCOMPARE(image.size(), size);
    }

    // The screen's thread checks a drawing's bounds and size alone; the
    // drawing process checks all before it draws, and refuses with the
    // reason.
    void boundsOnlyLeavesTheRestToTheDrawing()
    {
        const QByteArray svg = kHead + "<image xlink:href=\"/etc/passwd\"/></svg>";
        QString reason;
        const OutsidePicture::Header header = OutsidePicture::readHeader(
                svg, OutsidePicture::kHelp, &reason, OutsidePicture::SvgChecks::BoundsOnly);
        QVERIFY2(header.isSvg(), qPrintable(reason));
        QCOMPARE(header.size, QSize(16, 12));
        QVERIFY(!OutsidePicture::readHeader(svg, OutsidePicture::kHelp, &reason).ok());
        QVERIFY(!OutsidePicture::readHeader("<!DOCTYPE svg [<!ENTITY a \"b\">]>" + kHead + "</svg>",
                                            OutsidePicture::kHelp, &reason,
                                            OutsidePicture::SvgChecks::BoundsOnly)
                         .ok());

        PictureDrawer drawer;
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        drawer.draw(QStringLiteral("image"), svg, header);
        QVERIFY(WAIT_FOR(drawn.count() == 1, 30000));
        QVERIFY(qvariant_cast<QImage>(drawn.at(0).at(1)).isNull());
        QCOMPARE(drawn.at(0).at(2).toString(), QStringLiteral("SVG with a picture element"));
    }

    // An SVG drawing is drawn by a process of its own and comes back at the
    // size its root gave.
    void drawsInItsOwnProcess()
    {
        PictureDrawer drawer;
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        const QByteArray svg = outsideSvg(QString());
        QString reason;
        const OutsidePicture::Header header =
                OutsidePicture::readHeader(svg, OutsidePicture::kHelp, &reason);
        QVERIFY2(header.isSvg(), qPrintable(reason));
        drawer.draw(QStringLiteral("plain"), svg, header);
        QCOMPARE(drawer.pending(), 1);
        QVERIFY(WAIT_FOR(drawn.count() == 1, 30000));
        QCOMPARE(drawn.at(0).at(0).toString(), QStringLiteral("plain"));
        const QImage image = qvariant_cast<QImage>(drawn.at(0).at(1));
        QVERIFY2(!image.isNull(), qPrintable(drawn.at(0).at(2).toString()));
        QCOMPARE(image.size(), QSize(16, 12));
        QCOMPARE(image.pixelColor(8, 6), QColor(Qt::blue));
        QCOMPARE(drawer.pending(), 0);
    }

    // A drawing within every bound of the file that takes long to draw is
    // given up once its process has spent its processor time (or, in a
    // build whose allocator costs more, when it reaches its memory bound
    // first), with the reason, and its process is gone. This process never
    // spends the time. (The help's table has the other costly drawings.)
    void costlyDrawingIsEnded()
    {
        const QString kind = QStringLiteral("costly path");
        const QByteArray svg = outsideSvg(kind);
        QVERIFY(svg.size() <= OutsidePicture::kHelp.maxBytes);
        QString reason;
        const OutsidePicture::Header header =
                OutsidePicture::readHeader(svg, OutsidePicture::kHelp, &reason);
        QVERIFY2(header.isSvg(), qPrintable(reason));
        PictureDrawer drawer;
        // The drawing's own bounds are asked here, not the start-up's, which
        // the stalling drawers of the help's hostile table ask for: the
        // start-up gets room a busy machine cannot spend.
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        drawer.draw(kind, svg, header);
        QVERIFY(WAIT_FOR(drawn.count() == 1, 60000));
        QCOMPARE(drawer.processesStarted(), 1);
        QVERIFY(qvariant_cast<QImage>(drawn.at(0).at(1)).isNull());
        const QString why = drawn.at(0).at(2).toString();
        QVERIFY2(why.contains(QRegularExpression(QStringLiteral(
                         "took more than 2 s of processor time to draw|memory bound of 100 MB"))),
                 qPrintable(why));
        QVERIFY(WAIT_FOR(drawingProcesses() == 0, 10000));
    }

    // A drawing that ends its process (its memory bound met, named as such,
    // or its processor time spent) costs only itself: the next one is drawn
    // by another process, and the refusal is not kept (what the process met
    // is no property of the drawing): asked again, it is drawn again.
    void drawingAfterOneThatEndedItsProcess()
    {
        PictureDrawer drawer;
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        const QByteArray costly = outsideSvg(QStringLiteral("long text"));
        const QByteArray plain = outsideSvg(QString());
        const OutsidePicture::Header costlyHeader =
                OutsidePicture::readHeader(costly, OutsidePicture::kHelp, nullptr);
        drawer.draw(QStringLiteral("costly"), costly, costlyHeader);
        drawer.draw(QStringLiteral("plain"), plain,
                    OutsidePicture::readHeader(plain, OutsidePicture::kHelp, nullptr));
        QVERIFY(WAIT_FOR(drawn.count() == 2, 60000));
        QCOMPARE(drawn.at(0).at(0).toString(), QStringLiteral("costly"));
        QVERIFY(qvariant_cast<QImage>(drawn.at(0).at(1)).isNull());
        const QString why = drawn.at(0).at(2).toString();
        QVERIFY2(why.contains(QRegularExpression(QStringLiteral(
                         "^(its memory bound of 100 MB reached|took more than 2 s of processor "
                         "time to draw)$"))),
                 qPrintable(why));
        QCOMPARE(drawn.at(1).at(0).toString(), QStringLiteral("plain"));
        const QImage image = qvariant_cast<QImage>(drawn.at(1).at(1));
        QVERIFY2(!image.isNull(), qPrintable(drawn.at(1).at(2).toString()));
        QCOMPARE(image.pixelColor(8, 6), QColor(Qt::blue));
        QCOMPARE(drawer.processesStarted(), 2);

        QImage kept;
        QString reason;
        QVERIFY(!drawer.cached(costly, costlyHeader.size, &kept, &reason));
        // Drawn again by the process that drew the plain one, which it ends
        // (an answer from what was kept would leave that process idle).
        QVERIFY(drawer.processId() != 0);
        drawer.draw(QStringLiteral("again"), costly, costlyHeader);
        QVERIFY(WAIT_FOR(drawn.count() == 3, 60000));
        QVERIFY(qvariant_cast<QImage>(drawn.at(2).at(1)).isNull());
        QCOMPARE(drawer.processId(), 0);
        QCOMPARE(drawer.processesStarted(), 2);
    }

    // The drawing process draws with the device's font and no other: a text
    // asked in a host's family is drawn as the same text in the device's,
    // and it reads no font configuration, font folder or font cache of the
    // host (every file call it makes, traced from its start; where the
    // system lets no process be traced, that part alone is skipped with the
    // reason).
    void drawsWithTheDevicesFontAlone()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        QVERIFY2(!strace.isEmpty(), "strace is needed (scripts/deps.sh installs it)");
        QProcess probe;
        probe.start(strace, {QStringLiteral("-qq"), QStringLiteral("-o"),
                             QStringLiteral("/dev/null"), QStringLiteral("/bin/true")});
        const bool traced = probe.waitForFinished(60000) &&
                            probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        const QString untraced = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The device's font, in a folder of the device's own.
        const QString font = dir.filePath(QStringLiteral("DejaVuSansMono-Bold.ttf"));
        QVERIFY(QFile::copy(
                QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"), font));
        // The drawing program traced: a script that runs it under strace
        // (started, as the program is, without an environment).
        const QString trace = dir.filePath(QStringLiteral("files.trace"));
        const QString wrapper = dir.filePath(QStringLiteral("traced-drawer"));
        QFile script(wrapper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
                QStringLiteral("#!/bin/sh\nexec '%1' -f -qq -o '%2' -e trace=%file '%3' \"$@\"\n")
                        .arg(strace, trace, PictureDrawer::program())
                        .toUtf8());
        script.close();
        QVERIFY(QFile::setPermissions(wrapper,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (traced)
            PictureDrawer::setProgram(wrapper);
        PictureDrawer::setFontFile(font);

        PictureDrawer drawer;
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        const auto text = [](const QByteArray &attributes) {
            return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"24\">"
                   "<rect width=\"64\" height=\"24\" fill=\"white\"/>" +
                   (attributes.isNull() ? QByteArray()
                                        : "<text x=\"2\" y=\"19\" font-size=\"18\" " + attributes +
                                                  ">AgW</text>") +
                   "</svg>";
        };
        const QList<QByteArray> drawings {
                text("font-family=\"DejaVu Sans Mono\" font-weight=\"bold\""),
                text("font-family=\"serif\""), text("font-family=\"sans-serif\""),
                text(QByteArray())};
        for (const QByteArray &svg : drawings) {
            QString reason;
            const OutsidePicture::Header header =
                    OutsidePicture::readHeader(svg, OutsidePicture::kHelp, &reason);
            QVERIFY2(header.isSvg(), qPrintable(reason));
            drawer.draw(QString::number(drawn.count()), svg, header);
        }
        const bool answered = WAIT_FOR(drawn.count() == drawings.size(), 60000);
        drawer.stop();
        PictureDrawer::setProgram(QString());
        PictureDrawer::setFontFile(QString());
        QVERIFY(answered);
        QList<QImage> images;
        for (const QList<QVariant> &answer : qAsConst(drawn)) {
            images << qvariant_cast<QImage>(answer.at(1));
            QVERIFY2(!images.last().isNull(), qPrintable(answer.at(2).toString()));
        }
        // The text is drawn, in the device's font whatever family it names.
        QVERIFY(images.at(0) != images.at(3));
        QCOMPARE(images.at(1), images.at(0));
        QCOMPARE(images.at(2), images.at(0));

        if (!traced)
            QSKIP(qPrintable(QStringLiteral("the files the drawing process opens are not traced: "
                                            "strace cannot trace here (%1)")
                                     .arg(untraced)));
        QFile log(trace);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> calls = log.readAll().split('\n');
        // The trace saw the start and the device's font read.
        QVERIFY(std::any_of(calls.cbegin(), calls.cend(), [&font](const QByteArray &call) {
            return call.contains(QFile::encodeName(font));
        }));
        const QRegularExpression hostFonts(QStringLiteral(
                "\"(/etc/fonts|/usr/share/fonts|/usr/local/share/fonts|/usr/share/fontconfig|"
                "/var/cache/fontconfig|[^\"]*/\\.fonts|[^\"]*/\\.cache/fontconfig|"
                "[^\"]*/\\.config/fontconfig|[^\"]*/\\.local/share/fonts)[/\"]"));
        QStringList host;
        for (const QByteArray &call : calls) {
            if (hostFonts.match(QString::fromLocal8Bit(call)).hasMatch())
                host << QString::fromLocal8Bit(call);
        }
        QVERIFY2(host.isEmpty(), qPrintable(host.join(QLatin1Char('\n'))));
    }

    // Ending the drawings of a page kills their processes at once, without
    // waiting on the caller's thread for them to end: they are gone once
    // the system has ended them and their end has come back as an event,
    // and none of their drawings is reported.
    void cancelledDrawingsLeaveNoProcess()
    {
        PictureDrawer drawer;
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        const QByteArray svg = outsideSvg(QStringLiteral("costly path"));
        const OutsidePicture::Header header =
                OutsidePicture::readHeader(svg, OutsidePicture::kHelp, nullptr);
        for (int i = 0; i < PictureDrawer::kMaxRunning + 1; ++i)
            drawer.draw(QString::number(i), svg, header);
        QVERIFY(WAIT_FOR(drawingProcesses() == PictureDrawer::kMaxRunning, 10000));
        drawer.cancelAll();
        QCOMPARE(drawer.pending(), 0);
        QCOMPARE(drawer.processId(), 0);
        QVERIFY(WAIT_FOR(drawingProcesses() == 0, 10000));
        QCOMPARE(drawn.count(), 0);
    }

    // The drawing process as the kernel shows it, once it has drawn: no new
    // privileges, a system-call filter, no capabilities, its memory and
    // processor time bounded, no core file, nothing of this process's
    // environment or open files, in a session of its own, out of the
    // folders a stick could hold.
    void drawingProcessIsConfined()
    {
        QTemporaryDir dir;
        const QString open = dir.filePath(QStringLiteral("open-here"));
        QFile file(open);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Inherited by every process started from here unless closed.
        const int inherited = ::open(QFile::encodeName(open).constData(), O_RDONLY);
        QVERIFY(inherited >= 0);
        qputenv("CORVANE_NOT_FOR_DRAWINGS", "secret");
        PictureDrawer drawer;
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        const QByteArray svg = outsideSvg(QString());
        drawer.draw(QStringLiteral("plain"), svg,
                    OutsidePicture::readHeader(svg, OutsidePicture::kHelp, nullptr));
        const bool answered = WAIT_FOR(drawn.count() == 1, 30000);
        const qint64 pid = drawer.processId();
        qunsetenv("CORVANE_NOT_FOR_DRAWINGS");
        QVERIFY(answered);
        QVERIFY2(!qvariant_cast<QImage>(drawn.at(0).at(1)).isNull(),
                 qPrintable(drawn.at(0).at(2).toString()));
        QVERIFY(pid > 0);

        using DrawingProcesses::field;
        const QString status = QStringLiteral("status");
        QCOMPARE(field(pid, status, QStringLiteral("NoNewPrivs:")), QStringLiteral("1"));
        QCOMPARE(field(pid, status, QStringLiteral("Seccomp:")), QStringLiteral("2"));
        QCOMPARE(field(pid, status, QStringLiteral("CapEff:")).toULongLong(nullptr, 16), 0ull);
        QCOMPARE(field(pid, status, QStringLiteral("CapBnd:")).toULongLong(nullptr, 16), 0ull);
        const QString limits = QStringLiteral("limits");
        const auto soft = [&](const char *name) {
            return field(pid, limits, QString::fromLatin1(name)).section(QLatin1Char(' '), 0, 0);
        };
        QVERIFY(soft("Max data size").toLongLong() > 0);
        QVERIFY(soft("Max cpu time").toLongLong() > 0);
        QCOMPARE(soft("Max core file size"), QStringLiteral("0"));
        QCOMPARE(soft("Max file size"), QStringLiteral("0"));

        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        QVERIFY(environment.open(QIODevice::ReadOnly));
        QCOMPARE(environment.readAll(), QByteArray());
        const QStringList descriptors =
                QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::System);
        QVERIFY(!descriptors.isEmpty());
        for (const QString &fd : descriptors) {
            const QString target =
                    QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
            QVERIFY2(target != open, qPrintable(fd));
        }
        QCOMPARE(qint64(::getsid(pid_t(pid))), pid);
        QCOMPARE(qint64(::getpgid(pid_t(pid))), pid);
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)),
                 QStringLiteral("/"));
        ::close(inherited);
    }

    // What was drawn, and what a drawing was refused for, is kept by the
    // drawing's content: asked again, the answer comes without a process.
    void drawnPicturesAreKept()
    {
        PictureDrawer drawer;
        drawer.setStartMilliseconds(DrawingProcesses::kRoomyStartMs);
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        const QByteArray plain = outsideSvg(QString());
        const QByteArray refused = kHead + "<image xlink:href=\"/etc/passwd\"/></svg>";
        const OutsidePicture::Header header =
                OutsidePicture::readHeader(plain, OutsidePicture::kHelp, nullptr);
        drawer.draw(QStringLiteral("plain"), plain, header);
        drawer.draw(QStringLiteral("refused"), refused, header);
        QVERIFY(WAIT_FOR(drawn.count() == 2, 30000));
        QCOMPARE(drawer.processesStarted(), 1);
        drawer.stop();
        QCOMPARE(drawer.processId(), 0);

        QImage image;
        QString reason;
        QVERIFY(drawer.cached(plain, header.size, &image, &reason));
        QCOMPARE(image.pixelColor(8, 6), QColor(Qt::blue));
        QVERIFY(drawer.cached(refused, header.size, &image, &reason));
        QVERIFY(image.isNull());
        QCOMPARE(reason, QStringLiteral("SVG with a picture element"));
        // Another size is another picture.
        QVERIFY(!drawer.cached(plain, QSize(32, 24), &image, &reason));

        drawer.draw(QStringLiteral("again"), plain, header);
        QVERIFY(WAIT_FOR(drawn.count() == 3, 10000));
        QCOMPARE(drawn.at(2).at(0).toString(), QStringLiteral("again"));
        QCOMPARE(qvariant_cast<QImage>(drawn.at(2).at(1)).pixelColor(8, 6), QColor(Qt::blue));
        QCOMPARE(drawer.processesStarted(), 1);
    }

    void missingProgram()
    {
        PictureDrawer::setProgram(QStringLiteral("/nonexistent/corvane-picturedraw"));
        PictureDrawer drawer;
        QSignalSpy drawn(&drawer, &PictureDrawer::drawn);
        const QByteArray svg = outsideSvg(QString());
        drawer.draw(QStringLiteral("plain"), svg,
                    OutsidePicture::readHeader(svg, OutsidePicture::kHelp, nullptr));
        const bool answered = WAIT_FOR(drawn.count() == 1, 10000);
        PictureDrawer::setProgram(QString());
        QVERIFY(answered);
        QVERIFY(qvariant_cast<QImage>(drawn.at(0).at(1)).isNull());
        QVERIFY(drawn.at(0).at(2).toString().contains(QStringLiteral("did not start")));
    }
};

QTEST_GUILESS_MAIN(tst_OutsidePicture)
#include "tst_outsidepicture.moc"
