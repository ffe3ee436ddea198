#include "Text.h"

#include "FontFitting.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kLargestPixelSize = 20;
constexpr int kSmallestPixelSize = 5;

// The largest size from 6 to 20 px that fits, else 5. Each size measured
// costs a font engine the first time, so the search starts from the size at
// which the text measured at 20 px would just fill the room and confirms it
// (FontFitting::largestFitting), instead of halving the whole range.
int fittedPixelSize(QFont font, const QString &text, const QSize &area, bool wrapped)
{
    QRect atLargest;
    const auto measure = [&](int pixelSize) {
        font.setPixelSize(pixelSize);
        const QFontMetrics metrics(font);
        if (!wrapped)
            return QRect(0, 0, metrics.horizontalAdvance(text), metrics.height());
        return metrics.boundingRect(QRect(QPoint(0, 0), area),
                                    int(Qt::AlignCenter | Qt::TextWordWrap), text);
    };
    const auto fits = [&](int pixelSize) {
        // The smallest size is the answer when nothing larger fits: no need
        // to measure it.
        if (pixelSize <= kSmallestPixelSize)
            return true;
        const QRect block = measure(pixelSize);
        if (pixelSize == kLargestPixelSize)
            atLargest = block;
        return block.width() <= area.width() && (!wrapped || block.height() <= area.height());
    };
    const auto guess = [&]() -> int {
        if (atLargest.width() <= 0)
            return 0;
        double scale = double(area.width()) / atLargest.width();
        if (wrapped && atLargest.height() > 0)
            scale = std::min(scale, double(area.height()) / atLargest.height());
        return int(kLargestPixelSize * scale);
    };
    return FontFitting::largestFitting(kLargestPixelSize, kSmallestPixelSize, fits, guess);
}

} // namespace

Text::Text(QWidget *parent, int width, int height)
    : JogDialElement(parent)
{
    m_textRect = QRect(QPoint(5, int(0.69 * height)), QPoint(width - 6, height - 1));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(0, 128, 0));
    setPalette(palette);
    setBaseSize(width, height);
    setMinimumSize(width, height);
    setMaximumSize(width, 0x7fff);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setGeometry(0, 0, width, height);
    updateMask();
}

void Text::click() { }

QRegion Text::region() const
{
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(1, 0, width() - 2, height()), 7, 7);
    const QRegion strip(rounded.toFillPolygon().toPolygon());
    const int w = width();
    return strip - QRegion(0, -w / 2, w, w, QRegion::Ellipse);
}

QString Text::text() const
{
    return m_toggle ? QString() : m_text;
}

QString Text::toggletext() const
{
    return m_toggle ? m_text : QString();
}

ToggleStates Text::state() const
{
    return m_state;
}

bool Text::isInactive() const
{
    return m_inactive;
}

QRect Text::textRect() const
{
    return m_textRect;
}

void Text::setText(const QString &text)
{
    if (!m_toggle && text == m_text)
        return;
    m_toggle = false;
    m_text = text;
    fitFont();
    update();
}

void Text::setToggleText(const QString &text)
{
    if (m_toggle && text == m_text)
        return;
    m_toggle = true;
    m_text = text;
    fitFont();
    update();
}

void Text::setState(ToggleStates state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_toggle)
        update();
}

void Text::setInactive(bool inactive)
{
    if (inactive == m_inactive)
        return;
    m_inactive = inactive;
    update();
}

// Texts shrink from 20 px until they fit the text rectangle: a single word
// on one line, a text with a blank as the word-wrapped block the painting
// draws (two lines of 20 px would not fit the strip's height). The strip
// shows the same few entry texts over and over as the knob turns, so each
// text is fitted once per font and rectangle and remembered.
void Text::fitFont()
{
    QFont font = this->font();
    font.setPixelSize(kLargestPixelSize);
    const bool wrapped = m_text.contains(QLatin1Char(' '));
    const QSize area = m_textRect.size();
    const QString key = FontFitting::fontKey(font) + QStringLiteral(";strip ") +
                        QString::number(area.width()) + QLatin1Char('x') +
                        QString::number(area.height()) + QLatin1Char(wrapped ? 'w' : 'n') +
                        QLatin1Char(';') + m_text;
    font.setPixelSize(FontFitting::remembered(key, [&font, &area, wrapped, this] {
        return fittedPixelSize(font, m_text, area, wrapped);
    }));
    setFont(font);
}

void Text::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(167, 189, 228));
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(QRectF(2, 1, width() - 4, height() - 2), 5, 5);
    if (m_inactive)
        return;
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int d = metrics.descent();
    const QPen normal(palette().color(QPalette::Active, QPalette::Text));
    const QPen other(palette().color(QPalette::Inactive, QPalette::Text));
    if (!m_toggle) {
        painter.setPen(normal);
        painter.drawText(m_textRect, Qt::AlignCenter | Qt::TextWordWrap, m_text);
        return;
    }
    const QStringList parts = m_text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    const int xc = (width() - 1) / 2;
    int y = (m_textRect.top() + m_textRect.bottom()) / 2;
    QString a = parts.value(parts.size() >= 3 ? 1 : 0);
    QString b;
    QString separator;
    if (parts.size() >= 2) {
        b = parts.value(parts.size() >= 3 ? 2 : 1);
        separator = QStringLiteral(" / ");
    }
    if (parts.size() >= 3) {
        y = y - metrics.height() / 2 - 3;
        painter.setPen(normal);
        painter.drawText(xc - metrics.horizontalAdvance(parts.at(0)) / 2, y + 2 * d, parts.at(0));
        y += metrics.height();
    }
    int x = xc - (metrics.horizontalAdvance(a) + metrics.horizontalAdvance(separator) +
                  metrics.horizontalAdvance(b)) /
                         2;
    const bool first = m_state == 1 || parts.size() == 1;
    painter.setPen(first ? normal : other);
    painter.drawText(x, y + 2 * d, a);
    x += metrics.horizontalAdvance(a);
    painter.setPen(normal);
    painter.drawText(x, y + 2 * d, separator);
    x += metrics.horizontalAdvance(separator);
    painter.setPen(first ? other : normal);
    painter.drawText(x, y + 2 * d, b);
}
