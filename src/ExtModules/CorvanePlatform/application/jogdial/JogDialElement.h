#pragma once

#include <QRegion>
#include <QWidget>

// Base of the jog dial's drawing elements: an opaque, static child widget
// masked to the region it paints.
class JogDialElement : public QWidget
{
    Q_OBJECT

public:
    explicit JogDialElement(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    virtual void click() = 0;
    virtual QRegion region() const = 0;

protected:
    // Masks the widget to region(); call at the end of a constructor.
    void updateMask();
};
