#include "PictureCache.h"

#include <QCache>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

// The cost unit is the kibibyte, so the bound fits QCache's int.
int costOf(const QImage &image)
{
    return int(std::max<qint64>(1, (image.sizeInBytes() + 1023) / 1024));
}

struct Ready
{
    const PictureCache::ReadyPicture *picture = nullptr;
    // Made on first request and handed out from then on, so every caller
    // shares one image (one cache key).
    QImage image;
};

struct Store
{
    QMutex mutex; // guards ready, pictures and decodes
    QHash<QString, Ready> ready;
    QCache<QString, QImage> pictures {int(PictureCache::kMaxBytes / 1024)};
    int decodes = 0;
};

Store &store()
{
    static Store instance;
    return instance;
}

// ":name" and ":/name" are the same resource.
QString keyOf(const QString &path)
{
    QString key = path;
    if (key.startsWith(QLatin1Char(':')) && !key.startsWith(QLatin1String(":/")))
        key.insert(1, QLatin1Char('/'));
    return key;
}

QImage wrap(const PictureCache::ReadyPicture &picture)
{
    // Read-only pixels: a caller that draws on its copy detaches it.
    return QImage(picture.pixels, picture.width, picture.height, picture.bytesPerLine,
                  QImage::Format(picture.format));
}

} // namespace

namespace PictureCache {

void addReady(const ReadyPicture *pictures, int count)
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.ready.reserve(s.ready.size() + count);
    for (int i = 0; i < count; ++i) {
        const QString key = keyOf(QString::fromUtf8(pictures[i].path));
        if (!s.ready.contains(key))
            s.ready.insert(key, Ready {&pictures[i], QImage()});
    }
}

QImage png(const QString &path)
{
    const QString key = keyOf(path);
    Store &s = store();
    {
        QMutexLocker lock(&s.mutex);
        const auto ready = s.ready.find(key);
        if (ready != s.ready.end()) {
            if (ready->image.isNull())
                ready->image = wrap(*ready->picture);
            return ready->image;
        }
        if (const QImage *known = s.pictures.object(key))
            return *known;
    }
    // A missing file is found out by a lookup: the image reader would try the
    // name with every suffix of every image format before it gave up (a
    // widget asks its own bundle first and the other one next).
    if (!QFileInfo::exists(path))
        return QImage();
    // Decoded outside the lock: two threads asking for the same new picture
    // both decode it, and the second insert replaces an equal copy.
    const QImage decoded(path, "PNG");
    if (decoded.isNull())
        return decoded;
    QMutexLocker lock(&s.mutex);
    ++s.decodes;
    // A picture larger than the whole bound is not kept (QCache drops it).
    s.pictures.insert(key, new QImage(decoded), costOf(decoded));
    return decoded;
}

int decodeCount()
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    return s.decodes;
}

void clear()
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.pictures.clear();
}

} // namespace PictureCache
