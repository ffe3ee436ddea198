#include "JogDialElement.h"


JogDialElement::JogDialElement(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
}

void JogDialElement::updateMask()
{
    // The region itself, cut to the widget: the same pixels a one-bit
    // picture of it would hold, without drawing that picture and reading it
    // back into a region.
    setMask(region() & rect());
}
