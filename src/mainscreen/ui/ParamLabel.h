#pragma once

#include "VanuLabel.h"

#include <QString>

class QFont;
class VanuTextLabel;

// A label of two centred text lines; the main screen's mode title. An empty
// text hides its line and keeps the line's previous text. A bottom text too
// long for one line at a readable size is shown on two, broken at a blank or
// after a hyphen ("Sheath fault" over "pinpointing").
class ParamLabel : public VanuLabel
{
public:
    explicit ParamLabel(QWidget *parent);

    void setTopText(const QString &text);
    void setBottomText(const QString &text);
    QString topText() const;
    // The text as given, without the break the label may have added.
    QString bottomText() const;
    // Both lines empty; their visibility stays.
    void clear();

    VanuTextLabel *topLine() const { return m_top; }
    VanuTextLabel *bottomLine() const { return m_bottom; }

    // The text as shown in a line of the width: unchanged when it fits on
    // one line in the font, else broken once where its longer line is the
    // shortest (at a blank, which goes, or after a hyphen, which stays).
    static QString brokenText(const QString &text, const QFont &font, int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static void setLine(VanuTextLabel *line, const QString &text);
    void showBottomText();

    VanuTextLabel *m_top = nullptr;
    VanuTextLabel *m_bottom = nullptr;
    QString m_bottomText;
};
