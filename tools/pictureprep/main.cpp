// Decodes the PNG files a resource file lists into a C++ source with their
// pixels, ready to draw, so the program wraps them instead of decoding them
// at run time (PictureCache). Run by the build for each picture bundle:
//
//   corvane-pictureprep QRC OUTPUT.cpp FUNCTION
//
// OUTPUT.cpp defines `void FUNCTION()`, which hands the table to
// PictureCache::addReady. Each entry is named by its resource path (":/" +
// prefix + file), the name VanuImage and the menu icons look up. A file that
// does not decode fails the build.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

struct Entry
{
    QString path;
    QImage image;
};

// The bytes as one string literal per 96 bytes: every byte as a three-digit
// octal escape unless it is a plain letter, so no escape runs on into the next
// byte and nothing reads as a trigraph.
void writeBytes(QByteArray &out, const uchar *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (i % 96 == 0)
            out += i == 0 ? "\n    \"" : "\"\n    \"";
        const uchar c = data[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            out += char(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    out += size == 0 ? "\"\"" : "\"";
}

// The form the raster paint engine draws without converting: opaque
// pictures (an alpha channel whose pixels are all opaque included) as RGB32,
// the others as premultiplied ARGB32. A QPixmap made from either shares the
// pixels, so the program neither scans nor copies a picture before it is
// painted (VanuImage::toPixmap). A colour table would need its own storage;
// a true-colour copy draws the same.
QImage readyToDraw(const QImage &decoded)
{
    const bool opaque =
            !decoded.hasAlphaChannel() ||
            decoded.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32) ==
                    decoded.convertToFormat(QImage::Format_ARGB32);
    return decoded.convertToFormat(opaque ? QImage::Format_RGB32
                                          : QImage::Format_ARGB32_Premultiplied);
}

bool readQrc(const QString &qrc, QList<Entry> &entries)
{
    QFile file(qrc);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot open\n", qPrintable(qrc));
        return false;
    }
    const QDir base = QFileInfo(qrc).absoluteDir();
    QXmlStreamReader xml(&file);
    QString prefix;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("qresource")) {
            prefix = xml.attributes().value(QLatin1String("prefix")).toString();
            if (!prefix.endsWith(QLatin1Char('/')))
                prefix += QLatin1Char('/');
            if (!prefix.startsWith(QLatin1Char('/')))
                prefix.prepend(QLatin1Char('/'));
        } else if (xml.name() == QLatin1String("file")) {
            const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
            const QString name = xml.readElementText();
            if (!name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
                continue;
            QImage image(base.filePath(name), "PNG");
            if (image.isNull()) {
                std::fprintf(stderr, "%s: %s does not decode\n", qPrintable(qrc), qPrintable(name));
                return false;
            }
            entries.append({QLatin1Char(':') + prefix + (alias.isEmpty() ? name : alias),
                            readyToDraw(image)});
            continue;
        }
    }
    if (xml.hasError()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(qrc), qPrintable(xml.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s QRC OUTPUT.cpp FUNCTION\n", argv[0]);
        return 2;
    }
    const QString qrc = QString::fromLocal8Bit(argv[1]);
    QList<Entry> entries;
    if (!readQrc(qrc, entries))
        return 1;

    QByteArray out;
    out += "// Made by corvane-pictureprep from " + QFileInfo(qrc).fileName().toUtf8() +
           "; do not edit.\n#include \"PictureCache.h\"\n\nnamespace {\n";
    for (int i = 0; i < entries.size(); ++i) {
        const QImage &image = entries.at(i).image;
        out += "\nalignas(16) const unsigned char pixels" + QByteArray::number(i) + "[] =";
        writeBytes(out, image.constBits(), image.sizeInBytes());
        out += ";\n";
    }
    out += "\nconst PictureCache::ReadyPicture pictures[] = {\n";
    for (int i = 0; i < entries.size(); ++i) {
        const QImage &image = entries.at(i).image;
        out += "    {\"" + entries.at(i).path.toUtf8() + "\", " +
               QByteArray::number(image.format()) + ", " + QByteArray::number(image.width()) +
               ", " + QByteArray::number(image.height()) + ", " +
               QByteArray::number(image.bytesPerLine()) + ", pixels" + QByteArray::number(i) +
               "},\n";
    }
    if (entries.isEmpty())
        out += "    {nullptr, 0, 0, 0, 0, nullptr},\n";
    out += "};\n\n} // namespace\n\nvoid " + QByteArray(argv[3]) +
           "()\n{\n    PictureCache::addReady(pictures, " + QByteArray::number(entries.size()) +
           ");\n}\n";

    const QString output = QString::fromLocal8Bit(argv[2]);
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(output));
        return 1;
    }
    return 0;
}
