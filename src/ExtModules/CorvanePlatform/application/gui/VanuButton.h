#pragma once

#include <QPushButton>

// The push button of every dialog: preset kinds with caption and picture, its
// own drawing (a red 3-pixel frame while focused), and keys that let the knob
// and the arrow keys walk from button to button. Never a default button:
// QDialog's own Return handling must not press it.
class VanuButton : public QPushButton
{
    Q_OBJECT

public:
    enum ButtonType { BT_Ok = 0, BT_Cancel, BT_Yes, BT_No, BT_Close, BT_Back, BT_Next };

    // Any other type gives an empty caption and the placeholder picture.
    VanuButton(int type, QWidget *parent);
    VanuButton(const QString &text, QWidget *parent);

    // The preset kind; -1 for a button made with its own caption.
    int buttonType() const { return m_type; }

    // The clear space a caption keeps from the frame (and from the picture)
    // on either side.
    static constexpr int CaptionMargin = 8;
    // QPushButton's, widened until the caption keeps CaptionMargin from the
    // frame and from the picture.
    QSize sizeHint() const override;

    // x 10, the icon size, centred vertically; empty without an icon.
    QRect iconRect() const;
    // Where the caption is drawn: centred right of the picture.
    QRect captionRect() const;

signals:
    void focusNext();
    void focusPrevious();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_type = -1;
};
