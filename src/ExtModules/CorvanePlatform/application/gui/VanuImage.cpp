#include "VanuImage.h"

#include "Logging.h"
#include "MessageCategories.h"
#include "PictureCache.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

// The platform bundle's pictures as the build decoded them (generated
// source). Handed in when this file is linked in, as the resource system
// registers the bundle itself, so no lookup can come first.
void addReadyPlatformPictures();

namespace {

[[maybe_unused]] const bool s_readyPictures = (addReadyPlatformPictures(), true);

const char kPlaceholder[] = "noimage.png";

QString bundleRoot(int source)
{
    switch (source) {
    case VanuImage::DeviceBundle:
        return QStringLiteral("resources/");
    case VanuImage::PlatformBundle:
        return QStringLiteral("src/ExtModules/CorvanePlatform/application/resources/");
    default:
        return QString();
    }
}

// One warning per missing name, however often a widget asks for it again.
void warnMissing(const QString &name)
{
    static QMutex mutex; // guards warned
    static QSet<QString> warned;
    {
        QMutexLocker lock(&mutex);
        if (warned.contains(name))
            return;
        warned.insert(name);
    }
    logRecord(LL_Warning, "WARN",
              name.isEmpty() ? QStringLiteral("Empty picture name, placeholder shown")
                             : QStringLiteral("Picture %1 missing, placeholder shown").arg(name),
              -1, "VanuImage", "VanuImage");
}

QImage placeholder()
{
    return PictureCache::png(VanuImage::resourcePath(VanuImage::PlatformBundle, false) +
                             QLatin1String(kPlaceholder));
}

} // namespace

VanuImage::VanuImage()
    : QImage(placeholder())
{ }

VanuImage::VanuImage(const QString &name, int source, bool fromImages)
    : m_fromImages(fromImages)
{
    if (!name.isEmpty()) {
        QImage::operator=(PictureCache::png(resourcePath(source, fromImages) + name));
        if (isNull()) {
            const int other = source == DeviceBundle ? PlatformBundle : DeviceBundle;
            QImage::operator=(PictureCache::png(resourcePath(other, fromImages) + name));
        }
    }
    if (isNull()) {
        warnMissing(name);
        QImage::operator=(placeholder());
    }
}

VanuImage::VanuImage(const VanuImage &strip, int frame)
{
    if (strip.m_fromImages) {
        QImage::operator=(placeholder());
        return;
    }
    const int h = strip.height();
    QImage::operator=(strip.copy(frame * h, 0, h, h));
}

VanuImage::VanuImage(const QImage &image)
    : QImage(image)
{ }

QString VanuImage::resourcePath(int source, bool fromImages)
{
    return QLatin1Char(':') + bundleRoot(source) +
           (fromImages ? QStringLiteral("images/") : QStringLiteral("icons/"));
}

QPixmap VanuImage::toPixmap() const
{
    // The build stores its pictures opaque or premultiplied (pictureprep),
    // the forms the pixmap takes as they are: no scan for alpha pixels and no
    // converted copy, so a pixmap made at construction reads none of the
    // pixels before it is painted. A picture decoded at run time converts as
    // before; an opaque one keeps its alpha channel, which draws the same.
    return QPixmap::fromImage(*this, Qt::NoOpaqueDetection);
}

QIcon VanuImage::toIcon() const
{
    return QIcon(toPixmap());
}

VanuImage categoryIcon(int category)
{
    const char *name = nullptr;
    switch (category) {
    case MC_Fatal:
        name = "Msg_Fatal.png";
        break;
    case MC_Error:
        name = "Msg_Error.png";
        break;
    case MC_Warning:
        name = "Msg_Warning.png";
        break;
    case MC_Info:
        name = "Msg_Info.png";
        break;
    case MC_Message:
        name = "Msg_Message.png";
        break;
    case MC_Config:
        name = "config.png";
        break;
    case MC_Waiting:
        name = "Msg_Waiting.png";
        break;
    case MC_Question:
        name = "Msg_Question.png";
        break;
    default:
        return VanuImage();
    }
    return VanuImage(QString::fromLatin1(name), VanuImage::PlatformBundle, true);
}
