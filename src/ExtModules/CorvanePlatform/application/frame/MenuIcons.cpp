/*
 * Loads menu pictures through a replaceable function pointer, which starts out as the reader of
 * the compiled-in icons.
 */
#include "MenuIcons.h"

#include "PictureCache.h"

#include <atomic>

namespace {

// The platform's icons as the widget set compiles them in.
QImage builtInLoader(const QString &fileName)
{
    const QString prefix =
            QStringLiteral(":/src/ExtModules/CorvanePlatform/application/resources/icons/");
    const QImage image = PictureCache::png(prefix + fileName);
    return image.isNull() ? PictureCache::png(prefix + MenuIcons::fallbackName()) : image;
}

std::atomic<MenuIcons::Loader> s_loader {&builtInLoader};

} // namespace

namespace MenuIcons {

QImage load(const QString &fileName)
{
    return s_loader.load(std::memory_order_acquire)(fileName);
}

void setLoader(Loader loader)
{
    // Release pairs with the acquire in load(), so whatever was set up before installing is
    // visible to the loader's callers.
    s_loader.store(loader ? loader : &builtInLoader, std::memory_order_release);
}

} // namespace MenuIcons
