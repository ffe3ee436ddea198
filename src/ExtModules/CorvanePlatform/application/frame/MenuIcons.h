#pragma once

#include <QImage>
#include <QString>

// Pictures of the menu tables, loaded from the platform's icons by file name.
// The widget set installs its image loader at start-up (the platform's
// resources with "noimage.png" as fallback); until then, and in tests that
// install their own, the built-in loader reads the compiled-in platform icons.
namespace MenuIcons {

using Loader = QImage (*)(const QString &fileName);

// Loads the icon through the installed loader; never throws.
QImage load(const QString &fileName);

// Installs the loader used from now on; null restores the built-in one.
// Meant for start-up and test set-up, before any table is built.
void setLoader(Loader loader);

// The platform's fallback picture.
inline QString fallbackName()
{
    return QStringLiteral("noimage.png");
}

} // namespace MenuIcons
