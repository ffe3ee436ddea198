/*
 * Keeps a state number that picks one of three colours, with setters that schedule the repaint.
 * region() serves both the painting and the mask of the dial.
 */
#pragma once

#include "JogDialElement.h"
#include "JogDialTypes.h"

#include <QColor>

// The state ring around the jog dial: 4 px wide, black, green or red.
class Frame : public JogDialElement
{
    Q_OBJECT
    Q_PROPERTY(FrameStates state READ state WRITE setState)
    Q_PROPERTY(bool on READ isOn)

public:
    Frame(QWidget *parent, int size);

    void click() override;
    QRegion region() const override;
    FrameStates state() const;
    bool isOn() const;
    QColor color(FrameStates state) const;
    void setColor(FrameStates state, const QColor &color);

public slots:
    void setState(FrameStates state);
    void updateLayout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FrameStates m_state = 0;
    // Indexed by state; the methods check for 0 to 2 before they index.
    QColor m_colors[3] = {QColor(0, 0, 0), QColor(0, 255, 0), QColor(255, 0, 0)};
};
