// Runs a help file and one picture of its pages through what the help does
// with them: the pre-pass, the parse, the language selection and the cutting
// of the pages; the picture's header read by the reader of pictures from
// outside and, for a raster picture, its decoding by that format's reader
// alone. Nothing may crash; every page cut out is one "page" element; a
// picture is refused with a reason or given one of the three formats.
//
// Input: one byte that chooses the language, the help file up to the first
// zero byte, the picture after it.

#include "GlobalFuncs.h"
#include "HelpFile.h"
#include "OutsidePicture.h"

#include <QDomDocument>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

// HelpFile::find, which asks for the system name, is not run here.
QString GlobalFuncs::getSystemName()
{
    return QStringLiteral("tqa45");
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The SVG reader lays out text: fonts need the application object.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char *const languages[] = {"en", "de", "fr", ""};
    const QString language = QString::fromLatin1(languages[data[0] % 4]);
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int split = input.indexOf('\0');
    const QByteArray help = split < 0 ? input : input.left(split);
    const QByteArray picture = split < 0 ? QByteArray() : input.mid(split + 1);

    if (HelpFile::prePass(help).isEmpty()) {
        QDomDocument document;
        if (document.setContent(help)) {
            HelpFile::selectLanguage(document, language);
            const QHash<QString, QDomDocument> pages = HelpFile::cutPages(document);
            for (const QDomDocument &page : pages) {
                if (page.documentElement().tagName() != QLatin1String("page"))
                    std::abort();
                page.toString(-1);
            }
        }
    }

    QString reason;
    const OutsidePicture::Header header =
            OutsidePicture::readHeader(picture, OutsidePicture::kHelp, &reason);
    if (header.ok() == !reason.isEmpty())
        std::abort();
    if (!header.ok())
        return 0;
    if (header.format != "png" && header.format != "jpeg" && header.format != "svg")
        std::abort();
    // Raster pictures of an icon's size are decoded; drawings are drawn only
    // in a process of their own (fuzz_outsidepicture has the reader alone).
    if (header.isSvg() || header.size.width() > 256 || header.size.height() > 256)
        return 0;
    OutsidePicture::decode(picture, header, &reason);
    return 0;
}
