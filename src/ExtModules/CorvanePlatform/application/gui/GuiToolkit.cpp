/*
 * Prepares what the widgets share: the picture resources, the message categories, the menu icon
 * loader and the application font. init() and loadApplicationFont() are separate steps, and only
 * the second can report a failure.
 */
#include "GuiToolkit.h"

#include "DevicePath.h"
#include "Logging.h"
#include "MenuIcons.h"
#include "MsgDialogObserver.h"
#include "VanuImage.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

// Q_INIT_RESOURCE may not be used inside a namespace.
static void registerPictureBundle()
{
    Q_INIT_RESOURCE(platform_pictures);
}

namespace {

QImage loadMenuIcon(const QString &fileName)
{
    return VanuImage(fileName, VanuImage::PlatformBundle, false);
}

} // namespace

namespace GuiToolkit {

void init()
{
    registerPictureBundle();
    registerMessageCategories();
    MenuIcons::setLoader(&loadMenuIcon);
}

QString fontsDirectory()
{
    return DevicePath::devicePath(QStringLiteral("/usr/local/qtopia/lib/fonts"));
}

QString applicationFontFile()
{
    return fontsDirectory() + QStringLiteral("/DejaVuSansMono-Bold.ttf");
}

bool loadApplicationFont()
{
    const QString file = applicationFontFile();
    // Checked separately so that the log tells a missing file from one Qt cannot load; either way
    // the application font stays as it was.
    if (!QFile::exists(file)) {
        logRecord(LL_Error, "ERR", QStringLiteral("Font file %1 missing").arg(file), -1,
                  "GuiToolkit", "loadApplicationFont");
        return false;
    }
    if (QFontDatabase::addApplicationFont(file) < 0) {
        logRecord(LL_Error, "ERR", QStringLiteral("Font file %1 unreadable").arg(file), -1,
                  "GuiToolkit", "loadApplicationFont");
        return false;
    }
    // The family name must match the one inside the loaded file. Qt silently substitutes another
    // font for an unknown family, so change the file and this name together.
    QFont font(QStringLiteral("DejaVu Sans Mono"), 20, QFont::Bold, false);
    QApplication::setFont(font);
    return true;
}

} // namespace GuiToolkit
