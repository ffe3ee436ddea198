#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The one reader of every picture that comes from outside the device: the
// help's pictures, the flag of a language package (in the package and once
// installed beside the translations), anything else a stick brings. Left to
// itself the image reader picks whichever plugin claims the bytes, and the
// SVG plugin then reads any file a picture names, unpacks compressed
// drawings and takes as long to draw as the drawing asks. Here:
// - the format is chosen from the first bytes, and only that format's plugin
//   reads the picture;
// - an SVG drawing names nothing outside itself (no picture elements, no
//   references but to its own elements, no processing instructions, no
//   entity declarations, no imported style sheets) and stays within an
//   element count; a compressed one is refused;
// - bytes and sides are bounded before anything is decoded, so the pixels a
//   picture may allocate are known from its header;
// - an SVG drawing's size is read from its root element, so this process
//   never hands one to the SVG plugin: drawing time follows nothing cheap to
//   check (a 3 kB drawing of one path may take seconds), so drawings are
//   made by PictureDrawer in a process of their own that is ended when it
//   runs over.
// No widgets; any thread.
namespace OutsidePicture {

struct Bounds
{
    qint64 maxBytes;
    int maxSide;
    bool svg; // whether SVG drawings are taken at all
};

// The help's pictures: the largest the browser shows, drawings included.
constexpr Bounds kHelp {1024 * 1024, 2048, true};
// A language flag is an icon: a small raster picture, decoded at once.
constexpr Bounds kFlag {256 * 1024, 256, false};

constexpr int kMaxDepth = 64;
// Drawing elements of one SVG picture: each may cover the whole picture.
constexpr int kMaxSvgElements = 2000;

struct Header
{
    QByteArray format; // "png", "jpeg" or "svg"; empty when refused
    QSize size;        // valid and within the bounds when the format is set
    bool ok() const { return !format.isEmpty(); }
    bool isSvg() const { return format == "svg"; }
};

// The format from the first bytes: "png", "jpeg", or "svg" for an
// uncompressed drawing that passes the checks above. Empty, with the
// reason, for anything else (an SVG too when the bounds take none).
QByteArray format(const QByteArray &content, const Bounds &bounds, QString *reason);

// How much of a drawing readHeader checks.
enum class SvgChecks {
    All,       // every check above
    BoundsOnly // the bounds (bytes, depth, elements, no entity declarations)
               // and the root's size; the rest is left to the drawing process,
               // which checks all before it draws
};

// The format and the size: a raster picture's from its header, read by that
// format's reader alone; a drawing's from its root element's width and
// height (or view box). Refused, with the reason, beyond the bounds. With
// SvgChecks::BoundsOnly a drawing costs one look at each character, for a
// caller that must not spend the time of the full checks (the screen's
// thread) and hands the drawing to PictureDrawer.
Header readHeader(const QByteArray &content, const Bounds &bounds, QString *reason,
                  SvgChecks checks = SvgChecks::All);

// Decodes a PNG or JPEG, or draws an SVG, whose header was read, at the
// header's size, in the calling thread; null with the reason. A raster
// picture costs what its pixels cost, which the header bounded; a drawing
// only the drawing process draws.
QImage decode(const QByteArray &content, const Header &header, QString *reason);

// A raster picture from bytes already read (a member of a package), or from
// a file: only a regular file, not through a symbolic link, within the
// bytes of the bounds. Null with the reason; SVG is refused here, whatever
// the bounds say, as it is never drawn in this process.
QImage decodeRaster(const QByteArray &content, const Bounds &bounds, QString *reason);
QImage readRasterFile(const QString &path, const Bounds &bounds, QString *reason);

} // namespace OutsidePicture
