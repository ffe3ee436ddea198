/*
 * Draws a 4-pixel ring by filling the whole square in the colour of the current state while
 * clipped to region(), the difference of two ellipses. setState and setColor request a repaint
 * only when what is on show changes; the drawing itself follows later in paintEvent.
 */
#include "Frame.h"

#include <QPaintEvent>
#include <QPainter>

Frame::Frame(QWidget *parent, int size)
    : JogDialElement(parent)
{
    setFixedSize(size, size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateMask();
}

void Frame::click() { }

QRegion Frame::region() const
{
    return QRegion(0, 0, width(), height(), QRegion::Ellipse) -
           QRegion(4, 4, width() - 8, height() - 8, QRegion::Ellipse);
}

FrameStates Frame::state() const
{
    return m_state;
}

bool Frame::isOn() const
{
    return m_state != 0;
}

// A state outside 0 to 2 reads as colour 0.
QColor Frame::color(FrameStates state) const
{
    return state >= 0 && state <= 2 ? m_colors[state] : m_colors[0];
}

void Frame::setColor(FrameStates state, const QColor &color)
{
    if (state < 0 || state > 2)
        return;
    m_colors[state] = color;
    if (state == m_state)
        update();
}

void Frame::setState(FrameStates state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void Frame::updateLayout() { }

void Frame::paintEvent(QPaintEvent *event)
{
    // setState stores any number, so one without a colour must not index m_colors.
    if (m_state < 0 || m_state > 2)
        return;
    QPainter painter(this);
    painter.setClipRegion(region() & event->region());
    painter.fillRect(rect(), m_colors[m_state]);
}
