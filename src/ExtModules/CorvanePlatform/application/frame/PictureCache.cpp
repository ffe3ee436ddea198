#include "PictureCache.h"

#include <QCache>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

// The cost unit is the kibibyte, so the bound fits QCache's int.
int costOf(const QImage &image)
{
    return int(std::max<qint64>(1, (image.sizeInBytes() + 1023) / 1024));
}

struct Store
{
    QMutex mutex; // guards pictures
    QCache<QString, QImage> pictures {int(PictureCache::kMaxBytes / 1024)};
};

Store &store()
{
    static Store instance;
    return instance;
}

} // namespace

namespace PictureCache {

QImage png(const QString &path)
{
    // ":name" and ":/name" are the same resource.
    QString key = path;
    if (key.startsWith(QLatin1Char(':')) && !key.startsWith(QLatin1String(":/")))
        key.insert(1, QLatin1Char('/'));
    Store &s = store();
    {
        QMutexLocker lock(&s.mutex);
        if (const QImage *known = s.pictures.object(key))
            return *known;
    }
    // Decoded outside the lock: two threads asking for the same new picture
    // both decode it, and the second insert replaces an equal copy.
    const QImage decoded(path, "PNG");
    if (decoded.isNull())
        return decoded;
    QMutexLocker lock(&s.mutex);
    // A picture larger than the whole bound is not kept (QCache drops it).
    s.pictures.insert(key, new QImage(decoded), costOf(decoded));
    return decoded;
}

void clear()
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.pictures.clear();
}

} // namespace PictureCache
