/*
 * Builds the ANSI escape sequences for console text and joins them into a printable sample table.
 * Each constant is made once by escape() while static data is initialised, so it holds its
 * sequence only after that has run. colourTableText() lists addresses of these constants with
 * their names, and sampleLine() reads the strings through those addresses when the table is built.
 * A sequence stays in force on the terminal until another one replaces it, which is what reset is
 * for.
 */
#include "ConsoleColours.h"

#include <QLatin1String>

namespace ConsoleColours {

namespace {
QString escape(const char *sequence)
{
    // Character 27 is ESC, which opens every sequence; the literals carry only the part after it.
    return QChar(27) + QLatin1String(sequence);
}
} // namespace

const QString reset = escape("[00m");

const QString black = escape("[22;30m");
const QString red = escape("[22;31m");
const QString green = escape("[22;32m");
const QString yellow = escape("[22;33m");
const QString blue = escape("[22;34m");
const QString magenta = escape("[22;35m");
const QString cyan = escape("[22;36m");
const QString gray = escape("[22;37m");

const QString boldBlack = escape("[01;30m");
const QString boldRed = escape("[01;31m");
const QString boldGreen = escape("[01;32m");
const QString boldYellow = escape("[01;33m");
const QString boldBlue = escape("[01;34m");
const QString boldMagenta = escape("[01;35m");
const QString boldCyan = escape("[01;36m");
const QString boldGray = escape("[01;37m");

const QString backBlack = escape("[40;01;37m");
const QString backRed = escape("[41;01;37m");
const QString backGreen = escape("[42;01;37m");
const QString backYellow = escape("[43;01;37m");
const QString backBlue = escape("[44;01;37m");
const QString backMagenta = escape("[45;01;37m");
const QString backCyan = escape("[46;01;37m");
const QString backGray = escape("[47;01;30m");

namespace {
struct Sample
{
    // Points at the namespace constant instead of copying it; those constants live as long as the
    // program, so the pointer stays valid.
    const QString *sequence;
    const char *name;
};

QString sampleLine(const Sample *samples, int count)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        line += *samples[i].sequence;
        // The colour name is padded after a leading blank so that columns line up: " red" gets
        // nine blanks, " boldMagenta" one. A name of 13 or more characters would not be cut and
        // would shift its row.
        line += (QLatin1Char(' ') + QLatin1String(samples[i].name))
                        .leftJustified(13, QLatin1Char(' '));
    }
    line += QLatin1Char('\n');
    return line;
}
} // namespace

QString colourTableText()
{
    const Sample plain[] = {{&black, "black"}, {&blue, "blue"},       {&cyan, "cyan"},
                            {&green, "green"}, {&magenta, "magenta"}, {&red, "red"},
                            {&gray, "gray"},   {&yellow, "yellow"}};
    const Sample bold[] = {{&boldBlack, "boldBlack"},     {&boldBlue, "boldBlue"},
                           {&boldCyan, "boldCyan"},       {&boldGreen, "boldGreen"},
                           {&boldMagenta, "boldMagenta"}, {&boldRed, "boldRed"},
                           {&boldGray, "boldGray"},       {&boldYellow, "boldYellow"}};
    const Sample back[] = {{&backBlack, "backBlack"},     {&backBlue, "backBlue"},
                           {&backCyan, "backCyan"},       {&backGreen, "backGreen"},
                           {&backMagenta, "backMagenta"}, {&backRed, "backRed"},
                           {&backGray, "backGray"},       {&backYellow, "backYellow"}};

    QString text = QStringLiteral("\nTable of Colors\n");
    // The count must match the length of the array, as sampleLine() cannot check it.
    text += sampleLine(plain, 8);
    text += sampleLine(bold, 8);
    text += sampleLine(back, 8);
    return text;
}

} // namespace ConsoleColours
