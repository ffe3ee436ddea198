#pragma once

#include <QLabel>

// A label that shrinks its font until its text fits, between a minimum and a
// maximum point size (by default the sizes of class 0 and class 5).
class VanuTextLabel : public QLabel
{
    Q_OBJECT

public:
    explicit VanuTextLabel(QWidget *parent);
    VanuTextLabel(const QString &text, QWidget *parent);

    void setMinimumPointSize(int pointSize);
    // The class is clamped to 0..5.
    void setMinimumSizeClass(int sizeClass);
    // Also gives the label's font that size at once.
    void setMaximumPointSize(int pointSize);
    void setMaximumSizeClass(int sizeClass);

    int minimumPointSize() const { return m_minimum; }
    int maximumPointSize() const { return m_maximum; }

    // A text equal to the current one changes nothing. With fit the label is
    // hidden while the new size is chosen, then shown, so it never shows the
    // new text at the old size. A label not yet resized or laid out is
    // fitted by its first resize event instead (always before its first
    // paint).
    void setText(const QString &text, bool fit = true);

    // "∞" alone is shown at twice the maximum size. Always true.
    bool fitFont();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_minimum = 0;
    int m_maximum = 0;
};
