/*
 * Shows one picture at a time over a round area, chosen by the value mode. setValueMode only
 * records the mode and requests a repaint; paintEvent then fetches the picture, which loads it on
 * first use.
 */
#include "Inactive.h"

#include "VanuImage.h"

#include <QPaintEvent>
#include <QPainter>

Inactive::Inactive(QWidget *parent, int size)
    : JogDialElement(parent)
{
    setFixedSize(size, size);
    updateMask();
    // m_valueMode starts at -1, so this call counts as a change and gives paintEvent a valid
    // index.
    setValueMode(VM_None);
}

// Only one mode's picture shows at a time, and most modes never show in a
// session: each is decoded and scaled when it is first painted, then kept.
const QImage &Inactive::picture(int mode)
{
    QImage &picture = m_pictures[mode];
    if (picture.isNull()) {
        // In the order of ValueModes, since the mode is the index; a new mode needs its name at
        // the matching place.
        static const char *const names[numValueModes] = {"ListChanger.png",   "InactivePhase.png",
                                                         "InactiveHelp.png",  "InactiveQuick.png",
                                                         "InactivePlain.png", "InactiveError.png"};
        picture = VanuImage(QString::fromLatin1(names[mode]), 1, true)
                          .scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return picture;
}

void Inactive::click() { }

QRegion Inactive::region() const
{
    return QRegion(0, 0, width(), height(), QRegion::Ellipse);
}

Inactive::ValueModes Inactive::valueMode() const
{
    return ValueModes(m_valueMode);
}

void Inactive::setValueMode(ValueModes mode)
{
    if (mode < 0 || mode >= numValueModes || mode == m_valueMode)
        return;
    m_valueMode = mode;
    emit modeChanged(mode);
    update();
}

void Inactive::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(0, 0, picture(m_valueMode));
}
