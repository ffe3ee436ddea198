#pragma once

#include <QString>

// ANSI escape sequences of the text console. Log sinks write plain text; these
// serve diagnostic output, and the Qt message handler strips them.
namespace ConsoleColours {

extern const QString reset;

extern const QString black;
extern const QString red;
extern const QString green;
extern const QString yellow;
extern const QString blue;
extern const QString magenta;
extern const QString cyan;
extern const QString gray;

extern const QString boldBlack;
extern const QString boldRed;
extern const QString boldGreen;
extern const QString boldYellow;
extern const QString boldBlue;
extern const QString boldMagenta;
extern const QString boldCyan;
extern const QString boldGray;

extern const QString backBlack;
extern const QString backRed;
extern const QString backGreen;
extern const QString backYellow;
extern const QString backBlue;
extern const QString backMagenta;
extern const QString backCyan;
extern const QString backGray;

// A sample of every colour, for looking at a terminal's rendering.
QString colourTableText();

} // namespace ConsoleColours
