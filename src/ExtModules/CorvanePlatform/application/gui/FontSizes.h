#pragma once

#include <QString>

class QFont;
class QLabel;
class QSize;
class QWidget;

// Six point sizes, one per size class 0 to 5 (class 2 the default), computed
// once from the screen size so that all screens scale together. All 0 until
// init() runs. GUI thread only.
namespace FontSizes {

constexpr int ClassCount = 6;
constexpr int DefaultClass = 2;

// Scales the sizes of a 320 x 240 screen (6, 8, 10, 12, 14, 26) by the larger
// of the width and height factors.
void init(int width, int height);

// The class's point size; any class outside 0..5 reads class 2, as setFont.
int pointSize(int sizeClass);

// Gives the widget its current font at the class's point size (class 2 for
// any other value); false, doing nothing, for a null widget.
bool setFont(int sizeClass, QWidget *widget);
bool setPointSize(int pointSize, QWidget *widget);

void setFontClass0(QFont &font);
void setFontClass1(QFont &font);
void setFontClass2(QFont &font);
void setFontClass3(QFont &font);
void setFontClass4(QFont &font);
void setFontClass5(QFont &font);

// The largest point size, not above the font's own and not below the minimum,
// at which the text fits the size less the margin; lines split at "\n" when
// wordWrap is on, and rows wrapped where the width is exceeded. Answers are
// remembered (a bounded number) by font, text, size, margin, minimum and
// wrapping.
int fitPointSize(const QString &text, const QFont &font, const QSize &size, int margin,
                 int minimumPointSize, bool wordWrap);
// Forgets the remembered answers; done by itself when the application's
// fonts change.
void clearFittedSizes();
// fitPointSize with the label's text, font, size, margin and word wrap; 0 for
// a null label.
int fitLabelPointSize(QLabel *label, int minimumPointSize);

} // namespace FontSizes
