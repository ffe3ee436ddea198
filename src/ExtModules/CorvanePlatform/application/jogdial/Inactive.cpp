#include "Inactive.h"

#include "VanuImage.h"

#include <QPaintEvent>
#include <QPainter>

Inactive::Inactive(QWidget *parent, int size)
    : JogDialElement(parent)
{
    setFixedSize(size, size);
    updateMask();
    setValueMode(VM_None);
    static const char *const names[numValueModes] = {"ListChanger.png",   "InactivePhase.png",
                                                     "InactiveHelp.png",  "InactiveQuick.png",
                                                     "InactivePlain.png", "InactiveError.png"};
    for (int i = 0; i < numValueModes; ++i)
        m_pictures[i] = VanuImage(QString::fromLatin1(names[i]), 1, true)
                                .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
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
    painter.drawImage(0, 0, m_pictures[m_valueMode]);
}
