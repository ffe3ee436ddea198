#pragma once

// The device's font in the device root's fonts directory, as start-up finds
// it, for benchmarks that measure text layout and painting.
#include "GuiToolkit.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

inline void installBenchFont()
{
    const QString host = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    QDir().mkpath(GuiToolkit::fontsDirectory());
    QFile::copy(host, GuiToolkit::applicationFontFile());
    if (!GuiToolkit::loadApplicationFont())
        std::printf("(bundled font missing: figures with Qt's default font)\n");
}
