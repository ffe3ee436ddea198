#include "TimeEdit.h"

#include "KnobKeys.h"
#include "SystemHelpers.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <cmath>

TimeEdit::TimeEdit(QWidget *parent, int tickMs)
    : QWidget(parent)
    , m_time(QTime::currentTime())
{
    setStyleSheet(
            QStringLiteral("TimeEdit { background-color: %1 }").arg(QStringLiteral("#FFFF80")));
    setFocusPolicy(Qt::StrongFocus);
    m_timerId = startTimer(tickMs);
}

TimeEdit::~TimeEdit()
{
    if (m_timerId)
        killTimer(m_timerId);
}

void TimeEdit::setTime(QTime time)
{
    if (time == m_time)
        return;
    m_time = time;
    update();
}

bool TimeEdit::updateSystemTime()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(m_time);
    return setSystemTime(now);
}

int TimeEdit::direction() const
{
    return layoutDirection() == Qt::RightToLeft ? -1 : 1;
}

bool TimeEdit::focusNextPart()
{
    const int index = m_currentPart + direction();
    if (index < 0 || index >= numEditedParts)
        return false;
    m_currentPart = index;
    update();
    return true;
}

bool TimeEdit::focusPreviousPart()
{
    const int index = m_currentPart - direction();
    if (index < 0 || index >= numEditedParts)
        return false;
    m_currentPart = index;
    update();
    return true;
}

bool TimeEdit::focusFirstPart()
{
    m_currentPart = direction() > 0 ? 0 : numEditedParts - 1;
    update();
    return true;
}

bool TimeEdit::focusLastPart()
{
    m_currentPart = direction() > 0 ? numEditedParts - 1 : 0;
    update();
    return true;
}

void TimeEdit::stepPart(int step)
{
    int h = m_time.hour();
    int m = m_time.minute();
    int s = m_time.second();
    switch (m_parts[m_currentPart].part) {
    case EP_Hour:
        h = (h + step + 24) % 24;
        break;
    case EP_Minute:
        m = (m + step + 60) % 60;
        break;
    case EP_Second:
        s = (s + step + 60) % 60;
        break;
    default:
        break;
    }
    m_time = QTime(h, m, s, m_time.msec());
    update();
}

void TimeEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    // While the operator sets the time the clock stands, else it would undo
    // the knob's steps on the seconds (one back each second looked like a
    // knob the seconds ignore). It runs on from the time set once the
    // keyboard moves on (to OK, say).
    if (hasFocus())
        return;
    m_time = m_time.addSecs(1);
    update();
}

void TimeEdit::focusInEvent(QFocusEvent *event)
{
    // Entered from either side, the edit starts on the first part: the knob
    // changes a part and only the push moves on, so an edit entered on the
    // seconds (backward, from OK) could reach nothing but the seconds and OK.
    if (event->reason() == Qt::BacktabFocusReason || event->reason() == Qt::TabFocusReason)
        focusFirstPart();
    QWidget::focusInEvent(event);
}

void TimeEdit::mousePressEvent(QMouseEvent *) { }

void TimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (KnobKeys::isRepeatedPush(event))
        return; // swallowed: a held knob does not run through the parts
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
        event->accept();
        if (!focusNextPart()) {
            focusNextPrevChild(true);
            m_currentPart = 0;
        }
        break;
    default:
        event->ignore();
        break;
    }
}

QSize TimeEdit::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(int(std::lround(metrics.horizontalAdvance(m_time.toString(m_format)) * 1.1)),
                 int(std::lround(metrics.lineSpacing() * 1.1)));
}

void TimeEdit::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QFontMetrics metrics(font());
    const QString text = m_time.toString(m_format);
    const int centred = (width() - metrics.horizontalAdvance(text)) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? width() - centred : centred;
    const int baseline = metrics.leading() / 2 + metrics.ascent() + 3;

    if (hasFocus()) {
        const Part &part = m_parts[m_currentPart];
        const int s = metrics.horizontalAdvance(text.left(part.begin));
        const int e = metrics.horizontalAdvance(text.left(part.end));
        QPainterPath path;
        path.addRoundedRect(rtl ? x - s : x + s, 1, e + 1 - s, metrics.lineSpacing(), 5, 5,
                            Qt::AbsoluteSize);
        p.setPen(QColor(255, 0, 0));
        p.setBrush(QColor(255, 255, 255));
        p.drawPath(path);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(x, baseline, text);
}
