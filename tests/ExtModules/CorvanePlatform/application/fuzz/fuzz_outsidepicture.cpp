// Runs bytes through the reader of every picture from outside, with the
// bounds of a help picture (up to the help's full size) or of a language
// flag: the format from the first bytes, the SVG checks (all of them, and the
// bounds alone as the screen's thread runs them), the size from the header,
// and the decoding of a raster picture by its format's reader alone.
// Nothing may crash; a picture is refused with a reason or given a format
// the bounds take, a size within them, and it decodes to that size or not at
// all. Drawings are not drawn here: they are drawn only in a process of
// their own, which is killed when it runs over.
//
// Input: one byte that chooses the bounds, the picture after it.

#include "OutsidePicture.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const OutsidePicture::Bounds &bounds =
            data[0] % 2 ? OutsidePicture::kFlag : OutsidePicture::kHelp;
    const QByteArray picture(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QString reason;
    const OutsidePicture::Header header = OutsidePicture::readHeader(picture, bounds, &reason);
    if (header.ok() == !reason.isEmpty())
        std::abort();
    // The screen's thread checks the bounds alone: it takes everything the
    // full checks take, at the same size.
    QString quickReason;
    const OutsidePicture::Header quick = OutsidePicture::readHeader(
            picture, bounds, &quickReason, OutsidePicture::SvgChecks::BoundsOnly);
    if (quick.ok() == !quickReason.isEmpty())
        std::abort();
    if (header.ok() && (!quick.ok() || quick.format != header.format || quick.size != header.size))
        std::abort();
    if (!header.ok())
        return 0;
    if (header.format != "png" && header.format != "jpeg" && header.format != "svg")
        std::abort();
    if (header.isSvg() && !bounds.svg)
        std::abort();
    if (!header.size.isValid() || header.size.isEmpty() || header.size.width() > bounds.maxSide ||
        header.size.height() > bounds.maxSide)
        std::abort();
    if (header.isSvg())
        return 0;
    QString why;
    const QImage image = OutsidePicture::decode(picture, header, &why);
    if (image.isNull() == why.isEmpty())
        std::abort();
    if (!image.isNull() && image.size() != header.size)
        std::abort();
    return 0;
}
