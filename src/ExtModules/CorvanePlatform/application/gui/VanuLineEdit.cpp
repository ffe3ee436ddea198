/*
 * Holds a row of single-character cells in one blank-padded string and edits it one cell at a time
 * from knob, keyboard, wheel or mouse. A 1-based cursor and an editing flag decide what an input
 * does: while browsing, the knob moves the cursor or hands the focus on; while editing, it rolls
 * the cell through the character set. Cell changes go through writeChar to setText, which pads and
 * repaints, and painting marks the cursor cell differently in the two states. Ending an edit steps
 * the cursor on and emits finishedEdit, also when the focus is lost.
 */
#include "VanuLineEdit.h"

#include "KnobKeys.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

const QChar kBlank(QLatin1Char(' '));
const QChar kPasswordStar(0x2731);

} // namespace

VanuLineEdit::VanuLineEdit(QWidget *parent, int length, const QString &charset)
    : QWidget(parent)
    , m_length(length)
    , m_charset(charset)
{
    setFocusPolicy(Qt::StrongFocus);
    // writeChar replaces existing cells and never adds one, so the row has to start at full
    // length. A negative length gives an empty row.
    m_text = QString(std::max(0, length), kBlank);
}

void VanuLineEdit::setText(const QString &text)
{
    const QString padded = text.leftJustified(m_length, kBlank);
    // Compared after padding: with length 5, setting "AB" over the stored "AB   " changes nothing
    // and causes no repaint.
    if (padded == m_text)
        return;
    m_text = padded;
    update();
}

QString VanuLineEdit::text() const
{
    return m_text.trimmed();
}

void VanuLineEdit::setCharsetType(int type)
{
    // Each set starts with a blank, so rolling can also clear a cell. Characters already in the
    // cells stay, even if the new set lacks them.
    switch (type) {
    case 0:
        m_charset = QStringLiteral(
                " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#+-_=");
        break;
    case 1:
        m_charset = QStringLiteral(" 0123456789-");
        break;
    case 2:
        m_charset = QStringLiteral(" 0123456789.-");
        break;
    case 3:
        m_charset = QStringLiteral(" 01");
        break;
    default:
        break;
    }
}

void VanuLineEdit::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void VanuLineEdit::setPasswordMode(bool on)
{
    if (on == m_passwordMode)
        return;
    m_passwordMode = on;
    update();
}

int VanuLineEdit::rowStartX() const
{
    if (!(m_alignment & Qt::AlignHCenter))
        return 0;
    // Ten cells of 12 pixels in a width of 300 start at (300 - 120) / 2 = 90. Cells are measured
    // by "_" here, by the blank in cellAt and by their own character in paintEvent; the three
    // agree in a fixed-pitch font.
    const int rowWidth = m_length * QFontMetrics(font()).horizontalAdvance(QLatin1Char('_'));
    return (width() - rowWidth) / 2;
}

int VanuLineEdit::cellAt(int x) const
{
    // At least 1, as it is a divisor below. With the row starting at 90 and blanks of 12 pixels, x
    // = 115 gives 25 / 12 + 1 = cell 3; left of the row counts as cell 1.
    const int blank = std::max(1, QFontMetrics(font()).horizontalAdvance(kBlank));
    const int offset = x - rowStartX();
    const int cell = offset < 0 ? 1 : offset / blank + 1;
    return std::clamp(cell, 1, std::max(1, m_length));
}

QSize VanuLineEdit::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A line spacing of 20 gives 30 + 2 + 10 = 42 pixels; the extra half line makes room for the
    // neighbouring characters shown while editing.
    return QSize(metrics.horizontalAdvance(m_text),
                 int(1.5 * metrics.lineSpacing()) + m_underlineOffset + 10);
}

// Takes the cell unchecked: cellAt and moveCursor have limited it before.
void VanuLineEdit::setCursorCell(int cell)
{
    if (cell == m_cursor)
        return;
    m_cursor = cell;
    update();
}

int VanuLineEdit::lastFilledCell() const
{
    // Text and length can differ, after setLength or with a longer text, so the search starts at
    // the smaller of the two.
    for (int i = std::min(m_length, int(m_text.size())); i > 0; --i) {
        if (m_text.at(i - 1) != kBlank)
            return i;
    }
    return 0;
}

void VanuLineEdit::moveCursor(int delta, bool passFocus, bool stopAfterText)
{
    const int c = m_cursor + delta;
    // With "AB" in five cells the last filled cell is 2: a step from 2 to 3 is allowed, one from 3
    // to 4 counts as leaving the field.
    const bool pastText = stopAfterText && delta > 0 && c > lastFilledCell() + 1;
    if (c >= 1 && c <= m_length && !pastText)
        setCursorCell(c);
    else if (passFocus)
        focusNextPrevChild(delta > 0);
}

void VanuLineEdit::setEditing(bool on)
{
    // Cleared before the cursor moves: from the last cell the move passes the focus on, and
    // focusOutEvent would otherwise end the same edit a second time.
    m_editing = on;
    if (!on) {
        moveCursor(1, true);
        emit finishedEdit();
    }
    update();
}

void VanuLineEdit::writeChar(QChar c)
{
    const int index = m_cursor - 1;
    if (index < 0 || index >= m_text.size())
        return;
    QString changed = m_text;
    changed[index] = c;
    setText(changed);
}

void VanuLineEdit::rollCell(int delta)
{
    const int index = m_cursor - 1;
    const int size = m_charset.size();
    if (m_text.isEmpty() || size == 0 || index < 0 || index >= m_text.size())
        return;
    const int i = m_charset.indexOf(m_text.at(index));
    // Adding the size keeps a backward step from going negative. In " 01", forward from "1" is (2
    // + 3 + 1) % 3 = 0, the blank; back from the blank is 2, the "1". A character outside the set
    // has index -1, so a forward step brings it to the first one.
    writeChar(m_charset.at((i + size + delta) % size));
}

void VanuLineEdit::mousePressEvent(QMouseEvent *event)
{
    // The cursor moves first, so editing opens on the cell that was clicked; an edit already open
    // simply continues there.
    setCursorCell(cellAt(event->pos().x()));
    if (!m_editing)
        setEditing(true);
}

void VanuLineEdit::wheelEvent(QWheelEvent *event)
{
    if (!m_editing)
        setEditing(true);
    // One event rolls by one character, however large its delta.
    rollCell(event->angleDelta().y() >= 120 ? -1 : 1);
}

void VanuLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (KnobKeys::isRepeatedPush(event))
        return; // swallowed: a held knob neither starts nor ends editing
    switch (event->key()) {
    case Qt::Key_PageUp:
        // Browsing forward the knob stops at most on the first empty cell
        // after the text (to add a character); the next step goes on, to OK,
        // instead of walking through every empty cell. A push that confirms
        // a cell still moves to the next one, so words can be separated.
        if (m_editing)
            rollCell(1);
        else
            moveCursor(1, true, true);
        return;
    case Qt::Key_PageDown:
        if (m_editing)
            rollCell(-1);
        else
            moveCursor(-1, true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        setEditing(!m_editing);
        return;
    case Qt::Key_Backspace:
        if (!m_editing)
            setEditing(true);
        // In the first cell the move is dropped and that cell itself is blanked.
        moveCursor(-1, false);
        writeChar(kBlank);
        return;
    case Qt::Key_Delete:
        writeChar(kBlank);
        return;
    case Qt::Key_Up:
        // Leaves the field even in the middle of an edit; focusOutEvent then closes it.
        focusNextPrevChild(false);
        return;
    case Qt::Key_Down:
        focusNextPrevChild(true);
        return;
    default:
        break;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && m_charset.contains(typed.at(0))) {
        if (!m_editing)
            setEditing(true);
        writeChar(typed.at(0));
        // Typing in the last cell keeps the focus here, so a further character overwrites that
        // cell.
        moveCursor(1, false);
        return;
    }
    // Characters outside the set, and keys the field does not use, go on.
    event->ignore();
}

void VanuLineEdit::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
    emit gotFocus();
}

void VanuLineEdit::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // An edit still open is closed first, so its finishedEdit arrives before lostFocus.
    if (m_editing)
        setEditing(false);
    update();
    emit lostFocus();
}

void VanuLineEdit::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont normal = font();
    const QFontMetrics metrics(normal);
    QFont small = normal;
    small.setPointSizeF(normal.pointSizeF() * 0.75);
    const int baseline = int(0.5 * height() + 0.5 * metrics.ascent());
    const int underline = baseline + m_underlineOffset;

    int x = rowStartX();
    for (int i = 0; i < m_text.size(); ++i) {
        const QChar c = m_text.at(i);
        // Measured on the real character, not on the star drawn for it, so hiding the text does
        // not shift the cells.
        const int w = metrics.horizontalAdvance(c);
        const bool current = hasFocus() && i + 1 == m_cursor;
        const bool hidden = m_passwordMode && c != kBlank && !(current && m_editing);
        const QString shown = hidden ? QString(kPasswordStar) : QString(c);
        if (current && !m_editing) {
            p.setPen(QPen(QColor(255, 0, 0), 5));
            p.drawLine(x, underline + 5, x + w, underline + 5);
            p.setPen(QPen(Qt::black, 5));
            p.setFont(normal);
            p.drawText(x, baseline, shown);
        } else if (current) {
            const int size = m_charset.size();
            if (size > 0) {
                // Strongest at half height and transparent at both edges, so the neighbours fade
                // away from the edited cell.
                QLinearGradient fade(0, 0, 0, height());
                fade.setColorAt(0, QColor(255, 0, 0, 0));
                fade.setColorAt(0.5, QColor(255, 0, 0, 128));
                fade.setColorAt(1, QColor(255, 0, 0, 0));
                p.setPen(QPen(QBrush(fade), 5));
                p.setFont(small);
                const int index = m_charset.indexOf(c);
                // Same wrap-around as in rollCell: for a blank in " 01" the one above is "1" and
                // the one below "0", which a step back or forward would bring.
                const QChar previous = m_charset.at((index - 1 + size) % size);
                const QChar next = m_charset.at((index + 1 + size) % size);
                p.drawText(QPointF(x + 0.2 * w, baseline - 0.75 * metrics.lineSpacing()),
                           QString(previous));
                p.drawText(QPointF(x + 0.2 * w, baseline + 0.6 * metrics.lineSpacing()),
                           QString(next));
            }
            p.setPen(QPen(QColor(255, 0, 0), 5));
            p.setFont(normal);
            p.drawText(x, baseline, shown);
        } else {
            p.setPen(QPen(Qt::black, 1));
            p.setFont(normal);
            p.drawText(x, baseline, shown);
        }
        x += w;
    }
}

PasswordEdit::PasswordEdit(QWidget *parent, int length, bool passwordMode)
    : VanuLineEdit(
              parent, length,
              QStringLiteral(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
{
    // With false the character set stays the same, but the text is drawn readable.
    setPasswordMode(passwordMode);
}
