/*
 * Paints one pie for each selected toggle entry of the menu last passed to changedSegmentArray.
 * The menu is read afresh at each paint, so a click only has to request a repaint.
 */
#include "FrameSelect.h"

#include <QPaintEvent>
#include <QPainter>

FrameSelect::FrameSelect(QWidget *parent, int size, quint16 segmentCount)
    : JogDialElement(parent)
    , m_segmentCount(segmentCount)
{
    setFixedSize(size, size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    updateMask();
}

void FrameSelect::click() { }

QRegion FrameSelect::region() const
{
    return QRegion(4, 4, width() - 8, height() - 8, QRegion::Ellipse) -
           QRegion(10, 10, width() - 20, height() - 20, QRegion::Ellipse);
}

// QPainter angles grow counter-clockwise from the right, so the slot angle is negated to run
// clockwise from the left, less half a slot to centre it. With 8 slots, slot 2 starts at (-90 - 22
// + 180) * 16 = 1088, which is 68 degrees.
int FrameSelect::pieStart(int slot, int segmentCount)
{
    const int a = -360 * slot / segmentCount;
    return (a - 360 / (2 * segmentCount) + 180) * 16;
}

int FrameSelect::pieSpan(int segmentCount)
{
    return 360 / segmentCount * 16;
}

void FrameSelect::changedSegmentArray(const SegmentArray *menu)
{
    m_menu = menu;
    update();
}

void FrameSelect::segmentClicked(SegmentIndex)
{
    if (!m_menu)
        return;
    const SegmentPtr &segment = m_menu->segment(m_menu->activeSegment());
    if (segment && segment->isSelectable())
        update();
}

void FrameSelect::paintEvent(QPaintEvent *event)
{
    // Without slots pieStart and pieSpan would divide by zero.
    if (!m_menu || m_segmentCount == 0)
        return;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.setRenderHint(QPainter::Antialiasing);
    const QBrush brush(QColor(167, 189, 228));
    painter.setBrush(brush);
    painter.setPen(QPen(brush, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 0; i < m_segmentCount; ++i) {
        const SegmentPtr &segment = m_menu->segment(i);
        if (segment && segment->isSelected() && segment->isToggle())
            painter.drawPie(rect(), pieStart(i, m_segmentCount), pieSpan(m_segmentCount));
    }
}
