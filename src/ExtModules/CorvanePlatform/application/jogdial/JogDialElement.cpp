#include "JogDialElement.h"

#include <QBitmap>
#include <QPainter>

JogDialElement::JogDialElement(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
}

void JogDialElement::updateMask()
{
    QBitmap mask(size());
    mask.clear();
    {
        QPainter painter(&mask);
        painter.setClipRegion(region());
        painter.fillRect(rect(), Qt::color1);
    }
    setMask(mask);
}
