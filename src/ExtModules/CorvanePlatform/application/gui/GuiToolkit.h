#pragma once

#include <QString>

// Start-up of the widget set. The picture bundle is compiled into this static
// library, so its resources must be registered explicitly (else every picture
// is silently absent); the application font lies in the board's fonts
// directory. Start-up and every GUI test call both before building a widget.
namespace GuiToolkit {

// Registers the picture bundle, the meta types the widget set sends through
// queued signals, and installs the picture lookup as the menu tables' icon
// loader. Safe to call more than once.
void init();

// The board's fonts directory, resolved under the device root.
QString fontsDirectory();
// The bundled application font file in that directory.
QString applicationFontFile();

// Adds the bundled font and makes "DejaVu Sans Mono", 20 points, bold the
// application font. Without the file (or when it cannot be read) it logs one
// error line, keeps Qt's default font and returns false.
bool loadApplicationFont();

} // namespace GuiToolkit
