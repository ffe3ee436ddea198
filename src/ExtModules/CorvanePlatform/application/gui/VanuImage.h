#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// A picture of the compiled-in bundles, found by file name: first in the
// bundle the caller names, then in the other one, else the platform's
// placeholder "noimage.png", so a missing picture never leaves a widget empty.
// Each file is decoded once per process (PictureCache) and shared.
class VanuImage : public QImage
{
public:
    enum Source { DeviceBundle = 0, PlatformBundle = 1 };

    // The platform's placeholder.
    VanuImage();
    VanuImage(const QString &name, int source, bool fromImages);
    // Frame `frame` (from 0) of an icon strip of square frames; the
    // placeholder for a picture from an "images/" folder.
    VanuImage(const VanuImage &strip, int frame);
    explicit VanuImage(const QImage &image);

    // ":" + bundle root + "images/" or "icons/"; usable in url(...) of a style
    // sheet and as the base of a page's picture names.
    static QString resourcePath(int source, bool fromImages);

    bool fromImages() const { return m_fromImages; }
    QPixmap toPixmap() const;
    QIcon toIcon() const;

private:
    bool m_fromImages = true;
};

// The picture of a message category (MessageCategories); the
// placeholder for any other value.
VanuImage categoryIcon(int category);
