/*
 * Declares a round menu widget built for one fixed size and segment count. A caller hands in the
 * menu with setSegmentArray, moves the active index with setActiveSegment and triggers the segment
 * with click(), while the private slots follow the menu's own signals.
 */
#pragma once

#include "JogDialElement.h"
#include "SegmentArray.h"

#include <QImage>
#include <QPoint>
#include <QVector>

// The circular menu: a disc of 6, 8 or 12 wedges showing one menu, slot 0
// on the left, clockwise; the active wedge is lit once the dial had focus.
class Wheel : public JogDialElement
{
    Q_OBJECT
    Q_PROPERTY(SegmentIndex activeSegment READ activeSegment WRITE setActiveSegment)

public:
    Wheel(QWidget *parent, int size, quint16 segmentCount);

    void click() override;
    QRegion region() const override;

    SegmentIndex activeSegment() const;
    void setSegmentArray(SegmentArray *menu);
    SegmentArray *segmentArray() const;
    void setShowActive(bool show);
    bool showActive() const;
    // Index -1 gives the whole disc; another index without a wedge gives an empty region.
    QRegion segmentRegion(SegmentIndex index) const;
    QVector<QPoint> corners() const;
    QVector<QPoint> pictureOffsets() const;
    int holeDiameter() const;

signals:
    void activeSegmentChanged(SegmentIndex index);
    // click() emits both overloads, first the menu path with the segment's text, then the index.
    void segmentClicked(const QString &path);
    void segmentClicked(SegmentIndex index);
    void textChanged();

public slots:
    void setActiveSegment(SegmentIndex index);
    void setDefaultSegment();

private slots:
    void changeActiveSegment(SegmentIndex current, SegmentIndex previous);
    void updateSegment(SegmentIndex index);
    void updateImage(SegmentIndex index, const QImage &image);
    void updateLayout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRegion buildSegmentRegion(int index) const;

    bool m_showActive = false;
    QImage m_highlightPicture;
    QImage m_basePicture;
    SegmentIndex m_activeSegment = -1;
    SegmentArrayPtr m_menu;
    const int m_size;
    const int m_holeDiameter;
    // Closed outline with one entry more than there are wedges; empty for counts other than 6, 8
    // and 12.
    QVector<QPoint> m_corners;
    QVector<QPoint> m_pictureOffsets;
    QVector<QRegion> m_regions;
    const quint16 m_segmentCount;
};
