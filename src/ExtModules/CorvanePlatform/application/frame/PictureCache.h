#pragma once

#include <QImage>
#include <QString>

// Pictures of the compiled-in bundles, shared by everything that shows them
// (widgets, menu icons). The bundles' pictures are decoded by the build
// (tools/pictureprep) and handed in with addReady: a request wraps those
// pixels, in place, without decoding or copying. Any other PNG file is
// decoded once per process and kept, bounded by the decoded size (least
// recently used first). Either way the same implicitly shared QImage comes
// back for a path, so a screen built again, or forty menu rows with the same
// icon, cost a lookup. Only QImage is kept (no window-system object), so the
// cache may outlive the application object. Any thread.
namespace PictureCache {

// Decoded bytes kept at most of pictures that had to be decoded at run time
// (a bundle's pictures take nothing from it).
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

// A picture decoded by the build: resource path (":/" + prefix + file),
// QImage::Format, size and the pixels (16-byte aligned, alive for the whole
// process).
struct ReadyPicture
{
    const char *path;
    int format;
    int width;
    int height;
    int bytesPerLine;
    const unsigned char *pixels;
};

// Adds a bundle's decoded pictures; a path already known keeps its first
// entry. The table must outlive the process's use of the pictures.
void addReady(const ReadyPicture *pictures, int count);

// The picture of the PNG file at path: the build's decoded one when there is
// one, else decoded on first use; null when the file is missing or
// unreadable. A miss is not remembered, so a bundle registered later is
// still found.
QImage png(const QString &path);

// How many pictures png() has decoded at run time (the build's count none).
int decodeCount();

// Forgets every picture decoded at run time (a test that registers other
// bundles under the same names calls it). The build's pictures stay.
void clear();

} // namespace PictureCache
