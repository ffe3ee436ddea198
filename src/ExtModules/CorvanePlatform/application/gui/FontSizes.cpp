#include "FontSizes.h"

#include <QCache>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>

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

// The largest point size from `from` down to the minimum (at least 1) that
// passes fits, else the lowest; `from` itself when it is below the minimum.
// Text grows with the point size, so the sizes that fit form a range from
// the lowest up. Each size measured costs a font engine the first time,
// which with a desktop's font configuration is a costly match of its own,
// so the search measures as few sizes as it can: guess, when given, is asked
// once `from` failed for a size near the top; the search walks from it a
// step or two to the edge of the range, which settles most searches with
// two measurements (one of them the size that is then shown), and halves
// what is left otherwise. The answer does not depend on the guess.
int largestFitting(int from, int minimumPointSize, const std::function<bool(int)> &fits,
                   const std::function<int()> &guess = nullptr)
{
    const int lowest = std::max(minimumPointSize, 1);
    if (from < lowest || fits(from))
        return from;
    int low = lowest - 1; // the largest size known to fit (none yet)
    int high = from - 1;  // sizes above it do not fit
    const auto probe = [&](int pt) {
        if (fits(pt))
            low = pt;
        else
            high = pt - 1;
    };
    constexpr int kWalkSteps = 2;
    const int wanted = guess ? guess() : 0;
    if (wanted > 0 && high >= lowest) {
        const int first = std::clamp(wanted, lowest, high);
        probe(first);
        for (int step = 0; step < kWalkSteps && low < high; ++step)
            probe(low == first + step ? low + 1 : high);
    }
    while (low < high)
        probe(low + (high - low + 1) / 2);
    return std::max(low, lowest);
}

bool fitsRect(const QRect &r, const QSize &size, int margin)
{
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
        points = largestFitting(
                points, minimumPointSize,
                [&](int pt) {
                    f.setPointSize(pt);
                    const QRect r = measure(f, line);
                    if (pt == start)
                        first = r;
                    return fitsRect(r, size, margin);
                },
                [&] { return proportionalGuess(start, first, size, margin); });
    }
    if (lines.size() > 1) {
        points = largestFitting(points, minimumPointSize, [&](int pt) {
            f.setPointSize(pt);
            return fitsBlock(f, lines, size, margin);
        });
    }
    return points;
}

// Fitted sizes by everything the measuring depends on: the font's whole
// description, the text, the box, the margin, the minimum and the wrapping.
// Screens fit the same few texts into the same boxes again and again (a
// label on every resize, a dial on every paint). Cleared when application
// fonts come or go, since the same description may then resolve to another
// face.
constexpr int kFittedSizesKept = 1024;

QCache<QString, int> &fittedSizes()
{
    static QCache<QString, int> cache(kFittedSizesKept);
    return cache;
}

QString fitKey(const QString &text, const QFont &font, const QSize &size, int margin,
               int minimumPointSize, bool wordWrap)
{
    // toString leaves out the fallback families, the spacing, stretch, case
    // and rendering choices.
    return font.toString() + QLatin1Char(';') + font.families().join(QLatin1Char(',')) +
           QLatin1Char(';') + QString::number(font.stretch()) + QLatin1Char(',') +
           QString::number(int(font.letterSpacingType())) + QLatin1Char(',') +
           QString::number(font.letterSpacing()) + QLatin1Char(',') +
           QString::number(font.wordSpacing()) + QLatin1Char(',') +
           QString::number(int(font.capitalization())) + QLatin1Char(',') +
           QString::number(int(font.hintingPreference())) + QLatin1Char(',') +
           QString::number(int(font.styleStrategy())) + QLatin1Char(',') +
           QString::number(int(font.kerning())) + QLatin1Char(';') + QString::number(size.width()) +
           QLatin1Char('x') + QString::number(size.height()) + QLatin1Char(',') +
           QString::number(margin) + QLatin1Char(',') + QString::number(minimumPointSize) +
           QLatin1Char(',') + QLatin1Char(wordWrap ? 'w' : 'n') + QLatin1Char(';') + text;
}

// Empties the cache whenever the running application's fonts change.
void watchFontDatabase()
{
    static QPointer<QGuiApplication> watched;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || watched == app)
        return;
    watched = app;
    QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app,
                     [] { FontSizes::clearFittedSizes(); });
}

} // namespace

namespace FontSizes {

void init(int width, int height)
{
    const int bases[ClassCount] = {6, 8, 10, 12, 14, 26};
    const int byWidth = 100 * width / 320;
    const int byHeight = 100 * height / 240;
    for (int i = 0; i < ClassCount; ++i) {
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
    if (size > 0)
        font.setPointSize(size);
    widget->setFont(font);
    return true;
}

void setFontClass0(QFont &font)
{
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
    watchFontDatabase();
    const QString key = fitKey(text, font, size, margin, minimumPointSize, wordWrap);
    QCache<QString, int> &cache = fittedSizes();
    if (const int *known = cache.object(key))
        return *known;
    const int points = fitUncached(text, font, size, margin, minimumPointSize, wordWrap);
    cache.insert(key, new int(points));
    return points;
}

void clearFittedSizes()
{
    fittedSizes().clear();
}

int fitLabelPointSize(QLabel *label, int minimumPointSize)
{
    if (!label)
        return 0;
    return fitPointSize(label->text(), label->font(), label->size(), label->margin(),
                        minimumPointSize, label->wordWrap());
}

} // namespace FontSizes
