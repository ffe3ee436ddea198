#include "VanuLabel.h"

#include <QPainter>
#include <QPainterPath>

VanuLabel::VanuLabel(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContentsMargins(5, 5, 5, 5);
}

void VanuLabel::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void VanuLabel::languageChanged()
{
    update();
}

void VanuLabel::paintEvent(QPaintEvent *event)
{
    if (m_background.alpha() > 0) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(2, 1, width() - 4, height() - 2, 5, 5, Qt::AbsoluteSize);
        p.setPen(QPen(palette().windowText(), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(m_background);
        p.drawPath(path);
    }
    QLabel::paintEvent(event);
}
