#pragma once
// SVG drawings that come from outside, for the tests of the reader of
// pictures from outside and of everything that shows one (the help, the
// language flags). No widgets.

#include <QByteArray>
#include <QString>

#include <zlib.h>

namespace OutsideSvg {

// The gzip form of content (what a ".svgz" file holds).
inline QByteArray gzip(const QByteArray &content)
{
    z_stream stream {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(content.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? int(stream.total_out) : 0);
    deflateEnd(&stream);
    return out;
}

const QByteArray kSvgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" "
                            "height=\"12\">";

// SVG drawings from outside, by kind, each of the ways one read the board,
// hung a reader or the screen:
// - "bomb": about 60 MB of drawing compressed into 60 kB (named .png);
// - "board file", "fifo": a picture element naming that file;
// - "style sheet": a processing instruction naming a style sheet there;
// - "costly path": one stroked path of 1000 segments across 2048 x 2048
//   (10 kB, tens of seconds to draw);
// - "huge path": one filled path of 80000 segments (about 880 kB);
// - "long text": 800 kB of text in one text area, wrapped to the width;
// - anything else: a plain 16 x 12 drawing filled blue.
inline QByteArray outsideSvg(const QString &kind, const QString &board = QString(),
                             const QString &fifo = QString(), const QString &css = QString())
{
    if (kind == QLatin1String("bomb")) {
        return gzip(kSvgHead + QByteArray("<rect width=\"16\" height=\"12\"/>").repeated(2000000) +
                    "</svg>");
    }
    if (kind == QLatin1String("board file") || kind == QLatin1String("fifo")) {
        const QString target = kind == QLatin1String("fifo") ? fifo : board;
        return kSvgHead + "<image width=\"16\" height=\"12\" xlink:href=\"" + target.toUtf8() +
               "\"/></svg>";
    }
    if (kind == QLatin1String("style sheet")) {
        return "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" href=\"" +
               css.toUtf8() + "\"?>\n" + kSvgHead + "<rect width=\"16\" height=\"12\"/></svg>";
    }
    const QByteArray large = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2048\" "
                             "height=\"2048\">";
    if (kind == QLatin1String("costly path") || kind == QLatin1String("huge path")) {
        // Segments between points spread over the whole picture, by a fixed
        // sequence of numbers.
        quint32 state = 12345;
        const auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % 2048;
        };
        const bool huge = kind == QLatin1String("huge path");
        QByteArray path = "M0 0";
        for (int i = 0; i < (huge ? 80000 : 1000); ++i)
            path += " L" + QByteArray::number(next()) + ' ' + QByteArray::number(next());
        return large + "<path d=\"" + path +
               (huge ? "\" fill=\"red\"/></svg>"
                     : "\" stroke=\"black\" stroke-width=\"20\" fill=\"red\"/></svg>");
    }
    if (kind == QLatin1String("long text")) {
        return large +
               "<textArea x=\"0\" y=\"0\" width=\"2048\" height=\"auto\" font-size=\"10\">" +
               QByteArray("word ").repeated(160000) + "</textArea></svg>";
    }
    return kSvgHead + "<rect width=\"16\" height=\"12\" fill=\"blue\"/></svg>";
}

} // namespace OutsideSvg
