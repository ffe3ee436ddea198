#include "VanuLabel.h"

#include <QPaintEvent>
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

// Inside the frame the rounded rectangle covers every pixel fully, so a
// repaint there (a child's value changing under this label) fills the
// region with the background: the same pixels, without stroking and filling
// the antialiased outline of the whole label each time.
QRect VanuLabel::frameInterior() const
{
    // The outline's rectangle, then its corner radius and the pen's outer
    // half, and one pixel of antialiasing.
    return QRect(2, 1, width() - 4, height() - 2).adjusted(7, 7, -7, -7);
}

void VanuLabel::paintEvent(QPaintEvent *event)
{
    if (m_background.alpha() > 0) {
        QPainter p(this);
        const QRect interior = frameInterior();
        if (interior.isValid() && interior.contains(event->region().boundingRect())) {
            for (const QRect &r : event->region())
                p.fillRect(r, m_background);
            p.end();
            QLabel::paintEvent(event);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(2, 1, width() - 4, height() - 2, 5, 5, Qt::AbsoluteSize);
        p.setPen(QPen(palette().windowText(), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(m_background);
        p.drawPath(path);
    }
    QLabel::paintEvent(event);
}
