#pragma once

#include "VanuLabel.h"

class VanuTextLabel;

// A label of two centred text lines; the main screen's mode title. An empty
// text hides its line and keeps the line's previous text.
class ParamLabel : public VanuLabel
{
public:
    explicit ParamLabel(QWidget *parent);

    void setTopText(const QString &text);
    void setBottomText(const QString &text);
    QString topText() const;
    QString bottomText() const;
    // Both lines empty; their visibility stays.
    void clear();

    VanuTextLabel *topLine() const { return m_top; }
    VanuTextLabel *bottomLine() const { return m_bottom; }

private:
    static void setLine(VanuTextLabel *line, const QString &text);

    VanuTextLabel *m_top = nullptr;
    VanuTextLabel *m_bottom = nullptr;
};
