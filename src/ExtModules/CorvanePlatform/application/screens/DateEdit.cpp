/*
 * Draws a date as one centred text and lets the knob or a press edit one of its three parts. The
 * constructor finds where each part lies in m_format and sorts the parts by position, so
 * m_currentPart is an index into the text's order and not an EditedParts value. Keys go through
 * stepPart() to the static stepped(), which does the calendar arithmetic. Painting and hit testing
 * share textX() and the same part offsets, so they have to change together. The edited date
 * reaches the system clock only through updateSystemDate().
 */
#include "DateEdit.h"

#include "KnobKeys.h"
#include "SystemHelpers.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

bool inRange(const QDate &date)
{
    return date.isValid() && date.year() >= DateEdit::kMinYear && date.year() <= DateEdit::kMaxYear;
}

} // namespace

DateEdit::DateEdit(QWidget *parent)
    : QWidget(parent)
    , m_date(QDate::currentDate())
{
    // A clock outside the supported years would give a start date that setDate() itself refuses,
    // so editing starts at 1 January of kMinYear instead.
    if (!inRange(m_date))
        m_date = QDate(kMinYear, 1, 1);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(
            QStringLiteral("DateEdit { background-color: %1 }").arg(QStringLiteral("#FFFF80")));
    const struct
    {
        const char *token;
        EditedParts part;
    } tokens[] = {{"yyyy", EP_Year}, {"MM", EP_Month}, {"dd", EP_Day}};
    for (int i = 0; i < 3; ++i) {
        const QString token = QString::fromLatin1(tokens[i].token);
        const int begin = m_format.indexOf(token);
        // The end is exclusive: in "dd/MM/yyyy" the day is 0 to 2, the month 3 to 5 and the year 6
        // to 10.
        m_parts[i] = Part {tokens[i].part, begin, begin + token.size()};
    }
    // The table above is in year, month, day order; sorting by position makes index 0 the leftmost
    // part of the format, here the day.
    std::sort(std::begin(m_parts), std::end(m_parts),
              [](const Part &a, const Part &b) { return a.begin < b.begin; });
}

DateEdit::~DateEdit() = default;

int DateEdit::daysInMonth(int year, int month)
{
    static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The result 0 marks a month outside 1 to 12 and also keeps the table index in bounds.
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return kLengths[month - 1];
}

QDate DateEdit::stepped(const QDate &date, EditedParts part, int step)
{
    int day = date.day();
    int month = date.month();
    int year = date.year();
    switch (part) {
    case EP_Day: {
        const int length = daysInMonth(year, month);
        // In C++ the remainder of a negative number is negative, hence the added length and second
        // remainder. Day 1 stepped by -1 in a month of 31: (0 - 1) % 31 = -1, plus 31 is 30, and
        // the result is day 31.
        day = ((day - 1 + step) % length + length) % length + 1;
        break;
    }
    case EP_Month:
        month = ((month - 1 + step) % 12 + 12) % 12 + 1;
        // Without the clamp, 31 January stepped by one would give 31 February, an invalid date; it
        // becomes 28 or 29 February.
        day = std::min(day, daysInMonth(year, month));
        break;
    case EP_Year:
        // The year stops at its limits instead of wrapping. The day is clamped after it, since 29
        // February 2024 stepped by one has to become 28 February 2025.
        year = std::max(kMinYear, std::min(kMaxYear, year + step));
        day = std::min(day, daysInMonth(year, month));
        break;
    }
    return QDate(year, month, day);
}

void DateEdit::setDate(QDate date)
{
    if (!inRange(date) || date == m_date)
        return;
    m_date = date;
    update();
}

bool DateEdit::updateSystemDate()
{
    QDateTime now = QDateTime::currentDateTime();
    // Only the date is replaced; the time of day is the one running at the moment of the call.
    now.setDate(m_date);
    return setSystemTime(now, readRtcDstFlag());
}

int DateEdit::direction() const
{
    return layoutDirection() == Qt::RightToLeft ? -1 : 1;
}

bool DateEdit::focusNextPart()
{
    // In a right-to-left layout the direction is -1, so "next" means the lower index. False tells
    // the caller that the edge is reached and leaves the part unchanged.
    const int index = m_currentPart + direction();
    if (index < 0 || index > 2)
        return false;
    m_currentPart = index;
    update();
    return true;
}

bool DateEdit::focusPreviousPart()
{
    const int index = m_currentPart - direction();
    if (index < 0 || index > 2)
        return false;
    m_currentPart = index;
    update();
    return true;
}

bool DateEdit::focusFirstPart()
{
    m_currentPart = direction() > 0 ? 0 : 2;
    update();
    return true;
}

bool DateEdit::focusLastPart()
{
    m_currentPart = direction() > 0 ? 2 : 0;
    update();
    return true;
}

void DateEdit::stepPart(int step)
{
    // No range check is needed here: stepped() turns a valid date within the range into another
    // one.
    m_date = stepped(m_date, m_parts[m_currentPart].part, step);
    update();
}

void DateEdit::focusInEvent(QFocusEvent *event)
{
    // Other reasons, such as a mouse press, keep the current part, so that mousePressEvent() can
    // choose it by position.
    if (event->reason() == Qt::BacktabFocusReason)
        focusLastPart();
    else if (event->reason() == Qt::TabFocusReason)
        focusFirstPart();
    QWidget::focusInEvent(event);
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (KnobKeys::isRepeatedPush(event))
        return; // a held knob does not run through the parts
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageDown:
        stepPart(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_PageUp:
        stepPart(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A push past the edge part hands the focus on, and the part index is reset for the next
        // visit.
        if (!focusNextPart()) {
            focusNextPrevChild(true);
            m_currentPart = 0;
        }
        break;
    default:
        break;
    }
}

int DateEdit::textX() const
{
    const QFontMetrics metrics(font());
    return (width() - metrics.horizontalAdvance(text())) / 2;
}

bool DateEdit::partAt(int x)
{
    const QFontMetrics metrics(font());
    const QString shown = text();
    const int x0 = textX();
    for (int i = 0; i < 3; ++i) {
        const int s = metrics.horizontalAdvance(shown.left(m_parts[i].begin));
        const int e = metrics.horizontalAdvance(shown.left(m_parts[i].end));
        // One pixel of tolerance on both sides matches the mark, which paintEvent() also draws
        // slightly wider than the part.
        if (x >= x0 + s - 1 && x <= x0 + e + 1) {
            m_currentPart = i;
            return true;
        }
    }
    return false;
}

void DateEdit::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
    // The result is not needed: a press beside the parts takes the focus but keeps the current
    // part.
    partAt(event->pos().x());
    update();
}

QSize DateEdit::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(int(std::lround(metrics.horizontalAdvance(text()) * 1.1)),
                 int(std::lround(metrics.height() * 1.1)));
}

void DateEdit::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QFontMetrics metrics(font());
    const QString shown = text();
    const int centred = textX();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? width() - centred : centred;
    const int baseline = metrics.leading() / 2 + metrics.ascent() + 1;
    // The mark is filled white, so it has to be painted before the text or it would cover the
    // digits.
    if (hasFocus()) {
        const Part &part = m_parts[m_currentPart];
        const int s = metrics.horizontalAdvance(shown.left(part.begin));
        const int e = metrics.horizontalAdvance(shown.left(part.end));
        QPainterPath path;
        path.addRoundedRect(rtl ? x - (s - 1) : x + s - 1, 1, e - s + 2, metrics.height(), 25, 25,
                            Qt::RelativeSize);
        p.setPen(QColor(255, 0, 0));
        p.setBrush(QColor(255, 255, 255));
        p.drawPath(path);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(x, baseline, shown);
}
