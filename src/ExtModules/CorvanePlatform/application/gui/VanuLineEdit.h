#pragma once

#include <QWidget>

// The text field of the knob-driven panel: a fixed number of character cells.
// Browsing, the knob moves the cursor from cell to cell (and the focus on at
// either end; forward, the first empty cell after the text counts as the
// end); a push edits the cell under the cursor, the knob then rolls it
// through the character set, and the next push moves on.
class VanuLineEdit : public QWidget
{
    Q_OBJECT

public:
    VanuLineEdit(QWidget *parent, int length, const QString &charset);

    // Left-justified to the length with blanks; a longer text is kept whole.
    void setText(const QString &text);
    // The text without leading and trailing blanks.
    QString text() const;
    // Every cell as it stands, blanks included.
    QString cells() const { return m_text; }

    void setLength(int length) { m_length = length; }
    int length() const { return m_length; }
    void setCharset(const QString &charset) { m_charset = charset; }
    QString charset() const { return m_charset; }
    // 0 letters, digits and signs; 1 digits and "-"; 2 also "."; 3 " 01".
    // Any other type leaves the set unchanged.
    void setCharsetType(int type);
    void setAlignment(Qt::Alignment alignment);
    void setPasswordMode(bool on);
    bool passwordMode() const { return m_passwordMode; }

    int cursorCell() const { return m_cursor; }
    bool isEditing() const { return m_editing; }

    // Where the first cell starts: 0, or the centred row's start.
    int rowStartX() const;
    // The 1-based cell under x, limited to 1..length.
    int cellAt(int x) const;

    QSize sizeHint() const override;

signals:
    void finishedEdit();
    void gotFocus();
    void lostFocus();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setCursorCell(int cell);
    // stopAfterText: forward, a cell past the first empty one after the text
    // counts as the end.
    void moveCursor(int delta, bool passFocus, bool stopAfterText = false);
    // The 1-based last cell that holds a character, 0 when all are blank.
    int lastFilledCell() const;
    void setEditing(bool on);
    void writeChar(QChar c);
    void rollCell(int delta);

    QString m_text;
    int m_cursor = 1;
    int m_length;
    QString m_charset;
    int m_underlineOffset = 2;
    bool m_editing = false;
    bool m_passwordMode = false;
    Qt::Alignment m_alignment = Qt::AlignHCenter | Qt::AlignVCenter;
};

// The line edit preset for passwords: letters and digits, every filled cell
// drawn as an asterisk (except the cell being edited).
class PasswordEdit : public VanuLineEdit
{
    Q_OBJECT

public:
    PasswordEdit(QWidget *parent, int length, bool passwordMode);
};
