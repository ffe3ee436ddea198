#include "OutsidePicture.h"

#include "OutsideXml.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// Sets the reason and gives the empty result of the caller's type.
template<typename Result>
Result refusal(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return Result();
}

// A length of the root element in pixels: a plain number or one in "px";
// 0 for anything else (a percentage or another unit), which leaves the
// view box to give the size.
double pixelLength(const QStringRef &value)
{
    QString text = value.trimmed().toString();
    if (text.endsWith(QLatin1String("px")))
        text.chop(2);
    bool ok = false;
    const double length = text.toDouble(&ok);
    return ok && std::isfinite(length) && length > 0 ? length : 0;
}

// The size in pixels of the root element: its width and height, or those of
// its view box; empty when refused.
QString rootSize(const QXmlStreamReader &reader, const OutsidePicture::Bounds &bounds, QSize *size)
{
    if (reader.name() != QLatin1String("svg"))
        return QStringLiteral("not an SVG picture");
    const QXmlStreamAttributes attributes = reader.attributes();
    double width = pixelLength(attributes.value(QLatin1String("width")));
    double height = pixelLength(attributes.value(QLatin1String("height")));
    const QStringList box =
            attributes.value(QLatin1String("viewBox"))
                    .toString()
                    .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (box.size() == 4) {
        if (width <= 0)
            width = pixelLength(QStringRef(&box.at(2)));
        if (height <= 0)
            height = pixelLength(QStringRef(&box.at(3)));
    }
    if (width <= 0 || height <= 0)
        return QStringLiteral("SVG without a size in pixels");
    if (width > bounds.maxSide || height > bounds.maxSide)
        return QStringLiteral("not a picture of at most %1 x %1 pixels").arg(bounds.maxSide);
    *size = QSize(qMax(1, int(std::ceil(width))), qMax(1, int(std::ceil(height))));
    return QString();
}

OutsideXmlBounds svgBounds(const OutsidePicture::Bounds &bounds)
{
    OutsideXmlBounds xmlBounds;
    xmlBounds.maxBytes = bounds.maxBytes;
    xmlBounds.maxDepth = OutsidePicture::kMaxDepth;
    xmlBounds.maxElements = OutsidePicture::kMaxSvgElements;
    return xmlBounds;
}

// The bounds by one lexical look at each character (entity declarations
// refused), then the root's size: the stream reader stops at the root.
QString svgBoundsProblem(const QByteArray &content, const OutsidePicture::Bounds &bounds,
                         QSize *size)
{
    const OutsideXmlProblem problem = checkOutsideXmlBounds(content, svgBounds(bounds));
    if (!problem.ok())
        return problem.reason;
    QXmlStreamReader reader(content);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return rootSize(reader, bounds, size);
    }
    return reader.hasError() ? reader.errorString() : QStringLiteral("not an SVG picture");
}

// The SVG checks: empty when the drawing may be drawn, and its size.
QString svgProblem(const QByteArray &content, const OutsidePicture::Bounds &bounds, QSize *size)
{
    // Declarations of entities are refused here; a document type without
    // them names nothing the reader fetches.
    const OutsideXmlProblem problem = checkOutsideXml(content, svgBounds(bounds));
    if (!problem.ok())
        return problem.reason;
    QXmlStreamReader reader(content);
    bool root = true;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // The SVG reader loads the style sheet such an instruction names.
        case QXmlStreamReader::ProcessingInstruction:
            return QStringLiteral("SVG with a processing instruction");
        case QXmlStreamReader::EntityReference:
            return QStringLiteral("SVG with an entity reference");
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (root) {
                const QString problem = rootSize(reader, bounds, size);
                if (!problem.isEmpty())
                    return problem;
            }
            root = false;
            // A picture element reads any file it names (or decodes embedded
            // data by its content, a compressed SVG included).
            if (reader.name() == QLatin1String("image"))
                return QStringLiteral("SVG with a picture element");
            for (const QXmlStreamAttribute &attribute : attributes) {
                if (attribute.name() == QLatin1String("href") &&
                    !attribute.value().startsWith(QLatin1Char('#')))
                    return QStringLiteral("SVG with a reference outside itself");
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (reader.text().contains(QLatin1String("@import")))
                return QStringLiteral("SVG with an imported style sheet");
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return reader.errorString();
    return QString();
}

QByteArray formatOf(const QByteArray &content, const OutsidePicture::Bounds &bounds,
                    QString *reason, QSize *svgSize, OutsidePicture::SvgChecks checks)
{
    if (content.isEmpty())
        return refusal<QByteArray>(reason, QStringLiteral("empty"));
    if (content.size() > bounds.maxBytes)
        return refusal<QByteArray>(reason,
                                   QStringLiteral("larger than %1 bytes").arg(bounds.maxBytes));
    if (content.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (content.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (content.startsWith("\x1f\x8b"))
        return refusal<QByteArray>(reason, QStringLiteral("compressed SVG not allowed"));
    int start = content.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (start < content.size() && QChar::isSpace(uchar(content.at(start))))
        ++start;
    if (start >= content.size() || content.at(start) != '<')
        return refusal<QByteArray>(reason, QStringLiteral("not a PNG, JPEG or SVG picture"));
    if (!bounds.svg)
        return refusal<QByteArray>(reason, QStringLiteral("an SVG drawing is not taken here"));
    QSize size;
    const QString problem = checks == OutsidePicture::SvgChecks::All
                                    ? svgProblem(content, bounds, &size)
                                    : svgBoundsProblem(content, bounds, &size);
    if (!problem.isEmpty())
        return refusal<QByteArray>(reason, problem);
    if (svgSize)
        *svgSize = size;
    return QByteArrayLiteral("svg");
}

} // namespace

namespace OutsidePicture {

QByteArray format(const QByteArray &content, const Bounds &bounds, QString *reason)
{
    return formatOf(content, bounds, reason, nullptr, SvgChecks::All);
}

Header readHeader(const QByteArray &content, const Bounds &bounds, QString *reason,
                  SvgChecks checks)
{
    Header header;
    QSize size;
    const QByteArray chosen = formatOf(content, bounds, reason, &size, checks);
    if (chosen.isEmpty())
        return header;
    if (chosen != "svg") {
        QByteArray bytes = content;
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, chosen);
        reader.setAutoDetectImageFormat(false);
        size = reader.size();
        if (!size.isValid() || size.isEmpty() || size.width() > bounds.maxSide ||
            size.height() > bounds.maxSide) {
            return refusal<Header>(
                    reason,
                    QStringLiteral("not a picture of at most %1 x %1 pixels").arg(bounds.maxSide));
        }
    }
    header.format = chosen;
    header.size = size;
    return header;
}

QImage decode(const QByteArray &content, const Header &header, QString *reason)
{
    if (!header.ok() || !header.size.isValid())
        return refusal<QImage>(reason, QStringLiteral("no picture"));
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, header.format);
    reader.setAutoDetectImageFormat(false);
    // A drawing is drawn at the size its header gave; a raster picture that
    // decodes to another size than its header said is no picture.
    if (header.isSvg())
        reader.setScaledSize(header.size);
    QImage image = reader.read();
    if (image.isNull())
        return refusal<QImage>(reason, reader.errorString());
    if (image.size() != header.size)
        return refusal<QImage>(reason, QStringLiteral("decoded size differs from its header"));
    return image;
}

QImage decodeRaster(const QByteArray &content, const Bounds &bounds, QString *reason)
{
    const Bounds raster {bounds.maxBytes, bounds.maxSide, false};
    const Header header = readHeader(content, raster, reason);
    if (!header.ok())
        return QImage();
    return decode(content, header, reason);
}

QImage readRasterFile(const QString &path, const Bounds &bounds, QString *reason)
{
    QByteArray content;
    if (!readOutsideFile(path, bounds.maxBytes, &content, reason, OutsideLinks::Refuse))
        return QImage();
    return decodeRaster(content, bounds, reason);
}

} // namespace OutsidePicture
