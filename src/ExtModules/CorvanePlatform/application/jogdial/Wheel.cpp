/*
 * Draws a round menu and turns a push into a segment click. The constructor computes the wedge
 * corners, picture offsets and regions once for the fixed size, and painting and partial repaints
 * rely on them from then on. The active index is kept here as well as in the SegmentArray: the
 * menu's signals bring its changes over, while the wheel's own choice reaches the menu in click().
 * An index of -1 means no active wedge and maps to the whole disc.
 */
#include "Wheel.h"

#include "VanuImage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <cmath>

Wheel::Wheel(QWidget *parent, int size, quint16 segmentCount)
    : JogDialElement(parent)
    , m_size(size)
    , m_holeDiameter(int(std::lround(size * 0.2)))
    , m_segmentCount(segmentCount)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBaseSize(size, size);
    setFixedSize(size, size);

    const int h = size / 2;
    // m is half the width of a wedge at the edge of the square. With size 400 and 8 segments,
    // tan(22.5 degrees) / 2 is about 0.2071, so m is 82 and wedge 0 spans (0, 282) to (0, 118) on
    // the left edge. Each outline repeats its first corner at the end, so that the last wedge also
    // has a corner i + 1.
    const qint64 t = qint64(std::tan(M_PI / segmentCount) * 0.5 * 1e7);
    const int m = int(t * size / 10000000);
    switch (segmentCount) {
    case 6:
        m_corners = {{0, h + m},    {0, h - m},    {h, -m},   {size, h - m},
                     {size, h + m}, {h, size + m}, {0, h + m}};
        break;
    case 8:
        m_corners = {{0, h + m},    {0, h - m},    {h - m, 0},    {h + m, 0}, {size, h - m},
                     {size, h + m}, {h + m, size}, {h - m, size}, {0, h + m}};
        break;
    case 12:
        m_corners = {{0, h + m},    {0, h - m},    {0, 0},        {h - m, 0},   {h + m, 0},
                     {size, 0},     {size, h - m}, {size, h + m}, {size, size}, {h + m, size},
                     {h - m, size}, {0, size},     {0, h + m}};
        break;
    default:
        break;
    }
    const double r = (size - 20) / 2.5;
    const int half = segmentCount / 2;
    for (int i = 0; i < segmentCount && half > 0; ++i) {
        // Slot 0 sits on the left and the slots run clockwise; the sine is negated because y grows
        // downwards. With 8 segments, i = 0 gives 3 pi, the left, and i = 2 gives 2.5 pi, the top.
        const double angle = M_PI * ((segmentCount - i) + half) / half;
        m_pictureOffsets.append(QPoint(int(r * std::cos(angle)), int(-r * std::sin(angle))));
    }
    for (int i = 0; i < segmentCount; ++i)
        m_regions.append(buildSegmentRegion(i));
    updateMask();
    updateLayout();
}

// Cuts the triangle from the centre to two neighbouring corners down to the disc, less the hole.
// It needs m_corners filled; a segment count without corners gets empty regions.
QRegion Wheel::buildSegmentRegion(int index) const
{
    const QRegion disc(0, 0, m_size, m_size, QRegion::Ellipse);
    if (index < 0)
        return disc;
    if (index >= m_segmentCount || index + 1 >= m_corners.size())
        return QRegion();
    const int h = m_size / 2;
    const QPolygon wedge({QPoint(h, h), m_corners[index], m_corners[index + 1], QPoint(h, h)});
    const int hole = m_size / 2 - m_holeDiameter / 2;
    return ((QRegion(0, 0, m_size, m_size) & QRegion(wedge, Qt::OddEvenFill)) -
            QRegion(hole, hole, m_holeDiameter, m_holeDiameter, QRegion::Ellipse)) &
           disc;
}

// The menu takes over the wheel's active index before its segment is looked up. A missing or
// disabled segment ends the push without segmentClicked. Slots of both signals can run before the
// segment's own click, so the pointer is tested again.
void Wheel::click()
{
    if (!m_menu || !isVisible())
        return;
    SegmentArray *menu = m_menu;
    menu->setActiveSegment(m_activeSegment);
    const SegmentPtr segment = menu->segment(m_activeSegment);
    if (!segment || !segment->isEnabled())
        return;
    emit segmentClicked(menu->path() + segment->text());
    emit segmentClicked(m_activeSegment);
    if (segment)
        segment->click();
}

QRegion Wheel::region() const
{
    return QRegion(0, 0, width(), height(), QRegion::Ellipse);
}

SegmentIndex Wheel::activeSegment() const
{
    return m_activeSegment;
}

void Wheel::setSegmentArray(SegmentArray *menu)
{
    // This also removes the lambda connected below, since the wheel is its context object.
    if (m_menu)
        disconnect(m_menu, nullptr, this, nullptr);
    m_menu = menu;
    if (menu) {
        connect(menu, &SegmentArray::activeSegmentChanged, this, &Wheel::changeActiveSegment);
        connect(menu, &SegmentArray::segmentChanged, this, &Wheel::updateSegment);
        connect(menu, &SegmentArray::imageChanged, this, &Wheel::updateImage);
        connect(menu, &SegmentArray::visibilityChanged, this,
                [this](SegmentIndex index, bool) { updateSegment(index); });
        connect(menu, &SegmentArray::textChanged, this, &Wheel::textChanged);
    }
    update();
}

SegmentArray *Wheel::segmentArray() const
{
    return m_menu;
}

void Wheel::setShowActive(bool show)
{
    if (show == m_showActive)
        return;
    m_showActive = show;
    update(segmentRegion(m_activeSegment).boundingRect());
}

bool Wheel::showActive() const
{
    return m_showActive;
}

QRegion Wheel::segmentRegion(SegmentIndex index) const
{
    if (index == -1)
        return region();
    if (index >= 0 && index < m_regions.size())
        return m_regions[index];
    return QRegion();
}

QVector<QPoint> Wheel::corners() const
{
    return m_corners;
}

QVector<QPoint> Wheel::pictureOffsets() const
{
    return m_pictureOffsets;
}

int Wheel::holeDiameter() const
{
    return m_holeDiameter;
}

// Emits the signal itself, because changeActiveSegment only repaints; a change that comes from the
// menu is thus not announced by the wheel.
void Wheel::setActiveSegment(SegmentIndex index)
{
    if (index == m_activeSegment)
        return;
    changeActiveSegment(index, m_activeSegment);
    emit activeSegmentChanged(m_activeSegment);
}

void Wheel::setDefaultSegment()
{
    if (m_menu && m_menu->defaultSegment() != -1)
        setActiveSegment(m_menu->defaultSegment());
}

void Wheel::changeActiveSegment(SegmentIndex current, SegmentIndex previous)
{
    if (current == m_activeSegment)
        return;
    m_activeSegment = current;
    update(segmentRegion(previous) | segmentRegion(current));
}

void Wheel::updateSegment(SegmentIndex index)
{
    update(segmentRegion(index));
    // The index is the same but the segment behind it changed, so listeners are told to read it
    // again.
    if (index == m_activeSegment)
        emit activeSegmentChanged(index);
}

void Wheel::updateImage(SegmentIndex index, const QImage &)
{
    update(segmentRegion(index));
}

void Wheel::updateLayout()
{
    QString highlight = QStringLiteral("Jogdial_bright_plain.png");
    int highlightSource = 1;
    QString base = QStringLiteral("Jogdial_dark_gekippt_%1.png").arg(m_segmentCount);
    if (m_segmentCount == 12) {
        highlight = QStringLiteral("Jogdial_bright_12.png");
        highlightSource = 0;
    }
    m_highlightPicture =
            VanuImage(highlight, highlightSource, true)
                    .scaled(m_size, m_size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_basePicture =
            VanuImage(base, 1, true)
                    .scaled(m_size, m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

// Qt does not clear the background of a widget marked opaque, so the highlight fills the lit wedge
// and the base picture the rest of the exposed region.
void Wheel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRegion &e = event->region();
    const bool lit = m_showActive && m_activeSegment != -1;
    const QRegion active = segmentRegion(m_activeSegment);
    if (lit && !active.isEmpty()) {
        painter.setClipRegion(active);
        painter.drawImage(0, 0, m_highlightPicture);
    }
    const QRegion rest = lit ? e - active : e & region();
    if (!rest.isEmpty()) {
        painter.setClipRegion(rest);
        painter.drawImage(0, 0, m_basePicture);
    }
    // Without the wedge clip a picture may reach over the edge of its wedge.
    painter.setClipping(false);
    if (!m_menu)
        return;
    const QPoint centre((width() - 1) / 2, (height() - 1) / 2);
    for (int i = 0; i < m_segmentCount && i < m_pictureOffsets.size(); ++i) {
        const SegmentPtr &segment = m_menu->segment(i);
        if (!segment || !segment->isVisible())
            continue;
        if ((m_regions[i] & e).isEmpty())
            continue;
        QImage picture =
                (lit && i == m_activeSegment) ? segment->activeImage() : segment->normalImage();
        QRect target(QPoint(0, 0), picture.size());
        target.moveCenter(centre);
        target.translate(m_pictureOffsets[i]);
        painter.save();
        // A disabled segment is drawn with red and blue swapped at half opacity; restore() keeps
        // that opacity from the next picture.
        if (!segment->isEnabled()) {
            picture = picture.rgbSwapped();
            painter.setOpacity(0.5);
        }
        painter.drawImage(target.topLeft(), picture);
        painter.restore();
    }
}
