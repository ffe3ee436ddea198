#include "FontSizes.h"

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

bool fitsOneLine(const QFont &font, const QString &line, const QSize &size, int margin)
{
    const QRect r = measure(font, line);
    return r.width() + 2 + 2 * margin <= size.width() && r.height() + 2 * margin <= size.height();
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
    QFont f(font);
    const QStringList lines = wordWrap ? text.split(QLatin1Char('\n')) : QStringList {text};

    for (const QString &line : lines) {
        for (int pt = f.pointSize(); pt >= minimumPointSize && pt > 0; --pt) {
            f.setPointSize(pt);
            if (fitsOneLine(f, line, size, margin))
                break;
        }
    }
    if (lines.size() > 1) {
        for (int pt = f.pointSize(); pt >= minimumPointSize && pt > 0; --pt) {
            f.setPointSize(pt);
            if (fitsBlock(f, lines, size, margin))
                break;
        }
    }
    return f.pointSize();
}

int fitLabelPointSize(QLabel *label, int minimumPointSize)
{
    if (!label)
        return 0;
    return fitPointSize(label->text(), label->font(), label->size(), label->margin(),
                        minimumPointSize, label->wordWrap());
}

} // namespace FontSizes
