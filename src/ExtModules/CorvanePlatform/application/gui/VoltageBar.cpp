/*
 * Paints a value as a horizontal bar on a numbered scale, with its text above and an optional grey
 * reference band inside the bar. Setters store a change, drop the cached scale picture where it is
 * affected and request a repaint of the value's two regions or, for font and margin, of the whole
 * widget. paintEvent() rebuilds the picture when needed, copies the exposed parts and draws the
 * value on top. A range across zero puts zero in the middle of the bar; other ranges start at the
 * left. The size hint and the drawing share the same position and text helpers, so a change there
 * affects both.
 */
#include "VoltageBar.h"

#include "LiveValueFormat.h"
#include "PlotChart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cstdlib>

VoltageBar::VoltageBar(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_barFont(font())
{
    updateTexts();
}

void VoltageBar::setBarPixmap(const QPixmap &pixmap)
{
    m_barPixmap = pixmap;
    update();
}

void VoltageBar::setPowerPixmap(const QPixmap &pixmap)
{
    m_powerPixmap = pixmap;
    update();
}

void VoltageBar::setVoltage(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    // The fill is drawn from m_shown, which barShownValue() derives from the value and the limits;
    // the text above the bar uses m_value as given.
    m_shown = LiveValueFormat::barShownValue(value, m_minimum, m_maximum);
    repaintRegions();
}

void VoltageBar::setMinimumVoltage(int value)
{
    if (value == m_minimum)
        return;
    m_minimum = value;
    staticPartsChanged();
    updateGeometry(); // the numbers set the minimum width
    repaintRegions();
}

void VoltageBar::setMaximumVoltage(int value)
{
    if (value == m_maximum)
        return;
    m_maximum = value;
    staticPartsChanged();
    updateGeometry(); // the numbers set the minimum width
    repaintRegions();
}

void VoltageBar::setMinReferenceVoltage(int value)
{
    if (value == m_minReference)
        return;
    m_minReference = value;
    staticPartsChanged();
    updateGeometry(); // the numbers set the minimum width
    repaintRegions();
}

void VoltageBar::setMaxReferenceVoltage(int value)
{
    if (value == m_maxReference)
        return;
    m_maxReference = value;
    staticPartsChanged();
    updateGeometry(); // the numbers set the minimum width
    repaintRegions();
}

void VoltageBar::setBarFontPointSize(int size)
{
    // A font sized in pixels reports a point size of -1, so switching such a font to points is
    // never taken for "no change".
    if (size <= 0 || size == m_barFont.pointSize())
        return;
    m_barFont.setPointSize(size);
    geometryChanged();
}

void VoltageBar::setBarFontPixelSize(int size)
{
    if (size <= 0 || size == m_barFont.pixelSize())
        return;
    m_barFont.setPixelSize(size);
    geometryChanged();
}

void VoltageBar::setMargin(int margin)
{
    // A negative margin becomes 0 before the comparison, so setting -5 on a margin of 0 does
    // nothing.
    margin = std::max(margin, 0);
    if (margin == m_margin)
        return;
    m_margin = margin;
    geometryChanged();
}

void VoltageBar::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    repaintRegions();
}

void VoltageBar::setPowerMode(bool on)
{
    m_powerMode = on;
    staticPartsChanged();
    updateTexts();
    repaintRegions();
}

void VoltageBar::languageChanged()
{
    staticPartsChanged(); // the numbers follow the language's locale
    updateTexts();
    repaintRegions();
}

void VoltageBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The regions depend on the width, which a layout may set shortly before the widget is shown.
    // They also clip the fill and the reference band, so an empty bar region would hide both.
    updateRegions();
}

void VoltageBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The cached picture contains palette colours and numbers formatted for the locale, so both
    // changes make it stale.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LocaleChange)
        staticPartsChanged();
    if (event->type() != QEvent::FontChange)
        return;
    // A bar font sized in pixels takes over the widget's new font but keeps its own pixel size.
    if (m_barFont.pixelSize() > 0) {
        const int pixels = m_barFont.pixelSize();
        m_barFont = font();
        m_barFont.setPixelSize(pixels);
    }
    geometryChanged();
}

void VoltageBar::updateTexts()
{
    m_pattern = QStringLiteral("%L1 %2");
    // The unit is kept as translated text, so this has to run again after a change of language or
    // mode.
    m_unit = m_powerMode ? QCoreApplication::translate("Units", "W", "unit watt")
                         : QCoreApplication::translate("Units", "kV", "unit kilo volt");
}

int VoltageBar::barTop() const
{
    // Leaves one font ascent above the bar for the value's text. All other vertical positions are
    // counted from here.
    return m_margin + QFontMetrics(m_barFont).ascent();
}

// The scale numbers sit one pixel below the bar, the reference texts one line
// further down, both in the bar font.
int VoltageBar::scaleLabelBaseline() const
{
    // With margin 2 and ascent 12 the bar starts at 14 and is 24 high, so the baseline is 14 + 24
    // + 1 + 12 = 51. With a line spacing of 16 the reference texts follow at 67.
    return barTop() + 24 + 1 + QFontMetrics(m_barFont).ascent();
}

int VoltageBar::referenceBaseline() const
{
    return scaleLabelBaseline() + QFontMetrics(m_barFont).lineSpacing();
}

// Wide enough for the three scale numbers of the current range, a space
// apart where they are drawn, and for the reference texts; no wider, so that
// a layout shares out the rest.
QSize VoltageBar::minimumSizeHint() const
{
    const int height = referenceBaseline() + QFontMetrics(m_barFont).descent() + 1 + m_margin;
    // If the scale may shrink, the width is measured in the smallest font it can reach. The height
    // above stays that of the bar font, because the baselines are computed from it.
    const QFontMetrics fm(m_scaleShrinks ? smallestScaleFont() : m_barFont);
    const ScaleTexts texts = scaleTexts();
    const int gap = fm.horizontalAdvance(QLatin1Char(' '));
    const int lw = fm.horizontalAdvance(texts.left);
    const int mw = fm.horizontalAdvance(texts.middle);
    const int rw = fm.horizontalAdvance(texts.right);
    int needed = std::max(lw + mw + rw + 2 * gap, referenceTextWidth(fm));
    // The end numbers sit centred on the nominal ends, which move inwards
    // with the width: widen until the drawn numbers keep their gaps.
    int width = needed + 2 * m_margin;
    // Stops at four times the starting width, so the search ends even if the numbers never get
    // their gaps.
    for (const int widest = 4 * width; width < widest; ++width) {
        const ScaleLabelX x = scaleLabelX(width, lw, mw, rw);
        if (x.left + lw + gap <= x.middle && x.middle + mw + gap <= x.right)
            break;
    }
    return QSize(width, height);
}

void VoltageBar::setScaleShrinks(bool on)
{
    if (on == m_scaleShrinks)
        return;
    m_scaleShrinks = on;
    geometryChanged();
}

QFont VoltageBar::smallestScaleFont() const
{
    QFont font = m_barFont;
    // The minimum of both sizes keeps the fallback from being larger than the bar font when that
    // is already tiny.
    font.setPixelSize(std::min(SmallestScalePixels, QFontInfo(m_barFont).pixelSize()));
    return font;
}

bool VoltageBar::scaleFits(int barWidth, const QFont &font) const
{
    const QFontMetrics fm(font);
    // Needs the same gaps as the search in minimumSizeHint(); if the two tests differed, a bar at
    // its minimum width could still find its numbers too close.
    if (referenceTextWidth(fm) > barWidth - 2 * m_margin)
        return false;
    const ScaleTexts texts = scaleTexts();
    const int gap = fm.horizontalAdvance(QLatin1Char(' '));
    const int lw = fm.horizontalAdvance(texts.left);
    const int mw = fm.horizontalAdvance(texts.middle);
    const int rw = fm.horizontalAdvance(texts.right);
    const ScaleLabelX x = scaleLabelX(barWidth, lw, mw, rw);
    return x.left + lw + gap <= x.middle && x.middle + mw + gap <= x.right;
}

QFont VoltageBar::scaleFontAt(int barWidth) const
{
    if (!m_scaleShrinks || scaleFits(barWidth, m_barFont))
        return m_barFont;
    QFont font = m_barFont;
    // Goes down one pixel at a time and takes the first size that fits, which is the largest one
    // below the bar font. The smallest size is returned without a test, so on a very narrow bar
    // the numbers may still touch.
    for (int pixels = QFontInfo(m_barFont).pixelSize() - 1; pixels > SmallestScalePixels;
         --pixels) {
        font.setPixelSize(pixels);
        if (scaleFits(barWidth, font))
            return font;
    }
    return smallestScaleFont();
}

QSize VoltageBar::sizeHint() const
{
    return minimumSizeHint();
}

// A new font or margin moves the bar and every text: the whole widget is
// painted again.
void VoltageBar::geometryChanged()
{
    staticPartsChanged();
    updateRegions();
    updateGeometry();
    update();
}

void VoltageBar::updateRegions()
{
    const int y0 = barTop();
    const int w = width() - 2 * m_margin;
    const int h = QFontMetrics(m_barFont).height();
    // The value's strip covers rows 7 to 16 of the 24 rows of the bar. drawScale(),
    // drawReference() and drawValue() repeat these numbers, so they have to change together.
    m_barRegion = QRegion(m_margin, y0 + 7, w, 10);
    m_textRegion = QRegion(m_margin, y0 - h, width() - 1 - m_margin, y0);
}

void VoltageBar::repaintRegions()
{
    update(m_barRegion.united(m_textRegion));
}

int VoltageBar::span() const
{
    // Subtracts in 64 bits, since the difference of two int limits may not fit an int.
    return static_cast<int>(std::llabs(static_cast<long long>(m_maximum) - m_minimum));
}

bool VoltageBar::crossing() const
{
    return LiveValueFormat::rangeCrossesZero(m_minimum, m_maximum);
}

int VoltageBar::total() const
{
    const int g = span();
    // The full width stands for the span plus a fifth, or twice the span plus a fifth when zero is
    // in the middle. A range of 0 to 100 gives 120; -100 to 100 has span 200 and gives 440.
    return crossing() ? 2 * g + g / 5 : g + g / 5;
}

int VoltageBar::nominalLeft() const
{
    return nominalLeftAt(width());
}

int VoltageBar::nominalLeftAt(int barWidth) const
{
    const int t = total();
    // A total of 0 means that both limits are equal; returning here avoids a division by zero.
    // Ranges that do not cross zero have no zone beyond the left end.
    if (t == 0 || !crossing())
        return m_margin;
    const int w = barWidth - 2 * m_margin;
    return m_margin + static_cast<int>(static_cast<long long>(w) * (span() / 10) / t);
}

int VoltageBar::nominalRight() const
{
    return nominalRightAt(width());
}

int VoltageBar::nominalRightAt(int barWidth) const
{
    const int t = total();
    const int right = barWidth - 1 - m_margin;
    if (t == 0)
        return right;
    const int w = barWidth - 2 * m_margin;
    // The zone beyond the nominal end is a tenth of the span on both sides of a range across zero,
    // or a fifth on the right alone. With margin 0, width 440 and range -100 to 100 the zone is
    // 440 * 20 / 440 = 20 pixels, so the nominal right end is 439 - 20 = 419.
    const int zone = crossing() ? span() / 10 : span() / 5;
    return right - static_cast<int>(static_cast<long long>(w) * zone / t);
}

QString VoltageBar::valueText(int value, bool withUnit) const
{
    return LiveValueFormat::barValueText(value, withUnit ? m_unit : QString());
}

// The scale, its numbers and the reference change with the range, the size
// and the font only: they are drawn once into a picture, and a new value
// paints that picture's part under the value's regions and the value itself.
void VoltageBar::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // The size is compared in device pixels, so a resize or a move to a screen with another pixel
    // ratio rebuilds the picture without a call to staticPartsChanged().
    if (!m_staticValid || m_static.size() != pixels) {
        m_static = QPixmap(pixels);
        m_static.setDevicePixelRatio(ratio);
        // A new QPixmap has undefined content; the transparent fill also lets the widget's
        // background show between the lines.
        m_static.fill(Qt::transparent);
        QPainter sp(&m_static);
        drawScale(sp);
        drawScaleLabels(sp);
        drawReference(sp);
        m_staticValid = true;
    }
    QPainter p(this);
    p.setClipRegion(event->region());
    // Rectangle by rectangle: the value's regions leave out most of the
    // scale between them.
    for (const QRect &area : event->region())
        p.drawPixmap(area, m_static,
                     QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
    drawValue(p);
}

// Invalidates only: what lies outside the value's regions shows the change at
// the next whole repaint, as before.
void VoltageBar::staticPartsChanged()
{
    m_staticValid = false;
}

void VoltageBar::drawScale(QPainter &p)
{
    const int y0 = barTop();
    const int w = width() - 2 * m_margin;
    // Cuts the value's strip out of the scale, which leaves seven rows above and seven below it.
    // The tick marks drawn over the full height therefore do not run through the fill.
    const QRegion bands = QRegion(m_margin, y0, w, 24).subtracted(QRegion(m_margin, y0 + 7, w, 10));
    p.save();
    p.setClipRegion(bands, Qt::IntersectClip);
    const QColor colour = palette().color(QPalette::WindowText);
    const int xL = nominalLeft();
    const int xR = nominalRight();
    const int right = width() - 1 - m_margin;
    // Two rows directly above and two directly below the strip: solid between the nominal ends,
    // dotted in the zones beyond them.
    for (int y : {y0 + 5, y0 + 6, y0 + 17, y0 + 18}) {
        p.setPen(QPen(colour, 0, Qt::SolidLine));
        p.drawLine(xL, y, xR, y);
        p.setPen(QPen(colour, 0, Qt::DotLine));
        if (xL > m_margin)
            p.drawLine(m_margin, y, xL, y);
        if (xR < right)
            p.drawLine(xR, y, right, y);
    }
    p.setPen(QPen(colour, 0));
    for (int i = 0; i <= 8; ++i) {
        // Nine marks, two pixels wide, with the odd ones shorter by three pixels at both ends. The
        // -1 makes room for the second column: for i = 8, x is xR - 1 and the mark ends exactly on
        // xR.
        const int x = xL + i * (xR - xL - 1) / 8;
        const int inset = (i % 2) ? 3 : 0;
        p.drawLine(x, y0 + inset, x, y0 + 23 - inset);
        p.drawLine(x + 1, y0 + inset, x + 1, y0 + 23 - inset);
    }
    p.restore();
}

VoltageBar::ScaleTexts VoltageBar::scaleTexts() const
{
    const bool cross = crossing();
    ScaleTexts texts;
    texts.left = valueText(cross ? m_minimum : 0, false);
    // Without a zero crossing the numbers count from 0 to the size of the range: 200 to 300 reads
    // 0, 50, 100. If -100 to 0 does not count as crossing, its numbers are 0, -50, -100.
    int middleValue = cross ? 0 : (m_maximum - m_minimum) / 2;
    if (!cross && m_maximum == 0)
        middleValue = -middleValue;
    texts.middle = valueText(middleValue, false);
    const int rightValue = m_maximum == 0 ? m_minimum : (cross ? m_maximum : m_maximum - m_minimum);
    texts.right = valueText(rightValue, false);
    return texts;
}

VoltageBar::ScaleLabelX VoltageBar::scaleLabelX(int barWidth, int lw, int mw, int rw) const
{
    const int xL = nominalLeftAt(barWidth);
    const int xR = nominalRightAt(barWidth);
    ScaleLabelX x;
    // The end numbers are centred on the nominal ends but pushed back inside the margins. With
    // margin 2, xL = 10 and a number 30 wide, centring would give -5, so it starts at 2.
    x.left = std::max(xL - lw / 2, m_margin);
    x.middle = (xL + xR) / 2 - mw / 2;
    x.right = std::min(xR + rw / 2, barWidth - 1 - m_margin) - rw;
    return x;
}

// The widest the reference texts need: both numbers and the space between
// them for a band across zero, else the one nominal text.
int VoltageBar::referenceTextWidth(const QFontMetrics &fm) const
{
    // Two zeros mean that there is no reference; drawReference() makes the same test and draws
    // nothing.
    if (m_minReference == 0 && m_maxReference == 0)
        return 0;
    if (LiveValueFormat::rangeCrossesZero(m_minReference, m_maxReference))
        return fm.horizontalAdvance(valueText(m_minReference, false)) +
               fm.horizontalAdvance(QStringLiteral("   ")) +
               fm.horizontalAdvance(valueText(m_maxReference, false));
    // Has to build the same text as drawReference(), otherwise the minimum width would not match
    // what is drawn.
    const int number = m_maxReference == 0 ? m_minReference : m_maxReference - m_minReference;
    return fm.horizontalAdvance(QStringLiteral("NOM = ") + valueText(number, false));
}

void VoltageBar::drawScaleLabels(QPainter &p)
{
    const QFont font = scaleFont();
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(palette().color(QPalette::Text));
    const int baseline = scaleLabelBaseline();
    const ScaleTexts texts = scaleTexts();
    const int lw = fm.horizontalAdvance(texts.left);
    const int mw = fm.horizontalAdvance(texts.middle);
    const int rw = fm.horizontalAdvance(texts.right);
    const ScaleLabelX x = scaleLabelX(width(), lw, mw, rw);
    p.drawText(x.left, baseline, texts.left);
    p.drawText(x.middle, baseline, texts.middle);
    p.drawText(x.right, baseline, texts.right);
}

void VoltageBar::drawReference(QPainter &p)
{
    if (m_minReference == 0 && m_maxReference == 0)
        return;
    const int w = width() - 2 * m_margin;
    const int t = total();
    const long long refSpan = std::llabs(static_cast<long long>(m_maxReference) - m_minReference);
    // Uses the same total as the scale. With margin 0, width 440 and range -100 to 100, a
    // reference of -50 to 50 gives 440 * 100 / 440 = 100 pixels to each side of the middle, as far
    // as drawValue() fills for 50.
    const int len = t == 0 ? w : static_cast<int>(w * refSpan / t);
    const bool oppositeSigns = LiveValueFormat::rangeCrossesZero(m_minReference, m_maxReference);
    int start = 0;
    int end = 0;
    if (t == 0) {
        start = m_margin;
        end = m_margin + w;
    } else if (crossing()) {
        if (oppositeSigns) {
            start = w / 2 - len;
            end = w / 2 + 1 + len;
        } else {
            start = w / 2 + 1;
            end = w / 2 + 1 + len;
        }
    } else if (m_maximum < 0) {
        start = 0;
        end = 1;
    } else {
        start = 0;
        end = len;
    }
    const int y0 = barTop();
    p.save();
    // The clip cuts off a band that is longer than the bar, as happens when the reference span
    // exceeds the total.
    p.setClipRegion(m_barRegion, Qt::IntersectClip);
    p.fillRect(QRect(start, y0 + 7, end - start, 10), QColor(192, 192, 192));
    p.restore();

    const QFont font = scaleFont();
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(QColor(128, 128, 128));
    const int baseline = referenceBaseline();
    const int rightLimit = width() - 1 - m_margin;
    if (!oppositeSigns) {
        const int number = m_maxReference == 0 ? m_minReference : m_maxReference - m_minReference;
        const QString text = QStringLiteral("NOM = ") + valueText(number, false);
        const int tw = fm.horizontalAdvance(text);
        p.drawText(std::max(0, std::min(end - tw / 2, rightLimit - tw)), baseline, text);
    } else {
        const int s = fm.horizontalAdvance(QStringLiteral("   "));
        const QString minText = valueText(m_minReference, false);
        const int minW = fm.horizontalAdvance(minText);
        p.drawText(std::max(m_margin, std::min(start - minW / 2, (w - s) / 2 - minW)), baseline,
                   minText);
        const QString maxText = valueText(m_maxReference, false);
        const int maxW = fm.horizontalAdvance(maxText);
        p.drawText(std::min(std::max(s / 2, end - maxW / 2), rightLimit - maxW), baseline, maxText);
    }
}

void VoltageBar::drawValue(QPainter &p)
{
    const int g = span();
    // Equal limits would make the divisors below 0, so neither the fill nor the value's text is
    // drawn.
    if (g == 0)
        return;
    const int y0 = barTop();
    const QRect strip(m_margin, y0 + 7, width() - 2 * m_margin, 10);
    const int stripWidth = strip.width();
    const long long d = m_shown;
    QRect fill;
    if (crossing()) {
        const int half = strip.left() + stripWidth / 2;
        // The divisor is half of total(), because zero is in the middle. With a strip of 440
        // pixels and range -100 to 100, a shown value of 100 gives 100 * 440 / 220 = 200 pixels,
        // which reaches the nominal end to within a pixel.
        const int len = static_cast<int>(std::llabs(d) * stripWidth / (g + g / 10));
        fill = d >= 0 ? QRect(half + 1, strip.top(), len, 10)
                      : QRect(half - len, strip.top(), len, 10);
    } else if (m_maximum < 0) {
        fill = strip;
    } else {
        const int len = static_cast<int>(std::llabs(d) * stripWidth / (g + g / 5));
        fill = QRect(strip.left(), strip.top(), len, 10);
    }
    p.save();
    p.setClipRegion(m_barRegion, Qt::IntersectClip);
    const QPixmap &picture = m_powerMode ? m_powerPixmap : m_barPixmap;
    if (fill.width() > 0) {
        // The picture is stretched over the fill, so it grows with the value; without a picture
        // the palette's base colour is used.
        if (picture.isNull())
            p.fillRect(fill, palette().color(QPalette::Base));
        else
            p.drawPixmap(fill, picture);
    }
    p.restore();

    const int h = QFontMetrics(m_barFont).height();
    p.setFont(m_barFont);
    p.setPen(m_powerMode ? QColor(Qt::darkGreen) : PlotChart::voltageColor());
    drawValueText(p, QRect(m_margin, y0 - h, width() - 1 - m_margin, y0),
                  m_text + valueText(m_value, true));
}

// The value text, centred at the top of the area as a centred line of text
// would be. A new value comes with every sample, and a swinging or steady
// voltage shows the same few texts again and again: each is laid out once,
// without the line breaking of a text drawn into a rectangle, and kept.
void VoltageBar::drawValueText(QPainter &p, const QRect &area, const QString &text)
{
    // The kept layouts hold glyph positions of one font, so a new bar font makes all of them
    // useless.
    if (m_barFont != m_valueTextFont) {
        m_valueTexts.clear();
        m_valueTextFont = m_barFont;
    }
    auto kept = m_valueTexts.find(text);
    if (kept == m_valueTexts.end()) {
        // A full cache is emptied as a whole, which bounds its size without tracking which texts
        // are still in use.
        if (m_valueTexts.size() >= MaxKeptValueTexts)
            m_valueTexts.clear();
        QStaticText laidOut(text);
        // As plain text, a caption containing characters such as < is not taken for markup.
        laidOut.setTextFormat(Qt::PlainText);
        // Prepared with the font that drawValue() sets on the painter; with another font
        // QStaticText would have to lay the text out again while drawing.
        laidOut.prepare(QTransform(), m_barFont);
        kept = m_valueTexts.insert(text, laidOut);
    }
    const QStaticText &valueText = kept.value();
    const qreal textWidth = valueText.size().width();
    // The offset turns negative for a text that is too wide: 120 pixels in an area of 100 start 10
    // pixels further left, and the clip below trims both sides equally.
    const QPointF topLeft(area.x() + (area.width() - textWidth) / 2, area.y());
    if (textWidth > area.width()) {
        p.save();
        p.setClipRect(area, Qt::IntersectClip);
        p.drawStaticText(topLeft, valueText);
        p.restore();
    } else {
        p.drawStaticText(topLeft, valueText);
    }
}
