#pragma once

#include "JogDialElement.h"
#include "SegmentArray.h"

#include <QPointer>

// The ring of selection highlights just inside the state ring: one arc next
// to each selected toggle entry of the shown menu.
class FrameSelect : public JogDialElement
{
    Q_OBJECT

public:
    FrameSelect(QWidget *parent, int size, quint16 segmentCount);

    void click() override;
    QRegion region() const override;

    // Pie of slot i in 1/16 degree: start and span.
    static int pieStart(int slot, int segmentCount);
    static int pieSpan(int segmentCount);

public slots:
    void changedSegmentArray(const SegmentArray *menu);
    void segmentClicked(SegmentIndex index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<const SegmentArray> m_menu; // menus may go while shown
    const quint16 m_segmentCount;
};
