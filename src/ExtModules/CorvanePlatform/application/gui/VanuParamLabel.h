#pragma once

#include "VanuLabel.h"

#include <QImage>
#include <QWidget>

class QLabel;
class VanuTextLabel;

// One test parameter or measured value: a small icon by parameter id and a
// text that shrinks to fit. The icon stays hidden until a text is set.
class VanuParamLabelBase : public QWidget
{
    Q_OBJECT

public:
    VanuParamLabelBase(int parameterId, QWidget *parent);

    void setParameterId(int id);
    int parameterId() const { return m_id; }
    void setText(const QString &text, bool fit);
    QString text() const;
    void clearText();
    void clear();
    void setTextColor(const QColor &colour);
    void setWordWrap(bool on);

    QLabel *iconLabel() const { return m_icon; }
    VanuTextLabel *textLabel() const { return m_text; }
    QImage image() const { return m_image; }

    // The picture for a parameter id (26 keeps `current`).
    static QImage imageFor(int id, const QImage &current);

private:
    QLabel *m_icon = nullptr;
    VanuTextLabel *m_text = nullptr;
    QImage m_image;
    int m_id = -1;
};

// A parameter label inside the widget set's rounded label.
class VanuParamLabel : public VanuLabel
{
public:
    explicit VanuParamLabel(int parameterId);

    void setParameterId(int id);
    void clear();
    void setText(const QString &text);
    virtual void setWordWrap(bool on);
    VanuParamLabelBase *base() const { return m_base; }

private:
    VanuParamLabelBase *m_base = nullptr;
};
