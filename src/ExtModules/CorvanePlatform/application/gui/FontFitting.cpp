#include "FontFitting.h"

#include <QCache>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace {

// Screens fit the same few texts into the same boxes again and again (a
// label on every resize, the dial's value on every paint, the text strip on
// every step of the knob).
constexpr int kAnswersKept = 1024;

QCache<QString, int> &answers()
{
    static QCache<QString, int> cache(kAnswersKept);
    return cache;
}

// Empties the store whenever the running application's fonts change.
void watchFontDatabase()
{
    static QPointer<QGuiApplication> watched;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || watched == app)
        return;
    watched = app;
    QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app,
                     [] { FontFitting::forgetAll(); });
}

} // namespace

namespace FontFitting {

// guess is asked once `from` failed for a size near the top; the search
// walks from it a step or two to the edge of the range, which settles most
// searches with two measurements (one of them the size that is then shown),
// and halves what is left otherwise.
int largestFitting(int from, int minimumSize, const std::function<bool(int)> &fits,
                   const std::function<int()> &guess)
{
    const int lowest = std::max(minimumSize, 1);
    if (from < lowest || fits(from))
        return from;
    int low = lowest - 1; // the largest size known to fit (none yet)
    int high = from - 1;  // sizes above it do not fit
    const auto probe = [&](int size) {
        if (fits(size))
            low = size;
        else
            high = size - 1;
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

QString fontKey(const QFont &font)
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
           QString::number(int(font.kerning()));
}

int remembered(const QString &key, const std::function<int()> &fit)
{
    watchFontDatabase();
    QCache<QString, int> &cache = answers();
    if (const int *known = cache.object(key))
        return *known;
    const int answer = fit();
    cache.insert(key, new int(answer));
    return answer;
}

void forgetAll()
{
    answers().clear();
}

} // namespace FontFitting
