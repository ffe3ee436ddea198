#pragma once

#include "JogDialElement.h"
#include "ValueModel.h"

#include <QFont>
#include <QImage>

// The round value editor of the jog dial: shows a ValueModel as a gauge
// (continuous values) or as dots or a band (lists), with the value text, the
// limits and a unit or measurement line.
class Value : public JogDialElement
{
    Q_OBJECT

public:
    using ValueModes = ValueModel::ValueModes;
    using ValueTypes = ValueModel::ValueTypes;

    Value(QWidget *parent, int size);

    void click() override;
    QRegion region() const override;

    ValueModel *model();
    const ValueModel *model() const;
    void step(int direction, int factor);

    // A design length of the 173 grid in pixels of this element.
    int designLength(int a) const;
    // The filled share of the gauge, 0 to 1.
    double gaugeFraction() const;
    // The text shown as the value (without unit).
    QString valueDisplayText() const;

    static const QString &middleDot();
    static const QString &uZero();
    static const QString &infinity();

signals:
    void valueChanged(int value);
    void valueSelected(int value);
    void reachedMinMaxValue(int value);
    void exceededMinMaxValue(int value);
    void modeChanged(ValueModel::ValueModes mode);

public slots:
    void updateLayout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadPictures(ValueModel::ValueModes mode);
    void paintGauge(QPainter &painter);
    void paintList(QPainter &painter);
    void paintMeasurement(QPainter &painter, const QString &text);
    QString limitText(int limit) const;

    const int m_side;
    ValueModel m_model;
    QFont m_limitFont;
    QFont m_measurementFont;
    // Per mode, null until the mode is first painted.
    QImage m_background[ValueModel::numValueModes];
    QImage m_filled[ValueModel::numValueModes];
};
