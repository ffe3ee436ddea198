#pragma once

#include <QColor>
#include <QLabel>

// The label base: a rounded, coloured background with a thin frame behind the
// text, and a language-change hook. A colour with alpha 0 switches background
// and frame off.
class VanuLabel : public QLabel
{
    Q_OBJECT

public:
    explicit VanuLabel(QWidget *parent);

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }

public slots:
    // Repaints; derived labels translate their texts again.
    virtual void languageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect frameInterior() const;

    QColor m_background = Qt::white;
};
