#pragma once

#include "JogDialElement.h"
#include "JogDialTypes.h"

// The text strip under the wheel: the active entry's text, or for a toggle
// entry "Title|A|B" with the chosen option in the normal colour and the
// other in dark green.
class Text : public JogDialElement
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString toggletext READ toggletext WRITE setToggleText)

public:
    Text(QWidget *parent, int width, int height);

    void click() override;
    QRegion region() const override;
    QString text() const;
    QString toggletext() const;
    ToggleStates state() const;
    bool isInactive() const;
    void setInactive(bool inactive);
    QRect textRect() const;

public slots:
    void setText(const QString &text);
    void setToggleText(const QString &text);
    void setState(ToggleStates state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitFont();

    bool m_toggle = false;
    ToggleStates m_state = -1;
    QString m_text;
    QRect m_textRect;
    bool m_inactive = false;
};
