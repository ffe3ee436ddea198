/*
 * Keeps a table of six point sizes scaled to the screen, and finds the largest size at which a
 * text fits a box. init() fills the table that the class setters read, so it has to run before
 * them. A fitting first looks up its key in FontFitting's store, and only an unknown key starts a
 * search. That search shrinks the size until each line fits alone, then until the lines fit
 * together, stopping at the minimum.
 */
#include "FontSizes.h"

#include "FontFitting.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace {

int s_sizes[FontSizes::ClassCount] = {0, 0, 0, 0, 0, 0};

QRect measure(const QFont &font, const QString &text)
{
    return QFontMetrics(font).boundingRect(QRect(), 0, text);
}

// Rows of the lines wrapped into the width, times the tallest row.
bool fitsBlock(const QFont &font, const QStringList &lines, const QSize &size, int margin)
{
    QString block;
    int rows = 1;
    int tallest = 0;
    for (const QString &line : lines) {
        // Lines within the width are joined and measured as one block, so rows stays 1 and tallest
        // becomes the height of them all. A line that is too wide adds a row and starts a new
        // block.
        const QString candidate = block.isEmpty() ? line : block + QLatin1Char('\n') + line;
        const QRect r = measure(font, candidate);
        tallest = std::max(tallest, r.height() + 2 * margin);
        if (size.width() < r.width() + 2 + 2 * margin) {
            block = line;
            ++rows;
        } else {
            block = candidate;
        }
    }
    return rows * tallest <= size.height();
}

bool fitsRect(const QRect &r, const QSize &size, int margin)
{
    // The width needs two pixels more than the text and its margins, the height does not: a text
    // of 100 x 20 with margin 4 needs 110 x 28.
    return r.width() + 2 + 2 * margin <= size.width() && r.height() + 2 * margin <= size.height();
}

// Text grows about in proportion to the point size: the size at which the
// measured box would just fill the room.
// An empty text still has a line's height, so only what was measured counts.
int proportionalGuess(int points, const QRect &measured, const QSize &size, int margin)
{
    if (measured.height() <= 0)
        return 0;
    double scale = double(size.height() - 2 * margin) / measured.height();
    if (measured.width() > 0)
        scale = std::min(scale, double(size.width() - 2 - 2 * margin) / measured.width());
    // For example, 20 points measured at 200 x 25 for a box of 102 x 50 without margin: the height
    // allows a factor of 2, the width 0.5, so the guess is 10.
    return int(points * scale);
}

int fitUncached(const QString &text, const QFont &font, const QSize &size, int margin,
                int minimumPointSize, bool wordWrap)
{
    QFont f(font);
    const QStringList lines = wordWrap ? text.split(QLatin1Char('\n')) : QStringList {text};
    int points = f.pointSize();
    for (const QString &line : lines) {
        QRect first;
        const int start = points;
        // Each line starts from the size the lines before it left, so the result can only shrink.
        // A font already below the minimum, or one sized in pixels (pointSize() is -1), keeps its
        // value.
        points = FontFitting::largestFitting(
                points, minimumPointSize,
                [&](int pt) {
                    f.setPointSize(pt);
                    const QRect r = measure(f, line);
                    // largestFitting tries the start size before it asks for a guess, so the guess
                    // can reuse this measurement.
                    if (pt == start)
                        first = r;
                    return fitsRect(r, size, margin);
                },
                [&] { return proportionalGuess(start, first, size, margin); });
    }
    if (lines.size() > 1) {
        points = FontFitting::largestFitting(points, minimumPointSize, [&](int pt) {
            f.setPointSize(pt);
            return fitsBlock(f, lines, size, margin);
        });
    }
    return points;
}

// The fitted size is remembered by everything the measuring depends on: the
// font's whole description, the text, the box, the margin, the minimum and
// the wrapping.
QString fitKey(const QString &text, const QFont &font, const QSize &size, int margin,
               int minimumPointSize, bool wordWrap)
{
    // The text goes last because it may itself contain the separators used between the other
    // fields.
    return FontFitting::fontKey(font) + QLatin1Char(';') + QString::number(size.width()) +
           QLatin1Char('x') + QString::number(size.height()) + QLatin1Char(',') +
           QString::number(margin) + QLatin1Char(',') + QString::number(minimumPointSize) +
           QLatin1Char(',') + QLatin1Char(wordWrap ? 'w' : 'n') + QLatin1Char(';') + text;
}

} // namespace

namespace FontSizes {

void init(int width, int height)
{
    const int bases[ClassCount] = {6, 8, 10, 12, 14, 26};
    const int byWidth = 100 * width / 320;
    const int byHeight = 100 * height / 240;
    for (int i = 0; i < ClassCount; ++i) {
        // Integer percentages, rounded to the nearest point: at 800 x 480 the factors are 250 and
        // 200, so class 2 becomes max(25, 20) = 25.
        s_sizes[i] = std::max((bases[i] * byWidth + 50) / 100, (bases[i] * byHeight + 50) / 100);
    }
}

int pointSize(int sizeClass)
{
    if (sizeClass < 0 || sizeClass >= ClassCount)
        sizeClass = DefaultClass;
    return s_sizes[sizeClass];
}

bool setFont(int sizeClass, QWidget *widget)
{
    return setPointSize(pointSize(sizeClass), widget);
}

bool setPointSize(int size, QWidget *widget)
{
    if (!widget)
        return false;
    QFont font = widget->font();
    // Before init() the table holds 0, and the widget then keeps the size it has.
    if (size > 0)
        font.setPointSize(size);
    widget->setFont(font);
    return true;
}

void setFontClass0(QFont &font)
{
    // QFont rejects sizes of 0 or less, so before init() these setters give 1 point.
    font.setPointSize(std::max(1, s_sizes[0]));
}
void setFontClass1(QFont &font)
{
    font.setPointSize(std::max(1, s_sizes[1]));
}
void setFontClass2(QFont &font)
{
    font.setPointSize(std::max(1, s_sizes[2]));
}
void setFontClass3(QFont &font)
{
    font.setPointSize(std::max(1, s_sizes[3]));
}
void setFontClass4(QFont &font)
{
    font.setPointSize(std::max(1, s_sizes[4]));
}
void setFontClass5(QFont &font)
{
    font.setPointSize(std::max(1, s_sizes[5]));
}

int fitPointSize(const QString &text, const QFont &font, const QSize &size, int margin,
                 int minimumPointSize, bool wordWrap)
{
    return FontFitting::remembered(
            fitKey(text, font, size, margin, minimumPointSize, wordWrap),
            [&] { return fitUncached(text, font, size, margin, minimumPointSize, wordWrap); });
}

void clearFittedSizes()
{
    // The store is shared with FontFitting's other callers, so their answers go as well.
    FontFitting::forgetAll();
}

int fitLabelPointSize(QLabel *label, int minimumPointSize)
{
    if (!label)
        return 0;
    // The label's current size is the upper limit: once a smaller result is set on the label, a
    // later call cannot grow it again.
    return fitPointSize(label->text(), label->font(), label->size(), label->margin(),
                        minimumPointSize, label->wordWrap());
}

} // namespace FontSizes
