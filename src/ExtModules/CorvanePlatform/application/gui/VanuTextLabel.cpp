#include "VanuTextLabel.h"

#include "FontSizes.h"

#include <algorithm>

namespace {

int clampedClassSize(int sizeClass)
{
    return FontSizes::pointSize(std::clamp(sizeClass, 0, FontSizes::ClassCount - 1));
}

const QString &infinity()
{
    static const QString sign = QStringLiteral("\u221E");
    return sign;
}

} // namespace

VanuTextLabel::VanuTextLabel(QWidget *parent)
    : QLabel(parent)
{
    setMaximumSizeClass(5);
    setMinimumSizeClass(0);
}

VanuTextLabel::VanuTextLabel(const QString &text, QWidget *parent)
    : VanuTextLabel(parent)
{
    setText(text, true);
}

void VanuTextLabel::setMinimumPointSize(int pointSize)
{
    m_minimum = pointSize;
}

void VanuTextLabel::setMinimumSizeClass(int sizeClass)
{
    setMinimumPointSize(clampedClassSize(sizeClass));
}

void VanuTextLabel::setMaximumPointSize(int pointSize)
{
    m_maximum = pointSize;
    FontSizes::setPointSize(pointSize, this);
}

void VanuTextLabel::setMaximumSizeClass(int sizeClass)
{
    setMaximumPointSize(clampedClassSize(sizeClass));
}

void VanuTextLabel::setText(const QString &text, bool fit)
{
    if (text == QLabel::text())
        return;
    if (!fit) {
        QLabel::setText(text);
        return;
    }
    hide();
    QLabel::setText(text);
    // A label that has no size of its own yet (neither resized nor laid
    // out) is fitted by the resize event that always comes before its first
    // paint; fitted now, against the default geometry, each size tried would
    // cost a font engine for nothing.
    if (testAttribute(Qt::WA_Resized) || testAttribute(Qt::WA_LaidOut))
        fitFont();
    show();
}

bool VanuTextLabel::fitFont()
{
    if (text() == infinity()) {
        FontSizes::setPointSize(2 * m_maximum, this);
        return true;
    }
    // Fitted from the maximum, and the label's font set once: a font that
    // changes twice per fitting tells the layout twice that the label's size
    // hint changed.
    QFont largest = font();
    if (m_maximum > 0)
        largest.setPointSize(m_maximum);
    FontSizes::setPointSize(
            FontSizes::fitPointSize(text(), largest, size(), margin(), m_minimum, wordWrap()),
            this);
    return true;
}

void VanuTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fitFont();
}
